// kill -9 of either converter in the middle of a job, then a new start: the drive's root folder
// holds nothing the killed run made (prepared page images, the temporary PDF), and every file
// it did not make stays, a user's file under one of its names among them. A kill before any
// one call of a short job, then one start: every file the killed run made is removed or named.
// Two kestin9x runs at once never take each other's files.
#include "kestin9x_support.h"
#include "kestin_support.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <csignal>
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

// --- kill rows in shards ----------------------------------------------------------------------

// A kill row has hundreds of points, so each row is dealt into shards that ctest runs as tests
// of their own: -j spreads a row over the machine and every test stays short. Each shard
// counts the calls with a trace run of its own and takes every nth point of the row; together
// the shards of a row run every point of it once.
const int kKillShards = 16;

template <class Row>
struct Shard {
    Row row;
    int k;
    int of;
};

template <class Row>
void PrintTo(const Shard<Row>& s, std::ostream* os)
{
    *os << s.row.name << " " << s.k + 1 << " of " << s.of;
}

// Every row, each dealt into n shards.
template <class Row>
std::vector<Shard<Row>> Shards(const std::vector<Row>& rows, int n)
{
    std::vector<Shard<Row>> shards;
    for (const Row& row : rows)
        for (int k = 0; k < n; ++k)
            shards.push_back({row, k, n});
    return shards;
}

// The test name of a shard: Row_3of16.
template <class Row>
std::string ShardName(const ::testing::TestParamInfo<Shard<Row>>& info)
{
    return std::string(info.param.row.name) + "_" + std::to_string(info.param.k + 1) + "of" +
           std::to_string(info.param.of);
}

// A kill before the nth call of one kind.
struct KillAt {
    std::string call;
    int n;
};

// How often each kind of call comes in a trace of strace -f (a pid, then the call, a line).
std::map<std::string, int> CallCounts(const std::string& trace)
{
    std::map<std::string, int> counts;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string pid, call;
        fields >> pid >> call;
        size_t open = call.find('(');
        if (open != std::string::npos)
            ++counts[call.substr(0, open)];
    }
    return counts;
}

// A kill before each call of the kinds, as often as counts says; the share of shard. A point
// goes to a shard by its kind's place in kinds and its n alone, not by the counts: a
// sanitizer build makes some calls more often in one run than in another, and so each point
// still falls in exactly one shard when the shards' own trace runs count differently.
template <class Row>
std::vector<KillAt> PointsOf(const Shard<Row>& shard, const std::vector<std::string>& kinds,
                             const std::map<std::string, int>& counts)
{
    std::vector<KillAt> points;
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        auto counted = counts.find(kinds[kind]);
        for (int n = 1; counted != counts.end() && n <= counted->second; ++n)
            if ((kind + size_t(n)) % size_t(shard.of) == size_t(shard.k))
                points.push_back({kinds[kind], n});
    }
    return points;
}

// What one point found: whether the kill landed, and what is wrong ("" for nothing).
struct Found {
    bool killed;
    std::string faults;
};

// Each point through check, three side by side (a converter waits on its polls much of the
// time); the kills must land at half the points at least, and no point may find a fault.
void ExpectEveryPointSound(const std::vector<KillAt>& points, const std::function<Found(const KillAt&)>& check)
{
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
            const Found found = check(points[at]);
            std::lock_guard<std::mutex> guard(mutex);
            kills += found.killed ? 1 : 0;
            if (!found.faults.empty())
                faults.push_back("killed at " + points[at].call + " #" + std::to_string(points[at].n) + ": " +
                                 found.faults);
        }
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < 3; ++k)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_LE(points.size() / 2, kills) << "the kills must land";
    EXPECT_EQ(0u, faults.size()) << faults.size() << " of " << points.size() << " kill points:\n" << [&] {
        std::string all;
        for (const std::string& f : faults)
            all += f + "\n";
        return all;
    }();
}

// --- killed at every call, the rows -------------------------------------------------------------

class KilledAtEveryCallTest : public ::testing::TestWithParam<Shard<KillCase>> {};

