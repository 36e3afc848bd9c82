// The glyph-name and encoding-name tables, PdfEncodingDef with the built-in
// encodings, PdfUnicodeText, and the information dictionary's Unicode entries.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PdfEncodingTables.h"
#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Raised;
using pdftest::Written;

// Every byte is its own code: ASCII maps to itself, the rest is unmapped.
class ByteCMap : public PdfCMap {
public:
    ByteCMap() {
        const PdfUnicodeRange ascii[] = {{0x20, 0x7E, 0x20}, {0, 0, 0xFFFF}};
        SetUnicodeMap(nullptr, ascii);
    }
    const char* GetCMapName() const override { return "Bytes-H"; }
    // Marks each byte up to the terminating zero as a single-byte code, so types needs one slot
    // per byte of text; an empty text writes no slot at all.
    void GetByteTypes(const unsigned char* text, int* types) const override {
        for (int i = 0; text[i] != 0; i++) types[i] = PDF_BYTE_TYPE_SINGLE;
    }
};

// Fails to classify once told to.
class FailingCMap : public ByteCMap {
public:
    // Throws PDF_ERR_INVALID while fail is set and otherwise classifies as ByteCMap does, so tests
    // can make a conversion fail after an earlier one succeeded.
    void GetByteTypes(const unsigned char* text, int* types) const override {
        if (fail) throw PdfException(PDF_ERR_INVALID, "ERROR: FailingCMap::GetByteTypes refused.");
        ByteCMap::GetByteTypes(text, types);
    }
    // Starts true, so a fresh FailingCMap refuses at once; a test that needs a first successful
    // conversion clears it before converting.
    bool fail = true;
};

// Counts the codes 0 to 255 whose Unicode value is non-zero, since zero stands for a code without
// a character; WinAnsi, for example, must give 216.
int NonZeroCodes(const PdfEncodingDef& encoding) {
    int count = 0;
    for (unsigned code = 0; code < 256; code++) count += encoding.GetUnicode(code) != 0;
    return count;
}

// The length comes from GetLength and not from a terminator, because the UTF-16BE value holds zero
// bytes; "\x84" in MacRoman, for instance, gives FE FF 00 D1.
std::string UnicodeHex(const PdfUnicodeText& text) {
    return Hex(std::string(reinterpret_cast<const char*>(text.GetValue()), static_cast<size_t>(text.GetLength())));
}

}  // namespace

// ---- tables ----

TEST(GlyphList, RowsAscendBetweenNotdefAndTheEndRow) {
    // 1053 rows: .notdef at row 0, 1051 named glyphs, and an end row 1052 whose value is 0xFFFF
    // and whose name is NULL.
    ASSERT_EQ(PDF_GLYPH_NAME_COUNT, 1053);
    EXPECT_EQ(PDF_GLYPH_NAMES[0].unicode, 0);
    EXPECT_STREQ(PDF_GLYPH_NAMES[0].name, ".notdef");
    EXPECT_EQ(PDF_GLYPH_NAMES[1052].unicode, 0xFFFF);
    EXPECT_EQ(PDF_GLYPH_NAMES[1052].name, nullptr);
    // Strictly ascending values mean no value appears on two rows, so a value has at most one
    // name, though a name may appear on two rows.
    for (int i = 1; i < PDF_GLYPH_NAME_COUNT; i++) {
        EXPECT_LT(PDF_GLYPH_NAMES[i - 1].unicode, PDF_GLYPH_NAMES[i].unicode) << "row " << i;
        // Only the end row may lack a name.
        if (i < 1052) {
            EXPECT_NE(PDF_GLYPH_NAMES[i].name, nullptr) << "row " << i;
        }
    }
}

