// Page-image preparation: the branches (plain, repetition, bicubic), the mirror at every depth,
// sizes taken from the bitmap itself, refused pages, non-Latin paths and temporary names.
#include "ConverterFixture.h"

#include "PageImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

using namespace convtest;

namespace {

// SetPath is declared here and defined only by the two specialisations below, so Record can fill
// the path of either character build through one call.
template <typename Char>
void SetPath(BasicPageImage<Char>* record, const std::string& utf8);

// The UTF-8 text is converted to UTF-16 and copied with its terminator; the fatal assertion needs
// this void return and keeps the copy within the MAX_PATH characters of the record's path.
template <>
void SetPath<WCHAR>(PageImageW* record, const std::string& utf8)
{
    std::u16string text = U16(utf8);
    ASSERT_LT(text.size(), size_t(MAX_PATH));
    std::memcpy(record->path, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

template <>
void SetPath<char>(PageImageA* record, const std::string& utf8)
{
    // One byte is kept for the terminator that memcpy copies with the text.
    ASSERT_LT(utf8.size(), size_t(MAX_PATH));
    std::memcpy(record->path, utf8.c_str(), utf8.size() + 1);
}

// Every non-ASCII character becomes '?', so the tests compare only the ASCII parts of a prepared
// name, such as its "\qvtemp" start and its suffix.
std::string PathText(const PageImageW& record)
{
    std::string out;
    for (const WCHAR* p = record.path; *p; ++p)
        out += char(*p < 128 ? *p : '?');
    return out;
}

// The producer's width, height and bpp default to 0; the zero-initialised record leaves every
// other field 0.
template <typename Char>
BasicPageImage<Char> Record(const std::string& path, int resolution, int target, int mode,
                            int width = 0, int height = 0, int bpp = 0)
{
    BasicPageImage<Char> record{};
    record.width = width;
    record.height = height;
    record.bpp = bpp;
    record.resolution = resolution;
    record.app_resolution = target;
    record.color_mode = mode;
    SetPath(&record, path);
    return record;
}

// The prepared image that the record names, loaded.
template <typename Char>
Bitmap LoadPrepared(const BasicPageImage<Char>& record)
{
    // The record's drive path is mapped to a host path, and the file type is taken from the file's
    // contents, so a PNG or JPEG named by the record loads either way.
    std::string host = platform_host_path(record.path);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(host.c_str(), 0);
    return Bitmap(FreeImage_Load(format, host.c_str(), 0));
}

Rgb Smooth(unsigned x, unsigned y)
{
    // Red climbs by 4 per column and green by 5 per row, so a 64x48 page holds one full ramp in
    // each direction without sharp edges, which suits the JPEG comparison.
    return Rgb{int(x * 4 % 256), int(y * 5 % 256), 128};
}

class PrepareTest : public DriveTest {};

// ----------------------------------------------------------------------------------------------

struct BranchCase {
    const char* name;
    unsigned width, height;
    int resolution, target, mode;
    unsigned outWidth, outHeight;        // of the prepared image
    int recWidth, recHeight, recResolution;
    const char* suffix;
};

TEST_F(PrepareTest, BranchesGiveTheirSizesNamesAndRecords)
{
    // Each row lists the name, the source width and height, resolution, target and mode, the
    // prepared image's sides, the record's width, height and resolution afterwards, and the
    // suffix. In "repetition 2x1 by 3" the ratio is 300/100 = 3, so the image becomes 6x3 and the
    // record takes 6x3 at 300. In "bicubic by 2" the image becomes 8x6, while the record keeps 4x3
    // and 300.
    const BranchCase cases[] = {
        {"repetition 2x1 by 3", 2, 1, 100, 300, 1, 6, 3, 6, 3, 300, ".png"},
        {"repetition ratio 1", 4, 3, 200, 300, 1, 4, 3, 4, 3, 300, ".png"},
        {"bicubic by 2", 4, 3, 300, 600, 0, 8, 6, 4, 3, 300, ".png"},
        {"bicubic, other mode", 4, 3, 300, 900, 7, 12, 9, 4, 3, 300, ".png"},
        {"no target", 4, 3, 300, 0, 1, 4, 3, 4, 3, 300, ".png"},
        {"negative target", 4, 3, 300, -600, 1, 4, 3, 4, 3, 300, ".png"},
        {"target equal", 4, 3, 300, 300, 1, 4, 3, 4, 3, 300, ".png"},
        {"target below", 4, 3, 600, 300, 1, 4, 3, 4, 3, 600, ".png"},
        {"colour", 4, 3, 300, 0, 2, 4, 3, 4, 3, 300, ".jpg"},
        {"colour bicubic", 4, 3, 150, 300, 2, 8, 6, 4, 3, 150, ".jpg"},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap source = MakeBitmap(c.width, c.height, Gradient);
        std::string bmp = SaveBmp(source.get(), "page.bmp");
        PageImageW record = Record<WCHAR>("C:\\page.bmp", c.resolution, c.target, c.mode);
        // A return of 1 means the page was prepared, the source bitmap was deleted and the
        // record's path now names the prepared file.
        ASSERT_EQ(1, prepare_page_image(&record));
        EXPECT_FALSE(testsupport::FileExists(bmp)) << "the page bitmap is deleted";

        std::string name = PathText(record);
        // Prepared files go in the root folder under names that start with "qvtemp".
        EXPECT_EQ(0u, name.find("\\qvtemp")) << name;
        // Both suffixes are four characters long, so they must start exactly four characters
        // before the end of the name.
        EXPECT_EQ(name.size() - 4, name.rfind(c.suffix)) << name;
        // substr(1) drops the leading backslash, so the name can be compared with the root
        // folder's listing.
        EXPECT_EQ(std::set<std::string>{name.substr(1)}, FilesIn()) << "only the prepared image is left";

        Bitmap out = LoadPrepared(record);
        ASSERT_TRUE(out);
        EXPECT_EQ(c.outWidth, FreeImage_GetWidth(out.get()));
        EXPECT_EQ(c.outHeight, FreeImage_GetHeight(out.get()));
        // In these cases mode 2 yields a 24-bit JPEG; modes 0, 1 and 7 yield an 8-bit PNG.
        EXPECT_EQ(std::string(c.suffix) == ".png" ? 8u : 24u, FreeImage_GetBPP(out.get()));
        EXPECT_EQ(c.recWidth, record.width);
        EXPECT_EQ(c.recHeight, record.height);
        EXPECT_EQ(c.recResolution, record.resolution);
        EXPECT_EQ(c.target, record.app_resolution);
        // The prepared file is removed so the next case's root-folder listing holds only its own
        // image.
        std::remove(platform_host_path(record.path).c_str());
    }
}

// Repetition: each pixel n times across, each row n times down, and the whole mirrored.
TEST_F(PrepareTest, RepetitionRepeatsEveryPixelAndMirrors)
{
    const unsigned w = 3, h = 2;
    const int n = 3;
    Bitmap source = MakeBitmap(w, h, Gradient);
    // Mode 1 gives a grey PNG, so the expected pixels come from FreeImage's 8-bit reduction of the
    // source.
    Bitmap grey(FreeImage_ConvertTo8Bits(source.get()));
    SaveBmp(source.get(), "page.bmp");
    PageImageW record = Record<WCHAR>("\\page.bmp", 100, 300, 1);
    ASSERT_EQ(1, prepare_page_image(&record));
    Bitmap out = LoadPrepared(record);
    ASSERT_TRUE(out);
    ASSERT_EQ(w * n, FreeImage_GetWidth(out.get()));
    ASSERT_EQ(h * n, FreeImage_GetHeight(out.get()));
    for (unsigned y = 0; y < h * n; ++y)
        for (unsigned x = 0; x < w * n; ++x) {
            // Columns repeat by x/n, and rows are read from the bottom up. With h = 2 and n = 3,
            // output rows 0..2 come from source row 1 and rows 3..5 from source row 0.
            Rgb expected = PixelAt(grey.get(), x / n, (h * n - 1 - y) / n);
            ASSERT_EQ(expected, PixelAt(out.get(), x, y)) << x << "," << y;
        }
}

// The mirror gives the same pixels at every depth; grey pages are FreeImage's 8-bit reduction
// of the mirrored bitmap, colour pages a JPEG of it.
TEST_F(PrepareTest, EveryDepthIsMirroredAndKept)
{
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE("depth " + std::to_string(bpp) + ", mode " + std::to_string(mode));
            Bitmap colour = MakeBitmap(64, 48, Smooth);
            // AtDepth turns the 24-bit ramp into a bitmap at the loop's depth, so palettes, 16-bit
            // packing and an alpha byte are all tested.
            Bitmap source = AtDepth(colour.get(), bpp);
            ASSERT_EQ(unsigned(bpp), FreeImage_GetBPP(source.get()));
            SaveBmp(source.get(), "page.bmp");
            // The expectation is built from the BMP as it was reloaded from disk, which is the
            // same file the preparation reads.
            Bitmap loaded(FreeImage_Load(FIF_BMP, Host("page.bmp").c_str(), 0));
            PageImageW record = Record<WCHAR>("\\page.bmp", 300, 0, mode);
            ASSERT_EQ(1, prepare_page_image(&record));
            // The record's bpp is taken from the bitmap itself, not from the zero the record
            // started with.
            EXPECT_EQ(bpp, record.bpp);
            Bitmap out = LoadPrepared(record);
            ASSERT_TRUE(out);
            if (mode == 0) {
                Bitmap reduced(FreeImage_ConvertTo8Bits(loaded.get()));
                // Grey pages must equal the 8-bit reduction exactly once the rows are compared in
                // mirrored order.
                EXPECT_TRUE(SamePixels(reduced.get(), out.get(), true));
            } else {
                ASSERT_EQ(64u, FreeImage_GetWidth(out.get()));
                // JPEG is lossy, so colour pages are held to a grey PSNR above 28 dB instead of
                // exact equality.
                EXPECT_GT(GreyPsnr(loaded.get(), out.get(), true), 28.0);
            }
            std::remove(platform_host_path(record.path).c_str());
        }
    }
}

// A 4-bit page enlarged by bicubic scaling keeps the greys its palette names, whatever the
// palette: the dark ramps 0..15 and 15..0 once crashed FreeImage's scaling.
TEST_F(PrepareTest, FourBitPalettesAreEnlargedByTheirColours)
{
    // Each case names its palette by a function from entry index to grey level, or to -1 for a
    // colour palette.
    struct PaletteCase {
        const char* name;
        int (*grey)(int);  // -1: a colour palette
    };
    const PaletteCase cases[] = {
        {"greys 0 to 15", [](int i) { return i; }},
        {"greys 15 to 0", [](int i) { return 15 - i; }},
        {"both ramps mixed", [](int i) { return i % 3 ? i : 15 - i; }},
        {"greys 0 to 255", [](int i) { return i * 17; }},
        {"colours", [](int) { return -1; }},
    };
    const unsigned w = 12, h = 8;
    // Palette entry 3 fills the left half and entry 12 the right. For "greys 0 to 255" these are
    // the greys 51 and 204; for the colour palette they are (48, 247, 15) and (192, 159, 60).
    const unsigned left = 3, right = 12;  // the indices of the page's two halves
    for (const PaletteCase& c : cases) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            Bitmap source(FreeImage_Allocate(w, h, 4));
            ASSERT_TRUE(source);
            RGBQUAD* palette = FreeImage_GetPalette(source.get());
            for (int i = 0; i < 16; ++i) {
                int g = c.grey(i);
                // Colour entries vary in all three channels, so a scaling that kept only one
                // channel would show in mode 2.
                palette[i] = g < 0 ? RGBQUAD{BYTE(i * 16), BYTE(255 - i * 8), BYTE(i * 5), 0}
                                   : RGBQUAD{BYTE(g), BYTE(g), BYTE(g), 0};
            }
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x) {
                    BYTE index = BYTE(x < w / 2 ? left : right);
                    FreeImage_SetPixelIndex(source.get(), x, y, &index);
                }
            SaveBmp(source.get(), "page.bmp");
            // With a ratio of 150 to 300, both modes scale the 12x8 page to 24x16.
            PageImageW record = Record<WCHAR>("\\page.bmp", 150, 300, mode);
            ASSERT_EQ(1, prepare_page_image(&record));
            Bitmap out = LoadPrepared(record);
            ASSERT_TRUE(out);
            ASSERT_EQ(2 * w, FreeImage_GetWidth(out.get()));
            ASSERT_EQ(2 * h, FreeImage_GetHeight(out.get()));
            // Far from the edge between the halves the scaling keeps each half's colour.
            // Grey pages of grey palettes are exact; a JPEG or a colour's grey may be a little off.
            const bool greys = c.grey(0) >= 0;
            // Only grey pages of grey palettes must be exact; JPEG output, and the grey of a
            // colour, get 3 levels of slack.
            const int tolerance = mode == 0 && greys ? 0 : 3;
            // These are the Rec. 709 luma weights, used to turn the expected palette colour into a
            // grey level.
            auto grey = [](const RGBQUAD& q) { return 0.2126 * q.rgbRed + 0.7152 * q.rgbGreen + 0.0722 * q.rgbBlue; };
            for (unsigned y = 0; y < 2 * h; ++y) {
                // Only the first and last columns are checked. They lie 12 pixels from the
                // boundary between the halves, where the bicubic kernel cannot reach across it.
                for (unsigned x : {0u, 2 * w - 1}) {
                    const RGBQUAD& want = palette[x == 0 ? left : right];
                    Rgb got = PixelAt(out.get(), x, y);
                    if (mode == 0) {
                        // The extra 0.5 allows for the reduction rounding a fractional luma to a
                        // whole grey level.
                        EXPECT_NEAR(grey(want), got.r, tolerance + 0.5) << x << "," << y;
                    } else {
                        EXPECT_NEAR(want.rgbRed, got.r, tolerance) << x << "," << y;
                        EXPECT_NEAR(want.rgbGreen, got.g, tolerance) << x << "," << y;
                        EXPECT_NEAR(want.rgbBlue, got.b, tolerance) << x << "," << y;
                    }
                }
            }
            std::remove(platform_host_path(record.path).c_str());
        }
    }
}

