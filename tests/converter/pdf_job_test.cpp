// Job assembly: page sizes, refused pages, the 4096-page record, the written PDF as real
// readers see it, the output move, temporary names, and the clean-up of failed writes.
#include "ConverterFixture.h"

#include "PageImage.h"
#include "PdfJob.h"

#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfImages.h"
#include "PdfStreams.h"

#include <csignal>
#include <cstring>
#include <regex>
#include <sys/resource.h>

using namespace convtest;

namespace {

PageImageW PreparedRecord(const std::string& path, int width, int height, int resolution, int mode)
{
    PageImageW record{};
    record.width = width;
    record.height = height;
    record.bpp = 8;
    record.resolution = resolution;
    record.color_mode = mode;
    std::u16string text = U16(path);
    std::memcpy(record.path, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return record;
}

class JobTest : public DriveTest {
protected:
    // A prepared grey PNG (or colour JPEG) in the root folder, as the preparation leaves it.
    PageImageW Prepared(const std::string& name, int width, int height, int resolution, int mode)
    {
        Bitmap colour = MakeBitmap(unsigned(width), unsigned(height), Gradient);
        Bitmap grey(FreeImage_ConvertTo8Bits(colour.get()));
        EXPECT_TRUE(mode == 2 ? FreeImage_Save(FIF_JPEG, colour.get(), Host(name).c_str(), 0)
                              : FreeImage_Save(FIF_PNG, grey.get(), Host(name).c_str(), 0));
        return PreparedRecord("\\" + name, width, height, resolution, mode);
    }

    PdfJobW* Begin(const std::string& output)
    {
        std::u16string path = U16(output);
        return pdf_job_begin(path.c_str());
    }

    // pdfinfo's page sizes, "W x H" each.
    std::vector<std::string> PageSizes(const std::string& pdf)
    {
        testsupport::RunResult r = testsupport::RunTool({"pdfinfo", "-f", "1", "-l", "9999", pdf});
        EXPECT_EQ(0, r.exitCode) << r.err;
        std::vector<std::string> sizes;
        std::regex line("Page +[0-9]+ size: +([0-9.]+ x [0-9.]+) pts");
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
            sizes.push_back((*it)[1]);
        return sizes;
    }
};

// ----------------------------------------------------------------------------------------------

TEST(PageSizeTest, PointsFollowTheRoundingOfBothSides)
{
    struct Case {
        int32_t width, height, resolution;
        bool ok;
        int32_t widthPoints, heightPoints;
    } cases[] = {
        {2480, 3508, 300, true, 595, 842},
        {1700, 2200, 200, true, 612, 792},
        // The width goes through a 32-bit float before 0.5 is added, the height does not.
        {203894, 203894, 7, true, 2097196, 2097195},
        {1, 1, 300, true, 0, 0},
        {4, 4, 600, true, 0, 0},
        {5, 5, 600, true, 1, 1},
        {100, 100, 0, false, 0, 0},
        {100, 100, -300, false, 0, 0},
        {INT32_MAX, INT32_MAX, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.resolution));
        int32_t w = -7, h = -7;
        ASSERT_EQ(c.ok, page_size_points(c.width, c.height, c.resolution, &w, &h));
        if (c.ok) {
            EXPECT_EQ(c.widthPoints, w);
            EXPECT_EQ(c.heightPoints, h);
        } else {
            EXPECT_EQ(-7, w) << "nothing stored";
        }
    }
}

// Pages are sized from the record and every page of the written file passes real readers.
TEST_F(JobTest, PagesGetTheirSizesAndTheFilePassesReaders)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    PageImageW a = Prepared("qvtemp1.png", 248, 351, 30, 0);
    PageImageW b = Prepared("qvtemp2.jpg", 170, 220, 20, 2);
    PageImageW c = Prepared("qvtemp3.png", 10, 20, 72, 1);
    EXPECT_EQ(1, pdf_job_add_page(job, &a));
    EXPECT_EQ(1, pdf_job_add_page(job, &b));
    EXPECT_EQ(1, pdf_job_add_page(job, &c));
    EXPECT_EQ(4, job->count);
    EXPECT_EQ(1, pdf_job_finish(job));

