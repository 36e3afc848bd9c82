// The worker thread in-process: one command at a time through a real exchange file on a
// fresh drive, with this test playing the page producer.
#include "ConverterFixture.h"

#include "exchange.h"
#include "worker.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using convtest::Bitmap;
using convtest::DriveTest;
using convtest::MakeBitmap;
using convtest::Rgb;
using convtest::U16;

typedef std::vector<std::pair<std::u16string, std::u16string>> Params;

bool WaitFor(const std::function<bool()>& cond, int timeout_ms)
{
    return testsupport::WaitFor(cond, timeout_ms, 2);
}

ExchangeBlock Block(LPCWSTR command, const Params& params)
{
    ExchangeBlock block;
    memset(&block, 0, sizeof block);
    exchange_set_field(block.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC);
    exchange_set_field(block.command, EXCHANGE_WORD_UNITS, command);
    for (const auto& p : params)
        exchange_add_param(&block, p.first.c_str(), p.second.c_str());
    return block;
}

class WorkerTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        platform_test_reset_ui();
        // Every Sleep still sleeps, and is counted: the worker sleeps once per missed poll.
        platform_test_set_clock(nullptr, [this](DWORD ms) {
            ++sleeps_;
            usleep(ms * 1000);
        });
        mkdir(Host("jobs").c_str(), 0700);
    }

    void TearDown() override
    {
        if (thread_.joinable()) {
            if (!ended_ && file_ != INVALID_HANDLE_VALUE)
                Send(Block(EXCHANGE_CMD_QUIT, {}));
            EXPECT_TRUE(WaitFor([&] { return ended_.load(); }, 10000)) << "worker did not end";
            thread_.join();
        }
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        DriveTest::TearDown();
    }

    // The file of a run before is removed first, so that the one opened is the new worker's.
    void StartWorker()
    {
        unlink(Host("WINDOWS/OrvaneSharedMem").c_str());
        thread_ = std::thread([this] {
            converter_worker_thread(nullptr);
            ended_ = true;
        });
        ASSERT_TRUE(WaitFor([&] {
            file_ = exchange_open_existing(EXCHANGE_FILE_NAME);
            return file_ != INVALID_HANDLE_VALUE || ended_;
        }, 10000));
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    }

    // Writes the block and waits for "DONE"; then the file must hold the block as sent with
    // only the first five status units replaced.
    void Send(const ExchangeBlock& block)
    {
        ASSERT_EQ(exchange_write_block(file_, &block), EXCHANGE_BLOCK_BYTES);
        ASSERT_TRUE(WaitFor([&] { return exchange_check_status(file_, EXCHANGE_STATUS_DONE) == 1; },
                            30000))
            << "no DONE";
        ExchangeBlock expected = block, got;
        exchange_set_field(expected.status, 5, EXCHANGE_STATUS_DONE);
        ASSERT_EQ(exchange_read_block(file_, &got), EXCHANGE_BLOCK_BYTES);
        EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0) << "the answer changed the block";
    }

    // Waits until the worker has missed at least n more polls.
    void WaitPolls(int n)
    {
        int target = sleeps_ + n;
        ASSERT_TRUE(WaitFor([&] { return sleeps_ >= target; }, 5000));
    }

    std::u16string Bmp(const std::string& name, unsigned width = 40, unsigned height = 30)
    {
        Bitmap bitmap = MakeBitmap(width, height, convtest::Gradient);
        SaveBmp(bitmap.get(), "jobs/" + name);
        return U16("C:\\jobs\\" + name);
    }

    Params Page(const std::u16string& bmp, const char* resol = "100", const char* mode = "2")
    {
        return {{u"BMP_PATH", bmp}, {u"BMP_WIDTH", u"40"}, {u"BMP_HEIGHT", u"30"},
                {u"BMP_BPP", u"24"}, {u"BMP_RESOL", U16(resol)}, {u"BMP_APPRESOL", u"0"},
                {u"BMP_ISCOLOR", U16(mode)}};
    }

    std::u16string Out(const std::string& name) { return U16("C:\\" + name); }

    // Starts a job at pdf and sends it a page that keeps the worker busy after it has taken
    // (and deleted) its bitmap: side x side pixels enlarged bicubically to three times the
    // size. Then takes the command block's lock, so that the worker's answer must wait for it.
    void SendSlowPageAndTakeTheLock(const std::string& pdf, unsigned side)
    {
        Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out(pdf)}}));
        Params page = Page(Bmp("slow.bmp", side, side), "100", "0");
        page[5].second = u"300";
        ExchangeBlock block = Block(EXCHANGE_CMD_CREATEPAGE, page);
        ASSERT_EQ(exchange_write_block(file_, &block), EXCHANGE_BLOCK_BYTES);
        ASSERT_TRUE(WaitFor([&] { return !testsupport::FileExists(Host("jobs/slow.bmp")); }, 10000));
        ASSERT_TRUE(LockFile(file_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    }

    // Files in the drive's root other than the ones the test put there.
    std::set<std::string> RootFiles() { return FilesIn(""); }

    int PageCount(const std::string& name)
    {
        std::string pdf = testsupport::ReadFile(Host(name));
        size_t at = pdf.find("/Type /Pages");
        size_t count = pdf.find("/Count ", at == std::string::npos ? 0 : at);
        return count == std::string::npos ? -1 : std::atoi(pdf.c_str() + count + 7);
    }

    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::atomic<int> sleeps_{0};
    // Waits of 10 ms or more, for the tests that count them. A member, not a local of the test:
    // the worker keeps waiting through the clock hook until TearDown has ended it.
    std::atomic<int> long_waits_{0};
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(WorkerTest, CommandsThatDoNotApplyAreAnsweredAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    std::u16string bmp = Bmp("keep.bmp");
    ExchangeBlock odd_status = Block(u"PRINT", {});
    odd_status.status[6] = u'Z';  // the rest of the field goes back as it was read
    const ExchangeBlock blocks[] = {
        Block(EXCHANGE_CMD_ENDDOC, {}),
        Block(EXCHANGE_CMD_CREATEPAGE, Page(bmp)),
        Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATHX", Out("x.pdf")}}),
        odd_status,
        Block(EXCHANGE_CMD_ENDDOC, {}),
    };
    for (const ExchangeBlock& block : blocks)
        ASSERT_NO_FATAL_FAILURE(Send(block));
    EXPECT_TRUE(testsupport::FileExists(Host("jobs/keep.bmp")));
    EXPECT_TRUE(RootFiles().empty());
}

TEST_F(WorkerTest, AJobCollectsItsPagesAndEndsWithThePdfInPlace)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("job.pdf")}}));
    Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("1.bmp"))));
    // Without BMP_RESOL the page keeps the resolution of the page before.
    Params second = Page(Bmp("2.bmp"), "100", "0");
    second.erase(second.begin() + 4);
    Send(Block(EXCHANGE_CMD_CREATEPAGE, second));
    // "STARTDOC" without PDF_PATH leaves the job open.
    Send(Block(EXCHANGE_CMD_STARTDOC, {}));
    Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("3.bmp"))));
    Send(Block(EXCHANGE_CMD_ENDDOC, {}));

    EXPECT_EQ(RootFiles(), std::set<std::string>{"job.pdf"});
    EXPECT_TRUE(FilesIn("jobs").empty());
    EXPECT_EQ(PageCount("job.pdf"), 3);
    std::string pdf = testsupport::ReadFile(Host("job.pdf"));
    int boxes = 0;
    for (size_t at = pdf.find("/MediaBox [0 0 29 22 ]"); at != std::string::npos;
         at = pdf.find("/MediaBox [0 0 29 22 ]", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 3) << "40 by 30 pixels at 100 dpi on every page";
}