// Repetition takes any depth by going to 24 bits first.
TEST_F(PrepareTest, RepetitionConvertsOtherDepthsFirst)
{
    for (int bpp : {1, 4, 8, 16, 32}) {
        SCOPED_TRACE("depth " + std::to_string(bpp));
        Bitmap colour = MakeBitmap(5, 4, Gradient);
        Bitmap source = AtDepth(colour.get(), bpp);
        SaveBmp(source.get(), "page.bmp");
        Bitmap loaded(FreeImage_Load(FIF_BMP, Host("page.bmp").c_str(), 0));
        // The expectation follows the same path as the code, through 24 bits and then an 8-bit
        // grey reduction. Going straight to 8 bits could give other greys for palette and 16-bit
        // inputs.
        Bitmap expected24(FreeImage_ConvertTo24Bits(loaded.get()));
        Bitmap expected(FreeImage_ConvertTo8Bits(expected24.get()));
        PageImageW record = Record<WCHAR>("\\page.bmp", 150, 300, 1);
        ASSERT_EQ(1, prepare_page_image(&record));
        // At a ratio of 300/150 = 2 the 5x4 page becomes 10x8, and the record reports the enlarged
        // sides and 24 bits whatever the source depth.
        EXPECT_EQ(10, record.width);
        EXPECT_EQ(8, record.height);
        EXPECT_EQ(24, record.bpp);
        Bitmap out = LoadPrepared(record);
        ASSERT_TRUE(out);
        ASSERT_EQ(10u, FreeImage_GetWidth(out.get()));
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 10; ++x)
                ASSERT_EQ(PixelAt(expected.get(), x / 2, (7 - y) / 2), PixelAt(out.get(), x, y)) << x << "," << y;
        std::remove(platform_host_path(record.path).c_str());
    }
}

