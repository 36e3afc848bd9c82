// Annotations: links and notes put on a page, the refusals that leave the
// page as it was, borders, highlight modes, border styles and the note's
// own entries, plain and Unicode.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "NavigationTestUtil.h"

using navtest::GreekCMap;
using navtest::Keys;
using navtest::ObjectBody;
using navtest::TwoPages;
using navtest::WriteDoc;
using pdftest::Raised;
using pdftest::Written;

namespace {

// Counts the entries of the page's "Annots" array; -1 means the page has no "Annots" entry at all,
// which is not the same as an empty array.
int AnnotCount(PdfPage* page)
{
    PdfObject* annots = page->GetElement("Annots");
    return annots ? static_cast<PdfArray*>(annots)->GetCount() : -1;
}

// Casts without any check, so tests can pass values such as 5, -1 or 100 that no enumerator names.
AnnotationHighlightMode Mode(int value)
{
    return static_cast<AnnotationHighlightMode>(value);
}

}  // namespace

// Pages 4 and 5 come from TwoPages, so the first link takes number 6. The destination built with
// true is then numbered 7 and written as "7 0 R". The one built without it is written inline as an
// array.
TEST(Annotation, LinkIsNumberedThenFilledInTheOrderOfItsSteps)
{
    TwoPages doc;
    PdfDestination* dest = new PdfDestination(doc.second, true);
    PdfLinkAnnot* link = doc.first->AddLink(10, 10, 100, 50, dest, PDF_HIGHLIGHT_UNCHANGED);
    EXPECT_EQ(link->GetObjectId(), 6);
    EXPECT_EQ(dest->GetObjectId(), 7);  // numbered by SetDest, after the link
    EXPECT_EQ(Keys(link), "Type Subtype Rect Dest");
    double l, b, r, t;
    link->GetRect(&l, &b, &r, &t);
    // A single sum, 10 + 10 + 100 + 50 = 170, checks that all four values came back.
    EXPECT_EQ(l + b + r + t, 170);

    PdfLinkAnnot* direct = doc.first->AddLink(0.5, 1, 2, 3, new PdfDestination(doc.second), PDF_HIGHLIGHT_PUSH);
    std::string file = WriteDoc(doc.doc);
    // PDF_HIGHLIGHT_UNCHANGED writes no "/H", while PDF_HIGHLIGHT_PUSH writes "/H /P" in the
    // second link.
    EXPECT_EQ(ObjectBody(file, 6), "<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [10 10 100 50 ]\r\n/Dest 7 0 R\r\n>>");
    EXPECT_EQ(ObjectBody(file, 8),
              "<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [0.5 1 2 3 ]\r\n/Dest [5 0 R /Fit ]\r\n/H /P\r\n>>");
    // Object 4 is the first page. Its "Annots" lists the links by reference in the order they were
    // added.
    EXPECT_NE(ObjectBody(file, 4).find("/Annots [6 0 R 8 0 R ]\r\n"), std::string::npos);
    EXPECT_EQ(direct->GetObjectId(), 8);

    // A note and a link without destination.
    doc.second->AddTextAnnot(1, 2, 3, 4);
    // Without a destination there is no "Dest" key. PDF_HIGHLIGHT_NONE still writes "H", unlike
    // UNCHANGED.
    PdfLinkAnnot* bare = doc.second->AddLink(1, 2, 3, 4, nullptr, PDF_HIGHLIGHT_NONE);
    EXPECT_EQ(bare->GetDest(), nullptr);
    EXPECT_EQ(Keys(bare), "Type Subtype Rect H");
    // The note and the bare link share the second page's array.
    EXPECT_EQ(AnnotCount(doc.second), 2);
}

