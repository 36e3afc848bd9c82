// kestin9x on real page bitmaps: two pages of a real PDF rendered at 300 dpi, handed over by
// page-producer pagefiles the way a printer driver would (rows stored top of the page first),
// converted in colour (JPEG) and grey (8-bit PNG). The pages must render upright, and the
// images must be the source: within a PSNR bound for JPEG, exactly its 8-bit reduction for PNG.
#include "kestin9x_support.h"

using namespace e2e9x;

namespace {

Bitmap Load(FREE_IMAGE_FORMAT format, const std::string& path)
{
    Bitmap loaded(FreeImage_Load(format, path.c_str(), 0));
    EXPECT_TRUE(loaded) << path;
    return loaded;
}

// Page n rendered as prefix-n.png with the given pdftoppm options.
bool Render(const std::string& pdf, int n, const std::vector<std::string>& options, const std::string& prefix)
{
    std::vector<std::string> argv = {"pdftoppm", "-f", std::to_string(n), "-l", std::to_string(n), "-png",
                                     "-singlefile"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(pdf);
    argv.push_back(prefix + "-" + std::to_string(n));
    testsupport::RunResult r = testsupport::RunTool(argv, 300);
    EXPECT_EQ(0, r.exitCode) << r.err;
    return r.exitCode == 0;
}

struct ModeCase {
    const char* name;
    int colorMode;
    const char* color;
    const char* encoding;
};

// Test names show the case, not its bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Kestin9xRealPagesTest : public Kestin9xTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Kestin9xRealPagesTest, PagesRenderUprightAndMatchTheSource)
{
    for (const char* tool : {"pdftoppm", "pdfimages", "pdfinfo", "qpdf"})
        REQUIRE_TOOL(tool);
    const ModeCase& mode = GetParam();
    testsupport::TempDir work;
    const std::string source = testsupport::RealSourcePdf(work);
    for (int n = 1; n <= 2; ++n)
        ASSERT_TRUE(Render(source, n, {"-r", "300"}, work.File("page")));

    // The printer driver's bitmaps: 24 bits, the first stored row the top of the page.
    std::vector<Bitmap> pages;
    std::vector<std::string> args = {ProducerExe(), "pagefiles", "--job", "real", "--pdf", Output("out.pdf"),
                                     "--resol", "300", "--color-mode", std::to_string(mode.colorMode),
                                     "--exe", Kestin9xExe()};
    for (int n = 1; n <= 2; ++n) {
        Bitmap rendered = Load(FIF_PNG, work.File("page-" + std::to_string(n) + ".png"));
        ASSERT_TRUE(rendered);
        pages.emplace_back(FreeImage_ConvertTo24Bits(rendered.get()));
        Bitmap stored(FreeImage_Clone(pages.back().get()));
        ASSERT_TRUE(FreeImage_FlipVertical(stored.get()));
        std::string bmp = work.File("page-" + std::to_string(n) + ".bmp");
        SaveBmp(stored.get(), bmp);
        args.push_back(bmp);
    }
    testsupport::RunResult job = testsupport::RunTool(args, 300);
    ASSERT_EQ(0, job.exitCode) << job.err;
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));

    const std::string pdf = Output("out.pdf");
    ExpectSoundPdf(pdf);
    EXPECT_EQ(2, PageCount(pdf));
    testsupport::RunResult info = testsupport::RunTool({"pdfinfo", "-f", "1", "-l", "2", pdf}, 60);
    const unsigned width = FreeImage_GetWidth(pages[0].get()), height = FreeImage_GetHeight(pages[0].get());
    char size[64];
    std::snprintf(size, sizeof size, "%d x %d pts", int(float(double(width) / 300 * 72.0) + 0.5f),
                  int(double(height) / 300 * 72.0 + 0.5));
    EXPECT_NE(std::string::npos, info.out.find(size)) << info.out;

    std::vector<ListedImage> images = ListImages(pdf);
    ASSERT_EQ(2u, images.size());
    for (const ListedImage& image : images) {
        EXPECT_EQ(int(width), image.width);
        EXPECT_EQ(int(height), image.height);
        EXPECT_EQ(mode.color, image.color);
        EXPECT_EQ(8, image.bpc);
        EXPECT_EQ(mode.encoding, image.encoding);
    }

    // The images as poppler decodes them: image row 0 is the top of the page.
    testsupport::RunResult extract = testsupport::RunTool({"pdfimages", "-png", pdf, work.File("img")}, 120);
    ASSERT_EQ(0, extract.exitCode) << extract.err;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n + 1);
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d.png", n);
        Bitmap image = Load(FIF_PNG, work.File(name));
        ASSERT_TRUE(image);
        if (mode.colorMode == 2) {
            Bitmap colour(FreeImage_ConvertTo24Bits(image.get()));
            EXPECT_GT(GreyPsnr(pages[size_t(n)].get(), colour.get()), 30.0);
        } else {
            // Exactly the 8-bit reduction of the source.
            Bitmap expected(FreeImage_ConvertTo8Bits(pages[size_t(n)].get()));
            Bitmap grey(FreeImage_ConvertToGreyscale(image.get()));
            ASSERT_EQ(width, FreeImage_GetWidth(grey.get()));
            size_t differing = 0;
            for (unsigned y = 0; y < height; ++y) {
                const BYTE* a = FreeImage_GetScanLine(expected.get(), int(y));
                const BYTE* b = FreeImage_GetScanLine(grey.get(), int(y));
                RGBQUAD* palette = FreeImage_GetPalette(expected.get());
                for (unsigned x = 0; x < width; ++x)
                    differing += palette[a[x]].rgbRed != b[x];
            }
            EXPECT_EQ(0u, differing);
        }
    }

    // Rendered at the bitmaps' own pixel size, each page is the source page upright.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(Render(pdf, n, {"-scale-to-x", std::to_string(width), "-scale-to-y", std::to_string(height)},
                           work.File("ours")));
        Bitmap rendered = Load(FIF_PNG, work.File("ours-" + std::to_string(n) + ".png"));
        ASSERT_TRUE(rendered);
        Bitmap source(FreeImage_Clone(pages[size_t(n - 1)].get()));
        double upright = GreyPsnr(source.get(), rendered.get());
        FreeImage_FlipVertical(source.get());
        double upsideDown = GreyPsnr(source.get(), rendered.get());
        EXPECT_GT(upright, 20.0);  // the renderer smooths the image it scales
        EXPECT_GT(upright, upsideDown + 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Kestin9xRealPagesTest,
                         ::testing::Values(ModeCase{"Colour", 2, "rgb", "jpeg"},
                                           ModeCase{"Grey", 0, "gray", "image"}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
