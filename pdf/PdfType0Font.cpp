// PdfType0Font and its descendant PdfCIDType2Font: the two font dictionaries,
// the font descriptor and the width count through the CMap.
#include "PdfType0Font.h"

#include <cstring>
#include <vector>

#include "PdfCMap.h"
#include "PdfContainers.h"
#include "PdfException.h"
#include "PdfXref.h"

// ---- PdfCIDType2Font ----

PdfCIDType2Font::PdfCIDType2Font(PdfXref* xref)
    : PdfFont(xref), attributesSet_(false), def_(nullptr), fontDescriptor_(nullptr)
{
}

PdfCIDType2Font::~PdfCIDType2Font() = default;

// Builds the CID font dictionary from def, which is kept by pointer for the getters below. A null
// def raises before anything is added. attributesSet_ is set only after the descriptor is made, so
// if CreateFontDescriptor throws, the getters keep reporting 0 and null.
void PdfCIDType2Font::SetAttributes(PdfCIDFontDef* def)
{
    if (def == nullptr)
        throw PdfException(PDF_ERR_MISSING, "error: PdfCIDType2Font::SetAttributes().");
    def_ = def;

    AddElement("Type", new PdfName("Font"));
    // The CID font holding glyph descriptions of the Type 1 kind, which is
    // how readers take a CID font with no embedded program.
    AddElement("Subtype", new PdfName("CIDFontType0"));
    AddElement("BaseFont", new PdfName(def->GetFontName()));
    AddElement("DW", new PdfNumber(def->GetDW()));
    // Both values start at 0, so any value GetDW2 leaves unset is written to /DW2 as 0.
    int y = 0;
    int displacement = 0;
    def->GetDW2(&y, &displacement);
    PdfArray* dw2 = new PdfArray(GetXref());
    AddElement("DW2", dw2);
    dw2->Add(new PdfNumber(y));
    dw2->Add(new PdfNumber(displacement));

    PdfArray* w = new PdfArray(GetXref());
    AddElement("W", w);
    // Each width entry becomes either "first [w...]", one width per CID in a run, or "first last
    // w", a range sharing widths[0]. For example, first 10, last 12 of the array kind writes 10
    // [wa wb wc].
    for (int i = 0; i < def->GetWidthCount(); i++) {
        const PdfCIDWidthEntry* entry = def->GetWidthEntry(i);
        w->Add(new PdfNumber(entry->first));
        if (entry->kind == PDF_CID_WIDTH_ARRAY) {
            PdfArray* widths = new PdfArray(GetXref());
            w->Add(widths);
            // A reversed range (last below first) writes an empty array instead of using a
            // negative count.
            int count = entry->last >= entry->first ? entry->last - entry->first + 1 : 0;
            for (int k = 0; k < count; k++)
                widths->Add(new PdfNumber(entry->widths[k]));
        } else {
            w->Add(new PdfNumber(entry->last));
            w->Add(new PdfNumber(entry->widths[0]));
        }
    }

    CreateFontDescriptor();
    attributesSet_ = true;
}

// The descriptor is handed to the xref table before it is linked under /FontDescriptor. Calling
// this again makes a second descriptor and points the font at it.
void PdfCIDType2Font::CreateFontDescriptor()
{
    // Without a definition there are no metrics to describe.
    if (def_ == nullptr)
        throw PdfException(PDF_ERR_MISSING, "error: PdfCIDType2Font::CreateFontDescriptor().");
    PdfDictionary* descriptor = new PdfDictionary(GetXref());
    GetXref()->AddObject(descriptor);  // the table owns it from here on
    fontDescriptor_ = descriptor;
    AddElement("FontDescriptor", descriptor);

    descriptor->AddElement("Type", new PdfName("FontDescriptor"));
    descriptor->AddElement("FontName", new PdfName(def_->GetFontName()));
    descriptor->AddElement("Ascent", new PdfNumber(def_->GetAscent()));
    descriptor->AddElement("Descent", new PdfNumber(def_->GetDescent()));
    descriptor->AddElement("CapHeight", new PdfNumber(def_->GetCapHeight()));
    descriptor->AddElement("MissingWidth", new PdfNumber(def_->GetMissingWidth()));
    descriptor->AddElement("Flags", new PdfNumber(def_->GetFlags()));
    PdfArray* box = new PdfArray(GetXref());
    descriptor->AddElement("FontBBox", box);
    box->AddBox(def_->GetFontBBox());
    descriptor->AddElement("ItalicAngle", new PdfNumber(def_->GetItalicAngle()));
    descriptor->AddElement("StemV", new PdfNumber(def_->GetStemV()));
}

// Before SetAttributes has finished, each getter returns 0 or null without touching def_.
int PdfCIDType2Font::GetWidth(int cid) const
{
    return attributesSet_ ? def_->GetWidth(cid) : 0;
}

const char* PdfCIDType2Font::GetFontName() const
{
    return attributesSet_ ? def_->GetFontName() : nullptr;
}

int PdfCIDType2Font::GetAscent()
{
    return attributesSet_ ? def_->GetAscent() : 0;
}