// The producer's BMP_WIDTH, BMP_HEIGHT and BMP_BPP are never used for pixel arithmetic: a
// bitmap bigger than announced is neither overrun nor cut.
TEST_F(PrepareTest, BitmapSizesWinOverTheProducersNumbers)
{
    struct Case {
        const char* name;
        int width, height, bpp;  // what the producer claims
        int resolution, target, mode;
        unsigned outWidth, outHeight;
    } cases[] = {
        {"repetition, claimed smaller", 1, 1, 1, 100, 200, 1, 80, 60},
        {"repetition, claimed larger", 100000, 5, 32, 100, 300, 1, 120, 90},
        {"bicubic, claimed smaller", 2, 2, 8, 100, 200, 0, 80, 60},
        {"plain, claimed zero", 0, 0, 0, 300, 0, 0, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap source = MakeBitmap(40, 30, Gradient);
        SaveBmp(source.get(), "page.bmp");
        PageImageW record = Record<WCHAR>("\\page.bmp", c.resolution, c.target, c.mode, c.width, c.height, c.bpp);
        ASSERT_EQ(1, prepare_page_image(&record));
        Bitmap out = LoadPrepared(record);
        ASSERT_TRUE(out);
        EXPECT_EQ(c.outWidth, FreeImage_GetWidth(out.get()));
        EXPECT_EQ(c.outHeight, FreeImage_GetHeight(out.get()));
        std::remove(platform_host_path(record.path).c_str());
    }
}

// A page that cannot be prepared is refused: no prepared file. kestin keeps a bitmap it never
// read as one (refused by its header, or not loaded by FreeImage) where it is (its path may
// name anyone's file); kestin9x deletes every page file it took.
TEST_F(PrepareTest, RefusedPagesLeaveNothingBehind)
{
    struct Case {
        const char* name;
        // An empty string leaves page.bmp absent after the removal below, while other text is
        // written as the whole file.
        const char* content;  // nullptr: a real bitmap; "": no file at all
        int resolution, target, mode;
        bool noPlanes = false;  // the real bitmap's header says 0 colour planes
    } cases[] = {
        {"resolution 0 with a target", nullptr, 0, 300, 1},
        {"negative resolution with a target", nullptr, -100, 300, 0},
        {"negative resolution, colour", nullptr, -100, 300, 2},
        {"missing bitmap", "", 300, 0, 0},
        {"not a bitmap", "this is not a BMP file", 300, 0, 2},
        // A header that passes the check, but no colour planes: FreeImage loads nothing.
        {"no colour planes", nullptr, 300, 0, 2, true},
        {"truncated bitmap", "BM\x36\x00\x00\x00", 300, 0, 0},
        {"enlargement beyond the limit", nullptr, 1, 70000, 1},
        {"bicubic beyond the limit", nullptr, 1, 70000, 0},
    };
    // Each case runs under both rule sets. Only keep_refused differs in the expectations: whether
    // an existing page file must survive the refusal.
    for (const PageRules& rules : {kKestinPageRules, kKestin9xPageRules}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rules.keep_refused ? ", kestin" : ", kestin9x"));
            std::string bmp = Host("page.bmp");
            // The previous case's page.bmp may be left behind under the keeping rules, so it is
            // removed to start each case clean.
            std::remove(bmp.c_str());
            if (c.content == nullptr)
                SaveBmp(MakeBitmap(8, 8, Gradient).get(), "page.bmp");
            else if (*c.content)
                testsupport::WriteFile(bmp, c.content);
            if (c.noPlanes) {
                std::string file = testsupport::ReadFile(bmp);
                // Bytes 26 and 27 are where BmpHead puts the colour-plane count of a 40-byte info
                // header; zeroing them leaves every other field as it was.
                file[26] = file[27] = 0;
                testsupport::WriteFile(bmp, file);
            }
            PageImageW record = Record<WCHAR>("C:\\page.bmp", c.resolution, c.target, c.mode);
            // The checked variant returns a report of the outcome, whether the page file was kept,
            // and a reason text.
            PageReport report = prepare_page_image_checked(&record, INVALID_HANDLE_VALUE, rules);
            EXPECT_EQ(PageOutcome::refused, report.outcome);
            // kept follows the rule set even when there was no file to keep.
            EXPECT_EQ(rules.keep_refused, report.kept);
            ASSERT_NE(nullptr, report.why);
            bool existed = c.content == nullptr || *c.content != 0;
            // Under the keeping rules an existing page.bmp is the only file left; otherwise the
            // root folder must be empty, so no prepared file was written either.
            EXPECT_EQ(rules.keep_refused && existed ? std::set<std::string>{"page.bmp"}
                                                    : std::set<std::string>{},
                      FilesIn())
                << "only the kept bitmap is left in the root folder";
        }
    }
}

