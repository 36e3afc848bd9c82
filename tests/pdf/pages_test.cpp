// The page tree: kids, parents and counts, inherited boxes and resources,
// rotation, procedure sets, and the fonts and XObjects of a page's resources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfContents.h"
#include "PdfDoc.h"
#include "PdfFont.h"
#include "PdfPages.h"
#include "PdfTestUtil.h"
#include "PdfXObject.h"
#include "PdfXref.h"

using pdftest::AddTestImage;
using pdftest::MemStreamBytes;
using pdftest::Raised;
using pdftest::TestImage;
using pdftest::Written;

namespace {

// A root node on a bare table, without a document: the tree on its own.
struct Tree {
    // A table with no document behind it. Init must run before any object is numbered in it.
    PdfXref xref{nullptr};
    // The font and XObject managers share the table; every page made from root is expected to hand
    // these same managers back.
    PdfFontMgr fonts{&xref};
    PdfXObjectMgr xobjects{&xref};
    PdfPages* root = nullptr;

    Tree()
    {
        xref.Init();
        // The node is released to a raw pointer before Init. The tests then treat the table as its
        // owner, as in the last test, where a page the tree refused stays freed with the table.
        std::unique_ptr<PdfPages> made(new PdfPages(&xref, &fonts, &xobjects));
        root = made.release();
        root->Init();
    }
};

// The smallest concrete font: zero ascent and descent, enough to be entered as an object and named
// in a page's resources.
class TestFont : public PdfFont {
public:
    explicit TestFont(PdfXref* xref) : PdfFont(xref) {}
    int GetAscent() override { return 0; }
    int GetDescent() override { return 0; }
};


// The names of a ProcSet array, space-separated.
std::string ProcSetNames(PdfPageBase* node)
{
    PdfObject* value = node->GetResources()->GetElement("ProcSet");
    if (value == nullptr || value->GetType() != PDF_OBJECT_TYPE_ARRAY)
        return "(none)";
    PdfArray* array = static_cast<PdfArray*>(value);
    std::string names;
    for (int i = 0; i < array->GetCount(); i++) {
        PdfObject* item = array->GetItem(i);
        if (!names.empty())
            names += " ";
        names += item->GetType() == PDF_OBJECT_TYPE_NAME ? static_cast<PdfName*>(item)->GetValue() : "?";
    }
    return names;
}

// Keys in the dictionary's own order, so tests can check the order in which entries were inserted.
std::vector<std::string> Keys(const PdfDictionary* dictionary)
{
    std::vector<std::string> keys;
    for (int i = 0; i < dictionary->GetCount(); i++)
        keys.push_back(dictionary->GetKeyAt(i));
    return keys;
}

}  // namespace

TEST(PageTree, FreshRootIsWrittenWithEmptyKidsAndCountZero)
{
    Tree tree;
    EXPECT_EQ(tree.root->GetObjectId(), 1);
    // Kids and Count are present from Init on, with Count 0; a root writes no Parent, and GetIndex
    // gives -1 for a node with no parent.
    EXPECT_EQ(Written(*tree.root), "<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>");
    EXPECT_EQ(tree.root->GetParent(), nullptr);
    EXPECT_EQ(tree.root->GetIndex(), -1);
}

TEST(PageTree, NewPageHasTypeParentOwnResourcesAndDefaultMediaBoxInOrder)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetObjectId(), 2);
    EXPECT_EQ(page->GetParent(), tree.root);
    // A new page is written Type, Parent, Resources, MediaBox. The default box 596 by 842 is added
    // because the root has no MediaBox to inherit.
    EXPECT_EQ(Written(*page),
              "<<\r\n/Type /Page\r\n/Parent 1 0 R\r\n/Resources <<\r\n>>\r\n/MediaBox [0 0 596 842 ]\r\n>>");
    EXPECT_EQ(Written(*tree.root), "<<\r\n/Type /Pages\r\n/Kids [2 0 R ]\r\n/Count 1\r\n>>");
    EXPECT_EQ(page->GetFontMgr(), &tree.fonts);
    EXPECT_EQ(page->GetXObjectMgr(), &tree.xobjects);
}

