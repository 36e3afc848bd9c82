// What the font readers' targets do with a Type 1 font definition once a reader has filled it
// (whole, or as far as it got before it refused the file): check what must hold whatever the
// file said, measure with it, copy it, and make two fonts of it in a document that is written.
#ifndef KESTIN_FUZZ_FONTFUZZ_H
#define KESTIN_FUZZ_FONTFUZZ_H

#include "FuzzSupport.h"

#include "PdfContents.h"
#include "PdfEncodings.h"
#include "PdfPages.h"
#include "PdfType1Font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace fontfuzz {

// A broken promise of the definition: said on stderr, then the run ends as a crash would.
#define FONT_FUZZ_CHECK(condition)                                                            \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "font fuzz: %s:%d: %s does not hold\n", __FILE__, __LINE__, \
                         #condition);                                                         \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

inline bool NameFits(const char* text)
{
    return text != nullptr && std::strlen(text) < size_t(PDF_FONTDEF_NAME_SIZE);
}

// The metrics are well formed and the lookups give what the metrics say: the first metric of a
// code or a name, else the missing width.
inline void CheckDefinition(const PdfType1FontDef& def)
{
    FONT_FUZZ_CHECK(NameFits(def.GetBaseFont()) && NameFits(def.GetFontName()) && NameFits(def.GetCharSet()));
    FONT_FUZZ_CHECK(def.GetFirstChar() >= 0 && def.GetFirstChar() <= 255);
    FONT_FUZZ_CHECK(def.GetLastChar() >= 0 && def.GetLastChar() <= 255);
    const int count = def.GetMetricCount();
    FONT_FUZZ_CHECK(count >= 0 && def.GetCharMetric(count) == nullptr && def.GetCharMetric(-1) == nullptr);
    int byCode[256];
    for (int code = 0; code < 256; code++)
        byCode[code] = def.GetMissingWidth();
    bool seen[256] = {};
    for (int i = 0; i < count; i++) {
        const PdfCharMetric* m = def.GetCharMetric(i);
        FONT_FUZZ_CHECK(m != nullptr && NameFits(m->name));
        FONT_FUZZ_CHECK(m->code >= -1 && m->code <= 255);
        if (m->code >= 0 && !seen[m->code]) {
            seen[m->code] = true;
            byCode[m->code] = m->width;
        }
        int first = i;
        for (int j = 0; j < i; j++)
            if (std::strcmp(def.GetCharMetric(j)->name, m->name) == 0) {
                first = j;
                break;
            }
        if (std::strcmp(m->name, ".notdef") != 0)
            FONT_FUZZ_CHECK(def.GetGlyphWidth(m->name) == def.GetCharMetric(first)->width);
    }
    for (int code = 0; code < 256; code++) {
        FONT_FUZZ_CHECK(def.GetCodeWidth(code) == byCode[code]);
        FONT_FUZZ_CHECK(def.GetCodeWidth(code + 256) == byCode[code]);
    }
    FONT_FUZZ_CHECK(def.GetGlyphWidth(".notdef") == (count > 0 ? def.GetMissingWidth() : 0));
}