// The first bytes of a BMP file as a producer might write them: file header, then an info
// header of infoSize bytes (12: the OS/2 1.x form with 16-bit sides).
std::string BmpHead(uint32_t infoSize, int32_t width, int32_t height, int bpp, uint32_t compression,
                    uint32_t dataOffset = 0)
{
    // The buffer always holds at least the 14-byte file header and a 12-byte info header, even
    // when infoSize is smaller, as in "unknown header size".
    std::string head(14 + std::max<uint32_t>(infoSize, 12), '\0');
    // put writes v little-endian into the given number of bytes, so a negative side is stored in
    // two's complement and cut to 16 bits in the OS/2 form.
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    head[0] = 'B';
    head[1] = 'M';
    // By default the pixel data starts straight after the info header, with no palette.
    put(10, dataOffset ? dataOffset : 14 + infoSize, 4);
    put(14, infoSize, 4);
    // The OS/2 1.x header has 16-bit sides, with planes at 22 and depth at 24. Larger headers use
    // 32-bit sides, with planes at 26, depth at 28 and compression at 30.
    if (infoSize == 12) {
        put(18, uint32_t(width), 2);
        put(20, uint32_t(height), 2);
        put(22, 1, 2);
        put(24, uint32_t(bpp), 2);
    } else {
        put(18, uint32_t(width), 4);
        put(22, uint32_t(height), 4);
        put(26, 1, 2);
        put(28, uint32_t(bpp), 2);
        put(30, compression, 4);
    }
    return head;
}

