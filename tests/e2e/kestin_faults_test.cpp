// kestin under hostile page files and faults: a page it cannot use is refused by name and the
// file stays where it is; no page file hangs it; a full disk drops the job with a word; two
// printing sides never mix their pages; a second kestin never touches the first one's jobs.
#include "hostile_pages.h"
#include "kestin_support.h"

#include <algorithm>
#include <random>
#include <regex>

using namespace e2e;
using testsupport::RunTool;

namespace {

const int kAnswerLimitMs = 10000;

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Num(int value) { return U16(std::to_string(value)); }

// A picture with some noise in it, so its prepared image does not compress to nothing.
Rgb Noisy(int x, int y)
{
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return Rgb{int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF)};
}

class KestinFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
        ASSERT_EQ(0, mkdir(drive_.File("jobs").c_str(), 0700));
        ASSERT_EQ(0, mkdir(out_.File("work").c_str(), 0700));
        ASSERT_TRUE(testsupport::FileExists(KestinExe())) << KestinExe();
    }

    std::string Errors() const { return out_.File("kestin.stderr"); }

    // Starts kestin in the work folder and opens its exchange file.
    void Start(long fileSizeLimit = 0)
    {
        kestin_.reset(new KestinProcess(Errors(), fileSizeLimit, out_.File("work")));
        ASSERT_TRUE(kestin_->Started());
        ASSERT_TRUE(producer_.Open(kAnswerLimitMs)) << "no exchange file; stderr: " << kestin_->Stderr();
    }

    void Send(const RawBlock& block)
    {
        ASSERT_TRUE(producer_.Send(block, kAnswerLimitMs)) << "no DONE; stderr: " << kestin_->Stderr();
    }

    void StartDoc(const std::string& pdf) { Send(RawBlock::Make(u"STARTDOC", {{u"PDF_PATH", U16(pdf)}})); }

    void CreatePage(const std::string& path, int resolution = 100, int colorMode = 2)
    {
        Send(RawBlock::Make(u"CREATEPAGE", {{u"BMP_PATH", U16(path)},
                                            {u"BMP_RESOL", Num(resolution)},
                                            {u"BMP_APPRESOL", u"0"},
                                            {u"BMP_ISCOLOR", Num(colorMode)}}));
    }

    // A good page bitmap in C:\jobs; its Windows path.
    std::string PutPage(const std::string& name, int width, int height)
    {
        testsupport::WriteFile(drive_.File("jobs/" + name), MakeBmp(width, height, Noisy));
        return "C:\\jobs\\" + name;
    }

    void Quit()
    {
        Send(RawBlock::Make(u"QUIT", {}));
        EXPECT_EQ(0, kestin_->WaitExit(kAnswerLimitMs)) << kestin_->Stderr();
    }

    // Files in the drive's root folder: prepared images and temporary PDFs left behind.
    std::vector<std::string> RootFiles() const { return FilesIn(drive_.Path()); }

    int Pages(const std::string& pdf)
    {
        auto info = RunTool({"pdfinfo", pdf});
        std::smatch m;
        if (info.exitCode == 0 && std::regex_search(info.out, m, std::regex("Pages:\\s+(\\d+)")))
            return std::stoi(m[1]);
        return -1;
    }

    testsupport::TempDir drive_;
    testsupport::TempDir out_;
    std::unique_ptr<KestinProcess> kestin_;
    Producer producer_;
};

// Where the hostile page file is put and how kestin is told of it.
struct Placement {
    const char* name;
    // "drive": C:\jobs\page.bmp; "outside": a host absolute path outside the drive;
    // "relative": a name relative to kestin's working folder.
    const char* where;
};

struct HostileCase {
    hostile::Page page;
    Placement placement;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.page.name << "_" << c.placement.name; }

std::vector<HostileCase> HostileCases()
{
    std::vector<HostileCase> cases;
    for (const hostile::Page& page : hostile::Pages())
        cases.push_back({page, {"InTheDrive", "drive"}});
    // A buggy driver naming a user's document, anywhere: it is never deleted.
    for (const hostile::Page& page : hostile::Pages())
        if (page.kind == hostile::Kind::NotABitmap || page.kind == hostile::Kind::HugeHeader ||
            page.kind == hostile::Kind::NoPlanes) {
            cases.push_back({page, {"OutsideTheDrive", "outside"}});
            cases.push_back({page, {"RelativeToTheWorkingFolder", "relative"}});
        }
    return cases;
}

