// Destinations: their array forms, the zoom rule, the lookups, destinations
// without a page, the flagged (shared) form, and the catalog's open action
// across writes, replacements and clears.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "NavigationTestUtil.h"

using navtest::Keys;
using navtest::ObjectBody;
using navtest::Occurrences;
using navtest::TwoPages;
using navtest::WriteDoc;
using pdftest::Raised;
using pdftest::Written;

namespace {

// GetParam returns 2 to the power -126 for an index that holds no parameter, which the lookup test
// checks.
const double kNoParam = std::ldexp(1.0, -126);

}  // namespace

// One shared two-page document is used; every destination targets the first page, which is written
// as 4 0 R. The FitBV case shows the writer keeping five decimals, so 0.123456 becomes 0.12346.
TEST(Destination, EachSetterWritesItsArrayAndFitType)
{
    struct Case {
        const char* name;
        std::function<void(PdfDestination&)> set;
        const char* bytes;
        int fitType;
    };
    const Case cases[] = {
        {"XYZ", [](PdfDestination& d) { d.SetXYZ(0, 792, 1.5); }, "[4 0 R /XYZ 0 792 1.5 ]", PDF_DEST_XYZ},
        {"Fit", [](PdfDestination& d) { d.SetFit(); }, "[4 0 R /Fit ]", PDF_DEST_FIT},
        {"FitH", [](PdfDestination& d) { d.SetFitH(700.25); }, "[4 0 R /FitH 700.25 ]", PDF_DEST_FIT_H},
        {"FitV", [](PdfDestination& d) { d.SetFitV(-10); }, "[4 0 R /FitV -10 ]", PDF_DEST_FIT_V},
        {"FitR", [](PdfDestination& d) { d.SetFitR(1, 2, 300, 400.5); }, "[4 0 R /FitR 1 2 300 400.5 ]",
         PDF_DEST_FIT_R},
        {"FitB", [](PdfDestination& d) { d.SetFitB(); }, "[4 0 R /FitB ]", PDF_DEST_FIT_B},
        {"FitBH", [](PdfDestination& d) { d.SetFitBH(92); }, "[4 0 R /FitBH 92 ]", PDF_DEST_FIT_BH},
        {"FitBV", [](PdfDestination& d) { d.SetFitBV(0.123456); }, "[4 0 R /FitBV 0.12346 ]", PDF_DEST_FIT_BV},
    };
    TwoPages doc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unflagged destination starts with no fit type and stays direct whatever setter runs,
        // which the class check below confirms.
        PdfDestination dest(doc.first);
        EXPECT_EQ(dest.GetFitType(), PDF_DEST_UNKNOWN);
        dest.SetFitH(1);  // replaced whole by the setter under test
        c.set(dest);
        EXPECT_EQ(Written(dest), c.bytes);
        EXPECT_EQ(dest.GetFitType(), c.fitType);
        // The name and the code must map to each other in both directions for every fit type.
        EXPECT_STREQ(PdfDestination::GetFitTypeName(c.fitType), c.name);
        EXPECT_EQ(PdfDestination::GetFitTypeCode(c.name), c.fitType);
        EXPECT_EQ(dest.GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
    }
}

TEST(Destination, ZoomOutsideZeroToTenBecomesOne)
{
    // Each pair holds the zoom given and the zoom kept. 0 and 10 are kept because both ends are
    // inside the range, while -0.5, 12 and 10.0001 become 1.
    const double cases[][2] = {{12, 1}, {-0.5, 1}, {0, 0}, {10, 10}, {2.5, 2.5}, {10.0001, 1}};
    TwoPages doc;
    for (const auto& c : cases) {
        PdfDestination dest(doc.first);
        dest.SetXYZ(0, 792, c[0]);
        EXPECT_EQ(dest.GetParam(2), c[1]) << "zoom " << c[0];
    }
}

