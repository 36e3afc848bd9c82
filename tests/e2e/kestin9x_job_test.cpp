// kestin9x end to end: the real executable on a fresh drive, driven by page files placed here
// or by page-producer pagefiles; the files left and removed, the exit code, and the PDF with
// qpdf, pdfinfo and pdfimages.
#include "kestin9x_support.h"

using namespace e2e9x;

namespace {

const int kRunLimitMs = 60000;

// Page files present before the start; what must come of them.
struct PlacedCase {
    const char* name;
    std::vector<std::string> fields;  // command line; "OUT" stands for the output PDF
    std::string leading;              // characters before the first field
    std::vector<int> pages;           // page numbers placed in Temp (with the end marker)
    int expectPages;
    std::set<std::string> expectLeft;  // files left in Temp
    int expectWidth;                  // pixel width of each image in the PDF
    const char* expectColor;          // pdfimages' colour column
};

// Test names show the case, not its bytes.
void PrintTo(const PlacedCase& c, std::ostream* os) { *os << c.name; }

class Kestin9xPlacedTest : public Kestin9xTest, public ::testing::WithParamInterface<PlacedCase> {};

TEST_P(Kestin9xPlacedTest, ConvertsTheUnbrokenRunOfPages)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfimages");
    const PlacedCase& c = GetParam();
    const std::string job = c.fields[0];
    for (int n : c.pages)
        PutPage(job, n);
    PutEnd(job);
    std::vector<std::string> fields = c.fields;
    for (std::string& f : fields)
        if (f == "OUT")
            f = Output("out.pdf");

    Kestin9xProcess run(c.leading + Tabbed(fields), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(0, run.WaitExit(kRunLimitMs)) << run.Stderr();

    EXPECT_EQ(c.expectLeft, FilesIn("WINDOWS/Temp"));  // pages taken and the end marker deleted
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));   // prepared images and temporary PDF gone
    ExpectSoundPdf(Output("out.pdf"));
    EXPECT_EQ(c.expectPages, PageCount(Output("out.pdf")));
    std::vector<ListedImage> images = ListImages(Output("out.pdf"));
    ASSERT_EQ(size_t(c.expectPages), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(int(i) + 1, images[i].page);
        EXPECT_EQ(c.expectWidth, images[i].width);
        EXPECT_EQ(c.expectColor, images[i].color);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestin9xPlacedTest,
    ::testing::Values(
        // Enlarged twice by repetition, saved grey.
        PlacedCase{"PagesAlreadyThere", {"job1", "OUT", "300", "600", "1"}, "", {1, 2}, 2, {}, 48, "gray"},
        PlacedCase{"GapStopsTheRun", {"job1", "OUT", "300", "0", "2"}, "", {1, 3}, 1, {"job1.3"}, 24, "rgb"},
        PlacedCase{"LeadingBlanksAreNoPartOfTheName", {"job2", "OUT", "72", "0", "2"}, " \t \x01", {1}, 1, {}, 24, "rgb"},
        PlacedCase{"SixthFieldIgnored", {"job3", "OUT", "72", "0", "0", "extra", "more"}, "", {1, 2}, 2, {}, 24, "gray"}),
    [](const ::testing::TestParamInfo<PlacedCase>& info) { return std::string(info.param.name); });

// Command lines that must be refused before any file is touched.
struct RefusedCase {
    const char* name;
    std::string line;
};

