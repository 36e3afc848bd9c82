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

// A PDF installed with a Debian package, or else one written here (text and rules).
std::string SourcePdf(const testsupport::TempDir& dir)
{
    // The first of these installed documents that exists is returned as it is, outside dir, and
    // nothing is written; only when neither exists is a PDF built in dir.
    for (const char* known : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                              "/usr/share/doc/libtasn1-doc/libtasn1.pdf"})
        if (testsupport::FileExists(known))
            return known;
    // PDF content operators: a line of text in font F1, a stroked 4-point rule, then a rectangle
    // filled with a non-grey colour, so the rendered page holds both black-and-white and colour
    // areas.
    std::string content = "BT /F1 36 Tf 72 700 Td (Page bitmap test) Tj ET 4 w 72 650 m 540 650 l S "
                          "0.2 0.4 0.8 rg 72 200 468 400 re f";
    // Objects are numbered by their place in this vector, 1 to 5, so every "N 0 R" reference
    // depends on this order: catalog 1, page tree 2, page 3, contents 4, font 5. The stream's
    // /Length is taken from content.size(), so it counts exactly the bytes between the newlines
    // after "stream" and before "endstream".
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is taken before its text is appended, which is the position
        // the cross-reference table must give; the first object sits at 9, the length of
        // "%PDF-1.4\n".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The table covers objects 0 to 5, six entries, where entry 0 is the head of the free list
    // with generation 65535.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        // Each entry must be exactly 20 bytes: ten offset digits, space, five generation digits,
        // space, "n", space, newline; offset 9 gives "0000000009 00000 n \n". The buffer of 24
        // holds these and the terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // startxref holds the byte offset of the "xref" keyword, recorded before the table was
    // appended.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir.File("source.pdf");
    testsupport::WriteFile(path, pdf);
    return path;
}

class RealPageTest : public DriveTest {};

TEST_F(RealPageTest, RenderedPagesBecomeTheirMirroredImages)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("qpdf");
    testsupport::TempDir work;
    std::string source = SourcePdf(work);
    testsupport::RunResult render = testsupport::RunTool(
        {"pdftoppm", "-r", "300", "-f", "1", "-l", "1", "-png", "-singlefile", source, work.File("page")}, 120);
    ASSERT_EQ(0, render.exitCode) << render.err;
    Bitmap rendered(FreeImage_Load(FIF_PNG, work.File("page.png").c_str(), 0));
    ASSERT_TRUE(rendered);
    // The 24-bit copy is what the converter receives, matching bpp = 24 in the record; the decoded
    // original is freed at once.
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
    // Mode 0 gives the grey page and mode 2 the colour page, in that order, so pdfimages names
    // them img-000 and img-001. The bitmap is saved again on every pass, since by the end spool
    // must hold nothing but job.pdf.
    for (int mode : {0, 2}) {
        SaveBmp(page.get(), "spool/page.bmp");
        PageImageW record{};
        std::u16string path = u"C:\\spool\\page.bmp";
        // The copy includes the terminating zero, size + 1 code units.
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
    // The expected size comes from the same function the job uses, so the test follows its
    // rounding; both pages must get it.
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
    // The colour page may differ from the source, so it only has to match the size and reach a
    // grey PSNR above 30.
    EXPECT_GT(GreyPsnr(mirrored.get(), colour.get(), false), 30.0) << "the colour page is close";
    EXPECT_EQ(std::set<std::string>{}, FilesIn()) << "no page image or temporary PDF is left";
    EXPECT_EQ(std::set<std::string>{"job.pdf"}, FilesIn("spool"));
}

}  // namespace
