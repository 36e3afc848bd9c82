// Formatting: the C runtime's bounded rule, the conversions the converters use, and the
// window manager's forms.
#include "platform_test_support.h"
#include "win32.h"

// Each case formats 12345, five characters, into an 8-byte buffer pre-filled with '#'. Any byte
// the call did not write stays visible, and the narrow and wide calls must agree on both the
// result and the bytes.
TEST(BoundedFormat, FitExactFitAndOverflow)
{
    struct Case {
        size_t count;
        int result;
        std::string buffer;  // 8 bytes after the call, '#' where nothing was written
    } cases[] = {
        {8, 5, std::string("12345\0##", 8)},  // fits: terminated
        {6, 5, std::string("12345\0##", 8)},
        {5, 5, "12345###"},  // fills the count exactly: no terminator
        {4, -1, "1234####"},  // longer: count characters, no terminator, -1
        {0, -1, "########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        char narrow[8];
        std::memset(narrow, '#', sizeof narrow);
        // With count 6 there is room for five digits and the 0, so the result is 5. With count 5
        // the digits fill the count exactly: no 0 is written, yet the result is still 5, not -1.
        EXPECT_EQ(_snprintf(narrow, c.count, "%d", 12345), c.result);
        EXPECT_EQ(std::string(narrow, 8), c.buffer);

        WCHAR wide[8];
        for (WCHAR& w : wide)
            w = u'#';
        EXPECT_EQ(_snwprintf(wide, c.count, u"%d", 12345), c.result);
        std::u16string expected;
        // Widens each expected byte, including the embedded 0, so one table checks the UTF-16
        // output unit for unit.
        for (char ch : c.buffer)
            expected += char16_t(static_cast<unsigned char>(ch));
        EXPECT_EQ(std::u16string(wide, 8), expected);
    }
}

TEST(BoundedFormat, WideConversions)
{
    struct Out {
        int result;
        std::u16string text;
    };
    WCHAR b[64];
    // run receives the result of a call that has already written into b, so each Out pairs that
    // count with the text then in b.
    auto run = [&](int n) { return Out{n, std::u16string(b)}; };
    std::vector<std::pair<std::u16string, Out>> cases;
    // In the wide call %s takes wide text, as in the Windows runtime, not narrow text as in
    // standard C.
    cases.push_back({u"C:\\WINDOWS\\OrvaneSharedMem",
                     run(_snwprintf(b, 64, u"%s\\%s", u"C:\\WINDOWS", u"OrvaneSharedMem"))});
    // %ws and %ls are both accepted as explicit wide forms of %s.
    cases.push_back({u"C:\\WINDOWS\\x", run(_snwprintf(b, 64, u"%ws\\%ls", u"C:\\WINDOWS", u"x"))});
    cases.push_back({u"-42|7|4294967295", run(_snwprintf(b, 64, u"%d|%ld|%u", -42, LONG(7),
                                                           4294967295u))});
    cases.push_back({u"beef|BEEF|0000BEEF|0xbeef",
                     run(_snwprintf(b, 64, u"%x|%X|%08X|%#x", 0xbeefu, 0xbeefu, 0xbeefu,
                                    0xbeefu))});
    cases.push_back({u"[  7][7  ][007][+7]",
                     run(_snwprintf(b, 64, u"[%3d][%-3d][%03d][%+d]", 7, 7, 7, 7))});
    // Precision counts UTF-16 units. %.2s of the three syllables keeps the first two, and %4.2s
    // pads two units to width 4.
    cases.push_back({u"[  ab][abc][시스]",
                     run(_snwprintf(b, 64, u"[%4.2s][%.3s][%.2s]", u"abcd", u"abcdef",
                                    u"시스템"))});
    // %hs reads narrow bytes one per unit, so byte 0xE9 becomes U+00E9. %c takes an int holding
    // the wide character.
    cases.push_back({u"narrow \u00e9|%|Z", run(_snwprintf(b, 64, u"%hs|%%|%c", "narrow \xe9",
                                                          int(u'Z')))});
    // A null string pointer prints as (null).
    cases.push_back({u"(null)", run(_snwprintf(b, 64, u"%s", static_cast<LPCWSTR>(nullptr)))});
    // %I64d, the runtime's 64-bit size prefix, is accepted next to the standard %lld.
    cases.push_back({u"-9000000000|12", run(_snwprintf(b, 64, u"%I64d|%lld", -9000000000LL,
                                                         12LL))});
    for (const auto& c : cases) {
        EXPECT_EQ(c.second.text, c.first);
        // The result must equal the expected length in units, which also shows that no case was
        // cut at 64.
        EXPECT_EQ(c.second.result, int(c.first.size()));
    }
}

TEST(BoundedFormat, NarrowConversions)
{
    char b[64];
    // 0x80000000 as an int is the most negative int, so the output is 7 + 11 + 4 = 22 characters.
    EXPECT_EQ(_snprintf(b, 64, "\\qvtemp%d.jpg", int(0x80000000u)), 22);
    EXPECT_STREQ(b, "\\qvtemp-2147483648.jpg");
    _snprintf(b, 64, "\\%ld.png", LONG(123456));
    EXPECT_STREQ(b, "\\123456.png");
    _snprintf(b, 64, "%s\\Temp\\%s.%d", "C:\\WINDOWS", "job1", 3);
    EXPECT_STREQ(b, "C:\\WINDOWS\\Temp\\job1.3");
    _snprintf(b, 64, "%s\\Temp\\%s.END", "C:\\WINDOWS", "job1");
    EXPECT_STREQ(b, "C:\\WINDOWS\\Temp\\job1.END");
    _snprintf(b, 64, "Converting - %d page", 12);
    EXPECT_STREQ(b, "Converting - 12 page");

    // UTF-16 text in 8-bit output (C locale): units below 256 become bytes, the first unit
    // above ends the text.
    EXPECT_EQ(_snprintf(b, 64, "%ws|", u"C:\\caf\u00e9\u4e00rest"), 8);
    // U+00E9 is below 256 and becomes one byte, and U+4E00 ends the text. That gives 7 bytes, and
    // the '|' makes 8.
    EXPECT_STREQ(b, "C:\\caf\xe9|");
    // In the narrow call %S takes wide text, as %ws does.
    _snprintf(b, 64, "%S", u"wide");
    EXPECT_STREQ(b, "wide");
}

TEST(WindowManagerFormat, CutAtTheLimitAndAnsiText)
{
    char b[2048];
    // The count includes the 0. Count 5 keeps four characters and returns 4, not the full length
    // of 8.
    EXPECT_EQ(wnsprintfA(b, 5, "%s", "abcdefgh"), 4);
    EXPECT_STREQ(b, "abcd");
    std::string big(3000, 'x');
    // wsprintfA takes no count, and its output stops at 1023 characters plus the 0. The 2048-byte
    // buffer shows that the cut comes from the function, not from the buffer.
    EXPECT_EQ(wsprintfA(b, "%s", big.c_str()), 1023);
    EXPECT_EQ(std::strlen(b), 1023u);

    // Text of the other type goes through the ANSI code page (UTF-8).
    wsprintfA(b, "%ls", u"시스템");
    // The three syllables come out as their UTF-8 bytes.
    EXPECT_STREQ(b, "시스템");
    WCHAR w[64];
    // The result counts UTF-16 units: two syllables, a space and a digit make 4.
    EXPECT_EQ(wsprintfW(w, u"%hs %d", "발생", 3), 4);
    EXPECT_EQ(std::u16string(w), u"발생 3");
    // Count 3 leaves room for two units and the 0.
    EXPECT_EQ(wnsprintfW(w, 3, u"%s", u"Orvane"), 2);
    EXPECT_EQ(std::u16string(w), u"Or");
}
