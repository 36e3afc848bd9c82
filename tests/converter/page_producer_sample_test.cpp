// page-producer sample: distinct pages at every depth, pages that read upright once
// converted, and one-line failures.
#include "ConverterFixture.h"

#include "PageImage.h"
#include "PdfJob.h"

#include <cstring>

using namespace convtest;

namespace {

// The producer is run from the build tree, so these tests need it built first.
const std::string kProducer = std::string(KESTIN_BUILD_DIR) + "/tools/page-producer/page-producer";

class SampleTest : public DriveTest {
protected:
    // Each call runs the producer's "sample" command with the given options and a limit of 120.
    testsupport::RunResult Sample(std::vector<std::string> args)
    {
        args.insert(args.begin(), {kProducer, "sample"});
        return testsupport::RunTool(args, 120);
    }
};

TEST_F(SampleTest, WritesDistinctPagesAtEveryDepth)
{
    for (int bpp : {24, 8, 1}) {
        SCOPED_TRACE("depth " + std::to_string(bpp));
        std::string folder = "samples" + std::to_string(bpp);
        testsupport::RunResult r = Sample({"--out", "C:\\" + folder, "--pages", "4", "--width", "120",
                                           "--height", "170", "--bpp", std::to_string(bpp)});
        ASSERT_EQ(0, r.exitCode) << r.err;
        std::set<std::string> names = FilesIn(folder);
        // Pages are numbered from 0001 with four digits.
        ASSERT_EQ((std::set<std::string>{"page-0001.bmp", "page-0002.bmp", "page-0003.bmp", "page-0004.bmp"}), names);
        // The producer prints the host path of what it wrote, including the last page.
        EXPECT_NE(std::string::npos, r.out.find(Host(folder + "/page-0004.bmp"))) << r.out;
        std::set<std::string> contents;
        for (const std::string& name : names) {
            std::string path = Host(folder + "/" + name);
            Bitmap bitmap(FreeImage_Load(FIF_BMP, path.c_str(), 0));
            ASSERT_TRUE(bitmap) << path;
            EXPECT_EQ(unsigned(bpp), FreeImage_GetBPP(bitmap.get()));
            EXPECT_EQ(120u, FreeImage_GetWidth(bitmap.get()));
            EXPECT_EQ(170u, FreeImage_GetHeight(bitmap.get()));
            contents.insert(testsupport::ReadFile(path));
        }
        // Whole-file contents are compared, so no two pages may be byte-identical.
        EXPECT_EQ(4u, contents.size()) << "every page differs";
    }
}

// The producer stores its rows so that the converted page reads upright: rendered at the
// bitmap's own resolution, the page matches the bitmap's first stored row at its top.
TEST_F(SampleTest, ConvertedPagesReadUpright)
{
    // Rendering the PDF needs pdftoppm; the macro is expected to skip the test when it is absent.
    REQUIRE_TOOL("pdftoppm");
    testsupport::RunResult r = Sample({"--out", "C:\\samples", "--pages", "1", "--width", "216", "--height", "288"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::string bmp = Host("samples/page-0001.bmp");
    Bitmap source(FreeImage_Load(FIF_BMP, bmp.c_str(), 0));
    ASSERT_TRUE(source);
    // The rendering uses -gray, so the bitmap is reduced to 8-bit grey for the comparison.
    Bitmap grey(FreeImage_ConvertTo8Bits(source.get()));

    PdfJobW* job = pdf_job_begin(u"C:\\upright.pdf");
    ASSERT_NE(nullptr, job);
    PageImageW record{};
    std::u16string path = u"C:\\samples\\page-0001.bmp";
    std::memcpy(record.path, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    // At 72 dpi, rendered at 72, each bitmap pixel becomes one rendered pixel, so the 216x288 page
    // can be compared pixel by pixel.
    record.resolution = 72;
    record.color_mode = 0;
    ASSERT_EQ(1, prepare_page_image(&record));
    ASSERT_EQ(1, pdf_job_add_page(job, &record));
    ASSERT_EQ(1, pdf_job_finish(job));

    testsupport::TempDir work;
    testsupport::RunResult render = testsupport::RunTool(
        {"pdftoppm", "-r", "72", "-gray", "-png", "-singlefile", Host("upright.pdf"), work.File("page")});
    ASSERT_EQ(0, render.exitCode) << render.err;
    Bitmap page(FreeImage_Load(FIF_PNG, work.File("page.png").c_str(), 0));
    ASSERT_TRUE(page);
    ASSERT_EQ(216u, FreeImage_GetWidth(page.get()));
    ASSERT_EQ(288u, FreeImage_GetHeight(page.get()));
    // FreeImage counts rows from the bottom of a PNG, so upright means stored row y of the
    // bitmap is row height-1-y of the rendering.
    double upright = GreyPsnr(grey.get(), page.get(), true);
    // The false comparison lines the rows up unmirrored, which measures how well an upside-down
    // page would match.
    double upsideDown = GreyPsnr(grey.get(), page.get(), false);
    // The renderer smooths edges, so the bound is loose; turned over, the page is far off.
    EXPECT_GT(upright, 20.0);
    EXPECT_GT(upright, upsideDown + 8.0) << "upside down: " << upsideDown;
}

TEST_F(SampleTest, FailuresExitWithOneLine)
{
    // A plain file stands where one case asks for an output folder.
    testsupport::WriteFile(Host("file"), "a file, not a folder");
    const std::vector<std::vector<std::string>> cases = {
        {"--pages", "2"},
        {"--out", "C:\\s"},
        {"--out", "C:\\s", "--pages", "0"},
        {"--out", "C:\\s", "--pages", "2", "--bpp", "16"},
        {"--out", "C:\\s", "--pages", "2", "--width", "wide"},
        {"--out", "C:\\s", "--pages", "2", "--colour"},
        {"--out", "C:\\s", "--pages"},
        {"--out", "C:\\file", "--pages", "1", "--width", "16", "--height", "16"},
        {"--out", "D:\\elsewhere", "--pages", "1"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        testsupport::RunResult r = Sample(args);
        EXPECT_NE(0, r.exitCode);
        EXPECT_EQ(0u, r.err.find("page-producer: ")) << r.err;
        // The only newline must be the last character, so the message is exactly one line.
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line: " << r.err;
    }
    // An unknown command must fail the same way as bad options do.
    testsupport::RunResult unknown = testsupport::RunTool({kProducer, "no-such-command"});
    EXPECT_NE(0, unknown.exitCode);
    EXPECT_EQ(0u, unknown.err.find("page-producer: ")) << unknown.err;
}

}  // namespace
