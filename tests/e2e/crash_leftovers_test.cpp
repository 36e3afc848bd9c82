// kill -9 of either converter in the middle of a job, then a new start: the drive's root folder
// holds nothing the killed run made (prepared page images, the temporary PDF), and every file
// it did not make stays, a user's file under one of its names among them. A kill before any
// one call of a short job, then one start: every file the killed run made is removed or named.
// Two kestin9x runs at once never take each other's files.
#include "kestin9x_support.h"
#include "kestin_support.h"

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::WaitFor;

const int kRunLimitMs = 60000;

// The user's own files in the root folder, named as the converters name theirs.
const std::set<std::string> kUserFiles = {"qvtemp123.pdf", "123.jpg"};

std::set<std::string> Without(std::set<std::string> files, const std::set<std::string>& some)
{
    for (const std::string& name : some)
        files.erase(name);
    return files;
}

bool HasPdf(const std::set<std::string>& files)
{
    for (const std::string& name : files)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
            return true;
    return false;
}

mode_t Mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Where in a job the converter is killed: once the root holds that many prepared images, or
// once the temporary PDF is there (the job's end).
struct Moment {
    const char* name;
    int images;
    bool pdf;
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

const Moment kMoments[] = {
    {"AfterTheFirstPage", 1, false},
    {"AfterThreePages", 3, false},
    {"WhileThePdfIsWritten", 0, true},
};

// --- kestin9x ---------------------------------------------------------------------------------

class Kestin9xCrashTest : public e2e9x::Kestin9xTest, public ::testing::WithParamInterface<Moment> {
protected:
    std::set<std::string> Root() const { return FilesIn(""); }

    void PutUserFiles()
    {
        testsupport::WriteFile(Host("qvtemp123.pdf"), "a user's document");
        testsupport::WriteFile(Host("123.jpg"), "a user's photo");
    }

    // Page n of the job with noise in it, so that the PDF takes a while to write.
    void PutNoisyPage(const std::string& job, int n)
    {
        e2e9x::Bitmap page = e2e9x::MakePage(240, 240, unsigned(n));
        std::mt19937 random{unsigned(n)};
        for (unsigned y = 0; y < 240; ++y) {
            BYTE* line = FreeImage_GetScanLine(page.get(), int(y));
            for (unsigned x = 0; x < 3 * 240; ++x)
                line[x] = BYTE(random() >> 24);
        }
        SaveBmp(page.get(), Temp(job + "." + std::to_string(n)));
    }