TEST_P(KilledAtEveryCallTest, EveryFileTheKilledRunMadeIsRemovedOrNamed)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    const KillCase& c = GetParam().row;
    // How often the whole job makes each call, and how it ends.
    const int whole = c.taken && !c.kestin ? 3 : 0;
    std::map<std::string, int> counts;
    {
        KillPoint job(c, "", 0);
        testsupport::TempDir traces;
        ASSERT_EQ(whole, job.RunKilled(traces.File("trace")));
        counts = CallCounts(testsupport::ReadFile(traces.File("trace")));
        ASSERT_LT(0, counts["unlink"]) << "strace traced nothing";
    }
    std::vector<std::string> kinds;
    for (const char* call : kKillCalls)
        if (CountedFor(call, c.kestin))
            kinds.push_back(call);
    const std::vector<KillAt> points = PointsOf(GetParam(), kinds, counts);
    // Each point on a drive of its own.
    ExpectEveryPointSound(points, [&](const KillAt& at) {
        KillPoint point(c, at.call, at.n);
        const int code = point.RunKilled();
        const bool killed = code == 128 + SIGKILL;
        const int restarted = point.Restart();
        std::string fault = point.Faults();
        // A run a point lies past (a sanitizer build writes more in some runs than in
        // others) ends its job as a whole run does.
        if (!killed && code != whole)
            fault += "the run ended with " + std::to_string(code) + "; ";
        // Also a kestin killed while it makes its lock file or exchange file starts again.
        if (restarted != 0)
            fault += "the restart ended with " + std::to_string(restarted) + ": " + point.Restarted();
        return Found{killed, fault};
    });
}

INSTANTIATE_TEST_SUITE_P(Jobs, KilledAtEveryCallTest,
                         ::testing::ValuesIn(Shards<KillCase>({{"Kestin9xToATakenPath", false, true},
                                                               {"Kestin9xToAFreePath", false, false},
                                                               {"KestinToATakenPath", true, true},
                                                               {"KestinToAFreePath", true, false}},
                                                              kKillShards)),
                         ShardName<KillCase>);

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

// --- killed while it settles ------------------------------------------------------------------

namespace {

// A drive on which a kestin9x job died, and the starts that settle what it left: each a run
// of kestin9x with a job of no page, under strace with a kill at the nth call of one kind, or
// plainly. The output folder is the drive's or one on another file system.
class SettledDrive {
public:
    explicit SettledDrive(const std::string& outFolder = "") : out_(outFolder.empty() ? drive_.File("out") : outFolder)
    {
        mkdir(Host("WINDOWS").c_str(), 0700);
        mkdir(Host("WINDOWS/Temp").c_str(), 0700);
        mkdir(out_.c_str(), 0700);
        testsupport::WriteFile(Host("qvtemp123.pdf"), "a user's document");
        testsupport::WriteFile(Host("123.jpg"), "a user's photo");
        e2e9x::Bitmap bitmap = e2e9x::MakePage(24, 16, 1);
        FreeImage_Save(FIF_BMP, bitmap.get(), Host("WINDOWS/Temp/page.bmp").c_str(), 0);
        page_ = testsupport::ReadFile(Host("WINDOWS/Temp/page.bmp"));
        std::remove(Host("WINDOWS/Temp/page.bmp").c_str());
    }

    std::string Host(const std::string& name) const { return drive_.File(name); }
    std::string Out(const std::string& name) const { return out_ + "/" + name; }
    std::set<std::string> Made() const { return Without(testsupport::PlainFilesIn(drive_.Path()), kUserFiles); }

    // Puts n copies of one small page into WINDOWS\Temp as the pages of job, and its end when
    // asked.
    void PutPages(const std::string& job, int n, bool end)
    {
        for (int k = 1; k <= n; ++k)
            testsupport::WriteFile(Host("WINDOWS/Temp/" + job + "." + std::to_string(k)), page_);
        if (end)
            testsupport::WriteFile(Host("WINDOWS/Temp/" + job + ".END"), "");
    }

