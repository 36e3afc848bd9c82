// kestin9x in-process: the command line, the names, the readiness test, the preparation's
// kestin9x build, and whole runs whose sleeps are counted (and used to play the producer)
// through the stand-in's clock hook, so the end rule is checked without real waits.
#include "../converter/ConverterFixture.h"

#include "Kestin9x.h"
#include "program_resources.h"
#include "win32_test.h"

#include <cstring>

using namespace convtest;

namespace {

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::string line;
    bool accepted;
    // The expected job name and output path. "BlanksInsideKept" shows that blanks inside a field
    // survive, while "LeadingControls" shows that leading blanks and control characters before the
    // job are dropped.
    std::string job, output;
    // The expected numbers are read the way atoi reads them and saturated to 32 bits: "  +72dpi"
    // gives 72, "abc" gives 0, 99999999999 gives INT32_MAX, and a missing field gives 0.
    int32_t resolution, app_resolution, color_mode;
};

// Test names show the case, not its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Runs ReadsFieldsOrRefuses once for each LineCase listed below.
class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsFieldsOrRefuses)
{
    const LineCase& c = GetParam();
    Kestin9xCommandLine fields;
    const char* why = nullptr;
    // The parser's reason goes into the failure message, so an unexpected refusal shows why; on
    // acceptance `why` may stay null.
    ASSERT_EQ(c.accepted, parse_command_line(c.line.c_str(), &fields, &why)) << (why ? why : "");
    if (!c.accepted) {
        // A refusal must always come with a reason, and the reason must be a single line with no
        // newline in it.
        ASSERT_NE(nullptr, why);
        EXPECT_EQ(nullptr, std::strchr(why, '\n'));
        return;
    }
    // The expected fields are compared only for accepted lines; refused cases carry empty strings
    // and zeros that are never read.
    EXPECT_EQ(c.job, fields.job);
    EXPECT_EQ(c.output, fields.output);
    EXPECT_EQ(c.resolution, fields.resolution);
    EXPECT_EQ(c.app_resolution, fields.app_resolution);
    EXPECT_EQ(c.color_mode, fields.color_mode);
}

// The longest job name the parser accepts: 127 characters pass, and JobOf128 adds one more and is
// refused.
const std::string k127(127, 'j');
// The fixed head "job\tout.pdf\t300\t0\t2\t" is 20 characters, so 239 more make 259, the longest
// accepted line; the ignored sixth field only pads it out, and LineOf260 adds one character and is
// refused.
const std::string kLine259 = "job\tout.pdf\t300\t0\t2\t" + std::string(259 - 20, 'x');

