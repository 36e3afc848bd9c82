/*
 * Maps between Unicode values, glyph names and base-encoding names by searching the glyph tables,
 * and models a simple font's encoding as a byte-code range with one Unicode value per code plus a
 * list of owned differences. The built-in encodings fill that range through SetCharRange and then
 * set their base id. CreateEncodingObject turns the range, base and differences into a font's
 * "Encoding" value. ToUnicodeText converts bytes through the range. PdfUnicodeText uses it, or a
 * CMap, to fill a buffer it owns and hands that buffer to SetValue.
 */
#include "PdfEncodings.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "PdfCMap.h"
#include "PdfContainers.h"
#include "PdfEncodingTables.h"
#include "PdfException.h"

namespace {

// The name returned for any value or code the tables lack; a static array, so the pointer stays
// valid for the whole program.
const char kNotDef[] = ".notdef";

// Indexed by PdfBaseEncodingId: entry i is the name of id i, so the order must match the enum's
// ids 0 to 3.
const char* const kEncodingNames[] = {"StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "FontSpecific"};

}  // namespace

// ---- glyph names and encoding names ----

const char* PdfUnicodeToGlyphName(uint16_t unicode)
{
    // The rows ascend by value without repeats; the end row has no name.
    const PdfGlyphName* end = PDF_GLYPH_NAMES + (PDF_GLYPH_NAME_COUNT - 1);
    // Finds the first row whose value is not below unicode; when the value is missing, this is the
    // next higher row (or end), which the equality test below rejects.
    const PdfGlyphName* row = std::lower_bound(
        PDF_GLYPH_NAMES, end, unicode, [](const PdfGlyphName& r, uint16_t value) { return r.unicode < value; });
    return (row != end && row->unicode == unicode) ? row->name : kNotDef;
}

uint16_t PdfGlyphNameToUnicode(const char* name)
{
    if (name == nullptr)
        return 0;
    // The index orders equal names by value, so the first match is the lower value.
    const uint16_t* end = PDF_GLYPH_NAME_ORDER + (PDF_GLYPH_NAME_COUNT - 1);
    // The order table holds row indices sorted by name, so strcmp compares each indexed row's name
    // with the key: byte-wise and case-sensitive.
    const uint16_t* found = std::lower_bound(PDF_GLYPH_NAME_ORDER, end, name, [](uint16_t row, const char* key) {
        return std::strcmp(PDF_GLYPH_NAMES[row].name, key) < 0;
    });
    // lower_bound may stop at the first greater name, so only an exact strcmp match counts as
    // found.
    if (found != end && std::strcmp(PDF_GLYPH_NAMES[*found].name, name) == 0)
        return PDF_GLYPH_NAMES[*found].unicode;
    return 0;
}

const char* PdfEncodingIdToName(int id)
{
    // The range check keeps the index inside kEncodingNames; PDF_ENCODING_NONE (4) and negative
    // ids give NULL.
    return (id >= PDF_ENCODING_STANDARD && id <= PDF_ENCODING_FONT_SPECIFIC) ? kEncodingNames[id] : nullptr;
}

int PdfEncodingNameToId(const char* name)
{
    if (name == nullptr)
        return PDF_ENCODING_NONE;
    // Compares exactly and case-sensitively against the four names in id order.
    for (int id = PDF_ENCODING_STANDARD; id <= PDF_ENCODING_FONT_SPECIFIC; id++) {
        if (std::strcmp(name, kEncodingNames[id]) == 0)
            return id;
    }
    // Accepted as an alias of StandardEncoding.
    if (std::strcmp(name, "AdobeStandardEncoding") == 0)
        return PDF_ENCODING_STANDARD;
    return PDF_ENCODING_NONE;
}

// ---- PdfEncodingDef ----

PdfEncodingDef::PdfEncodingDef() : first_(0), last_(0), baseEncoding_(PDF_ENCODING_NONE)
{
    // Every slot starts at 0, meaning no character for that code.
    std::memset(unicode_, 0, sizeof unicode_);
}

PdfEncodingDef::~PdfEncodingDef()
{
    ClearDifferences();
}

void PdfEncodingDef::SetCharRange(unsigned first, unsigned last, const uint16_t* table)
{
    if (table == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfEncodingDef::SetCharRange --table is NULL.");
    // Both checks run before any state changes, so a refused call leaves the encoding as it was;
    // last above 255 would overrun the 256-slot array.
    if (last < first || last > 255)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfEncodingDef::SetCharRange --invalid range [%u, %u].", first, last);
    ClearDifferences();
    first_ = first;
    last_ = last;
    // Zeroing first keeps the slots past last - first at 0, so a shorter range never keeps values
    // of a longer earlier one.
    std::memset(unicode_, 0, sizeof unicode_);
    // Slot i holds code first + i; for example, range 32 to 255 copies 224 values into slots 0 to
    // 223.
    std::memcpy(unicode_, table, (last - first + 1) * sizeof(uint16_t));
}

void PdfEncodingDef::SetUnicodeTable(const uint16_t* table)
{
    if (table == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfEncodingDef::SetUnicodeTable --table is NULL.");
    ClearDifferences();
    // Reads last - first + 1 entries, so the table must hold that many; with the default range 0
    // to 0 that is one entry.
    for (unsigned i = 0; i <= last_ - first_; i++) {
        // Unchanged values add no difference: changing only code 65's value gives a single
        // difference for code 65.
        if (unicode_[i] == table[i])
            continue;
        unicode_[i] = table[i];
        // The name is the pointer returned by the glyph-name lookup, not a copy.
        AddDifference(static_cast<int>(first_ + i), PdfUnicodeToGlyphName(table[i]));
    }
}

void PdfEncodingDef::AddDifference(int code, const char* name)
{
    // The nothrow new yields null instead of throwing, so allocation failure and a refused Add
    // both become one -1 exception; the unique_ptr frees the difference on that path.
    std::unique_ptr<PdfEncodingDifference> difference(new (std::nothrow) PdfEncodingDifference{code, name});
    if (!difference || !differences_.Add(difference.get()))
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfEncodingDef::AddDifference");
    // Released only once the list holds the pointer, which then belongs to the list.
    difference.release();
}

void PdfEncodingDef::ClearDifferences()
{
    // The list stores owned pointers: each is deleted before the list is emptied.
    for (int i = 0; i < differences_.Count(); i++)
        delete differences_.Get(i);
    differences_.Clear();
}

int PdfEncodingDef::GetDifferenceCount() const
{
    return differences_.Count();
}

const PdfEncodingDifference* PdfEncodingDef::GetDifference(int index) const
{
    return differences_.Get(index);
}

uint16_t PdfEncodingDef::GetUnicode(unsigned code) const
{
    return (code >= first_ && code <= last_) ? unicode_[code - first_] : 0;
}

const char* PdfEncodingDef::GetCharName(unsigned code) const
{
    if (code < first_ || code > last_)
        return kNotDef;
    return PdfUnicodeToGlyphName(unicode_[code - first_]);
}

int PdfEncodingDef::GetCharCode(unsigned unicode) const
{
    uint16_t value = static_cast<uint16_t>(unicode);
    // A linear scan from slot 0 returns the lowest code when a value repeats; the value is cut to
    // 16 bits first, so 0x10041 searches for 0x0041.
    for (unsigned i = 0; i <= last_ - first_; i++) {
        if (unicode_[i] == value)
            return static_cast<int>(first_ + i);
    }
    return -1;
}

int PdfEncodingDef::GetCharCodeByName(const char* name) const
{
    // A name the glyph list lacks, and ".notdef", give value 0, which would
    // find a code without a character: they have no code.
    uint16_t value = PdfGlyphNameToUnicode(name);
    return value != 0 ? GetCharCode(value) : -1;
}

PdfObject* PdfEncodingDef::CreateEncodingObject(PdfXref* xref)
{
    // PDF names only MacRoman, MacExpert and WinAnsi as base encodings. A
    // Standard or font-specific encoding is the font's built-in one, so it
    // goes without a name; an encoding with no base spells out its codes.
    const char* baseName = nullptr;
    if (baseEncoding_ == PDF_ENCODING_MAC_ROMAN || baseEncoding_ == PDF_ENCODING_WIN_ANSI)
        baseName = PdfEncodingIdToName(baseEncoding_);
    bool spellOut = baseEncoding_ == PDF_ENCODING_NONE;
    // With no differences and a base encoding, the result is just the base's name, or NULL for
    // Standard and FontSpecific.
    if (GetDifferenceCount() == 0 && !spellOut)
        return baseName != nullptr ? new PdfName(baseName) : nullptr;

    // The unique_ptr releases the array if a later step throws.
    std::unique_ptr<PdfArray> differences(new PdfArray(xref));
    if (spellOut) {
        // For example, range 32 to 34 with only code 33 set adds just the pair 33 and its glyph
        // name.
        for (unsigned code = first_; code <= last_; code++) {
            if (GetUnicode(code) == 0)
                continue;
            differences->Add(new PdfNumber(static_cast<int>(code)));
            differences->Add(new PdfName(GetCharName(code)));
        }
    }
    // Added differences follow the spelled-out codes.
    for (int i = 0; i < GetDifferenceCount(); i++) {
        const PdfEncodingDifference* difference = GetDifference(i);
        differences->Add(new PdfNumber(difference->code));
        differences->Add(new PdfName(difference->name));
    }
    // Spelling out an encoding with no characters and no differences gives no entry.
    if (differences->GetCount() == 0)
        return nullptr;
    std::unique_ptr<PdfDictionary> encoding(new PdfDictionary(xref));
    encoding->AddElement("Type", new PdfName("Encoding"));
    if (baseName != nullptr)
        encoding->AddElement("BaseEncoding", new PdfName(baseName));
    encoding->AddElement("Differences", differences.release());
    return encoding.release();
}

int PdfEncodingDef::ToUnicodeText(const char* text, char* buffer, int* length) const
{
    // The buffer must hold at least the 2-byte mark plus one 2-byte value.
    if (buffer == nullptr || length == nullptr || *length <= 3)
        return -1;
    // The UTF-16BE byte-order mark, FE FF.
    buffer[0] = static_cast<char>(0xFE);
    buffer[1] = static_cast<char>(0xFF);
    int position = 2;
    for (const char* p = text ? text : ""; *p != '\0'; p++) {
        // A value is written only while two bytes remain; the loop continues without writing, so
        // with *length 6 the mark and two values are kept and *length becomes 6.
        if (position >= *length - 1)
            continue;
        // The cast makes bytes above 127 select codes 128 to 255 rather than negative codes.
        uint16_t value = GetUnicode(static_cast<unsigned char>(*p));
        buffer[position] = static_cast<char>(value >> 8);
        buffer[position + 1] = static_cast<char>(value & 0xFF);
        position += 2;
    }
    *length = position;
    return position;
}

// ---- the built-in encodings ----

PdfStandardEncoding::PdfStandardEncoding()
{
    // StandardEncoding is given by glyph names; the glyph list gives their values.
    uint16_t table[PDF_BUILTIN_ENCODING_CODES];
    // Names the glyph list lacks give 0, leaving those codes without a character.
    for (int i = 0; i < PDF_BUILTIN_ENCODING_CODES; i++)
        table[i] = PdfGlyphNameToUnicode(PDF_STANDARD_ENCODING_NAMES[i]);
    SetCharRange(PDF_BUILTIN_ENCODING_FIRST, PDF_BUILTIN_ENCODING_LAST, table);
    SetBaseEncoding(PDF_ENCODING_STANDARD);
}

PdfMacRomanEncoding::PdfMacRomanEncoding()
{
    SetCharRange(PDF_BUILTIN_ENCODING_FIRST, PDF_BUILTIN_ENCODING_LAST, PDF_MAC_ROMAN_ENCODING_UNICODE);
    SetBaseEncoding(PDF_ENCODING_MAC_ROMAN);
}

PdfWinAnsiEncoding::PdfWinAnsiEncoding()
{
    SetCharRange(PDF_BUILTIN_ENCODING_FIRST, PDF_BUILTIN_ENCODING_LAST, PDF_WIN_ANSI_ENCODING_UNICODE);
    SetBaseEncoding(PDF_ENCODING_WIN_ANSI);
}

// ---- PdfUnicodeText ----

PdfUnicodeText::PdfUnicodeText() : buffer_(nullptr), cmap_(nullptr), encoding_(nullptr) {}

PdfUnicodeText::PdfUnicodeText(PdfCMap* cmap) : buffer_(nullptr), cmap_(cmap), encoding_(nullptr) {}

PdfUnicodeText::PdfUnicodeText(PdfEncodingDef* encoding) : buffer_(nullptr), cmap_(nullptr), encoding_(encoding) {}

PdfUnicodeText::~PdfUnicodeText()
{
    delete[] buffer_;
}

void PdfUnicodeText::SetText(const char* text)
{
    // Checked before allocating, so a missing converter changes nothing.
    if (cmap_ == nullptr && encoding_ == nullptr)
        throw PdfException(PDF_ERR_NO_ENCODING, "ERROR: Encoding object is not set or is invalid.");
    if (text == nullptr)
        text = "";
    size_t count = std::strlen(text);
    // Keeps 2 * count + 2 within int: the largest count allowed gives at most INT_MAX.
    if (count > (INT_MAX - 2) / 2)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfUnicodeText::SetText --text of %zu bytes is too long.", count);
    // Room for the byte-order mark and one value a byte; at least 4 bytes,
    // which both converters need to write the mark of an empty text.
    int size = std::max(static_cast<int>(2 * count + 2), 4);
    // The new value is made in full before the old one goes.
    std::unique_ptr<unsigned char[]> converted(new (std::nothrow) unsigned char[size]);
    if (!converted)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfUnicodeText::SetText cannot allocate %d bytes.", size);
    char* out = reinterpret_cast<char*>(converted.get());
    // size enters as the buffer's size; the converter's return value is the number of bytes
    // written.
    int written = cmap_ != nullptr ? cmap_->ToUnicodeText(reinterpret_cast<const unsigned char*>(text), out, &size)
                                   : encoding_->ToUnicodeText(text, out, &size);
    if (written < 0)
        throw PdfException(PDF_ERR_NO_ENCODING, "ERROR: Encoding object is not set or is invalid.");
    // The old buffer goes only after conversion succeeded, so any failure above keeps the previous
    // text.
    delete[] buffer_;
    buffer_ = converted.release();
    // buffer_ remains this object's: the destructor or the next successful SetText deletes it.
    SetValue(buffer_, written, true);
}
