// A job of real page bitmaps: a page of a real PDF rendered at 300 dpi, as a printer driver
// hands it over, converted as a grey page and as a colour page. The result must pass qpdf,
// and the images poppler extracts must be the mirrored source (exact for the PNG page).
#include "ConverterFixture.h"

#include "PageImage.h"
#include "PdfJob.h"

#include <cstring>
#include <dirent.h>
#include <regex>

using namespace convtest;

namespace {

class RealPageTest : public DriveTest {};

TEST_F(RealPageTest, RenderedPagesBecomeTheirMirroredImages)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("qpdf");
    testsupport::TempDir work;
    std::string source = testsupport::RealSourcePdf(work);
    testsupport::RunResult render = testsupport::RunTool(
        {"pdftoppm", "-r", "300", "-f", "1", "-l", "1", "-png", "-singlefile", source, work.File("page")}, 120);
    ASSERT_EQ(0, render.exitCode) << render.err;
    Bitmap rendered(FreeImage_Load(FIF_PNG, work.File("page.png").c_str(), 0));
    ASSERT_TRUE(rendered);
    Bitmap page(FreeImage_ConvertTo24Bits(rendered.get()));
    rendered.reset();
    const unsigned width = FreeImage_GetWidth(page.get()), height = FreeImage_GetHeight(page.get());

    // What the converters must give: the page mirrored top to bottom, reduced to 8 bits for
    // the grey page.
    Bitmap mirrored(FreeImage_Clone(page.get()));
    ASSERT_TRUE(FreeImage_FlipVertical(mirrored.get()));
    Bitmap reduced(FreeImage_ConvertTo8Bits(mirrored.get()));

    ASSERT_EQ(0, mkdir(Host("spool").c_str(), 0700));
    PdfJobW* job = pdf_job_begin(u"C:\\spool\\job.pdf");
    ASSERT_NE(nullptr, job);
    for (int mode : {0, 2}) {
        SaveBmp(page.get(), "spool/page.bmp");
        PageImageW record{};
        std::u16string path = u"C:\\spool\\page.bmp";
        std::memcpy(record.path, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        record.width = int(width);
        record.height = int(height);
        record.bpp = 24;
        record.resolution = 300;
        record.color_mode = mode;
        ASSERT_EQ(1, prepare_page_image(&record));
        ASSERT_EQ(1, pdf_job_add_page(job, &record));
    }
    ASSERT_EQ(1, pdf_job_finish(job));
    std::string pdf = Host("spool/job.pdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(pdf);
    EXPECT_TRUE(check.ok) << check.output;

    int32_t w = 0, h = 0;
    ASSERT_TRUE(page_size_points(int32_t(width), int32_t(height), 300, &w, &h));
    testsupport::RunResult info = testsupport::RunTool({"pdfinfo", "-f", "1", "-l", "2", pdf});
    std::string size = std::to_string(w) + " x " + std::to_string(h) + " pts";
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Page +1 size: +" + size))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Page +2 size: +" + size))) << info.out;

    testsupport::RunResult images = testsupport::RunTool({"pdfimages", "-png", pdf, work.File("img")}, 120);
    ASSERT_EQ(0, images.exitCode) << images.err;
    Bitmap grey(FreeImage_Load(FIF_PNG, work.File("img-000.png").c_str(), 0));
    Bitmap colour(FreeImage_Load(FIF_PNG, work.File("img-001.png").c_str(), 0));
    ASSERT_TRUE(grey);
    ASSERT_TRUE(colour);
    EXPECT_TRUE(SamePixels(reduced.get(), grey.get(), false)) << "the grey page is exact";
    ASSERT_EQ(width, FreeImage_GetWidth(colour.get()));
    ASSERT_EQ(height, FreeImage_GetHeight(colour.get()));
    EXPECT_GT(GreyPsnr(mirrored.get(), colour.get(), false), 30.0) << "the colour page is close";
    EXPECT_EQ(std::set<std::string>{}, FilesIn()) << "no page image or temporary PDF is left";
    EXPECT_EQ(std::set<std::string>{"job.pdf"}, FilesIn("spool"));
}

}  // namespace
