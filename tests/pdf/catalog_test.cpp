// The catalog: its settings, viewer preferences and page labels.
#include <gtest/gtest.h>

#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"

namespace {

// Passes the object to the shared helper by reference, so a test can compare the written form of a
// catalog pointer against its expected bytes.
std::string Written(PdfObject* object)
{
    return pdftest::Written(*object);
}

}  // namespace

// CreateDocument makes the catalog object 1. Its only entries are /Type and a reference to the
// page tree, numbered 2. GetPages resolves that reference to the same object that GetRootPages
// gives.
TEST(Catalog, NewCatalogHoldsTypeAndPagesOnly)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfCatalog* catalog = doc.GetCatalog();
    EXPECT_EQ(catalog->GetObjectId(), 1);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>");
    EXPECT_EQ(static_cast<PdfObject*>(catalog->GetPages()), static_cast<PdfObject*>(doc.GetRootPages()));
}

TEST(Catalog, SettingsBecomeEntriesAtEachWrite)
{
    PdfXref xref(nullptr);
    // A catalog built on a bare table, outside any document, so it starts with no /Pages entry.
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    // With no /Pages entry, GetPages raises PDF_ERR_INVALID instead of returning null.
    try {
        catalog->GetPages();
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: Pages element not found.");
    }
    // Layout 2 and mode 1 are written as the names /TwoColumnLeft and /UseOutlines.
    catalog->SetPageLayout(2);
    catalog->SetPageMode(1);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/PageLayout /TwoColumnLeft\r\n/PageMode /UseOutlines\r\n>>");
    // Setting either value back to 0 removes its entry, so 0 means no entry rather than a written
    // default.
    catalog->SetPageLayout(0);
    catalog->SetPageMode(0);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");

    // -1 and 4 lie outside the range each of the three setters accepts. The layout still reads 0
    // afterwards, so a refused value leaves the old one in place.
    for (int bad : {-1, 4}) {
        EXPECT_THROW(catalog->SetPageLayout(bad), PdfException);
        EXPECT_THROW(catalog->SetPageMode(bad), PdfException);
        EXPECT_THROW(catalog->SetNonFullScreenPageMode(bad), PdfException);
    }
    EXPECT_EQ(catalog->GetPageLayout(), 0);
    // Full screen is a page mode but no mode to leave full screen for.
    catalog->SetNonFullScreenPageMode(2);
    // The refusal of 3 names the value in its message, and the earlier mode 2 is kept.
    try {
        catalog->SetNonFullScreenPageMode(3);
        ADD_FAILURE() << "full screen accepted as the non-full-screen mode";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfCatalog::SetNonFullScreenPageMode --invalid value[3].");
    }
    EXPECT_EQ(catalog->GetNonFullScreenPageMode(), 2);
    catalog->SetNonFullScreenPageMode(0);
}

TEST(Catalog, ViewerPreferences)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    // SetViewerPreference takes a bit set. 3 writes both HideToolbar and HideMenubar. The
    // following 2 writes HideMenubar alone, so each call replaces the whole set instead of adding
    // to it.
    catalog->SetViewerPreference(3);
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/HideToolbar true\r\n/HideMenubar true\r\n>>\r\n>>");
    catalog->SetViewerPreference(2);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/HideMenubar true\r\n>>\r\n>>");
    // With only 2 set, asking for 6 gives false. After 7 is set, both 6 and 0 give true.
    EXPECT_FALSE(catalog->GetViewerPreference(6));
    catalog->SetViewerPreference(7);
    EXPECT_TRUE(catalog->GetViewerPreference(6));
    EXPECT_TRUE(catalog->GetViewerPreference(0));
    // A set holding only 32 still writes an empty /ViewerPreferences dictionary, unlike the state
    // at the end of this test, where no entry is written at all.
    catalog->SetViewerPreference(32);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n>>\r\n>>");
    // The non-full-screen mode is a viewer preference.
    catalog->SetViewerPreference(0);
    catalog->SetNonFullScreenPageMode(2);
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/NonFullScreenPageMode /UseThumbs\r\n>>\r\n>>");
    // Once the preference bits and the non-full-screen mode are both 0, the whole
    // /ViewerPreferences entry goes away.
    catalog->SetNonFullScreenPageMode(0);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");
}

TEST(Catalog, PageLabels)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    catalog->RemovePageLabels();  // none: nothing happens
    // Style 2 writes /S /r, style 0 writes /S /D, and style 3 with start 5 and a prefix writes /S
    // /A /P (A-) /St 5. A start of 1 and a null prefix add no /St and no /P.
    catalog->AddPageLabel(0, 2, 1, nullptr);
    catalog->AddPageLabel(4, 0, 1, nullptr);
    catalog->AddPageLabel(9, 3, 5, "A-");
    // A null label object for page 12 adds nothing to /Nums.
    catalog->AddPageLabel(12, nullptr);
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/PageLabels <<\r\n/Nums [0 <<\r\n/S /r\r\n>> 4 <<\r\n/S /D\r\n>> "
              "9 <<\r\n/S /A\r\n/P (A-)\r\n/St 5\r\n>> ]\r\n>>\r\n>>");
    // RemovePageLabels drops the whole /PageLabels entry, not only its /Nums array.
    catalog->RemovePageLabels();
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");
}

