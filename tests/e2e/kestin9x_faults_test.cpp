// kestin9x under hostile page files and faults: refused pages are named on standard error and
// the exit code tells the printing side that its PDF lacks them; no page file hangs the run;
// a full disk fails the job and leaves nothing behind.
#include "hostile_pages.h"
#include "kestin9x_support.h"

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

using namespace e2e9x;

namespace {

const int kRunLimitMs = 60000;

class Kestin9xHostilePageTest : public Kestin9xTest, public ::testing::WithParamInterface<hostile::Page> {};

TEST_P(Kestin9xHostilePageTest, IsRefusedByNameAndTheRunEndsWithExitCode3)
{
    REQUIRE_TOOL("qpdf");
    const hostile::Page& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(hostile::Make(c, Temp("job.1"), out_.Path()));
    PutPage("job", 2, 30, 20);
    PutEnd("job");

    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(3, run.WaitExit(kRunLimitMs)) << run.Stderr();
    std::string err = run.Stderr();
    EXPECT_NE(std::string::npos, err.find(std::string("kestin9x: page 1 refused: ") + c.why + "\n")) << err;
    EXPECT_NE(std::string::npos, err.find("kestin9x: the PDF lacks 1 of its 2 pages\n")) << err;

    // The page files are the job's own: taken and deleted, the refused one too.
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ("", hostile::Describe(Temp("job.1")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
    ExpectSoundPdf(Output("out.pdf"));
    std::vector<ListedImage> images = ListImages(Output("out.pdf"));
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(30, images[0].width);
}

INSTANTIATE_TEST_SUITE_P(Pages, Kestin9xHostilePageTest, ::testing::ValuesIn(hostile::Pages()),
                         [](const ::testing::TestParamInfo<hostile::Page>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Kestin9xTest, PagesPastTheJobLimitAreNamedAndTheRunEndsWithExitCode3)
{
    REQUIRE_TOOL("pdfinfo");
    // 4097 one-pixel pages: the job keeps the first 4096.
    Bitmap page = MakePage(1, 1, 1);
    SaveBmp(page.get(), Temp("job.1"));
    std::string bytes = testsupport::ReadFile(Temp("job.1"));
    for (int n = 2; n <= 4097; ++n)
        testsupport::WriteFile(Temp("job." + std::to_string(n)), bytes);
    PutEnd("job");

    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(3, run.WaitExit(4 * kRunLimitMs)) << run.Stderr();
    std::string err = run.Stderr();
    EXPECT_EQ("kestin9x: page 4097 dropped: the job already holds 4096 pages\n"
              "kestin9x: the PDF lacks 1 of its 4097 pages\n",
              err);
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
    // pdfinfo reads the whole page tree (qpdf --check would take tens of seconds here).
    EXPECT_EQ(4096, PageCount(Output("out.pdf")));
}

TEST_F(Kestin9xTest, AFullDiskFailsTheJobWithExitCode1AndLeavesNothing)
{
    // Files of at most 2000 bytes: no prepared image of these pages fits, and the run must not
    // end with a "successful" PDF short of them. The pages after the failure and the end marker
    // are still taken, so nothing of the job is left for a later one.
    auto noisy = [](unsigned width, unsigned height, unsigned seed) {
        Bitmap bitmap = MakePage(width, height, seed);
        std::mt19937 random(seed);
        for (unsigned y = 0; y < height; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap.get(), int(y));
            for (unsigned x = 0; x < 3 * width; ++x)
                line[x] = BYTE(random() >> 24);
        }
        return bitmap;
    };
    for (const char* mode : {"2", "0"}) {
        SCOPED_TRACE(std::string("colour mode ") + mode);
        for (int n = 1; n <= 3; ++n)
            SaveBmp(noisy(80, 80, unsigned(n)).get(), Temp("job." + std::to_string(n)));
        PutEnd("job");
        Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", mode}), Errors(), 2000);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(1, run.WaitExit(kRunLimitMs));
        std::string err = run.Stderr();
        EXPECT_EQ("kestin9x: page 1 failed, the job is dropped and no PDF written: cannot write the "
                  "prepared page image (is the disk full?)\n",
                  err);
        EXPECT_FALSE(FileExists(Output("out.pdf")));
        EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
        EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
    }
}

TEST_F(Kestin9xTest, AFileSizeLimitFailsTheJobWithExitCode1AndLeavesNothing)
{
    // As under `ulimit -f`: the write past the limit fails instead of ending the program, and
    // takes the road of any failed write. Here the page images fit and the PDF does not.
    for (int n = 1; n <= 20; ++n)
        PutPage("job", n);
    PutEnd("job");
    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors(), 8000);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(1, run.WaitExit(kRunLimitMs)) << run.Stderr();
    EXPECT_EQ("kestin9x: cannot write the PDF: ERROR: cannot write the temporary PDF file (error 223).\n",
              run.Stderr());
    EXPECT_FALSE(FileExists(Output("out.pdf")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
    EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
}

TEST_F(Kestin9xTest, APageFileThatCannotBeOpenedIsRefusedAndTheJobGoesOn)
{
    REQUIRE_TOOL("qpdf");
    // Only a page still being written is "not yet": a folder or a dangling link in a page's
    // place is named as refused, and the pages after it still reach the PDF.
    struct Case {
        const char* name;
        bool stays;  // the thing cannot be deleted as a page file
        std::function<void(const std::string& path)> plant;
    } cases[] = {
        {"folder", true, [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }},
        {"link to a folder", false,
         [this](const std::string& path) {
             ASSERT_EQ(0, mkdir(out_.File("folder").c_str(), 0700));
             ASSERT_EQ(0, symlink(out_.File("folder").c_str(), path.c_str()));
         }},
        {"dangling link", false,
         [this](const std::string& path) {
             ASSERT_EQ(0, symlink(out_.File("nothing").c_str(), path.c_str()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.plant(Temp("o.1")));
        PutPage("o", 2, 30, 20);
        PutEnd("o");
        Kestin9xProcess run(Tabbed({"o", Output("out.pdf"), "72", "0", "2"}), Errors());
        ASSERT_TRUE(run.Started());
        ASSERT_EQ(3, run.WaitExit(kRunLimitMs)) << run.Stderr();
        EXPECT_EQ("kestin9x: page 1 refused: not a plain file\n"
                  "kestin9x: the PDF lacks 1 of its 2 pages\n",
                  run.Stderr());
        EXPECT_EQ(1, PageCount(Output("out.pdf")));
        EXPECT_EQ(std::set<std::string>{}, FilesIn("WINDOWS/Temp"));
        struct stat st;
        EXPECT_EQ(c.stays, lstat(Temp("o.1").c_str(), &st) == 0);
        rmdir(Temp("o.1").c_str());
        std::remove(Output("out.pdf").c_str());
        testsupport::RemoveTree(out_.File("folder"));
    }
}

TEST_F(Kestin9xTest, AFullOutputDiskKeepsThePdfInTheRootAndSaysSo)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    // The output folder on another file system (a RAM disk), so the PDF is copied there; the
    // copy's write is refused as by a full disk.
    const RamDiskFolder shm(Host(""));
    ASSERT_TRUE(shm.Apart()) << "the output must be on a RAM disk, another file system";
    const std::string pdf = shm.Path() + "/out.pdf";
    auto run = [&](const std::vector<std::string>& strace) {
        PutPage("job", 1);
        PutEnd("job");
        std::vector<std::string> argv = {"/usr/bin/env", UnderStraceAsanOptions(), "strace", "-f", "-y", "-o", Output("trace"),
                                         "-e", "trace=write"};
        argv.insert(argv.end(), strace.begin(), strace.end());
        argv.push_back(Kestin9xExe());
        argv.push_back(Tabbed({"job", pdf, "72", "0", "2"}));
        testsupport::ChildProcess kestin9x(argv, Errors());
        return kestin9x.WaitExit(kRunLimitMs);
    };
    // Which write is the copy's first.
    ASSERT_EQ(0, run({})) << testsupport::ReadFile(Errors());
    ASSERT_EQ(0, std::remove(pdf.c_str()));
    int copyWrite = 0, writes = 0;
    std::istringstream trace(testsupport::ReadFile(Output("trace")));
    for (std::string line; copyWrite == 0 && std::getline(trace, line);) {
        if (line.find("write(") == std::string::npos)
            continue;
        ++writes;
        if (line.find(std::string("<") + shm.Path()) != std::string::npos)
            copyWrite = writes;
    }
    ASSERT_LT(0, copyWrite) << "no write into the output folder";

    ASSERT_EQ(3, run({"-e", "inject=write:error=ENOSPC:when=" + std::to_string(copyWrite)}));
    std::set<std::string> root = FilesIn("");
    ASSERT_EQ(1u, root.size());
    const std::string kept = *root.begin();
    EXPECT_EQ("kestin9x: the PDF stays as C:\\" + kept + ": the disk is full (error 112)\n",
              testsupport::ReadFile(Errors()));
    EXPECT_TRUE(testsupport::QpdfCheck(Host(kept)).ok);
    EXPECT_EQ(std::set<std::string>{}, testsupport::PlainFilesIn(shm.Path())) << "no part of a copy stays";
}

TEST_F(Kestin9xTest, WithoutAJobRecordTheJobIsLostWithExitCode1AndTheSlotsAreNamed)
{
    // Every record slot is a FIFO: no page could be prepared, so the job is not opened.
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(0, mkfifo(Host("WINDOWS/kestin9x.jobrecord." + std::to_string(k)).c_str(), 0600));
    PutPage("job", 1);
    PutEnd("job");
    Kestin9xProcess run(Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(1, run.WaitExit(kRunLimitMs)) << run.Stderr();
    const std::string err = run.Stderr();
    const std::string last = "kestin9x: cannot open the job: no job record can be made: every one of its 64 "
                             "slots, C:\\WINDOWS\\kestin9x.jobrecord.0 to C:\\WINDOWS\\kestin9x.jobrecord.63, "
                             "is held by a running kestin9x or cannot be used\n";
    ASSERT_LE(last.size(), err.size()) << err;
    EXPECT_EQ(last, err.substr(err.size() - last.size())) << err;
    EXPECT_EQ(65, std::count(err.begin(), err.end(), '\n')) << "a line for each slot, and the end";
    EXPECT_FALSE(FileExists(Output("out.pdf")));
    EXPECT_EQ(std::set<std::string>{}, FilesIn(""));
}

}  // namespace
