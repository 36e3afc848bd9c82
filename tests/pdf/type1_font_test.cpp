// Type 1 font definitions: the AFM reader, the font-file reader and the
// definition's lookups and copies; Type 1 font dictionaries and their widths.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Pdf.h"
#include "FontFixtures.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using pdftest::MemStreamBytes;
using pdftest::Raised;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// An AFM file of a header and metrics lines (each given without its line end).
std::string Afm(const std::string& header, const std::vector<std::string>& metrics, const std::string& count = "")
{
    std::string text = "StartFontMetrics 4.1\n" + header;
    text += "StartCharMetrics " + (count.empty() ? std::to_string(metrics.size()) : count) + "\n";
    for (const std::string& line : metrics)
        text += line + "\n";
    text += "EndCharMetrics\nStartKernData\nEndKernData\nEndFontMetrics\n";
    return text;
}

std::string Metric(int code, int width, const std::string& name)
{
    return "C " + std::to_string(code) + " ; WX " + std::to_string(width) + " ; N " + name + " ; B 0 0 10 10 ;";
}

// A definition read from AFM text written into dir.
std::unique_ptr<PdfType1FontDef> LoadAfmText(const TempDir& dir, const std::string& text)
{
    std::string path = dir.File("font.afm");
    WriteFile(path, text);
    std::unique_ptr<PdfType1FontDef> def(new PdfType1FontDef());
    def->Load(path.c_str(), nullptr);
    return def;
}

}  // namespace

// ---- AFM header ----

struct HeaderCase {
    const char* name;
    std::string header;
    // scheme is the value GetEncodingScheme returns; the cases below show 0 for no key or
    // AdobeStandardEncoding, 2 for WinAnsiEncoding, 3 for FontSpecific and 4 for any other value.
    int scheme;
    // flags is the full expected value: 32 is present in every case, and each flag key that is
    // recognised adds its own bit on top.
    int flags;
    int italicAngle;
};

// gtest uses this overload to print a failing parameter by its name rather than as raw struct
// bytes.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class AfmHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AfmHeaderTest, SetsSchemeFlagsAndAngle)
{
    TempDir dir;
    // A single space metric is enough for the reader to accept the file, so only the header keys
    // vary between cases.
    auto def = LoadAfmText(dir, Afm(GetParam().header, {Metric(32, 250, "space")}));
    EXPECT_EQ(def->GetEncodingScheme(), GetParam().scheme);
    EXPECT_EQ(def->GetFlags(), GetParam().flags);
    EXPECT_EQ(def->GetItalicAngle(), GetParam().italicAngle);
}

