// The text half of the page content stream: text objects, the text state,
// font selection and its resource names, positioning and the tracked text
// position, showing, measuring, and the rectangle layout.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FontFixtures.h"
#include "Pdf.h"
#include "PdfTestUtil.h"

using pdftest::MemStreamBytes;
using pdftest::Raised;
using pdftest::UniformFontDef;

namespace {

// A one-page document with a font whose bytes 32..126 all measure 500
// (5 units at size 10), an ascent of 800 and a descent of -200.
struct TextPage {
    PdfDoc doc;
    PdfPage* page = nullptr;
    PdfContents* contents = nullptr;
    PdfFont* font = nullptr;

    TextPage()
    {
        doc.CreateDocument();
        page = doc.AddPage();
        contents = page->GetContents();
        int index = doc.AddType1Font(UniformFontDef(500, 800), "U", nullptr);
        font = doc.GetFontMgr()->GetFont(index);
    }
    std::string Data() const { return contents->HasData() ? MemStreamBytes(*contents->GetData()) : std::string(); }
    PdfDictionary* Fonts() { return page->GetResourceElement("Font"); }
    // A second font from the same definition's kind, registered under name.
    PdfFont* AddFont(const char* name)
    {
        return doc.GetFontMgr()->GetFont(doc.AddType1Font(UniformFontDef(600), name, nullptr));
    }
};

using Op = std::function<void(PdfContents*)>;

}  // namespace