// The copy holds everything the original holds, the font file byte for byte.
inline void CheckCopy(const PdfType1FontDef& def, const PdfType1FontDef& copy)
{
    FONT_FUZZ_CHECK(std::strcmp(def.GetBaseFont(), copy.GetBaseFont()) == 0);
    FONT_FUZZ_CHECK(std::strcmp(def.GetFontName(), copy.GetFontName()) == 0);
    FONT_FUZZ_CHECK(std::strcmp(def.GetCharSet(), copy.GetCharSet()) == 0);
    FONT_FUZZ_CHECK(def.GetFirstChar() == copy.GetFirstChar() && def.GetLastChar() == copy.GetLastChar());
    FONT_FUZZ_CHECK(def.GetFlags() == copy.GetFlags() && def.GetItalicAngle() == copy.GetItalicAngle());
    FONT_FUZZ_CHECK(def.GetMissingWidth() == copy.GetMissingWidth());
    FONT_FUZZ_CHECK(def.GetEncodingScheme() == copy.GetEncodingScheme());
    FONT_FUZZ_CHECK(def.GetLength1() == copy.GetLength1() && def.GetLength2() == copy.GetLength2() &&
                    def.GetLength3() == copy.GetLength3());
    FONT_FUZZ_CHECK(copy.GetFontDescriptor() == nullptr);
    FONT_FUZZ_CHECK(def.GetMetricCount() == copy.GetMetricCount());
    for (int i = 0; i < def.GetMetricCount(); i++) {
        const PdfCharMetric* a = def.GetCharMetric(i);
        const PdfCharMetric* b = copy.GetCharMetric(i);
        FONT_FUZZ_CHECK(a->code == b->code && a->width == b->width && a->name != b->name &&
                        std::strcmp(a->name, b->name) == 0);
    }
    PdfMemStream* file = def.GetFontFile();
    PdfMemStream* copied = copy.GetFontFile();
    FONT_FUZZ_CHECK((file == nullptr) == (copied == nullptr));
    if (file != nullptr) {
        PdfMemStream a(65536), b(65536);
        file->WriteToStream(&a, nullptr);
        copied->WriteToStream(&b, nullptr);
        FONT_FUZZ_CHECK(a.GetSize() == b.GetSize() && file != copied);
        int length = 0, other = 0;
        for (int i = 0; i < a.GetBlockCount(); i++)
            FONT_FUZZ_CHECK(std::memcmp(a.GetBlock(i, &length), b.GetBlock(i, &other), size_t(length)) == 0);
    }
}

// Every byte code but 0, as one text, and a text of words and line breaks to lay out.
inline const std::string& AllCodes()
{
    static const std::string text = [] {
        std::string made;
        for (int code = 1; code < 256; code++)
            made += char(code);
        return made;
    }();
    return text;
}
const char* const kLaidOut = "A few words, then a line break\r\nand a word that goes on: "
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n\nend";

// Shows and lays out text in the font on a page of its own. Metrics from a file may put a
// position or a width past what a content stream can hold: the library refuses such a number
// (and leaves what it wrote), which is its right; any other refusal is a fault.
inline void ShowText(PdfDoc& doc, const char* font)
{
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 300);
    PdfContents* c = page->GetContents();
    try {
        c->SetFont(font, 12);
        c->TextWidth(AllCodes().c_str());
        c->MeasureText(AllCodes().c_str(), 200);
        c->ShowTextInRect(kLaidOut, 10, 10, 290, 250, 200);
        c->BeginText();
        c->MoveTextPos(10, 280);
        c->ShowText(AllCodes().c_str());
        c->EndText();
    } catch (const PdfException& e) {
        if (e.GetCode() != PDF_ERR_UNWRITABLE) {
            std::fprintf(stderr, "font fuzz: text in a loaded font was refused: %s\n", e.what());
            std::abort();
        }
    }
}

// Checks the definition and its copy, then hands both to a document as fonts (the original
// with its own encoding, the copy with WinAnsi and a difference), shows text in each and
// writes the document. Making the fonts and writing the document are what a caller may do
// with any definition a reader left, so a refusal there is a fault too.
inline void UseDefinition(std::unique_ptr<PdfType1FontDef> def)
{
    CheckDefinition(*def);
    std::unique_ptr<PdfType1FontDef> copy(def->Duplicate());
    CheckCopy(*def, *copy);
    PdfDoc doc;
    doc.CreateDocument();
    try {
        doc.AddType1Font(def.release(), "Loaded", nullptr);
        PdfWinAnsiEncoding* encoding = new PdfWinAnsiEncoding();
        encoding->AddDifference('A', "space");
        doc.AddType1Font(copy.release(), "Copied", encoding);
    } catch (const PdfException& e) {
        std::fprintf(stderr, "font fuzz: a loaded definition was refused: %s\n", e.what());
        std::abort();
    }
    ShowText(doc, "Loaded");
    ShowText(doc, "Copied");
    try {
        fuzzsupport::WriteDocument(doc);
    } catch (const PdfException& e) {
        std::fprintf(stderr, "font fuzz: the document was not written: %s\n", e.what());
        std::abort();
    }
}

}  // namespace fontfuzz

#endif  // KESTIN_FUZZ_FONTFUZZ_H