// Keys and scheme values match only in their exact case, so 'fontspecific' falls to the
// other-scheme value 4 and the lower- or upper-case flag keys leave the flags at 32. The angle is
// cut toward zero: -12.5 reads as -12 and adds the 0x40 bit, while -0.5 becomes 0 and adds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, AfmHeaderTest,
    ::testing::Values(HeaderCase{"NoScheme", "", 0, 32, 0},
                      HeaderCase{"AdobeStandard", "EncodingScheme AdobeStandardEncoding\n", 0, 32, 0},
                      HeaderCase{"FontSpecific", "EncodingScheme FontSpecific\n", 3, 32, 0},
                      HeaderCase{"WinAnsi", "EncodingScheme WinAnsiEncoding\n", 2, 32, 0},
                      HeaderCase{"OtherScheme", "EncodingScheme AppleStandard\n", 4, 32, 0},
                      HeaderCase{"SchemeInOtherCase", "EncodingScheme fontspecific\n", 4, 32, 0},
                      HeaderCase{"AllFlags", "IsFixedPitch true\nItalicAngle -12.5\nWeight Bold\n", 0,
                                 32 + 1 + 0x40 + 0x40000, -12},
                      HeaderCase{"NoFlags", "IsFixedPitch false\nItalicAngle 0\nWeight Regular\n", 0, 32, 0},
                      HeaderCase{"AngleBelowOne", "ItalicAngle -0.5\n", 0, 32, 0},
                      HeaderCase{"KeysInOtherCase", "isfixedpitch true\nWEIGHT Bold\nweight Bold\n", 0, 32, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(AfmReaderTest, ReadsTheHeaderValuesByExactKey)
{
    TempDir dir;
    // The 200-byte name comes back as its first 127 bytes, and BaseFont gets the same cut value.
    // The comment line and the blank line in the header are passed over without error.
    std::string longName(200, 'N');
    auto def = LoadAfmText(dir, Afm("Comment anything\n\nFontName " + longName +
                                        "\nFontBBox -10 -20 1000 900\nCapHeight 700\nAscender 718\nDescender "
                                        "-207\nCharacterSet ExtendedRoman\nSTDHW 30\nstdhv 99\nXHeight 500\n",
                                    {Metric(32, 250, "space")}));
    EXPECT_EQ(std::string(def->GetFontName()), std::string(127, 'N'));
    EXPECT_EQ(std::string(def->GetBaseFont()), std::string(127, 'N'));
    // The four FontBBox numbers are read in the order left, bottom, right, top.
    PdfBox box = def->GetFontBBox();
    EXPECT_EQ(box.left, -10);
    EXPECT_EQ(box.bottom, -20);
    EXPECT_EQ(box.right, 1000);
    EXPECT_EQ(box.top, 900);
    EXPECT_EQ(def->GetCapHeight(), 700);
    EXPECT_EQ(def->GetAscender(), 718);
    EXPECT_EQ(def->GetDescender(), -207);
    EXPECT_STREQ(def->GetCharSet(), "ExtendedRoman");
    EXPECT_EQ(def->GetStemH(), 30);  // "stdhv" is not a key
    EXPECT_EQ(def->GetXHeight(), 0);  // no reader sets it
    EXPECT_EQ(def->GetStemV(), 0);

    // STDHV in upper case sets the same StemH that STDHW set above, while StemV stays 0 in both
    // loads.
    auto stdhv = LoadAfmText(dir, Afm("STDHV 41\n", {Metric(32, 250, "space")}));
    EXPECT_EQ(stdhv->GetStemH(), 41);
}

// Ascender and Descender both 0, or both absent, take the box's top and bottom, whether the box
// comes before or after the zeros. A single 0 keeps both file values. With no box the fallback
// gives 0 and 0.
TEST(AfmReaderTest, AscentAndDescentComeFromTheBoxWhenTheFileGivesNone)
{
    struct Case {
        const char* label;
        std::string header;
        int ascender, descender;
    } cases[] = {
        {"both 0: the box's top and bottom", "FontBBox -210 -299 1032 1075\nAscender 0\nDescender 0\n", 1075, -299},
        {"neither given", "FontBBox -10 -20 1000 900\n", 900, -20},
        {"the box after the zeros", "Ascender 0\nDescender 0\nFontBBox -10 -20 1000 900\n", 900, -20},
        {"real values stay", "FontBBox -210 -299 1032 1075\nAscender 718\nDescender -207\n", 718, -207},
        {"one real value stays with its 0", "FontBBox -210 -299 1032 1075\nAscender 0\nDescender -207\n", 0, -207},
        {"no box, no values", "", 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto def = LoadAfmText(dir, Afm(c.header, {Metric(32, 250, "space")}));
        EXPECT_EQ(def->GetAscender(), c.ascender) << c.label;
        EXPECT_EQ(def->GetDescender(), c.descender) << c.label;
    }
}

// ---- AFM metrics ----

TEST(AfmReaderTest, MetricsSetTheCodeRangeAndTheMissingWidth)
{
    TempDir dir;
    std::string fifty(50, 'g');
    std::string twoHundred(200, 'h');
    // The unencoded Euro (-1) is kept as a metric but stays out of the code range. The 255 line
    // comes before 254, yet LastChar is 255, so the range takes the extremes rather than the last
    // line read.
    auto def = LoadAfmText(dir, Afm("", {Metric(-1, 500, "Euro"), Metric(32, 278, "space"), Metric(65, 667, "A"),
                                         Metric(255, 600, fifty), Metric(254, 610, twoHundred)}));
    ASSERT_EQ(def->GetMetricCount(), 5);
    EXPECT_EQ(def->GetFirstChar(), 32);
    EXPECT_EQ(def->GetLastChar(), 255);
    // Metrics keep file order, with index 0 being the first line. An index at or past the count
    // returns nullptr.
    EXPECT_EQ(def->GetCharMetric(0)->code, -1);
    EXPECT_STREQ(def->GetCharMetric(0)->name, "Euro");
    EXPECT_EQ(def->GetCharMetric(3)->name, fifty);
    // Glyph names are cut to 127 bytes like the font name, while a 50-byte name is kept whole.
    EXPECT_EQ(def->GetCharMetric(4)->name, std::string(127, 'h'));
    EXPECT_EQ(def->GetCharMetric(4)->width, 610);
    EXPECT_EQ(def->GetCharMetric(5), nullptr);

    // The missing width is the space glyph's 278. It answers a code with no metric (66) and any
    // name that is not found, '.notdef' included.
    EXPECT_EQ(def->GetMissingWidth(), 278);
    EXPECT_EQ(def->GetCodeWidth(65), 667);
    EXPECT_EQ(def->GetCodeWidth(0x141), 667);  // taken as a byte
    EXPECT_EQ(def->GetCodeWidth(-1), 600);      // the byte 255, not the unencoded Euro
    EXPECT_EQ(def->GetCodeWidth(66), 278);
    EXPECT_EQ(def->GetGlyphWidth("Euro"), 500);
    EXPECT_EQ(def->GetGlyphWidth(".notdef"), 278);
    EXPECT_EQ(def->GetGlyphWidth("nosuchglyph"), 278);
    EXPECT_EQ(def->GetGlyphWidth("a"), 278);  // case-sensitive
}

TEST(AfmReaderTest, MetricCountsAndCodesOutsideTheByteRange)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string count;
        int metrics, first, last, missing;
    } cases[] = {
        {"only unencoded", {Metric(-1, 500, "a"), Metric(-1, 510, "b")}, "", 2, 255, 0, 0},
        {"EndCharMetrics before the count", {Metric(65, 500, "A")}, "3", 1, 65, 65, 0},
        {"count 0 reads nothing", {Metric(65, 500, "A")}, "0", 0, 255, 0, 0},
        // A count in the file decides no allocation: the metrics grow as lines come.
        {"huge count", {Metric(65, 500, "A"), Metric(66, 510, "B")}, "2000000000", 2, 65, 66, 0},
        {"codes beyond a byte are unencoded", {Metric(300, 500, "x"), Metric(-7, 510, "y"), Metric(66, 520, "B")},
         "", 3, 66, 66, 0},
        {"code 0 is no first char", {Metric(0, 500, "z"), Metric(33, 510, "exclam")}, "", 2, 33, 33, 0},
    };
    // The same font.afm is rewritten for each case, and each definition is fully read before the
    // next write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto def = LoadAfmText(dir, Afm("", c.lines, c.count));
        EXPECT_EQ(def->GetMetricCount(), c.metrics);
        EXPECT_EQ(def->GetFirstChar(), c.first);
        EXPECT_EQ(def->GetLastChar(), c.last);
        EXPECT_EQ(def->GetMissingWidth(), c.missing);
    }
    // Code 300 is stored as -1, just as an explicit -1 is. A code lookup uses only the low byte,
    // which the check below traces.
    auto wide = LoadAfmText(dir, Afm("", {Metric(300, 500, "x"), Metric(44, 250, "comma")}));
    EXPECT_EQ(wide->GetCharMetric(0)->code, -1);
    EXPECT_EQ(wide->GetCodeWidth(44), 250);
    EXPECT_EQ(wide->GetCodeWidth(300), 250);  // asked as a byte: 300 & 0xFF is 44, comma's code
}

TEST(AfmReaderTest, OverlongTokensAreCutAndTheirRestPassedOver)
{
    TempDir dir;
    // A 15-byte width is cut to 11 bytes ("00000000000") before conversion;
    // the bytes beyond are passed over, so the name still is the eighth token.
    auto def = LoadAfmText(dir, Afm("CapHeight 000000000042\n", {"C 65 ; WX 000000000000500 ; N A ; B 0 0 1 1 ;"}));
    // Both overlong numbers are cut to their first 11 bytes. Leading zeros then decide the value:
    // the width's 11 bytes are all zeros.
    ASSERT_EQ(def->GetMetricCount(), 1);
    EXPECT_EQ(def->GetCharMetric(0)->width, 0);
    EXPECT_STREQ(def->GetCharMetric(0)->name, "A");
    EXPECT_EQ(def->GetCapHeight(), 4);  // "00000000004"
}

TEST(AfmReaderTest, GetTokenCutsSkipsAndSaysWhereItEnded)
{
    char dest[12];
    const char* text = "  abc\tdefghijklmnopqrst xyz";
    // GetToken skips spaces, tabs and line ends, copies at most the given count of bytes into
    // dest, and returns the position where it stopped. It returns nullptr once the text has run
    // out.
    const char* p = PdfType1FontDef::GetToken(text, dest, 11);
    EXPECT_STREQ(dest, "abc");
    ASSERT_NE(p, nullptr);
    // The returned position is the delimiter after the token, here the tab, so the next call
    // begins by skipping it.
    EXPECT_EQ(*p, '\t');
    p = PdfType1FontDef::GetToken(p, dest, 11);
    // "defghijklmnopqrst" is cut to its first 11 bytes. The rest of that token is passed over, so
    // the third call starts at "xyz".
    EXPECT_STREQ(dest, "defghijklmn");
    ASSERT_NE(p, nullptr);
    p = PdfType1FontDef::GetToken(p, dest, 11);
    EXPECT_STREQ(dest, "xyz");  // complete, and the text has ended
    EXPECT_EQ(p, nullptr);
    // Text made only of blanks yields nullptr and leaves dest empty.
    EXPECT_EQ(PdfType1FontDef::GetToken(" \r\n", dest, 11), nullptr);
    EXPECT_STREQ(dest, "");
    // A null text, a zero size or a null dest each return nullptr instead of reading.
    EXPECT_EQ(PdfType1FontDef::GetToken(nullptr, dest, 11), nullptr);
    EXPECT_EQ(PdfType1FontDef::GetToken("abc", dest, 0), nullptr);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(PdfType1FontDef::GetToken("abc", nullptr, 11), nullptr);

    struct {
        const char* text;
        int value;
    } numbers[] = {{"-12.5", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647},
                   {"-99999999999", -2147483647 - 1}};
    for (const auto& n : numbers) {
        // Starting at 1 shows that text without a number still overwrites the value with 0.
        int value = 1;
        PdfType1FontDef::GetIntToken(n.text, &value);
        EXPECT_EQ(value, n.value) << n.text;
    }
}

