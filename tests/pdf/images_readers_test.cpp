// Images in whole documents, checked by real readers: qpdf for the structure
// and the raw JPEG bytes, pdfimages for what each image is and for its pixels,
// pdftoppm for the drawn page.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using imagefixtures::JpegKind;
using imagefixtures::JpegSpec;
using imagefixtures::PngPixels;
using imagefixtures::PngSpec;
using testsupport::RunTool;

namespace {

// One page image of the test document and what the readers should report.
struct PageImage {
    // Names the PNG or JPEG file written for this entry and is the SCOPED_TRACE text, so a failing
    // check names the image.
    std::string label;
    // Picks which spec, loader and checks apply: pngSpec when true, jpegSpec when false. The other
    // spec is left default-built.
    bool png;
    PngSpec pngSpec;
    JpegSpec jpegSpec;
    bool flate;           // PNG data written FlateDecode, as the converters do
    const char* color;    // pdfimages' colour column
    // The comp column pdfimages should print. Alpha is not counted: grey-alpha expects 1 and rgba
    // expects 3.
    int components;
    // The bpc column pdfimages should print. The 16-bit PNG entries expect 8, the depth the loader
    // keeps.
    int bits;
    const char* encoding; // pdfimages' enc column

    // Filled while the document is built.
    PngPixels pngWritten;
    // Keeps the JPEG file's exact bytes for the qpdf check and its decoded samples for the PSNR
    // check of the drawn page.
    imagefixtures::JpegPixels jpegWritten;
    // Object number of the image stream. pdfimages' object column is compared against it, and it
    // is passed to qpdf's --show-object.
    int object = 0;
    // The loader's size, used both as the page size in points and as the expected image size.
    int width = 0;
    int height = 0;
};

// Builds a PNG entry. The expected enc column is "image" whether or not flate is added, and the
// trailing empty members are filled in by SetUpTestSuite.
PageImage Png(const std::string& label, PngSpec spec, bool flate, const char* color, int components, int bits)
{
    PageImage p{label, true, spec, JpegSpec{}, flate, color, components, bits, "image", {}, {}, 0, 0, 0};
    return p;
}

// Builds a JPEG entry. Bits are always 8 and enc is "jpeg", and no flate filter is added because
// the file goes in as it is.
PageImage Jpeg(const std::string& label, JpegSpec spec, const char* color, int components)
{
    PageImage p{label, false, PngSpec{}, spec, false, color, components, 8, "jpeg", {}, {}, 0, 0, 0};
    return p;
}

// Order matters: entry i is page i + 1, pdfimages' row i and its extracted file i. Specs read
// {width, height, colour type, depth, interlaced, palette size} and {width, height, kind,
// progressive, quality}. Three PNGs skip flate, so both raw and compressed data are read back.
std::vector<PageImage> PageImages()
{
    return {
        Png("grey8", {13, 7, PNG_COLOR_TYPE_GRAY, 8, false, 0}, true, "gray", 1, 8),
        Png("grey1", {13, 7, PNG_COLOR_TYPE_GRAY, 1, false, 0}, true, "gray", 1, 1),
        Png("grey2-interlaced", {21, 9, PNG_COLOR_TYPE_GRAY, 2, true, 0}, false, "gray", 1, 2),
        Png("grey16", {9, 9, PNG_COLOR_TYPE_GRAY, 16, false, 0}, true, "gray", 1, 8),
        Png("grey-alpha16", {10, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, 0}, true, "gray", 1, 8),
        Png("rgb8", {24, 16, PNG_COLOR_TYPE_RGB, 8, false, 0}, true, "rgb", 3, 8),
        Png("rgb16-interlaced", {11, 13, PNG_COLOR_TYPE_RGB, 16, true, 0}, false, "rgb", 3, 8),
        Png("rgba8", {12, 12, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0}, true, "rgb", 3, 8),
        Png("palette4", {15, 5, PNG_COLOR_TYPE_PALETTE, 4, false, 16}, true, "index", 1, 4),
        Png("palette8-short", {7, 7, PNG_COLOR_TYPE_PALETTE, 8, true, 5}, true, "index", 1, 8),
        Png("palette1", {17, 3, PNG_COLOR_TYPE_PALETTE, 1, false, 0}, false, "index", 1, 1),
        Jpeg("jpeg-grey", {32, 16, JpegKind::Grey, false, 90}, "gray", 1),
        Jpeg("jpeg-colour", {48, 32, JpegKind::YCbCr, false, 95}, "rgb", 3),
        Jpeg("jpeg-progressive", {40, 24, JpegKind::YCbCr, true, 90}, "rgb", 3),
        Jpeg("jpeg-ycck", {16, 16, JpegKind::Ycck, false, 90}, "cmyk", 4),
    };
}

// Splits on runs of whitespace, so pdfimages' padded columns become one field each and column n is
// fields[n].
std::vector<std::string> Fields(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

// Peak signal-to-noise ratio in dB for 8-bit samples. Mismatched or empty inputs give 0, so the >
// 35 check fails. Equal inputs give 99 in place of infinity. A mean squared error of 20 gives
// 10·log10(65025 / 20) ≈ 35.1.
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One document, one page per image, each image drawn over its whole page.
class ImageDocumentTest : public ::testing::Test {
protected:
    // Builds the one shared document before any test of the suite runs. The heap-held statics live
    // until TearDownTestSuite deletes them.
    static void SetUpTestSuite()
    {
        dir_ = new testsupport::TempDir();
        images_ = new std::vector<PageImage>(PageImages());
        path_ = new std::string(dir_->File("images.pdf"));

        PdfDoc doc;
        doc.CreateDocument();
        // Iterates by reference so the written pixels, object number and size are stored back for
        // the tests to read.
        for (PageImage& p : *images_) {
            std::string file = dir_->File(p.label + (p.png ? ".png" : ".jpg"));
            PdfImage* image = nullptr;
            if (p.png) {
                p.pngWritten = imagefixtures::WritePng(file, p.pngSpec);
                // The unique_ptr frees the image if LoadFromFile throws. Ownership passes to the
                // document only at AddXObject.
                std::unique_ptr<PdfPngImage> png(new PdfPngImage(&doc));
                png->LoadFromFile(file.c_str());
                // The filter is added after loading, and only to entries marked flate, as in the
                // converters.
                if (p.flate)
                    png->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
                image = png.release();
            } else {
                p.jpegWritten = imagefixtures::WriteJpeg(file, p.jpegSpec);
                std::unique_ptr<PdfJpegImage> jpeg(new PdfJpegImage(&doc));
                jpeg->LoadFromFile(file.c_str());
                image = jpeg.release();
            }
            doc.AddXObject(image, nullptr);  // the document owns it from here
            // Object number and size are read only after the image has been added to the document.
            p.object = image->GetObjectId();
            p.width = image->GetWidth();
            p.height = image->GetHeight();

            PdfPage* page = doc.AddPage();
            // One point per pixel, so at 72 dpi each sample covers one pixel and at 72 × scale dpi
            // a scale × scale block.
            page->SetSize(p.width, p.height);
            PdfContents* contents = page->GetContents();
            contents->GSave();
            // An image is drawn in the unit square, so this matrix stretches it over the whole
            // width × height page.
            contents->Concat(p.width, 0, 0, p.height, 0, 0);
            contents->ExecuteXObject(image);
            contents->GRestore();
        }
        // Written once; every test below reads this same file.
        doc.WriteToFile(path_->c_str());
    }

    // Frees what SetUpTestSuite made, with the temporary folder last.
    static void TearDownTestSuite()
    {
        delete path_;
        delete images_;
        delete dir_;
    }

    static testsupport::TempDir* dir_;
    static std::vector<PageImage>* images_;
    static std::string* path_;
};

testsupport::TempDir* ImageDocumentTest::dir_ = nullptr;
std::vector<PageImage>* ImageDocumentTest::images_ = nullptr;
std::string* ImageDocumentTest::path_ = nullptr;

TEST_F(ImageDocumentTest, PassesQpdfCheck)
{
    // qpdf's own check of the whole file's structure and streams.
    REQUIRE_TOOL("qpdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(*path_);
    EXPECT_TRUE(check.ok) << check.output;
}

TEST_F(ImageDocumentTest, PdfimagesListsEachImageWithItsSizeColourAndDepth)
{
    REQUIRE_TOOL("pdfimages");
    // Each image row of -list gives page, num, type, width, height, colour, comp, bpc, enc,
    // interp, object and more, hence the twelve-field minimum.
    testsupport::RunResult r = RunTool({"pdfimages", "-list", *path_}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f = Fields(line);
        // Keeps only image rows, dropping the header, the dashed rule and any mask rows.
        if (f.size() >= 12 && f[2] == "image")
            rows.push_back(f);
    }
    ASSERT_EQ(rows.size(), images_->size()) << r.out;
    for (size_t i = 0; i < rows.size(); i++) {
        const PageImage& p = (*images_)[i];
        const std::vector<std::string>& f = rows[i];
        SCOPED_TRACE(p.label);
        // One image per page in entry order, so row i must be page i + 1.
        EXPECT_EQ(f[0], std::to_string(i + 1));
        EXPECT_EQ(f[3], std::to_string(p.width));
        EXPECT_EQ(f[4], std::to_string(p.height));
        EXPECT_EQ(f[5], p.color);
        EXPECT_EQ(f[6], std::to_string(p.components));
        EXPECT_EQ(f[7], std::to_string(p.bits));
        EXPECT_EQ(f[8], p.encoding);
        // Field 10 is the object number, which ties the row to the stream written for this entry.
        EXPECT_EQ(f[10], std::to_string(p.object));
    }
}

TEST_F(ImageDocumentTest, PdfimagesGivesBackThePngPixels)
{
    REQUIRE_TOOL("pdfimages");
    std::string prefix = dir_->File("extracted");
    // -png writes prefix-NNN.png numbered from 000 in list order, so entry i is prefix-00i.png.
    testsupport::RunResult r = RunTool({"pdfimages", "-png", *path_, prefix}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < images_->size(); i++) {
        // JPEGs are skipped here; their bytes and pixels are checked by the qpdf and pdftoppm
        // tests.
        const PageImage& p = (*images_)[i];
        // pdfimages writes every 1-bit image as black and white, without its palette.
        if (!p.png || (p.pngSpec.colorType == PNG_COLOR_TYPE_PALETTE && p.pngSpec.bitDepth == 1))
            continue;
        SCOPED_TRACE(p.label);
        char suffix[32];
        // Entry 3 gives "-003.png".
        std::snprintf(suffix, sizeof suffix, "-%03zu.png", i);
        int width = 0;
        int height = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(imagefixtures::ReadPngAsRgb(prefix + suffix, &width, &height, &rgb));
        EXPECT_EQ(width, p.pngSpec.width);
        EXPECT_EQ(height, p.pngSpec.height);
        // PNG is lossless, so the extracted pixels must match the expected RGB exactly.
        EXPECT_TRUE(rgb == imagefixtures::ExpectedRgb(p.pngSpec, p.pngWritten)) << "pixels differ";
    }
}

TEST_F(ImageDocumentTest, QpdfShowsTheJpegFilesUnchanged)
{
    REQUIRE_TOOL("qpdf");
    for (const PageImage& p : *images_) {
        if (p.png)
            continue;
        SCOPED_TRACE(p.label);
        testsupport::RunResult r =
            RunTool({"qpdf", "--show-object=" + std::to_string(p.object), "--raw-stream-data", *path_}, 60);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // On failure only the two sizes are printed, not the binary data.
        EXPECT_TRUE(r.out == p.jpegWritten.file) << r.out.size() << " bytes against " << p.jpegWritten.file.size();
    }
}

TEST_F(ImageDocumentTest, PdftoppmDrawsThePagesAsTheImages)
{
    REQUIRE_TOOL("pdftoppm");
    // Four pixels a sample: below that poppler smooths images, at four and
    // above it repeats each sample, so the centre of each block is the sample.
    const int scale = 4;
    for (size_t i = 0; i < images_->size(); i++) {
        const PageImage& p = (*images_)[i];
        if (!p.png && p.jpegSpec.kind == JpegKind::Ycck)
            continue;  // CMYK to RGB is each reader's own business
        SCOPED_TRACE(p.label);
        std::string page = std::to_string(i + 1);
        std::string prefix = dir_->File("page" + page);
        // 72 × 4 = 288 dpi. -f and -l pick the one page, and -singlefile names the output
        // prefix.png with no page number.
        testsupport::RunResult r = RunTool({"pdftoppm", "-r", std::to_string(72 * scale), "-f", page, "-l", page,
                                            "-png", "-singlefile", *path_, prefix},
                                           60);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int width = 0;
        int height = 0;
        std::vector<unsigned char> drawn;
        ASSERT_TRUE(imagefixtures::ReadPngAsRgb(prefix + ".png", &width, &height, &drawn));
        // A 13-point page at scale 4 must come out 52 pixels wide.
        ASSERT_EQ(width, p.width * scale);
        ASSERT_EQ(height, p.height * scale);
        std::vector<unsigned char> rgb;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                for (int c = 0; c < 3; c++)
                    rgb.push_back(drawn[((static_cast<size_t>(y) * scale + 1) * width + x * scale + 1) * 3 + c]);
        // PNG pages must match exactly; only JPEG is compared by PSNR.
        if (p.png) {
            EXPECT_TRUE(rgb == imagefixtures::ExpectedRgb(p.pngSpec, p.pngWritten)) << "pixels differ";
            continue;
        }
        std::vector<unsigned char> source = p.jpegWritten.samples;
        // Grey JPEG samples are tripled to R = G = B, so the source lines up with the
        // three-channel page.
        if (p.jpegWritten.components == 1) {
            source.clear();
            for (unsigned char v : p.jpegWritten.samples)
                source.insert(source.end(), 3, v);
        }
        // JPEG is lossy, so a close match above 35 dB is required rather than equal bytes.
        EXPECT_GT(Psnr(rgb, source), 35.0);
    }
}

}  // namespace
