// PdfJpegImage: the colour spaces it takes and the ones it refuses, the file's
// bytes copied unchanged, hostile headers, loading again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ImageFixtures.h"
#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using imagefixtures::JpegKind;
using imagefixtures::JpegSpec;
using pdftest::MemStreamBytes;
using pdftest::Raised;

namespace {

// Returns the stream's bytes, or an empty string when it holds no data, so a test can compare the
// contents even after a failed load has emptied the image.
std::string Data(PdfStream& stream)
{
    return stream.HasData() ? MemStreamBytes(*stream.GetData()) : std::string();
}

// Each test gets a fresh temporary folder and a document that SetUp has already created, so every
// PdfJpegImage built in a test body belongs to a ready document.
class JpegImageTest : public ::testing::Test {
protected:
    void SetUp() override { doc.CreateDocument(); }

    std::string Path(const std::string& name) const { return dir.File(name); }

    testsupport::TempDir dir;
    PdfDoc doc;
};

// True only for a Decode array of exactly eight items reading 1 0 1 0 1 0 1 0. Index i gives 1
// when i is even and 0 when it is odd, so four components each have their range inverted. A
// missing entry, an entry that is not an array, or any other length gives false.
bool HasDecodeArray(PdfDictionary& image)
{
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
    const char* label;
    JpegSpec spec;
    PdfColorSpace colorSpace;
    // Whether the loaded image must carry that eight-item Decode array. Of the accepted cases,
    // only Ycck expects it.
    bool decode;
};

// Each case gives the colour space the loader must report: Grey gives DeviceGray, YCbCr gives
// DeviceRGB and Ycck gives DeviceCMYK. The progressive files must load with the same results as
// the baseline ones.
const JpegCase kAccepted[] = {
    {"Grey", {17, 9, JpegKind::Grey, false, 90}, PDF_COLOR_SPACE_DEVICE_GRAY, false},
    {"YCbCr", {40, 24, JpegKind::YCbCr, false, 90}, PDF_COLOR_SPACE_DEVICE_RGB, false},
    {"Ycck", {16, 16, JpegKind::Ycck, false, 90}, PDF_COLOR_SPACE_DEVICE_CMYK, true},
    {"ProgressiveYCbCr", {33, 21, JpegKind::YCbCr, true, 80}, PDF_COLOR_SPACE_DEVICE_RGB, false},
    {"ProgressiveGrey", {8, 64, JpegKind::Grey, true, 75}, PDF_COLOR_SPACE_DEVICE_GRAY, false},
};

// gtest prints a parameter through this overload, so a failure names the case by its label instead
// of dumping the struct's bytes.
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
    // WriteJpeg returns the bytes it wrote. An empty result means no fixture exists, and every
    // later comparison would be meaningless.
    ASSERT_FALSE(file.empty());

    PdfJpegImage image(&doc);
    image.LoadFromFile(path.c_str());

    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), c.spec.width);
    EXPECT_EQ(image.GetHeight(), c.spec.height);
    EXPECT_EQ(image.GetBitsPerComponent(), 8);
    EXPECT_EQ(image.GetColorSpace(), c.colorSpace);
    EXPECT_EQ(image.GetFilters(), PDF_STREAM_FILTER_DCT_DECODE);
    EXPECT_EQ(HasDecodeArray(image), c.decode);
    // Unlike the line above, this also catches a Decode entry that is present but malformed.
    EXPECT_EQ(c.decode, image.FindElement("Decode") != nullptr);
    // The stream must hold the file exactly as it was read, not a re-encoding of it.
    EXPECT_EQ(Data(image), file);
}

// Test names come from the labels, so each label must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Kinds, JpegAcceptedTest, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<JpegCase>& info) { return info.param.label; });