// The header is read and judged before any pixel: only what FreeImage loads, within the
// limits, and an uncompressed bitmap only when its file holds every row.
TEST(BitmapHeaderTest, ReadsWhatFreeImageLoadsWithinTheLimits)
{
    // A row of three 24-bit pixels is 9 bytes, padded to 12, so 100 rows are 1200 bytes.
    const uint64_t kRows24 = 4 * 3 * 100;  // 100 rows of 3 pixels at 24 bits, padded to 12 bytes
    struct Case {
        const char* name;
        std::string head;
        uint64_t fileSize;
        const char* why;  // nullptr: accepted
        int32_t width, height, bpp;
    } cases[] = {
        {"plain 24-bit", BmpHead(40, 3, 100, 24, 0), 54 + kRows24, nullptr, 3, 100, 24},
        {"top-down rows", BmpHead(40, 3, -100, 24, 0), 54 + kRows24, nullptr, 3, 100, 24},
        {"last row without its padding", BmpHead(40, 3, 100, 24, 0), 54 + kRows24 - 3, nullptr, 3, 100, 24},
        {"one byte short", BmpHead(40, 3, 100, 24, 0), 54 + kRows24 - 4, "shorter", 0, 0, 0},
        {"rows past a palette offset", BmpHead(40, 3, 100, 8, 0, 1078), 1078 + 400, nullptr, 3, 100, 8},
        {"rows short of the offset", BmpHead(40, 3, 100, 8, 0, 1078), 1078 + 396, "shorter", 0, 0, 0},
        {"OS/2 1.x header", BmpHead(12, 3, 100, 24, 0), 26 + kRows24, nullptr, 3, 100, 24},
        {"V4 header, bit fields", BmpHead(108, 5, 2, 16, 3), 122 + 24, nullptr, 5, 2, 16},
        {"V5 header, 32 bits", BmpHead(124, 5, 2, 32, 0), 138 + 40, nullptr, 5, 2, 32},
        {"RLE8 in a small file", BmpHead(40, 5000, 5000, 8, 1), 4096, nullptr, 5000, 5000, 8},
        {"RLE4", BmpHead(40, 64, 64, 4, 2), 600, nullptr, 64, 64, 4},
        {"a huge image in 4 KiB", BmpHead(40, 60000, 60000, 24, 0), 4096, "1 GiB", 0, 0, 0},
        {"compressed, over the cap", BmpHead(40, 60000, 60000, 8, 1), 4096, "1 GiB", 0, 0, 0},
        {"just over the cap", BmpHead(40, 16384, 16385, 32, 0), uint64_t(1) << 32, "1 GiB", 0, 0, 0},
        {"a big image in a short file", BmpHead(40, 4000, 4000, 24, 0), 4096, "shorter", 0, 0, 0},
        {"wider than 65500", BmpHead(40, 65501, 1, 1, 0), 1 << 20, "65500", 0, 0, 0},
        {"OS/2 side past 65500", BmpHead(12, 65535, 1, 1, 0), 1 << 20, "65500", 0, 0, 0},
        {"no width", BmpHead(40, 0, 10, 24, 0), 1 << 20, "0 or less", 0, 0, 0},
        {"negative width", BmpHead(40, -3, 10, 24, 0), 1 << 20, "0 or less", 0, 0, 0},
        {"lowest height", BmpHead(40, 3, INT32_MIN, 24, 0), 1 << 20, "65500", 0, 0, 0},
        {"depth 2", BmpHead(40, 3, 3, 2, 0), 1 << 20, "bit depth", 0, 0, 0},
        {"RLE8 at 24 bits", BmpHead(40, 3, 3, 24, 1), 1 << 20, "compression", 0, 0, 0},
        {"bit fields at 24 bits", BmpHead(40, 3, 3, 24, 3), 1 << 20, "compression", 0, 0, 0},
        {"OS/2 2.x Huffman", BmpHead(64, 3, 3, 1, 3), 1 << 20, "compression", 0, 0, 0},
        {"JPEG inside", BmpHead(40, 3, 3, 24, 4), 1 << 20, "compression", 0, 0, 0},
        {"unknown header size", BmpHead(44, 3, 3, 24, 0), 1 << 20, "unknown", 0, 0, 0},
        {"header cut short", BmpHead(40, 3, 3, 24, 0).substr(0, 30), 30, "cut short", 0, 0, 0},
        {"no signature", "MB" + BmpHead(40, 3, 3, 24, 0).substr(2), 1 << 20, "not a BMP", 0, 0, 0},
        {"empty", "", 0, "not a BMP", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageBitmapHeader header = {};
        const char* why = nullptr;
        // The header bytes and the file's full size are passed separately, so the row check can be
        // done without reading any pixel.
        bool read = read_page_bitmap_header(reinterpret_cast<const unsigned char*>(c.head.data()),
                                            c.head.size(), c.fileSize, &header, &why);
        if (c.why == nullptr) {
            ASSERT_TRUE(read) << why;
            EXPECT_EQ(c.width, header.width);
            // A top-down bitmap's negative height is reported as positive.
            EXPECT_EQ(c.height, header.height);
            EXPECT_EQ(c.bpp, header.bpp);
            // loaded_bytes counts the decoded rows, whatever compression the file uses.
            EXPECT_EQ(raw_row_bytes(c.width, c.bpp) * uint64_t(c.height), header.loaded_bytes);
        } else {
            EXPECT_FALSE(read);
            ASSERT_NE(nullptr, why);
            EXPECT_NE(std::string::npos, std::string(why).find(c.why)) << why;
        }
    }
}

// An enlargement is planned from the header: past 65500 pixels or 1 GiB it is refused before
// the bitmap is loaded.
TEST(BitmapHeaderTest, EnlargementsArePlannedWithinTheLimits)
{
    struct Case {
        const char* name;
        int32_t width, height;
        int resolution, target, mode;
        const char* why;  // nullptr: the plan fits
    } cases[] = {
        {"no target", 60000, 60000, 300, 0, 1, nullptr},
        {"target below the resolution", 100, 100, 600, 300, 0, nullptr},
        {"twice, repeated", 2000, 3000, 300, 600, 1, nullptr},
        {"no ratio", 10, 10, 0, 300, 1, "no ratio"},
        {"negative resolution", 10, 10, -300, 300, 2, "no ratio"},
        {"repeated past 65500", 40000, 10, 100, 200, 1, "65500"},
        {"bicubic past 65500", 10, 40000, 100, 200, 0, "65500"},
        {"repeated past 1 GiB", 20000, 20000, 100, 200, 1, "1 GiB"},
        // 16400 x 16400 at 24 bits fits in 1 GiB; the bicubic scaling's 32 bits do not.
        {"bicubic past 1 GiB", 8200, 8200, 100, 200, 0, "1 GiB"},
        {"repeated just within", 8200, 8200, 100, 200, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageBitmapHeader header = {c.width, c.height, 24, 0, 0};
        const char* why = page_plan_refusal(header, c.resolution, c.target, c.mode);
        if (c.why == nullptr)
            EXPECT_EQ(nullptr, why) << why;
        else
            EXPECT_NE(std::string::npos, std::string(why ? why : "").find(c.why)) << (why ? why : "(none)");
    }
}

// The 8-bit form of a path is its whole conversion, so pages in folders named in any script
// are found (and their bitmaps deleted), in both character builds.
TEST_F(PrepareTest, NonLatinPathsKeepTheirPages)
{
    for (const char* folder : {"페이지", "café", "日本語"}) {
        SCOPED_TRACE(folder);
        // Each folder is created on the host under the drive root, named in UTF-8.
        ASSERT_EQ(0, mkdir(Host(folder).c_str(), 0700));
        std::string bmp = SaveBmp(MakeBitmap(6, 4, Gradient).get(), std::string(folder) + "/page.bmp");
        // The wide record receives the UTF-16 form of the path, and the narrow record below the
        // UTF-8 bytes themselves; both must reach the same host file.
        PageImageW wide = Record<WCHAR>(std::string("C:\\") + folder + "\\page.bmp", 300, 0, 0);
        EXPECT_EQ(1, prepare_page_image(&wide));
        EXPECT_FALSE(testsupport::FileExists(bmp));
        std::remove(platform_host_path(wide.path).c_str());

        bmp = SaveBmp(MakeBitmap(6, 4, Gradient).get(), std::string(folder) + "/page.bmp");
        PageImageA narrow = Record<char>(std::string("C:\\") + folder + "\\page.bmp", 300, 0, 2);
        EXPECT_EQ(1, prepare_page_image(&narrow));
        EXPECT_FALSE(testsupport::FileExists(bmp));
        // In the narrow build the path is plain char, so the prepared name is checked directly
        // without PathText.
        EXPECT_EQ(0u, std::string(narrow.path).find("\\qvtemp"));
        std::remove(platform_host_path(narrow.path).c_str());
    }
}

// Temporary names keep their pattern, but an existing file is never overwritten: the number
// is bumped past it, also within one tick and across the tick count's sign.
TEST_F(PrepareTest, TemporaryNamesNeverOverwrite)
{
    struct Case {
        DWORD tick;
        PreparedNameStyle style;
        int mode;
        const char* leftover;             // a file already in the root folder
        std::vector<std::string> names;   // of three pages prepared in that tick
    } cases[] = {
        {4242, PreparedNameStyle::qvtemp, 0, "qvtemp4242.png",
         {"\\qvtemp4243.png", "\\qvtemp4244.png", "\\qvtemp4245.png"}},
        {0xFFFFFFFFu, PreparedNameStyle::qvtemp, 2, nullptr,
         {"\\qvtemp-1.jpg", "\\qvtemp0.jpg", "\\qvtemp1.jpg"}},
        {0x7FFFFFFFu, PreparedNameStyle::tick, 0, "2147483647.png",
         {"\\-2147483648.png", "\\-2147483647.png", "\\-2147483646.png"}},
        {77, PreparedNameStyle::tick, 2, "77.png", {"\\77.jpg", "\\78.jpg", "\\79.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        // The root is emptied, so only this case's leftover can block a name.
        for (const std::string& name : FilesIn())
            std::remove(Host(name).c_str());
        // All three pages are prepared in the same frozen tick. Each prepared file stays on disk,
        // so each later page must also step past the files just written.
        FreezeTick(c.tick);
        std::string leftover = c.leftover ? Host(c.leftover) : "";
        if (c.leftover)
            testsupport::WriteFile(leftover, "left from an earlier run");
        for (const std::string& expected : c.names) {
            SaveBmp(MakeBitmap(4, 4, Gradient).get(), "page.bmp");
            PageImageA record = Record<char>("\\page.bmp", 300, 0, c.mode);
            ASSERT_EQ(1, prepare_page_image_named(&record, c.style));
            EXPECT_EQ(expected, record.path);
        }
        if (c.leftover) {
            EXPECT_EQ("left from an earlier run", testsupport::ReadFile(leftover));
        }
    }
}

// ----------------------------------------------------------------------------------------------

TEST(ReplicateTest, RowWidensEachPixelAndRepeatsTheRow)
{
    const BYTE row[6] = {1, 2, 3, 4, 5, 6};
    // The arguments are the source row's bytes, the output row's padded bytes, and the ratio. Two
    // 3-byte pixels are each written 3 times into 18 bytes, then zero-padded to 20, and the whole
    // row is repeated 3 times.
    BYTE* out = replicate_row(6, 20, 3, row);
    ASSERT_NE(nullptr, out);
    const BYTE first[20] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 0, 0};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(0, std::memcmp(first, out + 20 * r, 20)) << "row " << r;
    // The buffer is released with GlobalFree, since that is how replicate_row allocates it.
    GlobalFree(out);
}

TEST(ReplicateTest, ArgumentsThatDoNotFitAreRefused)
{
    const BYTE row[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        int sourceBytes, rowBytes, n;
        const BYTE* row;
    } cases[] = {
        {"ratio 0", 6, 20, 0, row},
        {"negative ratio", 6, 20, -2, row},
        {"output row too short", 6, 17, 3, row},
        {"negative source", -3, 20, 3, row},
        {"no row", 6, 20, 3, nullptr},
        {"size beyond the limit", 6, 0x7FFFFFF0, 1000, row},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, replicate_row(c.sourceBytes, c.rowBytes, c.n, c.row));
    }
}

TEST(ReplicateTest, ImageEnlargesRowsAndRecord)
{
    // Two rows of two pixels, each row padded from 6 to 8 bytes.
    const BYTE rows[16] = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12, 99, 99};
    PageImageA record{};
    record.width = 2;
    int32_t height = 2;
    // The height travels through a pointer because the record only holds the width; both are
    // doubled on success.
    BYTE* out = replicate_image(&record, &height, 2, rows);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(4, record.width);
    EXPECT_EQ(4, height);
    // Four 3-byte pixels already make 12 bytes, a multiple of 4, so the output rows carry no
    // padding.
    const BYTE top[12] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
    const BYTE bottom[12] = {7, 8, 9, 7, 8, 9, 10, 11, 12, 10, 11, 12};
    EXPECT_EQ(0, std::memcmp(top, out, 12));
    // Each source row appears twice in a row, in the same order as the input.
    EXPECT_EQ(0, std::memcmp(top, out + 12, 12));
    EXPECT_EQ(0, std::memcmp(bottom, out + 24, 12));
    EXPECT_EQ(0, std::memcmp(bottom, out + 36, 12));
    GlobalFree(out);

    struct Case {
        const char* name;
        int32_t width, height;
        int n;
    } refused[] = {
        {"ratio 0", 2, 2, 0}, {"no rows", 2, 0, 2}, {"no width", 0, 2, 2},
        {"width beyond the limit", 40000, 1, 2}, {"height beyond the limit", 1, 40000, 2},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The refusals use the wide record type, so both record forms reach replicate_image.
        PageImageW wide{};
        wide.width = c.width;
        int32_t h = c.height;
        EXPECT_EQ(nullptr, replicate_image(&wide, &h, c.n, rows));
        EXPECT_EQ(c.width, wide.width) << "the record is unchanged";
        EXPECT_EQ(c.height, h);
    }
}

}  // namespace