TEST(PageTree, AddPageIndexAppendsInsertsOrRefusesWithoutChange)
{
    struct Case {
        int index;
        bool accepted;
        int expectedPosition;  // of the new page among the kids
    };
    // The root holds two pages before each case.
    const Case cases[] = {
        {-1, true, 2}, {2, true, 2}, {0, true, 0}, {1, true, 1}, {3, false, -1}, {-2, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Tree tree;
        tree.root->AddPage(-1);
        tree.root->AddPage(-1);
        if (c.accepted) {
            PdfPage* page = tree.root->AddPage(c.index);
            EXPECT_EQ(tree.root->GetKidCount(), 3);
            EXPECT_EQ(page->GetIndex(), c.expectedPosition);
            EXPECT_EQ(tree.root->GetKidIndex(page), c.expectedPosition);
            EXPECT_EQ(tree.root->GetPageCount(), 3);
        } else {
            // The index is checked before the page is made, so a refusal numbers nothing; compare
            // the full-array case at the end, where the page is numbered first.
            int objects = tree.xref.GetCount();
            PdfException e = Raised([&] { tree.root->AddPage(c.index); });
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_STREQ(e.what(), "ERROR: Invalid operation cannot add Page.");
            EXPECT_EQ(tree.root->GetKidCount(), 2);
            EXPECT_EQ(tree.xref.GetCount(), objects);
        }
    }
}

TEST(PageTree, RefusedIndexLeavesKidsKindUnset)
{
    Tree tree;
    EXPECT_EQ(Raised([&] { tree.root->AddPage(1); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { tree.root->AddPages(-2); }).GetCode(), PDF_ERR_INVALID);
    // The refusals made no kid, so the node's kind is still undecided and either AddPage or
    // AddPages may be chosen.
    EXPECT_EQ(tree.root->GetKidsKind(), PDF_KIDS_NONE);
    // Either kind can still be chosen.
    EXPECT_NE(tree.root->AddPages(-1), nullptr);
    EXPECT_EQ(tree.root->GetKidsKind(), PDF_KIDS_PAGES_NODES);
}

TEST(PageTree, NodeNeverMixesPagesAndChildNodes)
{
    Tree tree;
    PdfPages* child = tree.root->AddPages(-1);
    // The first kid fixes the node's kind. After a Pages node, a Page is refused, and under child,
    // after a Page, a Pages node is refused.
    PdfException e = Raised([&] { tree.root->AddPage(-1); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: Invalid operation cannot add Page.");

    child->AddPage(-1);
    e = Raised([&] { child->AddPages(-1); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: Invalid operation cannot add Pages.");
    EXPECT_EQ(child->GetKidCount(), 1);
}

TEST(PageTree, CountsAddUpThroughChildNodes)
{
    Tree tree;
    // Numbering traced: first is object 2 and second 3, first's three pages 4 to 6, and second's
    // two pages 7 and 8.
    PdfPages* first = tree.root->AddPages(-1);
    PdfPages* second = tree.root->AddPages(-1);
    for (int i = 0; i < 3; i++)
        first->AddPage(-1);
    for (int i = 0; i < 2; i++)
        second->AddPage(-1);

    // A node's page count is the sum over its child nodes: 3 + 2 = 5 at the root.
    EXPECT_EQ(tree.root->GetPageCount(), 5);
    EXPECT_EQ(first->GetPageCount(), 3);
    EXPECT_EQ(second->GetPageCount(), 2);
    EXPECT_EQ(first->GetFontMgr(), &tree.fonts);
    EXPECT_EQ(second->GetXObjectMgr(), &tree.xobjects);
    // GetIndex is the node's position among its parent's kids, here the second of two.
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(Written(*tree.root), "<<\r\n/Type /Pages\r\n/Kids [2 0 R 3 0 R ]\r\n/Count 5\r\n>>");
    // A child is written Type, Kids, Parent, Count.
    EXPECT_EQ(Written(*second), "<<\r\n/Type /Pages\r\n/Kids [7 0 R 8 0 R ]\r\n/Parent 1 0 R\r\n/Count 2\r\n>>");
    // Written again after a change, Count follows it.
    second->AddPage(-1);
    EXPECT_EQ(Written(*tree.root), "<<\r\n/Type /Pages\r\n/Kids [2 0 R 3 0 R ]\r\n/Count 6\r\n>>");
}

TEST(PageTree, SecondParentOrLoopIsRefused)
{
    Tree tree;
    PdfPages* child = tree.root->AddPages(-1);
    PdfPages* other = tree.root->AddPages(-1);
    PdfException e = Raised([&] { child->SetParent(other); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    // The refused second parent leaves child under the root, with no change to either node.
    EXPECT_NE(std::string(e.what()).find("has parent object yet."), std::string::npos) << e.what();
    EXPECT_EQ(child->GetParent(), tree.root);

    // The root under its own descendant would close a loop.
    e = Raised([&] { tree.root->SetParent(child); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(tree.root->GetParent(), nullptr);
    EXPECT_EQ(tree.root->FindElement("Parent"), nullptr);

    // A page already under a node cannot be placed under another one.
    PdfPage* page = child->AddPage(-1);
    // A page that already has a parent, even this same node, cannot be added again as a kid.
    EXPECT_EQ(Raised([&] { child->AddKid(page); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(child->GetKidCount(), 1);
}

TEST(PageTree, KidsNeedAnInitialisedNodeOfTheSameTable)
{
    Tree tree;
    // A node never initialised has no Kids and no number.
    PdfPages loose(&tree.xref, nullptr, nullptr);
    EXPECT_EQ(loose.GetKids(), nullptr);
    EXPECT_EQ(loose.GetKidCount(), 0);
    EXPECT_EQ(loose.GetPageCount(), 0);
    EXPECT_EQ(Raised([&] { loose.AddPage(-1); }).GetCode(), PDF_ERR_INVALID);

    // A kid of another table is refused before anything changes.
    Tree other;
    // A page numbered in another tree's table.
    std::unique_ptr<PdfPage> made(new PdfPage(&other.xref));
    PdfPage* foreign = made.release();
    foreign->Init();
    EXPECT_EQ(Raised([&] { tree.root->AddKid(foreign); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(tree.root->GetKidCount(), 0);
    // The refusal happens before the foreign page is given a Parent entry.
    EXPECT_EQ(foreign->FindElement("Parent"), nullptr);
}

TEST(PageTree, MediaBoxIsInheritedAndSetSizeReplacesIt)
{
    Tree tree;
    tree.root->SetMediaBox(PdfBox(0, 0, 612, 792));
    PdfPage* page = tree.root->AddPage(-1);
    // With a MediaBox on the root, the new page gets none of its own and reads the root's through
    // inheritance.
    EXPECT_EQ(page->FindElement("MediaBox"), nullptr);
    PdfBox box = page->GetMediaBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_EQ(box.right, 612);
    EXPECT_EQ(box.top, 792);

    // SetSize writes the page's own box, always starting at 0 0, which then hides the inherited
    // one.
    page->SetSize(300, 400);
    EXPECT_EQ(page->GetMediaBox().right, 300);
    EXPECT_EQ(page->GetMediaBox().top, 400);
    EXPECT_EQ(Written(*page->GetElement("MediaBox")), "[0 0 300 400 ]");
    // The root keeps its own.
    EXPECT_EQ(tree.root->GetMediaBox().right, 612);
}

TEST(PageTree, SetSizeRefusesEmptySizes)
{
    struct Case {
        int width, height;
        const char* message;
    };
    const Case cases[] = {
        {0, 842, "ERROR: invalid page size(0,842)."},
        {612, 0, "ERROR: invalid page size(612,0)."},
        {-1, -5, "ERROR: invalid page size(-1,-5)."},
    };
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    // Zero or negative sizes are refused with the values in the message, and the default width of
    // 596 stays.
    for (const Case& c : cases) {
        PdfException e = Raised([&] { page->SetSize(c.width, c.height); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(page->GetMediaBox().right, 596);
    }
    page->SetSize(612, 792);
    EXPECT_EQ(Written(*page->GetElement("MediaBox")), "[0 0 612 792 ]");
}

TEST(PageTree, BoxesOtherThanArraysReadAsZeros)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    PdfBox none = page->GetCropBox();
    // Without a CropBox, or with one that is not an array, all four sides read as 0. OR-ing them
    // checks all four at once.
    EXPECT_EQ(none.left | none.bottom | none.right | none.top, 0);
    page->AddElement("CropBox", new PdfName("Wide"));
    PdfBox name = page->GetCropBox();
    EXPECT_EQ(name.left | name.bottom | name.right | name.top, 0);
    page->SetCropBox(PdfBox(10, 20, 30, 40));
    PdfBox set = page->GetCropBox();
    EXPECT_EQ(set.left, 10);
    EXPECT_EQ(set.bottom, 20);
    EXPECT_EQ(set.right, 30);
    EXPECT_EQ(set.top, 40);
}

TEST(PageTree, RotateAcceptsQuarterTurnsOnly)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    EXPECT_EQ(page->GetRotate(), 0);
    // 360 is accepted along with the four quarter turns, so the page holds 360 after the loop.
    for (int degrees : {0, 90, 180, 270, 360}) {
        page->SetRotate(degrees);
        EXPECT_EQ(page->GetRotate(), degrees);
    }
    // Negatives, non-multiples of 90 and values above 360 are refused, and the value from the last
    // accepted call (360) stays.
    for (int degrees : {-90, 45, 361, 450}) {
        PdfException e = Raised([&] { page->SetRotate(degrees); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(std::string(e.what()),
                  "ERROR: PdfPageBase::SetRotate invarid value[" + std::to_string(degrees) + "].");
        EXPECT_EQ(page->GetRotate(), 360);
    }
    // Inherited from the root; a real is not a rotation.
    PdfPage* second = tree.root->AddPage(-1);
    tree.root->SetRotate(90);
    // With no Rotate of its own, the page reads the root's 90.
    EXPECT_EQ(second->GetRotate(), 90);
    second->AddElement("Rotate", new PdfReal(180.0));
    // A real Rotate value blocks inheritance and reads as 0 rather than 180 or the root's 90.
    EXPECT_EQ(second->GetRotate(), 0);
}

TEST(PageTree, NewPageGetsItsOwnResourcesEvenUnderInheritedOnes)
{
    Tree tree;
    // The root returns its own Resources entry; from the expected result, Init gives the root one.
    PdfDictionary* inherited = tree.root->GetResources();
    EXPECT_EQ(tree.root->GetElement("Resources"), inherited);
    PdfPage* page = tree.root->AddPage(-1);
    // AddPage gives the page its own dictionary even though the root's would be inherited.
    PdfObject* own = page->GetElement("Resources");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, inherited);
    EXPECT_EQ(page->GetResources(), own);
    // Removed, the page inherits the root's.
    page->SetResources(nullptr);
    EXPECT_EQ(page->FindElement("Resources"), nullptr);
    EXPECT_EQ(page->GetResources(), inherited);
}

TEST(PageTree, SetResourcesTakesDictionariesOnlyAndWorksOnEveryNode)
{
    Tree tree;
    PdfPageBase* node = tree.root;  // reachable from the base class
    node->SetResources(new PdfDictionary(&tree.xref));
    EXPECT_EQ(tree.root->GetResources(), tree.root->GetElement("Resources"));

    PdfStream* stream = new PdfStream(&tree.xref);  // a stream is a dictionary in C++, not in PDF
    // A stream is refused as resources, and the dictionary set before it stays in place.
    PdfException e = Raised([&] { node->SetResources(stream); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfPage::SetResources invarid resources");
    EXPECT_EQ(tree.root->GetElement("Resources")->GetType(), PDF_OBJECT_TYPE_DICTIONARY);
}

TEST(PageTree, ResourceElementsAreMadeForTheSevenNamesOnly)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    // Each of the seven names is created on first request and returned unchanged on the next one.
    // The Keys check below shows they are entered in request order.
    for (const char* name : {"Font", "ColorSpace", "XObject", "ExtGState", "Pattern", "Properties", "Shading"}) {
        SCOPED_TRACE(name);
        PdfDictionary* made = page->GetResourceElement(name);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(page->GetResourceElement(name), made);
    }
    EXPECT_EQ(Keys(page->GetResources()),
              (std::vector<std::string>{"Font", "ColorSpace", "XObject", "ExtGState", "Pattern", "Properties",
                                        "Shading"}));

    // An unknown name that is absent is refused instead of being created; a null name is refused
    // too.
    PdfException e = Raised([&] { page->GetResourceElement("Foo"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: Invalid resource element name [Foo].");
    EXPECT_EQ(Raised([&] { page->GetResourceElement(nullptr); }).GetCode(), PDF_ERR_INVALID);

    // Present under another name, a dictionary is returned ...
    PdfDictionary* foo = new PdfDictionary(&tree.xref);
    page->GetResources()->AddElement("Foo", foo);
    // An unknown name is accepted when it is already present and holds a dictionary.
    EXPECT_EQ(page->GetResourceElement("Foo"), foo);
    // ... and anything else is refused rather than handed out as one.
    page->GetResources()->AddElement("Bar", new PdfNumber(3));
    page->GetResources()->AddElement("ProcSet", new PdfArray(&tree.xref));
    // A present value that is not a dictionary, whether a number or an array, is refused rather
    // than returned as one.
    EXPECT_EQ(Raised([&] { page->GetResourceElement("Bar"); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { page->GetResourceElement("ProcSet"); }).GetCode(), PDF_ERR_INVALID);
    page->GetResources()->AddElement("Font", new PdfName("Helvetica"));
    // GetFontCount goes through the Font element, so a Font entry holding a name makes it throw.
    EXPECT_EQ(Raised([&] { page->GetFontCount(); }).GetCode(), PDF_ERR_INVALID);
}

TEST(PageTree, FontCountOnFreshPageLeavesEmptyFontDictionary)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    // Counting fonts on a new page creates an empty Font dictionary as a side effect.
    EXPECT_EQ(page->GetFontCount(), 0);
    PdfObject* fonts = page->GetResources()->GetElement("Font");
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(Written(*fonts), "<<\r\n>>");
}

TEST(PageTree, ProcSetsAreAppendedInFixedOrderAndOnce)
{
    struct Case {
        std::vector<unsigned int> calls;
        const char* names;
    };
    // One call with every bit appends the names in the fixed order PDF, Text, ImageB, ImageC,
    // ImageI, whatever the order of the bits.
    const Case cases[] = {
        {{PDF_PROCSET_IMAGEI | PDF_PROCSET_PDF | PDF_PROCSET_IMAGEC | PDF_PROCSET_TEXT | PDF_PROCSET_IMAGEB},
         "PDF Text ImageB ImageC ImageI"},
        {{PDF_PROCSET_PDF, PDF_PROCSET_PDF, PDF_PROCSET_IMAGEC, PDF_PROCSET_IMAGEC}, "PDF ImageC"},
        {{PDF_PROCSET_IMAGEB, PDF_PROCSET_PDF}, "ImageB PDF"},
        {{PDF_PROCSET_TEXT, PDF_PROCSET_PDF | PDF_PROCSET_TEXT}, "Text PDF Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        Tree tree;
        PdfPage* page = tree.root->AddPage(-1);
        for (unsigned int bits : c.calls)
            page->AddProcSet(bits);
        EXPECT_EQ(ProcSetNames(page), c.names);
    }
}

TEST(PageTree, ProcSetOfAnotherKindIsRefused)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    // A ProcSet entry that is a name rather than an array is refused by AppendProcSet, and
    // GetProcSets stays 0.
    page->GetResources()->AddElement("ProcSet", new PdfName("PDF"));
    PdfException e = Raised([&] { page->AppendProcSet(PDF_PROCSET_PDF); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(page->GetProcSets(), 0u);
}

TEST(PageTree, FontsAreEnteredByReferenceUnderUniqueNames)
{
    Tree tree;
    PdfPage* page = tree.root->AddPage(-1);
    TestFont* font = new TestFont(&tree.xref);
    // Only fonts added to the table can be entered; the stack font below never is.
    tree.xref.AddObject(font);
    TestFont* other = new TestFont(&tree.xref);
    tree.xref.AddObject(other);

    // A font that is in no page key has no resource name.
    EXPECT_EQ(page->GetFontResourceName(font), nullptr);
    EXPECT_TRUE(page->AddFontToResources(font, "F1"));
    EXPECT_EQ(page->GetFontCount(), 1);
    EXPECT_STREQ(page->GetFontResourceName(font), "F1");
    EXPECT_EQ(page->GetFontResourceName(other), nullptr);
    // The Font dictionary holds the font by indirect reference under the given key.
    EXPECT_EQ(Written(*page->GetResourceElement("Font")),
              "<<\r\n/F1 " + std::to_string(font->GetObjectId()) + " 0 R\r\n>>");

    // A second font under an existing key is refused, and the first font keeps F1.
    PdfException e = Raised([&] { page->AddFontToResources(other, "F1"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: duplicate font-name[F1].");
    EXPECT_STREQ(page->GetFontResourceName(font), "F1");

    // A font that is not an object of this document's table is refused.
    TestFont loose(&tree.xref);
    EXPECT_EQ(Raised([&] { page->AddFontToResources(&loose, "F2"); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(page->GetFontCount(), 1);
}

TEST(PageTreeDocument, AddPageKeepsTheDocumentsCurrentNodeAndPage)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfPages* root = doc.GetRootPages();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(doc.GetCurrentPages(), root);

    // PdfDoc::AddPage appends under the current node and makes the new page current.
    PdfPage* first = doc.AddPage();
    EXPECT_EQ(doc.GetCurrentPage(), first);
    EXPECT_EQ(doc.GetCurrentPages(), root);
    EXPECT_EQ(first->GetParent(), root);

    // A new child node: PdfDoc::AddPage now appends under it.
    PdfDoc nested;
    nested.CreateDocument();
    root = nested.GetRootPages();
    // Adding a child node to the root makes that child current, while there is still no current
    // page.
    PdfPages* child = root->AddPages(-1);
    EXPECT_EQ(nested.GetCurrentPages(), child);
    EXPECT_EQ(nested.GetCurrentPage(), nullptr);
    PdfPage* second = nested.AddPage();
    EXPECT_EQ(second->GetParent(), child);
    EXPECT_EQ(nested.GetCurrentPage(), second);
    EXPECT_EQ(root->GetPageCount(), 1);
    // The root now holds a Pages node, so adding a page directly to it is refused.
    EXPECT_EQ(Raised([&] { root->AddPage(-1); }).GetCode(), PDF_ERR_INVALID);

    // A second child node becomes current, the current page stays.
    PdfPages* sibling = root->AddPages(-1);
    EXPECT_EQ(nested.GetCurrentPages(), sibling);
    EXPECT_EQ(nested.GetCurrentPage(), second);

    // Adding to another node makes that node current.
    PdfPage* third = child->AddPage(0);
    EXPECT_EQ(nested.GetCurrentPages(), child);
    EXPECT_EQ(nested.GetCurrentPage(), third);
    EXPECT_EQ(third->GetIndex(), 0);
    EXPECT_EQ(second->GetIndex(), 1);
}

TEST(PageTreeDocument, ImagesAddTheirProcedureSetByColourSpace)
{
    struct Case {
        PdfColorSpace space;
        const char* procSet;
    };
    const Case cases[] = {
        {PDF_COLOR_SPACE_DEVICE_GRAY, "ImageB"}, {PDF_COLOR_SPACE_CAL_GRAY, "ImageB"},
        {PDF_COLOR_SPACE_DEVICE_RGB, "ImageC"},  {PDF_COLOR_SPACE_DEVICE_CMYK, "ImageC"},
        {PDF_COLOR_SPACE_LAB, "ImageC"},         {PDF_COLOR_SPACE_INDEXED, "ImageI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procSet);
        PdfDoc doc;
        doc.CreateDocument();
        PdfPage* page = doc.AddPage();
        // From the expected names, getting the contents is what puts PDF first in the ProcSet. The
        // image then appends its own name after it.
        page->GetContents();
        TestImage* image = AddTestImage(doc, c.space, "Im1");
        EXPECT_TRUE(page->AddXObjectToResources(image, "Im1"));
        EXPECT_EQ(ProcSetNames(page), std::string("PDF ") + c.procSet);
        EXPECT_STREQ(page->GetXObjectResourceName(image), "Im1");
        // ProcSet, then XObject.
        EXPECT_EQ(Keys(page->GetResources()), (std::vector<std::string>{"ProcSet", "XObject"}));
    }
}

TEST(PageTreeDocument, ManyColourImagesAppendImageCOnce)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    for (int i = 0; i < 4; i++) {
        std::string name = "Im" + std::to_string(i);
        page->AddXObjectToResources(AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_RGB, name.c_str()), name.c_str());
    }
    // Without GetContents there is no PDF entry, and four colour images leave a single ImageC.
    EXPECT_EQ(ProcSetNames(page), "ImageC");
    EXPECT_EQ(page->GetResourceElement("XObject")->GetCount(), 4);
}

TEST(PageTreeDocument, DuplicateOrForeignXObjectIsRefused)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    TestImage* first = AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_GRAY, "A");
    TestImage* second = AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_RGB, "B");
    page->AddXObjectToResources(first, "X");
    // The duplicate name is refused before the second image's ImageC is appended, leaving only the
    // first image's ImageB.
    PdfException e = Raised([&] { page->AddXObjectToResources(second, "X"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: duplicate XObject-name[X].");
    // Refused before its procedure set was added.
    EXPECT_EQ(ProcSetNames(page), "ImageB");

    PdfDoc other;
    other.CreateDocument();
    TestImage* foreign = AddTestImage(other, PDF_COLOR_SPACE_DEVICE_GRAY, "A");
    // An image of another document is refused, and the page still holds one XObject.
    EXPECT_EQ(Raised([&] { page->AddXObjectToResources(foreign, "Y"); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(page->GetResourceElement("XObject")->GetCount(), 1);
}

// From some size on, a page's "Font" or "XObject" dictionary finds its values through an index
// of its own. With a few entries and with many before the case's own, the resource name of a
// font or an XObject is the first key that holds it, and drawing it uses that name: after a
// second key, after the first is removed, set again or given to another object of its kind.
TEST(PageTreeDocument, ResourceNamesAreTheFirstKeyThatHoldsTheObject)
{
    enum Op { kEnter, kRemove, kSetAgain, kGiveToOther };
    struct Step {
        Op op;
        const char* key;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        const char* name;  // NULL: none, drawing enters the object under a name of its own
    };
    const Case cases[] = {
        {"one key", {{kEnter, "A"}}, "A"},
        {"two keys", {{kEnter, "A"}, {kEnter, "B"}}, "A"},
        {"two keys, the first removed", {{kEnter, "A"}, {kEnter, "B"}, {kRemove, "A"}}, "B"},
        {"two keys, the first set again", {{kEnter, "A"}, {kEnter, "B"}, {kSetAgain, "A"}}, "B"},
        {"two keys, the first given to another", {{kEnter, "A"}, {kEnter, "B"}, {kGiveToOther, "A"}}, "B"},
        {"its one key removed", {{kEnter, "A"}, {kRemove, "A"}}, nullptr},
        {"its one key given to another", {{kEnter, "A"}, {kGiveToOther, "A"}}, nullptr},
    };
    // With 40 filler entries, the dictionary is past the size at which it looks values up through
    // its own index; each case runs in both modes.
    for (int filler : {0, 40}) {
        for (bool fonts : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.label) + (fonts ? ", fonts" : ", XObjects") + ", after " +
                             std::to_string(filler) + " entries");
                PdfDoc doc;
                doc.CreateDocument();
                PdfPage* page = doc.AddPage();
                PdfContents* contents = page->GetContents();
                int made = 0;
                // Makes an RGB image named Im1, Im2 and so on, or a font added to the table. The
                // case's object is made first, so as an image it is named Im1.
                auto make = [&]() -> PdfObject* {
                    std::string name = "Im" + std::to_string(++made);
                    if (!fonts)
                        return AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_RGB, name.c_str());
                    TestFont* font = new TestFont(doc.GetXref());
                    doc.GetXref()->AddObject(font);
                    return font;
                };
                auto enter = [&](PdfObject* object, const char* key) {
                    if (fonts)
                        page->AddFontToResources(static_cast<PdfFont*>(object), key);
                    else
                        page->AddXObjectToResources(static_cast<PdfXObject*>(object), key);
                };
                auto nameOf = [&](PdfObject* object) {
                    return fonts ? page->GetFontResourceName(static_cast<PdfFont*>(object))
                                 : page->GetXObjectResourceName(static_cast<PdfXObject*>(object));
                };
                PdfObject* object = make();
                PdfObject* other = make();
                for (int i = 0; i < filler; i++)
                    enter(make(), ("Fill" + std::to_string(i)).c_str());
                // Fetched after the fillers, so the steps act on the same dictionary the page
                // looks names up in.
                PdfDictionary* dictionary = page->GetResourceElement(fonts ? "Font" : "XObject");
                for (const Step& step : c.steps) {
                    switch (step.op) {
                    case kEnter:
                        enter(object, step.key);
                        break;
                    case kRemove:
                        dictionary->RemoveElement(step.key);
                        break;
                    case kSetAgain:
                        // Re-enters the value already under the key, through the dictionary's own
                        // AddElement. The "first set again" case then expects B as the name.
                        dictionary->AddElement(step.key, dictionary->FindElement(step.key)->GetValue());
                        break;
                    case kGiveToOther:
                        // Puts the other object under the key, so the case's object loses that
                        // key.
                        dictionary->AddElement(step.key, other);
                        break;
                    }
                }
                const char* name = nameOf(object);
                EXPECT_EQ(name != nullptr ? std::string(name) : "(none)", c.name != nullptr ? c.name : "(none)");

                // Drawing an object that no key holds enters it first. An image then uses its own
                // name, Im1, while a font's new key is only checked for being present.
                if (fonts)
                    contents->SetFont(static_cast<PdfFont*>(object), 10);
                else
                    contents->ExecuteXObject(static_cast<PdfXObject*>(object));
                const char* drawn = nameOf(object);
                ASSERT_NE(drawn, nullptr);
                if (c.name != nullptr) {
                    EXPECT_STREQ(drawn, c.name);
                } else if (!fonts) {
                    EXPECT_STREQ(drawn, "Im1");  // its registered name
                }
                // The content stream holds exactly one operator, using the name the page reports
                // after drawing.
                EXPECT_EQ(MemStreamBytes(*contents->GetData()), "/" + std::string(drawn) + (fonts ? " 10 Tf\n" : " Do\n"));
            }
        }
    }
}

// An XObject renamed after a page entered it is still drawn under the key the page holds, by
// pointer and by its new name; its old name finds nothing. With few and with many entries.
TEST(PageTreeDocument, ARenamedXObjectIsDrawnUnderItsResourceName)
{
    for (int filler : {0, 40}) {
        SCOPED_TRACE(filler);
        PdfDoc doc;
        doc.CreateDocument();
        PdfPage* page = doc.AddPage();
        PdfContents* contents = page->GetContents();
        for (int i = 0; i < filler; i++) {
            std::string name = "Fill" + std::to_string(i);
            // The fillers are drawn, which enters each under its own name.
            contents->ExecuteXObject(AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_RGB, name.c_str()));
        }
        TestImage* image = AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_RGB, "Im1");
        contents->ExecuteXObject(image);
        // Renamed after the page entered it under Im1.
        image->SetName("New");
        // Clearing the data drops the fillers' and first draw's operators, so only the next two
        // draws are compared.
        contents->GetData()->Clear();
        contents->ExecuteXObject(image);
        // The new name is resolved through the image to the key the page holds, so both draws emit
        // Im1.
        contents->ExecuteXObject("New");
        EXPECT_EQ(MemStreamBytes(*contents->GetData()), "/Im1 Do\n/Im1 Do\n");
        EXPECT_STREQ(page->GetXObjectResourceName(image), "Im1");
        // The old name belongs to no object now, so drawing by it fails even though the page key
        // is still Im1.
        PdfException e = Raised([&] { contents->ExecuteXObject("Im1"); });
        EXPECT_STREQ(e.what(), "ERROR: XObject[Im1] is not found.");
        // No second entry was made for the renamed image.
        EXPECT_EQ(page->GetResourceElement("XObject")->GetCount(), filler + 1);
    }
}

TEST(PageTree, InheritedResourcesOfAnotherKindAreRefused)
{
    Tree tree;
    // An inherited Resources value that is a name makes GetResources, and AddProcSet through it,
    // throw.
    tree.root->AddElement("Resources", new PdfName("Shared"));
    EXPECT_EQ(Raised([&] { tree.root->GetResources(); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { tree.root->AddProcSet(PDF_PROCSET_PDF); }).GetCode(), PDF_ERR_INVALID);
    // A page still gets its own dictionary and never reads the root's value.
    PdfPage* page = tree.root->AddPage(-1);
    EXPECT_EQ(page->GetResources()->GetCount(), 0);
}

TEST(PageTree, PageThatCannotBePlacedStaysWithTheTableOutsideTheTree)
{
    Tree tree;
    PdfArray* kids = tree.root->GetKids();
    // Fills Kids to its limit with numbers, so the next kid cannot be added.
    while (kids->GetCount() < PDF_ARRAY_MAX_ITEMS)
        kids->Add(new PdfNumber(0));
    int objects = tree.xref.GetCount();
    EXPECT_EQ(Raised([&] { tree.root->AddPage(-1); }).GetCode(), PDF_ERR_INVALID);
    // Numbered and owned by the table (freed with it), placed nowhere.
    EXPECT_EQ(tree.xref.GetCount(), objects + 1);
    PdfPage* orphan = dynamic_cast<PdfPage*>(tree.xref.FindObject(objects));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetParent(), nullptr);
    // The node's kind becomes Pages even though the page was refused. The page count is 0 because
    // the filler numbers are not pages.
    EXPECT_EQ(tree.root->GetKidsKind(), PDF_KIDS_PAGES);
    EXPECT_EQ(tree.root->GetPageCount(), 0);
}