class KestinHostilePageTest : public KestinFaultTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(KestinHostilePageTest, IsRefusedByNameAndTheFileStaysWhereItIs)
{
    REQUIRE_TOOL("pdfinfo");
    const HostileCase& c = GetParam();
    std::string where = c.placement.where;
    std::string host, windows;
    if (where == "drive") {
        host = drive_.File("jobs/page.bmp");
        windows = "C:\\jobs\\page.bmp";
    } else if (where == "outside") {
        host = out_.File("letter.txt");
        windows = host;
    } else {
        host = out_.File("work/letter.txt");
        windows = "letter.txt";
    }
    ASSERT_NO_FATAL_FAILURE(hostile::Make(c.page, host, out_.Path()));
    const std::string before = hostile::Describe(host);
    ASSERT_NE("", before);
    const std::string pdf = out_.File("job.pdf");
    ASSERT_NO_FATAL_FAILURE(Start());

    StartDoc(pdf);
    ASSERT_NO_FATAL_FAILURE(CreatePage(windows));  // answered at once: nothing blocks on it
    EXPECT_EQ(before, hostile::Describe(host)) << "the named file is untouched";
    ASSERT_NO_FATAL_FAILURE(CreatePage(PutPage("good.bmp", 100, 50)));
    Send(RawBlock::Make(u"ENDDOC", {}));

    EXPECT_EQ(1, Pages(pdf));
    EXPECT_TRUE(RootFiles().empty()) << RootFiles().front();
    // The good bitmap was read and deleted; the hostile one is all that is left.
    EXPECT_EQ(where == "drive" ? std::vector<std::string>{"page.bmp"} : std::vector<std::string>{},
              FilesIn(drive_.File("jobs")));
    std::string err = kestin_->Stderr();
    EXPECT_NE(std::string::npos,
              err.find("kestin: page 1 refused: " + std::string(c.page.why) + "; " + windows +
                       " stays where it is\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find("kestin: the PDF for " + pdf + " lacks 1 of its 2 pages\n")) << err;
    Quit();
}

INSTANTIATE_TEST_SUITE_P(Pages, KestinHostilePageTest, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.page.name) + "_" + info.param.placement.name;
                         });

TEST_F(KestinFaultTest, AFullDiskDropsTheJobAndSaysSo)
{
    // Files of at most 12000 bytes: the exchange file fits, no prepared image of these pages
    // does. The job is dropped at its first page and no short PDF reaches the output path.
    const std::string pdf = out_.File("job.pdf");
    ASSERT_NO_FATAL_FAILURE(Start(12000));
    for (int colorMode : {2, 0}) {
        SCOPED_TRACE(colorMode);
        StartDoc(pdf);
        ASSERT_NO_FATAL_FAILURE(CreatePage(PutPage("p1.bmp", 200, 200), 100, colorMode));
        ASSERT_NO_FATAL_FAILURE(CreatePage(PutPage("p2.bmp", 200, 200), 100, colorMode));
        Send(RawBlock::Make(u"ENDDOC", {}));
        EXPECT_FALSE(testsupport::FileExists(pdf));
        EXPECT_TRUE(RootFiles().empty()) << RootFiles().front();
        // Page 1 was read (and deleted); page 2 came when no job was open and stays untouched.
        EXPECT_EQ(std::vector<std::string>{"p2.bmp"}, FilesIn(drive_.File("jobs")));
        std::remove(drive_.File("jobs/p2.bmp").c_str());
    }
    const std::string line = "kestin: the job for " + pdf +
                             " is dropped and no PDF written: page 1: cannot write the prepared "
                             "page image (is the disk full?)\n";
    EXPECT_EQ(line + line, kestin_->Stderr());
    Quit();
}

TEST_F(KestinFaultTest, WithoutAJobRecordKestinEndsAtItsStartWithExitCode1)
{
    // Every record slot is a FIFO: no page could be prepared, so no job is taken at all.
    mkdir(drive_.File("WINDOWS").c_str(), 0700);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(0, mkfifo(drive_.File("WINDOWS/kestin.jobrecord." + std::to_string(k)).c_str(), 0600));
    KestinProcess kestin(Errors(), 0, out_.File("work"));
    ASSERT_TRUE(kestin.Started());
    EXPECT_EQ(1, kestin.WaitExit(kAnswerLimitMs)) << kestin.Stderr();
    const std::string err = kestin.Stderr();
    const std::string last = "kestin: no job record can be made: every one of its 64 slots, "
                             "C:\\WINDOWS\\kestin.jobrecord.0 to C:\\WINDOWS\\kestin.jobrecord.63, is "
                             "held by a running kestin or cannot be used; kestin ends before any job\n";
    ASSERT_LE(last.size(), err.size()) << err;
    EXPECT_EQ(last, err.substr(err.size() - last.size())) << err;
    EXPECT_EQ(65, std::count(err.begin(), err.end(), '\n')) << "a line for each slot, and the end";
}

