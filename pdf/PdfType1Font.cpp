// PdfType1Font: the font dictionary with its Widths, the shared
// FontDescriptor with the embedded font file, and the width operations.
#include "PdfType1Font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "PdfEncodings.h"
#include "PdfException.h"
#include "PdfStreams.h"
#include "PdfXref.h"

PdfType1Font::PdfType1Font(PdfXref* xref)
    : PdfFont(xref),
      attributesSet_(false),
      fontDescriptor_(nullptr),
      encoding_(nullptr),
      def_(nullptr),
      firstChar_(0),
      lastChar_(0),
      missingWidth_(0),
      widths_(nullptr),
      flags_(0)
{
}

PdfType1Font::~PdfType1Font()
{
    delete[] widths_;
}

bool PdfType1Font::IsStandardFont() const
{
    // Standard fonts, as the definition marks them, get neither a Widths array nor a font
    // descriptor; SetAttributes checks this twice.
    return def_ != nullptr && def_->IsStandardFont();
}

const char* PdfType1Font::DifferenceName(int code) const
{
    // Without an encoding there are no differences, so every code keeps the name its base encoding
    // or the definition gives it.
    if (encoding_ == nullptr)
        return nullptr;
    // The last difference of a code is the one a reader applies.
    for (int i = encoding_->GetDifferenceCount() - 1; i >= 0; i--) {
        const PdfEncodingDifference* difference = encoding_->GetDifference(i);
        if (difference->code == code && difference->name != nullptr)
            return difference->name;
    }
    return nullptr;
}

