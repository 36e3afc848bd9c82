// Type 1 fonts. PdfType1FontDef holds what is known of one font: names,
// flags, global metrics and character widths read from an AFM file, and
// optionally the font program read whole from a Type 1 font file. The
// library's user creates and loads it; PdfDoc::AddType1Font hands it to the
// document's auxiliary register, which deletes it with the document.
// PdfType1Font is the simple font dictionary built from a definition and an
// encoding; the document's PdfXref owns it, its FontDescriptor and font file.
#ifndef PDF_TYPE1_FONT_H
#define PDF_TYPE1_FONT_H

#include <cstdio>

#include "PdfFont.h"
#include "PdfTypes.h"
#include "PdfAutoPtr.h"

class PdfDictionary;
class PdfEncodingDef;
class PdfMemStream;

// Font-descriptor flags as PDF defines them.
enum PdfFontFlags {
    PDF_FONT_FIXED_PITCH = 0x1,
    PDF_FONT_SYMBOLIC = 0x4,
    PDF_FONT_NONSYMBOLIC = 0x20,
    PDF_FONT_ITALIC = 0x40,
    PDF_FONT_FORCE_BOLD = 0x40000,
};

// The size of the definition's name buffers, the terminating zero included.
const int PDF_FONTDEF_NAME_SIZE = 128;

struct PdfCharMetric {
    int code;    // the byte code; -1 for a glyph the font leaves unencoded
    char* name;  // the glyph name (owned by the definition that holds it)
    int width;   // glyph-space units, thousandths of the font size
};

class PdfType1FontDef : public PdfAutoPtrObject {
public:
    PdfType1FontDef();
    // The font name becomes the base-font name and the FontName (127 bytes at most).
    explicit PdfType1FontDef(const char* fontName);
    ~PdfType1FontDef() override;

    // Clears, reads the AFM file, then the font file when a path is given.
    // Errors carry the C runtime's errno as their code, EIO for a file that
    // reads but is malformed (never 0); what was read before an error stays.
    void Load(const char* afmPath, const char* fontFilePath);
    // Replaces the metrics and every header value of an earlier AFM (a name
    // stays unless the file gives one). An AFM that gives 0 for both
    // Ascender and Descender takes them from its FontBBox (top and bottom).
    void LoadAfm(const char* path);
    // Stores the file's bytes unchanged, in place of an earlier font file,
    // and finds the lengths of its clear-text, binary and trailer sections
    // (the "eexec" and "cleartomark" markers). Both readers forget a cached
    // font descriptor, which described what they replace.
    void LoadFontFile(const char* path);

    // Frees metrics and font file and resets every field; a cached font
    // descriptor is forgotten, not deleted (the document owns it).
    void Clear();
    void Reset();
    void FreeMetrics();
    // Replaces the metrics by copies of an array ended by an entry whose
    // name is NULL; the missing width becomes the width of "space" (0 when
    // the array has none; NULL only frees the metrics). When the copy cannot
    // be made the definition is left without metrics.
    void SetCharMetrics(const PdfCharMetric* metrics);
    // A new, unowned copy of everything but the cached font descriptor.
    PdfType1FontDef* Duplicate() const;

    // The width of a glyph name, or the missing width (also for ".notdef").
    int GetGlyphWidth(const char* name) const;
    // The width of a byte code (its low 8 bits), or the missing width.
    int GetCodeWidth(int code) const;

    // The AFM tokenizer: skips spaces, tabs, CR and LF, copies the next token
    // (at most limit bytes; the bytes beyond are passed over) into dest,
    // which needs limit + 1 bytes. Returns where the token ended, or NULL
    // when the text ended (a token running up to the end is complete).
    static const char* GetToken(const char* source, char* dest, int limit);
    // The next token (11 bytes at most) as a whole number (a fraction is cut off).
    static const char* GetIntToken(const char* source, int* out);
    // The lowest offset below length at which the pattern's bytes stand,
    // or -1; the pattern's length must be readable from every such offset.
    static int FindBytes(const char* pattern, const unsigned char* bytes, int length);
    // Copies text (NULL for none) into a name buffer, cut to 127 bytes.
    static void SetName(char* buffer, const char* text);