TEST_F(JpegImageTest, CopiesFilesAroundTheReadSizeExactly)
{
    // The copy reads 1024 bytes at a time: whole blocks, one byte over, one short.
    std::string base = imagefixtures::WriteJpeg(Path("base.jpg"), {8, 8, JpegKind::Grey, false, 50}).file;
    // The padding is size - base.size() bytes of a size_t. A base of 1023 bytes or more would make
    // the smallest size underflow into a huge string.
    ASSERT_LT(base.size(), 1023u);
    for (size_t size : {1023u, 1024u, 1025u, 2048u, 2049u, 3000u}) {
        // Bytes after the end of the image are not the decoder's business: they are copied too.
        std::string file = base + std::string(size - base.size(), '\x5A');
        std::string path = Path("padded.jpg");
        testsupport::WriteFile(path, file);
        PdfJpegImage image(&doc);
        image.LoadFromFile(path.c_str());
        // Checks the stream's own size before its contents, so a short or long copy shows up as a
        // plain count.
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
    // The dictionary writes these four entries in this order, each ending in CR LF.
    EXPECT_NE(text.find("/Width 30\r\n/Height 20\r\n/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("/Filter [/DCTDecode"), std::string::npos) << text;
}

// ---- refused files ----

struct JpegFailure {
    const char* label;
    // Builds the file in the given folder and returns the path to load. The file need not exist.
    std::string (*make)(const std::string& dir);
    int code;
    // A message of only "*" has an empty prefix, so that case checks the error code alone.
    const char* message;  // "<path>" stands for the path; a trailing '*' fixes only the start
};

std::string Put(const std::string& dir, const std::string& name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
}

// Every case writes to the same written.jpg, so each call replaces the previous file.
std::string Written(const std::string& dir, const JpegSpec& spec)
{
    return imagefixtures::WriteJpeg(dir + "/written.jpg", spec).file;
}

// A valid file whose frame header says something else.
std::string Patched(const std::string& dir, const JpegSpec& spec, int precision, int width, int height)
{
    std::string file = Written(dir, spec);
    size_t sof = imagefixtures::FindJpegFrameHeader(file);
    // When no frame header is found, the failure is recorded and the unchanged file is still
    // written, so the case goes on with a real path.
    if (sof == std::string::npos) {
        ADD_FAILURE() << "no frame header";
        return Put(dir, "patched.jpg", file);
    }
    // FF Cn, length (2), precision (1), height (2), width (2).
    if (precision > 0)
        file[sof + 4] = static_cast<char>(precision);
    // A width above zero also patches the height. Zero for width or precision leaves those bytes
    // as written. For 65000, which is 0xFDE8, the high byte is 0xFD and the low byte is 0xE8.
    if (width > 0) {
        file[sof + 5] = static_cast<char>(height >> 8);
        file[sof + 6] = static_cast<char>(height & 0xFF);
        file[sof + 7] = static_cast<char>(width >> 8);
        file[sof + 8] = static_cast<char>(width & 0xFF);
    }
    return Put(dir, "patched.jpg", file);
}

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
    std::string path = failure.make(dir.Path());
    std::string expected = failure.message;
    size_t at = expected.find("<path>");
    // Six is the length of "<path>", which is replaced by the real path.
    if (at != std::string::npos)
        expected.replace(at, 6, path);

    PdfJpegImage image(&doc);
    PdfException e = Raised([&] { image.LoadFromFile(path.c_str()); });
    EXPECT_EQ(e.GetCode(), failure.code) << e.what();
    // A trailing '*' turns the check into a prefix match, because the text after that prefix
    // differs with the libjpeg build.
    if (!expected.empty() && expected.back() == '*') {
        expected.pop_back();
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    } else {
        EXPECT_STREQ(e.what(), expected.c_str());
    }
    // A refused load must not leave the image marked valid.
    EXPECT_FALSE(image.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Files, JpegRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<JpegFailure>& info) { return info.param.label; });

// ---- loading again ----

TEST_F(JpegImageTest, ALoadAfterAYcckOneDropsItsDecodeArray)
{
    imagefixtures::WriteJpeg(Path("ycck.jpg"), {16, 16, JpegKind::Ycck, false, 90});
    std::string colour = imagefixtures::WriteJpeg(Path("colour.jpg"), {24, 8, JpegKind::YCbCr, false, 90}).file;
    PdfJpegImage image(&doc);
    // Loads a Ycck file first so that the image holds a Decode array for the second load to
    // remove.
    image.LoadFromFile(Path("ycck.jpg").c_str());
    ASSERT_TRUE(HasDecodeArray(image));

    image.LoadFromFile(Path("colour.jpg").c_str());
    // A reload must remove Decode, not just overwrite the other entries. The written text is
    // checked as well further down.
    EXPECT_EQ(image.FindElement("Decode"), nullptr);
    EXPECT_EQ(image.GetColorSpace(), PDF_COLOR_SPACE_DEVICE_RGB);
    EXPECT_EQ(image.GetWidth(), 24);
    EXPECT_EQ(Data(image), colour);
    EXPECT_EQ(pdftest::Written(image).find("/Decode"), std::string::npos);
}

TEST_F(JpegImageTest, AFailedLoadEmptiesALoadedImage)
{
    imagefixtures::WriteJpeg(Path("grey.jpg"), {16, 16, JpegKind::Grey, false, 90});
    PdfJpegImage image(&doc);
    image.LoadFromFile(Path("grey.jpg").c_str());
    // The first load succeeded, so this checks that the failing load resets the image's state, not
    // just that it raises.
    EXPECT_THROW(image.LoadFromFile(Path("missing.jpg").c_str()), PdfException);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(Data(image), "");
    // Width and bits per component return to zero, as for an image that was never loaded.
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetBitsPerComponent(), 0);
}

}  // namespace
