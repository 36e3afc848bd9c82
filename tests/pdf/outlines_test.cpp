// Outlines: the root under the catalog, entries linked in build order, the
// counts of open and closed nodes, the refusals of AddChild, titles (plain
// and Unicode) and destinations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NavigationTestUtil.h"

using navtest::GreekCMap;
using navtest::Keys;
using navtest::ObjectBody;
using navtest::TwoPages;
using navtest::WriteDoc;
using pdftest::Raised;
using pdftest::Written;

// GetOutlines is called twice and must return the same pointer both times. The catalog then holds
// Outlines after Type and Pages, written as an indirect reference to the root's object 6.
TEST(Outline, RootIsMadeOnceUnderTheCatalog)
{
    TwoPages doc;
    PdfOutlineRoot* root = doc.Catalog()->GetOutlines();
    EXPECT_EQ(doc.Catalog()->GetOutlines(), root);
    EXPECT_EQ(Keys(doc.Catalog()), "Type Pages Outlines");
    EXPECT_EQ(root->GetObjectId(), 6);
    // A new root reports itself open. It is still written with Type alone until entries are linked
    // under it.
    EXPECT_TRUE(root->IsOpen());
    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 1), "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n/Outlines 6 0 R\r\n>>");
    EXPECT_EQ(ObjectBody(file, 6), "<<\r\n/Type /Outline\r\n>>");

    TwoPages other;
    // An Outlines value that is a name rather than an outline dictionary makes GetOutlines throw
    // instead of treating it as a root.
    other.Catalog()->AddElement("Outlines", new PdfName("None"));
    EXPECT_EQ(Raised([&] { other.Catalog()->GetOutlines(); }).GetCode(), PDF_ERR_INVALID);
    // A root with no cross-reference table is refused in its constructor.
    EXPECT_EQ(Raised([] { PdfOutlineRoot root(nullptr); }).GetCode(), PDF_ERR_INVALID);
}

TEST(Outline, EntriesAreLinkedInTheOrderTheyAreBuilt)
{
    TwoPages doc;
    PdfOutlineRoot* root = doc.Catalog()->GetOutlines();
    // Each item built on the root is appended as its last child and numbered in turn, so a, b and
    // c get objects 7, 8 and 9.
    PdfOutlineItem* a = new PdfOutlineItem(root);
    PdfOutlineItem* b = new PdfOutlineItem(root);
    PdfOutlineItem* c = new PdfOutlineItem(root);
    EXPECT_EQ(a->GetObjectId(), 7);
    EXPECT_EQ(c->GetObjectId(), 9);
    EXPECT_EQ(root->GetFirst(), a);
    EXPECT_EQ(root->GetLast(), c);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(c->GetNext(), nullptr);
    // The root is open and the three entries have no children, so the visible count is 3, the same
    // as the written /Count 3.
    EXPECT_EQ(root->GetVisibleCount(), 3);

    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 6), "<<\r\n/Type /Outline\r\n/First 7 0 R\r\n/Last 9 0 R\r\n/Count 3\r\n>>");
    // "Next" comes when the next sibling is built.
    EXPECT_EQ(ObjectBody(file, 7), "<<\r\n/Type /Outline\r\n/Parent 6 0 R\r\n/Next 8 0 R\r\n>>");
    // The key order records the build sequence. Prev and Parent are entered when the entry is
    // built; Next is added only when a later sibling is built.
    EXPECT_EQ(ObjectBody(file, 8), "<<\r\n/Type /Outline\r\n/Prev 7 0 R\r\n/Parent 6 0 R\r\n/Next 9 0 R\r\n>>");
    EXPECT_EQ(ObjectBody(file, 9), "<<\r\n/Type /Outline\r\n/Prev 8 0 R\r\n/Parent 6 0 R\r\n>>");
}

// Every Count is computed when the node is written, from the open flags at that moment. Traced for
// a closed and a1 open: root sees A and B (2), and a writes -3 because A1, A2 and A1a are hidden
// beneath it.
TEST(Outline, CountsFollowTheOpenFlags)
{
    // root: A (children A1, A2; A1 has A1a), B
    TwoPages doc;
    PdfOutlineRoot* root = doc.Catalog()->GetOutlines();
    PdfOutlineItem* a = new PdfOutlineItem(root);
    PdfOutlineItem* a1 = new PdfOutlineItem(a);
    new PdfOutlineItem(a);
    PdfOutlineItem* a1a = new PdfOutlineItem(a1);
    PdfOutlineItem* b = new PdfOutlineItem(root);
    struct Case {
        bool aOpen, a1Open;
        const char* root;  // the "Count" entries written, "" for none
        const char* a;
        const char* a1;
    } cases[] = {
        {false, false, "/Count 2", "/Count -2", "/Count -1"},
        {true, false, "/Count 4", "/Count 2", "/Count -1"},
        {true, true, "/Count 5", "/Count 3", "/Count 1"},
        {false, true, "/Count 2", "/Count -3", "/Count 1"},
    };
    // Serialises one node and cuts out its "/Count n" line, or returns an empty string when the
    // node writes no Count. Leaves such as a1a and b write none.
    auto count = [](PdfOutlineBase* node) {
        std::string bytes = Written(*node);
        size_t at = bytes.find("/Count");
        return at == std::string::npos ? std::string() : bytes.substr(at, bytes.find("\r\n", at) - at);
    };
    for (const Case& c : cases) {
        // The same tree is reused for every case; only the flags change between writes.
        a->SetOpen(c.aOpen);
        a1->SetOpen(c.a1Open);
        // For a and a1 both open: root counts A, A1, A1a, A2 and B (5), a counts A1, A1a and A2
        // (3), and a1 counts A1a (1).
        EXPECT_EQ(count(root), c.root);
        EXPECT_EQ(count(a), c.a);
        EXPECT_EQ(count(a1), c.a1);
        EXPECT_EQ(count(a1a), "");
        EXPECT_EQ(count(b), "");
    }
    // The full document is written once after the flag changes; the result is not checked.
    WriteDoc(doc.doc);
}