TEST(Catalog, PageLabelsStandInPageOrderOneAPage)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    // Labels given for pages 2, 0 and 0 come out under /Nums sorted by page index, whatever the
    // order of the calls.
    catalog->AddPageLabel(2, 0, 1, "B-");
    catalog->AddPageLabel(0, 0, 1, "A-");
    catalog->AddPageLabel(0, 0, 5, "C-");  // replaces A-
    // A label the caller builds and hands in. Upper roman style is written as /S /R.
    PdfPageLabel* mine = new PdfPageLabel(&xref);
    mine->SetStyle(PDF_PAGE_LABEL_UPPER_ROMAN);
    catalog->AddPageLabel(1, mine);
    catalog->AddPageLabel(7, 4, 1, nullptr);
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/PageLabels <<\r\n/Nums [0 <<\r\n/S /D\r\n/P (C-)\r\n/St 5\r\n>> "
              "1 <<\r\n/S /R\r\n>> 2 <<\r\n/S /D\r\n/P (B-)\r\n>> 7 <<\r\n/S /a\r\n>> ]\r\n>>\r\n>>");
    // A label for a page that has one takes its place, the caller's own too.
    PdfPageLabel* again = new PdfPageLabel(&xref);
    // This label keeps the default decimal style and changes only its start, so the entry for page
    // 1 becomes /S /D /St 3.
    again->SetStart(3);
    catalog->AddPageLabel(1, again);
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/PageLabels <<\r\n/Nums [0 <<\r\n/S /D\r\n/P (C-)\r\n/St 5\r\n>> "
              "1 <<\r\n/S /D\r\n/St 3\r\n>> 2 <<\r\n/S /D\r\n/P (B-)\r\n>> 7 <<\r\n/S /a\r\n>> ]\r\n>>\r\n>>");
}

TEST(Catalog, PageLabelsRefuseANegativePageOrAStartBelowOne)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    // One label is written first, so each refusal below can be checked to leave the written
    // catalog byte for byte as before.
    catalog->AddPageLabel(3, 1, 2, "x");
    const std::string before = Written(catalog);
    struct Case {
        int page;
        int start;
        const char* message;
    };
    const Case cases[] = {
        {-1, 1, "ERROR: PdfCatalog::AddPageLabel --invalid page index[-1]."},
        {3, 0, "ERROR: PdfCatalog::AddPageLabel --invalid start[0]."},
        {0, -7, "ERROR: PdfCatalog::AddPageLabel --invalid start[-7]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The form that builds the label from style, start and prefix raises the same code and
        // message as the form that takes a label object.
        PdfException built = pdftest::Raised([&] { catalog->AddPageLabel(c.page, 0, c.start, "y"); });
        EXPECT_EQ(built.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(built.what(), c.message);
        // A refused label of the caller's is deleted (the leak checker sees it).
        PdfPageLabel* label = new PdfPageLabel(&xref);
        // Of the three cases, only page -1 has a start of 1 or more. Starts 0 and -7 cannot even
        // be set on a label, so only the page case hands a caller's label to the catalog.
        if (c.start < 1) {
            // The label itself refuses such a start, so it never reaches the catalog.
            EXPECT_THROW(label->SetStart(c.start), PdfException);
            delete label;
            continue;
        }
        label->SetStart(c.start);
        // Refused for page -1 with the same message as the built form. The written catalog still
        // holds only the label for page 3.
        PdfException handed = pdftest::Raised([&] { catalog->AddPageLabel(c.page, label); });
        EXPECT_EQ(handed.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(handed.what(), c.message);
        EXPECT_EQ(Written(catalog), before);
    }
}

// A label already in the catalog refuses a start below 1 as AddPageLabel does, and keeps
// the start it had: the catalog never writes /St 0.
TEST(Catalog, PageLabelSetStartRefusesAStartBelowOne)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    PdfPageLabel* label = new PdfPageLabel(&xref);
    // A start of 4 is written as /St 4. Checking for it lets a refused start be told apart from a
    // reset to the default.
    label->SetStart(4);
    catalog->AddPageLabel(0, label);
    const std::string before = Written(catalog);
    ASSERT_NE(before.find("/St 4"), std::string::npos);
    // The least int is spelled -2147483647 - 1 because 2147483648 does not fit in int as a
    // literal. Its message must still show the full decimal value.
    for (int start : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(start);
        PdfException raised = pdftest::Raised([&] { label->SetStart(start); });
        EXPECT_EQ(raised.GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(std::string(raised.what()),
                  "ERROR: PdfPageLabel::SetStart --invalid start[" + std::to_string(start) + "].");
        // Neither the label's start nor the catalog's written bytes change, since the catalog
        // writes from the label it was handed.
        EXPECT_EQ(label->GetStart(), 4);
        EXPECT_EQ(Written(catalog), before);
    }
    label->SetStart(1);  // the least start, written as no /St at all
    EXPECT_EQ(Written(catalog).find("/St"), std::string::npos);
}