// Each instance is named by its case's name field, so every name field must be a valid test-name
// suffix and unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        LineCase{"Five", "job1\tC:\\out.pdf\t300\t600\t1", true, "job1", "C:\\out.pdf", 300, 600, 1},
        LineCase{"LeadingControls", " \t\x01\x1f job\to\t1\t2\t3", true, "job", "o", 1, 2, 3},
        LineCase{"SixAndMore", "job\to\t1\t2\t3\t4\t5", true, "job", "o", 1, 2, 3},
        LineCase{"TwoFieldsNumbersZero", "job\to", true, "job", "o", 0, 0, 0},
        LineCase{"FourFields", "job\to\t300\t600", true, "job", "o", 300, 600, 0},
        LineCase{"AtoiReading", "job\to\t  +72dpi\t-5\tabc", true, "job", "o", 72, -5, 0},
        LineCase{"Saturates", "job\to\t99999999999\t-99999999999\t2147483648", true, "job", "o",
                 INT32_MAX, INT32_MIN, INT32_MAX},
        LineCase{"BlanksInsideKept", "my job\tC:\\my out.pdf\t1\t0\t2", true, "my job", "C:\\my out.pdf", 1, 0, 2},
        LineCase{"JobOf127", k127 + "\to\t1\t0\t2", true, k127, "o", 1, 0, 2},
        LineCase{"LineOf259", kLine259, true, "job", "out.pdf", 300, 0, 2},
        LineCase{"LineOf260", kLine259 + "x", false, "", "", 0, 0, 0},
        LineCase{"JobOf128", k127 + "j\to\t1\t0\t2", false, "", "", 0, 0, 0},
        LineCase{"NoOutput", "job", false, "", "", 0, 0, 0},
        LineCase{"EmptyOutput", "job\t\t1", false, "", "", 0, 0, 0},
        LineCase{"Backslash", "a\\b\to", false, "", "", 0, 0, 0},
        LineCase{"Slash", "a/b\to", false, "", "", 0, 0, 0},
        LineCase{"Colon", "C:b\to", false, "", "", 0, 0, 0},
        LineCase{"DotDot", "a..b\to", false, "", "", 0, 0, 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Kestin9xNames, AreFormattedWholeOrNotAtAll)
{
    char name[MAX_PATH];
    // A page file is named <Windows folder>\Temp\<job>.<page number>; the end marker uses "END" in
    // place of the number.
    ASSERT_TRUE(format_page_file_name(name, "C:\\WINDOWS", "job1", 12));
    EXPECT_STREQ("C:\\WINDOWS\\Temp\\job1.12", name);
    ASSERT_TRUE(format_end_marker_name(name, "C:\\WINDOWS", "job1"));
    EXPECT_STREQ("C:\\WINDOWS\\Temp\\job1.END", name);

    // 16 + job + ".END": a job of 239 characters gives exactly 259.
    const std::string fits(239, 'n');
    EXPECT_TRUE(format_end_marker_name(name, "C:\\WINDOWS", fits.c_str()));
    EXPECT_EQ(259u, std::strlen(name));
    EXPECT_FALSE(format_end_marker_name(name, "C:\\WINDOWS", (fits + "n").c_str()));
    EXPECT_STREQ("", name);
    // ".999" is as long as ".END", so page 999 of the 239-character job also fills exactly 259;
    // page 1000 needs 260, fails, and leaves the buffer empty, just as the failed marker name did.
    EXPECT_TRUE(format_page_file_name(name, "C:\\WINDOWS", fits.c_str(), 999));
    EXPECT_FALSE(format_page_file_name(name, "C:\\WINDOWS", fits.c_str(), 1000));
    EXPECT_STREQ("", name);
}

// ---------------------------------------------------------------------------------------------
// Readiness test
// ---------------------------------------------------------------------------------------------

// A drive with its Windows folder and Temp folder in place.
class Drive9xTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        // The mkdir calls must succeed, so each test starts on a drive without these folders and
        // creates them itself.
        ASSERT_EQ(0, mkdir(Host("WINDOWS").c_str(), 0700));
        ASSERT_EQ(0, mkdir(Host("WINDOWS/Temp").c_str(), 0700));
    }
};

class PageFileReadyTest : public Drive9xTest {};

TEST_F(PageFileReadyTest, OnlyAClosedExistingFileIsReady)
{
    // A long name: well past the 128 characters of the 16-bit-era open.
    const std::string name = "C:\\WINDOWS\\Temp\\" + std::string(180, 'p') + ".1";
    // A file that does not exist yet is not ready.
    EXPECT_EQ(0, page_file_ready(name.c_str()));

    // An open writer makes the file not ready whether it holds the file exclusively or shares it
    // for reading and writing.
    for (DWORD share : {DWORD(0), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, writer);
        EXPECT_EQ(0, page_file_ready(name.c_str())) << "share " << share;
        CloseHandle(writer);
    }
    // Once the writer is closed the file counts as ready.
    EXPECT_EQ(1, page_file_ready(name.c_str()));
    // The test leaves the file closed and in place.
    EXPECT_EQ(1, page_file_ready(name.c_str()));
    // DeleteFileA succeeding shows that page_file_ready left the file in place.
    EXPECT_TRUE(DeleteFileA(name.c_str()));
}