struct AfmErrorCase {
    const char* name;
    std::string text;
    const char* message;  // with %s for the path
};

// A format error sets no errno; its code is EIO all the same, since a code of
// 0 would read as "no error".
const int kFormatErrorCode = EIO;

void PrintTo(const AfmErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class AfmErrorTest : public ::testing::TestWithParam<AfmErrorCase> {};

TEST_P(AfmErrorTest, RaisesWithThePath)
{
    TempDir dir;
    std::string path = dir.File("bad.afm");
    WriteFile(path, GetParam().text);
    PdfType1FontDef def;
    PdfException e = Raised([&] { def.Load(path.c_str(), nullptr); });
    char expected[600];
    // The expected text is built per run because the temp path changes every time.
    std::snprintf(expected, sizeof expected, GetParam().message, path.c_str());
    EXPECT_STREQ(e.what(), expected);
    EXPECT_EQ(e.GetCode(), kFormatErrorCode);
}

// Each case fails at a different stage. An empty file fails the first read, and a misspelt first
// key is not AFM. A file without StartCharMetrics cannot be parsed. A metric line not starting
// with C is a format error. Running out of lines, or meeting an empty line before the count is
// reached, is a CharMetrics read error. Only inside the metrics is a blank line an error.
INSTANTIATE_TEST_SUITE_P(
    Files, AfmErrorTest,
    ::testing::Values(
        AfmErrorCase{"Empty", "", "ERROR: file [%s] read failed"},
        AfmErrorCase{"NotAfm", "StartFontMetric 4.1\n", "ERROR: file [%s] is not afm file."},
        AfmErrorCase{"NoMetrics", "StartFontMetrics 4.1\nFontName X\n", "ERROR: file [%s] cannot parse AFM file."},
        AfmErrorCase{"NotC", "StartFontMetrics 4.1\nStartCharMetrics 2\nC 32 ; WX 1 ; N a ;\nX 33 ; WX 1 ; N b ;\n",
                     "ERROR: invalid AFM file format[%s]."},
        AfmErrorCase{"EndsInMetrics", "StartFontMetrics 4.1\nStartCharMetrics 2\nC 32 ; WX 1 ; N a ;\n",
                     "ERROR: reading CharMetrics from AFM file[%s]."},
        AfmErrorCase{"EmptyMetricsLine", "StartFontMetrics 4.1\nStartCharMetrics 2\n\nC 32 ; WX 1 ; N a ;\n",
                     "ERROR: reading CharMetrics from AFM file[%s]."}),
    [](const ::testing::TestParamInfo<AfmErrorCase>& info) { return std::string(info.param.name); });

TEST(AfmReaderTest, MissingFilesRaiseErrnoAndAFailedAfmStopsTheLoad)
{
    TempDir dir;
    std::string missing = dir.File("none.afm");
    PdfType1FontDef def;
    PdfException e = Raised([&] { def.Load(missing.c_str(), nullptr); });
    // A file that cannot be opened reports the errno from the open, not the format code.
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(std::string(e.what()), "ERROR: file [" + missing + "] open failed");

    std::string fontFile = dir.File("font.t1");
    WriteFile(fontFile, "%!PS eexec\n");
    std::string bad = dir.File("bad.afm");
    WriteFile(bad, "StartFontMetrics 4.1\nStartCharMetrics 2\nC 32 ; WX 9 ; N space ;\n");
    // The AFM fails after one metric line, so Load raises before reading the font file:
    // GetFontFile stays null, yet the metric already read and its missing width of 9 remain.
    Raised([&] { def.Load(bad.c_str(), fontFile.c_str()); });
    EXPECT_EQ(def.GetFontFile(), nullptr);
    EXPECT_EQ(def.GetMetricCount(), 1);  // what was read stays
    EXPECT_EQ(def.GetMissingWidth(), 9);

    PdfException noFile = Raised([&] { def.LoadFontFile(missing.c_str()); });
    EXPECT_EQ(noFile.GetCode(), ENOENT);
    // The font-file reader's message has a different form from the AFM reader's, with the path in
    // brackets after the text.
    EXPECT_EQ(std::string(noFile.what()), "ERROR: file open failed[" + missing + "]");
}

TEST(AfmReaderTest, AFolderInPlaceOfAFileRaisesTheReadersErrno)
{
    TempDir dir;
    std::string folder = dir.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PdfType1FontDef def;
    // Both readers report EISDIR, the errno a failing read of a folder sets, rather than the
    // format code EIO.
    PdfException afm = Raised([&] { def.LoadAfm(folder.c_str()); });
    EXPECT_EQ(afm.GetCode(), EISDIR) << afm.what();
    PdfException fontFile = Raised([&] { def.LoadFontFile(folder.c_str()); });
    EXPECT_EQ(fontFile.GetCode(), EISDIR) << fontFile.what();
}

TEST(AfmReaderTest, ReadsARealUrwFont)
{
    REQUIRE_URW_FONTS();
    PdfType1FontDef def;
    def.Load(pdftest::UrwAfm("NimbusSans-Regular").c_str(), nullptr);
    EXPECT_STREQ(def.GetFontName(), "NimbusSans-Regular");
    EXPECT_STREQ(def.GetBaseFont(), "NimbusSans-Regular");
    // The 855 metrics include unencoded glyphs such as Euro, yet the range is 32 to 251, so only
    // encoded codes above 0 set FirstChar and LastChar.
    EXPECT_EQ(def.GetMetricCount(), 855);
    EXPECT_EQ(def.GetFirstChar(), 32);
    EXPECT_EQ(def.GetLastChar(), 251);
    EXPECT_EQ(def.GetFlags(), 32);
    EXPECT_EQ(def.GetEncodingScheme(), 0);
    EXPECT_EQ(def.GetCapHeight(), 729);
    EXPECT_EQ(def.GetFontBBox().left, -210);
    EXPECT_EQ(def.GetFontBBox().top, 1075);
    EXPECT_EQ(def.GetCodeWidth('A'), 667);
    EXPECT_EQ(def.GetGlyphWidth("Euro"), 556);
    EXPECT_EQ(def.GetMissingWidth(), 278);

    PdfType1FontDef mono;
    mono.Load(pdftest::UrwAfm("NimbusMonoPS-BoldItalic").c_str(), nullptr);
    // The bold italic monospaced file sets the same three bits as the AllFlags header case, and
    // its -12 angle is a truncated value.
    EXPECT_EQ(mono.GetFlags(), 32 + 1 + 0x40 + 0x40000);
    EXPECT_EQ(mono.GetItalicAngle(), -12);
    PdfType1FontDef symbols;
    symbols.Load(pdftest::UrwAfm("StandardSymbolsPS").c_str(), nullptr);
    EXPECT_EQ(symbols.GetEncodingScheme(), 3);
}

// ---- font-file reader ----

namespace {

// size bytes of filler with the markers placed at the given offsets (-1: none).
std::string FontFileBytes(int size, int eexecAt, int markAt)
{
    // The filler's letters run in order from 'a' to 'w', so neither marker appears anywhere except
    // where it is placed.
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; i++)
        bytes[static_cast<size_t>(i)] = static_cast<char>('a' + i % 23);
    // replace writes each marker over filler of its own length. The final substr keeps the string
    // at size if a marker would run past the end.
    if (eexecAt >= 0)
        bytes.replace(static_cast<size_t>(eexecAt), 6, "eexec\n");
    if (markAt >= 0)
        bytes.replace(static_cast<size_t>(markAt), 11, "cleartomark");
    return bytes.substr(0, static_cast<size_t>(size));
}

}  // namespace