TEST_F(WorkerTest, MissingParametersOfTheFirstPageGiveARefusedPage)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("empty.pdf")}}));
    Send(Block(EXCHANGE_CMD_CREATEPAGE, {{u"BMP_PATH", Bmp("only-path.bmp")}}));
    Send(Block(EXCHANGE_CMD_ENDDOC, {}));
    EXPECT_EQ(PageCount("empty.pdf"), 0);
    EXPECT_EQ(RootFiles(), std::set<std::string>{"empty.pdf"});
}

TEST_F(WorkerTest, ADroppedJobIsNeverWrittenAndLeavesNoPageImages)
{
    struct Case {
        const char* what;
        bool by_quit;
    };
    for (const Case c : {Case{"second STARTDOC", false}, Case{"QUIT", true}}) {
        SCOPED_TRACE(c.what);
        ended_ = false;
        ASSERT_NO_FATAL_FAILURE(StartWorker());
        Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("first.pdf")}}));
        Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("a.bmp"))));
        Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("b.bmp"), "100", "1")));
        if (c.by_quit) {
            Send(Block(EXCHANGE_CMD_QUIT, {}));
            ASSERT_TRUE(WaitFor([&] { return ended_.load(); }, 10000));
            EXPECT_TRUE(RootFiles().empty());
        } else {
            Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("second.pdf")}}));
            Send(Block(EXCHANGE_CMD_ENDDOC, {}));
            EXPECT_EQ(RootFiles(), std::set<std::string>{"second.pdf"});
            EXPECT_EQ(PageCount("second.pdf"), 0);
            Send(Block(EXCHANGE_CMD_QUIT, {}));
            ASSERT_TRUE(WaitFor([&] { return ended_.load(); }, 10000));
            unlink(Host("second.pdf").c_str());
        }
        thread_.join();
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
}