TEST(Destination, LookupsAndParameters)
{
    // Name lookup matches exactly, so a lowercase name is unknown, as is a null name; codes out of
    // range give a null name.
    EXPECT_EQ(PdfDestination::GetFitTypeCode("fitr"), PDF_DEST_UNKNOWN);  // case-sensitive
    EXPECT_EQ(PdfDestination::GetFitTypeCode(nullptr), PDF_DEST_UNKNOWN);
    EXPECT_EQ(PdfDestination::GetFitTypeName(8), nullptr);
    EXPECT_EQ(PdfDestination::GetFitTypeName(-1), nullptr);

    TwoPages doc;
    // The second page is written as 5 0 R, and for FitH the first parameter, index 0, is the
    // height.
    PdfDestination dest(doc.second);
    dest.SetFitH(700);
    EXPECT_EQ(dest.GetParam(0), 700);
    // Past the end, and before the parameters (the name and the page).
    for (int index : {1, -1, -2, -100})
        EXPECT_EQ(dest.GetParam(index), kNoParam) << index;
    EXPECT_EQ(Written(dest), "[5 0 R /FitH 700 ]");
}

TEST(Destination, WithoutAPageNothingIsSetAndEveryUserRefusesIt)
{
    TwoPages doc;
    PdfPage loose(doc.Xref());  // never numbered: it would be adopted, not referred to
    // Two destinations without a page: one built with null, and one flagged whose page was never
    // numbered and so cannot be referred to.
    PdfDestination* dests[] = {new PdfDestination(nullptr), new PdfDestination(&loose, true)};
    for (PdfDestination* dest : dests) {
        EXPECT_EQ(dest->GetPage(), nullptr);
        EXPECT_FALSE(dest->IsValid());
        const std::function<void()> setters[] = {
            [&] { dest->SetXYZ(0, 0, 1); }, [&] { dest->SetFit(); },       [&] { dest->SetFitH(1); },
            [&] { dest->SetFitV(1); },      [&] { dest->SetFitR(0, 0, 1, 1); }, [&] { dest->SetFitB(); },
            [&] { dest->SetFitBH(1); },     [&] { dest->SetFitBV(1); },     [&] { dest->MakeIndirect(); },
        };
        // Every setter and MakeIndirect refuses with PDF_ERR_MISSING when there is no page.
        for (const auto& set : setters)
            EXPECT_EQ(Raised(set).GetCode(), PDF_ERR_MISSING);
        // The refused setters added no items, and the flagged destination was not numbered.
        EXPECT_EQ(dest->GetCount(), 0);
        EXPECT_EQ(dest->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);

        // Each user keeps its own code and stays as it was.
        PdfLinkAnnot* link = doc.first->AddLink(1, 1, 9, 9, nullptr, PDF_HIGHLIGHT_UNCHANGED);
        PdfOutlineItem* item = new PdfOutlineItem(doc.Catalog()->GetOutlines());
        // The three users report different codes: the open action and the outline item give
        // PDF_ERR_INVALID, the link gives PDF_ERR_MISSING, and none of them gains a Dest or
        // OpenAction entry.
        EXPECT_EQ(Raised([&] { doc.Catalog()->SetOpenAction(dest); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(Raised([&] { link->SetDest(dest); }).GetCode(), PDF_ERR_MISSING);
        EXPECT_EQ(Raised([&] { item->SetDestination(dest); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(doc.Catalog()->FindElement("OpenAction"), nullptr);
        EXPECT_EQ(link->FindElement("Dest"), nullptr);
        EXPECT_EQ(item->FindElement("Dest"), nullptr);
        delete dest;
    }
    // After all the refusals the document must still write.
    WriteDoc(doc.doc);  // still writes
}

TEST(Destination, RealsTheWriterWouldRefuseAreRefusedBySetters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TwoPages doc;
    PdfDestination& dest = *new PdfDestination(doc.first, true);  // the table owns it from SetFitH on
    dest.SetFitH(5);
    // The number is taken after the first setter so the refusals can be shown to keep it as well
    // as the array.
    const int number = dest.GetObjectId();
    const std::function<void()> refused[] = {
        [&] { dest.SetXYZ(32768, 0, 1); },     [&] { dest.SetXYZ(0, nan, 1); },
        [&] { dest.SetXYZ(0, 0, nan); },       [&] { dest.SetFitH(-32767.5); },
        [&] { dest.SetFitR(0, 0, 1e9, 1); },   [&] { dest.SetFitBV(std::numeric_limits<double>::infinity()); },
    };
    // Values outside what the writer accepts, such as 32768, -32767.5, 1e9, NaN and infinity, are
    // refused with PDF_ERR_UNWRITABLE before the array changes, so FitH 5 is still written; ±32767
    // is accepted.
    for (const auto& set : refused)
        EXPECT_EQ(Raised(set).GetCode(), PDF_ERR_UNWRITABLE);
    EXPECT_EQ(Written(dest), "[4 0 R /FitH 5 ]");
    EXPECT_EQ(dest.GetObjectId(), number);
    dest.SetFitR(-32767, -32767, 32767, 32767);
    EXPECT_EQ(Written(dest), "[4 0 R /FitR -32767 -32767 32767 32767 ]");
    dest.SetXYZ(0, 0, 1e9);  // the zoom rule comes first: 1
    EXPECT_EQ(dest.GetParam(2), 1);
}

TEST(Destination, FlaggedOneIsNumberedAtItsFirstSetterAndSharedByEveryUser)
{
    TwoPages doc;
    PdfDestination* shared = new PdfDestination(doc.second, true);
    EXPECT_EQ(shared->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
    EXPECT_EQ(doc.Xref()->GetCount(), 6);  // entry 0 and objects 1..5
    // The first setter numbers the flagged destination with the next free entry, 6, and later
    // setters keep that number.
    shared->SetFit();
    EXPECT_EQ(shared->GetObjectId(), 6);
    shared->SetXYZ(0, 792, 2);
    EXPECT_EQ(shared->GetObjectId(), 6);
    EXPECT_TRUE(shared->IsValid());
    EXPECT_EQ(Written(*shared), "[5 0 R /XYZ 0 792 2 ]");  // IsValid leaves items alone

    PdfLinkAnnot* a = doc.first->AddLink(10, 10, 100, 50, shared, PDF_HIGHLIGHT_UNCHANGED);
    PdfLinkAnnot* b = doc.first->AddLink(10, 60, 100, 100, shared, PDF_HIGHLIGHT_UNCHANGED);
    doc.Catalog()->SetOpenAction(shared);
    EXPECT_EQ(a->GetDest(), shared);
    EXPECT_EQ(b->GetDest(), shared);

    // The destination is written once as object 6, and both links and the catalog refer to it by
    // reference.
    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(Occurrences(file, "/XYZ 0 792 2"), 1);
    EXPECT_EQ(ObjectBody(file, 6), "[5 0 R /XYZ 0 792 2 ]");
    EXPECT_EQ(Occurrences(file, "/Dest 6 0 R\r\n"), 2);
    EXPECT_EQ(Occurrences(file, "/OpenAction 6 0 R\r\n"), 1);

    // An unflagged one goes to its first holder only.
    PdfDestination* direct = new PdfDestination(doc.second);
    a->SetDest(direct);
    // An unflagged destination can have only one holder: the second link and a new link are
    // refused, and b keeps the shared one.
    EXPECT_EQ(Raised([&] { b->SetDest(direct); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(b->GetDest(), shared);
    EXPECT_EQ(Raised([&] { doc.first->AddLink(1, 1, 2, 2, direct, PDF_HIGHLIGHT_UNCHANGED); }).GetCode(), PDF_ERR_INVALID);
    file = WriteDoc(doc.doc);
    // The direct destination got no setter, so IsValid filled it as Fit and it is written inline
    // in the link.
    EXPECT_NE(file.find("/Dest [5 0 R /Fit ]\r\n"), std::string::npos);
}

TEST(Destination, DestinationOfAnotherDocumentIsRefusedByEveryUser)
{
    TwoPages doc;
    TwoPages other;
    PdfDestination* foreign = new PdfDestination(other.first, true);
    PdfLinkAnnot* link = doc.first->AddLink(1, 1, 9, 9, nullptr, PDF_HIGHLIGHT_UNCHANGED);
    PdfOutlineItem* item = new PdfOutlineItem(doc.Catalog()->GetOutlines());
    // The annotation count is kept so the check below can show that the refused AddLink added
    // nothing.
    const int annots = static_cast<PdfArray*>(doc.first->GetElement("Annots"))->GetCount();
    const std::function<void()> users[] = {
        [&] { doc.Catalog()->SetOpenAction(foreign); },
        [&] { link->SetDest(foreign); },
        [&] { item->SetDestination(foreign); },
        [&] { doc.first->AddLink(1, 1, 9, 9, foreign, PDF_HIGHLIGHT_UNCHANGED); },
    };
    for (const auto& use : users)
        EXPECT_EQ(Raised(use).GetCode(), PDF_ERR_INVALID);
    // Refused before IsValid could number it in its own table.
    EXPECT_EQ(foreign->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
    EXPECT_EQ(static_cast<PdfArray*>(doc.first->GetElement("Annots"))->GetCount(), annots);
    // No user accepted the foreign destination, so the test still owns it and must free it.
    delete foreign;
    WriteDoc(doc.doc);
}

TEST(OpenAction, ReplacedClearedAndRewrittenEachDestinationFreedOnce)
{
    TwoPages doc;
    PdfCatalog* catalog = doc.Catalog();
    catalog->SetPageMode(PDF_PAGE_MODE_USE_OUTLINES);
    PdfDestination* d1 = new PdfDestination(doc.first);
    catalog->SetOpenAction(d1);  // [4 0 R /Fit]: IsValid fills an empty one
    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 1),
              "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n/PageMode /UseOutlines\r\n/OpenAction [4 0 R /Fit ]\r\n>>");
    // Writing again must not add or repeat catalog keys, since IsValid has already filled the
    // destination.
    file = WriteDoc(doc.doc);  // the same destination again
    EXPECT_EQ(Keys(catalog), "Type Pages PageMode OpenAction");

    PdfDestination* d2 = new PdfDestination(doc.second);
    d2->SetXYZ(0, 792, 1);
    catalog->SetOpenAction(d2);  // d1 goes with the entry it was in
    catalog->SetOpenAction(d2);  // set twice: kept, not freed
    file = WriteDoc(doc.doc);
    EXPECT_NE(ObjectBody(file, 1).find("/OpenAction [5 0 R /XYZ 0 792 1 ]\r\n"), std::string::npos);

    // A null open action removes the entry, so the catalog writes no OpenAction.
    catalog->SetOpenAction(nullptr);
    file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 1).find("OpenAction"), std::string::npos);
    // Indirect: written by the table, referred to by the catalog.
    PdfDestination* d3 = new PdfDestination(doc.second, true);
    catalog->SetOpenAction(d3);
    file = WriteDoc(doc.doc);
    // Object 6 is free again in this document, so d3 takes it and the catalog refers to it.
    EXPECT_NE(ObjectBody(file, 1).find("/OpenAction 6 0 R\r\n"), std::string::npos);
    EXPECT_EQ(ObjectBody(file, 6), "[5 0 R /Fit ]");
    // Replacing the indirect d3 leaves it to the table, as the closing comment states; only the
    // new direct d2 goes with the catalog.
    catalog->SetOpenAction(d2 = new PdfDestination(doc.first));
    WriteDoc(doc.doc);
    // The document frees d2 with the catalog, d3 with the table.
}

TEST(OpenAction, RefusalsLeaveTheEntryAsItWas)
{
    TwoPages doc;
    PdfCatalog* catalog = doc.Catalog();
    PdfDestination* kept = new PdfDestination(doc.first);
    kept->SetFitH(700);
    catalog->SetOpenAction(kept);

    PdfDestination noPage(nullptr);
    EXPECT_EQ(Raised([&] { catalog->SetOpenAction(&noPage); }).GetCode(), PDF_ERR_INVALID);
    PdfDestination* held = new PdfDestination(doc.second);
    // The link now holds this unflagged destination, so the catalog must refuse it rather than
    // share it.
    PdfLinkAnnot* link = doc.first->AddLink(1, 1, 9, 9, held, PDF_HIGHLIGHT_UNCHANGED);
    EXPECT_EQ(Raised([&] { catalog->SetOpenAction(held); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(link->GetDest(), held);
    // After both refusals the entry still holds the first destination, and its FitH 700 array is
    // what gets written.
    EXPECT_EQ(catalog->GetElement("OpenAction"), kept);
    EXPECT_NE(ObjectBody(WriteDoc(doc.doc), 1).find("/OpenAction [4 0 R /FitH 700 ]"), std::string::npos);
}

TEST(OpenAction, EntryRemovedByHandIsNotWrittenAgain)
{
    TwoPages doc;
    PdfCatalog* catalog = doc.Catalog();
    catalog->SetOpenAction(new PdfDestination(doc.first));
    catalog->RemoveElement("OpenAction");  // frees the direct destination
    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 1).find("OpenAction"), std::string::npos);
    catalog->SetOpenAction(new PdfDestination(doc.second));
    // With a name put in by hand in place of the destination, the expected file has no OpenAction
    // key.
    catalog->AddElement("OpenAction", new PdfName("Other"));  // replaced by hand
    file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 1).find("OpenAction"), std::string::npos);
}
