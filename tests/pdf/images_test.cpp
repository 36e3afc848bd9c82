// The image loaders. PdfPngImage: every colour type and bit depth libpng
// offers, interlaced and not, against the samples the fixture wrote; the
// palette's colour space; the failures with their codes; loading again.
// PdfJpegImage: the colour spaces it takes and the ones it refuses, the
// file's bytes copied unchanged, hostile headers, loading again.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using imagefixtures::JpegKind;
using imagefixtures::JpegSpec;
using imagefixtures::PngChunk;
using imagefixtures::PngPixels;
using imagefixtures::PngSpec;
using pdftest::MemStreamBytes;
using pdftest::Raised;

namespace {

// An image with no data stream gives "", so failed or freed images compare equal to an empty
// string.
std::string Data(PdfStream& stream)
{
    return stream.HasData() ? MemStreamBytes(*stream.GetData()) : std::string();
}

// Turns fixture byte vectors into strings so they compare with stream data and print on failure.
std::string AsString(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A refusal of a loader: its code, and its message where "<path>" stands for the file's path
// and a trailing '*' makes the rest a prefix.
void ExpectRefusal(const PdfException& e, int code, std::string expected, const std::string& path)
{
    // The code is checked first, with the message shown if it differs.
    EXPECT_EQ(e.GetCode(), code) << e.what();
    // Only the first "<path>" is replaced.
    size_t at = expected.find("<path>");
    if (at != std::string::npos)
        expected.replace(at, 6, path);
    // A lone "*" leaves an empty prefix, so only the code is checked.
    if (!expected.empty() && expected.back() == '*') {
        expected.pop_back();
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    } else {
        EXPECT_STREQ(e.what(), expected.c_str());
    }
}

// A fresh open document and a folder for the files to load.
class ImageTest : public ::testing::Test {
protected:
    // Each test gets a fresh, created document before any image is built on it.
    void SetUp() override { doc.CreateDocument(); }

    // Every file a test writes lands in this fixture's temporary folder.
    std::string Path(const std::string& name) const { return dir.File(name); }

    testsupport::TempDir dir;
    PdfDoc doc;
};

// Writes the bytes as the named file and returns its path, the form the failure tables need.
std::string Put(const std::string& dir, const std::string& name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
}

// ==== PdfPngImage ====

class PngImageTest : public ImageTest {};

// ---- every colour type and depth ----

struct PngCase {
    // The file to write, plus the colour space the loader should report for it.
    PngSpec spec;
    PdfColorSpace colorSpace;
};

// Builds a gtest-safe name from letters, digits and underscores. {13, 7, palette, 8, interlaced, 5
// colours} becomes "Palette8_13x7_Interlaced_5Colours".
std::string Describe(const PngSpec& s)
{
    const char* type = "";
    switch (s.colorType) {
    case PNG_COLOR_TYPE_GRAY: type = "Grey"; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: type = "GreyAlpha"; break;
    case PNG_COLOR_TYPE_RGB: type = "Rgb"; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: type = "Rgba"; break;
    case PNG_COLOR_TYPE_PALETTE: type = "Palette"; break;
    }
    std::string name = std::string(type) + std::to_string(s.bitDepth) + "_" + std::to_string(s.width) + "x" +
                       std::to_string(s.height) + (s.interlaced ? "_Interlaced" : "");
    if (s.paletteSize != 0)
        name += "_" + std::to_string(s.paletteSize) + "Colours";
    return name;
}

// Names each instance of EveryKind after its spec.
std::string CaseName(const ::testing::TestParamInfo<PngCase>& info)
{
    return Describe(info.param.spec);
}

// Lets gtest print a failing case by its name rather than its raw bytes.
void PrintTo(const PngCase& c, std::ostream* out)
{
    *out << Describe(c.spec);
}

// Every depth PNG allows for each colour type, plain and interlaced: 15 pairs × 2 = 30 cases, plus
// 4 edge cases. Names stay unique because type, depth, size and interlace differ.
std::vector<PngCase> AllPngCases()
{
    struct TypeDepths {
        int colorType;
        std::vector<int> depths;
        PdfColorSpace colorSpace;
    };
    // Alpha types map to the colour space without alpha: the loader drops the alpha channel.
    const TypeDepths types[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, PDF_COLOR_SPACE_DEVICE_GRAY},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, PDF_COLOR_SPACE_DEVICE_GRAY},
        {PNG_COLOR_TYPE_RGB, {8, 16}, PDF_COLOR_SPACE_DEVICE_RGB},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, PDF_COLOR_SPACE_DEVICE_RGB},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, PDF_COLOR_SPACE_INDEXED},
    };
    std::vector<PngCase> cases;
    for (const TypeDepths& t : types)
        for (int depth : t.depths)
            for (bool interlaced : {false, true})
                // 13 wide: partial bytes at every small depth and narrow Adam7 passes.
                cases.push_back({{13, 7, t.colorType, depth, interlaced, 0}, t.colorSpace});
    // One pixel (most Adam7 passes empty), a wider image, a short palette.
    cases.push_back({{1, 1, PNG_COLOR_TYPE_RGB, 8, true, 0}, PDF_COLOR_SPACE_DEVICE_RGB});
    // One 1-bit pixel: a single bit in a one-byte row.
    cases.push_back({{1, 1, PNG_COLOR_TYPE_GRAY, 1, false, 0}, PDF_COLOR_SPACE_DEVICE_GRAY});
    // A larger 2-bit image, so every Adam7 pass has several rows of partial bytes.
    cases.push_back({{67, 41, PNG_COLOR_TYPE_GRAY, 2, true, 0}, PDF_COLOR_SPACE_DEVICE_GRAY});
    // A 5-colour palette: the loader must report 5 colours and the range 4, not a full palette.
    cases.push_back({{10, 3, PNG_COLOR_TYPE_PALETTE, 8, false, 5}, PDF_COLOR_SPACE_INDEXED});
    return cases;
}