// ---------------------------------------------------------------------------------------------
// Preparation, kestin9x build
// ---------------------------------------------------------------------------------------------

class Prepare9xTest : public Drive9xTest {
protected:
    // Builds the record the producer side would hand over: the path plus the three numbers, with
    // the measurements preset to -7 so the test can tell whether preparation filled them in.
    PageImageA Record(const std::string& path, int32_t r, int32_t a, int32_t c)
    {
        PageImageA image;
        std::memset(&image, 0, sizeof image);
        image.width = -7;  // what the producer's side never said; must be replaced
        image.height = -7;
        image.bpp = -7;
        image.resolution = r;
        image.app_resolution = a;
        image.color_mode = c;
        // snprintf truncates to the path buffer and always ends it with a zero.
        std::snprintf(image.path, sizeof image.path, "%s", path.c_str());
        return image;
    }
};

TEST_F(Prepare9xTest, SizeAndDepthComeFromTheBitmapAndTheNameIsTheSignedTick)
{
    Bitmap colour = MakeBitmap(100, 50, Gradient);
    SaveBmp(colour.get(), "WINDOWS/Temp/job.1");
    FreezeTick(0xFFFFFFF0u);  // -16 as a signed 32-bit number
    PageImageA image = Record("C:\\WINDOWS\\Temp\\job.1", 200, 600, 1);
    // Returns 1 when the page image was made. Here app_resolution 600 over resolution 200 triples
    // each side, so 100 x 50 becomes 300 x 150, and the record's resolution becomes the 600.
    ASSERT_EQ(1, prepare_page_image_9x(&image));
    // The new name starts with a backslash, which places the file at the drive's root; the test
    // therefore loads it as Host(path + 1).
    EXPECT_STREQ("\\-16.png", image.path);
    EXPECT_EQ(300, image.width);
    EXPECT_EQ(150, image.height);
    EXPECT_EQ(24, image.bpp);
    EXPECT_EQ(600, image.resolution);
    EXPECT_EQ(std::set<std::string>{"-16.png"}, FilesIn());
    // The source bitmap in Temp is deleted once it has been used.
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    Bitmap saved(FreeImage_Load(FIF_PNG, Host("-16.png").c_str(), 0));
    ASSERT_TRUE(saved);
    // Colour mode 1 is saved as an 8-bit PNG even though the record reports 24 bits.
    EXPECT_EQ(8u, FreeImage_GetBPP(saved.get()));
    EXPECT_EQ(300u, FreeImage_GetWidth(saved.get()));
}

TEST_F(Prepare9xTest, AnyDepthReachesTheRepetitionAs24Bits)
{
    Bitmap colour = MakeBitmap(5, 3, Gradient);
    // Every source depth must come out 24 bits deep and tripled, since app_resolution 300 over
    // resolution 100 gives the same factor of three.
    for (int bpp : {1, 4, 8, 16, 32}) {
        SCOPED_TRACE(bpp);
        Bitmap page = AtDepth(colour.get(), bpp);
        ASSERT_TRUE(page);
        SaveBmp(page.get(), "WINDOWS/Temp/job.1");
        PageImageA image = Record("C:\\WINDOWS\\Temp\\job.1", 100, 300, 1);
        ASSERT_EQ(1, prepare_page_image_9x(&image));
        EXPECT_EQ(15, image.width);
        EXPECT_EQ(9, image.height);
        // Each source pixel three times across and down, mirrored: compare with the source
        // made 24-bit and reduced to 8 bits the same way.
        Bitmap expected24(FreeImage_ConvertTo24Bits(page.get()));
        Bitmap saved(FreeImage_Load(FIF_PNG, Host(image.path + 1).c_str(), 0));
        ASSERT_TRUE(saved);
        // The reference goes through the same 24-bit-then-8-bit reduction, so the pixels can be
        // compared exactly.
        Bitmap source8(FreeImage_ConvertTo8Bits(expected24.get()));
        for (unsigned y = 0; y < 9; ++y)
            for (unsigned x = 0; x < 15; ++x)
                ASSERT_EQ(PixelAt(source8.get(), x / 3, 2 - y / 3), PixelAt(saved.get(), x, y))
                    << x << "," << y;
        // Removes this depth's saved image before the next depth writes its own.
        DeleteFileA(image.path);
    }
}

