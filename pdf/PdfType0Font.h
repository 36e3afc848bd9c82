// Type 0 fonts for multi-byte text. PdfCIDFontDef holds the metrics and the
// CID widths of one CID font; the library's user derives a concrete
// definition, fills it and hands it in with PdfDoc::AddType0Font, after which
// the document's auxiliary register owns and deletes it. PdfType0Font is the
// font pages select: it names a CMap as its encoding and has one descendant,
// a PdfCIDType2Font carrying the CID metrics and a font descriptor. The
// document's PdfXref owns both fonts and the descriptor.
#ifndef PDF_TYPE0_FONT_H
#define PDF_TYPE0_FONT_H

#include <cstdint>

#include "PdfAutoPtr.h"
#include "PdfFont.h"
#include "PdfTypes.h"

class PdfCMap;
class PdfDictionary;

enum PdfCIDWidthKind {
    PDF_CID_WIDTH_RANGE = 0,  // every CID from first to last has one width
    PDF_CID_WIDTH_ARRAY = 1,  // one width per CID from first on
};

// One entry of a definition's widths, written as "first last w" (a range) or
// "first [w1 w2 ...]" (an array). The definition owns it and its widths.
struct PdfCIDWidthEntry {
    int kind;
    uint16_t first;
    uint16_t last;
    int* widths;  // one for a range, last - first + 1 for an array (none when last < first)
};

class PdfCIDFontDef : public PdfAutoPtrObject {
public:
    PdfCIDFontDef();
    // Frees the width entries, their widths and the font name.
    ~PdfCIDFontDef() override;

    // What a concrete definition does when a document takes it over.
    void OnRegister() override = 0;

    // Append an entry; false when the list cannot take it. Entries are kept
    // as given, overlapping or reversed ones too: the first that covers a
    // CID gives its width. An array copies its widths; NULL widths for a
    // non-empty array add nothing and give false.
    bool AddWidthRange(uint16_t first, uint16_t last, int width);
    bool AddWidthArray(uint16_t first, uint16_t last, const int* widths);
    // The width of a CID (taken as 16 bits): the first covering entry's, else DW.
    int GetWidth(int cid) const;
    int GetWidthCount() const { return widths_.Count(); }
    // The entry at an index; NULL outside the entries.
    const PdfCIDWidthEntry* GetWidthEntry(int index) const { return widths_.Get(index); }

    // Replaces a held, owned copy of a text by a copy of text (NULL: none);
    // text may be the held copy itself.
    static void ReplaceString(char** held, const char* text);

    int GetAscent() const { return ascent_; }
    int GetDescent() const { return descent_; }
    int GetCapHeight() const { return capHeight_; }
    int GetFlags() const { return flags_; }
    PdfBox GetFontBBox() const { return fontBBox_; }
    int GetItalicAngle() const { return italicAngle_; }
    int GetStemV() const { return stemV_; }
    int GetMissingWidth() const { return missingWidth_; }
    int GetDW() const { return dw_; }
    // The vertical metrics: the vertical position y and the displacement.
    void GetDW2(int* y, int* displacement) const;
    const char* GetFontName() const { return fontName_; }

protected:
    // A concrete definition fills these itself (start values in brackets).
    int ascent_;        // 0
    int descent_;       // 0
    int capHeight_;     // 0
    int flags_;         // 0
    PdfBox fontBBox_;   // 0 0 0 0
    int italicAngle_;   // 0
    int stemV_;         // 0
    int missingWidth_;  // 0
    int dw_;            // 1000
    int dw2_[2];        // 880, -1000
    char* fontName_;    // NULL; set through ReplaceString(&fontName_, ...)

private:
    PdfTypedList<PdfCIDWidthEntry> widths_;
};

// The descendant: the CID font dictionary with DW, DW2, W and a font
// descriptor; never registered with the font register.
class PdfCIDType2Font : public PdfFont {
public:
    explicit PdfCIDType2Font(PdfXref* xref);
    ~PdfCIDType2Font() override;

    // Fills the dictionary from a definition (not NULL, -9) and makes a font
    // descriptor; a later call replaces every entry with a new descriptor.
    // The font must be indirect, so that the descriptor numbers after it.
    void SetAttributes(PdfCIDFontDef* def);
    // Makes a new indirect descriptor from the definition (-9 without one).
    void CreateFontDescriptor();

    // The definition's width of a CID; 0 before the attributes are set.
    int GetWidth(int cid) const;
    // The definition's font name once the attributes are set, else NULL.
    const char* GetFontName() const;
    PdfCIDFontDef* GetFontDef() const { return def_; }
    PdfDictionary* GetFontDescriptor() const { return fontDescriptor_; }
    bool HasAttributes() const { return attributesSet_; }
    int GetAscent() override;
    int GetDescent() override;

private:
    bool attributesSet_;
    PdfCIDFontDef* def_;
    PdfDictionary* fontDescriptor_;
};

class PdfType0Font : public PdfFont {
public:
    explicit PdfType0Font(PdfXref* xref);
    ~PdfType0Font() override;

    // Fills the font dictionary once: Encoding from the CMap's name, BaseFont
    // from the descendant's font name, DescendantFonts holding the (indirect)
    // descendant. The name is the registration name; the writing mode
    // becomes the CMap's.
    void SetAttributes(const char* name, PdfCIDType2Font* descendant, PdfCMap* cmap);

    // Splits the text into codes through the CMap and sums the widths of
    // their CIDs (in vertical writing each character measures the
    // definition's vertical displacement). count is the bytes of the text,
    // spaces the one-byte codes 0x20; when widths is given it gets one entry
    // a byte, 0 for the second byte of a two-byte code. An error of the CMap
    // ends the count, with what was summed so far; nothing is raised.
    PdfTextWidth CharWidths(const char* text, int* widths) override;
    PdfTextWidth TextWidth(const char* text) override;
    // Line layout is not offered for multi-byte text: always 0.
    int MeasureText(const char* text, double width, double fontSize, double charSpace, double wordSpace,
                    double* realWidth) override;
    // The descendant's; 0 before the attributes are set.
    int GetAscent() override;
    int GetDescent() override;

    bool HasAttributes() const { return attributesSet_; }
    PdfCIDType2Font* GetDescendant() const { return descendant_; }
    PdfCMap* GetCMap() const { return cmap_; }

private:
    // The width of one character of the given code.
    int CodeWidth(uint16_t code) const;

    PdfCIDType2Font* descendant_;
    PdfCMap* cmap_;
    bool attributesSet_;
};

#endif
