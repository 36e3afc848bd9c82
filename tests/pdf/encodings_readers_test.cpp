// A document whose information entry was set through an encoding, read back
// by real readers: the entry must reach them as the Unicode text it stands for.
#include <gtest/gtest.h>

#include <string>

#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::RunTool;

TEST(EncodingsReaders, AnAuthorThroughWinAnsiReadsAsUnicode) {
    testsupport::TempDir dir;
    const std::string path = dir.File("author.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        doc.AddPage();
        doc.GetInfo()->SetAuthor("\x41\x80", new PdfWinAnsiEncoding());
        doc.WriteToFile(path.c_str());
    }

    REQUIRE_TOOL("qpdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    REQUIRE_TOOL("pdfinfo");
    testsupport::RunResult info = RunTool({"pdfinfo", "-enc", "UTF-8", path});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(pdftest::InfoField(info.out, "Author"), "A\xE2\x82\xAC") << info.out;

    REQUIRE_TOOL("mutool");
    testsupport::RunResult shown = RunTool({"mutool", "show", path, "trailer/Info"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("/Author <FEFF004120AC>"), std::string::npos) << shown.out;
}