TEST_F(WorkerTest, AStatusWithMoreLettersIsNoCommand)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    ExchangeBlock not_yet = Block(EXCHANGE_CMD_QUIT, {});
    exchange_set_field(not_yet.status, EXCHANGE_WORD_UNITS, u"EXECUTE");
    ASSERT_EQ(exchange_write_block(file_, &not_yet), EXCHANGE_BLOCK_BYTES);
    ASSERT_NO_FATAL_FAILURE(WaitPolls(3));
    EXPECT_FALSE(ended_);
    EXPECT_EQ(exchange_check_status(file_, EXCHANGE_STATUS_DONE), 0);
    Send(Block(u"NOOP", {}));  // still listening
}

TEST_F(WorkerTest, ABlockIsTakenOnlyOnceItIsWrittenWhole)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    ExchangeBlock block = Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("whole.pdf")}});
    // Written in two steps under the lock, with the worker polling in between.
    const size_t half = offsetof(ExchangeBlock, params) + 80;
    ASSERT_TRUE(LockFile(file_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    DWORD written = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(file_, &block, DWORD(half), &written, nullptr));
    ASSERT_NO_FATAL_FAILURE(WaitPolls(3));
    ASSERT_TRUE(WriteFile(file_, reinterpret_cast<const char*>(&block) + half,
                          DWORD(sizeof block - half), &written, nullptr));
    ASSERT_TRUE(UnlockFile(file_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    ASSERT_TRUE(WaitFor([&] { return exchange_check_status(file_, EXCHANGE_STATUS_DONE) == 1; }, 10000));
    Send(Block(EXCHANGE_CMD_ENDDOC, {}));
    EXPECT_EQ(RootFiles(), std::set<std::string>{"whole.pdf"});
}

TEST_F(WorkerTest, AFailedEndDocIsAnsweredAndDropsTheJobWithItsFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("full.pdf")}}));
    Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("big.bmp", 200, 150))));
    ASSERT_EQ(RootFiles().size(), 1u);  // the prepared page image

    // The whole ENDDOC block goes in first with the old status, so the worker does not take it.
    ExchangeBlock end = Block(EXCHANGE_CMD_ENDDOC, {});
    exchange_set_field(end.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_DONE);
    ASSERT_EQ(exchange_write_block(file_, &end), EXCHANGE_BLOCK_BYTES);
    // Then files may hold 8 bytes only: enough for the status word, too little for a PDF.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    DWORD written = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    WriteFile(file_, u"EXEC", 8, &written, nullptr);  // the 0 unit after it is already there
    bool answered = WaitFor([&] {
        return exchange_check_status(file_, EXCHANGE_STATUS_DONE) == 1 && RootFiles().empty();
    }, 10000);
    int sleeps_at_lift = sleeps_;
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_EQ(written, 8u);
    ASSERT_TRUE(answered) << "no DONE, or the page image or the partial PDF stayed";
    EXPECT_FALSE(testsupport::FileExists(Host("full.pdf")));
    // The answer's whole-block write is retried until it succeeds, then the worker polls again.
    ASSERT_TRUE(WaitFor([&] { return sleeps_ >= sleeps_at_lift + 2; }, 5000));

    // The job is gone and the worker goes on.
    Send(Block(EXCHANGE_CMD_CREATEPAGE, Page(Bmp("after.bmp"))));
    EXPECT_TRUE(testsupport::FileExists(Host("jobs/after.bmp")));
    Send(Block(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", Out("next.pdf")}}));
    Send(Block(EXCHANGE_CMD_ENDDOC, {}));
    EXPECT_TRUE(testsupport::FileExists(Host("next.pdf")));
}

TEST_F(WorkerTest, AnAnswerBlockedByTheLockIsWrittenOnceTheLockIsFree)
{
    // Count the worker's 10 ms waits separately: while it works on a page it only waits
    // between tries of a failed answer.
    platform_test_set_clock(nullptr, [this](DWORD ms) {
        if (ms >= 10)
            ++long_waits_;
        usleep(ms * 1000);
    });
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    // The producer takes the lock while the worker is busy and holds it past one whole try.
    ASSERT_NO_FATAL_FAILURE(SendSlowPageAndTakeTheLock("slow.pdf", 1500));
    int waits_at_lock = long_waits_;
    bool retried = WaitFor([&] { return long_waits_ > waits_at_lock; }, 30000);
    ASSERT_TRUE(UnlockFile(file_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    ASSERT_TRUE(retried) << "the answer was never tried";
    EXPECT_TRUE(WaitFor([&] { return exchange_check_status(file_, EXCHANGE_STATUS_DONE) == 1; }, 10000));
}

TEST_F(WorkerTest, AnExchangeFileThatCannotBeMadeShowsTheMessageAndEndsTheWorker)
{
    // A planted name must never pass the emptying and the owner-only mode on to another file:
    // neither a symbolic link nor a second name of it (a hard link).
    struct Case {
        const char* what;
        int (*plant)(const char* target, const char* name);
    } cases[] = {{"symbolic link", symlink}, {"hard link", link}};
    std::string target = drive_.File("outside");
    mkdir(Host("WINDOWS").c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_test_reset_ui();
        ended_ = false;
        testsupport::WriteFile(target, "untouched");
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        unlink(Host("WINDOWS/OrvaneSharedMem").c_str());
        ASSERT_EQ(c.plant(target.c_str(), Host("WINDOWS/OrvaneSharedMem").c_str()), 0);
        thread_ = std::thread([this] {
            converter_worker_thread(nullptr);
            ended_ = true;
        });
        if (!WaitFor([&] { return ended_.load(); }, 10000)) {
            file_ = exchange_open_existing(EXCHANGE_FILE_NAME);  // so that it can be ended
            FAIL() << "the worker opened the planted file";
        }
        thread_.join();
        std::vector<PlatformMessageBox> boxes = platform_test_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Orvane");
        EXPECT_EQ(boxes[0].text, u"시스템에 문제가 발생했습니다.");
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(testsupport::ReadFile(target), "untouched");
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

TEST_F(WorkerTest, ACommandWhoseAnswerKeepsFailingIsNeverCarriedOutTwice)
{
    // Waits cost no time, so that the answer's tries (each a second of lock attempts) run out
    // quickly; the 10 ms ones are counted: between tries of the answer and between polls.
    platform_test_set_clock(nullptr, [this](DWORD ms) {
        if (ms >= 10) {
            ++long_waits_;
            usleep(200);
        }
    });
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    // The producer takes the lock before the answer is written.
    ASSERT_NO_FATAL_FAILURE(SendSlowPageAndTakeTheLock("once.pdf", 1200));
    // Held across far more tries than one answer makes; then a bitmap of the same name
    // appears, which a second run of the block would take as another page.
    int waits_at_lock = long_waits_;
    bool held = WaitFor([&] { return long_waits_ > waits_at_lock + 250; }, 60000);
    Bmp("slow.bmp");
    ASSERT_TRUE(UnlockFile(file_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    ASSERT_TRUE(held) << "the answer was not retried";
    ASSERT_TRUE(WaitFor([&] { return exchange_check_status(file_, EXCHANGE_STATUS_DONE) == 1; }, 10000));
    Send(Block(EXCHANGE_CMD_ENDDOC, {}));
    EXPECT_EQ(PageCount("once.pdf"), 1);
    EXPECT_TRUE(testsupport::FileExists(Host("jobs/slow.bmp"))) << "the block ran again";
}

}  // namespace