TEST_F(Prepare9xTest, BitmapThatDoesNotLoadGivesNoPageAndNoMeasurements)
{
    // Both an empty file and a file that only starts like a bitmap fail to load.
    for (const char* content : {"", "BM not a bitmap"}) {
        testsupport::WriteFile(Host("WINDOWS/Temp/job.1"), content);
        PageImageA image = Record("C:\\WINDOWS\\Temp\\job.1", 300, 0, 2);
        // A failed load returns 0, leaves the -7 measurements alone, writes nothing at the root,
        // and still deletes the source.
        EXPECT_EQ(0, prepare_page_image_9x(&image));
        EXPECT_EQ(-7, image.width);
        EXPECT_EQ(-7, image.height);
        EXPECT_EQ(-7, image.bpp);
        EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));  // deleted all the same
        EXPECT_EQ(std::set<std::string>{}, FilesIn());
    }
    // A page file that is missing altogether also gives 0 and leaves the measurements unset.
    PageImageA missing = Record("C:\\WINDOWS\\Temp\\job.9", 300, 0, 2);
    EXPECT_EQ(0, prepare_page_image_9x(&missing));
    EXPECT_EQ(-7, missing.width);
}

TEST_F(Prepare9xTest, ColourPageGoesToTheJpegWriterAtItsOwnDepth)
{
    Bitmap colour = MakeBitmap(40, 30, Gradient);
    SaveBmp(colour.get(), "WINDOWS/Temp/job.1");
    FreezeTick(1234);
    PageImageA image = Record("C:\\WINDOWS\\Temp\\job.1", 300, 0, 2);
    // Colour mode 2 takes the JPEG path, named from the frozen tick 1234.
    ASSERT_EQ(1, prepare_page_image_9x(&image));
    EXPECT_STREQ("\\1234.jpg", image.path);
    EXPECT_EQ(24, image.bpp);
    Bitmap saved(FreeImage_Load(FIF_JPEG, Host("1234.jpg").c_str(), 0));
    ASSERT_TRUE(saved);
    EXPECT_EQ(24u, FreeImage_GetBPP(saved.get()));
    // The check is against a PSNR above 30 dB, because JPEG is lossy and exact pixels cannot be
    // expected.
    EXPECT_GT(GreyPsnr(colour.get(), saved.get(), true), 30.0);
}

// ---------------------------------------------------------------------------------------------
// Whole runs, with the sleeps counted
// ---------------------------------------------------------------------------------------------

class RunTest : public Drive9xTest {
protected:
    void SetUp() override
    {
        Drive9xTest::SetUp();
        // Loads the kestin9x resources, so the runs can find the progress and about dialogs by
        // their IDs.
        register_program_resources(ProgramVariant::kestin9x);
        platform_test_reset_ui();
    }
    void TearDown() override
    {
        platform_test_reset_ui();
        Drive9xTest::TearDown();
    }

    // Each page number gets its own colour pattern, and the file is named <job>.<n> in Temp, the
    // form format_page_file_name produces.
    void PutPage(const std::string& job, int n)
    {
        Bitmap page = MakeBitmap(24, 16, [n](unsigned x, unsigned y) {
            return Rgb{int(x * 9 + n * 30) % 256, int(y * 13) % 256, n * 50 % 256};
        });
        SaveBmp(page.get(), "WINDOWS/Temp/" + job + "." + std::to_string(n));
    }
    // The end marker is an empty <job>.END file; only its presence matters.
    void PutEnd(const std::string& job) { testsupport::WriteFile(Host("WINDOWS/Temp/" + job + ".END"), ""); }