TEST(ContentsTextTest, ATextObjectWritesItsLinesAndEntersTheFont)
{
    TextPage p;
    PdfContents* c = p.contents;
    c->BeginText();
    c->SetFont(p.font, 12);
    c->MoveTextPos(72, 720);
    c->ShowText("Hi");
    c->EndText();
    EXPECT_EQ(p.Data(), "BT\n/F0 12 Tf\n72 720 Td\n(Hi) Tj\nET\n");
    EXPECT_EQ(p.Fonts()->GetElement("F0"), p.font);
    EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);
    EXPECT_EQ(c->GetFont(), p.font);
    EXPECT_EQ(c->GetFontSize(), 12);

    c->BeginText();
    PdfException e = Raised([&] { c->BeginText(); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: BeginText invalid graphics mode(2).");
    c->EndText();
    PdfArray* procSet = static_cast<PdfArray*>(p.page->GetResources()->GetElement("ProcSet"));
    int texts = 0;
    for (int i = 0; i < procSet->GetCount(); i++)
        texts += static_cast<PdfName*>(procSet->GetItem(i))->Equals("Text") ? 1 : 0;
    EXPECT_EQ(texts, 1);
}

TEST(ContentsTextTest, EachTextOperatorWritesItsLineInItsModes)
{
    struct Case {
        const char* name;
        Op op;
        const char* line;
        bool atPageLevel;  // allowed in mode 0 as well as in mode 2
    } cases[] = {
        {"SetCharSpace", [](PdfContents* c) { c->SetCharSpace(0.5); }, "0.5 Tc\n", true},
        {"SetWordSpace", [](PdfContents* c) { c->SetWordSpace(-2); }, "-2 Tw\n", true},
        {"SetHorizontalScalling", [](PdfContents* c) { c->SetHorizontalScalling(150); }, "150 Tz\n", true},
        {"SetTextLeading", [](PdfContents* c) { c->SetTextLeading(14.5); }, "14.5 TL\n", true},
        {"SetTextRenderingMode", [](PdfContents* c) { c->SetTextRenderingMode(2); }, "2 Tr\n", true},
        {"SetTextRaise", [](PdfContents* c) { c->SetTextRaise(-3); }, "-3 Ts\n", true},
        {"MoveTextPos", [](PdfContents* c) { c->MoveTextPos(10, -12); }, "10 -12 Td\n", false},
        {"MoveTextPos2", [](PdfContents* c) { c->MoveTextPos2(0, -14); }, "0 -14 TD\n", false},
        {"SetTextMatrix", [](PdfContents* c) { c->SetTextMatrix(1, 0, 0, 1, 72, 700.25); }, "1 0 0 1 72 700.25 Tm\n",
         false},
        {"MoveToNextLine", [](PdfContents* c) { c->MoveToNextLine(); }, "T*\n", false},
        {"ShowText", [](PdfContents* c) { c->ShowText("Hello World"); }, "(Hello\\040World) Tj\n", false},
        {"ShowTextNextLine", [](PdfContents* c) { c->ShowTextNextLine("(a)"); }, "(\\050a\\051) '\n", false},
        {"ShowTextNextLine", [](PdfContents* c) { c->ShowTextNextLine(1, 0.5, "x"); }, "1 0.5 (x) \"\n", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TextPage p;
        p.contents->SetFont(p.font, 10);
        std::string before = p.Data();
        if (k.atPageLevel) {
            k.op(p.contents);
            EXPECT_EQ(p.Data(), before + k.line);
            before = p.Data();
        } else {
            PdfException e = Raised([&] { k.op(p.contents); });
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_EQ(std::string(e.what()), std::string("ERROR: ") + k.name + " invalid graphics mode(0).");
            EXPECT_EQ(p.Data(), before);
        }
        p.contents->BeginText();
        before = p.Data();
        k.op(p.contents);
        EXPECT_EQ(p.Data(), before + k.line);
        EXPECT_EQ(p.contents->GetGraphicsMode(), PDF_GMODE_TEXT);
        // A path is being built: no text operator stands there.
        TextPage q;
        q.contents->SetFont(q.font, 10);
        q.contents->MoveTo(0, 0);
        before = q.Data();
        EXPECT_EQ(Raised([&] { k.op(q.contents); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(q.Data(), before);
    }
    TextPage p;
    EXPECT_STREQ(Raised([&] { p.contents->EndText(); }).what(), "ERROR: EndText invalid graphics mode(0).");
}

TEST(ContentsTextTest, SpacingAndScalingKeepTheirBounds)
{
    struct Case {
        Op op;
        bool ok;
        const char* message;
    } cases[] = {
        {[](PdfContents* c) { c->SetCharSpace(-30); }, true, ""},
        {[](PdfContents* c) { c->SetCharSpace(300); }, true, ""},
        {[](PdfContents* c) { c->SetCharSpace(-30.5); }, false, "ERROR: SetCharSpace out of range(-30.500000)"},
        {[](PdfContents* c) { c->SetWordSpace(300.5); }, false, "ERROR: SetWordSpace out of range(300.500000)"},
        {[](PdfContents* c) { c->SetHorizontalScalling(10); }, true, ""},
        {[](PdfContents* c) { c->SetHorizontalScalling(300); }, true, ""},
        {[](PdfContents* c) { c->SetHorizontalScalling(9.99); }, false,
         "ERROR: SetHorizontalScalling out of range(9.990000)"},
        {[](PdfContents* c) { c->SetHorizontalScalling(300.5); }, false,
         "ERROR: SetHorizontalScalling out of range(300.500000)"},
    };
    for (const Case& k : cases) {
        TextPage p;
        if (k.ok) {
            k.op(p.contents);
            EXPECT_TRUE(p.contents->HasData());
            continue;
        }
        PdfException e = Raised([&] { k.op(p.contents); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_RANGE);
        EXPECT_STREQ(e.what(), k.message);
        EXPECT_EQ(p.Data(), "");
        EXPECT_EQ(p.contents->GetCharSpace(), 0);
        EXPECT_EQ(p.contents->GetWordSpace(), 0);
        EXPECT_EQ(p.contents->GetHorizontalScalling(), 100);
    }
}

TEST(ContentsTextTest, FontsGetTheFirstFreeResourceName)
{
    TextPage p;
    PdfFont* second = p.AddFont("V");
    PdfFont* third = p.AddFont("W");
    p.contents->SetFont(p.font, 10);  // at page level
    p.contents->SetFont("V", 11);
    p.contents->SetFont(p.font, 12);
    EXPECT_EQ(p.Data(), "/F0 10 Tf\n/F1 11 Tf\n/F0 12 Tf\n");
    EXPECT_EQ(p.Fonts()->GetCount(), 2);
    EXPECT_EQ(p.Fonts()->GetElement("F1"), second);

    // A name the user entered is passed over.
    TextPage q;
    PdfFont* mine = q.AddFont("Mine");
    q.Fonts()->AddElement("F1", mine);
    q.contents->SetFont(q.font, 10);
    PdfFont* other = q.AddFont("Other");
    q.contents->SetFont(other, 10);
    EXPECT_EQ(q.Data(), "/F2 10 Tf\n/F3 10 Tf\n");
    EXPECT_EQ(q.Fonts()->GetElement("F2"), q.font);
    EXPECT_EQ(q.Fonts()->GetElement("F3"), other);
    q.contents->SetFont(mine, 9);
    EXPECT_EQ(q.Data(), "/F2 10 Tf\n/F3 10 Tf\n/F1 9 Tf\n");
    (void)third;
}

TEST(ContentsTextTest, SetFontChangesNothingWhenItFails)
{
    TextPage p;
    p.contents->SetFont(p.font, 10);
    const std::string before = p.Data();
    TextPage elsewhere;  // a font of another document
    struct Case {
        Op op;
        int code;
        const char* message;  // NULL: not pinned
    } cases[] = {
        {[](PdfContents* c) { c->SetFont(static_cast<PdfFont*>(nullptr), 10); }, PDF_ERR_INVALID, "ERROR: Invalid paramator[font]."},
        {[&](PdfContents* c) { c->SetFont(p.font, 0); }, PDF_ERR_INVALID, "ERROR: Invalid font size[0.000000]."},
        {[](PdfContents* c) { c->SetFont("none", 10); }, PDF_ERR_INVALID, "ERROR: font[none] is not found."},
        {[](PdfContents* c) { c->SetFont(static_cast<const char*>(nullptr), 10); }, PDF_ERR_INVALID, nullptr},
        {[&](PdfContents* c) { c->SetFont(elsewhere.font, 10); }, PDF_ERR_INVALID, nullptr},
        {[&](PdfContents* c) { c->SetFont(p.AddFont("Big"), 40000); }, PDF_ERR_UNWRITABLE, nullptr},
    };
    for (const Case& k : cases) {
        PdfException e = Raised([&] { k.op(p.contents); });
        EXPECT_EQ(e.GetCode(), k.code) << e.what();
        if (k.message != nullptr) {
            EXPECT_STREQ(e.what(), k.message);
        }
        EXPECT_EQ(p.contents->GetFont(), p.font) << e.what();
        EXPECT_EQ(p.contents->GetFontSize(), 10) << e.what();
        EXPECT_EQ(p.Data(), before) << e.what();
        // The resource entry comes before the line: only a size the real
        // writer refuses leaves it (unused) behind.
        EXPECT_EQ(p.Fonts()->GetCount(), e.GetCode() == PDF_ERR_UNWRITABLE ? 2 : 1) << e.what();
    }
}

TEST(ContentsTextTest, TextWidthCountsSpacingBetweenBytesAndAfterSpaces)
{
    TextPage p;
    PdfContents* c = p.contents;
    EXPECT_STREQ(Raised([&] { c->TextWidth("a"); }).what(),
                 "ERROR: PdfContents::TextWidth current font has not been set.");
    EXPECT_STREQ(Raised([&] { c->CharWidths("a", nullptr); }).what(),
                 "ERROR: PdfContents::CharWidths current font has not been set.");
    EXPECT_STREQ(Raised([&] { c->MeasureText("a", 10); }).what(),
                 "ERROR: PdfContents::MeasureText current font has not been set.");
    c->SetFont(p.font, 10);
    c->SetCharSpace(1);
    c->SetWordSpace(2);
    struct {
        const char* text;
        double width;
        int count, spaces;
    } cases[] = {{"a b", 19, 3, 1}, {"ab", 11, 2, 0}, {"a", 5, 1, 0}, {"  ", 15, 2, 2}, {"", 0, 0, 0},
                 {nullptr, 0, 0, 0}};
    for (const auto& k : cases) {
        int count = -1, spaces = -1;
        EXPECT_DOUBLE_EQ(c->TextWidth(k.text, &count, &spaces), k.width) << (k.text ? k.text : "NULL");
        EXPECT_EQ(count, k.count);
        EXPECT_EQ(spaces, k.spaces);
    }
    // The font's measure, with the same spacing: "abc" needs 5 + 1 + 5 + 1 + 5.
    EXPECT_EQ(c->MeasureText("abc", 17), 3);
    EXPECT_EQ(c->MeasureText("abc", 16.9), 2);
    EXPECT_DOUBLE_EQ(c->TextWidth("abc"), 17);
    EXPECT_EQ(c->MeasureText(nullptr, 17), 0);
}

TEST(ContentsTextTest, CharWidthsKeepTheSignOfEachWidth)
{
    TextPage p;
    // A definition with one negative width, through the Standard encoding.
    std::string space = "space", a = "A";
    PdfCharMetric metrics[] = {{32, &space[0], 250}, {65, &a[0], -100}, {0, nullptr, 0}};
    PdfType1FontDef* def = new PdfType1FontDef("Signed");
    def->SetCharMetrics(metrics);
    PdfFont* font = p.doc.GetFontMgr()->GetFont(p.doc.AddType1Font(def, nullptr, nullptr));
    p.contents->SetFont(font, 20);
    double widths[3] = {9, 9, 9};
    p.contents->CharWidths("A A", widths);
    EXPECT_DOUBLE_EQ(widths[0], -2);
    EXPECT_DOUBLE_EQ(widths[1], 5);
    EXPECT_DOUBLE_EQ(widths[2], -2);
    p.contents->CharWidths("A", nullptr);  // nothing to store into
    p.contents->CharWidths(nullptr, widths);
    EXPECT_DOUBLE_EQ(widths[0], -2);
}

TEST(ContentsTextTest, ShowingNeedsAFontBeforeItWritesAnything)
{
    TextPage p;
    PdfContents* c = p.contents;
    c->BeginText();
    const std::string before = p.Data();
    Op shows[] = {[](PdfContents* x) { x->ShowText("a"); }, [](PdfContents* x) { x->ShowTextNextLine("a"); },
                  [](PdfContents* x) { x->ShowTextNextLine(1, 1, "a"); }};
    for (const Op& show : shows) {
        PdfException e = Raised([&] { show(c); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfContents::TextWidth current font has not been set.");
        EXPECT_EQ(p.Data(), before);
        EXPECT_EQ(c->GetTextPos().x, 0);
        EXPECT_EQ(c->GetWordSpace(), 0);
    }
    // An empty or NULL text does nothing at all, font or none.
    c->ShowText("");
    c->ShowText(nullptr);
    c->ShowTextNextLine(nullptr);
    c->ShowTextNextLine(3, 4, "");
    EXPECT_EQ(p.Data(), before);
    EXPECT_EQ(c->GetCharSpace(), 0);
}

TEST(ContentsTextTest, TheTextPositionFollowsLinesAndShownText)
{
    TextPage p;
    PdfContents* c = p.contents;
    c->SetFont(p.font, 10);
    c->BeginText();
    c->ShowText("0123456789");  // 50 units
    EXPECT_EQ(c->GetTextPos().x, 50);
    EXPECT_EQ(c->GetTextPos().y, 0);
    c->SetTextLeading(12);
    c->MoveToNextLine();
    EXPECT_EQ(c->GetTextPos().x, 0);
    EXPECT_EQ(c->GetTextPos().y, -12);
    c->MoveTextPos2(0, -14);
    EXPECT_EQ(c->GetTextLeading(), 14);
    EXPECT_EQ(c->GetTextPos().y, -26);
    c->MoveToNextLine();
    EXPECT_EQ(c->GetTextPos().y, -40);
    c->ShowTextNextLine(2, 1, "a b");  // next line, then 15 + 2 + 2
    EXPECT_EQ(c->GetTextPos().x, 19);
    EXPECT_EQ(c->GetTextPos().y, -54);
    EXPECT_EQ(c->GetWordSpace(), 2);
    EXPECT_EQ(c->GetCharSpace(), 1);

    // A rotated matrix moves the position off the line start's y; a move
    // starts the new line where a reader starts it.
    c->SetTextMatrix(0, 1, -1, 0, 100, 100);
    EXPECT_EQ(c->GetTextPos().x, 100);
    c->ShowText("ab");  // 11 units along (0, 1)
    EXPECT_EQ(c->GetTextPos().x, 100);
    EXPECT_EQ(c->GetTextPos().y, 111);
    c->MoveTextPos(5, 7);
    EXPECT_EQ(c->GetTextPos().x, 105);
    EXPECT_EQ(c->GetTextPos().y, 107);
    EXPECT_EQ(c->GetTextMatrix().y, 107);
    c->MoveToNextLine();  // b x leading to x, a x leading from y
    EXPECT_EQ(c->GetTextPos().x, 119);
    EXPECT_EQ(c->GetTextPos().y, 107);
    c->EndText();
    EXPECT_EQ(c->GetTextPos().x, 119);  // ET keeps matrix and position

    c->ShowTextAt(30, 40, "Z");
    EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);
    EXPECT_NE(p.Data().find("BT\n30 40 Td\n(Z) Tj\nET\n"), std::string::npos);
}

struct RectCase {
    const char* name;
    std::string text;
    double width;   // of the box, left at 10
    double height;  // of the box, its top at 100
    int maximum;
    std::string lines;  // what comes between BT and ET
};

void PrintTo(const RectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowTextInRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(ShowTextInRectTest, LaysTheTextOutLineByLine)
{
    TextPage p;
    const RectCase& k = GetParam();
    p.contents->SetFont(p.font, 10);
    p.contents->SetTextLeading(12);
    const std::string before = p.Data();
    p.contents->ShowTextInRect(k.text.c_str(), 10, 100 - k.height, 10 + k.width, 100, k.maximum);
    // The first baseline stands the ascent (800 at size 10) below the top.
    EXPECT_EQ(p.Data(), before + "BT\n10 92 Td\n" + k.lines + "ET\n");
    EXPECT_EQ(p.contents->GetGraphicsMode(), PDF_GMODE_PAGE);
}

// Each byte is 5 units wide at size 10; the leading is 12.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ShowTextInRectTest,
    ::testing::Values(
        RectCase{"OneLine", "Hello", 100, 90, 80, "(Hello) Tj\nT*\n"},
        RectCase{"BreaksAfterTheLastSpaceThatFits", "aaa bbb ccc", 40, 90, 80,
                 "(aaa\\040bbb\\040) Tj\nT*\n(ccc) Tj\nT*\n"},
        RectCase{"NoSpaceCutsWhereItStopsFitting", "abcdefghij", 20, 90, 80, "(abcd) Tj\nT*\n(efgh) Tj\nT*\n(ij) Tj\nT*\n"},
        // The maximum cuts a line; the next line goes on after the shown bytes.
        RectCase{"MaximumCutsWithoutLosingText", "abcdefgh", 100, 90, 5, "(abcde) Tj\nT*\n(fgh) Tj\nT*\n"},
        RectCase{"CarriageReturn", "A\rB", 100, 90, 80, "(A) Tj\nT*\n(B) Tj\nT*\n"},
        RectCase{"CrLfIsOneBreak", "A\r\nB", 100, 90, 80, "(A) Tj\nT*\n(B) Tj\nT*\n"},
        RectCase{"LineFeed", "end\nstart", 100, 90, 80, "(end) Tj\nT*\n(start) Tj\nT*\n"},
        RectCase{"BlankLine", "A\r\rB", 100, 90, 80, "(A) Tj\nT*\nT*\n(B) Tj\nT*\n"},
        RectCase{"BreakFirst", "\nA", 100, 90, 80, "T*\n(A) Tj\nT*\n"},
        RectCase{"LineFeedsOnly", "\n\n", 100, 90, 80, "T*\nT*\n"},
        RectCase{"BreakAfterACutLine", "abcdef\rg", 100, 90, 3, "(abc) Tj\nT*\n(def) Tj\nT*\n(g) Tj\nT*\n"},
        // Not one byte fits: the walk stops.
        RectCase{"NothingFits", "abc", 4, 90, 80, ""},
        // The next baseline must stay the leading above the bottom: 92, 80,
        // 68 are shown in a box down to 56, 56 is not.
        RectCase{"StopsAtTheBottom", "a\rb\rc\rd\re", 100, 44, 80, "(a) Tj\nT*\n(b) Tj\nT*\n(c) Tj\nT*\n"},
        RectCase{"BlankLinesStopAtTheBottomToo", "\r\r\r\r\ra", 100, 44, 80, "T*\nT*\nT*\n"},
        // A word that fills the width exactly leaves its space behind: no
        // line is made of that space alone, before more text, a break or the end.
        RectCase{"TheSpaceAfterAFullLineIsPassedOver", "abcd efgh", 20, 90, 80, "(abcd) Tj\nT*\n(efgh) Tj\nT*\n"},
        RectCase{"TheSpaceAfterAFullLastLineIsPassedOver", "abcd ", 20, 90, 80, "(abcd) Tj\nT*\n"},
        RectCase{"TheSpaceAfterAFullLineBeforeABreak", "abcd \rx", 20, 90, 80, "(abcd) Tj\nT*\n(x) Tj\nT*\n"},
        RectCase{"TheSpaceBeforeAWordTooLongForALine", "abcd efghij", 20, 90, 80,
                 "(abcd) Tj\nT*\n(efgh) Tj\nT*\n(ij) Tj\nT*\n"}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST(ContentsTextTest, ShowTextInRectFitsTheLinesAtTheHorizontalScaling)
{
    // A box 40 wide; each byte 5 units at size 10, drawn times Tz / 100.
    struct Case {
        double scaling;
        std::string lines;
    } cases[] = {
        {50, "(abcdefghijklmnop) Tj\nT*\n(qrst) Tj\nT*\n"},
        {100, "(abcdefgh) Tj\nT*\n(ijklmnop) Tj\nT*\n(qrst) Tj\nT*\n"},
        {200, "(abcd) Tj\nT*\n(efgh) Tj\nT*\n(ijkl) Tj\nT*\n(mnop) Tj\nT*\n(qrst) Tj\nT*\n"},
        {150, "(abcde) Tj\nT*\n(fghij) Tj\nT*\n(klmno) Tj\nT*\n(pqrst) Tj\nT*\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scaling);
        TextPage p;
        p.contents->SetFont(p.font, 10);
        p.contents->SetTextLeading(12);
        p.contents->SetHorizontalScalling(k.scaling);
        const std::string before = p.Data();
        p.contents->ShowTextInRect("abcdefghijklmnopqrst", 10, 0, 50, 100, 80);
        EXPECT_EQ(p.Data(), before + "BT\n10 92 Td\n" + k.lines + "ET\n");
    }
}

TEST(ContentsTextTest, ShowTextAtWithoutAFontWritesNothingAndLeavesNoTextObject)
{
    TextPage p;
    PdfContents* c = p.contents;
    const std::string before = p.Data();
    PdfException e = Raised([&] { c->ShowTextAt(30, 40, "Z"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfContents::TextWidth current font has not been set.");
    EXPECT_EQ(p.Data(), before);
    EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);
    // The page goes on: paths and a later text are allowed.
    c->MoveTo(1, 2);
    c->EndPath();
    c->SetFont(p.font, 10);
    c->ShowTextAt(30, 40, "Z");
    EXPECT_EQ(p.Data(), before + "1 2 m\nn\n/F0 10 Tf\nBT\n30 40 Td\n(Z) Tj\nET\n");
}

TEST(ContentsTextTest, ShowTextInRectRefusesBeforeItWrites)
{
    TextPage p;
    PdfContents* c = p.contents;
    // An empty text does nothing, even with a path open.
    c->MoveTo(0, 0);
    c->ShowTextInRect("", 0, 0, 100, 100, 10);
    c->ShowTextInRect(nullptr, 0, 0, 100, 100, 10);
    EXPECT_EQ(p.Data(), "0 0 m\n");
    c->EndPath();
    const std::string before = p.Data();

    PdfException noFont = Raised([&] { c->ShowTextInRect("a", 0, 0, 100, 100, 10); });
    EXPECT_EQ(noFont.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);  // no text object left open
    EXPECT_EQ(p.Data(), before);

    c->SetFont(p.font, 10);
    const std::string withFont = p.Data();
    for (int maximum : {0, -1}) {
        PdfException e = Raised([&] { c->ShowTextInRect("a", 0, 0, 100, 100, maximum); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(p.Data(), withFont);
        EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);
    }
    c->BeginText();
    EXPECT_STREQ(Raised([&] { c->ShowTextInRect("a", 0, 0, 100, 100, 10); }).what(),
                 "ERROR: BeginText invalid graphics mode(2).");
}

// The operations that open a text object themselves check the position their Td would write
// before BT: a refused one writes nothing, leaves the mode as it was, and the page goes on.
TEST(ContentsTextTest, AComposedTextRefusesAnUnwritablePositionBeforeItOpensATextObject)
{
    struct Case {
        const char* label;
        Op show;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"ShowTextAt x", [](PdfContents* c) { c->ShowTextAt(40000, 10, "Z"); },
         "error: operator<<(const double d)[40000.000000]\n."},
        {"ShowTextAt y", [](PdfContents* c) { c->ShowTextAt(10, -32767.5, "Z"); },
         "error: operator<<(const double d)[-32767.500000]\n."},
        {"ShowTextAt NaN", [nan](PdfContents* c) { c->ShowTextAt(nan, 10, "Z"); },
         "error: operator<<(const double d)[nan]\n."},
        {"ShowTextAt empty text", [](PdfContents* c) { c->ShowTextAt(10, 99999, ""); },
         "error: operator<<(const double d)[99999.000000]\n."},
        {"ShowTextInRect left", [](PdfContents* c) { c->ShowTextInRect("ab", -40000, 0, 100, 100, 10); },
         "error: operator<<(const double d)[-40000.000000]\n."},
        // The first baseline is the top less the ascent: 8 below 32775 at size 10.
        {"ShowTextInRect top", [](PdfContents* c) { c->ShowTextInRect("ab", 0, 0, 100, 32775.5, 10); },
         "error: operator<<(const double d)[32767.500000]\n."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        TextPage p;
        PdfContents* c = p.contents;
        c->SetFont(p.font, 10);
        const std::string before = p.Data();
        PdfException e = Raised([&] { k.show(c); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_UNWRITABLE);
        EXPECT_STREQ(e.what(), k.message);
        EXPECT_EQ(p.Data(), before);
        EXPECT_EQ(c->GetGraphicsMode(), PDF_GMODE_PAGE);
        // Paths and a later text object are allowed, and the data holds no BT of the refusal.
        c->MoveTo(1, 2);
        c->EndPath();
        c->ShowTextAt(30, 40, "Z");
        EXPECT_EQ(p.Data(), before + "1 2 m\nn\nBT\n30 40 Td\n(Z) Tj\nET\n");
    }
    // In a path the mode is refused first, whatever the position.
    TextPage p;
    p.contents->SetFont(p.font, 10);
    p.contents->MoveTo(0, 0);
    EXPECT_STREQ(Raised([&] { p.contents->ShowTextAt(40000, 0, "Z"); }).what(),
                 "ERROR: BeginText invalid graphics mode(1).");
}
