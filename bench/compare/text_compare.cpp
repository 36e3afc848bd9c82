// Pages of text per second: the same 1000 A4 pages of 40 lines in Nimbus
// Sans (fonts-urw-base35), each line measured once and drawn, written to
// memory by this library (ShowTextInRect), by PoDoFo (PdfPainter) and by
// cairo's PDF surface; best of three runs each, as ratios to this library. The peers
// compress their content streams; this library's row with FlateDecode on each page's
// contents (AddFilter) compares the three at the same output size.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <podofo/podofo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Pdf.h"

namespace {

const char* const kAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* const kT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
// The same font as a PFB file: PoDoFo takes Type 1 fonts in that form.
const char* const kPfb = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
const int kPages = 1000;
const int kLines = 40;
const double kSize = 10;
const double kLeading = 18;

const char* const kWords[] = {"the",   "page",   "of",     "text",  "is",    "set",     "in",     "a",
                              "Type",  "1",      "font",   "whose", "widths", "come",  "from",   "its",
                              "AFM",   "metrics", "while", "every", "line",  "is",      "measured", "once"};

// The 40 lines of a page, each about 80 bytes (it fits the box at 10 points).
std::vector<std::string> PageLines(int page)
{
    std::vector<std::string> lines;
    size_t w = static_cast<size_t>(page);
    for (int i = 0; i < kLines; i++) {
        std::string line = "Page " + std::to_string(page + 1) + " line " + std::to_string(i + 1) + ":";
        while (line.size() < 80) {
            line += ' ';
            line += kWords[w++ % (sizeof kWords / sizeof kWords[0])];
        }
        lines.push_back(line);
    }
    return lines;
}

// This library: one embedded font, each page through ShowTextInRect; with deflate each
// page's content stream is compressed when written.
size_t WithThisLibrary(const std::vector<std::string>& pages, bool deflate)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(kAfm, kT1);
    doc.AddType1Font(def, "Sans", new PdfWinAnsiEncoding());
    for (int n = 0; n < kPages; n++) {
        if (n % 1000 == 0)
            doc.GetRootPages()->AddPages(-1);  // a page-tree node holds at most 8191 kids
        PdfPage* page = doc.AddPage();
        page->SetSize(595, 842);
        PdfContents* c = page->GetContents();
        if (deflate)
            c->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        c->SetFont("Sans", kSize);
        c->SetTextLeading(kLeading);
        c->ShowTextInRect(pages[static_cast<size_t>(n)].c_str(), 40, 40, 555, 800, 200);
    }
    PdfMemStream out;
    doc.WriteToStream(out);
    return static_cast<size_t>(out.GetSize());
}

size_t WithPoDoFo(const std::vector<std::vector<std::string>>& lines)
{
    PoDoFo::PdfMemDocument doc;
    PoDoFo::PdfFont* font = doc.CreateFont("NimbusSans-Regular", false, false, false,
                                           PoDoFo::PdfEncodingFactory::GlobalWinAnsiEncodingInstance(),
                                           PoDoFo::PdfFontCache::eFontCreationFlags_None, true, kPfb);
    font->SetFontSize(kSize);
    for (int n = 0; n < kPages; n++) {
        PoDoFo::PdfPage* page = doc.CreatePage(PoDoFo::PdfPage::CreateStandardPageSize(PoDoFo::ePdfPageSize_A4));
        PoDoFo::PdfPainter painter;
        painter.SetPage(page);
        painter.SetFont(font);
        double y = 800 - 0.718 * kSize;
        for (const std::string& line : lines[static_cast<size_t>(n)]) {
            volatile double width = font->GetFontMetrics()->StringWidth(line.c_str());
            (void)width;
            painter.DrawText(40, y, PoDoFo::PdfString(line.c_str()));
            y -= kLeading;
        }
        painter.FinishPage();
    }
    PoDoFo::PdfRefCountedBuffer buffer;
    PoDoFo::PdfOutputDevice device(&buffer);
    doc.Write(&device);
    return device.GetLength();
}

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

size_t WithCairo(const std::vector<std::vector<std::string>>& lines)
{
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kT1, 0, &face) != 0) {
        std::fprintf(stderr, "text_compare: FreeType cannot open %s\n", kT1);
        return 0;
    }
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendTo, &out, 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, kSize);
    for (int n = 0; n < kPages; n++) {
        double y = 842 - 800 + 0.718 * kSize;
        for (const std::string& line : lines[static_cast<size_t>(n)]) {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, line.c_str(), &extents);
            cairo_move_to(cr, 40, y);
            cairo_show_text(cr, line.c_str());
            y += kLeading;
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out.size();
}

// The best of three runs, in seconds, and the output size of the last.
double Best(const std::function<size_t()>& run, size_t* bytes)
{
    double best = 1e30;
    for (int i = 0; i < 3; i++) {
        auto start = std::chrono::steady_clock::now();
        *bytes = run();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main()
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> texts;
    for (int n = 0; n < kPages; n++) {
        lines.push_back(PageLines(n));
        std::string text;
        for (const std::string& line : lines.back())
            text += line + "\r\n";
        texts.push_back(text);
    }
    struct Row {
        const char* tool;
        std::function<size_t()> run;
        double seconds;
        size_t bytes;
    } rows[] = {
        {"this library, ShowTextInRect", [&] { return WithThisLibrary(texts, false); }, 0, 0},
        {"this library, contents FlateDecode", [&] { return WithThisLibrary(texts, true); }, 0, 0},
        {"PoDoFo 0.9, PdfPainter", [&] { return WithPoDoFo(lines); }, 0, 0},
        {"cairo PDF surface", [&] { return WithCairo(lines); }, 0, 0},
    };
    try {
        for (Row& row : rows)
            row.seconds = Best(row.run, &row.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "text_compare: %s\n", e.what());
        return 1;
    }

    std::printf("%d A4 pages of %d lines of text, Nimbus Sans embedded, written to memory (best of 3)\n", kPages,
                kLines);
    std::printf("| tool | s | pages/s | out MiB | x this library |\n|---|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %.3f | %.0f | %.2f | %.2f |\n", row.tool, row.seconds, kPages / row.seconds,
                    row.bytes / 1048576.0, row.seconds / rows[0].seconds);
    return 0;
}
