// Code-page conversions (the ANSI code page is UTF-8) and the small string helpers.
#include "platform_test_support.h"
#include "win32.h"

namespace {

// A size query with no buffer and size 0 comes first, then the conversion into a string of exactly
// that size. The explicit length means no terminator is counted or written; for empty input the
// size call returns 0 and the string stays empty.
std::string to_ansi(const std::u16string& text)
{
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n), '\0');
    if (n)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), &out[0], n, nullptr,
                            nullptr);
    return out;
}

// The same two calls in the other direction; flags go to both, so with MB_ERR_INVALID_CHARS
// ill-formed input makes the size call return 0 and the result empty.
std::u16string from_ansi(const std::string& text, DWORD flags = 0)
{
    int n = MultiByteToWideChar(CP_ACP, flags, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n)
        MultiByteToWideChar(CP_ACP, flags, text.data(), int(text.size()), &out[0], n);
    return out;
}

}  // namespace

TEST(CodePage, AnsiIsUtf8)
{
    // Because the ANSI code page is UTF-8, RoundTrips runs each case through CP_ACP and CP_UTF8
    // alike and expects the same bytes from both.
    EXPECT_EQ(GetACP(), CP_UTF8);
}

TEST(CodePage, RoundTrips)
{
    struct Case {
        const char16_t* wide;
        const char* utf8;
    } cases[] = {
        {u"BMP_RESOL", "BMP_RESOL"},
        {u"시스템에 문제가 발생했습니다.", "시스템에 문제가 발생했습니다."},
        {u"Orvane", "Orvane"},
        {u"caf\u00e9 \u00ff", "caf\xc3\xa9 \xc3\xbf"},
        {u"\U0001F5A8 printer", "\xf0\x9f\x96\xa8 printer"},  // a surrogate pair
    };
    for (UINT cp : {CP_ACP, CP_UTF8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.utf8);
            // Length -1: the 0 is converted and counted.
            int bytes = WideCharToMultiByte(cp, 0, c.wide, -1, nullptr, 0, nullptr, nullptr);
            // The count includes the terminator: 9 + 1 = 10 for the first case, and in the last
            // the character outside the BMP takes 4 bytes, so 4 + 8 + 1 = 13.
            ASSERT_EQ(bytes, int(std::strlen(c.utf8)) + 1);
            // Filled with x so that a 0 found at the end proves the conversion wrote the
            // terminator.
            std::string narrow(size_t(bytes), 'x');
            ASSERT_EQ(WideCharToMultiByte(cp, 0, c.wide, -1, &narrow[0], bytes, nullptr,
                                          nullptr),
                      bytes);
            EXPECT_EQ(narrow.back(), '\0');
            EXPECT_STREQ(narrow.c_str(), c.utf8);

            int units = MultiByteToWideChar(cp, 0, narrow.c_str(), -1, nullptr, 0);
            // Units are UTF-16 code units, so the surrogate pair counts as 2 both in lstrlenW and
            // in the returned count.
            ASSERT_EQ(units, lstrlenW(c.wide) + 1);
            std::u16string wide(size_t(units), u'x');
            ASSERT_EQ(MultiByteToWideChar(cp, 0, narrow.c_str(), -1, &wide[0], units), units);
            EXPECT_EQ(wide.back(), u'\0');
            EXPECT_EQ(std::u16string(wide.c_str()), c.wide);
        }
    }
}

TEST(CodePage, ExplicitLengthsCarryNoTerminator)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // With an explicit length of 4 the return is 4 and nothing is written after the copied bytes:
    // the fifth byte keeps its #.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"EXEC", 4, out, sizeof out, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 5), "EXEC#");
    WCHAR wide[8];
    wide[3] = u'#';
    // Only the 3 given bytes are converted, so wide[3] keeps the # set before the call.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "DONE", 3, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 4), u"DON#");
}

