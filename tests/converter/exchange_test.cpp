// The exchange file's block: its byte layout, parameter lookup, numbers, the unlocked status
// probe and the locked whole-block transfers, and how the file is made.
#include "ConverterFixture.h"

#include "exchange.h"

#include <atomic>
#include <climits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using convtest::DriveTest;
using convtest::U16;

// The exchange file sits at this host path inside the test drive, so the tests can read and write
// its raw bytes directly.
std::string ExchangeHost(const std::string& drive)
{
    return drive + "/WINDOWS/OrvaneSharedMem";
}

// Every byte is zeroed, including any padding, so memcmp against the file's bytes compares whole
// blocks.
ExchangeBlock EmptyBlock()
{
    ExchangeBlock block;
    memset(&block, 0, sizeof block);
    return block;
}

// The fixture holds two handles on one exchange file, so a test can act as both sides: one holds a
// lock while the other reads, writes or posts.
class ExchangeFileTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        file_ = exchange_create_file(EXCHANGE_FILE_NAME);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        other_ = exchange_open_existing(EXCHANGE_FILE_NAME);
        ASSERT_NE(other_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        CloseHandle(file_);
        CloseHandle(other_);
        DriveTest::TearDown();
    }

    std::string Raw() const { return testsupport::ReadFile(ExchangeHost(drive_.Path())); }

    HANDLE file_ = INVALID_HANDLE_VALUE;   // the converter's handle
    HANDLE other_ = INVALID_HANDLE_VALUE;  // the page producer's
};

TEST_F(ExchangeFileTest, BlockLandsAtTheFixedOffsetsInUtf16LittleEndian)
{
    ExchangeBlock block = EmptyBlock();
    exchange_set_field(block.status, EXCHANGE_WORD_UNITS, u"EXEC");
    exchange_set_field(block.command, EXCHANGE_WORD_UNITS, u"STARTDOC");
    ASSERT_TRUE(exchange_add_param(&block, u"A", u"x"));
    ASSERT_TRUE(exchange_add_param(&block, u"PDF_PATH", u"C:\\out.pdf"));
    // Written little-endian, this value becomes 02 03 02 01 at offset 144, which shows both the
    // byte order and where the count lies.
    block.param_count = 0x01020302;  // to see the byte order
    // The block is 11828 bytes: 72 bytes of status, 72 of command and a 4-byte count make 148, and
    // then come 20 parameters of 584 bytes each (72 for the name, 512 for the value).
    ASSERT_EQ(exchange_write_block(file_, &block), 11828u);

    std::string raw = Raw();
    ASSERT_EQ(raw.size(), 11828u);
    EXPECT_EQ(raw.substr(0, 10), std::string("E\0X\0E\0C\0\0\0", 10));
    EXPECT_EQ(raw.substr(72, 18), std::string("S\0T\0A\0R\0T\0D\0O\0C\0\0\0", 18));
    EXPECT_EQ(raw.substr(144, 4), std::string("\x02\x03\x02\x01", 4));
    EXPECT_EQ(raw.substr(148, 4), std::string("A\0\0\0", 4));
    EXPECT_EQ(raw.substr(148 + 72, 4), std::string("x\0\0\0", 4));
    // The second parameter starts one parameter size (584 bytes) past the first, at 148 + 584.
    EXPECT_EQ(raw.substr(148 + 584, 4), std::string("P\0D\0", 4));
    EXPECT_EQ(raw.substr(148 + 584 + 72, 6), std::string("C\0:\0\\\0", 6));
}