    const char* GetBaseFont() const { return baseFont_; }
    const char* GetFontName() const { return fontName_; }
    int GetMetricCount() const { return metricCount_; }
    // The metric at an index, NULL outside the metrics.
    const PdfCharMetric* GetCharMetric(int index) const;
    int GetFirstChar() const { return firstChar_; }
    int GetLastChar() const { return lastChar_; }
    int GetAscender() const { return ascender_; }
    int GetDescender() const { return descender_; }
    int GetFlags() const { return flags_; }
    PdfBox GetFontBBox() const { return fontBBox_; }
    int GetItalicAngle() const { return italicAngle_; }
    int GetStemV() const { return stemV_; }
    int GetMissingWidth() const { return missingWidth_; }
    int GetStemH() const { return stemH_; }
    int GetXHeight() const { return xHeight_; }
    int GetCapHeight() const { return capHeight_; }
    const char* GetCharSet() const { return charSet_; }
    int GetLength1() const { return length1_; }
    int GetLength2() const { return length2_; }
    int GetLength3() const { return length3_; }
    bool IsStandardFont() const { return standardFont_; }
    int GetEncodingScheme() const { return encodingScheme_; }
    PdfMemStream* GetFontFile() const { return fontFile_; }
    PdfDictionary* GetFontDescriptor() const { return fontDescriptor_; }
    // Only stores the pointer; the document's PdfXref owns the descriptor.
    void SetFontDescriptor(PdfDictionary* descriptor) { fontDescriptor_ = descriptor; }

private:
    // Appends a metric, taking the name.
    void AddMetric(int code, char* name, int width);
    // What the AFM reader fills (but the names and the metrics), back to the
    // values of a new definition; the cached descriptor is forgotten.
    void ResetAfmValues();
    void TakeAscentFromBBox();
    void ReadCharMetrics(std::FILE* file, const char* path, int count);

    char baseFont_[PDF_FONTDEF_NAME_SIZE];
    PdfCharMetric* metrics_;
    int metricCount_;
    int metricCapacity_;
    int firstChar_;
    int lastChar_;
    int ascender_;
    int descender_;
    int flags_;
    char fontName_[PDF_FONTDEF_NAME_SIZE];
    PdfBox fontBBox_;
    int italicAngle_;
    int stemV_;
    int missingWidth_;
    int stemH_;
    int xHeight_;
    int capHeight_;
    char charSet_[PDF_FONTDEF_NAME_SIZE];
    int length1_;
    int length2_;
    int length3_;
    bool standardFont_;
    int encodingScheme_;
    PdfMemStream* fontFile_;
    PdfDictionary* fontDescriptor_;
};

class PdfType1Font : public PdfFont {
public:
    // No attributes yet: every code measures 0, ascent and descent are 0.
    explicit PdfType1Font(PdfXref* xref);
    ~PdfType1Font() override;

    // Fills the font dictionary once, from a definition (not NULL) and an
    // encoding or NULL; the font must be indirect already, so that its
    // descriptor and font file get numbers after its own.
    void SetAttributes(const char* name, PdfType1FontDef* def, PdfEncodingDef* encoding);
    // Builds the FontDescriptor (true), or takes the one the definition keeps
    // from an earlier font (false).
    bool CreateFontDescriptor();
    bool IsStandardFont() const;
    // The width of a byte code (low 8 bits); the missing width outside the range.
    int GetCodeWidth(int code) const;

    // Counts bytes and spaces and sums the widths; stores each byte's width
    // when an array (one int per byte) is given. NULL counts as empty.
    PdfTextWidth CharWidths(const char* text, int* widths) override;
    // The number of bytes that fit into width at the size: a line that
    // breaks breaks after its last space that fits, else before the first
    // byte that does not fit. Character spacing follows every byte and word
    // spacing every space, as the text width counts them; measuredWidth gets
    // the width of what fits without the spacing after its last byte.
    int MeasureText(const char* text, double width, double fontSize, double charSpace, double wordSpace,
                    double* measuredWidth) override;
    int GetAscent() override;
    int GetDescent() override;

    PdfType1FontDef* GetFontDef() const { return def_; }
    PdfEncodingDef* GetEncoding() const { return encoding_; }
    PdfDictionary* GetFontDescriptor() const { return fontDescriptor_; }
    int GetFirstChar() const { return firstChar_; }
    int GetLastChar() const { return lastChar_; }
    int GetMissingWidth() const { return missingWidth_; }
    int GetFlags() const { return flags_; }

private:
    // The glyph name of the code's last difference in the encoding, or NULL.
    const char* DifferenceName(int code) const;

    bool attributesSet_;
    PdfDictionary* fontDescriptor_;
    PdfEncodingDef* encoding_;
    PdfType1FontDef* def_;
    int firstChar_;
    int lastChar_;
    int missingWidth_;
    int* widths_;
    int flags_;
};

#endif