    // One whole job that ends as it should; its exit code.
    int RunJob(const std::string& job, const std::string& pdf)
    {
        PutPage(job, 1);
        PutEnd(job);
        e2e9x::Kestin9xProcess run(e2e9x::Tabbed({job, pdf, "72", "0", "2"}), Errors());
        EXPECT_TRUE(run.Started());
        int code = run.WaitExit(kRunLimitMs);
        EXPECT_EQ("", run.Stderr());
        return code;
    }
};

TEST_P(Kestin9xCrashTest, TheNextRunRemovesWhatTheKilledOneLeft)
{
    const Moment& moment = GetParam();
    PutUserFiles();
    // The end of a job passes in a moment: it is tried again until the kill lands within it.
    std::set<std::string> left;
    for (int attempt = 0; attempt < 10 && left.empty(); ++attempt) {
        const int pages = moment.pdf ? 40 : moment.images;
        for (int n = 1; n <= pages; ++n)
            PutNoisyPage("job", n);
        if (moment.pdf)
            PutEnd("job");
        e2e9x::Kestin9xProcess run(e2e9x::Tabbed({"job", Output("out.pdf"), "72", "0", "2"}), Errors());
        ASSERT_TRUE(run.Started());
        bool hit = WaitFor([&] {
            std::set<std::string> made = Without(Root(), kUserFiles);
            return moment.pdf ? HasPdf(made) : int(made.size()) == moment.images && FilesIn("WINDOWS/Temp").empty();
        }, kRunLimitMs, 1);
        run.Kill();
        ASSERT_TRUE(hit) << run.Stderr();
        if (testsupport::FileExists(Output("out.pdf"))) {
            std::remove(Output("out.pdf").c_str());  // the job ended before the kill: once more
            continue;
        }
        left = Without(Root(), kUserFiles);
        for (const std::string& name : FilesIn("WINDOWS/Temp"))
            std::remove(Temp(name).c_str());
    }
    ASSERT_FALSE(left.empty()) << "the kill never landed within the job";
    for (const std::string& name : left)
        EXPECT_EQ(0600u, Mode(Host(name))) << name << ": a copy of a printed page is its owner's only";

    // A user makes a file of their own under one of the killed run's names.
    const std::string taken = *left.begin();
    ASSERT_EQ(0, std::remove(Host(taken).c_str()));
    testsupport::WriteFile(Host(taken), "the user's own");

    ASSERT_EQ(0, RunJob("next", Output("next.pdf")));
    std::set<std::string> expected = kUserFiles;
    expected.insert(taken);
    EXPECT_EQ(expected, Root());
    EXPECT_EQ("the user's own", testsupport::ReadFile(Host(taken)));
    EXPECT_EQ("a user's document", testsupport::ReadFile(Host("qvtemp123.pdf")));
    EXPECT_EQ("a user's photo", testsupport::ReadFile(Host("123.jpg")));
    e2e9x::ExpectSoundPdf(Output("next.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Moments, Kestin9xCrashTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Kestin9xCrashTest, TwoRunsAtOnceKeepTheirFilesApart)
{
    REQUIRE_TOOL("pdfinfo");
    // Run A waits for more pages with two prepared; run B converts a whole job meanwhile.
    PutPage("a", 1);
    PutPage("a", 2);
    e2e9x::Kestin9xProcess a(e2e9x::Tabbed({"a", Output("a.pdf"), "72", "0", "2"}), Output("a.stderr"));
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(WaitFor([&] { return Root().size() == 2 && FilesIn("WINDOWS/Temp").empty(); }, kRunLimitMs));
    const std::set<std::string> ofA = Root();

    ASSERT_EQ(0, RunJob("b", Output("b.pdf")));
    EXPECT_EQ(ofA, Root()) << "B took nothing of A's";
    EXPECT_EQ(1, e2e9x::PageCount(Output("b.pdf")));

    PutEnd("a");
    EXPECT_EQ(0, a.WaitExit(kRunLimitMs)) << a.Stderr();
    EXPECT_EQ(2, e2e9x::PageCount(Output("a.pdf")));
    EXPECT_EQ(std::set<std::string>{}, Root());
}

// --- killed at every call ---------------------------------------------------------------------

// Calls that change a file or what standard error says, and the opens and closes around them:
// a kill before the nth call of one of them stops the run in every state a job passes through.
const char* const kKillCalls[] = {"openat", "write", "ftruncate", "fsync", "fchmod", "link",
                                  "renameat2", "unlink", "close"};

// kestin polls its exchange file, so how often it opens and closes files varies from run to
// run; the others come as often in every run, and a kill before each of them reaches every
// state of the files all the same (an open that makes a file is followed by one of them).
bool CountedFor(const std::string& call, bool kestin)
{
    return !kestin || (call != "openat" && call != "close");
}

// Which converter runs a short job of three pages, and whether its output path is free or a
// file of the user's stands there.
struct KillCase {
    const char* name;
    bool kestin;
    bool taken;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

std::string Env(const testsupport::TempDir& drive) { return "KESTIN_DRIVE_C=" + drive.Path(); }

// One point of a short job: a drive of its own, the job run under strace and killed at the
// nth call of one kind, then one plain start of the same converter.
class KillPoint {
public:
    KillPoint(const KillCase& c, const std::string& call, int n) : case_(c), call_(call), n_(n)
    {
        mkdir(Host("WINDOWS").c_str(), 0700);
        mkdir(Host("WINDOWS/Temp").c_str(), 0700);
        testsupport::WriteFile(Host("qvtemp123.pdf"), "a user's document");
        testsupport::WriteFile(Host("123.jpg"), "a user's photo");
        for (int page = 1; page <= 3; ++page) {
            e2e9x::Bitmap bitmap = e2e9x::MakePage(24, 16, unsigned(page));
            pages_.push_back(case_.kestin ? logs_.File("p" + std::to_string(page) + ".bmp")
                                          : Host("WINDOWS/Temp/job." + std::to_string(page)));
            FreeImage_Save(FIF_BMP, bitmap.get(), pages_.back().c_str(), 0);
        }
        if (!case_.kestin)
            testsupport::WriteFile(Host("WINDOWS/Temp/job.END"), "");
        if (case_.taken)
            testsupport::WriteFile(out_.File("out.pdf"), "the user's own");
    }

    // The job with a trace of its calls (for counting them), or with the kill; the exit code.
    int RunKilled(const std::string& trace = "")
    {
        std::vector<std::string> argv = {"/usr/bin/env", Env(drive_), e2e9x::UnderStraceAsanOptions(), "strace", "-f", "-o",
                                         trace.empty() ? "/dev/null" : trace};
        std::string calls;
        for (const char* call : kKillCalls)
            calls += std::string(calls.empty() ? "" : ",") + call;
        argv.push_back("-e");
        argv.push_back("trace=" + calls);
        if (trace.empty()) {
            argv.push_back("-e");
            argv.push_back("inject=" + call_ + ":signal=KILL:when=" + std::to_string(n_));
        }
        return Run(argv, out_.File("out.pdf"), {pages_}, &killed_);
    }

    // The start after the kill, with a job of no page; its exit code.
    int Restart()
    {
        for (const std::string& name : testsupport::PlainFilesIn(Host("WINDOWS/Temp")))
            std::remove(Host("WINDOWS/Temp/" + name).c_str());  // the printing side's, not the run's
        std::remove(Host("WINDOWS/OrvaneSharedMem").c_str());  // made afresh by the start
        return Run({"/usr/bin/env", Env(drive_)}, out_.File("next.pdf"), {}, &restart_);
    }

    // What is wrong after the kill and the restart ("" for nothing): a file the killed run
    // made that is neither removed nor named, a user's file touched, a PDF not whole.
    std::string Faults() const
    {
        std::string faults;
        const std::string said = killed_ + restart_;
        for (const std::string& name : Without(testsupport::PlainFilesIn(drive_.Path()), kUserFiles)) {
            if (said.find("C:\\" + name) == std::string::npos)
                faults += name + " stays in the root folder, named nowhere; ";
            else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0 &&
                     !testsupport::QpdfCheck(Host(name)).ok)
                faults += name + " is kept but not a whole PDF; ";
        }
        for (const std::string& name : Without(testsupport::PlainFilesIn(out_.Path()), {"out.pdf", "next.pdf"}))
            faults += name + " stays in the output folder; ";
        // The records, the lock file and the exchange file, each under its one name.
        for (const std::string& name : testsupport::PlainFilesIn(Host("WINDOWS"))) {
            struct stat st;
            if (name.compare(0, 12, ".kestin-new-") == 0)
                faults += "WINDOWS\\" + name + " stays; ";
            else if (lstat(Host("WINDOWS/" + name).c_str(), &st) == 0 && st.st_nlink != 1)
                faults += "WINDOWS\\" + name + " has " + std::to_string(st.st_nlink) + " names; ";
        }
        if (testsupport::ReadFile(Host("qvtemp123.pdf")) != "a user's document" ||
            testsupport::ReadFile(Host("123.jpg")) != "a user's photo")
            faults += "a user's file in the root folder changed; ";
        if (case_.taken && testsupport::ReadFile(out_.File("out.pdf")) != "the user's own")
            faults += "the user's file at the output path changed; ";
        if (!case_.taken && testsupport::FileExists(out_.File("out.pdf")) &&
            !testsupport::QpdfCheck(out_.File("out.pdf")).ok)
            faults += "the output path holds no whole PDF; ";
        return faults.empty() ? faults : faults + "the killed run said: [" + killed_ + "], the restart: [" + restart_ + "]";
    }

    std::string Restarted() const { return restart_; }

    std::string Host(const std::string& name) const { return drive_.File(name); }

private:

    // The converter after the words of prefix, with a job of pages to pdf; what it said on
    // standard error goes into *said, its exit code comes back. kestin gets its job from the
    // page producer once it has made its exchange file.
    int Run(std::vector<std::string> argv, const std::string& pdf, const std::vector<std::string>& pages,
            std::string* said)
    {
        const std::string errors = logs_.File("converter.stderr");
        if (!case_.kestin) {
            argv.push_back(e2e9x::Kestin9xExe());
            argv.push_back(e2e9x::Tabbed({pages.empty() ? "next" : "job", pdf, "72", "0", "2"}));
            if (pages.empty())
                testsupport::WriteFile(Host("WINDOWS/Temp/next.END"), "");
            testsupport::ChildProcess run(argv, errors);
            int code = run.WaitExit(kRunLimitMs);
            *said = run.Stderr();
            return code;
        }
        argv.push_back(e2e::KestinExe());
        testsupport::ChildProcess kestin(argv, errors);
        WaitFor([&] { return testsupport::FileExists(Host("WINDOWS/OrvaneSharedMem")) || !kestin.Running(); },
                kRunLimitMs);
        std::vector<std::string> producer = {"/usr/bin/env", Env(drive_), e2e9x::ProducerExe(), "exchange",
                                             "--pdf", pdf, "--quit", "--timeout", "30"};
        producer.insert(producer.end(), pages.begin(), pages.end());
        testsupport::ChildProcess side(producer, logs_.File("producer.stderr"));
        side.WaitExit(kRunLimitMs);
        int code = kestin.WaitExit(kRunLimitMs);
        *said = kestin.Stderr();
        return code;
    }

    KillCase case_;
    std::string call_;
    int n_;
    testsupport::TempDir drive_;
    testsupport::TempDir out_;
    testsupport::TempDir logs_;  // the page bitmaps kestin takes, and what was said
    std::vector<std::string> pages_;
    std::string killed_, restart_;
};

class KilledAtEveryCallTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledAtEveryCallTest, EveryFileTheKilledRunMadeIsRemovedOrNamed)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    const KillCase& c = GetParam();
    // How often the whole job makes each call, and how it ends.
    const int whole = c.taken && !c.kestin ? 3 : 0;
    std::map<std::string, int> counts;
    {
        KillPoint job(c, "", 0);
        testsupport::TempDir traces;
        ASSERT_EQ(whole, job.RunKilled(traces.File("trace")));
        std::istringstream lines(testsupport::ReadFile(traces.File("trace")));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string pid, call;
            fields >> pid >> call;
            size_t open = call.find('(');
            if (open != std::string::npos)
                ++counts[call.substr(0, open)];
        }
        ASSERT_LT(0, counts["unlink"]) << "strace traced nothing";
    }
    // Each point on a drive of its own, a few side by side.
    std::vector<std::pair<std::string, int>> points;
    for (const auto& call : counts)
        for (int n = 1; CountedFor(call.first, c.kestin) && n <= call.second; ++n)
            points.emplace_back(call.first, n);
    std::mutex mutex;
    std::vector<std::string> faults;
    size_t next = 0;
    size_t kills = 0;
    auto work = [&] {
        for (;;) {
            size_t at;
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (next == points.size())
                    return;
                at = next++;
            }
            KillPoint point(c, points[at].first, points[at].second);
            const int code = point.RunKilled();
            const bool killed = code == 128 + SIGKILL;
            int restarted = point.Restart();
            std::string fault = point.Faults();
            // A run a point lies past (a sanitizer build writes more in some runs than in
            // others) ends its job as a whole run does.
            if (!killed && code != whole)
                fault += "the run ended with " + std::to_string(code) + "; ";
            // Also a kestin killed while it makes its lock file or exchange file starts again.
            if (restarted != 0)
                fault += "the restart ended with " + std::to_string(restarted) + ": " + point.Restarted();
            std::lock_guard<std::mutex> guard(mutex);
            kills += killed ? 1 : 0;
            if (!fault.empty()) {
                faults.push_back("killed at " + points[at].first + " #" + std::to_string(points[at].second) +
                                 ": " + fault);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < 3; ++k)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_LE(points.size() / 2, kills) << "the kills must land";
    EXPECT_EQ(0u, faults.size()) << faults.size() << " of " << points.size() << " kill points:\n"
                                 << [&] {
                                        std::string all;
                                        for (const std::string& f : faults)
                                            all += f + "\n";
                                        return all;
                                    }();
}

INSTANTIATE_TEST_SUITE_P(Jobs, KilledAtEveryCallTest,
                         ::testing::Values(KillCase{"Kestin9xToATakenPath", false, true},
                                           KillCase{"Kestin9xToAFreePath", false, false},
                                           KillCase{"KestinToATakenPath", true, true},
                                           KillCase{"KestinToAFreePath", true, false}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.name);
                         });

// --- killed while a start makes its record slot or its lock file ---------------------------------

// A start killed in the very window of the file's making: before the link of its private name,
// or between that link and the removal of the private name.
struct WindowCase {
    const char* name;
    KillCase job;
    const char* call;  // killed before the nth call of this kind
    int n;
    bool linked;  // killed after the link: a file of two names is left, else an empty private one
    bool held;    // a printing side holds the lock file open while the next start settles it
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class KilledWhileItMakesItsFilesTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(KilledWhileItMakesItsFilesTest, TheNextStartSettlesWhatItLeftAndUsesTheSlotAgain)
{
    REQUIRE_TOOL("strace");
    const WindowCase& c = GetParam();
    KillPoint point(c.job, c.call, c.n);
    ASSERT_EQ(128 + SIGKILL, point.RunKilled());
    std::string left;
    size_t twoNames = 0;
    for (const std::string& name : testsupport::PlainFilesIn(point.Host("WINDOWS"))) {
        struct stat st;
        if (name.compare(0, 12, ".kestin-new-") == 0)
            left = left.empty() ? name : "more than one";
        else if (lstat(point.Host("WINDOWS/" + name).c_str(), &st) == 0 && st.st_nlink == 2)
            ++twoNames;
    }
    ASSERT_NE("", left) << "the kill landed in the window";
    ASSERT_NE("more than one", left);
    ASSERT_EQ(c.linked ? 1u : 0u, twoNames);

    // The printing side's look at the lock file lasts until the second name is gone (or the
    // start has ended), so that the start meets it while it settles.
    std::atomic<bool> ended{false};
    std::thread side;
    if (c.held) {
        int fd = open(point.Host("WINDOWS/OrvaneSharedMem.lock").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_LE(0, fd);
        ASSERT_EQ(0, flock(fd, LOCK_SH));
        side = std::thread([&, fd] {
            WaitFor([&] { return ended || !testsupport::FileExists(point.Host("WINDOWS/" + left)); }, kRunLimitMs, 1);
            close(fd);
        });
    }
    const int restarted = point.Restart();
    ended = true;
    if (side.joinable())
        side.join();
    EXPECT_EQ(0, restarted) << point.Restarted();
    EXPECT_EQ("", point.Faults());
    EXPECT_EQ(std::string::npos, point.Restarted().find("left alone")) << point.Restarted();
    const std::string program = c.job.kestin ? "kestin" : "kestin9x";
    std::set<std::string> records;
    for (const std::string& name : testsupport::PlainFilesIn(point.Host("WINDOWS")))
        if (name.compare(0, program.size() + 11, program + ".jobrecord.") == 0)
            records.insert(name);
    EXPECT_EQ(std::set<std::string>{program + ".jobrecord.0"}, records) << "the slot is used again";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KilledWhileItMakesItsFilesTest,
    ::testing::Values(
        WindowCase{"Kestin9xBeforeItsSlotIsLinked", {"", false, false}, "link", 1, false, false},
        WindowCase{"Kestin9xBeforeItsSlotLosesItsPrivateName", {"", false, false}, "unlink", 1, true, false},
        WindowCase{"KestinBeforeItsSlotIsLinked", {"", true, false}, "link", 1, false, false},
        WindowCase{"KestinBeforeItsSlotLosesItsPrivateName", {"", true, false}, "unlink", 1, true, false},
        WindowCase{"KestinBeforeItsLockFileLosesItsPrivateNameWhileAPrintingSideHoldsIt", {"", true, false},
                   "unlink", 2, true, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// --- kestin -----------------------------------------------------------------------------------

class KestinCrashTest : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
        ASSERT_EQ(0, mkdir(drive_.File("jobs").c_str(), 0700));
        ASSERT_TRUE(testsupport::FileExists(e2e::KestinExe())) << e2e::KestinExe();
        testsupport::WriteFile(drive_.File("qvtemp123.pdf"), "a user's document");
        testsupport::WriteFile(drive_.File("123.jpg"), "a user's photo");
    }

    std::set<std::string> Root() const { return testsupport::PlainFilesIn(drive_.Path()); }

    static std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    // A noisy page bitmap in C:\jobs; its Windows path.
    std::string PutPage(int n)
    {
        const std::string name = "p" + std::to_string(n) + ".bmp";
        testsupport::WriteFile(drive_.File("jobs/" + name), e2e::MakeBmp(240, 240, [n](int x, int y) {
            uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y + 1000 * n) * 0x85EBCA77u;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            return e2e::Rgb{int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF)};
        }));
        return "C:\\jobs\\" + name;
    }

    // The exchange file of a kestin just started, once that start has emptied it (a killed
    // one's file is still there until then); null when it never was.
    static std::unique_ptr<e2e::Producer> Open()
    {
        std::unique_ptr<e2e::Producer> producer;
        bool opened = WaitFor([&] {
            producer.reset(new e2e::Producer);
            return producer->Open(100) && producer->Contents().empty();
        }, kRunLimitMs);
        return opened ? std::move(producer) : nullptr;
    }

    e2e::RawBlock Page(const std::string& path)
    {
        return e2e::RawBlock::Make(u"CREATEPAGE", {{u"BMP_PATH", U16(path)},
                                                   {u"BMP_RESOL", u"100"},
                                                   {u"BMP_APPRESOL", u"0"},
                                                   {u"BMP_ISCOLOR", u"2"}});
    }

    testsupport::TempDir drive_;
    testsupport::TempDir out_;
};

TEST_P(KestinCrashTest, TheNextStartRemovesWhatTheKilledOneLeft)
{
    const Moment& moment = GetParam();
    const std::string pdf = out_.File("job.pdf");
    std::set<std::string> left;
    for (int attempt = 0; attempt < 10 && left.empty(); ++attempt) {
        e2e::KestinProcess kestin(out_.File("kestin.stderr"));
        ASSERT_TRUE(kestin.Started());
        std::unique_ptr<e2e::Producer> opened = Open();
        ASSERT_TRUE(opened) << kestin.Stderr();
        e2e::Producer& producer = *opened;
        ASSERT_TRUE(producer.Send(e2e::RawBlock::Make(u"STARTDOC", {{u"PDF_PATH", U16(pdf)}}))) << kestin.Stderr();
        const int pages = moment.pdf ? 40 : moment.images;
        for (int n = 1; n <= pages; ++n)
            ASSERT_TRUE(producer.Send(Page(PutPage(n)))) << kestin.Stderr();
        if (moment.pdf) {
            ASSERT_TRUE(producer.Post(e2e::RawBlock::Make(u"ENDDOC", {})));
            ASSERT_TRUE(WaitFor([&] { return HasPdf(Without(Root(), kUserFiles)); }, kRunLimitMs, 1))
                << kestin.Stderr();
        }
        kestin.Kill();
        if (testsupport::FileExists(pdf)) {
            std::remove(pdf.c_str());  // the job ended before the kill: once more
            continue;
        }
        left = Without(Root(), kUserFiles);
    }
    ASSERT_FALSE(left.empty()) << "the kill never landed within the job";
    if (!moment.pdf) {
        EXPECT_EQ(size_t(moment.images), left.size());
    }
    for (const std::string& name : left)
        EXPECT_EQ(0600u, Mode(drive_.File(name))) << name;
    const std::string taken = *left.begin();
    ASSERT_EQ(0, std::remove(drive_.File(taken).c_str()));
    testsupport::WriteFile(drive_.File(taken), "the user's own");

    // The next start removes the rest before it answers its first command.
    e2e::KestinProcess kestin(out_.File("next.stderr"));
    ASSERT_TRUE(kestin.Started());
    std::unique_ptr<e2e::Producer> producer = Open();
    ASSERT_TRUE(producer) << kestin.Stderr();
    ASSERT_TRUE(producer->Send(e2e::RawBlock::Make(u"QUIT", {}))) << kestin.Stderr();
    EXPECT_EQ(0, kestin.WaitExit(kRunLimitMs));
    EXPECT_EQ("", kestin.Stderr());
    std::set<std::string> expected = kUserFiles;
    expected.insert(taken);
    EXPECT_EQ(expected, Root());
    EXPECT_EQ("the user's own", testsupport::ReadFile(drive_.File(taken)));
    EXPECT_EQ("a user's document", testsupport::ReadFile(drive_.File("qvtemp123.pdf")));
    EXPECT_EQ("a user's photo", testsupport::ReadFile(drive_.File("123.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Moments, KestinCrashTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
