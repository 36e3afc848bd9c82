// Encodings of simple fonts and Unicode text. PdfEncodingDef maps the byte
// codes of a range to Unicode values, keeps a list of differences and makes a
// font's "Encoding" value; the built-in StandardEncoding, WinAnsiEncoding and
// MacRomanEncoding are its preset subclasses. An encoding is an auxiliary
// object: once handed to a document, the document's register owns it.
// PdfUnicodeText is a string object holding a text converted to UTF-16BE
// through an encoding or a CMap; it belongs to the container it is put into.
#ifndef PDF_ENCODINGS_H
#define PDF_ENCODINGS_H

#include <cstdint>

#include "PdfObjects.h"
#include "PdfAutoPtr.h"
#include "PdfList.h"

class PdfCMap;
class PdfXref;

// Base-encoding ids; PDF_ENCODING_NONE has no name.
enum PdfBaseEncodingId {
    PDF_ENCODING_STANDARD = 0,
    PDF_ENCODING_MAC_ROMAN = 1,
    PDF_ENCODING_WIN_ANSI = 2,
    PDF_ENCODING_FONT_SPECIFIC = 3,
    PDF_ENCODING_NONE = 4,
};

// The glyph name of a Unicode value; ".notdef" when the glyph list lacks it.
const char* PdfUnicodeToGlyphName(uint16_t unicode);
// The Unicode value of a glyph name (case-sensitive; the lower one for a name
// with two values); 0 for NULL or a name the glyph list lacks.
uint16_t PdfGlyphNameToUnicode(const char* name);
// "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "FontSpecific"
// for ids 0 to 3; NULL for any other id.
const char* PdfEncodingIdToName(int id);
// The id of one of those names, 0 for "AdobeStandardEncoding", and
// PDF_ENCODING_NONE for NULL or any other name.
int PdfEncodingNameToId(const char* name);

// A code whose glyph differs from the base encoding's. The name is the
// caller's: it is not copied and must live as long as the encoding.
struct PdfEncodingDifference {
    int code;
    const char* name;
};

class PdfEncodingDef : public PdfAutoPtrObject {
public:
    // Range 0 to 0, no base encoding, no differences, no characters.
    PdfEncodingDef();
    ~PdfEncodingDef() override;

    // Sets the range (at most 256 byte codes) with its last - first + 1
    // Unicode values and clears the differences. A NULL table, last below
    // first or last above 255 raises -5 and changes nothing.
    void SetCharRange(unsigned first, unsigned last, const uint16_t* table);
    // Replaces the values of the current range: clears the differences, then
    // every code whose value changes gets a difference named by the glyph
    // list. A NULL table raises -5 and changes nothing.
    void SetUnicodeTable(const uint16_t* table);
    // Appends a difference (the Unicode values stay); -1 when the list cannot
    // grow, keeping the earlier ones.
    void AddDifference(int code, const char* name);
    void ClearDifferences();
    int GetDifferenceCount() const;
    // The difference at index, in order of addition; NULL out of range.
    const PdfEncodingDifference* GetDifference(int index) const;

    // 0 (no character) outside the range.
    uint16_t GetUnicode(unsigned code) const;
    // ".notdef" outside the range and for a code without a character.
    const char* GetCharName(unsigned code) const;
    // The lowest code of the range holding the value (as 16 bits), or -1.
    int GetCharCode(unsigned unicode) const;
    // The code of a glyph name; -1 for NULL, ".notdef" or a name the glyph
    // list lacks, and when no code holds its value.
    int GetCharCodeByName(const char* name) const;

    // A new direct object for a font's "Encoding" entry, owned by the caller,
    // or NULL where the font keeps its built-in encoding. MacRoman and
    // WinAnsi give their name, or with differences an "Encoding" dictionary
    // with "BaseEncoding" and "Differences". Standard and FontSpecific name
    // no base (PDF has no such names): NULL, or the dictionary without
    // "BaseEncoding". No base encoding gives the dictionary whose
    // "Differences" spell out every code that has a character, then the
    // added differences (NULL when there is neither).
    virtual PdfObject* CreateEncodingObject(PdfXref* xref);

    // Converts the bytes of the text (NULL counts as empty) to UTF-16BE with
    // a byte-order mark, one 16-bit value a byte (0 for a code without a
    // character). *length is the buffer's size on entry and the bytes written
    // on return; values that do not fit are dropped. -1, with nothing written,
    // when the buffer or the length is missing or *length is 3 or less.
    int ToUnicodeText(const char* text, char* buffer, int* length) const;

    unsigned GetFirstChar() const { return first_; }
    unsigned GetLastChar() const { return last_; }
    int GetBaseEncoding() const { return baseEncoding_; }

protected:
    void SetBaseEncoding(int id) { baseEncoding_ = id; }

private:
    unsigned first_;
    unsigned last_;
    int baseEncoding_;
    PdfTypedList<PdfEncodingDifference> differences_;  // made by the first difference
    uint16_t unicode_[256];
};

// The built-in encodings, codes 32 to 255.
class PdfStandardEncoding : public PdfEncodingDef {
public:
    PdfStandardEncoding();
};

class PdfMacRomanEncoding : public PdfEncodingDef {
public:
    PdfMacRomanEncoding();
};

class PdfWinAnsiEncoding : public PdfEncodingDef {
public:
    PdfWinAnsiEncoding();
};

// A text stored as UTF-16BE with a byte-order mark, converted through a CMap
// or an encoding that the caller keeps alive (a document's register, as a
// rule); written as a hexadecimal string, enciphered in an encrypted file.
class PdfUnicodeText : public PdfBinary {
public:
    PdfUnicodeText();
    explicit PdfUnicodeText(PdfCMap* cmap);
    explicit PdfUnicodeText(PdfEncodingDef* encoding);
    ~PdfUnicodeText() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_UNICODE_TEXT; }

    // Converts and stores the text (NULL counts as empty: the byte-order mark
    // alone), through the CMap when one is set, else the encoding. Without
    // either it raises -16. On any error the previous value stays.
    void SetText(const char* text);
    PdfCMap* GetCMap() const { return cmap_; }
    PdfEncodingDef* GetEncoding() const { return encoding_; }

private:
    unsigned char* buffer_;
    PdfCMap* cmap_;
    PdfEncodingDef* encoding_;
};

#endif