class PngLoadTest : public PngImageTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngLoadTest, KeepsTheStrippedRowsAndTheHeaderValues)
{
    const PngSpec& spec = GetParam().spec;
    std::string path = Path("image.png");
    PngPixels written = imagefixtures::WritePng(path, spec);
    ASSERT_FALSE(written.file.empty());

    PdfPngImage image(&doc);
    image.LoadFromFile(path.c_str());

    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), spec.width);
    EXPECT_EQ(image.GetHeight(), spec.height);
    // 16-bit samples come out as 8 bits; smaller depths stay packed as they are.
    EXPECT_EQ(image.GetBitsPerComponent(), spec.bitDepth > 8 ? 8 : spec.bitDepth);
    EXPECT_EQ(image.GetColorSpace(), GetParam().colorSpace);
    // The loader adds no filter; callers add FlateDecode themselves.
    EXPECT_EQ(image.GetFilters(), 0);
    // ExpectedImageData gives the rows the loader should keep from what the fixture wrote.
    EXPECT_EQ(Data(image), AsString(imagefixtures::ExpectedImageData(spec, written)));

    if (spec.colorType != PNG_COLOR_TYPE_PALETTE) {
        EXPECT_EQ(image.GetPalette(), nullptr);
        EXPECT_EQ(image.GetPaletteCount(), 0);
        // Without a palette the dictionary holds no ColorSpace entry; only GetColorSpace reports
        // it.
        EXPECT_EQ(image.FindElement("ColorSpace"), nullptr);
        return;
    }
    // The palette holds three bytes (RGB) per colour.
    int colours = static_cast<int>(written.palette.size() / 3);
    ASSERT_EQ(image.GetPaletteCount(), colours);
    ASSERT_NE(image.GetPalette(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetPalette()), written.palette.size()),
              AsString(written.palette));
    // The palette becomes [/Indexed /DeviceRGB hival lookup].
    PdfObject* space = image.GetElement("ColorSpace");
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->GetType(), PDF_OBJECT_TYPE_ARRAY);
    PdfArray* array = static_cast<PdfArray*>(space);
    ASSERT_EQ(array->GetCount(), 4);
    EXPECT_STREQ(static_cast<PdfName*>(array->GetItem(0))->GetValue(), "Indexed");
    EXPECT_STREQ(static_cast<PdfName*>(array->GetItem(1))->GetValue(), "DeviceRGB");
    // hival is the highest index: 16 colours give 15.
    EXPECT_EQ(array->GetItemAsInt(2), colours - 1);
    ASSERT_EQ(array->GetItem(3)->GetType(), PDF_OBJECT_TYPE_BINARY);
    PdfBinary* lookup = static_cast<PdfBinary*>(array->GetItem(3));
    EXPECT_EQ(lookup->GetValue(), image.GetPalette());  // the image's own bytes
    EXPECT_EQ(lookup->GetLength(), colours * 3);
    // The lookup string is marked for encryption like the document's other strings.
    EXPECT_TRUE(lookup->GetEncrypt());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PngLoadTest, ::testing::ValuesIn(AllPngCases()), CaseName);

// Interlacing must not change the result: each Adam7 pass lands in its place in the same rows.
TEST_F(PngImageTest, InterlacedAndPlainFilesGiveTheSameData)
{
    for (int colorType : {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE}) {
        PngSpec plain{29, 23, colorType, 8, false, 0};
        PngSpec interlaced = plain;
        interlaced.interlaced = true;
        // Both files are rewritten on each pass, so each colour type loads its own pair.
        imagefixtures::WritePng(Path("plain.png"), plain);
        imagefixtures::WritePng(Path("interlaced.png"), interlaced);
        PdfPngImage a(&doc);
        PdfPngImage b(&doc);
        a.LoadFromFile(Path("plain.png").c_str());
        b.LoadFromFile(Path("interlaced.png").c_str());
        EXPECT_EQ(Data(a), Data(b)) << "colour type " << colorType;
        // Alpha is dropped, so RGBA keeps 3 bytes a pixel: 29 × 23 × 3 = 2001. A palette keeps 1:
        // 667.
        EXPECT_EQ(Data(a).size(), 29u * 23u * (colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 3));
    }
}