    std::string pdf = Host("out.pdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(pdf);
    EXPECT_TRUE(check.ok) << check.output;
    EXPECT_EQ((std::vector<std::string>{"595 x 842", "612 x 792", "10 x 20"}), PageSizes(pdf));
    EXPECT_EQ(std::set<std::string>{"out.pdf"}, FilesIn()) << "page images and temporary PDF are gone";
}

// A page whose size is not 1 to 32767 points, or whose resolution gives none, is refused
// before it is added: no page, nothing recorded, its prepared image deleted.
TEST_F(JobTest, PagesOutsideTheSizeLimitsAreRefused)
{
    REQUIRE_TOOL("pdfinfo");
    struct Case {
        const char* name;
        int width, height, resolution;
    } cases[] = {
        {"width beyond 32767 points", 203894, 10, 7},
        {"height beyond 32767 points", 10, 455112, 1000},
        {"rounds to 0", 1, 1, 300},
        {"resolution 0", 100, 100, 0},
        {"negative resolution", 100, 100, -1},
    };
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared("qvtemp9.png", 4, 4, 72, 0);
        PageImageW record = PreparedRecord("\\qvtemp9.png", c.width, c.height, c.resolution, 0);
        EXPECT_EQ(0, pdf_job_add_page(job, &record));
        EXPECT_EQ(1, job->count);
        EXPECT_FALSE(testsupport::FileExists(Host("qvtemp9.png")));
    }
    PageImageW fine = Prepared("qvtemp10.png", 72, 144, 72, 0);
    EXPECT_EQ(1, pdf_job_add_page(job, &fine));
    ASSERT_EQ(1, pdf_job_finish(job));
    EXPECT_EQ(std::vector<std::string>{"72 x 144"}, PageSizes(Host("out.pdf")));
}

// An image the library cannot load passes its error on; the job gets no page for it, drops the
// image file and goes on.
TEST_F(JobTest, AnImageThatFailsLeavesNoPageAndTheJobGoesOn)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    struct Case {
        const char* name;
        const char* content;
        int mode;
    } cases[] = {{"not a PNG", "plain text", 0}, {"not a JPEG", "plain text", 2}, {"missing", nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content)
            testsupport::WriteFile(Host("qvtemp5.png"), c.content);
        PageImageW bad = PreparedRecord("\\qvtemp5.png", 72, 72, 72, c.mode);
        EXPECT_THROW(pdf_job_add_page(job, &bad), PdfException);
        EXPECT_EQ(1, job->count);
        EXPECT_FALSE(testsupport::FileExists(Host("qvtemp5.png")));
    }
    PageImageW good = Prepared("qvtemp6.png", 72, 72, 72, 0);
    EXPECT_EQ(1, pdf_job_add_page(job, &good));
    ASSERT_EQ(1, pdf_job_finish(job));
    EXPECT_TRUE(testsupport::QpdfCheck(Host("out.pdf")).ok);
    EXPECT_EQ(std::vector<std::string>{"72 x 72"}, PageSizes(Host("out.pdf")));
}

// The record holds 4096 pages; a further page is refused without touching the record.
TEST_F(JobTest, AJobHoldsAtMost4096Pages)
{
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    Bitmap grey(FreeImage_ConvertTo8Bits(MakeBitmap(1, 1, Gradient).get()));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, grey.get(), Host("qvtemp1.png").c_str(), 0));
    std::string bytes = testsupport::ReadFile(Host("qvtemp1.png"));
    PageImageW record = PreparedRecord("\\qvtemp1.png", 72, 72, 72, 0);
    for (int page = 1; page <= kMaxJobPages; ++page) {
        testsupport::WriteFile(Host("qvtemp1.png"), bytes);
        ASSERT_EQ(1, pdf_job_add_page(job, &record)) << "page " << page;
    }
    EXPECT_EQ(kMaxJobPages + 1, job->count);
    testsupport::WriteFile(Host("qvtemp1.png"), bytes);
    EXPECT_EQ(0, pdf_job_add_page(job, &record));
    EXPECT_EQ(kMaxJobPages + 1, job->count);
    EXPECT_FALSE(testsupport::FileExists(Host("qvtemp1.png")));
    pdf_job_drop(job);
}