    // kestin9x with job to pdf, under strace with a kill at the nth call (none when call is
    // empty); its exit code, what it said in *said.
    int Run(const std::string& job, const std::string& pdf, const std::string& call, int n, std::string* said)
    {
        std::vector<std::string> argv = {"/usr/bin/env", "KESTIN_DRIVE_C=" + drive_.Path()};
        if (!call.empty()) {
            argv.insert(argv.end(), {e2e9x::UnderStraceAsanOptions(), "strace", "-f", "-o", "/dev/null", "-e",
                                     "trace=" + call, "-e",
                                     "inject=" + call + ":signal=KILL:when=" + std::to_string(n)});
        }
        argv.push_back(e2e9x::Kestin9xExe());
        argv.push_back(e2e9x::Tabbed({job, pdf, "72", "0", "2"}));
        testsupport::ChildProcess run(argv, logs_.File(job + ".stderr"));
        int code = run.WaitExit(kRunLimitMs);
        *said = run.Stderr();
        return code;
    }

    // A job of n pages killed once they are all prepared; whether that happened.
    bool DieWithPages(int n)
    {
        PutPages("job", n, false);
        testsupport::ChildProcess job({"/usr/bin/env", "KESTIN_DRIVE_C=" + drive_.Path(), e2e9x::Kestin9xExe(),
                                       e2e9x::Tabbed({"job", Out("out.pdf"), "72", "0", "2"})},
                                      logs_.File("job.stderr"));
        bool prepared = WaitFor([&] {
            return Made().size() >= size_t(n) && testsupport::PlainFilesIn(Host("WINDOWS/Temp")).empty();
        }, 4 * kRunLimitMs, 20);
        job.Kill();
        return prepared;
    }

    // A start with a job of no page.
    int Start(const std::string& job, const std::string& call, int n, std::string* said)
    {
        PutPages(job, 0, true);
        return Run(job, Out(job + ".pdf"), call, n, said);
    }

    // The private names left in the root folder, WINDOWS and the output folder.
    std::set<std::string> PrivateNames() const
    {
        std::set<std::string> names;
        for (const std::string& folder : {drive_.Path(), Host("WINDOWS"), out_})
            for (const std::string& name : testsupport::PlainFilesIn(folder))
                if (name.compare(0, 12, ".kestin-new-") == 0)
                    names.insert(folder + "/" + name);
        return names;
    }