TEST_F(PngImageTest, WritesItsDictionaryWithThePaletteArrayInPlaceOfAName)
{
    std::string path = Path("palette.png");
    PngPixels written = imagefixtures::WritePng(path, {4, 2, PNG_COLOR_TYPE_PALETTE, 4, false, 16});
    PdfPngImage image(&doc);
    image.LoadFromFile(path.c_str());
    // The image object as the writer serializes it.
    std::string text = pdftest::Written(image);

    std::string hex = pdftest::Hex(AsString(written.palette));
    // 16 colours give hival 15, with the palette bytes written as a hex string.
    EXPECT_NE(text.find("/ColorSpace [/Indexed /DeviceRGB 15 <" + hex + ">"), std::string::npos) << text;
    // No ColorSpace written as a name sits alongside the array.
    EXPECT_EQ(text.find("/ColorSpace /"), std::string::npos) << text;
    EXPECT_NE(text.find("/Width 4\r\n/Height 2\r\n/BitsPerComponent 4\r\n"), std::string::npos) << text;
    // No filter was added, so none is written.
    EXPECT_EQ(text.find("/Filter"), std::string::npos) << text;
}

// ---- failures ----

struct PngFailure {
    // Used both as the gtest instance name and as the printed parameter.
    const char* label;
    // Makes the file to load in the directory; returns its path.
    std::string (*make)(const std::string& dir);
    // The code the loader must raise, either a PDF_ERR value or an errno.
    int code;
    // The message, with "<path>" standing for the path; a trailing '*'
    // means only the start is fixed.
    const char* message;
};

// Writes valid.png and returns the file's bytes, not its path, so callers can cut or patch them
// before Put.
std::string ValidFile(const std::string& dir, const PngSpec& spec)
{
    std::string path = dir + "/valid.png";
    return imagefixtures::WritePng(path, spec).file;
}

// A copy of a valid file with a text chunk inserted before the chunk of the given type.
std::string WithTextChunk(const std::string& file, const std::string& before, bool goodCrc)
{
    // If no chunk has that type, the copy has no text chunk added.
    std::vector<PngChunk> chunks = imagefixtures::SplitPng(file);
    for (size_t i = 0; i < chunks.size(); i++)
        if (chunks[i].type == before) {
            // The length 13 keeps the NUL between keyword and text, which a C string would stop
            // at.
            chunks.insert(chunks.begin() + static_cast<long>(i), PngChunk{"tEXt", std::string("Comment\0hello", 13)});
            break;
        }
    // The type passed to JoinPng is the chunk given a bad CRC, as the expected "CRC error"
    // messages show; "" spoils none.
    return imagefixtures::JoinPng(chunks, goodCrc ? "" : "tEXt");
}

// Keeps a valid 1 × 1 RGB file, sets its header to 1,000,000 × 1,000,000 and rejoins the chunks,
// so the only fault is the size. Rows then need 3,000,000 bytes.
std::string Huge(const std::string& dir, bool interlaced)
{
    std::vector<PngChunk> chunks =
        imagefixtures::SplitPng(ValidFile(dir, {1, 1, PNG_COLOR_TYPE_RGB, 8, interlaced, 0}));
    // IHDR is the first chunk; width is at offset 0 and height at offset 4.
    imagefixtures::PutUint32(&chunks[0].data, 0, 1000000);
    imagefixtures::PutUint32(&chunks[0].data, 4, 1000000);
    return Put(dir, "huge.png", imagefixtures::JoinPng(chunks));
}

// A header that claims 4000 x 4000 grey pixels over 64 zero bytes of data.
std::string Overclaimed(const std::string& dir, bool interlaced)
{
    // 8-bit grey: 4000 rows of 4000 bytes claimed over 64 bytes of data.
    return Put(dir, "overclaimed.png", imagefixtures::GreyZeroPng(4000, 4000, interlaced, 64));
}

