// kestin end to end: the real executable on a fresh drive, driven through the exchange file,
// and its PDFs checked with qpdf and poppler.
#include "kestin9x_support.h"
#include "kestin_support.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include <sys/file.h>

using namespace e2e;
using testsupport::RunTool;

namespace {

// Pictures with a clear top and bottom, left and right: the red rises to the right, the green
// to the bottom, and the top-left quarter is bright blue.
Rgb Picture(int width, int height, int x, int y)
{
    // The top-left quarter test uses integer halves, so for the 250-pixel square page the
    // bright-blue block covers x and y from 0 to 124. Only this quarter and the green ramp tell
    // top from bottom, which the flip comparison later relies on.
    int blue = (x < width / 2 && y < height / 2) ? 230 : 20;
    // Integer division keeps each ramp below 255: for width 300, x = 299 gives 299 * 255 / 300 =
    // 254, and x = 0 gives 0.
    return Rgb{x * 255 / width, y * 255 / height, blue};
}

// Bitmap size of one test page; the test's page-size checks derive points from it as pixels * 72 /
// kResol.
struct PageSpec {
    int width, height;  // pixels at 100 dpi
};
// Portrait, landscape and square, so a swapped width and height shows up. At 100 dpi they come to
// 216 x 288, 288 x 216 and 180 x 180 points, all whole numbers.
const PageSpec kPages[] = {{300, 400}, {400, 300}, {250, 250}};
// Serves as BMP_RESOL, as the pdftoppm render resolution and in the page-size arithmetic, so the
// rendered page has the bitmap's own pixel count.
const int kResol = 100;

// Each test gets its own drive (KESTIN_DRIVE_C) with a jobs folder for page bitmaps, and an output
// folder outside that drive for the PDFs.
class KestinE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before Start or any KestinProcess in the test, so the kestin started here works on
        // this test's drive.
        setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
        // The result is not checked; SendPage writes its bitmaps into this folder and names them
        // as C:\jobs\....
        mkdir((drive_.Path() + "/jobs").c_str(), 0700);
        // Stops the test at once when the executable has not been built, instead of failing later
        // on a missing exchange file.
        ASSERT_TRUE(testsupport::FileExists(KestinExe())) << KestinExe();
    }

    // Starts kestin and opens its exchange file.
    void Start()
    {
        // kestin's standard error goes to a file in the drive's root, which is why the root checks
        // later drop "kestin.stderr" from the listing.
        kestin_.reset(new KestinProcess(drive_.File("kestin.stderr")));
        ASSERT_TRUE(kestin_->Started());
        // The exchange file only appears once kestin is up, so this open is the sign that kestin
        // is ready; its stderr is attached in case it died first.
        ASSERT_TRUE(producer_.Open(10000)) << "no exchange file; stderr: " << kestin_->Stderr();
    }

    // Sends a block and checks that the file then holds it as read, with "DONE".
    void SendAndCheck(const RawBlock& block)
    {
        // A false result means kestin never wrote DONE; its standard error is attached to the
        // failure.
        ASSERT_TRUE(producer_.Send(block)) << "no DONE; stderr: " << kestin_->Stderr();
        // Compares the whole file, so kestin must leave the block exactly as sent apart from the
        // answer.
        EXPECT_EQ(producer_.Contents(), block.Answered());
    }

    // Writes page n's bitmap into C:\jobs and sends its CREATEPAGE.
    void SendPage(int n, int appresol, int color_mode)
    {
        // n is 0-based: n = 0 picks the 300 x 400 page and writes page1.bmp.
        const PageSpec& spec = kPages[n];
        std::string name = "page" + std::to_string(n + 1) + ".bmp";
        // The bitmap is written before its CREATEPAGE is sent, so it is complete when kestin reads
        // the path.
        testsupport::WriteFile(drive_.Path() + "/jobs/" + name,
                               MakeBmp(spec.width, spec.height, [&](int x, int y) {
                                   return Picture(spec.width, spec.height, x, y);
                               }));
        // Widens each char to a char16_t, which is only right for ASCII text; decimal digits
        // always are.
        auto num = [](int v) {
            std::string s = std::to_string(v);
            return std::u16string(s.begin(), s.end());
        };
        std::string path = "C:\\jobs\\" + name;
        // BMP_APPRESOL and BMP_ISCOLOR come from the mode under test; the other fields describe
        // the bitmap exactly as written.
        SendAndCheck(RawBlock::Make(u"CREATEPAGE",
                                    {{u"BMP_PATH", std::u16string(path.begin(), path.end())},
                                     {u"BMP_WIDTH", num(spec.width)},
                                     {u"BMP_HEIGHT", num(spec.height)},
                                     {u"BMP_BPP", u"24"},
                                     {u"BMP_RESOL", num(kResol)},
                                     {u"BMP_APPRESOL", num(appresol)},
                                     {u"BMP_ISCOLOR", num(color_mode)},
                                     {u"BMP_ORIENT", u"1"}}));
    }

    // Besides the DONE answer, kestin must end with exit code 0 within the wait.
    void Quit()
    {
        SendAndCheck(RawBlock::Make(u"QUIT", {}));
        EXPECT_EQ(kestin_->WaitExit(10000), 0) << kestin_->Stderr();
    }

    // The temporary PDFs in the drive's root folder.
    std::vector<std::string> RootPdfs() const
    {
        // The compare succeeds only for names of at least six characters, so the four-character
        // substr below never goes out of range.
        std::vector<std::string> kept;
        for (const std::string& name : FilesIn(drive_.Path()))
            if (name.compare(0, 6, "qvtemp") == 0 && name.substr(name.size() - 4) == ".pdf")
                kept.push_back(name);
        return kept;
    }

    // Sample pages of the page producer's making, width x height at 24 bits, in out_/dir.
    std::vector<std::string> Samples(const std::string& dir, int count, int width, int height)
    {
        // Each non-empty line the producer prints is taken as one page path. A failed run is only
        // a non-fatal failure, so callers check the count they get back.
        auto sample = RunTool({ProducerExe(), "sample", "--out", out_.File(dir), "--pages",
                               std::to_string(count), "--width", std::to_string(width),
                               "--height", std::to_string(height)});
        EXPECT_EQ(sample.exitCode, 0) << sample.err;
        std::vector<std::string> pages;
        std::istringstream listed(sample.out);
        for (std::string line; std::getline(listed, line);)
            if (!line.empty())
                pages.push_back(line);
        return pages;
    }

    // True when no kestin holds the drive's instance lock.
    bool LockIsFree() const
    {
        // A missing lock file means no kestin ever held it, so it counts as free.
        int fd = open((drive_.Path() + "/WINDOWS/OrvaneSharedMem.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return true;
        // An exclusive non-blocking flock succeeds only when no other open of the file holds a
        // lock; closing fd then drops the lock this probe took.
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }

    // The emulated C: drive; everything kestin leaves on it is checked.
    testsupport::TempDir drive_;
    // Outside the drive: PDF outputs, sample pages and producer stderr, so the drive checks never
    // see them.
    testsupport::TempDir out_;
    // Empty until Start; reset there.
    std::unique_ptr<KestinProcess> kestin_;
    // The test's side of the exchange file, opened in Start.
    Producer producer_;
};

// One parameter set of the KestinJob test: what is sent and what pdfimages must then list.
struct ModeCase {
    const char* name;
    int color_mode;
    // With 2 * kResol the image must come out twice the bitmap's size, as scale says.
    int appresol;           // 0: none, else twice the resolution
    const char* encoding;   // pdfimages -list "enc"
    const char* colour;     // pdfimages -list "color"
    // For example, RepeatedGrey's first page (300 x 400) must be listed as a 600 x 800 image.
    int scale;              // image pixels per bitmap pixel
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const ModeCase& mode, std::ostream* os)
{
    *os << mode.name;
}

// Runs the job test once for each ModeCase listed in ColourModes.
class KestinJob : public KestinE2E, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(KestinJob, ThreePagesBecomeOneCheckedUprightPdf)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    const ModeCase& mode = GetParam();
    std::string pdf = out_.File("job.pdf");
    // Start's assertions only leave Start, so this wrapper stops the test as well when one of them
    // fails.
    ASSERT_NO_FATAL_FAILURE(Start());

    // The path is widened character by character, which holds only because temporary paths are
    // ASCII.
    SendAndCheck(RawBlock::Make(u"STARTDOC", {{u"PDF_PATH", std::u16string(pdf.begin(), pdf.end())}}));
    for (int n = 0; n < 3; ++n)
        ASSERT_NO_FATAL_FAILURE(SendPage(n, mode.appresol, mode.color_mode));
    SendAndCheck(RawBlock::Make(u"ENDDOC", {}));

    // "DONE" for ENDDOC comes after the whole work: the PDF is in place, and every bitmap and
    // temporary file is gone.
    ASSERT_TRUE(testsupport::FileExists(pdf));
    // The job folder must be empty: kestin removes each page bitmap it was given.
    EXPECT_TRUE(FilesIn(drive_.Path() + "/jobs").empty());
    EXPECT_TRUE(FilesIn(drive_.Path() + "/WINDOWS/Temp").empty());
    std::vector<std::string> root = FilesIn(drive_.Path());
    root.erase(std::remove(root.begin(), root.end(), "kestin.stderr"), root.end());
    // gtest streams the message only when the check fails, so root.front() is evaluated only when
    // root is not empty. Only the first leftover file is named.
    EXPECT_TRUE(root.empty()) << "left in the drive's root: " << root.front();

    testsupport::CheckResult check = testsupport::QpdfCheck(pdf);
    EXPECT_TRUE(check.ok) << check.output;

    // -f and -l make pdfinfo print one "Page N size: W x H pts" line per page.
    auto info = RunTool({"pdfinfo", "-f", "1", "-l", "3", pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The exact run of spaces follows pdfinfo's column alignment.
    EXPECT_NE(info.out.find("Pages:           3"), std::string::npos) << info.out;
    std::map<int, std::pair<double, double>> sizes;
    std::istringstream info_lines(info.out);
    for (std::string line; std::getline(info_lines, line);) {
        int page = 0;
        double w = 0, h = 0;
        // sscanf returns 3 only on the per-page size lines; every other line is skipped.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
            sizes[page] = {w, h};
    }
    ASSERT_EQ(sizes.size(), 3u) << info.out;
    for (int n = 0; n < 3; ++n) {
        // The page sizes are whole numbers (for example 300 * 72 / 100 = 216), so exact equality
        // with pdfinfo's doubles holds.
        EXPECT_EQ(sizes[n + 1].first, kPages[n].width * 72 / kResol) << "page " << n + 1;
        EXPECT_EQ(sizes[n + 1].second, kPages[n].height * 72 / kResol) << "page " << n + 1;
    }

    auto images = RunTool({"pdfimages", "-list", pdf});
    ASSERT_EQ(images.exitCode, 0) << images.err;
    std::istringstream lines(images.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // header and rule
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(std::getline(lines, line)) << images.out;
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
        std::string type, colour, enc;
        // Columns in pdfimages -list order: page, image number, type, width, height, colour,
        // components, bpc, encoding; the later columns are not read.
        fields >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc;
        EXPECT_EQ(page, n + 1) << line;
        EXPECT_EQ(type, "image") << line;
        EXPECT_EQ(width, kPages[n].width * mode.scale) << line;
        EXPECT_EQ(height, kPages[n].height * mode.scale) << line;
        EXPECT_EQ(colour, mode.colour) << line;
        EXPECT_EQ(bpc, 8) << line;
        EXPECT_EQ(enc, mode.encoding) << line;
    }

    // Rendered at the bitmaps' resolution, each page matches its bitmap the right way up, and
    // clearly does not match it upside down.
    for (int n = 0; n < 3; ++n) {
        std::string prefix = out_.File("render" + std::to_string(n + 1));
        // -gray writes a PGM, and -r 100 gives page 1 exactly 300 x 400 pixels, which the size
        // checks below demand.
        auto render = RunTool({"pdftoppm", "-gray", "-r", std::to_string(kResol), "-f",
                               std::to_string(n + 1), "-l", std::to_string(n + 1), "-singlefile",
                               pdf, prefix});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        Pgm page;
        ASSERT_TRUE(ParsePgm(testsupport::ReadFile(prefix + ".pgm"), &page));
        const PageSpec& spec = kPages[n];
        ASSERT_EQ(page.width, spec.width);
        ASSERT_EQ(page.height, spec.height);
        auto paint = [&](int x, int y) { return Picture(spec.width, spec.height, x, y); };
        // The same painted picture is compared with the render twice, once as is and once mirrored
        // top to bottom.
        double upright = PagePsnr(page, paint, false), flipped = PagePsnr(page, paint, true);
        EXPECT_GT(upright, 25.0) << "page " << n + 1;
        // The bright-blue top-left quarter and the green ramp make a flipped page lose well over 6
        // dB against the upright one.
        EXPECT_GT(upright, flipped + 6.0) << "page " << n + 1;
    }

    // Ends kestin and checks its exit code, so a job that left kestin broken fails here.
    Quit();
}

// The two grey cases send BMP_APPRESOL 200 and expect doubled images stored as raw gray; the
// colour case expects JPEG at the bitmap's size.
INSTANTIATE_TEST_SUITE_P(
    ColourModes, KestinJob,
    ::testing::Values(ModeCase{"ColourJpeg", 2, 0, "jpeg", "rgb", 1},
                      ModeCase{"RepeatedGrey", 1, 2 * kResol, "image", "gray", 2},
                      ModeCase{"BicubicGrey", 0, 2 * kResol, "image", "gray", 2}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Each block must still be answered with DONE, and none may open a job, write a PDF or remove a
// bitmap.
TEST_F(KestinE2E, CommandsThatDoNotApplyAreAnsweredAndChangeNothing)
{
    std::string pdf = out_.File("never.pdf");
    std::u16string pdf16(pdf.begin(), pdf.end());
    ASSERT_NO_FATAL_FAILURE(Start());
    // A bitmap whose CREATEPAGE comes with no job open must survive.
    testsupport::WriteFile(drive_.Path() + "/jobs/keep.bmp", MakeBmp(8, 8, [](int, int) {
                               return Rgb{1, 2, 3};
                           }));
    // The lower-case key and the lower-case command never open a job, so the last ENDDOC again
    // finds none.
    const RawBlock blocks[] = {
        RawBlock::Make(u"ENDDOC", {}),                                  // no job open
        RawBlock::Make(u"CREATEPAGE", {{u"BMP_PATH", u"C:\\jobs\\keep.bmp"}, {u"BMP_RESOL", u"100"}}),
        RawBlock::Make(u"STARTDOC", {{u"pdf_path", pdf16}}),            // names match exactly
        RawBlock::Make(u"startdoc", {{u"PDF_PATH", pdf16}}),            // so do commands
        RawBlock::Make(u"PRINT", {}),
        RawBlock::Make(u"ENDDOC", {}),
    };
    for (const RawBlock& block : blocks)
        ASSERT_NO_FATAL_FAILURE(SendAndCheck(block));
    EXPECT_TRUE(testsupport::FileExists(drive_.Path() + "/jobs/keep.bmp"));
    // No STARTDOC took effect, so the never.pdf path must not appear.
    EXPECT_FALSE(testsupport::FileExists(pdf));
    Quit();
}

TEST_F(KestinE2E, AFileAtTheOutputPathIsKeptAndTheNewPdfStaysInTheRoot)
{
    std::string pdf = out_.File("taken.pdf");
    // Content kestin must not overwrite; it is read back unchanged below.
    testsupport::WriteFile(pdf, "not ours");
    ASSERT_NO_FATAL_FAILURE(Start());
    SendAndCheck(RawBlock::Make(u"STARTDOC", {{u"PDF_PATH", std::u16string(pdf.begin(), pdf.end())}}));
    // One colour page (mode 2) with no BMP_APPRESOL.
    ASSERT_NO_FATAL_FAILURE(SendPage(0, 0, 2));
    SendAndCheck(RawBlock::Make(u"ENDDOC", {}));
    EXPECT_EQ(testsupport::ReadFile(pdf), "not ours");
    std::vector<std::string> kept = RootPdfs();
    // Exactly one qvtemp*.pdf is kept in the root in place of the taken output path.
    ASSERT_EQ(kept.size(), 1u);
    // Standard error names the file the PDF stays as.
    EXPECT_EQ("kestin: the PDF for " + pdf + " stays as C:\\" + kept[0] +
                  ": the output path is taken or unusable\n",
              kestin_->Stderr());
    // Runs the structural check only where qpdf is installed, since the test does not demand it.
    if (testsupport::HaveTool("qpdf")) {
        auto check = testsupport::QpdfCheck(drive_.Path() + "/" + kept[0]);
        EXPECT_TRUE(check.ok) << check.output;
    }
    Quit();
}

TEST_F(KestinE2E, QuitWithAJobOpenWritesNothingAndLeavesNoFiles)
{
    std::string pdf = out_.File("dropped.pdf");
    ASSERT_NO_FATAL_FAILURE(Start());
    SendAndCheck(RawBlock::Make(u"STARTDOC", {{u"PDF_PATH", std::u16string(pdf.begin(), pdf.end())}}));
    // One colour page and one page in mode 0 are queued before the QUIT.
    ASSERT_NO_FATAL_FAILURE(SendPage(0, 0, 2));
    ASSERT_NO_FATAL_FAILURE(SendPage(1, 0, 0));
    Quit();
    EXPECT_FALSE(testsupport::FileExists(pdf));
    std::vector<std::string> root = FilesIn(drive_.Path());
    root.erase(std::remove(root.begin(), root.end(), "kestin.stderr"), root.end());
    // front() is only evaluated when the check fails, that is when root is not empty.
    EXPECT_TRUE(root.empty()) << root.front();
    // The exchange file stays, owner-only.
    struct stat st;
    // lstat so that a symbolic link in its place is reported as a link and not followed.
    ASSERT_EQ(lstat((drive_.Path() + "/WINDOWS/OrvaneSharedMem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KestinE2E, AStartThatFailsShowsTheMessageSaysWhyInEnglishAndEndsWithExitCode1)
{
    // Whatever stands where the exchange file or its lock goes, nothing is followed or
    // emptied, and the message box comes with one English line naming the file.
    const std::string exchange = "kestin: cannot create the exchange file C:\\WINDOWS\\OrvaneSharedMem: ";
    // The start of the message when the lock file cannot be opened.
    const std::string lock = "kestin: cannot open the lock file C:\\WINDOWS\\OrvaneSharedMem.lock: ";
    // The job record comes first, so a drive with no Windows folder fails there: one line and
    // no message box.
    const std::string record = "kestin: no job record can be made: ";
    // line doubles as a tag: its address picks the record case below.
    struct Case {
        const char* name;
        const std::string* line;  // how the English line begins
        std::function<void(const std::string& drive, const std::string& target)> plant;
    } cases[] = {
        {"symbolic link", &exchange,
         [](const std::string& drive, const std::string& target) {
             // The link points to a file holding "precious", which must still hold it when kestin
             // has ended.
             ASSERT_EQ(0, symlink(target.c_str(), (drive + "/WINDOWS/OrvaneSharedMem").c_str()));
         }},
        {"hard link", &exchange,
         [](const std::string& drive, const std::string& target) {
             // A hard link shares the target's inode, so an emptied exchange file would empty the
             // target.
             ASSERT_EQ(0, link(target.c_str(), (drive + "/WINDOWS/OrvaneSharedMem").c_str()));
         }},
        {"folder", &exchange,
         [](const std::string& drive, const std::string&) {
             ASSERT_EQ(0, mkdir((drive + "/WINDOWS/OrvaneSharedMem").c_str(), 0700));
         }},
        {"fifo", &exchange,
         [](const std::string& drive, const std::string&) {
             ASSERT_EQ(0, mkfifo((drive + "/WINDOWS/OrvaneSharedMem").c_str(), 0600));
         }},
        {"lock through a symbolic link", &lock,
         [](const std::string& drive, const std::string& target) {
             // Same as above, but planted at the lock file's path.
             ASSERT_EQ(0, symlink(target.c_str(), (drive + "/WINDOWS/OrvaneSharedMem.lock").c_str()));
         }},
        {"drive that is a plain file", &record,
         [](const std::string& drive, const std::string&) {
             // The drive folder is emptied and removed, so a plain file can take its place.
             ASSERT_EQ(0, rmdir((drive + "/WINDOWS").c_str()));
             ASSERT_EQ(0, rmdir((drive + "/jobs").c_str()));
             ASSERT_EQ(0, rmdir(drive.c_str()));
             testsupport::WriteFile(drive, "a plain file");
         }},
    };
    // Each case gets its own scratch drive, so nothing planted for one case carries into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir scratch;
        const std::string drive = scratch.File("drive");
        const std::string target = scratch.File("elsewhere");
        ASSERT_EQ(0, mkdir(drive.c_str(), 0700));
        ASSERT_EQ(0, mkdir((drive + "/jobs").c_str(), 0700));
        ASSERT_EQ(0, mkdir((drive + "/WINDOWS").c_str(), 0700));
        testsupport::WriteFile(target, "precious");
        ASSERT_NO_FATAL_FAILURE(c.plant(drive, target));
        setenv("KESTIN_DRIVE_C", drive.c_str(), 1);
        KestinProcess kestin(scratch.File("kestin.stderr"));
        ASSERT_TRUE(kestin.Started());
        EXPECT_EQ(1, kestin.WaitExit(10000));
        const std::string err = kestin.Stderr();
        // find returning 0 means the standard error begins with the expected line.
        EXPECT_EQ(0u, err.find(*c.line)) << err;
        const bool box = c.line != &record;
        // A message box adds a second line, so the cases with a box end with two newlines and the
        // record case with one.
        EXPECT_EQ(box ? 2 : 1, std::count(err.begin(), err.end(), '\n')) << err;
        EXPECT_EQ(box, err.find("\nOrvane: 시스템에 문제가 발생했습니다.\n") != std::string::npos) << err;
        // Nothing planted was followed into the target and emptied.
        EXPECT_EQ("precious", testsupport::ReadFile(target));
    }
    // The loop pointed KESTIN_DRIVE_C elsewhere; the fixture's drive is restored for the rest of
    // the test.
    setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
}

TEST_F(KestinE2E, PageProducerDrivesKestinFromStartToQuit)
{
    REQUIRE_TOOL("pdfinfo");
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    std::string pdf = out_.File("produced.pdf");
    std::vector<std::string> pages = Samples("pages", 2, 200, 300);
    ASSERT_EQ(pages.size(), 2u);

    // --start makes the producer launch kestin itself, and --quit makes it send QUIT once the job
    // is done.
    std::vector<std::string> argv = {ProducerExe(), "exchange", "--pdf", pdf, "--resol", "100",
                                     "--appresol", "200", "--color-mode", "1", "--start",
                                     KestinExe(), "--quit", "--timeout", "60"};
    argv.insert(argv.end(), pages.begin(), pages.end());
    auto run = RunTool(argv, 120);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto info = RunTool({"pdfinfo", pdf});
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    // 200 x 300 pixels at 100 dpi: 200 * 72 / 100 = 144 and 300 * 72 / 100 = 216 points.
    EXPECT_NE(info.out.find("144 x 216 pts"), std::string::npos) << info.out;
    // The producer sent copies: its own bitmaps are still there.
    for (const std::string& page : pages)
        EXPECT_TRUE(testsupport::FileExists(page)) << page;
}

TEST_F(KestinE2E, PageProducerThatCannotCopyAPageEndsTheKestinItStartedWithQuit)
{
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    // Files of at most 100000 bytes: the first page (and its prepared image) fits, the
    // producer's copy of the second does not. The kestin it started is asked to quit, which
    // drops the job with the image it had prepared; nothing of the job is left on the disk.
    std::vector<std::string> pages = Samples("small", 1, 60, 40);
    // 400 x 400 pixels at 24 bits are 480000 bytes of pixels alone, far over the 100000-byte cap;
    // the 60 x 40 page needs 7200.
    std::vector<std::string> large = Samples("large", 1, 400, 400);
    ASSERT_EQ(1u, pages.size());
    ASSERT_EQ(1u, large.size());
    pages.push_back(large[0]);
    const std::string pdf = out_.File("never.pdf");
    std::vector<std::string> argv = {ProducerExe(), "exchange", "--pdf", pdf, "--resol", "100",
                                     "--start", KestinExe(), "--quit", "--timeout", "60"};
    argv.insert(argv.end(), pages.begin(), pages.end());
    // The last argument is the file-size cap of 100000 bytes on the producer's writes.
    testsupport::ChildProcess producer(argv, out_.File("producer.stderr"), 100000);
    ASSERT_TRUE(producer.Started());
    EXPECT_EQ(1, producer.WaitExit(120000));
    const std::string err = producer.Stderr();
    EXPECT_EQ(0u, err.find("page-producer: exchange: cannot write ")) << err;
    // Exactly one line: the producer reports the failed copy and nothing else.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_FALSE(testsupport::FileExists(pdf));
    EXPECT_EQ(std::vector<std::string>{}, FilesIn(drive_.Path())) << "a page image was stranded";
    EXPECT_EQ(std::vector<std::string>{}, FilesIn(drive_.Path() + "/WINDOWS/Temp"));
    // A free lock shows the kestin the producer started has ended.
    EXPECT_TRUE(LockIsFree()) << "kestin still runs";
}

TEST_F(KestinE2E, PageProducerSaysAtOnceThatKestinIsNotRunning)
{
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    // A kestin that died leaves its exchange file (answered, or with a command pending) and a
    // free lock: the producer says so at once, without waiting out its time limit (120 s).
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a command pending" : "the last command answered");
        // Started by the test itself, so the test can kill it.
        KestinProcess kestin(out_.File("kestin.stderr"));
        ASSERT_TRUE(kestin.Started());
        Producer side;
        ASSERT_TRUE(side.Open(10000)) << kestin.Stderr();
        if (!pending) {
            // Only the case with no command pending gets a PRINT answered before the kill.
            ASSERT_TRUE(side.Send(RawBlock::Make(u"PRINT", {}))) << kestin.Stderr();
        }
        kestin.Kill();
        // The lock is only released once the killed process's descriptors are closed, so the test
        // waits for that.
        ASSERT_TRUE(WaitFor([&] { return LockIsFree(); }, 10000));
        if (pending) {
            // A fresh ENDDOC with no answer is written over the start of the file, as if a command
            // were still waiting.
            std::string block = RawBlock::Make(u"ENDDOC", {}).bytes;
            int fd = open((drive_.Path() + "/WINDOWS/OrvaneSharedMem").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ssize_t(block.size()), pwrite(fd, block.data(), block.size(), 0));
            close(fd);
        }
        // No --start, so the producer must find a running kestin; the 30-second run limit fails a
        // producer that waits out its time limit.
        auto run = RunTool({ProducerExe(), "exchange", "--pdf", out_.File("x.pdf"), out_.File("p.bmp")}, 30);
        EXPECT_EQ(1, run.exitCode);
        EXPECT_EQ("page-producer: exchange: kestin is not running: its lock "
                  "C:\\WINDOWS\\OrvaneSharedMem.lock is free\n",
                  run.err);
    }
}

TEST_F(KestinE2E, PageProducerNamesThePdfThatStaysInTheRoot)
{
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    std::vector<std::string> pages = Samples("pages", 1, 60, 40);
    const std::string pdf = out_.File("taken.pdf");
    testsupport::WriteFile(pdf, "not ours");
    auto run = RunTool({ProducerExe(), "exchange", "--pdf", pdf, "--resol", "100", "--start",
                        KestinExe(), "--quit", "--timeout", "60", pages.at(0)},
                       120);
    // Exit code 1 even though a PDF was made, because it is not at the path asked for.
    EXPECT_EQ(1, run.exitCode);
    std::vector<std::string> kept = RootPdfs();
    ASSERT_EQ(1u, kept.size()) << run.err;
    const std::string stays = "C:\\" + kept[0];
    // The kestin the producer started writes its line to the same standard error the test
    // captures.
    EXPECT_NE(std::string::npos, run.err.find("kestin: the PDF for " + pdf + " stays as " + stays +
                                              ": the output path is taken or unusable\n"))
        << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("page-producer: exchange: " + pdf +
                           " already existed: it is unchanged and the new PDF stays as " + stays + "\n"))
        << run.err;
    EXPECT_EQ("not ours", testsupport::ReadFile(pdf));
}

TEST_F(KestinE2E, PageProducerNamesThePdfAFullOutputDiskKeepsInTheRoot)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    // The output folder on another file system (a RAM disk), so the PDF is copied there; the
    // copy's write is refused as by a full disk.
    const e2e9x::RamDiskFolder shm(drive_.Path());
    // Without a separate file system the PDF would not be copied, and no write into the output
    // folder would fail.
    ASSERT_TRUE(shm.Apart()) << "the output must be on a RAM disk, another file system";
    const std::string pdf = shm.Path() + "/out.pdf";
    const std::vector<std::string> pages = Samples("pages", 1, 60, 40);
    ASSERT_EQ(1u, pages.size());
    // kestin under strace, given its job by the page producer; what the producer said.
    auto run = [&](const std::string& inject) {
        // Removed so that its reappearance shows that this run's kestin has started.
        std::remove(drive_.File("WINDOWS/OrvaneSharedMem").c_str());  // made afresh by the start
        // -f follows every thread, and -y prints each descriptor with its path, which lets the
        // trace be searched for the output folder.
        std::vector<std::string> argv = {"/usr/bin/env", e2e9x::UnderStraceAsanOptions(), "strace", "-f", "-y",
                                         "-o", out_.File("trace"), "-e", "trace=write"};
        if (!inject.empty())
            argv.insert(argv.end(), {"-e", inject});
        argv.push_back(KestinExe());
        testsupport::ChildProcess kestin(argv, out_.File("kestin.stderr"));
        // Waits until kestin has made its exchange file, or has died, before the producer looks
        // for it.
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return testsupport::FileExists(drive_.File("WINDOWS/OrvaneSharedMem")) || !kestin.Running(); },
            60000));
        // No --start: the producer uses the kestin started under strace.
        auto side = RunTool({ProducerExe(), "exchange", "--pdf", pdf, "--resol", "100", "--quit", "--timeout",
                             "60", pages[0]},
                            120);
        EXPECT_EQ(0, kestin.WaitExit(60000)) << kestin.Stderr();
        return side;
    };
    // Which write of its thread is the copy's first.
    auto whole = run("");
    ASSERT_EQ(0, whole.exitCode) << whole.err;
    // The output path must be free again, or the second run would meet a taken path instead of a
    // full disk.
    ASSERT_EQ(0, std::remove(pdf.c_str()));
    std::map<std::string, int> writes;  // per thread: strace counts each one's calls
    int copyWrite = 0;
    std::istringstream trace(testsupport::ReadFile(out_.File("trace")));
    for (std::string line; copyWrite == 0 && std::getline(trace, line);) {
        std::istringstream fields(line);
        std::string thread, call;
        fields >> thread >> call;
        if (call.compare(0, 6, "write(") != 0)
            continue;
        ++writes[thread];
        // With -y a descriptor reads as fd</path>. For example, if the copying thread's fifth
        // write is the first into the RAM disk, copyWrite becomes 5.
        if (line.find(std::string("<") + shm.Path()) != std::string::npos)
            copyWrite = writes[thread];
    }
    ASSERT_LT(0, copyWrite) << "no write into the output folder";

    // Fails exactly that write with ENOSPC, as a full disk would.
    auto full = run("inject=write:error=ENOSPC:when=" + std::to_string(copyWrite));
    EXPECT_EQ(1, full.exitCode);
    std::vector<std::string> kept = RootPdfs();
    ASSERT_EQ(1u, kept.size()) << full.err;
    const std::string stays = "C:\\" + kept[0];
    EXPECT_EQ("kestin: the PDF for " + pdf + " stays as " + stays + ": the disk is full (error 112)\n",
              testsupport::ReadFile(out_.File("kestin.stderr")));
    EXPECT_EQ("page-producer: exchange: kestin wrote no PDF at " + pdf + ": the new PDF stays as " + stays + "\n",
              full.err);
    // The copy kept in the root passes qpdf's structural check.
    EXPECT_TRUE(testsupport::QpdfCheck(drive_.File(kept[0])).ok);
    // Nothing of the copy that failed remains in the output folder.
    EXPECT_EQ(std::set<std::string>{}, testsupport::PlainFilesIn(shm.Path())) << "no part of a copy stays";
}

// kestin answers QUIT and ends at once: a producer whose look at kestin comes after that end
// (held here by strace, the look at the lock file or the wait for its child) still takes the
// answer it finds, and the job is a success.
TEST_F(KestinE2E, PageProducerTakesTheAnswerToQuitOfAKestinThatHasEndedSince)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    const std::vector<std::string> pages = Samples("pages", 1, 60, 40);
    ASSERT_EQ(1u, pages.size());
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "kestin started by the producer" : "kestin started apart");
        const std::string pdf = out_.File(started ? "started.pdf" : "apart.pdf");
        // Removed so the apart case can wait for this run's kestin to make it afresh.
        std::remove(drive_.File("WINDOWS/OrvaneSharedMem").c_str());
        std::unique_ptr<testsupport::ChildProcess> kestin;
        // The trace itself is discarded; strace is used only to delay calls.
        std::vector<std::string> argv = {"/usr/bin/env", e2e9x::UnderStraceAsanOptions(), "strace", "-o", "/dev/null"};
        if (started) {
            // Only the producer is traced (no -f), and each of its wait4 calls waits one second
            // (delay_enter is in microseconds) after kestin has ended.
            argv.insert(argv.end(), {"-e", "trace=wait4", "-e", "inject=wait4:delay_enter=1000000", ProducerExe(),
                                     "exchange", "--start", KestinExe()});
        } else {
            // The test starts kestin and waits until its exchange file exists, so the producer
            // finds it running.
            kestin.reset(new testsupport::ChildProcess({KestinExe()}, out_.File("kestin.stderr")));
            ASSERT_TRUE(testsupport::WaitFor(
                [&] { return testsupport::FileExists(drive_.File("WINDOWS/OrvaneSharedMem")) || !kestin->Running(); },
                60000));
            // -P limits the tracing to calls on the lock file, so only the producer's open of the
            // lock is held back by a second.
            argv.insert(argv.end(), {"-P", drive_.File("WINDOWS/OrvaneSharedMem.lock"), "-e", "trace=openat", "-e",
                                     "inject=openat:delay_enter=1000000", ProducerExe(), "exchange"});
        }
        argv.insert(argv.end(), {"--pdf", pdf, "--quit", "--timeout", "60", pages[0]});
        const testsupport::RunResult side = RunTool(argv, 180);
        // The answer to QUIT already written must be taken, even though kestin has ended by the
        // time the producer looks.
        EXPECT_EQ(0, side.exitCode) << side.err;
        if (kestin) {
            EXPECT_EQ(0, kestin->WaitExit(60000)) << kestin->Stderr();
        }
        EXPECT_TRUE(testsupport::QpdfCheck(pdf).ok);
    }
}

TEST_F(KestinE2E, PageProducerFailsWithOneLineWhenNoKestinRuns)
{
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    // Nothing is started and the time limit is only 2, so the producer must give up quickly.
    auto run = RunTool({ProducerExe(), "exchange", "--pdf", out_.File("x.pdf"), "--timeout", "2"}, 30);
    EXPECT_NE(run.exitCode, 0);
    // Exactly one line of standard error, whatever the reason given.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