TEST(CodePage, TooSmallBufferFails)
{
    const char16_t* text = u"시스템";  // 3 units, 9 bytes
    char narrow[16];
    std::memset(narrow, '#', sizeof narrow);
    SetLastError(0);
    // With length -1 the terminator needs a tenth byte, so a 9-byte buffer fails with 0 and
    // ERROR_INSUFFICIENT_BUFFER, while 10 bytes succeed and return 10.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, 9, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, 10, nullptr, nullptr), 10);

    WCHAR wide[4];
    SetLastError(0);
    // BMP_PATH needs 9 units with its terminator, more than the 4 given.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "BMP_PATH", -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePage, IllFormedInput)
{
    // Unpaired surrogates and broken UTF-8 become U+FFFD, unless the caller asks for failure.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    // The expected literal is split after the replacement character's bytes so that b is not read
    // as one more hex digit of the escape.
    EXPECT_EQ(to_ansi(lone), "a\xef\xbf\xbd" "b");
    char out[16];
    // WC_ERR_INVALID_CHARS turns the same lone surrogate into a failure with
    // ERROR_NO_UNICODE_TRANSLATION instead of a replacement.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, sizeof out,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    struct Case {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"\xc3(", u"\uFFFD("},           // missing continuation
        {"\xc0\xaf", u"\uFFFD\uFFFD"},   // overlong form
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"ab\xe2\x82", u"ab\uFFFD"},     // cut at the end
        {"\xff", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(from_ansi(c.utf8), c.wide);
        WCHAR wide[16];
        // MB_ERR_INVALID_CHARS makes every case fail with 0 instead of giving replacements.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.utf8.data(),
                                      int(c.utf8.size()), wide, 16),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

TEST(CodePage, InvalidArguments)
{
    char out[8];
    WCHAR wide[8];
    BOOL used = FALSE;
    // The results are computed as the array is initialised, one call after another, so by the loop
    // each call's last error has been overwritten by the next; the errors are compared after the
    // calls are made again below.
    struct Case {
        const char* what;
        int result;
        DWORD error;
    } cases[] = {
        {"zero length", WideCharToMultiByte(CP_ACP, 0, u"x", 0, out, 8, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"other code page", MultiByteToWideChar(949, 0, "x", -1, wide, 8),
         ERROR_INVALID_PARAMETER},
        {"default character with UTF-8",
         WideCharToMultiByte(CP_ACP, 0, u"x", -1, out, 8, "?", &used), ERROR_INVALID_PARAMETER},
        {"flag UTF-8 does not take", MultiByteToWideChar(CP_ACP, 1, "x", -1, wide, 8),
         ERROR_INVALID_FLAGS},
        {"null input", MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8),
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 0);
    }
    // The last error belongs to the last call; check each one on its own.
    WideCharToMultiByte(CP_ACP, 0, u"x", 0, out, 8, nullptr, nullptr);
    EXPECT_EQ(GetLastError(), cases[0].error);
    MultiByteToWideChar(949, 0, "x", -1, wide, 8);
    EXPECT_EQ(GetLastError(), cases[1].error);
    WideCharToMultiByte(CP_ACP, 0, u"x", -1, out, 8, "?", &used);
    EXPECT_EQ(GetLastError(), cases[2].error);
    MultiByteToWideChar(CP_ACP, 1, "x", -1, wide, 8);
    EXPECT_EQ(GetLastError(), cases[3].error);
}

TEST(StringHelpers, BoundedCopyAndExactCompare)
{
    WCHAR tip[8];
    // lstrcpynW copies at most 7 characters and ends the buffer with a terminator, so the text is
    // cut to its first 7.
    lstrcpynW(tip, u"Orvane Converting...", 8);
    EXPECT_EQ(std::u16string(tip), u"Orvane ");
    char small[4];
    // A source shorter than the buffer is copied whole with its terminator.
    lstrcpynA(small, "ab", 4);
    EXPECT_STREQ(small, "ab");

    EXPECT_EQ(lstrcmpW(u"BMP_PATH", u"BMP_PATH"), 0);
    // lstrcmpW tells case apart, and a string that is a prefix of another sorts before it.
    EXPECT_NE(lstrcmpW(u"BMP_PATH", u"bmp_path"), 0);
    EXPECT_LT(lstrcmpW(u"BMP", u"BMP_PATH"), 0);
    // 0xC3 is above z (0x7A) only when bytes compare as unsigned.
    EXPECT_GT(lstrcmpA("\xc3\xa9", "z"), 0);  // bytes compare unsigned
    EXPECT_EQ(lstrlenW(u"시스템"), 3);
    // lstrlenA takes a null pointer as length 0.
    EXPECT_EQ(lstrlenA(nullptr), 0);
}