    // Runs kestin9x with the sleep hook: onSleep(k) runs at the k-th sleep (from 1), and the
    // run is cut off (the end marker put) should it sleep more than a limit.
    int Run(const std::string& line, const std::function<void(int)>& onSleep)
    {
        // The count is reset for each run, so sleeps_ counts the sleeps of this run only.
        sleeps_ = 0;
        platform_test_set_clock(nullptr, [this, onSleep](DWORD ms) {
            // Every wait the program makes during a run must be exactly 100 ms.
            EXPECT_EQ(100u, ms);
            ++sleeps_;
            onSleep(sleeps_);
            // From the 51st sleep on, the marker is put at every sleep, so a run that never ends
            // on its own still stops.
            if (sleeps_ > 50)
                PutEnd("job");  // something went wrong; end the job rather than hang
        });
        return kestin9x_run(nullptr, line.c_str(), SW_SHOWDEFAULT);
    }

    int PdfPages(const std::string& hostPath)
    {
        // qpdf prints the page count, waiting at most 60 seconds; any failure gives -1, which no
        // test expects.
        testsupport::RunResult r = testsupport::RunTool({"qpdf", "--show-npages", hostPath}, 60);
        return r.exitCode == 0 ? std::stoi(r.out) : -1;
    }

    int sleeps_ = 0;
};

TEST_F(RunTest, PagesAlreadyThereEndAtTheSecondEndTest)
{
    REQUIRE_TOOL("qpdf");
    PutPage("job", 1);
    PutPage("job", 2);
    PutEnd("job");
    std::vector<std::u16string> texts;
    int code = Run("job\tC:\\out.pdf\t300\t600\t1", [&](int) {
        // The progress text is sampled at every sleep, which shows the page count reached before
        // each end test.
        HWND progress = platform_test_find_dialog(IDD_KESTIN_PROGRESS);
        texts.push_back(platform_test_control_text(progress, IDC_KESTIN_PROGRESS_TEXT));
    });
    EXPECT_EQ(0, code);
    // Page 3 is missed twice, each miss a sleep and an end test; the second ends the job.
    EXPECT_EQ(2, sleeps_);
    EXPECT_EQ((std::vector<std::u16string>{u"Converting - 2 page", u"Converting - 2 page"}), texts);
    EXPECT_EQ(std::set<std::string>{"out.pdf"}, FilesIn());
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(2, PdfPages(Host("out.pdf")));

    // Progress window: ended, centred on the 1024 x 768 screen, topmost, last text.
    HWND progress = platform_test_find_dialog(IDD_KESTIN_PROGRESS);
    PlatformWindowInfo info;
    ASSERT_TRUE(platform_test_window(progress, &info));
    EXPECT_TRUE(info.ended);
    // The progress dialog ended with result 1 and was left hidden.
    EXPECT_EQ(1, info.end_result);
    EXPECT_TRUE(info.topmost);
    EXPECT_FALSE(info.visible);
    const int w = info.rect.right - info.rect.left, h = info.rect.bottom - info.rect.top;
    // Centring is checked against the 1024 x 768 screen: the left edge must be (1024 - w) / 2.
    EXPECT_EQ((1024 - w) / 2, info.rect.left);
    EXPECT_EQ((768 - h) / 2, info.rect.top);
    EXPECT_EQ(u"Creating PDF File", platform_test_control_text(progress, IDC_KESTIN_PROGRESS_TEXT));

    // The icon was shown for the run and removed at its end; the main window stayed hidden.
    std::vector<PlatformNotifyEvent> history = platform_test_notify_history();
    // Exactly two notify events must be recorded: the icon added at the start and deleted at the
    // end.
    ASSERT_EQ(2u, history.size());
    EXPECT_EQ(PlatformNotifyAction::added, history[0].action);
    EXPECT_EQ(u"Orvane Converting...", history[0].icon.tip);
    EXPECT_EQ(PlatformNotifyAction::deleted, history[1].action);
    EXPECT_TRUE(platform_test_notify_icons().empty());
    HWND main = platform_test_find_dialog(IDD_KESTIN_ABOUTBOX);
    ASSERT_TRUE(platform_test_window(main, &info));
    EXPECT_FALSE(info.visible);
}