struct FontFileCase {
    const char* name;
    std::string bytes;
    // Over the cases below, length1 counts the bytes through 'eexec' and its line end. length3
    // counts from 520 bytes before 'cleartomark' to the end, and length2 is what lies between.
    int length1, length2, length3;
};

void PrintTo(const FontFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontFileTest : public ::testing::TestWithParam<FontFileCase> {};

TEST_P(FontFileTest, StoresTheBytesAndFindsTheSections)
{
    TempDir dir;
    std::string path = dir.File("font.t1");
    WriteFile(path, GetParam().bytes);
    PdfType1FontDef def;
    def.LoadFontFile(path.c_str());
    ASSERT_NE(def.GetFontFile(), nullptr);
    // The stored stream holds the file's bytes unchanged; the lengths only describe where the
    // sections lie.
    EXPECT_EQ(MemStreamBytes(*def.GetFontFile()), GetParam().bytes);
    EXPECT_EQ(def.GetLength1(), GetParam().length1);
    EXPECT_EQ(def.GetLength2(), GetParam().length2);
    EXPECT_EQ(def.GetLength3(), GetParam().length3);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, FontFileTest,
    ::testing::Values(
        // "eexec" and its line end end at offset 1000; "cleartomark" at 5000.
        FontFileCase{"Sections", FontFileBytes(5600, 994, 5000), 1000, 3480, 1120},
        FontFileCase{"EexecCarriedIntoSecondPass", FontFileBytes(3000, 1013, 2600), 1019, 1061, 920},
        FontFileCase{"EexecNearTheWindowEnd", FontFileBytes(3000, 1010, 2600), 1016, 1064, 920},
        FontFileCase{"EexecAcrossTwoReads", FontFileBytes(3000, 1020, 2600), 1026, 1054, 920},
        FontFileCase{"MarkAcrossTwoReads", FontFileBytes(3000, 100, 2030), 106, 1404, 1490},
        FontFileCase{"MarkInTheLastElevenBytes", FontFileBytes(3000, 100, 2989), 106, 2363, 531},
        FontFileCase{"EexecAtTheEndOfAShortFile", FontFileBytes(40, 34, -1), 40, 0, 0},
        FontFileCase{"NoEexec", FontFileBytes(2500, -1, 1200), 0, 0, 2500},
        // A "cleartomark" before the clear-text section's end is no marker.
        FontFileCase{"MarkBeforeEexec", FontFileBytes(2500, 1500, 300), 1506, 0, 994},
        FontFileCase{"MarkTooCloseForTheTrailer", FontFileBytes(2500, 100, 400), 106, 0, 2394},
        FontFileCase{"ShorterThanTheCarriedBytes", std::string("%!PS-ab"), 0, 0, 7},
        FontFileCase{"Empty", std::string(), 0, 0, 0},
        FontFileCase{"ExactlyOneWindow", FontFileBytes(1024, -1, -1), 0, 0, 1024},
        FontFileCase{"ExactlyOneStep", FontFileBytes(1013 + 11 + 1013, -1, -1), 0, 0, 2037}),
    [](const ::testing::TestParamInfo<FontFileCase>& info) { return std::string(info.param.name); });

TEST(FontFileReaderTest, ReadsARealUrwFontFile)
{
    REQUIRE_URW_FONTS();
    std::string path = pdftest::UrwT1("NimbusSans-Regular");
    PdfType1FontDef def;
    def.Load(pdftest::UrwAfm("NimbusSans-Regular").c_str(), path.c_str());
    EXPECT_EQ(def.GetLength1(), 896);
    EXPECT_EQ(def.GetLength2(), 102573);
    EXPECT_EQ(def.GetLength3(), 532);
    EXPECT_EQ(MemStreamBytes(*def.GetFontFile()), ReadFile(path));
}

// ---- copies and resets ----

TEST(Type1FontDefTest, SetCharMetricsCopiesAndDuplicateCopiesAllButTheDescriptor)
{
    std::string name = "space";
    // The array ends at an all-zero entry, which is not counted, so two metrics are read.
    PdfCharMetric metrics[] = {{32, &name[0], 250}, {65, const_cast<char*>("A"), 600}, {0, nullptr, 0}};
    std::unique_ptr<PdfType1FontDef> def(new PdfType1FontDef("Sample"));
    def->SetCharMetrics(metrics);
    name = "xxxxx";  // the definition keeps copies
    EXPECT_EQ(def->GetMetricCount(), 2);
    // SetCharMetrics takes the missing width from the array's space entry, just as the AFM reader
    // does.
    EXPECT_EQ(def->GetMissingWidth(), 250);
    EXPECT_EQ(def->GetGlyphWidth("space"), 250);
    EXPECT_EQ(def->GetFirstChar(), 0);  // not changed by SetCharMetrics

    TempDir dir;
    WriteFile(dir.File("f.t1"), FontFileBytes(3000, 100, 2020));
    def->LoadFontFile(dir.File("f.t1").c_str());
    PdfDictionary descriptor;
    def->SetFontDescriptor(&descriptor);

    // Duplicate copies the name, metrics, font bytes and lengths. The copy has no owner and no
    // descriptor.
    std::unique_ptr<PdfType1FontDef> copy(def->Duplicate());
    EXPECT_FALSE(copy->HasOwner());
    EXPECT_EQ(copy->GetFontDescriptor(), nullptr);
    // The copy's reads still succeed after the original is deleted.
    def.reset();
    EXPECT_STREQ(copy->GetFontName(), "Sample");
    EXPECT_STREQ(copy->GetBaseFont(), "Sample");
    EXPECT_EQ(copy->GetGlyphWidth("A"), 600);
    EXPECT_EQ(copy->GetCodeWidth(32), 250);
    EXPECT_EQ(copy->GetLength1(), 106);
    // Length2 is 2020 - 520 - 106 = 1394 by the same 520-byte trailer rule as the font-file cases.
    EXPECT_EQ(copy->GetLength2(), 1394);
    EXPECT_EQ(MemStreamBytes(*copy->GetFontFile()), FontFileBytes(3000, 100, 2020));

    // A null array empties the metrics but does not recompute the missing width.
    copy->SetCharMetrics(nullptr);
    EXPECT_EQ(copy->GetMetricCount(), 0);
    EXPECT_EQ(copy->GetGlyphWidth("A"), 0);        // no metrics at all
    EXPECT_EQ(copy->GetCodeWidth(65), 250);        // the missing width stays
}

TEST(Type1FontDefTest, LoadStartsFromAClearedDefinition)
{
    TempDir dir;
    PdfType1FontDef def("Old");
    PdfDictionary descriptor;
    def.SetFontDescriptor(&descriptor);
    WriteFile(dir.File("a.afm"), Afm("FontName New\nItalicAngle 9\n", {Metric(66, 500, "B")}));
    // Load resets the definition first: the name 'Old' and the descriptor are dropped, and the
    // 9-degree angle adds 0x40 to the flags.
    def.Load(dir.File("a.afm").c_str(), nullptr);
    EXPECT_STREQ(def.GetFontName(), "New");
    EXPECT_EQ(def.GetFontDescriptor(), nullptr);
    EXPECT_EQ(def.GetFlags(), 32 + 0x40);
    WriteFile(dir.File("b.afm"), Afm("", {Metric(67, 510, "C")}));
    // The second file names no font, so the name becomes empty and the flags go back to 32. Code
    // 66 from the first file now gives 0, because this file has no space to give a missing width.
    def.Load(dir.File("b.afm").c_str(), nullptr);
    EXPECT_STREQ(def.GetFontName(), "");
    EXPECT_EQ(def.GetFlags(), 32);
    EXPECT_EQ(def.GetMetricCount(), 1);
    EXPECT_EQ(def.GetCodeWidth(66), 0);
}

TEST(Type1FontDefTest, AReloadReplacesWhatWasLoaded)
{
    TempDir dir;
    PdfType1FontDef def;
    PdfDictionary descriptor;

    // A second font file: the first one's bytes and lengths are gone.
    WriteFile(dir.File("a.t1"), FontFileBytes(3000, 100, 2020));
    WriteFile(dir.File("b.t1"), "abc");
    def.LoadFontFile(dir.File("a.t1").c_str());
    ASSERT_EQ(def.GetLength2(), 1394);
    def.SetFontDescriptor(&descriptor);
    // For 'abc' the lengths are recomputed: with no eexec, all 3 bytes are Length3.
    def.LoadFontFile(dir.File("b.t1").c_str());
    EXPECT_EQ(MemStreamBytes(*def.GetFontFile()), "abc");
    EXPECT_EQ(def.GetLength1(), 0);
    EXPECT_EQ(def.GetLength2(), 0);
    EXPECT_EQ(def.GetLength3(), 3);
    EXPECT_EQ(def.GetFontDescriptor(), nullptr);  // it embedded the old program

    // A second AFM: its metrics and header values replace the first's.
    WriteFile(dir.File("a.afm"), Afm("FontName First\nWeight Bold\nAscender 700\nCapHeight 650\n",
                                     {Metric(32, 278, "space"), Metric(65, 600, "A"), Metric(200, 1, "z")}));
    WriteFile(dir.File("b.afm"), Afm("FontName Second\n", {Metric(66, 510, "B")}));
    def.LoadAfm(dir.File("a.afm").c_str());
    def.SetFontDescriptor(&descriptor);
    // LoadAfm on its own also clears the header values and the descriptor, so nothing carries over
    // from the first file. The missing width is 0 because the second file has no space.
    def.LoadAfm(dir.File("b.afm").c_str());
    EXPECT_STREQ(def.GetFontName(), "Second");
    EXPECT_EQ(def.GetMetricCount(), 1);
    EXPECT_EQ(def.GetCodeWidth(65), 0);
    EXPECT_EQ(def.GetCodeWidth(66), 510);
    EXPECT_EQ(def.GetMissingWidth(), 0);
    EXPECT_EQ(def.GetFirstChar(), 66);
    EXPECT_EQ(def.GetLastChar(), 66);
    EXPECT_EQ(def.GetFlags(), 32);
    EXPECT_EQ(def.GetAscender(), 0);
    EXPECT_EQ(def.GetCapHeight(), 0);
    EXPECT_EQ(def.GetFontDescriptor(), nullptr);
    // The font file is the font-file reader's: an AFM reload keeps it.
    EXPECT_EQ(MemStreamBytes(*def.GetFontFile()), "abc");
}

TEST(Type1FontDefTest, SetCharMetricsWithoutASpaceHasNoMissingWidth)
{
    TempDir dir;
    auto def = LoadAfmText(dir, Afm("", {Metric(32, 278, "space"), Metric(65, 667, "A")}));
    ASSERT_EQ(def->GetMissingWidth(), 278);
    PdfCharMetric metrics[] = {{66, const_cast<char*>("B"), 600}, {0, nullptr, 0}};
    // The new array has no space entry, so the missing width drops to 0. The old metrics are gone,
    // so 'A' and code 65 also give 0.
    def->SetCharMetrics(metrics);
    EXPECT_EQ(def->GetMissingWidth(), 0);
    EXPECT_EQ(def->GetGlyphWidth(".notdef"), 0);
    EXPECT_EQ(def->GetGlyphWidth("A"), 0);
    EXPECT_EQ(def->GetCodeWidth(65), 0);
    EXPECT_EQ(def->GetCodeWidth(66), 600);
}

// ---- Type 1 fonts ----

namespace {

using pdftest::UniformFontDef;
using pdftest::Written;

// A Type 1 font of an open document, filled from a definition the test keeps.
PdfType1Font* MakeFont(PdfDoc& doc, PdfType1FontDef* def, PdfEncodingDef* encoding, const char* name = "F")
{
    // The font joins the document's xref before SetAttributes fills its entries. The definition
    // stays the caller's to keep and delete.
    PdfType1Font* font = new PdfType1Font(doc.GetXref());
    doc.GetXref()->AddObject(font);
    font->SetAttributes(name, def, encoding);
    return font;
}

std::vector<std::string> Keys(const PdfDictionary& dictionary)
{
    std::vector<std::string> keys;
    // Keys come in the order the entries were added, and the tests compare against that order.
    for (int i = 0; i < dictionary.GetCount(); i++)
        keys.push_back(dictionary.GetKeyAt(i));
    return keys;
}

PdfArray* WidthsOf(PdfType1Font* font)
{
    // If Widths is absent, GetElement's nullptr passes through the cast unchanged.
    return static_cast<PdfArray*>(font->GetElement("Widths"));
}

}  // namespace

TEST(Type1FontTest, StandardEncodedFontFromARealAfm)
{
    REQUIRE_URW_FONTS();
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(pdftest::UrwAfm("NimbusSans-Regular").c_str(), pdftest::UrwT1("NimbusSans-Regular").c_str());
    // A null name makes the font take the definition's name. A null encoding with this
    // definition's scheme gets a Standard-based encoding object that the font owns.
    int index = doc.AddType1Font(def, nullptr, nullptr);
    EXPECT_EQ(index, 0);
    PdfType1Font* font = static_cast<PdfType1Font*>(doc.GetFontMgr()->GetFont(0));
    EXPECT_STREQ(font->GetName(), "NimbusSans-Regular");
    EXPECT_EQ(font->GetEncoding()->GetBaseEncoding(), PDF_ENCODING_STANDARD);
    EXPECT_TRUE(def->HasOwner());
    EXPECT_TRUE(font->GetEncoding()->HasOwner());

    EXPECT_EQ(Keys(*font), (std::vector<std::string>{"Type", "Widths", "Subtype", "BaseFont", "FirstChar",
                                                       "LastChar", "FontDescriptor"}));  // Standard: no Encoding
    EXPECT_EQ(font->GetFirstChar(), 32);
    EXPECT_EQ(font->GetLastChar(), 255);
    // The font's range runs to 255, past the definition's LastChar of 251, so Widths holds 255 -
    // 32 + 1 = 224 entries.
    ASSERT_EQ(WidthsOf(font)->GetCount(), 224);
    EXPECT_EQ(WidthsOf(font)->GetItemAsInt('A' - 32), 667);
    EXPECT_EQ(font->GetCodeWidth(0x80), 278);  // no character in StandardEncoding: the missing width
    EXPECT_EQ(font->GetCodeWidth(0x27), 222);  // quoteright
    EXPECT_EQ(font->GetCodeWidth(10), 278);    // below the range
    EXPECT_EQ(font->GetFlags(), 32);
    EXPECT_EQ(font->GetFilters(), PDF_STREAM_FILTER_FLATE_DECODE);
    EXPECT_FALSE(font->HasData());  // written as a plain dictionary

    PdfDictionary* descriptor = font->GetFontDescriptor();
    ASSERT_NE(descriptor, nullptr);
    // The descriptor is its own indirect object and is added after the font, so its id is higher.
    EXPECT_EQ(descriptor->GetObjectClass(), PDF_OBJECT_CLASS_INDIRECT);
    EXPECT_GT(descriptor->GetObjectId(), font->GetObjectId());
    EXPECT_EQ(Keys(*descriptor), (std::vector<std::string>{"Type", "Ascent", "CapHeight", "Descent", "FontBBox",
                                                             "FontName", "ItalicAngle", "StemV", "Flags",
                                                             "FontFile"}));
    EXPECT_EQ(Written(*descriptor->GetElement("FontBBox")), "[-210 -299 1032 1075 ]");
    // The URW metrics say Ascender 0 and Descender 0: the box gives both.
    EXPECT_EQ(Written(*descriptor->GetElement("Ascent")), "1075");
    EXPECT_EQ(Written(*descriptor->GetElement("Descent")), "-299");
    EXPECT_EQ(font->GetAscent(), 1075);
    EXPECT_EQ(font->GetDescent(), -299);
    PdfStream* file = static_cast<PdfStream*>(descriptor->GetElement("FontFile"));
    EXPECT_EQ(pdftest::MemStreamBytes(*file->GetData()), testsupport::ReadFile(pdftest::UrwT1("NimbusSans-Regular")));
    // The stream's Length1, Length2 and Length3 entries carry the definition's lengths from the
    // font-file reader.
    EXPECT_EQ(static_cast<PdfNumber*>(file->GetElement("Length1"))->GetValue(), 896);
    EXPECT_EQ(static_cast<PdfNumber*>(file->GetElement("Length2"))->GetValue(), 102573);
    EXPECT_EQ(static_cast<PdfNumber*>(file->GetElement("Length3"))->GetValue(), 532);
    EXPECT_EQ(file->GetFilters(), PDF_STREAM_FILTER_FLATE_DECODE);
}

TEST(Type1FontTest, FontSpecificDefinitionKeepsItsCodesAndTurnsSymbolic)
{
    PdfDoc doc;
    doc.CreateDocument();
    std::unique_ptr<PdfType1FontDef> def(UniformFontDef(500));
    // With no encoding given, this definition gets no Encoding entry. Its flags are 4 instead of
    // 32, in the font and in the descriptor's Flags alike. No font file was loaded, so there is no
    // FontFile entry.
    PdfType1Font* font = MakeFont(doc, def.get(), nullptr);
    EXPECT_EQ(font->GetFirstChar(), 32);
    EXPECT_EQ(font->GetLastChar(), 126);
    EXPECT_EQ(WidthsOf(font)->GetCount(), 95);
    EXPECT_EQ(font->GetElement("Encoding"), nullptr);
    EXPECT_EQ(font->GetFlags(), 4);
    EXPECT_EQ(static_cast<PdfNumber*>(font->GetFontDescriptor()->GetElement("Flags"))->GetValue(), 4);
    EXPECT_EQ(font->GetFontDescriptor()->GetElement("FontFile"), nullptr);

    // A definition with no code above 0, used without an encoding: an empty
    // Widths array, FirstChar 255, LastChar 0, every code the missing width.
    TempDir dir;
    auto unencoded = LoadAfmText(dir, Afm("", {Metric(-1, 300, "space"), Metric(-1, 400, "A")}));
    PdfType1Font* none = MakeFont(doc, unencoded.get(), nullptr, "G");
    EXPECT_EQ(WidthsOf(none)->GetCount(), 0);
    EXPECT_EQ(static_cast<PdfNumber*>(none->GetElement("FirstChar"))->GetValue(), 255);
    EXPECT_EQ(static_cast<PdfNumber*>(none->GetElement("LastChar"))->GetValue(), 0);
    EXPECT_EQ(none->GetCodeWidth('A'), 300);
    EXPECT_EQ(none->GetFlags(), 32);  // the scheme is Standard: no symbolic turn
}

TEST(Type1FontTest, EncodingsGiveTheirEntryAndWidthsFollowTheDifferences)
{
    REQUIRE_URW_FONTS();
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(pdftest::UrwAfm("NimbusSans-Regular").c_str(), nullptr);

    PdfWinAnsiEncoding* winAnsi = new PdfWinAnsiEncoding();
    // The encoding object is handed to AddType1Font together with the definition; the name given
    // becomes the font's name in the register.
    doc.AddType1Font(def, "WinAnsi", winAnsi);
    PdfType1Font* plain = static_cast<PdfType1Font*>(doc.GetFontMgr()->FindFont("WinAnsi"));
    EXPECT_EQ(Written(*plain->GetElement("Encoding")), "/WinAnsiEncoding");
    EXPECT_EQ(plain->GetCodeWidth(0x80), 556);  // Euro, which the AFM leaves unencoded

    // A difference changes the glyph of a code, and so its width.
    PdfWinAnsiEncoding* changed = new PdfWinAnsiEncoding();
    // With 'A' mapped to H, code 65 now measures 722. 'B' mapped to Euro gives 556, and the Widths
    // array follows the same lookups.
    changed->AddDifference('A', "H");
    changed->AddDifference('B', "Euro");
    doc.AddType1Font(def, "Changed", changed);
    PdfType1Font* font = static_cast<PdfType1Font*>(doc.GetFontMgr()->FindFont("Changed"));
    EXPECT_EQ(Written(*font->GetElement("Encoding")),
              "<<\r\n/Type /Encoding\r\n/BaseEncoding /WinAnsiEncoding\r\n/Differences [65 /H 66 /Euro ]\r\n>>");
    EXPECT_EQ(font->GetCodeWidth('A'), 722);
    EXPECT_EQ(font->GetCodeWidth('B'), 556);
    EXPECT_EQ(WidthsOf(font)->GetItemAsInt('A' - 32), 722);

    // Standard with a difference: the dictionary names no base encoding.
    PdfStandardEncoding* standard = new PdfStandardEncoding();
    // With a Standard base, the Encoding dictionary lists only the Differences, and 0x80 mapped to
    // Euro measures 556.
    standard->AddDifference(0x80, "Euro");
    doc.AddType1Font(def, "Standard", standard);
    PdfType1Font* std1 = static_cast<PdfType1Font*>(doc.GetFontMgr()->FindFont("Standard"));
    EXPECT_EQ(Written(*std1->GetElement("Encoding")), "<<\r\n/Type /Encoding\r\n/Differences [128 /Euro ]\r\n>>");
    EXPECT_EQ(std1->GetCodeWidth(0x80), 556);

    // No base encoding: every code with a character is spelled out.
    static const uint16_t table[] = {0x41, 0, 0x20AC};
    PdfEncodingDef* own = new PdfEncodingDef();
    // SetCharRange covers codes 65 to 67. The zero entry at 66 writes no Differences item and
    // takes the missing width 278, and Widths spans only those three codes.
    own->SetCharRange(65, 67, table);
    doc.AddType1Font(def, "Own", own);
    PdfType1Font* ownFont = static_cast<PdfType1Font*>(doc.GetFontMgr()->FindFont("Own"));
    EXPECT_EQ(Written(*ownFont->GetElement("Encoding")), "<<\r\n/Type /Encoding\r\n/Differences [65 /A 67 /Euro ]\r\n>>");
    EXPECT_EQ(Written(*WidthsOf(ownFont)), "[667 278 556 ]");

    // Every font of the definition shares the first one's descriptor.
    EXPECT_EQ(font->GetFontDescriptor(), plain->GetFontDescriptor());
    EXPECT_EQ(ownFont->GetFontDescriptor(), plain->GetFontDescriptor());
    EXPECT_EQ(def->GetFontDescriptor(), plain->GetFontDescriptor());
}

TEST(Type1FontTest, DescriptorWritesCharSetAsAString)
{
    TempDir dir;
    PdfDoc doc;
    doc.CreateDocument();
    auto def = LoadAfmText(dir, Afm("FontName Sample\nCharacterSet ExtendedRoman\n", {Metric(32, 250, "space")}));
    PdfType1Font* font = MakeFont(doc, def.get(), nullptr);
    // CharSet is written as a text string in parentheses, not as a name. The definition's XHeight
    // is 0, and the descriptor carries no XHeight entry.
    PdfObject* charSet = font->GetFontDescriptor()->GetElement("CharSet");
    ASSERT_NE(charSet, nullptr);
    EXPECT_EQ(charSet->GetType(), PDF_OBJECT_TYPE_TEXT);
    EXPECT_EQ(Written(*charSet), "(ExtendedRoman)");
    EXPECT_EQ(font->GetFontDescriptor()->GetElement("XHeight"), nullptr);
}

TEST(Type1FontTest, WidthsCountsAndMeasuring)
{
    PdfDoc doc;
    doc.CreateDocument();
    std::unique_ptr<PdfType1FontDef> def(UniformFontDef(500));
    // A font that never received attributes answers 0 for ascent and width.
    PdfType1Font fresh(doc.GetXref());
    EXPECT_EQ(fresh.GetAscent(), 0);
    EXPECT_EQ(fresh.GetCodeWidth('a'), 0);
    PdfType1Font* font = MakeFont(doc, def.get(), nullptr);
    EXPECT_EQ(font->GetDescent(), -200);
    EXPECT_EQ(font->GetWritingMode(), 0);

    int widths[4] = {-1, -1, -1, -1};
    // CharWidths writes one width per byte, 500 each in font units, and leaves widths[3]
    // untouched. It counts the space separately and sums 3 * 500 = 1500.
    PdfTextWidth t = font->CharWidths("a b", widths);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.spaces, 1);
    EXPECT_EQ(t.width, 1500);
    EXPECT_EQ(widths[2], 500);
    EXPECT_EQ(widths[3], -1);
    t = font->TextWidth("\x80");
    EXPECT_EQ(t.width, 500);  // outside the range: the missing width (space's)
    // Null text counts nothing and measures 0.
    t = font->TextWidth(nullptr);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.width, 0);

    // fits is the byte count MeasureText returns, and measured is the width it writes back, both
    // at font size 10.
    struct {
        const char* text;
        double width, charSpace, wordSpace;
        int fits;
        double measured;
    } cases[] = {
        {"a bcd", 12, 0, 0, 2, 10},  // breaks after the space
        {"ab cd", 12, 0, 0, 2, 10},
        {"abc", 15, 0, 0, 3, 15},    // exactly as wide fits
        {"abc", 0, 0, 0, 0, 0},
        {"a bcd", 0, 0, 0, 0, 0},
        {"", 10, 0, 0, 0, 0},
        // Character spacing follows every byte, as the text width counts it.
        {"ab", 11, 1, 0, 2, 11},
        {"ab", 10.9, 1, 0, 1, 5},
        {"abc", 17, 1, 0, 3, 17},
        {"abc", 16, 1, 0, 2, 11},
        {"a b", 19, 1, 2, 3, 19},
        {"a b", 18, 1, 2, 2, 11},  // the space fits, b does not: break after the space
    };
    // At size 10 each 500-unit byte is 5 wide. With charSpace 1 and wordSpace 2, 'a b' is 5 + 1 +
    // 5 + 2 + 1 + 5 = 19 and fits into 19. Into 18 the break falls after the space, and the
    // measured 5 + 1 + 5 = 11 leaves out the spacing after the last byte kept.
    for (const auto& c : cases) {
        double measured = -1;
        EXPECT_EQ(font->MeasureText(c.text, c.width, 10, c.charSpace, c.wordSpace, &measured), c.fits)
            << c.text << " into " << c.width;
        EXPECT_DOUBLE_EQ(measured, c.measured) << c.text << " into " << c.width;
    }
    // Null text returns 0 even with no place to write the measured width.
    EXPECT_EQ(font->MeasureText(nullptr, 100, 10, 0, 0, nullptr), 0);
}