TEST(GlyphList, TwelveNamesHaveTwoValuesAndNameLookupGivesTheLower) {
    std::map<std::string, std::vector<unsigned>> values;
    // Stops before the end row, whose NULL name could not build a std::string; because rows
    // ascend, each name's values are collected lowest first, so front() is its lowest value.
    for (int i = 0; i < PDF_GLYPH_NAME_COUNT - 1; i++) values[PDF_GLYPH_NAMES[i].name].push_back(PDF_GLYPH_NAMES[i].unicode);
    std::map<std::string, std::vector<unsigned>> twice;
    for (const auto& v : values)
        if (v.second.size() > 1) twice.insert(v);
    const std::map<std::string, std::vector<unsigned>> expected = {
        {"space", {0x0020, 0x00A0}},          {"hyphen", {0x002D, 0x00AD}},
        {"macron", {0x00AF, 0x02C9}},         {"mu", {0x00B5, 0x03BC}},
        {"periodcentered", {0x00B7, 0x2219}}, {"Scedilla", {0x015E, 0xF6C1}},
        {"scedilla", {0x015F, 0xF6C2}},       {"Tcommaaccent", {0x0162, 0x021A}},
        {"tcommaaccent", {0x0163, 0x021B}},   {"Delta", {0x0394, 0x2206}},
        {"Omega", {0x03A9, 0x2126}},          {"fraction", {0x2044, 0x2215}},
    };
    // Exactly these twelve names occur twice, each with the lower value first.
    EXPECT_EQ(twice, expected);
    // The name index finds every name at its lowest value, as a scan would.
    for (const auto& v : values) EXPECT_EQ(PdfGlyphNameToUnicode(v.first.c_str()), v.second.front()) << v.first;
}

TEST(GlyphList, LookupsTable) {
    const struct {
        const char* name;
        uint16_t unicode;
    } byName[] = {{"Delta", 0x0394}, {"space", 0x0020}, {"delta", 0x03B4}, {"Euro", 0x20AC}, {"A", 0x0041},
                  {"nosuchglyph", 0}, {"", 0},          {".notdef", 0},     {"SPACE", 0}};
    // Name lookup is case-sensitive, so "SPACE" gives 0; unknown and empty names also give 0, and
    // so does ".notdef", whose row value is 0.
    for (const auto& c : byName) EXPECT_EQ(PdfGlyphNameToUnicode(c.name), c.unicode) << c.name;
    // A NULL name is accepted and gives 0.
    EXPECT_EQ(PdfGlyphNameToUnicode(nullptr), 0);

    const struct {
        uint16_t unicode;
        const char* name;
    } byValue[] = {{0x2206, "Delta"}, {0x0394, "Delta"}, {0x0000, ".notdef"}, {0xFFFF, ".notdef"},
                   {0x0080, ".notdef"}, {0x00A0, "space"}, {0x20AC, "Euro"}, {0xFB02, "fl"}, {0xFFFE, ".notdef"}};
    // Both values of Delta give its name, and 0x00A0 gives space. Values with no row, such as
    // 0x0080 and 0xFFFE, give .notdef, as do 0 and the end row's 0xFFFF.
    for (const auto& c : byValue) EXPECT_STREQ(PdfUnicodeToGlyphName(c.unicode), c.name) << std::hex << c.unicode;
}

TEST(EncodingNames, IdsAndNamesBothWays) {
    const struct {
        const char* name;
        int id;
    } toId[] = {{"StandardEncoding", 0}, {"MacRomanEncoding", 1},      {"WinAnsiEncoding", 2},
                {"FontSpecific", 3},     {"AdobeStandardEncoding", 0}, {"winansiencoding", 4},
                {"Custom", 4},           {"", 4}};
    // Matching is case-sensitive, so "winansiencoding" falls to id 4, the same as "Custom", the
    // empty name and NULL; "AdobeStandardEncoding" is a second name for id 0.
    for (const auto& c : toId) EXPECT_EQ(PdfEncodingNameToId(c.name), c.id) << c.name;
    EXPECT_EQ(PdfEncodingNameToId(nullptr), 4);
    // Each of the ids 0 to 3 survives a round trip through its name.
    for (int id = 0; id <= 3; id++) EXPECT_EQ(PdfEncodingNameToId(PdfEncodingIdToName(id)), id);
    EXPECT_EQ(PdfEncodingIdToName(4), nullptr);
    EXPECT_EQ(PdfEncodingIdToName(-1), nullptr);
}

// ---- the built-in encodings ----