TEST_F(KestinFaultTest, TwoPrintingSidesNeverMixTheirPages)
{
    REQUIRE_TOOL("pdfinfo");
    ASSERT_TRUE(testsupport::FileExists(ProducerExe())) << ProducerExe();
    // Side A prints portrait pages, side B landscape ones, three each, at the same time.
    std::vector<std::string> portrait, landscape;
    for (int n = 0; n < 3; ++n) {
        portrait.push_back(out_.File("a" + std::to_string(n) + ".bmp"));
        testsupport::WriteFile(portrait.back(), MakeBmp(200, 300, Noisy));
        landscape.push_back(out_.File("b" + std::to_string(n) + ".bmp"));
        testsupport::WriteFile(landscape.back(), MakeBmp(300, 200, Noisy));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto side = [&](const std::string& pdf, const std::vector<std::string>& pages) {
            std::vector<std::string> argv = {ProducerExe(), "exchange", "--pdf", pdf, "--resol", "100",
                                             "--timeout", "60"};
            argv.insert(argv.end(), pages.begin(), pages.end());
            return argv;
        };
        std::string pdfA = out_.File("a" + std::to_string(round) + ".pdf");
        std::string pdfB = out_.File("b" + std::to_string(round) + ".pdf");
        testsupport::ChildProcess a(side(pdfA, portrait), out_.File("a.stderr"));
        testsupport::ChildProcess b(side(pdfB, landscape), out_.File("b.stderr"));
        ASSERT_EQ(0, a.WaitExit(120000)) << a.Stderr();
        ASSERT_EQ(0, b.WaitExit(120000)) << b.Stderr();
        for (const auto& expected : {std::make_pair(pdfA, "144 x 216 pts"), std::make_pair(pdfB, "216 x 144 pts")}) {
            auto info = RunTool({"pdfinfo", "-f", "1", "-l", "3", expected.first});
            ASSERT_EQ(0, info.exitCode) << info.err;
            EXPECT_NE(std::string::npos, info.out.find("Pages:           3")) << info.out;
            size_t sizes = 0;
            for (size_t at = info.out.find(expected.second); at != std::string::npos;
                 at = info.out.find(expected.second, at + 1))
                ++sizes;
            EXPECT_EQ(3u, sizes) << "every page is the side's own: " << info.out;
        }
    }
    EXPECT_EQ("", kestin_->Stderr());
    Quit();
}

TEST_F(KestinFaultTest, ASecondKestinEndsBeforeItTouchesTheExchangeFile)
{
    REQUIRE_TOOL("pdfinfo");
    const std::string pdf = out_.File("job.pdf");
    ASSERT_NO_FATAL_FAILURE(Start());
    StartDoc(pdf);
    ASSERT_NO_FATAL_FAILURE(CreatePage(PutPage("p1.bmp", 100, 50)));
    const std::string answered = producer_.Contents();

    // Started again by mistake: it shows the message, says why in English and ends with
    // exit code 2; the first one's job goes on.
    KestinProcess second(out_.File("second.stderr"));
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(2, second.WaitExit(kAnswerLimitMs));
    EXPECT_EQ("kestin: another kestin already serves this drive's exchange file (it holds "
              "C:\\WINDOWS\\OrvaneSharedMem.lock)\n"
              "Orvane: 시스템에 문제가 발생했습니다.\n",
              second.Stderr());
    EXPECT_EQ(answered, producer_.Contents()) << "the exchange file is as the first kestin left it";

    ASSERT_NO_FATAL_FAILURE(CreatePage(PutPage("p2.bmp", 100, 50)));
    Send(RawBlock::Make(u"ENDDOC", {}));
    EXPECT_EQ(2, Pages(pdf));
    Quit();

    // Once the first has ended, a new kestin starts as ever.
    KestinProcess third(out_.File("third.stderr"));
    ASSERT_TRUE(third.Started());
    std::unique_ptr<Producer> producer;
    ASSERT_TRUE(WaitFor([&] {
        producer.reset(new Producer);
        return producer->Open(100) && producer->Contents().empty();  // the file emptied anew
    }, kAnswerLimitMs)) << third.Stderr();
    EXPECT_TRUE(producer->Send(RawBlock::Make(u"QUIT", {}), kAnswerLimitMs)) << third.Stderr();
    EXPECT_EQ(0, third.WaitExit(kAnswerLimitMs)) << third.Stderr();
}

}  // namespace