TEST_F(ExchangeFileTest, FileIsOwnerOnlyEmptiedAtCreationAndNeverThroughALink)
{
    struct stat st;
    // lstat checks the mode of the name itself and does not follow a link.
    ASSERT_EQ(lstat(ExchangeHost(drive_.Path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file left from an earlier run is emptied.
    ExchangeBlock block = EmptyBlock();
    ASSERT_EQ(exchange_write_block(file_, &block), 11828u);
    CloseHandle(file_);
    CloseHandle(other_);
    // Creating the file again over the 11828-byte file from before leaves it with no bytes.
    file_ = exchange_create_file(EXCHANGE_FILE_NAME);
    other_ = exchange_open_existing(EXCHANGE_FILE_NAME);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Raw().size(), 0u);

    // A symbolic link in its place is refused and what it points to is untouched.
    CloseHandle(file_);
    CloseHandle(other_);
    // Both handles are marked invalid here because they are already closed, and TearDown closes
    // them again.
    file_ = other_ = INVALID_HANDLE_VALUE;
    std::string target = drive_.File("target");
    testsupport::WriteFile(target, "keep me");
    ASSERT_EQ(unlink(ExchangeHost(drive_.Path()).c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), ExchangeHost(drive_.Path()).c_str()), 0);
    // Both creating and opening refuse a symbolic link at the file's name, and the link's target
    // keeps its content.
    EXPECT_EQ(exchange_create_file(EXCHANGE_FILE_NAME), INVALID_HANDLE_VALUE);
    EXPECT_EQ(exchange_open_existing(EXCHANGE_FILE_NAME), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testsupport::ReadFile(target), "keep me");
}

// The status probe gives 1 only when the file begins with the exact word in UTF-16LE followed by a
// zero unit. Case matters, and anything after the terminator is ignored. A file shorter than the
// probed bytes, an empty file or an invalid handle gives 0.
TEST_F(ExchangeFileTest, ProbeHitsOnlyTheWordFollowedByItsEnd)
{
    struct Case {
        std::string bytes;
        int exec;
        int done;
    };
    const Case cases[] = {
        {std::string("E\0X\0E\0C\0\0\0", 10) + std::string(100, 'z'), 1, 0},
        {std::string("D\0O\0N\0E\0\0\0Z\0", 12) + std::string(100, 'z'), 0, 1},
        {std::string("E\0X\0E\0C\0U\0\0\0", 12) + std::string(100, 'z'), 0, 0},  // more letters
        {std::string("e\0x\0e\0c\0\0\0", 10) + std::string(100, 'z'), 0, 0},
        {std::string("E\0X\0E\0C\0\0\0", 10), 0, 0},  // shorter than the 36 probed bytes
        {std::string(), 0, 0},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(ExchangeHost(drive_.Path()), c.bytes);
        EXPECT_EQ(exchange_check_status(file_, u"EXEC"), c.exec) << c.bytes.size();
        EXPECT_EQ(exchange_check_status(file_, u"DONE"), c.done) << c.bytes.size();
    }
    EXPECT_EQ(exchange_check_status(INVALID_HANDLE_VALUE, u"EXEC"), 0);
    EXPECT_EQ(exchange_wait_status(INVALID_HANDLE_VALUE, u"EXEC", 10), 0);
}

TEST_F(ExchangeFileTest, ShortFileReadsAsZerosPastItsEnd)
{
    ExchangeBlock block;
    memset(&block, 0xAB, sizeof block);
    testsupport::WriteFile(ExchangeHost(drive_.Path()),
                           std::string("E\0X\0E\0C\0\0\0", 10) + std::string(62, '\0') +
                               std::string("Q\0U\0I\0T\0\0\0", 10));
    // The read returns the bytes the file held (10 + 62 + 10 = 82). The command field begins at
    // byte 72, right after the 62 zero bytes.
    EXPECT_EQ(exchange_read_block(file_, &block), 82u);
    EXPECT_TRUE(exchange_field_is(block.status, EXCHANGE_WORD_UNITS, u"EXEC"));
    EXPECT_TRUE(exchange_field_is(block.command, EXCHANGE_WORD_UNITS, u"QUIT"));
    // Every byte past the 82 read must be zero, even though the block was filled with 0xAB
    // beforehand.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&block);
    for (size_t i = 82; i < sizeof block; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(ExchangeFileTest, ReadWaitsForABlockStillBeingWritten)
{
    // The other side holds the lock while it writes in two steps; the reader keeps trying the
    // lock and gets the finished block, never the half-written one.
    std::atomic<int> sleeps{0};
    // The sleep hook counts each retry of the reader and still sleeps for real. This lets the main
    // thread wait until the reader has failed the lock at least three times.
    platform_test_set_clock(nullptr, [&](DWORD ms) {
        ++sleeps;
        usleep(ms * 1000);
    });
    ExchangeBlock old_block = EmptyBlock(), new_block = EmptyBlock();
    exchange_set_field(old_block.status, EXCHANGE_WORD_UNITS, u"DONE");
    exchange_set_field(old_block.command, EXCHANGE_WORD_UNITS, u"CREATEPAGE");
    ASSERT_EQ(exchange_write_block(other_, &old_block), 11828u);
    exchange_set_field(new_block.status, EXCHANGE_WORD_UNITS, u"EXEC");
    exchange_set_field(new_block.command, EXCHANGE_WORD_UNITS, u"ENDDOC");

    // The other side locks the whole block range and writes only its first 100 bytes, so the file
    // holds a half-new block while the lock is taken.
    ASSERT_TRUE(LockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    DWORD written = 0;
    SetFilePointer(other_, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(other_, &new_block, 100, &written, nullptr));

    ExchangeBlock got = EmptyBlock();
    std::atomic<DWORD> read{0};
    // The read runs on its own thread because it keeps retrying for as long as the other handle
    // holds the lock.
    std::thread reader([&] { read = exchange_read_block(file_, &got); });
    // Let the reader fail on the lock a few times before the write goes on.
    for (int i = 0; i < 2000 && sleeps < 3; ++i)
        usleep(1000);
    EXPECT_GE(sleeps.load(), 3);
    ASSERT_TRUE(WriteFile(other_, reinterpret_cast<const char*>(&new_block) + 100,
                          EXCHANGE_BLOCK_BYTES - 100, &written, nullptr));
    ASSERT_TRUE(UnlockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    reader.join();
    // The reader returns the full size and the finished block, and never the 100-byte mix of old
    // and new.
    EXPECT_EQ(read.load(), 11828u);
    EXPECT_EQ(memcmp(&got, &new_block, sizeof got), 0);
}

TEST_F(ExchangeFileTest, ALockNeverReleasedGivesNothingAndNoStaleBlock)
{
    // The sleep hook does nothing, so the read's retries run out quickly instead of waiting in
    // real time.
    platform_test_set_clock(nullptr, [](DWORD) {});  // the retries need not take real time
    ExchangeBlock block = EmptyBlock();
    exchange_set_field(block.status, EXCHANGE_WORD_UNITS, u"EXEC");
    exchange_set_field(block.command, EXCHANGE_WORD_UNITS, u"QUIT");
    ASSERT_EQ(exchange_write_block(file_, &block), 11828u);

    ExchangeBlock stale = block;  // what the reader held from before
    ASSERT_TRUE(LockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    // A read that never gets the lock returns 0, and the caller's earlier block no longer reads as
    // the QUIT command it held.
    EXPECT_EQ(exchange_read_block(file_, &stale), 0u);
    EXPECT_FALSE(exchange_field_is(stale.command, EXCHANGE_WORD_UNITS, u"QUIT"));
    ExchangeBlock other = EmptyBlock();
    // A write under another handle's lock is refused with 0 as well.
    EXPECT_EQ(exchange_write_block(file_, &other), 0u);
    ASSERT_TRUE(UnlockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    EXPECT_EQ(memcmp(Raw().data(), &block, sizeof block), 0);  // the refused write changed nothing
}

// The printing side posts a command only when none is pending, in one step under the block's
// lock; the job lock lies past the block, where no block transfer ever conflicts with it.
TEST_F(ExchangeFileTest, APostNeverOverwritesAPendingCommand)
{
    platform_test_set_clock(nullptr, [](DWORD) {});
    auto command = [](LPCWSTR status, LPCWSTR name) {
        ExchangeBlock block = EmptyBlock();
        exchange_set_field(block.status, EXCHANGE_WORD_UNITS, status);
        exchange_set_field(block.command, EXCHANGE_WORD_UNITS, name);
        return block;
    };
    ExchangeBlock first = command(u"EXEC", u"STARTDOC"), second = command(u"EXEC", u"ENDDOC");
    // The job lock covers its own range, past the block's bytes. A second handle cannot take it
    // while the first holds it, yet block transfers still go on.
    ASSERT_TRUE(LockFile(other_, EXCHANGE_JOB_LOCK_OFFSET, 0, EXCHANGE_JOB_LOCK_BYTES, 0));
    EXPECT_FALSE(LockFile(file_, EXCHANGE_JOB_LOCK_OFFSET, 0, EXCHANGE_JOB_LOCK_BYTES, 0))
        << "a second printing side waits for the job lock";

    // Posting succeeds only when no command is pending. After the first post the status is EXEC,
    // so the second post returns 0 and leaves the file as it was.
    EXPECT_EQ(1, exchange_post_block(other_, &first)) << "an empty file holds no pending command";
    EXPECT_EQ(0, exchange_post_block(file_, &second));
    EXPECT_EQ(memcmp(Raw().data(), &first, sizeof first), 0) << "the pending command stays";

    ExchangeBlock answered = first;
    // Five units cover the four letters of DONE and its terminator, which marks the pending
    // command as answered.
    exchange_set_field(answered.status, 5, u"DONE");
    ASSERT_EQ(exchange_write_block(file_, &answered), 11828u);
    // Even with no command pending, a post fails while another handle holds the block's lock,
    // because the check and the write happen together under that lock.
    ASSERT_TRUE(LockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    EXPECT_EQ(0, exchange_post_block(file_, &second)) << "nor is one posted under another's lock";
    ASSERT_TRUE(UnlockFile(other_, 0, 0, EXCHANGE_BLOCK_BYTES, 0));
    EXPECT_EQ(1, exchange_post_block(file_, &second));
    EXPECT_EQ(memcmp(Raw().data(), &second, sizeof second), 0);
    ASSERT_TRUE(UnlockFile(other_, EXCHANGE_JOB_LOCK_OFFSET, 0, EXCHANGE_JOB_LOCK_BYTES, 0));
}

// Parameter lookup.
struct Entry {
    std::u16string name;
    std::u16string value;
    bool name_unterminated = false;
    bool value_unterminated = false;
};

// Entries fill the slots from slot 0, and the count is set on its own, so a test can count past
// its entries or short of them.
ExchangeBlock BlockOf(const std::vector<Entry>& entries, int32_t count)
{
    ExchangeBlock block = EmptyBlock();
    for (size_t i = 0; i < entries.size(); ++i) {
        ExchangeParam& p = block.params[i];
        exchange_set_field(p.name, EXCHANGE_WORD_UNITS, entries[i].name.c_str());
        exchange_set_field(p.value, EXCHANGE_VALUE_UNITS, entries[i].value.c_str());
        // The flags overwrite the whole field after it is set, terminator included, so that field
        // has no end within its bounds.
        if (entries[i].name_unterminated)
            for (WCHAR& u : p.name)
                u = u'N';
        if (entries[i].value_unterminated)
            for (WCHAR& u : p.value)
                u = u'7';
    }
    block.param_count = count;
    return block;
}

// Lookup looks only at the first count entries, taking none when the count is zero or negative and
// at most 20. It skips any entry whose name or value lacks a terminator and returns the first
// exact, case-sensitive name match.
TEST(ExchangeParams, LookupTakesTheFirstExactNameAmongTheCountedEntries)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t count;
        std::u16string wanted;
        int found;
        std::u16string value;
    };
    std::vector<Entry> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back({U16("P" + std::to_string(i)), U16("v" + std::to_string(i))});
    const Case cases[] = {
        {"exact", {{u"BMP_PATH", u"a.bmp"}}, 1, u"BMP_PATH", 1, u"a.bmp"},
        {"case matters", {{u"bmp_path", u"a.bmp"}}, 1, u"BMP_PATH", 0, u"unchanged"},
        {"prefix is not a match", {{u"BMP_PATH2", u"a"}}, 1, u"BMP_PATH", 0, u"unchanged"},
        {"first of two wins", {{u"X", u"1"}, {u"X", u"2"}}, 2, u"X", 1, u"1"},
        {"beyond the count", {{u"A", u"1"}, {u"X", u"2"}}, 1, u"X", 0, u"unchanged"},
        {"count zero", {{u"X", u"1"}}, 0, u"X", 0, u"unchanged"},
        {"count negative", {{u"X", u"1"}}, -5, u"X", 0, u"unchanged"},
        {"count above 20 means 20", twenty, 1000, u"P19", 1, u"v19"},
        {"empty value", {{u"X", u""}}, 1, u"X", 1, u""},
        {"name without its end is ignored", {{u"X", u"1", true}, {u"X", u"2"}}, 2, u"X", 1, u"2"},
        {"value without its end is ignored", {{u"X", u"1", false, true}, {u"X", u"2"}}, 2, u"X", 1,
         u"2"},
        {"only an unterminated value", {{u"X", u"1", false, true}}, 1, u"X", 0, u"unchanged"},
    };
    for (const Case& c : cases) {
        ExchangeBlock block = BlockOf(c.entries, c.count);
        // The buffer starts as "unchanged" to show that a failed lookup leaves it untouched.
        WCHAR value[EXCHANGE_VALUE_UNITS] = u"unchanged";
        EXPECT_EQ(exchange_find_param(&block, c.wanted.c_str(), value), c.found) << c.what;
        EXPECT_EQ(std::u16string(value), c.value) << c.what;
    }
}

// Parsing skips leading whitespace, takes one optional sign right before the digits and reads
// ASCII decimal digits up to the first other character. The result is clamped, so "2147483648"
// gives INT_MAX and "-2147483649" gives INT_MIN.
TEST(ExchangeParams, NumbersAreReadFromTheDigitsAndClampedToTheIntRange)
{
    std::u16string many(255, u'9');
    const std::pair<std::u16string, int32_t> cases[] = {
        {u"300", 300},
        {u" 300dpi", 300},
        {u"\t\r\n 42", 42},
        {u"dpi", 0},
        {u"", 0},
        {u"-12", -12},
        {u"+7", 7},
        {u"- 5", 0},
        {u"0x10", 0},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-2147483649", INT_MIN},
        {u"000000000000000000000000000123", 123},  // longer than any 20-byte buffer
        {many, INT_MAX},
        {u"-" + many, INT_MIN},
        {u"\uFF13", 0},  // a fullwidth digit is no digit
        {u"12\u0663", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange_parse_int(c.first.c_str()), c.second)
            << std::string(c.first.begin(), c.first.end());
    }

    ExchangeBlock block = BlockOf({{u"BMP_RESOL", u" 600 dpi"}}, 1);
    int32_t number = -1;
    // A found parameter gives 1 and its parsed number. The missing name below gives 0 and leaves
    // number at -1.
    EXPECT_EQ(exchange_find_int_param(&block, u"BMP_RESOL", &number), 1);
    EXPECT_EQ(number, 600);
    number = -1;
    EXPECT_EQ(exchange_find_int_param(&block, u"BMP_APPRESOL", &number), 0);
    EXPECT_EQ(number, -1);
}

TEST(ExchangeParams, AddingCutsToTheFieldsAndStopsAtTwenty)
{
    ExchangeBlock block = EmptyBlock();
    std::u16string long_name(50, u'n'), long_value(300, u'v');
    // Adding cuts the name to 35 units and the value to 255, keeping one unit in each field for
    // the terminator.
    ASSERT_TRUE(exchange_add_param(&block, long_name.c_str(), long_value.c_str()));
    EXPECT_EQ(std::u16string(block.params[0].name), long_name.substr(0, 35));
    EXPECT_EQ(std::u16string(block.params[0].value), long_value.substr(0, 255));
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(exchange_add_param(&block, u"N", u"V"));
    // The 21st parameter is refused, and the count stays at 20.
    EXPECT_FALSE(exchange_add_param(&block, u"N", u"V"));
    EXPECT_EQ(block.param_count, 20);
}

}  // namespace