// Paths with spaces and '%' in them must come back verbatim in the messages. The lambdas capture
// nothing, so they convert to the make function pointer.
const PngFailure kPngFailures[] = {
    {"MissingFile", [](const std::string& dir) { return dir + "/no 100%s%n.png"; }, PDF_ERR_FILE, "ERROR: cannot open <path>."},
    {"TextFile", [](const std::string& dir) { return Put(dir, "text %s.png", "just some text\n"); }, PDF_ERR_INVALID,
     "ERROR: PdfPdfImage::OpenImageFile -- <path> is not a valid PNG file.\n"},
    {"EmptyFile", [](const std::string& dir) { return Put(dir, "empty.png", ""); }, PDF_ERR_INVALID,
     "ERROR: PdfPdfImage::OpenImageFile -- <path> is not a valid PNG file.\n"},
    // A read that ends early sets no errno: EIO stands in, never 0 ("no error").
    {"SignatureOnly",
     [](const std::string& dir) { return Put(dir, "signature.png", std::string("\x89PNG\r\n\x1a\n", 8)); }, EIO,
     "ERROR: PdfPngImage fread failed."},
    {"CutShortInItsData",
     [](const std::string& dir) {
         std::string file = ValidFile(dir, {64, 64, PNG_COLOR_TYPE_RGB, 8, false, 0});
         // Half of a 64 × 64 RGB file: the read ends inside the image data.
         return Put(dir, "short.png", file.substr(0, file.size() / 2));
     },
     EIO, "ERROR: PdfPngImage fread failed."},
    {"WarningOnABrokenTextChunk",
     [](const std::string& dir) {
         // A bad CRC on an ancillary chunk before the data; the loader turns libpng's report of it
         // into a refusal.
         return Put(dir, "warning.png", WithTextChunk(ValidFile(dir, {8, 8, PNG_COLOR_TYPE_GRAY, 8, false, 0}), "IDAT",
                                                      false));
     },
     PDF_ERR_INVALID, "ERROR: PdfPngImage[tEXt: CRC error]."},
    {"ErrorOnABrokenHeader",
     [](const std::string& dir) {
         // Same file, but IHDR is given a bad CRC.
         return Put(dir, "header.png",
                    imagefixtures::JoinPng(
                        imagefixtures::SplitPng(ValidFile(dir, {8, 8, PNG_COLOR_TYPE_GRAY, 8, false, 0})), "IHDR"));
     },
     PDF_ERR_INVALID, "ERROR: PdfPngImage[IHDR: CRC error]."},
    {"ErrorInTheCompressedData",
     [](const std::string& dir) {
         std::vector<PngChunk> chunks =
             imagefixtures::SplitPng(ValidFile(dir, {32, 32, PNG_COLOR_TYPE_RGB, 8, false, 0}));
         for (PngChunk& chunk : chunks)
             if (chunk.type == "IDAT")
                 chunk.data[0] = '\x01';  // not a zlib header
         return Put(dir, "zlib.png", imagefixtures::JoinPng(chunks));
     },
     PDF_ERR_INVALID, "ERROR: PdfPngImage[*"},
    {"TerapixelHeader", [](const std::string& dir) { return Huge(dir, false); }, PDF_ERR_INVALID,
     "ERROR: PdfPdfImage::LoadFromFile --<path>: 1000000 rows of 3000000 bytes is too large."},
    {"TerapixelInterlacedHeader", [](const std::string& dir) { return Huge(dir, true); }, PDF_ERR_INVALID,
     "ERROR: PdfPdfImage::LoadFromFile --<path>: 1000000 rows of 3000000 bytes is too large."},
    // Rows the file's bytes could never inflate to are refused before any is read.
    {"HeaderClaimsMoreThanTheFileHolds", [](const std::string& dir) { return Overclaimed(dir, false); },
     PDF_ERR_INVALID, "ERROR: PdfPdfImage::LoadFromFile --<path>: 4000 rows of 4000 bytes is too large."},
    {"InterlacedHeaderClaimsMoreThanTheFileHolds", [](const std::string& dir) { return Overclaimed(dir, true); },
     PDF_ERR_INVALID, "ERROR: PdfPdfImage::LoadFromFile --<path>: 4000 rows of 4000 bytes is too large."},
};

void PrintTo(const PngFailure& f, std::ostream* out)
{
    *out << f.label;
}

class PngFailureTest : public PngImageTest, public ::testing::WithParamInterface<PngFailure> {};

// Each bad file must raise its own code and message, and leave IsValid false.
TEST_P(PngFailureTest, RaisesItsCodeAndLeavesTheImageNotLoaded)
{
    const PngFailure& failure = GetParam();
    // dir.Path() is the folder the make function builds its file in.
    std::string path = failure.make(dir.Path());
    PdfPngImage image(&doc);
    ExpectRefusal(Raised([&] { image.LoadFromFile(path.c_str()); }), failure.code, failure.message, path);
    EXPECT_FALSE(image.IsValid());
}

// Instances are named after the label.
INSTANTIATE_TEST_SUITE_P(Files, PngFailureTest, ::testing::ValuesIn(kPngFailures),
                         [](const ::testing::TestParamInfo<PngFailure>& info) { return info.param.label; });