// A job with no page still writes a valid PDF and moves it to the output path.
TEST_F(JobTest, AJobWithoutPagesWritesAnEmptyDocument)
{
    REQUIRE_TOOL("qpdf");
    PdfJobA* job = pdf_job_begin("C:\\empty.pdf");
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(1, pdf_job_finish(job));
    EXPECT_TRUE(testsupport::QpdfCheck(Host("empty.pdf")).ok);
    EXPECT_EQ(std::set<std::string>{"empty.pdf"}, FilesIn());
}

// An output path that already holds a file keeps it; the new PDF stays in the root folder.
TEST_F(JobTest, AnExistingOutputIsNeverReplaced)
{
    FreezeTick(500);
    testsupport::WriteFile(Host("out.pdf"), "older document");
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    PageImageW page = Prepared("qvtemp1.png", 72, 72, 72, 0);
    ASSERT_EQ(1, pdf_job_add_page(job, &page));
    EXPECT_EQ(0, pdf_job_finish(job));
    EXPECT_EQ("older document", testsupport::ReadFile(Host("out.pdf")));
    EXPECT_EQ((std::set<std::string>{"out.pdf", "qvtemp500.pdf"}), FilesIn());
    EXPECT_EQ("%PDF-1.2", testsupport::ReadFile(Host("qvtemp500.pdf")).substr(0, 8));
}

// Jobs finished within one tick, and a temporary PDF left by an earlier run, never share a
// file: each job writes a name of its own and reaches its own output.
TEST_F(JobTest, JobsInOneTickNeverShareATemporaryFile)
{
    FreezeTick(900);
    testsupport::WriteFile(Host("qvtemp900.pdf"), "left from an earlier run");
    PdfJobW* first = Begin("C:\\first.pdf");
    PdfJobA* second = pdf_job_begin("C:\\second.pdf");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    PageImageW a = Prepared("qvtemp1.png", 72, 72, 72, 0);
    ASSERT_EQ(1, pdf_job_add_page(first, &a));
    EXPECT_EQ(1, pdf_job_finish(first));
    EXPECT_EQ(1, pdf_job_finish(second));
    EXPECT_EQ("left from an earlier run", testsupport::ReadFile(Host("qvtemp900.pdf")));
    EXPECT_EQ((std::set<std::string>{"first.pdf", "second.pdf", "qvtemp900.pdf"}), FilesIn());
    EXPECT_NE(testsupport::ReadFile(Host("first.pdf")), testsupport::ReadFile(Host("second.pdf")));
}

// An output path that does not fit its slot is refused rather than cut to another path.
TEST_F(JobTest, AnOutputPathTooLongForItsSlotIsRefused)
{
    std::string longPath = "C:\\" + std::string(MAX_PATH, 'a') + ".pdf";
    EXPECT_EQ(nullptr, Begin(longPath));
    std::string fits = "C:\\" + std::string(MAX_PATH - 8, 'a') + ".pdf";
    ASSERT_EQ(size_t(MAX_PATH - 1), fits.size());
    PdfJobW* job = Begin(fits);
    ASSERT_NE(nullptr, job);
    pdf_job_drop(job);
}

// Dropping a job frees its document and deletes its page images, and nothing else.
TEST_F(JobTest, DroppingAJobDeletesItsPageImagesOnly)
{
    testsupport::WriteFile(Host("keep.txt"), "not the job's");
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    PageImageW a = Prepared("qvtemp1.png", 72, 72, 72, 0);
    PageImageW b = Prepared("qvtemp2.jpg", 72, 72, 72, 2);
    ASSERT_EQ(1, pdf_job_add_page(job, &a));
    ASSERT_EQ(1, pdf_job_add_page(job, &b));
    pdf_job_drop(job);
    EXPECT_EQ(std::set<std::string>{"keep.txt"}, FilesIn());
}

