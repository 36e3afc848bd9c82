// The library's private helpers: bounded formatting, Unicode text made
// through an encoding or a CMap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PdfCMap.h"
#include "PdfEncodings.h"
#include "PdfInternal.h"
#include "PdfTestUtil.h"

namespace {

using pdftest::Raised;
using pdftest::Written;

// ---- bounded formatting ----

TEST(CoreFormat, BoundedFormatRule) {
    // The result is the character count when the text fits, even with no room for the zero byte,
    // and -1 when it is longer, in which case the first count characters are still written.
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
        // Filling with '#' shows whether a zero byte was written right after the expected prefix.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(PdfFormatBounded(buffer, c.count, "%s", c.value), c.result) << c.value << "/" << c.count;
        size_t n = std::strlen(c.buffer);
        EXPECT_EQ(std::string(buffer, n), c.buffer);
        EXPECT_EQ(buffer[n], c.zeroEnded ? '\0' : '#') << c.value << "/" << c.count;
    }
}

// ---- Unicode text ----

class AsciiCMap : public PdfCMap {
public:
    AsciiCMap() {
        // As "Hi" becoming 0048 0069 below shows, this range maps 0x20 through 0x7E to the same
        // Unicode values.
        const PdfUnicodeRange ascii[] = {{0x20, 0x7E, 0x20}, {0, 0, 0xFFFF}};
        SetUnicodeMap(nullptr, ascii);
    }
    const char* GetCMapName() const override { return "Ascii-H"; }
    void GetByteTypes(const unsigned char* text, int* types) const override {
        // Marks every byte up to the zero as a single-byte code.
        for (int i = 0; text[i] != 0; i++) types[i] = PDF_BYTE_TYPE_SINGLE;
    }
};

TEST(CoreUnicodeText, MadeThroughEitherConverterWhichStaysUnowned) {
    PdfWinAnsiEncoding encoding;
    AsciiCMap cmap;
    // The output starts with FEFF and then gives four hex digits per character: "A" is 0041 and
    // byte 0x80 comes out as 20AC; null text gives FEFF alone.
    EXPECT_EQ(Written(*MakeUnicodeText(&encoding, "A\x80")), "<FEFF004120AC>");
    EXPECT_EQ(Written(*MakeUnicodeText(&encoding, nullptr)), "<FEFF>");
    EXPECT_EQ(Written(*MakeUnicodeText(&cmap, "Hi")), "<FEFF00480069>");
    EXPECT_FALSE(encoding.HasOwner());
    EXPECT_FALSE(cmap.HasOwner());
    PdfCMap* none = nullptr;
    // A null CMap makes MakeUnicodeText throw PDF_ERR_NO_ENCODING.
    EXPECT_EQ(Raised([&] { MakeUnicodeText(none, "Hi"); }).GetCode(), PDF_ERR_NO_ENCODING);
}

}  // namespace