// Run in a child of its own, whose high-water mark only this load can raise:
// true when the load is refused as too large and the peak grew by less than
// limitKiB. Says what it saw on standard error.
bool RefusedWithoutGrowing(const std::string& path, const std::string& claim, long limitKiB)
{
    // ru_maxrss is the peak resident size so far, in KiB on Linux. The peak never falls, so the
    // difference is what this load pushed above it.
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    int code = 0;
    std::string message;
    {
        PdfDoc child;
        child.CreateDocument();
        PdfPngImage image(&child);
        // Only PdfException is caught. With no throw, code stays 0 and the result is false.
        try {
            image.LoadFromFile(path.c_str());
        } catch (const PdfException& e) {
            code = e.GetCode();
            message = e.what();
        }
    }
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    long grownKiB = after.ru_maxrss - before.ru_maxrss;
    std::fprintf(stderr, "code %d, peak grew by %ld KiB: %s\n", code, grownKiB, message.c_str());
    return code == PDF_ERR_INVALID &&
           message == "ERROR: PdfPdfImage::LoadFromFile --" + path + ": " + claim + " is too large." &&
           grownKiB < limitKiB;
}

TEST_F(PngImageTest, AFileThatInflatesAsFarAsDeflateGoesStillLoads)
{
    // Black images deflate at about 1030 to 1, next to deflate's limit: the
    // bound on what a file can hold must never refuse a real one.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const unsigned int side = 3000;
        // GreyFilteredSize gives the data size the fixture needs for this image. The assert proves
        // the file really is over 1000 to 1.
        std::string file =
            imagefixtures::GreyZeroPng(side, side, interlaced, imagefixtures::GreyFilteredSize(side, side, interlaced));
        ASSERT_GT(static_cast<double>(side) * side / file.size(), 1000.0);
        std::string path = Put(dir.Path(), "black.png", file);
        PdfPngImage image(&doc);
        image.LoadFromFile(path.c_str());
        EXPECT_TRUE(image.IsValid());
        EXPECT_EQ(image.GetWidth(), static_cast<int>(side));
        // 3000 × 3000 = 9,000,000 zero bytes, the whole image.
        EXPECT_EQ(Data(image), std::string(static_cast<size_t>(side) * side, '\0'));
    }
}

TEST_F(PngImageTest, AHeaderThatLiesAboutItsSizeCostsNoMemory)
{
    // 46000 x 46000 grey pixels, interlaced, over 64 zero bytes: the whole
    // image would be held at once, 2 GiB for a file of under 100 bytes.
    std::string file = imagefixtures::GreyZeroPng(46000, 46000, true, 64);
    ASSERT_LT(file.size(), 100u);
    std::string path = Put(dir.Path(), "liar.png", file);
    // The threadsafe style runs the child as a fresh run of this test binary, so its peak holds
    // only this test's memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit leaves without destructors and hands back the verdict as the exit code. 16 × 1024 KiB
    // is a 16 MiB allowance.
    EXPECT_EXIT(std::_Exit(RefusedWithoutGrowing(path, "46000 rows of 46000 bytes", 16 * 1024) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(PngImageTest, NeverReadsTheChunksAfterTheImageData)
{
    // A broken chunk after the image would be a warning, and warnings are fatal.
    PngPixels written = imagefixtures::WritePng(Path("a.png"), {9, 5, PNG_COLOR_TYPE_GRAY, 8, false, 0});
    // A bad-CRC text chunk between the image data and IEND.
    std::string path = Put(dir.Path(), "trailing.png", WithTextChunk(written.file, "IEND", false));
    PdfPngImage image(&doc);
    image.LoadFromFile(path.c_str());
    EXPECT_TRUE(image.IsValid());
    // The load succeeds with the right rows, so the loader stopped before reaching the broken
    // chunk.
    EXPECT_EQ(Data(image), AsString(written.rows));
}

TEST_F(PngImageTest, AcceptsAWellFormedTextChunkBeforeTheData)
{
    PngPixels written = imagefixtures::WritePng(Path("a.png"), {9, 5, PNG_COLOR_TYPE_GRAY, 8, false, 0});
    // Same insertion before the data, but with a good CRC.
    std::string path = Put(dir.Path(), "text.png", WithTextChunk(written.file, "IDAT", true));
    PdfPngImage image(&doc);
    image.LoadFromFile(path.c_str());
    EXPECT_EQ(Data(image), AsString(written.rows));
}

// ---- loading again ----

TEST_F(PngImageTest, ASecondLoadKeepsOnlyTheSecondFile)
{
    // A palette file first, so a second load has a palette and a ColorSpace array to replace.
    imagefixtures::WritePng(Path("palette.png"), {6, 6, PNG_COLOR_TYPE_PALETTE, 2, false, 0});
    PngPixels grey = imagefixtures::WritePng(Path("grey.png"), {5, 3, PNG_COLOR_TYPE_GRAY, 8, false, 0});
    PdfPngImage image(&doc);
    image.LoadFromFile(Path("palette.png").c_str());
    ASSERT_EQ(image.GetColorSpace(), PDF_COLOR_SPACE_INDEXED);

    image.LoadFromFile(Path("grey.png").c_str());
    EXPECT_EQ(Data(image), AsString(grey.rows));
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetColorSpace(), PDF_COLOR_SPACE_DEVICE_GRAY);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetPaletteCount(), 0);
    // The colour space is written again as a plain name.
    EXPECT_NE(pdftest::Written(image).find("/ColorSpace /DeviceGray\r\n"), std::string::npos);
}

TEST_F(PngImageTest, AFailedLoadDropsThePaletteWithTheArrayThatReferredToIt)
{
    // An 8-bit palette file, so there is a palette for the failed load to drop.
    imagefixtures::WritePng(Path("palette.png"), {6, 6, PNG_COLOR_TYPE_PALETTE, 8, false, 0});
    PdfPngImage image(&doc);
    image.LoadFromFile(Path("palette.png").c_str());
    // missing.png is never written, so this load fails to open.
    EXPECT_THROW(image.LoadFromFile(Path("missing.png").c_str()), PdfException);

    // The failed load empties the image: validity, palette, ColorSpace array, data and size are
    // all reset.
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.FindElement("ColorSpace"), nullptr);
    EXPECT_EQ(Data(image), "");
    EXPECT_EQ(image.GetWidth(), 0);
    // Writing it must not touch the freed palette (the sanitizer build checks).
    std::string text = pdftest::Written(image);
    // With the palette gone, no /ColorSpace is written at all.
    EXPECT_EQ(text.find("/ColorSpace"), std::string::npos) << text;
}

