// Whole documents written by PdfDoc, checked by real readers: qpdf, poppler's
// pdfinfo and MuPDF.
#include <gtest/gtest.h>

#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

// Two pages and a title go to three outside readers, so offsets, trailer, Info entries and page
// sizes must agree with what each of them parses.
TEST(Document, RealReadersAcceptAWrittenFile)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    TempDir dir;
    std::string path = dir.File("doc.pdf");
    {
        // The block ends the PdfDoc first, so the checks see only what WriteToFile left on disk.
        PdfDoc doc;
        doc.CreateDocument();
        PdfPage* a4 = doc.AddPage();
        a4->SetSize(595, 842);
        PdfPage* letter = doc.AddPage();
        letter->SetSize(612, 792);
        doc.GetInfo()->SetTitle("Two pages");
        doc.WriteToFile(path.c_str());
    }
    std::string file = ReadFile(path);
    pdftest::ExpectConsistentOffsets(file);
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
    // pdfinfo prints a size line only for the pages named by -f and -l.
    auto info = RunTool({"pdfinfo", "-f", "1", "-l", "2", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Producer:        Orvane 1.2.0"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           Two pages"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    1 size:  595 x 842 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  612 x 792 pts"), std::string::npos) << info.out;

    // MuPDF reads the same trailer and renders both pages without a complaint.
    REQUIRE_TOOL("mutool");
    auto trailer = RunTool({"mutool", "show", path, "trailer"});
    ASSERT_EQ(trailer.exitCode, 0) << trailer.err;
    EXPECT_NE(trailer.out.find("/Root 1 0 R"), std::string::npos) << trailer.out;
    // An empty document has /Size 4 and its first page is object 4, so two pages with no other
    // objects give 6.
    EXPECT_NE(trailer.out.find("/Size 6"), std::string::npos) << trailer.out;
    // -r 10 keeps rendering cheap; page%d makes one PNG per page, so page2.png shows the second
    // page was drawn.
    auto draw = RunTool({"mutool", "draw", "-q", "-F", "png", "-r", "10", "-o", dir.File("page%d.png"), path});
    EXPECT_EQ(draw.exitCode, 0) << draw.err;
    EXPECT_EQ(draw.err.find("error"), std::string::npos) << draw.err;
    EXPECT_TRUE(testsupport::FileExists(dir.File("page2.png")));
}

// A node holds at most 8191 kids, so a page added to a full node is refused; a document goes
// further with a new node under the root every thousand pages (as the README shows), and
// readers count every page.
TEST(Document, PastTheKidsOfOneNodeWithANodePerThousandPages)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    {
        PdfDoc flat;
        flat.CreateDocument();
        for (int i = 0; i < 8191; i++)
            flat.AddPage();
        // The 8191 pages fill the root node; the next AddPage must throw with the array's limit
        // message.
        try {
            flat.AddPage();
            ADD_FAILURE() << "a 8192nd kid was taken";
        } catch (const PdfException& e) {
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_STREQ(e.what(), "ERROR: PdfArray::Add --number of items is over [8191].\n");
        }
    }
    TempDir dir;
    std::string path = dir.File("many.pdf");
    const int pages = 9000;
    {
        PdfDoc doc;
        doc.CreateDocument();
        for (int i = 0; i < pages; i++) {
            // True at i = 0, 1000, ..., 8000, so nine nodes share 9000 pages that one node under
            // the 8191 limit could not hold.
            if (i % 1000 == 0)
                doc.GetRootPages()->AddPages();
            // Widths cycle from 200 to 206; the last page, i = 8999, gives 8999 % 7 = 4, so width
            // 204, as checked below.
            doc.AddPage()->SetSize(200 + i % 7, 300);
        }
        doc.WriteToFile(path.c_str());
    }
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
    // Asking only for page 9000 keeps the output to one size line.
    auto info = RunTool({"pdfinfo", "-f", "9000", "-l", "9000", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           9000"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page 9000 size:  204 x 300 pts"), std::string::npos) << info.out;
}