    // The bytes each record slot holds ("" for none).
    std::string RecordsHeld() const
    {
        std::string held;
        for (const std::string& name : testsupport::PlainFilesIn(Host("WINDOWS")))
            if (name.compare(0, 19, "kestin9x.jobrecord.") == 0 && testsupport::ReadFile(Host("WINDOWS/" + name)) != "")
                held += name + " ";
        return held;
    }

private:
    testsupport::TempDir drive_;
    testsupport::TempDir logs_;
    std::string out_;
    std::string page_;
};

// Where the starts that settle a dead record of thousands of page images die: before the nth
// call of a kind (spread through the settlement; a second start then too), or not at all with
// one image held open by another program.
struct SettleKill {
    const char* name;
    const char* call;
    int n;
    const char* thenCall;  // where the start after it dies ("": it does not die)
    int thenN;
};

void PrintTo(const SettleKill& k, std::ostream* os) { *os << k.name; }

const int kDeadImages = 4000;

const SettleKill kSettleKills[] = {
    {"AtIts800thRenameThenTheNextAtIts1700thRemoval", "renameat2", 800, "unlink", 1700},
    {"AtItsFirstCut", "ftruncate", 1, "", 0},
    {"WithAnImageHeldOpen", "", 0, "", 0},
};

class KilledWhileSettlingTest : public ::testing::TestWithParam<SettleKill> {};

TEST_P(KilledWhileSettlingTest, LaterStartsRemoveEveryFileTheDeadRunMade)
{
    REQUIRE_TOOL("strace");
    const SettleKill& k = GetParam();
    SettledDrive drive;
    // The dead job: thousands of prepared images, killed before its end.
    ASSERT_TRUE(drive.DieWithPages(kDeadImages));
    ASSERT_EQ(size_t(kDeadImages), drive.Made().size());

    std::string said;
    if (k.call[0] != 0) {
        EXPECT_EQ(128 + SIGKILL, drive.Start("settling", k.call, k.n, &said)) << said;
        if (k.thenCall[0] != 0) {
            EXPECT_EQ(128 + SIGKILL, drive.Start("settling-too", k.thenCall, k.thenN, &said)) << said;
        }
    } else {
        // Another program has one image open (a shared lock, as its open does) for this start.
        const std::string held = *drive.Made().begin();
        int fd = open(drive.Host(held).c_str(), O_RDONLY);
        ASSERT_LE(0, fd);
        ASSERT_EQ(0, flock(fd, LOCK_SH));
        EXPECT_EQ(0, drive.Start("settling", "", 0, &said));
        close(fd);
        EXPECT_EQ("kestin9x: C:\\" + held +
                      ", left by a run that died, stays for a later start: another program has it open (error 32)\n",
                  said);
        EXPECT_EQ(std::set<std::string>{held}, drive.Made());
    }
    std::string again;
    EXPECT_EQ(0, drive.Start("again", "", 0, &again));
    EXPECT_EQ("", again) << "the settling start said: " << said;
    EXPECT_EQ(std::set<std::string>{}, drive.Made());
    EXPECT_EQ(std::set<std::string>{}, drive.PrivateNames());
    EXPECT_EQ("", drive.RecordsHeld());
}

INSTANTIATE_TEST_SUITE_P(Points, KilledWhileSettlingTest, ::testing::ValuesIn(kSettleKills),
                         [](const ::testing::TestParamInfo<SettleKill>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A one-page job to an output folder on another file system, killed at its nth link (the
// links of its files' private names, the copy's link to the output path); the start after it
// killed at its first removal; then one plain start. What is wrong after them ("" for nothing).
std::string MoveKilledAtLink(int n, bool* killed)
{
    testsupport::TempDir beside;  // where the drive is made: on the file system of every drive
    const e2e9x::RamDiskFolder out(beside.Path());
    SettledDrive drive(out.Path() + "/out");
    if (!out.Apart())
        return "no folder on another file system";
    drive.PutPages("job", 1, true);
    std::string died, settling, again;
    *killed = drive.Run("job", drive.Out("out.pdf"), "link", n, &died) == 128 + SIGKILL;
    const int settled = drive.Start("settling", "unlink", 1, &settling);
    const int code = drive.Start("again", "", 0, &again);
    std::string faults;
    const std::string said = died + settling + again;
    for (const std::string& name : drive.Made())
        if (said.find("C:\\" + name) == std::string::npos)
            faults += name + " stays in the root folder, named nowhere; ";
    for (const std::string& name :
         Without(testsupport::PlainFilesIn(drive.Out("")), {"out.pdf", "settling.pdf", "again.pdf"}))
        faults += name + " stays in the output folder; ";
    for (const std::string& name : drive.PrivateNames())
        faults += name + " stays; ";
    if (testsupport::FileExists(drive.Out("out.pdf")) && !testsupport::QpdfCheck(drive.Out("out.pdf")).ok)
        faults += "the output path holds no whole PDF; ";
    if (settled != 128 + SIGKILL && settled != 0)
        faults += "the settling start ended with " + std::to_string(settled) + "; ";
    if (code != 0)
        faults += "the last start ended with " + std::to_string(code) + "; ";
    if (drive.RecordsHeld() != "")
        faults += "records still hold lines: " + drive.RecordsHeld() + "; ";
    return faults.empty() ? faults
                          : faults + "the job said: [" + died + "], the settling start: [" + settling +
                                "], the last: [" + again + "]";
}

TEST(KilledWhileSettlingAMoveTest, NoCopyOfThePdfStaysBesideTheOutput)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("qpdf");
    {
        testsupport::TempDir drive;
        if (!e2e9x::RamDiskFolder(drive.Path()).Apart())
            GTEST_SKIP() << "/dev/shm is not another file system here";
    }
    // Each link of the job on its own drive, from the second (the first makes the record's own
    // slot); a point past the job's last link runs it whole.
    std::vector<KillAt> points;
    for (int n = 2; n <= 6; ++n)
        points.push_back({"link", n});
    ExpectEveryPointSound(points, [](const KillAt& at) {
        Found found{false, ""};
        found.faults = MoveKilledAtLink(at.n, &found.killed);
        return found;
    });
}

}  // namespace