// A write that fails (here the file-size limit cuts it) frees the document, deletes the page
// images and the partial temporary PDF, and passes the error on. Run in a child so the limit
// stays there; under the leak checker the child's exit also proves everything was freed.
// The samples of 8-bit pages are compressed while the job goes on, some pages still in flight
// when the next is added; what reaches the file must be, byte for byte, the one zlib stream
// that the writer's own deflate makes of each page's samples, in page order, with JPEG pages
// in between left as they are.
TEST_F(JobTest, GreyPagesReachTheFileAsTheWritersDeflateMakesThem)
{
    REQUIRE_TOOL("qpdf");
    PdfJobW* job = Begin("C:\\out.pdf");
    ASSERT_NE(nullptr, job);
    const int sizes[][2] = {{700, 900}, {64, 48}, {1200, 400}, {300, 300}, {5, 7}};
    std::vector<std::string> expected;
    int n = 0;
    for (const auto& size : sizes) {
        std::string name = "qvtemp" + std::to_string(++n) + ".png";
        PageImageW page = Prepared(name, size[0], size[1], 72, 0);
        PdfDoc reference;
        reference.CreateDocument();
        PdfPngImage image(&reference);
        image.LoadFromFile(Host(name).c_str());
        PdfMemStream deflated;
        image.GetData()->DeflateToStream(&deflated, nullptr);
        std::string bytes;
        for (int i = 0; i < deflated.GetBlockCount(); ++i) {
            int length = 0;
            const unsigned char* block = deflated.GetBlock(i, &length);
            bytes.append(reinterpret_cast<const char*>(block), size_t(length));
        }
        expected.push_back(bytes);
        ASSERT_EQ(1, pdf_job_add_page(job, &page)) << name;
        if (n == 2) {
            PageImageW jpeg = Prepared("qvtemp-colour.jpg", 200, 100, 72, 2);
            ASSERT_EQ(1, pdf_job_add_page(job, &jpeg));
        }
    }
    ASSERT_EQ(1, pdf_job_finish(job));

    std::string pdf = testsupport::ReadFile(Host("out.pdf"));
    const std::string head = "/Filter [/FlateDecode ]\r\n>>\r\nstream\r\n";
    std::vector<std::string> written;
    for (size_t at = pdf.find(head); at != std::string::npos; at = pdf.find(head, at + 1)) {
        size_t start = at + head.size();
        size_t end = pdf.find("endstream\r\nendobj", start);
        ASSERT_NE(std::string::npos, end);
        written.push_back(pdf.substr(start, end - start));
    }
    ASSERT_EQ(expected.size(), written.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == written[i]) << "page image " << i + 1 << " differs";
    testsupport::CheckResult check = testsupport::QpdfCheck(Host("out.pdf"));
    EXPECT_TRUE(check.ok) << check.output;
}

// A job dropped, or failing, while its pages are still being compressed waits for that work
// and frees it (the sanitizer build sees any buffer used after its image is gone).
TEST_F(JobTest, ADroppedJobWaitsForThePagesItIsCompressing)
{
    for (int pages : {1, 2, 5}) {
        PdfJobW* job = Begin("C:\\out.pdf");
        ASSERT_NE(nullptr, job);
        for (int i = 1; i <= pages; ++i) {
            PageImageW page = Prepared("qvtemp" + std::to_string(i) + ".png", 1500, 1500, 150, 0);
            ASSERT_EQ(1, pdf_job_add_page(job, &page));
        }
        pdf_job_drop(job);
        EXPECT_TRUE(FilesIn().empty()) << pages << " pages";
    }
}

TEST_F(JobTest, AFailedWriteCleansUpAndPassesTheErrorOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this] {
        PdfJobW* job = Begin("C:\\out.pdf");
        if (job == nullptr)
            std::_Exit(10);
        PageImageW a = Prepared("qvtemp1.png", 300, 300, 72, 0);
        PageImageW b = Prepared("qvtemp2.jpg", 300, 300, 72, 2);
        if (pdf_job_add_page(job, &a) != 1 || pdf_job_add_page(job, &b) != 1)
            std::_Exit(11);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool thrown = false;
        try {
            pdf_job_finish(job);
        } catch (const PdfException& e) {
            thrown = e.GetCode() == PDF_ERR_FILE;
        }
        if (!thrown)
            std::_Exit(12);
        if (!FilesIn().empty())
            std::_Exit(13);
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