TEST(Outline, AddChildRefusalsChangeNothing)
{
    TwoPages doc;
    TwoPages other;
    PdfOutlineRoot* root = doc.Catalog()->GetOutlines();
    PdfOutlineItem* a = new PdfOutlineItem(root);
    PdfOutlineItem* a1 = new PdfOutlineItem(a);
    PdfOutlineItem* b = new PdfOutlineItem(root);
    // An entry of another document's outline, numbered in that document's table.
    PdfOutlineItem* foreign = new PdfOutlineItem(other.Catalog()->GetOutlines());
    PdfOutlineItem* unlinked = new PdfOutlineItem(other.Catalog()->GetOutlines());
    // Without its Parent entry this item still belongs to the other table, so it must be refused
    // by table rather than by parent.
    unlinked->RemoveElement("Parent");
    // The serialised document before the refusals; it must come out byte-for-byte the same
    // afterwards.
    const std::string before = WriteDoc(doc.doc);
    const std::function<void()> refused[] = {
        [&] { root->AddChild(nullptr); },
        [&] { a->AddChild(a1); },       // linked already: a loop at the next write
        [&] { root->AddChild(b); },
        [&] { b->AddChild(a); },        // an entry with a parent
        [&] { a1->AddChild(a); },       // an ancestor: endless recursion
        [&] { root->AddChild(foreign); },
        [&] { root->AddChild(unlinked); },  // of another table
        [&] { new PdfOutlineItem(nullptr); },
    };
    // Every refusal, including the constructor with a null parent, raises PDF_ERR_INVALID.
    for (const auto& call : refused)
        EXPECT_EQ(Raised(call).GetCode(), PDF_ERR_INVALID);
    // The call goes through an alias so the entry is passed as its own child.
    PdfOutlineItem* self = a1;
    EXPECT_EQ(Raised([&] { self->AddChild(self); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(WriteDoc(doc.doc), before);
    // Ten entries is the count after the root and its three items; no refused call, not even the
    // failed constructor, numbered a new object.
    EXPECT_EQ(doc.Xref()->GetCount(), 10);
}

TEST(Outline, TitleAndDestination)
{
    TwoPages doc;
    PdfOutlineItem* item = new PdfOutlineItem(doc.Catalog()->GetOutlines());
    EXPECT_EQ(item->GetTitle(), nullptr);
    // Clearing a destination that was never set is accepted and does nothing.
    item->SetDestination(nullptr);  // none to remove
    item->SetTitle(nullptr);
    // A null title is stored as an empty string, which GetTitle reports as nullptr while the
    // writer still emits "/Title ()".
    EXPECT_EQ(item->GetTitle(), nullptr);  // the empty string
    EXPECT_NE(Written(*item).find("/Title ()\r\n"), std::string::npos);
    item->SetTitle("Chapter 1");
    EXPECT_STREQ(item->GetTitle(), "Chapter 1");

    PdfDestination* dest = new PdfDestination(doc.second);
    dest->SetFitH(92);
    item->SetDestination(dest);
    item->SetDestination(dest);  // the value it holds: kept, not freed
    // The space in the title is written as the octal escape \040. A destination built without the
    // second argument is written inline as an array.
    EXPECT_EQ(ObjectBody(WriteDoc(doc.doc), 7),
              "<<\r\n/Type /Outline\r\n/Parent 6 0 R\r\n/Title (Chapter\\0401)\r\n/Dest [5 0 R /FitH 92 ]\r\n>>");
    // A destination built with true as its second argument is an object of its own. The item
    // refers to it as 8 0 R instead of embedding it.
    PdfDestination* shared = new PdfDestination(doc.first, true);
    item->SetDestination(shared);
    EXPECT_NE(ObjectBody(WriteDoc(doc.doc), 7).find("/Dest 8 0 R\r\n"), std::string::npos);
    // Passing nullptr removes the Dest key altogether rather than writing an empty value.
    item->SetDestination(nullptr);
    EXPECT_EQ(item->FindElement("Dest"), nullptr);
}

TEST(Outline, UnicodeTitlesAreReadBackByTheirByteCount)
{
    TwoPages doc;
    PdfOutlineItem* item = new PdfOutlineItem(doc.Catalog()->GetOutlines());  // object 7
    int length = -1;
    // With no title, the length out-parameter is still set, here from -1 to 0.
    EXPECT_EQ(item->GetTitle(&length), nullptr);
    EXPECT_EQ(length, 0);

    PdfWinAnsiEncoding* winAnsi = new PdfWinAnsiEncoding();
    item->SetTitle("\xE9\x85", winAnsi);  // e acute, ellipsis
    // Passing an encoding hands it over to the document's auto-pointer manager.
    EXPECT_EQ(winAnsi->GetOwner(), doc.doc.GetAutoPtrMgr());
    // The title is written as a hex string: the FEFF byte-order mark, then one UTF-16BE unit per
    // source byte.
    EXPECT_NE(ObjectBody(WriteDoc(doc.doc), 7).find("/Title <FEFF00E92026>\r\n"), std::string::npos);

    GreekCMap* cmap = new GreekCMap();  // no owner yet: the document takes it
    const struct {
        std::function<void()> set;
        std::string bytes;  // what GetTitle gives, all of its count
    } titles[] = {
        {[&] { item->SetTitle("\xE9\x85", winAnsi); }, std::string("\xFE\xFF\x00\xE9\x20\x26", 6)},
        {[&] { item->SetTitle(nullptr, winAnsi); }, std::string("\xFE\xFF", 2)},
        {[&] { item->SetTitleMb("\x81\x41z", cmap); }, std::string("\xFE\xFF\x03\xB1\x00z", 6)},
        {[&] { item->SetTitleMb(nullptr, cmap); }, std::string("\xFE\xFF", 2)},
        {[&] { item->SetTitle("Plain"); }, "Plain"},
    };
    // Each setter replaces the previous title. GetTitle returns the raw bytes, mark included, with
    // length counting all of them; a title set without an encoding reads back as its plain bytes.
    for (const auto& t : titles) {
        t.set();
        const char* bytes = item->GetTitle(&length);
        ASSERT_NE(bytes, nullptr);
        // Compared as hex because the Unicode titles contain zero bytes, which a C-string
        // comparison would stop at.
        EXPECT_EQ(pdftest::Hex(std::string(bytes, static_cast<size_t>(length))), pdftest::Hex(t.bytes));
    }
    EXPECT_EQ(cmap->GetOwner(), doc.doc.GetAutoPtrMgr());
    item->SetTitle("");
    // An empty plain title reads back as nullptr with length 0, the same as having no title.
    EXPECT_EQ(item->GetTitle(&length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Outline, RefusedUnicodeTitlesKeepTheOldOne)
{
    TwoPages doc;
    PdfOutlineItem* item = new PdfOutlineItem(doc.Catalog()->GetOutlines());
    item->SetTitle("\xE9", new PdfWinAnsiEncoding());
    const std::string before = WriteDoc(doc.doc);

    PdfException e = Raised([&] { item->SetTitleMb("new", nullptr); });
    // A null CMap is reported as missing rather than invalid, with a message naming SetTitleMb.
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "ERROR: PdfOutlineItem::SetTitleMb --cmap object is null.");
    EXPECT_EQ(WriteDoc(doc.doc), before);

    // A conversion that throws: the CMap is the document's by then, the
    // title stays the old one.
    GreekCMap* failing = new GreekCMap();
    // The test CMap's fail flag makes its conversion throw.
    failing->fail = true;
    EXPECT_EQ(Raised([&] { item->SetTitleMb("new", failing); }).GetCode(), PDF_ERR_INVALID);
    // The document owns the CMap although the conversion failed, so the caller must not free it.
    EXPECT_EQ(failing->GetOwner(), doc.doc.GetAutoPtrMgr());
    EXPECT_EQ(WriteDoc(doc.doc), before);

    // An entry of no document cannot take an encoding over: it stays the
    // caller's, and so does the title.
    PdfXref xref(nullptr);
    PdfOutlineItem* loose = new PdfOutlineItem(new PdfOutlineRoot(&xref));  // both the table's
    loose->SetTitle("old");
    PdfWinAnsiEncoding mine;
    GreekCMap cmap;
    EXPECT_EQ(Raised([&] { loose->SetTitle("new", &mine); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { loose->SetTitleMb("new", &cmap); }).GetCode(), PDF_ERR_INVALID);
    // Both refused objects live on the stack and stay unowned, so their destructors at the end of
    // the test are the only ones.
    EXPECT_FALSE(mine.HasOwner());
    EXPECT_FALSE(cmap.HasOwner());
    EXPECT_STREQ(loose->GetTitle(), "old");
}
