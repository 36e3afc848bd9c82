// Output streams: the text, integer and real writers, the file stream (open
// and write failures, full disk, byte limit), and the memory stream (blocks,
// copy-out, deflate-out, encryption on the way, clear, duplicate).
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>

#include "PdfTestUtil.h"
#include "TestSupport.h"

namespace {

using pdftest::Inflate;
using pdftest::MemStreamBytes;
using pdftest::Raised;
using pdftest::RecordingSink;

// Builds n deterministic bytes from a linear congruential generator. Each byte is bits 16 to 23 of
// the state after one step. The same n and seed always give the same string, so a test can rebuild
// its expected bytes later, as DuplicateHoldsTheSameBytes does with Pattern(40). Different seeds
// give different pieces.
std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        // The state is unsigned, so the multiply and add wrap modulo 2^32 instead of overflowing.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Hands the whole string to a single Write call. The int cast limits it to strings no longer than
// INT_MAX, and every caller here stays far below that.
void Put(PdfOutputStream& out, const std::string& bytes) {
    out.Write(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- the formatted writers ----

TEST(CoreOutputStream, EachWriterIsOneWrite) {
    RecordingSink sink;
    // Each operator<< must be exactly one Write. The lengths trace as "xref\r\n0 " = 8, 4294967295
    // = 10, "\r\n" = 2, INT_MIN = 11, ' ' = 1, 0u = 1, -7 = 2 and 2147483647 = 10.
    sink << "xref\r\n0 " << 4294967295u << "\r\n" << INT_MIN << ' ' << 0u << -7 << 2147483647;
    EXPECT_EQ(sink.bytes, "xref\r\n0 4294967295\r\n-2147483648 0-72147483647");
    EXPECT_EQ(sink.writes, (std::vector<int>{8, 10, 2, 11, 1, 1, 2, 10}));
    EXPECT_EQ(sink.GetWrittenSize(), static_cast<int>(sink.bytes.size()));
}

// Reals get at most five decimals, with trailing zeros and a bare point dropped. A magnitude below
// 0.000005 rounds to zero and keeps its sign, so -0.000004 gives "-0". 32766.999999 rounds up to
// 32767, which is still in range.
TEST(CoreOutputStream, RealNumberFormat) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "1.5"},         {2, "2"},           {100, "100"},        {612, "612"},
        {0.333333, "0.33333"}, {0.00001, "0.00001"}, {0.000004, "0"},   {-0.000004, "-0"},
        {-0.0, "-0"},          {0.0, "0"},          {32767, "32767"},  {-32767, "-32767"},
        {32766.999999, "32767"}, {-12.5, "-12.5"},  {10.10, "10.1"},   {-32766.00001, "-32766.00001"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        sink << c.value;
        EXPECT_EQ(sink.bytes, c.text) << c.value;
        EXPECT_EQ(sink.writes.size(), 1u) << c.value;
    }
}

// The fifth decimal is rounded as the C library's "%.5f" rounds the exact binary value: a
// tie (an odd multiple of 1/64) goes to the even digit, a value a hair off a tie its own way.
// A sweep of ties, their neighbouring doubles and values across the range gives the text
// "%.5f" gives in the C locale, its trailing zeros and point cut.
TEST(CoreOutputStream, RealsRoundAsTheCLibrarysFixedFormat) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.015625, "0.01562"},         {0.046875, "0.04688"},          {0.078125, "0.07812"},
        {-0.109375, "-0.10938"},       {32766.015625, "32766.01562"},  {0.000005, "0.00001"},
        {0.000015, "0.00002"},         {-0.000035, "-0.00003"},        {1.000005, "1.00001"},
        {32766.999995, "32766.99999"}, {-32766.999995, "-32766.99999"}, {2.10714, "2.10714"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        sink << c.value;
        EXPECT_EQ(sink.bytes, c.text) << c.value;
    }

    // snprintf writes the locale's decimal point. The reference text is therefore only comparable
    // while the C library's point is '.'.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    // Reference text: "%.5f", then trailing zeros cut, then a point left bare. For example
    // "2.00000" becomes "2." and then "2", "0.00000" becomes "0", and "1.50000" becomes "1.5".
    auto cLibrary = [](double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.5f", value);
        std::string text = buffer;
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    };
    std::vector<double> values;
    // k starts at 1 and steps by an even 194, so it stays odd. k/64 is then an odd multiple of
    // 1/64, whose exact value ends in ...5 at the sixth decimal: a true tie for the fifth. Each
    // tie is tested together with the doubles just below and just above it, and all ties stay
    // below 32767.
    for (long k = 1; k < 32767L * 64; k += 2 * 97) {
        double tie = k / 64.0;
        values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)});
    }
    // The second sweep draws 100000 generator states. The first value spreads over about -32767 to
    // 32767. The second is divided by 2^(i%20), which reaches magnitudes near 5e-7 where rounding
    // to zero and the sign matter.
    unsigned x = 7;
    for (int i = 0; i < 100000; i++) {
        x = x * 1103515245u + 12345u;
        values.push_back((static_cast<double>(x) / 4294967296.0 - 0.5) * 65534.0);
        values.push_back((static_cast<double>(x) / 4294967296.0 - 0.5) / (1 << (i % 20)));
    }
    // Every mismatch is counted, but the post-increment lets only the first ten add a failure
    // message.
    int wrong = 0;
    for (double v : values) {
        // Each value is also checked negated, so the sign on rounded results such as "-0" is
        // covered both ways.
        for (double value : {v, -v}) {
            RecordingSink sink;
            sink << value;
            if (sink.bytes != cLibrary(value) && wrong++ < 10)
                ADD_FAILURE() << std::hexfloat << value << ": " << sink.bytes << ", \"%.5f\" " << cLibrary(value);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// 32767 is accepted but 32767.5 is refused, and so are -40000 and 65535. The message shows the
// value with six decimals. NaN and the infinities raise the same code, but their message is not
// checked. In every case nothing must reach the sink.
TEST(CoreOutputStream, RealOutOfRangeRaisesAndWritesNothing) {
    struct Case {
        double value;
        const char* message;
    };
    const Case cases[] = {
        {32767.5, "error: operator<<(const double d)[32767.500000]\n."},
        {-40000, "error: operator<<(const double d)[-40000.000000]\n."},
        {65535, "error: operator<<(const double d)[65535.000000]\n."},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {-std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        PdfException e = Raised([&] { sink << c.value; });
        EXPECT_EQ(e.GetCode(), PDF_ERR_UNWRITABLE) << c.value;
        if (c.message != nullptr) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(sink.writes.empty());
        EXPECT_EQ(sink.GetWrittenSize(), 0);
    }
}

// Runs a test under a locale whose decimal point is ','. When none is
// installed, one is compiled with localedef into a temporary folder.
class CoreCommaLocale : public ::testing::Test {
protected:
    // setlocale with a null name only queries. Its result is copied into saved_ because the C
    // library may overwrite that text on the next setlocale call.
    void SetUp() override {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = old ? old : "C";
        // Installed locales are tried first. Only when none has a decimal comma is de_DE compiled
        // with localedef and LOCPATH pointed at the compiled folder before trying again.
        if (TryLocales()) return;
        if (testsupport::HaveTool("localedef")) {
            dir_.reset(new testsupport::TempDir);
            testsupport::RunResult r =
                testsupport::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_->File("de_DE.UTF-8")}, 60);
            if (r.exitCode == 0) {
                ::setenv("LOCPATH", dir_->Path().c_str(), 1);
                setLocPath_ = true;
                if (TryLocales()) return;
            }
        }
        // Put the saved locale back before skipping, since TryLocales may have left LC_NUMERIC on
        // a locale whose decimal point was not ','.
        Restore();
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    void TearDown() override { Restore(); }

private:
    static bool TryLocales() {
        // A name that loads but has a '.' decimal point is not accepted, and the next name is
        // tried. On failure, LC_NUMERIC is left on whatever loaded last.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') return true;
        return false;
    }
    void Restore() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (setLocPath_) ::unsetenv("LOCPATH");
        setLocPath_ = false;
    }
    std::string saved_;
    std::unique_ptr<testsupport::TempDir> dir_;
    // Set only when this fixture exported LOCPATH, so Restore unsets it just in that case and
    // clears the flag so a second Restore does nothing.
    bool setLocPath_ = false;
};

TEST_F(CoreCommaLocale, RealsAreWrittenWithAPoint) {
    RecordingSink sink;
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    // The writer must emit '.' whatever the process's LC_NUMERIC says. 1.5 must give "1.5", not
    // "1,5", and -0.000004 must still give "-0".
    sink << 1.5 << " " << -0.25 << " " << 3.0 << " " << -0.000004 << " " << 32767.0;
    EXPECT_EQ(sink.bytes, "1.5 -0.25 3 -0 32767");
}

TEST(CoreOutputStream, NegativeLengthRefusedZeroLengthIsNothing) {
    PdfMemStream mem;
    // A negative length is refused before anything is stored: no block is created and the counts
    // stay at zero.
    EXPECT_EQ(Raised([&] { mem.Write("abc", -1); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(mem.GetWrittenSize(), 0);
    EXPECT_EQ(mem.GetBlockCount(), 0);
    EXPECT_EQ(mem.Write("abc", 0), 0);
    EXPECT_EQ(mem.Write(nullptr, 0), 0);
    EXPECT_EQ(mem.GetWrittenSize(), 0);
    EXPECT_EQ(mem.GetSize(), 0);
    // The first write creates the first block, also when it carries nothing.
    EXPECT_EQ(mem.GetBlockCount(), 1);
    int length = -1;
    // The block made by a zero-length write exists with length 0, unlike the missing block of a
    // fresh stream in NewStreamHoldsNothing.
    EXPECT_NE(mem.GetBlock(0, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(CoreOutputStream, ByteCountStopsAtTheIntLimit) {
    // A counting sink carried to the edge: the byte count never wraps.
    RecordingSink sink(false);
    // Null data with large lengths exercises only the byte count. INT_MAX - 10 plus 10 lands
    // exactly on INT_MAX, which is still accepted.
    sink.Write(nullptr, INT_MAX - 10);
    EXPECT_EQ(sink.Write(nullptr, 10), 10);
    EXPECT_EQ(sink.GetWrittenSize(), INT_MAX);
    // One more byte would pass INT_MAX, so the write raises PDF_ERR_FILE and the count stays at
    // INT_MAX.
    EXPECT_EQ(Raised([&] { sink.Write("x", 1); }).GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(Raised([&] { sink << 'x'; }).GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(sink.GetWrittenSize(), INT_MAX);
    EXPECT_EQ(sink.Write("", 0), 0);  // nothing more is still fine

    // A memory stream copied into a sink that cannot take it all.
    RecordingSink nearly(false);
    nearly.Write(nullptr, INT_MAX - 50);
    PdfMemStream mem;
    Put(mem, std::string(100, 'a'));
    // The 100-byte block does not fit in the 50 bytes left. The whole write is refused, and the
    // sink's count shows that no part of it was taken.
    EXPECT_EQ(Raised([&] { mem.WriteToStream(&nearly, nullptr); }).GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(nearly.GetWrittenSize(), INT_MAX - 50);
}

// ---- PdfFileStream ----

TEST(CoreFileStream, WritesTheFileAndClosesCleanly) {
    testsupport::TempDir dir;
    std::string path = dir.File("out.bin");
    // CR, LF, NUL and 0x1A are bytes a text-mode stream could alter. The explicit length of 4
    // keeps the embedded NUL in the string.
    std::string data = Pattern(5000) + std::string("\r\n\0\x1a", 4);
    {
        PdfFileStream out(path.c_str());
        EXPECT_EQ(out.GetLastError(), 0);
        Put(out, data);
        out << "tail" << 12;
        // "tail" adds 4 bytes and the integer 12 adds 2, which gives the 6.
        EXPECT_EQ(out.GetWrittenSize(), static_cast<int>(data.size()) + 6);
        out.Close();
    }
    EXPECT_EQ(testsupport::ReadFile(path), data + "tail12");  // no line-end translation
}

TEST(CoreFileStream, FailedOpenIsReportedByTheFirstWrite) {
    testsupport::TempDir dir;
    std::string path = dir.File("no-such-folder/out.pdf");
    // The failed open is only recorded: GetLastError holds the errno, and the first write raises
    // with that number in its message.
    PdfFileStream out(path.c_str());  // raises nothing
    EXPECT_EQ(out.GetLastError(), ENOENT);
    PdfException e = Raised([&] { out << "%PDF-1.2\n"; });
    EXPECT_EQ(e.GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(std::string(e.what()), "ERROR: cannot write to stream(" + std::to_string(ENOENT) + ").");
    // Close also raises on a stream that never opened, and the byte count stays at 0 because no
    // write completed.
    EXPECT_EQ(Raised([&] { out.Close(); }).GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(out.GetWrittenSize(), 0);
}

TEST(CoreFileStream, FullDiskIsAnErrorNotASuccess) {
    if (!testsupport::FileExists("/dev/full")) GTEST_SKIP() << "/dev/full is missing";
    // A small write sits in the buffer; the failure shows when it is flushed.
    {
        // Writes to /dev/full fail with ENOSPC. Opening it succeeds, which is why GetLastError is
        // still 0 here.
        PdfFileStream out("/dev/full");
        ASSERT_EQ(out.GetLastError(), 0);
        out << "%PDF-1.2\n";
        PdfException e = Raised([&] { out.Close(); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_FILE);
        EXPECT_EQ(std::string(e.what()), "ERROR: cannot write to stream(" + std::to_string(ENOSPC) + ").");
        EXPECT_EQ(out.GetLastError(), ENOSPC);
    }
    // A write larger than the buffer fails at once; the byte count keeps completed writes only.
    {
        PdfFileStream out("/dev/full");
        std::string big(1 << 20, 'x');
        PdfException e = Raised([&] { Put(out, big); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_FILE);
        EXPECT_EQ(out.GetLastError(), ENOSPC);
        // The failed write is not counted, so the size stays 0 even though the call was given 1
        // MiB.
        EXPECT_EQ(out.GetWrittenSize(), 0);
    }  // the destructor still flushes and closes, quietly
}

TEST(CoreFileStream, OpenFileNotOwnedStaysOpen) {
    testsupport::TempDir dir;
    std::string path = dir.File("shared.txt");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        // Passing false means the stream does not own the FILE. Close only flushes, and a write
        // after Close still goes into the same file.
        PdfFileStream out(file, false);
        out << "from stream;";
        out.Close();  // flushes only: the file is not ours
        out << "after close;";
    }
    // The stream's bytes must already be in the FILE before its owner writes. The expected order
    // in the file shows that flushing happened no later than the stream's destructor.
    EXPECT_GE(std::fputs("by owner", file), 0);  // still open for its owner
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(testsupport::ReadFile(path), "from stream;after close;by owner");
}

TEST(CoreFileStream, ZeroAndNegativeLengths) {
    testsupport::TempDir dir;
    std::string path = dir.File("z.bin");
    PdfFileStream out(path.c_str());
    EXPECT_EQ(out.Write("abc", 0), 0);
    // -3 raises PDF_ERR_INVALID, and the zero-length write before it adds nothing, so the file
    // ends empty.
    EXPECT_EQ(Raised([&] { out.Write("abc", -3); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(out.GetWrittenSize(), 0);
    out.Close();
    EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST(CoreFileStream, ByteCountLimitOnARealFile) {
    if (!testsupport::FileExists("/dev/null")) GTEST_SKIP();
    // 2 GiB through a 1 MiB buffer: the write that would pass INT_MAX is refused.
    PdfFileStream out("/dev/null");
    std::string mib(1 << 20, 'n');
    // 2047 writes of 1 MiB give 2146435072 bytes, which leaves INT_MAX - 2146435072 = 1048575 =
    // 2^20 - 1 bytes before the limit.
    for (int i = 0; i < 2047; ++i) Put(out, mib);
    // A write sized exactly to the remainder is accepted in full and brings the count to INT_MAX.
    EXPECT_EQ(out.Write(mib.data(), INT_MAX - out.GetWrittenSize()), (1 << 20) - 1);
    EXPECT_EQ(out.GetWrittenSize(), INT_MAX);
    EXPECT_EQ(Raised([&] { out << "x"; }).GetCode(), PDF_ERR_FILE);
    EXPECT_EQ(out.GetWrittenSize(), INT_MAX);
}

// ---- PdfMemStream ----

TEST(CoreMemStream, BlockLayout) {
    // Block size 1024. A write fills the last block before a new one is opened, and a block filled
    // exactly opens nothing further. For example, {1000, 24, 1000, 500} gives 1000 + 24 = 1024,
    // then 1000 + 500 = 1500, which splits as 1024 and 476. In {3, 0, 5} the empty write adds
    // nothing, leaving one block of 8.
    struct Case {
        std::vector<int> writes;
        std::vector<int> blockLengths;
    };
    const Case cases[] = {
        {{1024}, {1024}},               // a block filled exactly stays last
        {{1024, 1}, {1024, 1}},
        {{2500}, {1024, 1024, 452}},
        {{1000, 24, 1000, 500}, {1024, 1024, 476}},
        {{3, 0, 5}, {8}},
        {{2048}, {1024, 1024}},
    };
    for (const Case& c : cases) {
        PdfMemStream mem(1024);
        std::string data;
        // Each piece gets its own seed, so blocks joined in the wrong order or at the wrong offset
        // would not match data.
        unsigned seed = 1;
        for (int n : c.writes) {
            std::string piece = Pattern(static_cast<size_t>(n), seed++);
            EXPECT_EQ(mem.Write(piece.data(), n), n);
            data += piece;
        }
        ASSERT_EQ(mem.GetBlockCount(), static_cast<int>(c.blockLengths.size()));
        for (int i = 0; i < mem.GetBlockCount(); ++i) {
            int length = -1;
            EXPECT_NE(mem.GetBlock(i, &length), nullptr);
            EXPECT_EQ(length, c.blockLengths[static_cast<size_t>(i)]) << "block " << i;
        }
        EXPECT_EQ(mem.GetSize(), static_cast<int>(data.size()));
        EXPECT_EQ(mem.GetWrittenSize(), static_cast<int>(data.size()));
        EXPECT_EQ(MemStreamBytes(mem), data);
        int length = 77;
        // Indices below zero or at the block count give null.
        EXPECT_EQ(mem.GetBlock(-1, &length), nullptr);
        EXPECT_EQ(mem.GetBlock(mem.GetBlockCount(), &length), nullptr);
    }
}

TEST(CoreMemStream, NewStreamHoldsNothing) {
    PdfMemStream mem;
    // The default block size is 1024. A fresh stream has no block, so copy-out and deflate-out
    // both return 0 and write nothing.
    EXPECT_EQ(mem.GetBlockSize(), 1024);
    EXPECT_EQ(mem.GetSize(), 0);
    int length = 5;
    EXPECT_EQ(mem.GetBlock(0, &length), nullptr);
    RecordingSink sink;
    EXPECT_EQ(mem.WriteToStream(&sink, nullptr), 0);
    EXPECT_EQ(mem.DeflateToStream(&sink, nullptr), 0);
    EXPECT_TRUE(sink.writes.empty());
}

TEST(CoreMemStream, ClearStartsAgainButKeepsCounting) {
    PdfMemStream mem;
    Put(mem, Pattern(3000));
    mem.Clear();
    EXPECT_EQ(mem.GetSize(), 0);
    EXPECT_EQ(mem.GetBlockCount(), 0);
    Put(mem, "0123456789");
    EXPECT_EQ(mem.GetSize(), 10);
    EXPECT_EQ(mem.GetBlockCount(), 1);
    EXPECT_EQ(MemStreamBytes(mem), "0123456789");
    // Clear drops the held bytes, but GetWrittenSize is cumulative: 3000 before the clear plus 10
    // after gives 3010, while GetSize gives 10.
    EXPECT_EQ(mem.GetWrittenSize(), 3010);
}

TEST(CoreMemStream, DuplicateHoldsTheSameBytes) {
    // The sizes sit around the 1024-byte boundary. For n = 0 nothing is written, so the copy must
    // also have no block at all.
    for (int n : {0, 1, 1024, 1025, 4096}) {
        PdfMemStream mem;
        std::string data = Pattern(static_cast<size_t>(n));
        if (n > 0) Put(mem, data);
        std::unique_ptr<PdfMemStream> copy(mem.Duplicate());
        EXPECT_EQ(copy->GetBlockSize(), mem.GetBlockSize());
        EXPECT_EQ(copy->GetBlockCount(), mem.GetBlockCount()) << n;
        EXPECT_EQ(MemStreamBytes(*copy), data);
        // Independent: growing the copy leaves the original alone.
        Put(*copy, "more");
        EXPECT_EQ(MemStreamBytes(mem), data);
    }
    PdfMemStream small(16);
    Put(small, Pattern(40));
    std::unique_ptr<PdfMemStream> copy(small.Duplicate());
    EXPECT_EQ(copy->GetBlockSize(), 16);
    // Block size 16 holding 40 bytes gives blocks of 16, 16 and 8. The duplicate keeps both the
    // size and the split.
    EXPECT_EQ(copy->GetBlockCount(), 3);
    EXPECT_EQ(MemStreamBytes(*copy), Pattern(40));
}

TEST(CoreMemStream, CopyOutWritesOneWritePerBlock) {
    struct Case {
        int size;
        std::vector<int> writes;
    };
    for (const Case& c : {Case{2048, {1024, 1024}}, Case{1, {1}}, Case{2500, {1024, 1024, 452}}}) {
        PdfMemStream mem;
        std::string data = Pattern(static_cast<size_t>(c.size));
        Put(mem, data);
        RecordingSink sink;
        // One Write per block, each the block's length. 2048 bytes fill two blocks exactly and
        // produce no third, empty write.
        EXPECT_EQ(mem.WriteToStream(&sink, nullptr), c.size);
        EXPECT_EQ(sink.writes, c.writes);  // no empty trailing write
        EXPECT_EQ(sink.bytes, data);
    }
    // Into another memory stream, as a font file is copied.
    PdfMemStream from, into(100);
    Put(from, Pattern(1500));
    // The destination splits the copied bytes by its own block size of 100, so only the bytes are
    // compared, not the layout.
    EXPECT_EQ(from.WriteToStream(&into, nullptr), 1500);
    EXPECT_EQ(MemStreamBytes(into), Pattern(1500));
}

TEST(CoreMemStream, CopyOutWithEncryptorIsOneRc4Pass) {
    const unsigned char key[5] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    std::string data = Pattern(3000, 7);
    PdfMemStream mem;
    Put(mem, data);
    PdfEncryptor engine(key), reference(key);
    engine.SetObjectId(4, 0);
    reference.SetObjectId(4, 0);
    // Start the engine mid-stream: the copy-out continues from where it stands.
    unsigned char skip[3] = {0, 0, 0};
    // Both ciphers consume 3 bytes first, so they stand at the same keystream position when the
    // copy-out begins.
    engine.Crypt(skip, skip, 3);
    reference.Crypt(skip, skip, 3);

    RecordingSink sink;
    EXPECT_EQ(mem.WriteToStream(&sink, &engine), 3000);
    std::string expected = data;
    // Encrypting 3000 bytes in one in-place call must match the copy-out spread over three blocks,
    // so the engine's state must carry from block to block.
    reference.Crypt(reinterpret_cast<unsigned char*>(&expected[0]), reinterpret_cast<unsigned char*>(&expected[0]),
                    3000);
    EXPECT_EQ(sink.bytes, expected);
    // Encryption applies only to what is written out; the blocks keep the plain bytes.
    EXPECT_EQ(MemStreamBytes(mem), data);  // the stream's own bytes are untouched
}

TEST(CoreMemStream, DeflateOutIsOneCompleteZlibStream) {
    struct Case {
        const char* what;
        int blockSize;
        std::string data;
    };
    const Case cases[] = {
        {"3000 equal bytes", 1024, std::string(3000, 'Q')},
        {"one byte", 1024, "x"},
        {"incompressible, many output chunks", 1024, Pattern(20000, 3)},
        {"tiny blocks", 16, Pattern(700, 5) + std::string(700, 'z')},
        {"exactly two blocks", 1024, Pattern(2048, 9)},
    };
    for (const Case& c : cases) {
        PdfMemStream mem(c.blockSize);
        Put(mem, c.data);
        RecordingSink sink;
        int n = mem.DeflateToStream(&sink, nullptr);
        EXPECT_EQ(n, static_cast<int>(sink.bytes.size())) << c.what;
        // A zlib stream has a 2-byte header and a 4-byte trailing check, so anything shorter
        // cannot be whole. The low nibble of the first byte, 8, marks deflate.
        ASSERT_GE(sink.bytes.size(), 6u);
        EXPECT_EQ(static_cast<unsigned char>(sink.bytes[0]) & 0x0F, 8) << c.what;  // deflate method
        EXPECT_EQ(Inflate(sink.bytes), c.data) << c.what;
        // Compressed output is written in chunks no larger than the source stream's block size,
        // including with 16-byte blocks.
        for (int w : sink.writes) EXPECT_LE(w, c.blockSize) << c.what;
        EXPECT_EQ(MemStreamBytes(mem), c.data);
    }
}

TEST(CoreMemStream, DeflateOfAnEmptyBlockIsAnEmptyZlibStream) {
    PdfMemStream mem;
    mem.Write("", 0);
    RecordingSink sink;
    // One empty block still deflates to a complete zlib stream holding nothing, so n is positive.
    // Contrast the 0 returned for a stream with no block.
    int n = mem.DeflateToStream(&sink, nullptr);
    EXPECT_GT(n, 0);
    EXPECT_EQ(Inflate(sink.bytes), "");
}

TEST(CoreMemStream, DeflateOutWithEncryptorIsTheRc4OfTheZlibStream) {
    const unsigned char key[5] = {5, 4, 3, 2, 1};
    std::string data(3000, 'E');
    data += Pattern(5000, 11);
    PdfMemStream mem;
    Put(mem, data);
    RecordingSink plain;
    mem.DeflateToStream(&plain, nullptr);

    PdfEncryptor engine(key), reference(key);
    engine.SetObjectId(9, 0);
    reference.SetObjectId(9, 0);
    RecordingSink crypted;
    // Encryption runs after compression and keeps the length. Decrypting the result must give
    // exactly the unencrypted deflate-out, which also requires deflating the same stream twice to
    // give the same bytes.
    EXPECT_EQ(mem.DeflateToStream(&crypted, &engine), static_cast<int>(plain.bytes.size()));
    std::string decrypted = crypted.bytes;
    reference.Crypt(reinterpret_cast<unsigned char*>(&decrypted[0]), reinterpret_cast<unsigned char*>(&decrypted[0]),
                    static_cast<int>(decrypted.size()));
    EXPECT_EQ(decrypted, plain.bytes);
    EXPECT_EQ(Inflate(decrypted), data);
}

// Each deflate-out is a fresh zlib stream whatever ran before it on the thread: another
// stream, one that failed half-way in its output, or one deflated from inside an output's write.
TEST(CoreMemStream, DeflateOutIsTheSameWhateverRanBefore) {
    auto deflated = [](const std::string& data) {
        PdfMemStream mem;
        Put(mem, data);
        RecordingSink sink;
        mem.DeflateToStream(&sink, nullptr);
        return sink.bytes;
    };
    // Both inputs span many blocks, so compressor state carries across many calls within one
    // deflate-out.
    const std::string a = Pattern(70000, 3), b = std::string(50000, 'b') + Pattern(9000, 5);
    const std::string first = deflated(a);
    deflated(b);
    EXPECT_EQ(deflated(a), first) << "after another stream";

    class FailingHalfWay : public PdfOutputStream {
    public:
        // The check comes before counting, so the write that crosses 2000 bytes still succeeds and
        // the next one raises, part way through the deflate.
        int Write(const void*, int length) override {
            if (GetWrittenSize() > 2000) throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", 28);
            AddWritten(length);
            return length;
        }
    };
    PdfMemStream big;
    Put(big, Pattern(200000, 7));
    FailingHalfWay failing;
    EXPECT_EQ(Raised([&] { big.DeflateToStream(&failing, nullptr); }).GetCode(), PDF_ERR_FILE);
    // The aborted deflate must leave nothing behind that changes the next deflate of a.
    EXPECT_EQ(deflated(a), first) << "after a failed deflate-out";

    // An output that deflates another buffer for every write it takes.
    class DeflatingSink : public PdfOutputStream {
    public:
        explicit DeflatingSink(const PdfMemStream& inner) : inner_(inner) {}
        // Every chunk of the outer deflate starts a complete deflate of inner before the outer one
        // resumes. The two runs must not share compressor state.
        int Write(const void* data, int length) override {
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
            RecordingSink side;
            inner_.DeflateToStream(&side, nullptr);
            inside.push_back(side.bytes);
            AddWritten(length);
            return length;
        }
        std::string bytes;
        std::vector<std::string> inside;

    private:
        const PdfMemStream& inner_;
    };
    PdfMemStream inner, outer;
    Put(inner, b);
    Put(outer, a);
    DeflatingSink sink(inner);
    outer.DeflateToStream(&sink, nullptr);
    EXPECT_EQ(sink.bytes, first) << "the outer stream";
    // Without at least one write, the loop below would check nothing.
    ASSERT_FALSE(sink.inside.empty());
    for (const std::string& bytes : sink.inside) EXPECT_EQ(Inflate(bytes), b);
}

TEST(CoreMemStream, InflateOutGivesBackWhatTheDeflateOutMade) {
    const std::string cases[] = {"x", std::string(3000, 'Q'), Pattern(20000, 3), Pattern(2048, 9),
                                 std::string(100000, '\xFF') + Pattern(3000, 7)};
    for (const std::string& data : cases) {
        PdfMemStream plain;
        Put(plain, data);
        PdfMemStream compressed;
        plain.DeflateToStream(&compressed, nullptr);
        RecordingSink sink;
        // InflateToStream returns the count of decompressed bytes written, and each write is at
        // most 1024 bytes.
        EXPECT_EQ(compressed.InflateToStream(&sink), static_cast<int>(data.size()));
        EXPECT_EQ(sink.bytes, data) << data.size() << " bytes";
        for (int w : sink.writes) EXPECT_LE(w, 1024);
    }
}

TEST(CoreMemStream, InflateOutRefusesWhatIsNotOneWholeZlibStream) {
    PdfMemStream source;
    Put(source, Pattern(5000, 13));
    PdfMemStream compressed;
    source.DeflateToStream(&compressed, nullptr);
    const std::string whole = MemStreamBytes(compressed);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"no bytes", ""},
        {"not zlib", "plain text, no zlib header"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"damaged check", whole.substr(0, whole.size() - 1) + static_cast<char>(whole.back() ^ 0x55)},
    };
    for (const Case& c : cases) {
        PdfMemStream mem;
        mem.Write(c.bytes.data(), static_cast<int>(c.bytes.size()));
        RecordingSink sink;
        EXPECT_EQ(Raised([&] { mem.InflateToStream(&sink); }).GetCode(), PDF_ERR_COMPRESS) << c.what;
    }
    PdfMemStream mem;
    // The stream here is empty, yet a null output still raises PDF_ERR_MISSING rather than
    // returning.
    EXPECT_EQ(Raised([&] { mem.InflateToStream(nullptr); }).GetCode(), PDF_ERR_MISSING);
}

TEST(CoreMemStream, NullOutputRaises) {
    PdfMemStream mem;
    Put(mem, "data");
    PdfException e = Raised([&] { mem.DeflateToStream(nullptr, nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "ERROR: write to stream. Output stream is NULL.");
    EXPECT_EQ(Raised([&] { mem.WriteToStream(nullptr, nullptr); }).GetCode(), PDF_ERR_MISSING);
    // An empty stream has nothing to say about its output.
    PdfMemStream empty;
    // The null-output check comes before the empty-stream case that returns 0 in
    // NewStreamHoldsNothing.
    EXPECT_EQ(Raised([&] { empty.DeflateToStream(nullptr, nullptr); }).GetCode(), PDF_ERR_MISSING);
}

// An output that fails after a number of writes, to see errors pass through.
class FailingSink : public PdfOutputStream {
public:
    explicit FailingSink(int allowed) : allowed_(allowed) {}
    int Write(const void*, int length) override {
        CheckWrite(length);
        // With allowed 2, the first two writes pass (2 to 1, 1 to 0) and the third raises.
        if (allowed_-- <= 0) throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", 28);
        AddWritten(length);
        return length;
    }

private:
    int allowed_;
};

TEST(CoreMemStream, OutputErrorsPassThroughBothCopies) {
    PdfMemStream mem;
    Put(mem, Pattern(30000, 2));
    const unsigned char key[5] = {1, 1, 1, 1, 1};
    // The loop runs once without an encryptor and once with a new one. delete on the null pointer
    // does nothing, and failed EXPECTs do not stop the delete from being reached.
    for (PdfEncryptor* engine : {static_cast<PdfEncryptor*>(nullptr), new PdfEncryptor(key)}) {
        FailingSink a(2), b(2);
        EXPECT_EQ(Raised([&] { mem.WriteToStream(&a, engine); }).GetCode(), PDF_ERR_FILE);
        // Two full 1024-byte blocks are counted before the third write raises: 2048.
        EXPECT_EQ(a.GetWrittenSize(), 2048);
        EXPECT_EQ(Raised([&] { mem.DeflateToStream(&b, engine); }).GetCode(), PDF_ERR_FILE);
        delete engine;
    }
}

// A GetBlock pointer stays valid while the stream holds the block: a placeholder patched
// through it after more writes (short ones that a short first block would have moved for,
// then past the block) is in the bytes read back. Under ASan a moved block is a use after
// free.
TEST(CoreMemStream, ABlockPointerHeldAcrossWritesStaysTheBlock) {
    for (int later : {1, 30, 200, 1000, 3000}) {
        SCOPED_TRACE(later);
        PdfMemStream mem;
        Put(mem, "/Length XXXX ");
        int length = 0;
        // The 13 bytes fit in the first block. "/Length " is 8 characters, so offset 8 is the
        // start of "XXXX".
        unsigned char* first = mem.GetBlock(0, &length);
        ASSERT_EQ(length, 13);
        const std::string more = Pattern(static_cast<size_t>(later), 3);
        Put(mem, more);
        std::memcpy(first + 8, "1234", 4);
        int again = 0;
        // Later writes, both within the first block's capacity and beyond it, must never move
        // block 0. Otherwise first would point at freed memory.
        EXPECT_EQ(mem.GetBlock(0, &again), first);
        EXPECT_EQ(MemStreamBytes(mem), "/Length 1234 " + more);
    }
}

// A stream written into itself, or given its own bytes, appends exactly the bytes it held,
// however short its first block still is; each copy-out returns the bytes it held at the
// call. Expectations are built apart: reading the stream's blocks first would change what
// it holds them in.
TEST(CoreMemStream, AStreamWrittenIntoItselfAppendsExactlyItsBytes) {
    const unsigned char key[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
    for (size_t n : {size_t(1), size_t(10), size_t(40), size_t(64), size_t(100), size_t(512), size_t(1024),
                     size_t(1500), size_t(2500)}) {
        SCOPED_TRACE(n);
        const std::string data = Pattern(n, 9);
        {
            PdfMemStream mem;
            Put(mem, data);
            // The copy-out reads only the bytes present at the call, not those it appends, so it
            // returns n and the stream becomes data followed by data.
            EXPECT_EQ(mem.WriteToStream(&mem, nullptr), static_cast<int>(n));
            EXPECT_EQ(MemStreamBytes(mem), data + data);
        }
        {
            PdfMemStream mem;
            Put(mem, data);
            PdfEncryptor engine(key), reference(key);
            engine.SetObjectId(2, 0);
            reference.SetObjectId(2, 0);
            EXPECT_EQ(mem.WriteToStream(&mem, &engine), static_cast<int>(n));
            std::string crypted = data;
            reference.Crypt(reinterpret_cast<unsigned char*>(&crypted[0]), reinterpret_cast<unsigned char*>(&crypted[0]),
                            static_cast<int>(n));
            EXPECT_EQ(MemStreamBytes(mem), data + crypted);
        }
        {
            PdfMemStream mem;
            Put(mem, data);
            // Deflating into itself appends the zlib bytes after the original n bytes, and the
            // return value is the length of that zlib part.
            int written = mem.DeflateToStream(&mem, nullptr);
            std::string bytes = MemStreamBytes(mem);
            ASSERT_EQ(bytes.size(), n + static_cast<size_t>(written));
            EXPECT_EQ(bytes.substr(0, n), data);
            EXPECT_EQ(Inflate(bytes.substr(n)), data);
        }
        {
            // A stream of zlib data inflated into itself.
            PdfMemStream packed;
            Put(packed, data);
            RecordingSink zlib;
            packed.DeflateToStream(&zlib, nullptr);
            PdfMemStream mem;
            Put(mem, zlib.bytes);
            // Inflating into itself decompresses the held zlib bytes and appends data after them,
            // returning n.
            EXPECT_EQ(mem.InflateToStream(&mem), static_cast<int>(n));
            EXPECT_EQ(MemStreamBytes(mem), zlib.bytes + data);
        }
    }
}

// The bytes of a block handed to the stream's own Write, whole or in part, are appended as
// they were.
TEST(CoreMemStream, ItsOwnBytesWrittenIntoItAreCopiedAsTheyWere) {
    for (int n : {10, 40, 64, 1024, 1500}) {
        SCOPED_TRACE(n);
        const std::string data = Pattern(static_cast<size_t>(n), 5);
        PdfMemStream mem;
        Put(mem, data);
        int length = 0;
        unsigned char* block = mem.GetBlock(0, &length);
        // block points into the stream itself. Both appends must copy the bytes as they were
        // before the write. For n = 1500 the first block holds 1024 bytes, so head is 1024 bytes
        // long.
        EXPECT_EQ(mem.Write(block, length), length);
        EXPECT_EQ(mem.Write(block + 1, length - 1), length - 1);
        const std::string head = data.substr(0, static_cast<size_t>(length));
        EXPECT_EQ(MemStreamBytes(mem), data + head + head.substr(1));
    }
}

TEST(CoreMemStreamDeathTest, AllocationFailureRaisesMinusOne) {
#ifdef KESTIN_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    // The threadsafe style runs the child by starting the test program again, so the address-space
    // limit applies only there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child with a small address space, a block of 1 GiB cannot hold the 256 MiB written
    // at once (the bytes themselves take half the space; the first block starts small and must
    // grow to hold them).
    EXPECT_EXIT(
        {
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 512ul << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            const int length = 256 << 20;
            void* bytes = std::calloc(static_cast<size_t>(length), 1);
            if (bytes == nullptr) std::_Exit(4);
            PdfMemStream mem(1 << 30);
            try {
                // 256 << 20 = 268435456 bytes, which fits in an int. The 1 GiB block size cannot
                // be allocated under the 512 MiB limit.
                mem.Write(bytes, length);
            } catch (const PdfException& e) {
                // The exit codes separate the outcomes: 0 for the expected memory error with
                // nothing stored or counted, 2 for another error state, 1 for no error, 3 and 4
                // for setup failures. std::_Exit skips destructors and atexit handlers, so only
                // the code reaches the parent.
                std::_Exit(e.GetCode() == PDF_ERR_MEMORY && mem.GetSize() == 0 && mem.GetWrittenSize() == 0 ? 0 : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
