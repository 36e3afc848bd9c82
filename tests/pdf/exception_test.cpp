// PdfException: the message cut, the code, the copy a throw makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PdfTestUtil.h"

namespace {

using pdftest::Raised;

// ---- PdfException ----

TEST(CoreException, MessageIsFormattedAndCodeKept) {
    PdfException e(PDF_ERR_INVALID, "ERROR: %s [%d].", "too many", 8191);
    EXPECT_STREQ(e.what(), "ERROR: too many [8191].");
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
}

TEST(CoreException, MessageCutAt511Characters) {
    struct Case {
        size_t length;
        size_t kept;
    };
    for (Case c : {Case{0, 0}, Case{510, 510}, Case{511, 511}, Case{512, 511}, Case{5000, 511}}) {
        std::string text(c.length, 'x');
        if (c.length > 0) text[c.length - 1] = 'E';
        PdfException e(PDF_ERR_FILE, "%s", text.c_str());
        EXPECT_EQ(std::string(e.what()), text.substr(0, c.kept)) << "length " << c.length;
    }
}

TEST(CoreException, OutsideTextIsNeverTheFormat) {
    // A path or a name full of conversions comes out as it went in.
    const char* hostile = "C:\\%s%n%x%d\\file.pdf";
    PdfException e(PDF_ERR_FILE, "ERROR: cannot open %s.", hostile);
    EXPECT_EQ(std::string(e.what()), std::string("ERROR: cannot open ") + hostile + ".");
}

TEST(CoreException, ThrownByValueCarriesWholeMessageAndCode) {
    std::string text(400, 'm');
    PdfException caught = Raised([&] { throw PdfException(PDF_ERR_PASSWORD, "%s:%d", text.c_str(), 42); });
    EXPECT_EQ(caught.GetCode(), PDF_ERR_PASSWORD);
    EXPECT_EQ(std::string(caught.what()), text + ":42");
    // Caught as the standard base, the message is still ours.
    try {
        throw PdfException(PDF_ERR_MISSING, "missing %s", "thing");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "missing thing");
    }
}

}  // namespace