TEST(BuiltinEncodings, RangesIdsAndCountsOfCharacters) {
    PdfStandardEncoding standard;
    PdfWinAnsiEncoding winAnsi;
    PdfMacRomanEncoding macRoman;
    const struct {
        const char* name;
        const PdfEncodingDef& encoding;
        int id;
        int characters;
    } cases[] = {{"Standard", standard, 0, 149}, {"WinAnsi", winAnsi, 2, 216}, {"MacRoman", macRoman, 1, 208}};
    // Every built-in spans codes 32 to 255, reports its own id as the base encoding and starts
    // with no differences; the counts include only codes in that span that have a character.
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoding.GetFirstChar(), 32u) << c.name;
        EXPECT_EQ(c.encoding.GetLastChar(), 255u) << c.name;
        EXPECT_EQ(c.encoding.GetBaseEncoding(), c.id) << c.name;
        EXPECT_EQ(NonZeroCodes(c.encoding), c.characters) << c.name;
        EXPECT_EQ(c.encoding.GetDifferenceCount(), 0) << c.name;
    }
}

TEST(BuiltinEncodings, CodesTable) {
    PdfStandardEncoding standard;
    PdfWinAnsiEncoding winAnsi;
    PdfMacRomanEncoding macRoman;
    const struct {
        const PdfEncodingDef& encoding;
        unsigned code;
        uint16_t unicode;
        const char* name;
    } cases[] = {
        {standard, 39, 0x2019, "quoteright"}, {standard, 96, 0x2018, "quoteleft"},
        {standard, 0x84, 0, ".notdef"},       {standard, 0xA4, 0x2044, "fraction"},
        {standard, 0xE1, 0x00C6, "AE"},       {standard, 0xAE, 0xFB01, "fi"},
        {standard, 0x7F, 0, ".notdef"},       {standard, 31, 0, ".notdef"},
        {winAnsi, 0x80, 0x20AC, "Euro"},      {winAnsi, 0xB0, 0x00B0, "degree"},
        {winAnsi, 0x41, 0x0041, "A"},         {winAnsi, 0x27, 0x0027, "quotesingle"},
        {winAnsi, 0x7F, 0, ".notdef"},        {winAnsi, 0xA0, 0, ".notdef"},
        {winAnsi, 0xAD, 0, ".notdef"},        {winAnsi, 0x81, 0, ".notdef"},
        {winAnsi, 0x9D, 0, ".notdef"},        {winAnsi, 31, 0, ".notdef"},
        {winAnsi, 0x20, 0x0020, "space"},     {winAnsi, 0xFF, 0x00FF, "ydieresis"},
        {macRoman, 0x84, 0x00D1, "Ntilde"},   {macRoman, 0xCA, 0x0020, "space"},
        {macRoman, 0xDB, 0x00A4, "currency"}, {macRoman, 0xBD, 0, ".notdef"},
        {macRoman, 0xF0, 0, ".notdef"},       {macRoman, 0xD7, 0, ".notdef"},
        {macRoman, 0xA5, 0x2022, "bullet"},   {macRoman, 0x100, 0, ".notdef"},
    };
    // A code without a character is always named .notdef here. Codes below 32 and the code 0x100
    // are unmapped. WinAnsi leaves 0xA0 and 0xAD without a value, even though the glyph list holds
    // space and hyphen at those values. MacRoman gives 0xCA a second space.
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoding.GetUnicode(c.code), c.unicode) << std::hex << c.code;
        EXPECT_STREQ(c.encoding.GetCharName(c.code), c.name) << std::hex << c.code;
    }
}

TEST(BuiltinEncodings, CharacterCodesByValueAndByName) {
    PdfWinAnsiEncoding winAnsi;
    PdfMacRomanEncoding macRoman;
    // GetCharCode is the reverse lookup and gives -1 when no code carries the value.
    EXPECT_EQ(winAnsi.GetCharCode(0x00B0), 0xB0);
    // The value is cut to 16 bits before the search, so 0x10041 finds 'A' at 0x41.
    EXPECT_EQ(winAnsi.GetCharCode(0x10041), 0x41) << "compared as 16 bits";
    EXPECT_EQ(winAnsi.GetCharCode(0x0394), -1);
    // MacRoman maps both 0x20 and 0xCA to space; the search returns the lower code.
    EXPECT_EQ(macRoman.GetCharCode(0x0020), 0x20) << "the lowest of two codes";
    const struct {
        const char* name;
        int code;
    } byName[] = {{"Euro", 0x80}, {"A", 0x41}, {"space", 0x20}, {"Delta", -1},
                  {".notdef", -1}, {"nosuchglyph", -1}, {nullptr, -1}};
    // Delta has no code in WinAnsi, and .notdef is never found, although every unmapped code
    // carries that name; a NULL name gives -1.
    for (const auto& c : byName) EXPECT_EQ(winAnsi.GetCharCodeByName(c.name), c.code) << (c.name ? c.name : "NULL");
}