TEST_F(RunTest, PageAfterTheFirstEndTestStartsTheCountAgain)
{
    REQUIRE_TOOL("qpdf");
    PutPage("job", 1);
    PutPage("job", 2);
    // Sleep 1 is followed by the first end test: the marker and page 3 arrive then.
    int code = Run("job\tC:\\out.pdf\t72\t0\t2", [&](int k) {
        // Page 3 is found after the first end test, so that end test does not count. Page 4 is
        // then missed at sleeps 2 and 3, and the second of those end tests ends the job.
        if (k == 1) {
            PutEnd("job");
            PutPage("job", 3);
        }
    });
    EXPECT_EQ(0, code);
    EXPECT_EQ(3, sleeps_);  // one before page 3, then two end tests after it
    EXPECT_EQ(3, PdfPages(Host("out.pdf")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
}

TEST_F(RunTest, MissingEndMarkerNeitherCountsNorResets)
{
    REQUIRE_TOOL("qpdf");
    PutPage("job", 1);
    int code = Run("job\tC:\\out.pdf\t72\t0\t0", [&](int k) {
        // Sleeps 1 to 4 each find no marker, which neither counts nor resets. The marker is put at
        // sleep 5, so sleeps 5 and 6 give the two end tests, six sleeps in all.
        if (k == 5)
            PutEnd("job");
    });
    EXPECT_EQ(0, code);
    EXPECT_EQ(6, sleeps_);
    EXPECT_EQ(1, PdfPages(Host("out.pdf")));
}

TEST_F(RunTest, RefusalShowsNothingAndTouchesNothing)
{
    PutPage("job", 1);
    PutEnd("job");
    // "../job" breaks the job-name rules, so the run is refused before any icon, dialog or file
    // work.
    EXPECT_EQ(KESTIN9X_EXIT_REFUSED, Run("../job\tC:\\out.pdf\t72\t0\t2", [](int) {}));
    EXPECT_EQ(0, sleeps_);
    EXPECT_TRUE(platform_test_notify_history().empty());
    EXPECT_TRUE(platform_test_dialogs().empty());
    EXPECT_EQ((std::set<std::string>{"job.1", "job.END"}), FilesIn("WINDOWS/Temp"));
    // An empty command line exits with KESTIN9X_EXIT_OK and still shows no dialog.
    EXPECT_EQ(KESTIN9X_EXIT_OK, Run("", [](int) {}));
    EXPECT_TRUE(platform_test_dialogs().empty());
}

TEST_F(RunTest, OutputPathTakenKeepsTheFileAndTheRunEnds)
{
    testsupport::WriteFile(Host("out.pdf"), "someone else's");
    PutPage("job", 1);
    PutEnd("job");
    // The printing side learns that its PDF did not arrive at the output path.
    EXPECT_EQ(KESTIN9X_EXIT_INCOMPLETE, Run("job\tC:\\out.pdf\t72\t0\t2", [](int) {}));
    EXPECT_EQ("someone else's", testsupport::ReadFile(Host("out.pdf")));
    std::set<std::string> root = FilesIn();
    ASSERT_EQ(2u, root.size());  // out.pdf and the temporary PDF that could not be moved
    // Even after this failed end, the notify icon is removed.
    EXPECT_TRUE(platform_test_notify_icons().empty());
}

}  // namespace