TEST(Annotation, RefusedLinkOrNoteLeavesThePageAsItWas)
{
    struct Case {
        const char* what;
        double rect[4];
        int mode;
        int dest;  // 0 none, 1 no page, 2 another document, 3 held by a link, 4 good
        int code;
    };
    // The rows marked mode 4 and dest 4 vary only the rectangle. The other rows keep a good
    // rectangle and vary the mode or the destination. The "dest" field indexes the dests array
    // built in the loop.
    const Case cases[] = {
        {"equal left and right", {10, 10, 10, 50}, 4, 4, PDF_ERR_INVALID},
        {"bottom above top", {10, 50, 100, 10}, 4, 4, PDF_ERR_INVALID},
        {"beyond the writable range", {0, 0, 40000, 1}, 4, 4, PDF_ERR_INVALID},
        {"NaN", {0, 0, std::numeric_limits<double>::quiet_NaN(), 1}, 4, 0, PDF_ERR_INVALID},
        {"mode 5", {10, 10, 100, 50}, 5, 4, PDF_ERR_INVALID},
        {"mode -1", {10, 10, 100, 50}, -1, 4, PDF_ERR_INVALID},
        {"destination without page", {10, 10, 100, 50}, 4, 1, PDF_ERR_MISSING},
        {"destination of another document", {10, 10, 100, 50}, 4, 2, PDF_ERR_INVALID},
        {"destination another link holds", {10, 10, 100, 50}, 0, 3, PDF_ERR_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoPages doc;
        TwoPages other;
        // Taken by a link on the first page, so that page starts with one annotation, and this
        // destination can serve as the "held by a link" case.
        PdfDestination* held = new PdfDestination(doc.second);
        doc.first->AddLink(1, 1, 2, 2, held, PDF_HIGHLIGHT_UNCHANGED);
        PdfDestination noPage(nullptr);
        PdfDestination foreign(other.first);
        PdfDestination* good = new PdfDestination(doc.second, true);
        PdfDestination* dests[] = {nullptr, &noPage, &foreign, held, good};
        // Captured so the check below proves a refused call numbered no object.
        const int objects = doc.Xref()->GetCount();
        PdfException e = Raised([&] {
            doc.first->AddLink(c.rect[0], c.rect[1], c.rect[2], c.rect[3], dests[c.dest], Mode(c.mode));
        });
        EXPECT_EQ(e.GetCode(), c.code) << e.what();
        EXPECT_EQ(AnnotCount(doc.first), 1);
        EXPECT_EQ(doc.Xref()->GetCount(), objects);
        // The good destination is never adopted, because every call is refused. It stays direct
        // and the caller's, which is why it is deleted at the end.
        EXPECT_EQ(good->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
        if (c.mode == 4 && c.dest == 4) {  // a rectangle case: notes refuse it too
            EXPECT_EQ(Raised([&] { doc.second->AddTextAnnot(c.rect[0], c.rect[1], c.rect[2], c.rect[3]); })
                          .GetCode(),
                      c.code);
            // The second page never gained an "Annots" entry, not even an empty one.
            EXPECT_EQ(doc.second->FindElement("Annots"), nullptr);
        }
        WriteDoc(doc.doc);  // no annotation without Rect was left behind
        delete good;
    }
}

TEST(Annotation, AddAnnotationRefusesWhatItCannotReferTo)
{
    TwoPages doc;
    TwoPages other;
    // Built on the other document's cross-reference table, so this document cannot refer to it.
    PdfTextAnnot* foreign = new PdfTextAnnot(other.Xref());
    EXPECT_EQ(Raised([&] { doc.first->AddAnnotation(nullptr); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { doc.first->AddAnnotation(foreign); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(foreign->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);  // still the caller's
    delete foreign;

    // An annotation already held by an array belongs to that array and is refused.
    PdfArray holder(doc.Xref());
    PdfTextAnnot* adopted = new PdfTextAnnot(doc.Xref());
    holder.Add(adopted);
    EXPECT_EQ(Raised([&] { doc.first->AddAnnotation(adopted); }).GetCode(), PDF_ERR_INVALID);

    // An "Annots" that is a name rather than an array makes both AddAnnotation and AddTextAnnot
    // refuse.
    doc.second->AddElement("Annots", new PdfName("Wrong"));
    PdfTextAnnot* note = new PdfTextAnnot(doc.Xref());
    EXPECT_EQ(Raised([&] { doc.second->AddAnnotation(note); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { doc.second->AddTextAnnot(1, 1, 2, 2); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(note->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
    delete note;
    // None of the refused calls above added an object to this document.
    EXPECT_EQ(doc.Xref()->GetCount(), 6);

    // An annotation without Rect makes the write fail; one numbered already
    // is put on the page by reference.
    PdfAnnotation* square = new PdfAnnotation(doc.Xref(), PDF_ANNOT_SQUARE);
    doc.first->AddAnnotation(square);
    // Clears the name "Wrong", so the write below fails only on the square's missing Rect, and the
    // second page can take the square later.
    doc.second->RemoveElement("Annots");
    EXPECT_EQ(Raised([&] { WriteDoc(doc.doc); }).GetCode(), PDF_ERR_INVALID);
    square->SetRect(1, 2, 3, 4);
    doc.second->AddAnnotation(square);
    std::string file = WriteDoc(doc.doc);
    EXPECT_EQ(ObjectBody(file, 6), "<<\r\n/Type /Annot\r\n/Subtype /Square\r\n/Rect [1 2 3 4 ]\r\n>>");
    // Object 5 is the second page, which refers to the square already numbered 6 for the first
    // page.
    EXPECT_NE(ObjectBody(file, 5).find("/Annots [6 0 R ]"), std::string::npos);
}

TEST(Annotation, SubtypeNamesAndCodesOutsideTheTable)
{
    const char* names[] = {"Text",   "Link",      "Sound",     "FreeText", "Stamp",          "Square", "Circle",
                           "StrikeOut", "Highlight", "Underline", "Ink",      "FileAttachment", "Popup"};
    PdfXref xref(nullptr);
    // The array index is the subtype code. Both the static name lookup and a constructed
    // annotation's "Subtype" must agree with it.
    for (int code = 0; code < 13; code++) {
        EXPECT_STREQ(PdfAnnotation::GetSubtypeName(code), names[code]);
        PdfAnnotation annot(&xref, code);
        EXPECT_STREQ(annot.GetNameValue("Subtype"), names[code]);
        EXPECT_EQ(annot.GetSubtype(), code);
    }
    // Just outside the 13 codes on both sides, the name lookup gives NULL and the constructor
    // throws.
    for (int code : {-1, 13}) {
        EXPECT_EQ(PdfAnnotation::GetSubtypeName(code), nullptr);
        EXPECT_EQ(Raised([&] { PdfAnnotation annot(&xref, code); }).GetCode(), PDF_ERR_INVALID);
    }
}

TEST(Annotation, RectIsReplacedAndRefusalsKeepTheOldOne)
{
    PdfXref xref(nullptr);
    PdfLinkAnnot link(&xref);
    link.SetRect(1, 2, 3, 4);
    link.SetRect(5, 6, 7, 8);
    PdfException e = Raised([&] { link.SetRect(10, 10, 10, 50); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    // The message prints each value with six decimals, in the order left, bottom, right, top.
    EXPECT_STREQ(e.what(), "ERROR: Invalid rect values (10.000000,10.000000,10.000000,50.000000).");
    // Only the second rectangle is written. The refused one left no trace.
    EXPECT_EQ(Written(link), "<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [5 6 7 8 ]\r\n>>");
}

TEST(Annotation, BorderTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double h, v, w;
        int code;            // 0: accepted
        const char* border;  // the written entry, "" for none
    };
    // Each row is applied in turn to the same link. (0, 0, 1) is the default the link starts with,
    // and setting it back removes "/Border". Negative values are INVALID, while NaN or 40000 are
    // UNWRITABLE.
    const Case cases[] = {
        {0, 0, 2, 0, "/Border [0 0 2 ]"},  {0, 0, 1, 0, ""},       {3, 4.5, 0, 0, "/Border [3 4.5 0 ]"},
        {-1, 0, 1, PDF_ERR_INVALID, nullptr},     {0, -0.1, 1, PDF_ERR_INVALID, nullptr},
        {0, 0, nan, PDF_ERR_UNWRITABLE, nullptr}, {40000, 0, 1, PDF_ERR_UNWRITABLE, nullptr},
    };
    PdfXref xref(nullptr);
    PdfLinkAnnot link(&xref);
    link.SetRect(0, 0, 1, 1);
    double h = -1, v = -1, w = -1;
    link.GetBorder(&h, &v, &w);
    EXPECT_EQ(h + v, 0);
    EXPECT_EQ(w, 1);
    // Holds the entry of the last accepted row, so a refused row must leave the written entry as
    // it was.
    std::string last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        if (c.code != 0) {
            EXPECT_EQ(Raised([&] { link.SetBorder(c.h, c.v, c.w); }).GetCode(), c.code);
        } else {
            link.SetBorder(c.h, c.v, c.w);
            last = c.border;
        }
        std::string bytes = Written(link);
        size_t at = bytes.find("/Border");
        // Takes the text from "/Border" up to the end of its line, or "" when there is none. An
        // absent entry matches only after the default row.
        EXPECT_EQ(at == std::string::npos ? "" : bytes.substr(at, bytes.find("\r\n", at) - at), last);
    }
    // The values from the third row, the last one accepted.
    link.GetBorder(&h, &v, &w);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(v, 4.5);
    EXPECT_EQ(w, 0);
}

TEST(Annotation, HighlightModeTable)
{
    PdfXref xref(nullptr);
    PdfLinkAnnot link(&xref);
    const struct {
        int mode;
        const char* h;  // NULL: no "H"
    } cases[] = {{0, "N"}, {2, "O"}, {3, "P"}, {1, nullptr}, {3, "P"}, {1, nullptr}};
    for (const auto& c : cases) {
        link.SetHighlightMode(Mode(c.mode));
        if (c.h == nullptr)
            EXPECT_EQ(link.FindElement("H"), nullptr);
        else
            EXPECT_STREQ(link.GetNameValue("H"), c.h);
    }
    for (int mode : {4, -1, 100}) {
        PdfException e = Raised([&] { link.SetHighlightMode(Mode(mode)); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        // For mode 4 the expected text is "Invalid AnnotationHighlightMode[4].", with no "ERROR: "
        // prefix.
        EXPECT_EQ(std::string(e.what()), "Invalid AnnotationHighlightMode[" + std::to_string(mode) + "].");
    }
}

TEST(Annotation, DestinationSetAgainOrRemoved)
{
    TwoPages doc;
    PdfLinkAnnot* link = doc.first->AddLink(1, 1, 2, 2, nullptr, PDF_HIGHLIGHT_UNCHANGED);
    PdfDestination* dest = new PdfDestination(doc.second);
    dest->SetFitBH(100);
    link->SetDest(dest);
    // Passing the destination the link already holds must not free it, so GetDest still returns
    // it.
    link->SetDest(dest);  // the value it holds: kept, not freed
    EXPECT_EQ(link->GetDest(), dest);
    EXPECT_NE(ObjectBody(WriteDoc(doc.doc), 6).find("/Dest [5 0 R /FitBH 100 ]"), std::string::npos);
    // Removing "Dest" and then removing it again on a link without one must both leave the
    // document writable.
    link->SetDest(nullptr);
    EXPECT_EQ(link->GetDest(), nullptr);
    link->SetDest(nullptr);
    WriteDoc(doc.doc);
}

TEST(Annotation, BorderStyleEntries)
{
    PdfXref xref(nullptr);
    PdfLinkAnnot link(&xref);
    // The first call creates the border style. The second must return the same object, not a new
    // one.
    PdfBorderStyle* style = link.GetBorderStyle();
    EXPECT_EQ(link.GetBorderStyle(), style);
    EXPECT_EQ(Written(*style), "<<\r\n/Type /Border\r\n>>");

    const struct {
        int a, b, c;
        const char* dash;  // NULL: no "D"
    } dashes[] = {
        {3, 0, 0, nullptr}, {4, 0, 0, "[4 ]"}, {3, 2, 0, "[3 2 ]"}, {3, 0, 2, "[3 2 ]"}, {1, 2, 3, "[1 2 3 ]"},
    };
    for (const auto& d : dashes) {
        style->SetDash(d.a, d.b, d.c);
        std::string bytes = Written(*style);
        size_t at = bytes.find("/D ");
        if (d.dash == nullptr)
            EXPECT_EQ(at, std::string::npos) << bytes;
        else
            EXPECT_EQ(bytes.substr(at + 3, bytes.find("\r\n", at) - at - 3), d.dash);
    }

    const char* styles[] = {nullptr, "D", "B", "I", "U"};
    for (int s = 0; s < 5; s++) {
        style->SetStyle(s);
        Written(*style);
        if (styles[s] == nullptr)
            EXPECT_EQ(style->FindElement("S"), nullptr);
        else
            EXPECT_STREQ(style->GetNameValue("S"), styles[s]);
    }
    EXPECT_EQ(Raised([&] { style->SetStyle(5); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { style->SetWidth(-1); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { style->SetWidth(std::numeric_limits<double>::quiet_NaN()); }).GetCode(), PDF_ERR_UNWRITABLE);
    style->SetWidth(2.5);
    style->SetDash(3, 0, 0);
    // Dash (3, 0, 0) writes no "D". Width 2.5 appears as "/W 2.5", and width 1 below drops "W".
    EXPECT_EQ(Written(*style), "<<\r\n/Type /Border\r\n/S /U\r\n/W 2.5\r\n>>");
    style->SetWidth(1);
    EXPECT_EQ(Written(*style), "<<\r\n/Type /Border\r\n/S /U\r\n>>");

    PdfLinkAnnot other(&xref);
    // A "BS" entry that is not a dictionary cannot be returned as a border style.
    other.AddElement("BS", new PdfName("Solid"));
    EXPECT_EQ(Raised([&] { other.GetBorderStyle(); }).GetCode(), PDF_ERR_INVALID);
}

TEST(Annotation, NoteDefaultsContentsOpenAndIcon)
{
    PdfXref xref(nullptr);
    PdfTextAnnot note(&xref);
    note.SetRect(1, 2, 3, 4);
    // A new note writes "/Open false" even though nothing set it.
    EXPECT_EQ(Written(note), "<<\r\n/Type /Annot\r\n/Subtype /Text\r\n/Rect [1 2 3 4 ]\r\n/Open false\r\n>>");
    note.SetContents(nullptr);
    // NULL contents are written as an empty string, not left out.
    EXPECT_NE(Written(note).find("/Contents ()\r\n"), std::string::npos);
    note.SetContents("Hello");
    note.SetOpen(true);
    note.SetIcon(PDF_TEXT_ICON_NOTE);
    EXPECT_EQ(Written(note), "<<\r\n/Type /Annot\r\n/Subtype /Text\r\n/Rect [1 2 3 4 ]\r\n/Contents (Hello)\r\n"
                             "/Open true\r\n/Name /Note\r\n>>");
    const char* icons[] = {"Comment", "Key", "Note", "Help", "NewParagraph", "Paragraph", "Insert"};
    for (int icon = 0; icon < 7; icon++) {
        note.SetIcon(icon);
        Written(note);
        EXPECT_STREQ(note.GetNameValue("Name"), icons[icon]);
    }
    // PDF_TEXT_ICON_NONE removes the "Name" the loop last wrote, "Insert" for icon 6.
    note.SetIcon(PDF_TEXT_ICON_NONE);  // back to none
    EXPECT_EQ(Written(note).find("/Name"), std::string::npos);
    for (int icon : {-1, 8}) {
        // Refused icons leave the note without an icon, as the line before set it.
        EXPECT_EQ(Raised([&] { note.SetIcon(icon); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(note.GetIcon(), PDF_TEXT_ICON_NONE);
    }
}

TEST(Annotation, NoteContentsThroughAnEncoding)
{
    TwoPages doc;
    PdfTextAnnot* note = doc.first->AddTextAnnot(10, 10, 30, 30);  // object 6
    PdfWinAnsiEncoding* winAnsi = new PdfWinAnsiEncoding();
    // Byte 0xE9 through WinAnsi becomes U+00E9, written as UTF-16BE after a byte-order mark:
    // <FEFF00E9>.
    note->SetContents("\xE9", winAnsi);
    EXPECT_EQ(winAnsi->GetOwner(), doc.doc.GetAutoPtrMgr()) << "handed to the document";
    EXPECT_EQ(ObjectBody(WriteDoc(doc.doc), 6), "<<\r\n/Type /Annot\r\n/Subtype /Text\r\n/Rect [10 10 30 30 ]\r\n"
                                                "/Contents <FEFF00E9>\r\n/Open false\r\n>>");
    // NULL is the empty text: the byte-order mark alone. An encoding with an
    // owner is used as it is.
    note->SetContents(nullptr, winAnsi);
    EXPECT_EQ(Written(*note->GetElement("Contents")), "<FEFF>");
    // The encoding already has the document as owner, so handing it in a second time registers
    // nothing new.
    EXPECT_EQ(doc.doc.GetAutoPtrMgr()->GetCount(), 1);
    // Without an encoding the text is written as a literal string.
    note->SetContents("plain");
    EXPECT_EQ(Written(*note->GetElement("Contents")), "(plain)");

    // A note of no document cannot take an encoding over: it stays the
    // caller's and "Contents" as it was.
    PdfXref xref(nullptr);
    PdfTextAnnot loose(&xref);
    loose.SetContents("old");
    PdfWinAnsiEncoding mine;
    // The xref has no document, so there is no owner to take the encoding over and the call is
    // refused before "Contents" changes.
    EXPECT_EQ(Raised([&] { loose.SetContents("\xE9", &mine); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_FALSE(mine.HasOwner());
    EXPECT_STREQ(loose.GetTextValue("Contents"), "old");
}

TEST(Annotation, NoteContentsThroughACMapThatStaysTheCallers)
{
    TwoPages doc;
    PdfTextAnnot* note = doc.first->AddTextAnnot(10, 10, 30, 30);
    GreekCMap cmap;  // the caller's: the note never hands it over
    // The CMap reads 0x81 0x41 as code 0x8141, which is U+03B1, and 0x81 0x42 as U+03B2. The space
    // and the "z" map to themselves, giving <FEFF03B103B20020007A>.
    note->SetContentsMb("\x81\x41\x81\x42 z", &cmap);
    EXPECT_FALSE(cmap.HasOwner());
    EXPECT_EQ(Written(*note->GetElement("Contents")), "<FEFF03B103B20020007A>");
    note->SetIcon(PDF_TEXT_ICON_KEY);

    // Refusals keep the old value where it stood; the first write put "Open"
    // and "Name" after it.
    GreekCMap failing;
    failing.fail = true;
    const struct {
        const char* text;
        PdfCMap* cmap;
        int code;
        const char* message;
    } refused[] = {
        {"new", nullptr, PDF_ERR_NO_ENCODING, "ERROR: Encoding object is not set or is invalid."},
        {"new", &failing, PDF_ERR_INVALID, "ERROR: GreekCMap::GetByteTypes refused."},
    };
    // The whole file before the refusals. Each refusal must write exactly these bytes again.
    std::string before = WriteDoc(doc.doc);
    for (const auto& r : refused) {
        // Without a CMap the error is PDF_ERR_NO_ENCODING. The failing CMap's own exception comes
        // through with its code and message unchanged.
        PdfException e = Raised([&] { note->SetContentsMb(r.text, r.cmap); });
        EXPECT_EQ(e.GetCode(), r.code) << r.message;
        EXPECT_STREQ(e.what(), r.message);
        EXPECT_EQ(Keys(note), "Type Subtype Rect Contents Open Name") << r.message;
        EXPECT_EQ(WriteDoc(doc.doc), before) << r.message;
    }

    // A NULL or empty text removes "Contents", with a CMap or without one.
    const struct {
        const char* text;
        PdfCMap* cmap;
    } removing[] = {{nullptr, &cmap}, {"", &cmap}, {nullptr, nullptr}, {"", nullptr}};
    for (const auto& r : removing) {
        // Puts "Contents" back before each row, so every row proves removal and not an absent key.
        note->SetContents("old");
        note->SetContentsMb(r.text, r.cmap);
        EXPECT_EQ(note->FindElement("Contents"), nullptr);
    }
    EXPECT_FALSE(cmap.HasOwner());
}