int PdfCIDType2Font::GetDescent()
{
    return attributesSet_ ? def_->GetDescent() : 0;
}

// ---- PdfType0Font ----

PdfType0Font::PdfType0Font(PdfXref* xref)
    : PdfFont(xref), descendant_(nullptr), cmap_(nullptr), attributesSet_(false)
{
}

PdfType0Font::~PdfType0Font() = default;

// The descendant, CMap and indirect checks, and the refusal once a CMap is already set, all come
// before any change, so a refused call leaves the font as it was. The writing mode copied from the
// CMap later decides how CodeWidth measures.
void PdfType0Font::SetAttributes(const char* name, PdfCIDType2Font* descendant, PdfCMap* cmap)
{
    if (descendant == nullptr || cmap == nullptr)
        throw PdfException(PDF_ERR_MISSING, "error: PdfType0Font::SetAttributes().");
    if (descendant->GetObjectClass() == PDF_OBJECT_CLASS_DIRECT)
        throw PdfException(PDF_ERR_NOT_INDIRECT,
                           "error: PdfType0Font::SetAttributes() --font must be indirect object.");
    if (cmap_ != nullptr)
        throw PdfException(PDF_ERR_PASSWORD, "error: PdfType0Font::SetAttributes() -- cannot set cmap.");

    SetName(name);
    cmap_ = cmap;
    descendant_ = descendant;
    SetWritingMode(cmap->GetWritingMode());

    AddElement("Type", new PdfName("Font"));
    AddElement("Subtype", new PdfName("Type0"));
    AddElement("Encoding", new PdfName(cmap->GetCMapName()));
    AddElement("BaseFont", new PdfName(descendant->GetFontName()));
    PdfArray* descendants = new PdfArray(GetXref());
    AddElement("DescendantFonts", descendants);
    descendants->Add(descendant);  // held as a reference

    attributesSet_ = true;
}

// Only callers that have already checked attributesSet_ may call this, because descendant_ and
// cmap_ are used without a null check.
int PdfType0Font::CodeWidth(uint16_t code) const
{
    // In horizontal mode the code is mapped through the CMap to a CID, and the descendant gives
    // its width.
    if (GetWritingMode() == 0)
        return descendant_->GetWidth(cmap_->GetCID(code));
    // Vertical writing advances every character by the vertical displacement.
    PdfCIDFontDef* def = descendant_->GetFontDef();
    if (def == nullptr)
        return 0;
    // The displacement is negated: a DW2 displacement of -1000 gives an advance of 1000.
    int displacement = 0;
    def->GetDW2(nullptr, &displacement);
    return -displacement;
}

// The CMap first classifies every byte, then widths are summed per byte. A single byte is its own
// code. A lead byte joins the next byte into one 16-bit code that carries the whole width. A trail
// byte, or any byte left unclassified at -1, adds 0. For example, 0x82 0xA0 measures code 0x82A0
// once, giving widths [w, 0]. widths must hold strlen(text) ints, and count is the number of
// bytes, not characters.
PdfTextWidth PdfType0Font::CharWidths(const char* text, int* widths)
{
    PdfTextWidth result{0, 0, 0};
    // A font not yet set, a null text or an empty text returns all zeros and leaves widths
    // untouched.
    if (!attributesSet_ || text == nullptr || text[0] == '\0')
        return result;
    // Codes are built from unsigned bytes: a signed 0x82 would index the
    // code maps out of range.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    int count = static_cast<int>(std::strlen(text));
    result.count = count;
    std::vector<int> types(static_cast<size_t>(count), -1);
    try {
        cmap_->GetByteTypes(bytes, types.data());
    } catch (...) {
        // The count ends here; nothing was measured.
        if (widths != nullptr)
            std::memset(widths, 0, sizeof(int) * static_cast<size_t>(count));
        return result;
    }
    for (int i = 0; i < count; i++) {
        int d = 0;
        if (types[i] == PDF_BYTE_TYPE_SINGLE) {
            d = CodeWidth(bytes[i]);
            // Word spacing applies to the one-byte space code only.
            if (bytes[i] == 0x20)
                result.spaces++;
        } else if (types[i] == PDF_BYTE_TYPE_LEAD) {
            // A lead byte at the end pairs with the terminating zero.
            d = CodeWidth(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        }
        if (widths != nullptr)
            widths[i] = d;
        // Only single-byte 0x20 counts toward spaces; a space inside a two-byte code does not.
        result.width += d;
    }
    return result;
}

// Gives the same totals as CharWidths without the per-byte widths.
PdfTextWidth PdfType0Font::TextWidth(const char* text)
{
    return CharWidths(text, nullptr);
}

int PdfType0Font::MeasureText(const char*, double, double, double, double, double*)
{
    return 0;
}

// Ascent and descent come through the descendant from its definition, and are 0 before
// SetAttributes.
int PdfType0Font::GetAscent()
{
    return attributesSet_ ? descendant_->GetAscent() : 0;
}

int PdfType0Font::GetDescent()
{
    return attributesSet_ ? descendant_->GetDescent() : 0;
}