TEST_F(PngImageTest, ALoadAfterAFailedOneStartsWithNoRowsLeftOver)
{
    std::string full = imagefixtures::WritePng(Path("big.png"), {64, 64, PNG_COLOR_TYPE_RGB, 8, false, 0}).file;
    // Three quarters of a 64 × 64 RGB file, so some rows may be read before the load fails.
    std::string shortPath = Put(dir.Path(), "short.png", full.substr(0, full.size() * 3 / 4));
    PngPixels small = imagefixtures::WritePng(Path("small.png"), {3, 2, PNG_COLOR_TYPE_RGB, 8, false, 0});

    PdfPngImage image(&doc);
    EXPECT_THROW(image.LoadFromFile(shortPath.c_str()), PdfException);
    image.LoadFromFile(Path("small.png").c_str());
    // Exactly the small file's rows; nothing from the failed load stays at the front or the end.
    EXPECT_EQ(Data(image), AsString(small.rows));
}

TEST_F(PngImageTest, FreeDataEmptiesALoadedImage)
{
    // A palette file, so FreeData also has a palette and a count to clear.
    imagefixtures::WritePng(Path("palette.png"), {6, 6, PNG_COLOR_TYPE_PALETTE, 4, false, 0});
    PdfPngImage image(&doc);
    image.LoadFromFile(Path("palette.png").c_str());
    // FreeData resets the size, depth and palette count to 0 as well as dropping the data.
    image.FreeData();
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetBitsPerComponent(), 0);
    EXPECT_EQ(image.GetPaletteCount(), 0);
    EXPECT_EQ(Data(image), "");
}

// ==== PdfJpegImage ====

class JpegImageTest : public ImageTest {};

bool HasDecodeArray(PdfDictionary& image)
{
    // Accepts only [1 0 1 0 1 0 1 0], which maps each of four components from 1 down to 0 and so
    // inverts them.
    PdfObject* decode = image.GetElement("Decode");
    if (decode == nullptr || decode->GetType() != PDF_OBJECT_TYPE_ARRAY)
        return false;
    PdfArray* array = static_cast<PdfArray*>(decode);
    if (array->GetCount() != 8)
        return false;
    for (int i = 0; i < 8; i++)
        if (array->GetItemAsInt(i) != (i % 2 == 0 ? 1 : 0))
            return false;
    return true;
}

// ---- accepted files ----

struct JpegCase {
    // The instance name and the printed parameter.
    const char* label;
    JpegSpec spec;
    PdfColorSpace colorSpace;
    // True only for the kind whose dictionary must carry the inverting Decode array.
    bool decode;
};

// YCbCr is reported as DeviceRGB and YCCK as DeviceCMYK with Decode. 17 × 9 and 33 × 21 are not
// multiples of the block size.
const JpegCase kAccepted[] = {
    {"Grey", {17, 9, JpegKind::Grey, false, 90}, PDF_COLOR_SPACE_DEVICE_GRAY, false},
    {"YCbCr", {40, 24, JpegKind::YCbCr, false, 90}, PDF_COLOR_SPACE_DEVICE_RGB, false},
    {"Ycck", {16, 16, JpegKind::Ycck, false, 90}, PDF_COLOR_SPACE_DEVICE_CMYK, true},
    {"ProgressiveYCbCr", {33, 21, JpegKind::YCbCr, true, 80}, PDF_COLOR_SPACE_DEVICE_RGB, false},
    {"ProgressiveGrey", {8, 64, JpegKind::Grey, true, 75}, PDF_COLOR_SPACE_DEVICE_GRAY, false},
};