// ---- PdfEncodingDef ----

TEST(EncodingDef, AFreshDefinitionCoversCodeZeroWithoutCharacters) {
    // A default definition spans code 0 alone and has no base encoding, and code 0 has no
    // character, so every lookup below reports nothing.
    PdfEncodingDef encoding;
    EXPECT_EQ(encoding.GetFirstChar(), 0u);
    EXPECT_EQ(encoding.GetLastChar(), 0u);
    EXPECT_EQ(encoding.GetBaseEncoding(), PDF_ENCODING_NONE);
    EXPECT_EQ(encoding.GetUnicode(0), 0);
    EXPECT_STREQ(encoding.GetCharName(0), ".notdef");
    EXPECT_EQ(encoding.GetCharCodeByName("A"), -1);
    // An index past the difference list gives NULL instead of throwing.
    EXPECT_EQ(encoding.GetDifference(0), nullptr);
}

TEST(EncodingDef, RefusedRangesChangeNothing) {
    // 257 entries, so the "257 codes" case can read its whole span in bounds; only the first three
    // are non-zero.
    const uint16_t values[257] = {0x41, 0x42, 0x43};
    const struct {
        const char* name;
        unsigned first;
        unsigned last;
        const uint16_t* table;
    } refused[] = {{"NULL table", 65, 67, nullptr},
                   {"last below first", 67, 65, values},
                   {"last above 255", 200, 256, values},
                   {"257 codes", 0, 256, values},
                   {"far past the table", 0x10000, 0x10002, values}};
    // A known state, codes 65 to 67 as A, B, C plus one difference, that each refused call must
    // leave as it is.
    PdfEncodingDef encoding;
    encoding.SetCharRange(65, 67, values);
    encoding.AddDifference(65, "Alpha");
    for (const auto& c : refused) {
        PdfException e = Raised([&] { encoding.SetCharRange(c.first, c.last, c.table); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID) << c.name;
        EXPECT_EQ(encoding.GetFirstChar(), 65u) << c.name;
        EXPECT_EQ(encoding.GetLastChar(), 67u) << c.name;
        EXPECT_EQ(encoding.GetUnicode(66), 0x42) << c.name;
        // The difference survives, so a range is checked before anything is cleared; the next test
        // shows that an accepted range clears the differences.
        EXPECT_EQ(encoding.GetDifferenceCount(), 1) << c.name;
    }
    // A NULL table is refused in the same way and keeps the difference.
    EXPECT_EQ(Raised([&] { encoding.SetUnicodeTable(nullptr); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(encoding.GetDifferenceCount(), 1);

    // The whole byte range is allowed.
    std::vector<uint16_t> all(256);
    for (unsigned i = 0; i < 256; i++) all[i] = static_cast<uint16_t>(0x100 + i);
    // 0 to 255 is 256 codes, the largest range allowed; code i reads 0x100 + i.
    encoding.SetCharRange(0, 255, all.data());
    EXPECT_EQ(encoding.GetUnicode(0), 0x100);
    EXPECT_EQ(encoding.GetUnicode(255), 0x1FF);
    EXPECT_EQ(encoding.GetCharCode(0x1FF), 255);
}

TEST(EncodingDef, ARangeClearsTheDifferencesAndTheEncodingIsANameAgain) {
    PdfWinAnsiEncoding encoding;
    // A difference renames a code but keeps its value, so code 39 still reads 0x0027.
    encoding.AddDifference(39, "quotesingle");
    encoding.AddDifference(96, "grave");
    EXPECT_EQ(encoding.GetUnicode(39), 0x0027) << "a difference leaves the values";
    // Setting the full range again clears both differences, so the encoding is plain WinAnsi and
    // is written as its name.
    encoding.SetCharRange(32, 255, PDF_WIN_ANSI_ENCODING_UNICODE);
    EXPECT_EQ(encoding.GetDifferenceCount(), 0);
    PdfXref xref(nullptr);
    // The caller owns the object that is returned.
    std::unique_ptr<PdfObject> object(encoding.CreateEncodingObject(&xref));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetType(), PDF_OBJECT_TYPE_NAME);
    EXPECT_EQ(Written(*object), "/WinAnsiEncoding");
}

TEST(EncodingDef, ANewTableAddsADifferenceForEachChangedCode) {
    PdfWinAnsiEncoding encoding;
    // Copies the 224 values for codes 32 to 255 (255 - 32 + 1); index i stands for code 32 + i.
    std::vector<uint16_t> table(PDF_WIN_ANSI_ENCODING_UNICODE, PDF_WIN_ANSI_ENCODING_UNICODE + 224);
    // The new table is compared with the current values, and a code with an equal value adds no
    // difference.
    encoding.SetUnicodeTable(table.data());
    EXPECT_EQ(encoding.GetDifferenceCount(), 0) << "the same values add nothing";

    // This difference is dropped by the next SetUnicodeTable, which rebuilds the list from the
    // changed codes alone.
    encoding.AddDifference(33, "exclam");
    // Index 0x27 - 32 = 7 is code 39.
    table[0x27 - 32] = 0x2019;  // quoteright
    table[0x41 - 32] = 0x0391;  // Alpha
    table[0x42 - 32] = 0xE000;  // no glyph name
    encoding.SetUnicodeTable(table.data());
    ASSERT_EQ(encoding.GetDifferenceCount(), 3) << "the earlier differences are cleared";
    const struct {
        int code;
        const char* name;
    } expected[] = {{0x27, "quoteright"}, {0x41, "Alpha"}, {0x42, ".notdef"}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(encoding.GetDifference(i)->code, expected[i].code);
        EXPECT_STREQ(encoding.GetDifference(i)->name, expected[i].name);
    }
    // The new values are used for lookups in both directions.
    EXPECT_EQ(encoding.GetUnicode(0x41), 0x0391);
    EXPECT_EQ(encoding.GetCharCodeByName("Alpha"), 0x41);
}

TEST(EncodingDef, EncodingObjectsTable) {
    PdfXref xref(nullptr);
    std::string quotesingle = "quotesingle";  // the caller keeps the names alive
    const struct {
        const char* name;
        std::unique_ptr<PdfEncodingDef> encoding;
        bool differences;
        const char* written;  // NULL: no object
    } cases[] = {
        {"WinAnsi", std::make_unique<PdfWinAnsiEncoding>(), false, "/WinAnsiEncoding"},
        {"WinAnsi with differences", std::make_unique<PdfWinAnsiEncoding>(), true,
         "<<\r\n/Type /Encoding\r\n/BaseEncoding /WinAnsiEncoding\r\n/Differences [39 /quotesingle 96 /grave 97 /a ]\r\n>>"},
        // PDF has no StandardEncoding name: the font keeps its built-in encoding.
        {"Standard", std::make_unique<PdfStandardEncoding>(), false, nullptr},
        {"Standard with differences", std::make_unique<PdfStandardEncoding>(), true,
         "<<\r\n/Type /Encoding\r\n/Differences [39 /quotesingle 96 /grave 97 /a ]\r\n>>"},
        {"MacRoman with differences", std::make_unique<PdfMacRomanEncoding>(), true,
         "<<\r\n/Type /Encoding\r\n/BaseEncoding /MacRomanEncoding\r\n/Differences [39 /quotesingle 96 /grave 97 /a ]\r\n>>"},
        {"no base encoding", std::make_unique<PdfEncodingDef>(), false, nullptr},
        {"no base encoding with differences", std::make_unique<PdfEncodingDef>(), true,
         "<<\r\n/Type /Encoding\r\n/Differences [39 /quotesingle 96 /grave 97 /a ]\r\n>>"},
    };
    // Without differences, a base with a PDF name is written as that name, and Standard or no base
    // gives no object. With differences a dictionary is written, and /BaseEncoding appears only
    // when the base has a PDF name.
    for (const auto& c : cases) {
        if (c.differences) {
            c.encoding->AddDifference(39, quotesingle.c_str());
            c.encoding->AddDifference(96, "grave");
            c.encoding->AddDifference(97, "a");  // each code gets its own number
        }
        std::unique_ptr<PdfObject> object(c.encoding->CreateEncodingObject(&xref));
        if (c.written == nullptr) {
            EXPECT_EQ(object, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(object, nullptr) << c.name;
        // Each encoding object is direct; the check after the loop confirms the xref gained
        // nothing.
        EXPECT_EQ(object->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT) << c.name;
        EXPECT_EQ(Written(*object), c.written) << c.name;
    }
    EXPECT_EQ(xref.GetCount(), 0) << "nothing was made indirect";
}

TEST(EncodingDef, FontSpecificLeavesOutTheBaseEncoding) {
    // A font-specific encoding: a subclass that sets its id, as the built-in ones do.
    struct FontSpecific : PdfEncodingDef {
        // The id is set from inside the subclass, as the built-in encodings do.
        FontSpecific() { SetBaseEncoding(PDF_ENCODING_FONT_SPECIFIC); }
    } encoding;
    PdfXref xref(nullptr);
    // No differences: no Encoding entry at all (PDF has no FontSpecific name).
    EXPECT_EQ(std::unique_ptr<PdfObject>(encoding.CreateEncodingObject(&xref)), nullptr);
    // The difference is written without /BaseEncoding, because the font-specific id has no PDF
    // name.
    encoding.AddDifference(1, "g1");
    std::unique_ptr<PdfObject> dictionary(encoding.CreateEncodingObject(&xref));
    EXPECT_EQ(Written(*dictionary), "<<\r\n/Type /Encoding\r\n/Differences [1 /g1 ]\r\n>>");
}

TEST(EncodingDef, ToUnicodeTextTable) {
    PdfWinAnsiEncoding encoding;
    const struct {
        const char* text;
        int size;
        // The string "-1" marks a refused call.
        const char* result;  // hex of the bytes written, or -1
    } cases[] = {
        {"\x41\x80", 6, "FEFF004120AC"}, {"\x41\x80", 9, "FEFF004120AC"}, {"\x41\x80", 5, "FEFF0041"},
        {"\x41\x80", 4, "FEFF0041"},     {"\x41\x80", 3, "-1"},           {"\x41\x80", 0, "-1"},
        {"\x41\x7F\x9D", 8, "FEFF004100000000"},  // codes without a character give zeros
        {"", 4, "FEFF"},                 {nullptr, 4, "FEFF"},
    };
    // Size 6 fits the mark and both characters, and size 9 adds nothing. Sizes 5 and 4 leave room
    // for the mark and 'A' only, so the text is cut at a whole character. Sizes 3 and 0 are
    // refused.
    for (const auto& c : cases) {
        char buffer[16];
        // The 0x55 filler shows any byte written past the returned length or during a refusal.
        std::memset(buffer, 0x55, sizeof buffer);
        int length = c.size;
        // length carries the room available in and the bytes written out, and the same count is
        // returned.
        int written = encoding.ToUnicodeText(c.text, buffer, &length);
        if (std::string(c.result) == "-1") {
            EXPECT_EQ(written, -1) << c.size;
            EXPECT_EQ(length, c.size) << "a refusal leaves the length";
            EXPECT_EQ(buffer[0], 0x55) << "a refusal writes nothing";
            continue;
        }
        EXPECT_EQ(written, length);
        EXPECT_EQ(Hex(std::string(buffer, static_cast<size_t>(written))), c.result) << c.size;
        // The byte at the given size stays untouched, so a write never goes past the room it was
        // given.
        EXPECT_EQ(buffer[c.size], 0x55) << "wrote past the length " << c.size;
    }
    int length = 8;
    // A NULL buffer or a NULL length pointer is refused with -1.
    EXPECT_EQ(encoding.ToUnicodeText("A", nullptr, &length), -1);
    char buffer[8];
    EXPECT_EQ(encoding.ToUnicodeText("A", buffer, nullptr), -1);
}

// ---- PdfUnicodeText ----

TEST(UnicodeText, ConvertedThroughAnEncodingOrACMapAndWrittenInHex) {
    PdfWinAnsiEncoding encoding;
    // Declared before cases, so the CMap outlives the texts that point at it.
    auto cmap = std::make_unique<ByteCMap>();
    const struct {
        const char* name;
        std::unique_ptr<PdfUnicodeText> text;
        const char* input;
        const char* written;
    } cases[] = {
        {"encoding", std::make_unique<PdfUnicodeText>(&encoding), "\x41\x80", "<FEFF004120AC>"},
        {"CMap", std::make_unique<PdfUnicodeText>(cmap.get()), "Hi\x80", "<FEFF0048006925A1>"},
        {"empty text: the mark alone", std::make_unique<PdfUnicodeText>(&encoding), "", "<FEFF>"},
        {"NULL text counts as empty", std::make_unique<PdfUnicodeText>(&encoding), nullptr, "<FEFF>"},
        {"empty text through a CMap", std::make_unique<PdfUnicodeText>(cmap.get()), "", "<FEFF>"},
        {"NULL text through a CMap", std::make_unique<PdfUnicodeText>(cmap.get()), nullptr, "<FEFF>"},
    };
    for (const auto& c : cases) {
        c.text->SetText(c.input);
        EXPECT_EQ(c.text->GetType(), PDF_OBJECT_TYPE_UNICODE_TEXT) << c.name;
        // Unicode text is marked for encryption, which the enciphered Author check in
        // encrypt_readers_test relies on.
        EXPECT_TRUE(c.text->GetEncrypt()) << c.name;
        // Written as a hex string that opens with FEFF; empty or NULL input gives the mark alone.
        EXPECT_EQ(Written(*c.text), c.written) << c.name;
    }
}

TEST(UnicodeText, ASecondTextReplacesTheFirst) {
    PdfMacRomanEncoding encoding;
    PdfUnicodeText text(&encoding);
    text.SetText("a long first text");
    // The second value replaces the whole first one, so no byte of the longer text remains: 0x84
    // gives Ntilde, 00D1.
    text.SetText("\x84");
    EXPECT_EQ(UnicodeHex(text), "FEFF00D1");
    EXPECT_EQ(text.GetEncoding(), &encoding);
    // A text built on an encoding has no CMap.
    EXPECT_EQ(text.GetCMap(), nullptr);
}

TEST(UnicodeText, AFailedConversionKeepsThePreviousValue) {
    // With neither an encoding nor a CMap, SetText throws PDF_ERR_NO_ENCODING and the value stays
    // empty, written as "<>" without the mark.
    PdfUnicodeText none;
    PdfException e = Raised([&] { none.SetText("A"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_NO_ENCODING);
    EXPECT_STREQ(e.what(), "ERROR: Encoding object is not set or is invalid.");
    EXPECT_EQ(Written(none), "<>");

    // The new value is made before the old one goes: a failing CMap leaves it.
    auto cmap = std::make_unique<FailingCMap>();
    // The first conversion is let through so that there is a value to keep.
    cmap->fail = false;
    PdfUnicodeText text(cmap.get());
    text.SetText("OK");
    cmap->fail = true;
    EXPECT_EQ(Raised([&] { text.SetText("a longer text"); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Written(text), "<FEFF004F004B>");
    // Six bytes: the mark plus 'O' and 'K'.
    EXPECT_EQ(text.GetLength(), 6);
}

// ---- the information dictionary ----

TEST(InfoUnicode, ATextSetterWithAnEncodingStoresUnicodeTextAndHandsTheEncodingOver) {
    PdfDoc doc;
    doc.CreateDocument();
    PdfInfo* info = doc.GetInfo();
    // Allocated with new because the setter hands the encoding to the document's manager; the test
    // never deletes it.
    auto* encoding = new PdfWinAnsiEncoding();
    info->SetAuthor("\x41\x80", encoding);
    EXPECT_EQ(encoding->GetOwner(), doc.GetAutoPtrMgr());
    PdfObject* author = info->GetElement("Author");
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->GetType(), PDF_OBJECT_TYPE_UNICODE_TEXT);
    // GetAuthor reads only literal strings, so a Unicode entry gives NULL.
    EXPECT_EQ(info->GetAuthor(), nullptr) << "only a literal string has a text getter";
    EXPECT_EQ(Written(*author), "<FEFF004120AC>");

    // Every twin with an encoding, and any key through SetTextAsUnicode; an
    // encoding with an owner is used as it is.
    using Setter = void (PdfInfo::*)(const char*, PdfEncodingDef*);
    const struct {
        const char* key;
        Setter setter;
    } twins[] = {{"Creator", &PdfInfo::SetCreator}, {"Producer", &PdfInfo::SetProducer},
                 {"Title", &PdfInfo::SetTitle},     {"Subject", &PdfInfo::SetSubject},
                 {"Keywords", &PdfInfo::SetKeywords}};
    for (const auto& t : twins) {
        (info->*t.setter)("\x80", encoding);
        PdfObject* value = info->GetElement(t.key);
        ASSERT_NE(value, nullptr) << t.key;
        EXPECT_EQ(Written(*value), "<FEFF20AC>") << t.key;
    }
    // A NULL text stores only the mark.
    info->SetTextAsUnicode("Custom", nullptr, encoding);
    EXPECT_EQ(Written(*info->GetElement("Custom")), "<FEFF>");
    // The same encoding went through seven calls, yet the manager holds one entry: an encoding
    // that already has an owner is not registered again.
    EXPECT_EQ(doc.GetAutoPtrMgr()->GetCount(), 1);

    // Without an encoding the setters keep writing literal strings.
    info->SetAuthor("plain");
    EXPECT_STREQ(info->GetAuthor(), "plain");
}

TEST(InfoUnicode, MissingConvertersAreRefusedBeforeAnythingChanges) {
    PdfDoc doc;
    doc.CreateDocument();
    PdfInfo* info = doc.GetInfo();
    // Taken before the refused calls so the check below shows they added no entry.
    int before = info->GetCount();
    PdfException e = Raised([&] { info->SetTextAsUnicode("Author", "A", nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "ERROR: PdfOutlineItem::SetTextAsUnicode -- encoding object is null.");
    e = Raised([&] { info->SetMbText("Title", "A", nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "ERROR: PdfOutlineItem::SetMbText --cmap object is null.");
    EXPECT_EQ(info->GetCount(), before);

    // A dictionary of no document cannot take over an encoding: it stays the caller's.
    PdfXref xref(nullptr);
    // Built on a bare xref, this dictionary has no document, and so no manager that could own the
    // encoding.
    PdfInfo loose(&xref);
    PdfWinAnsiEncoding encoding;
    e = Raised([&] { loose.SetAuthor("A", &encoding); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_NE(std::strstr(e.what(), "PdfInfo::SetTextAsUnicode"), nullptr) << e.what();
    // The encoding, a stack object here, stays the caller's, and the dictionary stays empty.
    EXPECT_FALSE(encoding.HasOwner());
    EXPECT_EQ(loose.GetCount(), 0);
}

TEST(InfoUnicode, MbTextThroughACMapAndAFailedConversionKeepsTheEntry) {
    PdfDoc doc;
    doc.CreateDocument();
    PdfInfo* info = doc.GetInfo();
    // Allocated with new because SetMbText hands it to the document's manager, as with encodings.
    auto* cmap = new ByteCMap();
    info->SetMbText("Title", "Hi", cmap);
    EXPECT_EQ(cmap->GetOwner(), doc.GetAutoPtrMgr());
    EXPECT_EQ(Written(*info->GetElement("Title")), "<FEFF00480069>");
    // NULL text through a CMap gives the mark alone.
    info->SetMbText("Subject", nullptr, cmap);
    EXPECT_EQ(Written(*info->GetElement("Subject")), "<FEFF>");

    // Never deleted here, since it is handed over before the conversion fails.
    auto* failing = new FailingCMap();
    EXPECT_EQ(Raised([&] { info->SetMbText("Title", "new", failing); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { info->SetMbText("Keywords", "new", failing); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(info->GetElement("Keywords"), nullptr) << "no entry is made";
    EXPECT_EQ(failing->GetOwner(), doc.GetAutoPtrMgr()) << "handed over before the conversion";
    EXPECT_EQ(Written(*info->GetElement("Title")), "<FEFF00480069>") << "the old entry stays";
    // Keys were added as Title and then Subject; Subject still being last shows that the failed
    // call neither removed Title nor appended it again.
    EXPECT_EQ(info->GetKeyAt(info->GetCount() - 1), std::string("Subject")) << "and keeps its place";
}