// Widths an AFM file gives at int's ends: a text's width is their exact sum,
// held at int's ends only when the sum passes them, never a wrapped value; the
// page measures with it.
TEST(Type1FontTest, WidthsAtIntsEndsSumWithoutWrapping)
{
    TempDir dir;
    std::unique_ptr<PdfType1FontDef> def = LoadAfmText(
        dir, Afm("", {Metric('a', INT_MAX, "a"), Metric('b', INT_MAX, "b"), Metric('c', INT_MIN, "c")}));
    // The AFM reader keeps widths at int's ends as read, without clamping them.
    ASSERT_EQ(def->GetCodeWidth('a'), INT_MAX);
    ASSERT_EQ(def->GetCodeWidth('c'), INT_MIN);
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1Font* font = MakeFont(doc, def.get(), nullptr);
    const struct {
        const char* text;
        int width;
    } cases[] = {{"ab", INT_MAX}, {"abab", INT_MAX}, {"cc", INT_MIN}, {"ac", -1}, {"abc", INT_MAX - 1}};
    // 'ac' sums INT_MAX + INT_MIN = -1, and 'abc' gives 2 * INT_MAX + INT_MIN = INT_MAX - 1
    // exactly, even though the partial sum 2 * INT_MAX passes INT_MAX along the way.
    for (const auto& c : cases) {
        PdfTextWidth t = font->TextWidth(c.text);
        EXPECT_EQ(t.width, c.width) << c.text;
        EXPECT_EQ(t.count, int(std::strlen(c.text))) << c.text;
    }
    PdfContents* contents = doc.AddPage()->GetContents();
    contents->SetFont(font, 10);
    // At size 10 the page scales the held INT_MAX by 10 / 1000, so 'ab' measures INT_MAX * 0.01.
    // With the first byte alone about 21 million wide, MeasureText fits 0 bytes into 1000.
    EXPECT_DOUBLE_EQ(contents->TextWidth("ab"), INT_MAX * 0.01);
    EXPECT_EQ(contents->MeasureText("ab", 1000), 0);
}