void PrintTo(const JpegCase& c, std::ostream* out)
{
    *out << c.label;
}

class JpegAcceptedTest : public JpegImageTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegAcceptedTest, KeepsTheFileBytesAndTheHeaderValues)
{
    const JpegCase& c = GetParam();
    std::string path = Path("image.jpg");
    std::string file = imagefixtures::WriteJpeg(path, c.spec).file;
    ASSERT_FALSE(file.empty());

    PdfJpegImage image(&doc);
    image.LoadFromFile(path.c_str());

    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), c.spec.width);
    EXPECT_EQ(image.GetHeight(), c.spec.height);
    EXPECT_EQ(image.GetBitsPerComponent(), 8);
    EXPECT_EQ(image.GetColorSpace(), c.colorSpace);
    // JPEG data keeps the DCTDecode filter and is never re-encoded.
    EXPECT_EQ(image.GetFilters(), PDF_STREAM_FILTER_DCT_DECODE);
    EXPECT_EQ(HasDecodeArray(image), c.decode);
    // Decode is present exactly when expected, not just well-formed.
    EXPECT_EQ(c.decode, image.FindElement("Decode") != nullptr);
    // The stream holds the file byte for byte.
    EXPECT_EQ(Data(image), file);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegAcceptedTest, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<JpegCase>& info) { return info.param.label; });

TEST_F(JpegImageTest, CopiesFilesAroundTheReadSizeExactly)
{
    // The copy reads 1024 bytes at a time: whole blocks, one byte over, one short.
    std::string base = imagefixtures::WriteJpeg(Path("base.jpg"), {8, 8, JpegKind::Grey, false, 50}).file;
    // Keeps every padding length below positive, so size - base.size() cannot wrap.
    ASSERT_LT(base.size(), 1023u);
    for (size_t size : {1023u, 1024u, 1025u, 2048u, 2049u, 3000u}) {
        // Bytes after the end of the image are not the decoder's business: they are copied too.
        std::string file = base + std::string(size - base.size(), '\x5A');
        std::string path = Path("padded.jpg");
        testsupport::WriteFile(path, file);
        PdfJpegImage image(&doc);
        image.LoadFromFile(path.c_str());
        // The stream size matches the file size exactly.
        EXPECT_EQ(image.GetData()->GetSize(), static_cast<int>(size));
        EXPECT_EQ(Data(image), file) << size << " bytes";
    }
}

TEST_F(JpegImageTest, WritesItsDictionaryWithTheDctFilter)
{
    std::string path = Path("colour.jpg");
    imagefixtures::WriteJpeg(path, {30, 20, JpegKind::YCbCr, false, 90});
    PdfJpegImage image(&doc);
    image.LoadFromFile(path.c_str());
    std::string text = pdftest::Written(image);
    // Size, depth and colour space are written in this order, each on a line ending in CR LF.
    EXPECT_NE(text.find("/Width 30\r\n/Height 20\r\n/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n"),
              std::string::npos)
        << text;
    // The filter is written as an array.
    EXPECT_NE(text.find("/Filter [/DCTDecode"), std::string::npos) << text;
}

// ---- refused files ----

struct JpegFailure {
    const char* label;
    // Builds the file to load in the given folder and returns its path.
    std::string (*make)(const std::string& dir);
    int code;
    // The code the loader must raise for this file.
    const char* message;  // "<path>" stands for the path; a trailing '*' fixes only the start
};

// Writes written.jpg and returns its bytes for Put or Patched to store under another name.
std::string Written(const std::string& dir, const JpegSpec& spec)
{
    return imagefixtures::WriteJpeg(dir + "/written.jpg", spec).file;
}

// A valid file whose frame header says something else.
std::string Patched(const std::string& dir, const JpegSpec& spec, int precision, int width, int height)
{
    std::string file = Written(dir, spec);
    // Returns npos when the written file has no frame header.
    size_t sof = imagefixtures::FindJpegFrameHeader(file);
    if (sof == std::string::npos) {
        ADD_FAILURE() << "no frame header";
        return Put(dir, "patched.jpg", file);
    }
    // FF Cn, length (2), precision (1), height (2), width (2).
    if (precision > 0)
        file[sof + 4] = static_cast<char>(precision);
    if (width > 0) {
        // Big-endian: 65000 is stored as bytes 253 and 232.
        file[sof + 5] = static_cast<char>(height >> 8);
        file[sof + 6] = static_cast<char>(height & 0xFF);
        file[sof + 7] = static_cast<char>(width >> 8);
        file[sof + 8] = static_cast<char>(width & 0xFF);
    }
    return Put(dir, "patched.jpg", file);
}

