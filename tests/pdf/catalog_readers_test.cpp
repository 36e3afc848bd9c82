// The catalog's page labels as a real reader numbers the pages: qpdf reads
// the number tree back, every label at the page it was given for.
#include <gtest/gtest.h>

#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::RunTool;
using testsupport::TempDir;

TEST(CatalogReaders, QpdfReadsEveryPageLabelAtItsPage)
{
    REQUIRE_TOOL("qpdf");
    TempDir dir;
    std::string path = dir.File("labels.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        for (int i = 0; i < 4; i++)
            doc.AddPage()->SetSize(200, 200);
        PdfCatalog* catalog = doc.GetCatalog();
        // Given out of order, and page 0 twice: the second one counts.
        catalog->AddPageLabel(2, PDF_PAGE_LABEL_DECIMAL, 1, "B-");
        catalog->AddPageLabel(0, PDF_PAGE_LABEL_DECIMAL, 1, "A-");
        catalog->AddPageLabel(0, PDF_PAGE_LABEL_DECIMAL, 5, "C-");
        doc.WriteToFile(path.c_str());
    }
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    auto json = RunTool({"qpdf", "--json", "--json-key=pagelabels", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::string labels = pdftest::CompactJson(json.out);
    EXPECT_NE(labels.find("\"pagelabels\":[{\"index\":0,\"label\":{\"/P\":\"u:C-\",\"/S\":\"/D\",\"/St\":5}},"
                          "{\"index\":2,\"label\":{\"/P\":\"u:B-\",\"/S\":\"/D\",\"/St\":1}}]"),
              std::string::npos)
        << json.out;
}