TEST(Type1FontTest, AddType1FontRefusesBeforeItBuildsAnything)
{
    TempDir dir;
    PdfDoc closed;
    std::unique_ptr<PdfType1FontDef> kept(UniformFontDef(500));
    // With no document open the call raises before it looks at the definition, which stays the
    // test's.
    PdfException e = Raised([&] { closed.AddType1Font(kept.get(), nullptr, nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfDoc::AddType1Font no document is open.");

    PdfDoc doc;
    doc.CreateDocument();
    e = Raised([&] { doc.AddType1Font(nullptr, "X", nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "PdfDoc::AddType1Font fontdef is null.");

    PdfType1FontDef* def = UniformFontDef(500);
    EXPECT_EQ(doc.AddType1Font(def, nullptr, nullptr), 0);
    EXPECT_STREQ(doc.GetFontMgr()->GetFont(0)->GetName(), "Uniform");
    // The object count is taken before the duplicate attempt, to show that the failed call leaves
    // the xref as it was.
    int objects = doc.GetXref()->GetCount();
    // The first font took the definition's name 'Uniform', so registering that name again is a
    // duplicate.
    e = Raised([&] { doc.AddType1Font(kept.get(), "Uniform", nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[Uniform]");
    EXPECT_EQ(doc.GetXref()->GetCount(), objects);  // no orphan font object
    EXPECT_FALSE(kept->HasOwner());                 // nothing was handed over
    // The refused definition is still usable, and once released it is registered under another
    // name at index 1.
    EXPECT_EQ(doc.AddType1Font(kept.release(), "Second", nullptr), 1);

    // The built-in encoding follows the definition's scheme.
    struct {
        const char* scheme;
        int id;  // -1: no encoding object
    } schemes[] = {{"FontSpecific", -1},
                   {"AdobeStandardEncoding", PDF_ENCODING_STANDARD},
                   {"MacRomanEncoding", PDF_ENCODING_MAC_ROMAN},
                   {"WinAnsiEncoding", PDF_ENCODING_WIN_ANSI},
                   {"SomethingElse", PDF_ENCODING_WIN_ANSI}};
    // FontSpecific gets no encoding object. AdobeStandard, MacRoman and WinAnsi get their own base
    // encoding, and any other scheme gets WinAnsi.
    for (const auto& c : schemes) {
        auto made = LoadAfmText(dir, Afm(std::string("EncodingScheme ") + c.scheme + "\n", {Metric(32, 250, "space")}));
        // release hands the definition to the document, since AddType1Font becomes its owner.
        int index = doc.AddType1Font(made.release(), c.scheme, nullptr);
        PdfType1Font* font = static_cast<PdfType1Font*>(doc.GetFontMgr()->GetFont(index));
        if (c.id < 0) {
            EXPECT_EQ(font->GetEncoding(), nullptr) << c.scheme;
        } else {
            EXPECT_EQ(font->GetEncoding()->GetBaseEncoding(), c.id) << c.scheme;
        }
    }
}

TEST(Type1FontTest, ANewDocumentBuildsItsOwnDescriptorFromAKeptDefinition)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1FontDef* def = UniformFontDef(500);
    doc.AddType1Font(def, "A", nullptr);
    EXPECT_NE(def->GetFontDescriptor(), nullptr);
    doc.CreateDocument();  // the register, and with it the definition, is kept
    // The new document clears the definition's descriptor. The next AddType1Font then builds one
    // in the new xref, which the FindObject check below confirms.
    EXPECT_EQ(def->GetFontDescriptor(), nullptr);
    doc.AddType1Font(def, "A", nullptr);
    PdfType1Font* font = static_cast<PdfType1Font*>(doc.GetFontMgr()->GetFont(0));
    EXPECT_EQ(font->GetFontDescriptor(), def->GetFontDescriptor());
    EXPECT_EQ(doc.GetXref()->FindObject(font->GetFontDescriptor()->GetObjectId()), font->GetFontDescriptor());
    pdftest::RecordingSink sink;
    // Writing the document shows that the rebuilt descriptor reaches the output.
    doc.WriteToStream(sink);
    EXPECT_NE(sink.bytes.find("/Type /FontDescriptor"), std::string::npos);
}