// Plain CMYK and RGB-stored files are refused, while YCCK is accepted. The missing-file path is
// never written.
const JpegFailure kRefused[] = {
    {"MissingFile", [](const std::string& dir) { return dir + "/no 100%s%n.jpg"; }, PDF_ERR_FILE, "ERROR: cannot open(<path>)."},
    {"PlainCmyk", [](const std::string& dir) { return Put(dir, "cmyk.jpg", Written(dir, {16, 16, JpegKind::Cmyk, false, 90})); },
     PDF_ERR_INVALID, "error: unsupported format."},
    {"StoredAsRgb", [](const std::string& dir) { return Put(dir, "rgb.jpg", Written(dir, {16, 16, JpegKind::Rgb, false, 90})); },
     PDF_ERR_INVALID, "error: unsupported format."},
    {"TwelveBitPrecision",
     [](const std::string& dir) { return Patched(dir, {16, 16, JpegKind::YCbCr, false, 90}, 12, 0, 0); }, PDF_ERR_INVALID,
     "*"},  // refused by libjpeg here, or by the loader where libjpeg reads 12 bits
    {"TextFile", [](const std::string& dir) { return Put(dir, "text %s.jpg", "just some text\n"); }, PDF_ERR_INVALID,
     "ERROR: PdfJpegImage[Not a JPEG file: starts with 0x6a 0x75]."},
    {"EmptyFile", [](const std::string& dir) { return Put(dir, "empty.jpg", ""); }, PDF_ERR_INVALID,
     "ERROR: PdfJpegImage[Empty input file]."},
    {"CutInItsHeader",
     [](const std::string& dir) {
         std::string file = Written(dir, {16, 16, JpegKind::YCbCr, false, 90});
         return Put(dir, "short.jpg", file.substr(0, 100));
     },
     PDF_ERR_INVALID, "error: unsupported format."},  // no image before the end: tables only
    // Progressive decoding would hold 65000 x 65000 x 3 coefficients: refused by the memory cap.
    {"HostileProgressiveHeader",
     [](const std::string& dir) { return Patched(dir, {16, 16, JpegKind::YCbCr, true, 90}, 0, 65000, 65000); }, PDF_ERR_INVALID,
     "ERROR: PdfJpegImage[Backing store not supported]."},
};

void PrintTo(const JpegFailure& f, std::ostream* out)
{
    *out << f.label;
}

class JpegRefusedTest : public JpegImageTest, public ::testing::WithParamInterface<JpegFailure> {};

TEST_P(JpegRefusedTest, RaisesItsCodeAndLeavesTheImageNotLoaded)
{
    const JpegFailure& failure = GetParam();
    // Builds this case's file before the load is tried.
    std::string path = failure.make(dir.Path());
    PdfJpegImage image(&doc);
    // Each refused file must raise its own code and message, and leave IsValid false.
    ExpectRefusal(Raised([&] { image.LoadFromFile(path.c_str()); }), failure.code, failure.message, path);
    EXPECT_FALSE(image.IsValid());
}

// Instances are named after the label.
INSTANTIATE_TEST_SUITE_P(Files, JpegRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<JpegFailure>& info) { return info.param.label; });

// ---- loading again ----

TEST_F(JpegImageTest, ALoadAfterAYcckOneDropsItsDecodeArray)
{
    // A YCCK file first, so the image holds a Decode array for the second load to remove.
    imagefixtures::WriteJpeg(Path("ycck.jpg"), {16, 16, JpegKind::Ycck, false, 90});
    std::string colour = imagefixtures::WriteJpeg(Path("colour.jpg"), {24, 8, JpegKind::YCbCr, false, 90}).file;
    PdfJpegImage image(&doc);
    image.LoadFromFile(Path("ycck.jpg").c_str());
    ASSERT_TRUE(HasDecodeArray(image));

    // The second load is a plain colour JPEG.
    image.LoadFromFile(Path("colour.jpg").c_str());
    EXPECT_EQ(image.FindElement("Decode"), nullptr);
    EXPECT_EQ(image.GetColorSpace(), PDF_COLOR_SPACE_DEVICE_RGB);
    EXPECT_EQ(image.GetWidth(), 24);
    EXPECT_EQ(Data(image), colour);
    // The writer must not output the Decode array either.
    EXPECT_EQ(pdftest::Written(image).find("/Decode"), std::string::npos);
}

TEST_F(JpegImageTest, AFailedLoadEmptiesALoadedImage)
{
    // A grey file loads first, so the failed load has data to clear.
    imagefixtures::WriteJpeg(Path("grey.jpg"), {16, 16, JpegKind::Grey, false, 90});
    PdfJpegImage image(&doc);
    image.LoadFromFile(Path("grey.jpg").c_str());
    // missing.jpg is never written, so this load fails to open.
    EXPECT_THROW(image.LoadFromFile(Path("missing.jpg").c_str()), PdfException);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(Data(image), "");
    EXPECT_EQ(image.GetWidth(), 0);
    // Depth goes back to 0 along with the width and data.
    EXPECT_EQ(image.GetBitsPerComponent(), 0);
}

}  // namespace
