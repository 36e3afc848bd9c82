// The library's private helpers: bounded formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PdfInternal.h"
#include "PdfTestUtil.h"

namespace {

// ---- bounded formatting ----

TEST(CoreFormat, BoundedFormatRule) {
    struct Case {
        int count;
        const char* value;
        int result;
        const char* buffer;  // what the buffer starts with
        bool zeroEnded;
    };
    const Case cases[] = {
        {10, "abc", 3, "abc", true},
        {3, "abc", 3, "abc", false},  // fills exactly: no zero byte
        {2, "abc", -1, "ab", false},  // too long: the first count characters
        {1, "", 0, "", true},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(PdfFormatBounded(buffer, c.count, "%s", c.value), c.result) << c.value << "/" << c.count;
        size_t n = std::strlen(c.buffer);
        EXPECT_EQ(std::string(buffer, n), c.buffer);
        EXPECT_EQ(buffer[n], c.zeroEnded ? '\0' : '#') << c.value << "/" << c.count;
    }
}

}  // namespace