// Test names show the case, not its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Kestin9xRefusedTest : public Kestin9xTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Kestin9xRefusedTest, RefusesWithoutTouchingAFile)
{
    // Files a cut or climbing name could reach: the Temp folder's own and the drive root's.
    PutPage("job", 1);
    PutEnd("job");
    testsupport::WriteFile(Host("job.1"), "not a page");
    std::set<std::string> tempBefore = FilesIn("WINDOWS/Temp"), rootBefore = FilesIn("");

    std::string line = GetParam().line;
    size_t at = line.find("OUT");
    if (at != std::string::npos)
        line.replace(at, 3, Output("out.pdf"));
    Kestin9xProcess run(line, Errors());
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(2, run.WaitExit(kRunLimitMs));
    std::string err = run.Stderr();
    EXPECT_EQ(0u, err.find("kestin9x: refused to start: ")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ(tempBefore, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(rootBefore, FilesIn(""));
    EXPECT_FALSE(FileExists(Output("out.pdf")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kestin9xRefusedTest,
    ::testing::Values(
        RefusedCase{"LineOver259", "job\tOUT\t300\t0\t2\t" + std::string(300, 'x')},
        RefusedCase{"JobOver127", std::string(128, 'j') + "\tOUT\t300\t0\t2"},
        RefusedCase{"JobWithBackslash", "..\\job\tOUT\t300\t0\t2"},
        RefusedCase{"JobWithSlash", "x/../job\tOUT\t300\t0\t2"},
        RefusedCase{"JobWithDrive", "C:job\tOUT\t300\t0\t2"},
        RefusedCase{"JobWithDotDot", "..job\tOUT\t300\t0\t2"},
        RefusedCase{"NoOutputPath", "job"},
        RefusedCase{"EmptyOutputPath", "job\t\t300\t0\t2"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(Kestin9xTest, EmptyCommandLineEndsAtOnce)
{
    PutPage("job", 1);
    Kestin9xProcess run(" \t ", Errors());
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(0, run.WaitExit(kRunLimitMs));
    EXPECT_EQ(std::set<std::string>{"job.1"}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
}

TEST_F(Kestin9xTest, FewerThanFiveFieldsCountMissingNumbersAsZero)
{
    // Resolution 0: every page is refused, and the job still ends with an empty document; the
    // exit code tells that pages are missing.
    REQUIRE_TOOL("qpdf");
    PutPage("job", 1);
    PutEnd("job");
    Kestin9xProcess run(Tabbed({"job", Output("out.pdf")}), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(3, run.WaitExit(kRunLimitMs)) << run.Stderr();
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
    ExpectSoundPdf(Output("out.pdf"));
    EXPECT_EQ(0, PageCount(Output("out.pdf")));
}

TEST_F(Kestin9xTest, LongJobNameWorksPastTheOldOpenLimit)
{
    // "C:\WINDOWS\Temp\" + 127 characters + ".1" is far past 128 characters.
    REQUIRE_TOOL("qpdf");
    const std::string job(127, 'n');
    PutPage(job, 1);
    PutEnd(job);
    Kestin9xProcess run(Tabbed({job, Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(0, run.WaitExit(kRunLimitMs)) << run.Stderr();
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(1, PageCount(Output("out.pdf")));
}

TEST_F(Kestin9xTest, PageStillHeldOpenIsTakenOnceClosed)
{
    REQUIRE_TOOL("qpdf");
    // The producer is still writing page 1: it holds the file with exclusive sharing.
    Bitmap page = MakePage(24, 16, 1);
    const std::string staging = Output("page.bmp");
    SaveBmp(page.get(), staging);
    std::string bytes = testsupport::ReadFile(staging);
    HANDLE held = CreateFileA("C:\\WINDOWS\\Temp\\job.1", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    DWORD done = 0;
    WriteFile(held, bytes.data(), DWORD(bytes.size() / 2), &done, nullptr);

    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    // Several polls go by and the half-written page stays where it is.
    EXPECT_FALSE(WaitFor([&] { return !FileExists(Temp("job.1")); }, 600));
    WriteFile(held, bytes.data() + done, DWORD(bytes.size() - done), &done, nullptr);
    CloseHandle(held);
    ASSERT_TRUE(WaitFor([&] { return !FileExists(Temp("job.1")); }, 10000)) << "page never taken";
    PutEnd("job");
    ASSERT_EQ(0, run.WaitExit(kRunLimitMs)) << run.Stderr();
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    ExpectSoundPdf(Output("out.pdf"));
    std::vector<ListedImage> images = ListImages(Output("out.pdf"));
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(24, images[0].width);
    EXPECT_EQ(16, images[0].height);
}

TEST_F(Kestin9xTest, StaleEndMarkerEndsANewJobEarly)
{
    // A property of the protocol: the marker left by an earlier run counts for the new one.
    REQUIRE_TOOL("qpdf");
    PutEnd("job");
    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(0, run.WaitExit(kRunLimitMs)) << run.Stderr();
    EXPECT_EQ(0, PageCount(Output("out.pdf")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
}

TEST_F(Kestin9xTest, FailedWriteEndsCleanlyWithExitCode1)
{
    REQUIRE_TOOL("qpdf");
    // A reference run tells how large the PDF of this job is; the failing run may write files
    // only a little smaller than that, so the page image fits and the PDF does not.
    auto place = [this] {
        PutPage("job", 1, 64, 64);
        PutEnd("job");
    };
    place();
    {
        Kestin9xProcess reference(Tabbed({"job", Output("ref.pdf"), "72", "0", "2"}), Errors());
        ASSERT_EQ(0, reference.WaitExit(kRunLimitMs)) << reference.Stderr();
    }
    struct stat st;
    ASSERT_EQ(0, stat(Output("ref.pdf").c_str(), &st));
    place();
    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors(), long(st.st_size) - 100);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(1, run.WaitExit(kRunLimitMs));
    std::string err = run.Stderr();
    EXPECT_NE(std::string::npos, err.find("kestin9x: cannot write the PDF")) << err;
    EXPECT_FALSE(FileExists(Output("out.pdf")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));  // page image and temporary PDF deleted
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
}

TEST_F(Kestin9xTest, PageProducerDrivesAJob)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfimages");
    std::vector<std::string> args = {ProducerExe(), "pagefiles", "--job", "doc", "--pdf", Output("out.pdf"),
                                     "--resol", "72", "--color-mode", "0", "--exe", Kestin9xExe()};
    for (int n = 1; n <= 3; ++n) {
        Bitmap page = MakePage(32, 20, unsigned(n));
        SaveBmp(page.get(), Output("p" + std::to_string(n) + ".bmp"));
        args.push_back(Output("p" + std::to_string(n) + ".bmp"));
    }
    testsupport::RunResult result = testsupport::RunTool(args, 120);
    ASSERT_EQ(0, result.exitCode) << result.err;
    ExpectSoundPdf(Output("out.pdf"));
    std::vector<ListedImage> images = ListImages(Output("out.pdf"));
    ASSERT_EQ(3u, images.size());
    for (const ListedImage& image : images) {
        EXPECT_EQ(32, image.width);
        EXPECT_EQ("gray", image.color);
        EXPECT_EQ(8, image.bpc);
    }
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));

    // A second job into the same output: kestin9x keeps the existing file, and both it and
    // the producer name the file in the root folder that the new PDF stays as.
    args[5] = Output("out.pdf");
    args[3] = "doc2";
    testsupport::RunResult again = testsupport::RunTool(args, 120);
    EXPECT_EQ(3, again.exitCode);
    std::set<std::string> root = FilesIn("");
    ASSERT_EQ(1u, root.size()) << again.err;
    const std::string stays = "C:\\" + *root.begin();
    EXPECT_EQ(0u, root.begin()->find("qvtemp"));
    EXPECT_NE(std::string::npos, again.err.find("kestin9x: the PDF stays as " + stays +
                                                ": the output path is taken or unusable\n"))
        << again.err;
    EXPECT_NE(std::string::npos, again.err.find("already existed: it is unchanged and the new PDF "
                                                "stays as " + stays + "\n"))
        << again.err;
}

TEST_F(Kestin9xTest, PageProducerReportsARefusedJob)
{
    testsupport::RunResult result = testsupport::RunTool(
        {ProducerExe(), "pagefiles", "--job", "doc", "--pdf", Output("out.pdf") + std::string(300, 'x'),
         "--exe", Kestin9xExe()},
        60);
    EXPECT_EQ(2, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("longer than 259")) << result.err;
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
}

}  // namespace