void PdfType1Font::SetAttributes(const char* name, PdfType1FontDef* def, PdfEncodingDef* encoding)
{
    if (name == nullptr || def == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfType1Font::SetAttributes --invalid parameter.");
    // The flags are copied, so the symbolic change below alters only this font and never the
    // definition, which other fonts may share.
    def_ = def;
    encoding_ = encoding;
    flags_ = def->GetFlags();
    SetName(name);
    AddElement("Type", new PdfName("Font"));

    PdfArray* widthsArray = nullptr;
    // The Widths array goes into the dictionary empty and is filled by the loop below; a standard
    // font still fills widths_ so that measuring works.
    if (!IsStandardFont()) {
        widthsArray = new PdfArray(GetXref());
        AddElement("Widths", widthsArray);
    }

    // A base encoding that is not font-specific decides the code range and glyph names; otherwise
    // the definition's own byte codes do.
    bool byEncoding = encoding != nullptr && encoding->GetBaseEncoding() != PDF_ENCODING_FONT_SPECIFIC;
    if (byEncoding) {
        firstChar_ = static_cast<int>(encoding->GetFirstChar());
        lastChar_ = static_cast<int>(encoding->GetLastChar());
    } else {
        firstChar_ = def->GetFirstChar();
        lastChar_ = def->GetLastChar();
        if (def->GetEncodingScheme() == PDF_ENCODING_FONT_SPECIFIC) {
            // A font-specific scheme marks the font symbolic; the XOR removes the nonsymbolic flag
            // that ResetAfmValues gives every definition.
            flags_ ^= PDF_FONT_NONSYMBOLIC;
            flags_ |= PDF_FONT_SYMBOLIC;
        }
    }

    // Example: first 32 and last 126 give 95 entries; an AFM with no encoded code keeps first 255
    // and last 0, giving 0 entries and a NULL widths_, so every code measures the missing width.
    int count = lastChar_ >= firstChar_ ? lastChar_ - firstChar_ + 1 : 0;
    // An array from an earlier call is freed before the new one is made.
    delete[] widths_;
    widths_ = nullptr;
    if (count > 0)
        widths_ = new int[count];
    for (int i = 0; i < count; i++) {
        int code = firstChar_ + i;
        // Widths agree with the Encoding entry: a code with a difference
        // measures as the glyph the difference names.
        const char* difference = DifferenceName(code);
        int width;
        // A difference wins over the base encoding's name, and that name wins over the
        // definition's own code table.
        if (difference != nullptr)
            width = def->GetGlyphWidth(difference);
        else if (byEncoding)
            width = def->GetGlyphWidth(encoding->GetCharName(static_cast<unsigned>(code)));
        else
            width = def->GetCodeWidth(code);
        widths_[i] = width;
        if (widthsArray != nullptr)
            widthsArray->Add(new PdfNumber(width));
    }
    missingWidth_ = def->GetMissingWidth();

    AddElement("Subtype", new PdfName("Type1"));
    AddElement("BaseFont", new PdfName(def->GetBaseFont()));
    AddElement("FirstChar", new PdfNumber(firstChar_));
    AddElement("LastChar", new PdfNumber(lastChar_));
    if (encoding != nullptr) {
        // The encoding may produce no object, and then the dictionary gets no Encoding entry.
        PdfObject* value = encoding->CreateEncodingObject(GetXref());
        if (value != nullptr)
            AddElement("Encoding", value);
    }
    if (!IsStandardFont())
        CreateFontDescriptor();
    attributesSet_ = true;
}

bool PdfType1Font::CreateFontDescriptor()
{
    // A second font built from the same definition reuses the descriptor and font file cached at
    // the end of this method, so the program is embedded once.
    if (def_->GetFontDescriptor() != nullptr) {
        fontDescriptor_ = def_->GetFontDescriptor();
        AddElement("FontDescriptor", fontDescriptor_);
        return false;
    }
    PdfXref* xref = GetXref();
    PdfDictionary* descriptor = new PdfDictionary(xref);
    xref->AddObject(descriptor);  // the table owns it from here on
    fontDescriptor_ = descriptor;
    AddElement("FontDescriptor", descriptor);

    descriptor->AddElement("Type", new PdfName("FontDescriptor"));
    descriptor->AddElement("Ascent", new PdfNumber(def_->GetAscender()));
    descriptor->AddElement("CapHeight", new PdfNumber(def_->GetCapHeight()));
    descriptor->AddElement("Descent", new PdfNumber(def_->GetDescender()));
    PdfArray* bbox = new PdfArray(xref);
    descriptor->AddElement("FontBBox", bbox);
    bbox->AddBox(def_->GetFontBBox());
    descriptor->AddElement("FontName", new PdfName(def_->GetFontName()));
    descriptor->AddElement("ItalicAngle", new PdfNumber(def_->GetItalicAngle()));
    descriptor->AddElement("StemV", new PdfNumber(def_->GetStemV()));
    descriptor->AddElement("Flags", new PdfNumber(flags_));
    // CharSet is a string in a font descriptor.
    if (def_->GetCharSet()[0] != '\0')
        descriptor->AddElement("CharSet", new PdfText(def_->GetCharSet()));
    // A zero XHeight is left out rather than written as 0.
    if (def_->GetXHeight() != 0)
        descriptor->AddElement("XHeight", new PdfNumber(def_->GetXHeight()));

    if (def_->GetFontFile() != nullptr) {
        PdfStream* file = new PdfStream(xref);
        xref->AddObject(file);
        // The stream is stored Flate-compressed; Length1 to Length3 are the uncompressed section
        // lengths that LoadFontFile found.
        file->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        descriptor->AddElement("FontFile", file);
        def_->GetFontFile()->WriteToStream(file->GetData(), nullptr);
        file->AddElement("Length1", new PdfNumber(def_->GetLength1()));
        file->AddElement("Length2", new PdfNumber(def_->GetLength2()));
        file->AddElement("Length3", new PdfNumber(def_->GetLength3()));
    }
    // The definition only keeps the pointer; the xref table already owns the descriptor.
    def_->SetFontDescriptor(descriptor);
    return true;
}

int PdfType1Font::GetCodeWidth(int code) const
{
    // Only the low byte counts: code 0x141 looks up 0x41.
    int byte = code & 0xFF;
    if (widths_ == nullptr || byte < firstChar_ || byte > lastChar_)
        return missingWidth_;
    return widths_[byte - firstChar_];
}

PdfTextWidth PdfType1Font::CharWidths(const char* text, int* widths)
{
    PdfTextWidth result{0, 0, 0};
    if (text == nullptr)
        return result;
    // Widths come from outside files and may be near int's ends: the sum is
    // taken wide and held at those ends.
    long long sum = 0;
    for (const char* p = text; *p != '\0'; p++) {
        unsigned char byte = static_cast<unsigned char>(*p);
        int width = GetCodeWidth(byte);
        // The caller's array needs one int for every byte before the terminating zero.
        if (widths != nullptr)
            widths[result.count] = width;
        result.count++;
        if (byte == 0x20)
            result.spaces++;
        sum += width;
    }
    // Example: two widths of INT_MAX sum to 2*INT_MAX in the long long, and the result is held at
    // INT_MAX.
    result.width = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
    return result;
}

int PdfType1Font::MeasureText(const char* text, double width, double fontSize, double charSpace, double wordSpace,
                              double* measuredWidth)
{
    if (measuredWidth != nullptr)
        *measuredWidth = 0;
    if (text == nullptr)
        return 0;
    int n = static_cast<int>(std::strlen(text));
    double accumulated = 0;
    int lastBreak = 0;
    for (int i = 0; i < n; i++) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // Widths are thousandths of the font size. Example: with width 10, size 10, every byte 500
        // wide and no spacing, "ab cd" reaches x = 5 and then 10 (which still fits), and the space
        // gives 15.
        double x = accumulated + GetCodeWidth(byte) * fontSize * 0.001;
        // In that example no space has fit yet, so the result is i = 2; a width below the first
        // byte's width gives 0.
        if (x > width)
            return lastBreak > 0 ? lastBreak : i;
        if (measuredWidth != nullptr)
            *measuredWidth = x;
        accumulated = x + charSpace;
        if (byte == 0x20) {
            accumulated += wordSpace;
            // The break point counts the space itself, so a line ends just after it.
            lastBreak = i + 1;
        }
    }
    return n;
}

int PdfType1Font::GetAscent()
{
    // Before SetAttributes def_ may be NULL, so the flag guards the call.
    return attributesSet_ ? def_->GetAscender() : 0;
}

int PdfType1Font::GetDescent()
{
    return attributesSet_ ? def_->GetDescender() : 0;
}
