// The page content stream: its registration by the page, the byte-exact
// line of every graphics operator, the graphics-mode checks, the value rules
// and the real range, and the drawing of XObjects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

using pdftest::MemStreamBytes;
using pdftest::AddTestImage;
using pdftest::Raised;
using pdftest::TestImage;
using pdftest::Written;
using pdftest::WrittenIndirect;

namespace {

// NaN and infinity must be refused like any out-of-range value, by both the value rules and the
// real-range check.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One page in a tree on a bare table.
struct Page {
    // Members are built in declaration order, so the xref exists before the font and XObject
    // managers take its address.
    PdfXref xref{nullptr};
    PdfFontMgr fonts{&xref};
    PdfXObjectMgr xobjects{&xref};
    PdfPages* root = nullptr;
    PdfPage* page = nullptr;
    PdfContents* contents = nullptr;

    Page()
    {
        // The table is initialised before the tree makes objects, which are then numbered from 1:
        // root, page, contents, Length.
        xref.Init();
        std::unique_ptr<PdfPages> made(new PdfPages(&xref, &fonts, &xobjects));
        root = made.release();
        root->Init();
        page = root->AddPage(-1);
        contents = page->GetContents();
    }
};

std::string Data(PdfContents* contents)
{
    // A fresh contents has no data stream yet, so an empty string stands for it and before/after
    // comparisons work the same in every mode.
    return contents->HasData() ? MemStreamBytes(*contents->GetData()) : std::string();
}

using Op = std::function<void(PdfContents*)>;

// Brings a fresh contents into a graphics mode with operators of its own.
void EnterMode(PdfContents* c, int mode)
{
    // Path mode is entered with "0 0 m", clip mode with "0 0 m" and "W"; page mode writes nothing.
    // ASSERT_EQ in this helper returns only from the helper, not from the calling test.
    if (mode == PDF_GMODE_PATH || mode == PDF_GMODE_CLIP)
        c->MoveTo(0, 0);
    if (mode == PDF_GMODE_CLIP)
        c->Clip();
    ASSERT_EQ(c->GetGraphicsMode(), mode);
}

TestImage* AddImage(PdfDoc& doc, const char* name)
{
    return AddTestImage(doc, PDF_COLOR_SPACE_DEVICE_GRAY, name);
}

}  // namespace

TEST(ContentsStream, PageMakesOneContentsNumberedBeforeItsLength)
{
    Page p;
    // root 1, page 2, contents 3, its Length 4
    EXPECT_EQ(p.contents->GetObjectId(), 3);
    // The Length is its own indirect number object, so its value can be filled in once the
    // stream's size is known.
    PdfObject* length = p.xref.FindObject(4);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetType(), PDF_OBJECT_TYPE_NUMBER);
    EXPECT_EQ(Written(*p.page->FindElement("Contents")->GetValue()), "3 0 R");
    EXPECT_EQ(Written(*p.contents->FindElement("Length")->GetValue()), "4 0 R");
    EXPECT_EQ(p.contents->GetPage(), p.page);
    EXPECT_EQ(p.contents->GetFontMgr(), &p.fonts);
    EXPECT_EQ(p.contents->GetXObjectMgr(), &p.xobjects);

    // A second call gives the same stream and adds no second PDF.
    EXPECT_EQ(p.page->GetContents(), p.contents);
    EXPECT_EQ(p.xref.GetCount(), 5);
    // The first GetContents also gives the page a ProcSet of /PDF, written with a space before the
    // closing bracket.
    EXPECT_EQ(Written(*p.page->GetResources()->GetElement("ProcSet")), "[/PDF ]");
    EXPECT_EQ(p.page->GetProcSets(), static_cast<unsigned int>(PDF_PROCSET_PDF));
}

TEST(ContentsStream, FreshStateMatchesTheDefaults)
{
    Page p;
    EXPECT_EQ(p.contents->GetGraphicsMode(), PDF_GMODE_PAGE);
    // Font size 10, line width 1 and miter limit 10 are the values a fresh contents starts with;
    // no font is set yet.
    EXPECT_EQ(p.contents->GetFontSize(), 10);
    EXPECT_EQ(p.contents->GetFont(), nullptr);
    EXPECT_EQ(p.contents->GetTextLeading(), 0);
    EXPECT_EQ(p.contents->GetTextPos().x, 0);
    EXPECT_EQ(p.contents->GetTextPos().y, 0);
    EXPECT_EQ(p.contents->GetLineWidth(), 1);
    EXPECT_EQ(p.contents->GetMiterLimit(), 10);
    EXPECT_FALSE(p.contents->HasData());
}

TEST(ContentsStream, WithoutOperatorsItIsWrittenAsAnEmptyStreamOfLengthZero)
{
    Page p;
    // With no data the stream has nothing between the keywords and its Length object holds 0.
    EXPECT_EQ(Written(*p.contents), "<<\r\n/Length 4 0 R\r\n>>\r\nstream\r\nendstream");
    EXPECT_EQ(WrittenIndirect(*p.xref.FindObject(4)), "4 0 obj\r\n0\r\nendobj\r\n");
}

TEST(ContentsStream, WrittenDataSetsItsIndirectLength)
{
    Page p;
    p.contents->GSave();
    p.contents->GRestore();
    // Operators are ended with a bare newline, not CRLF: "q\nQ\n" is 4 bytes, the value the Length
    // object then holds.
    EXPECT_EQ(Written(*p.contents), "<<\r\n/Length 4 0 R\r\n>>\r\nstream\r\nq\nQ\nendstream");
    EXPECT_EQ(WrittenIndirect(*p.xref.FindObject(4)), "4 0 obj\r\n4\r\nendobj\r\n");
}

TEST(ContentsStream, PageOutsideTheTreeGetsNoContents)
{
    Page p;
    // A page made directly on the table has no parent tree; asking it for contents must fail
    // without adding a Contents key or any object.
    std::unique_ptr<PdfPage> made(new PdfPage(&p.xref));
    PdfPage* loose = made.release();
    loose->Init();
    int objects = p.xref.GetCount();
    EXPECT_EQ(Raised([&] { loose->GetContents(); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(loose->FindElement("Contents"), nullptr);
    EXPECT_EQ(p.xref.GetCount(), objects);
}

TEST(ContentsOperators, EachOperatorWritesItsLineAndLeavesItsMode)
{
    struct Case {
        const char* label;
        int modeBefore;
        Op op;
        const char* line;
        int modeAfter;
    };
    // The mode numbers appear in the error messages of a later test: page 0, path 1, clip 3.
    const int P = PDF_GMODE_PAGE, B = PDF_GMODE_PATH, C = PDF_GMODE_CLIP;
    // Dash rules: equal on and off are written as [3], off 0 as [4], on 0 as [] with the phase
    // kept. Reals get at most five decimals: 1/3 gives 0.33333, 1e-6 gives 0. Whole-number colour
    // arguments are divided by 255: 128 gives 0.50196, 51 gives 0.2, while 1.0 writes 1.
    const std::vector<Case> cases = {
        // graphics state
        {"w 0", P, [](PdfContents* c) { c->SetLineWidth(0); }, "0 w\n", P},
        {"w real", P, [](PdfContents* c) { c->SetLineWidth(2.5); }, "2.5 w\n", P},
        {"J", P, [](PdfContents* c) { c->SetLineCap(1); }, "1 J\n", P},
        {"j", P, [](PdfContents* c) { c->SetLineJoin(2); }, "2 j\n", P},
        {"M 1", P, [](PdfContents* c) { c->SetMiterLimit(1); }, "1 M\n", P},
        {"d off", P, [](PdfContents* c) { c->SetDash(0, 0, 0); }, "[]0 d\n", P},
        {"d on off", P, [](PdfContents* c) { c->SetDash(3, 2, 0); }, "[3 2]0 d\n", P},
        {"d equal", P, [](PdfContents* c) { c->SetDash(3, 3, 1); }, "[3]1 d\n", P},
        {"d on only", P, [](PdfContents* c) { c->SetDash(4, 0, 0); }, "[4]0 d\n", P},
        {"d off only", P, [](PdfContents* c) { c->SetDash(0, 5, 2); }, "[]2 d\n", P},
        {"i 100", P, [](PdfContents* c) { c->SetFlat(100); }, "100 i\n", P},
        {"i 0", P, [](PdfContents* c) { c->SetFlat(0); }, "0 i\n", P},
        {"q", P, [](PdfContents* c) { c->GSave(); }, "q\n", P},
        {"Q", P, [](PdfContents* c) { c->GRestore(); }, "Q\n", P},
        {"cm", P, [](PdfContents* c) { c->Concat(612, 0, 0, 792, 0, 0); }, "612 0 0 792 0 0 cm\n", P},
        {"cm reals", P, [](PdfContents* c) { c->Concat(0.5, -1, 1.0 / 3, 1e-6, -32767, 32767); },
         "0.5 -1 0.33333 0 -32767 32767 cm\n", P},
        // paths
        {"m", P, [](PdfContents* c) { c->MoveTo(10, 20.25); }, "10 20.25 m\n", B},
        {"m in path", B, [](PdfContents* c) { c->MoveTo(1, 2); }, "1 2 m\n", B},
        {"re", P, [](PdfContents* c) { c->Rectangle(0, 0, 612, 792); }, "0 0 612 792 re\n", B},
        {"re in path", B, [](PdfContents* c) { c->Rectangle(1, 2, 3, 4); }, "1 2 3 4 re\n", B},
        {"l", B, [](PdfContents* c) { c->LineTo(30, 40); }, "30 40 l\n", B},
        {"c", B, [](PdfContents* c) { c->CurveTo(1, 2, 3, 4, 5, 6); }, "1 2 3 4 5 6 c\n", B},
        {"v", B, [](PdfContents* c) { c->CurveTo2(1, 2, 3, 4); }, "1 2 3 4 v\n", B},
        {"y", B, [](PdfContents* c) { c->CurveTo3(1, 2, 3, 4); }, "1 2 3 4 y\n", B},
        {"h", B, [](PdfContents* c) { c->ClosePath(); }, "h\n", B},
        // painting, from a path and from a clipping path
        {"S", B, [](PdfContents* c) { c->Stroke(); }, "S\n", P},
        {"s", B, [](PdfContents* c) { c->ClosePathStroke(); }, "s\n", P},
        {"f", B, [](PdfContents* c) { c->Fill(); }, "f\n", P},
        {"f*", B, [](PdfContents* c) { c->Eofill(); }, "f*\n", P},
        {"B", B, [](PdfContents* c) { c->FillStroke(); }, "B\n", P},
        {"B*", B, [](PdfContents* c) { c->EofillStroke(); }, "B*\n", P},
        {"b", B, [](PdfContents* c) { c->ClosePathFillStroke(); }, "b\n", P},
        {"b*", B, [](PdfContents* c) { c->ClosePathEofillStroke(); }, "b*\n", P},
        {"n", B, [](PdfContents* c) { c->EndPath(); }, "n\n", P},
        {"S clip", C, [](PdfContents* c) { c->Stroke(); }, "S\n", P},
        {"f clip", C, [](PdfContents* c) { c->Fill(); }, "f\n", P},
        {"b* clip", C, [](PdfContents* c) { c->ClosePathEofillStroke(); }, "b*\n", P},
        {"n clip", C, [](PdfContents* c) { c->EndPath(); }, "n\n", P},
        // clipping
        {"W", B, [](PdfContents* c) { c->Clip(); }, "W\n", C},
        {"W*", B, [](PdfContents* c) { c->Eolip(); }, "W*\n", C},
        // colours
        {"g", P, [](PdfContents* c) { c->SetGrayFill(1); }, "1 g\n", P},
        {"G", P, [](PdfContents* c) { c->SetGrayStroke(0); }, "0 G\n", P},
        {"rg", P, [](PdfContents* c) { c->SetRGBFill(1.0, 0.5, 0.0); }, "1 0.5 0 rg\n", P},
        {"rg ints", P, [](PdfContents* c) { c->SetRGBFill(255, 128, 0); }, "1 0.50196 0 rg\n", P},
        {"RG", P, [](PdfContents* c) { c->SetRGBStroke(0.2, 0.4, 0.6); }, "0.2 0.4 0.6 RG\n", P},
        {"RG ints", P, [](PdfContents* c) { c->SetRGBStroke(0, 51, 255); }, "0 0.2 1 RG\n", P},
        {"k", P, [](PdfContents* c) { c->SetCMYKFill(0, 0.1, 0.25, 1); }, "0 0.1 0.25 1 k\n", P},
        {"K", P, [](PdfContents* c) { c->SetCMYKStroke(1, 0, 0.5, 0); }, "1 0 0.5 0 K\n", P},
    };
    // Each case gets a fresh Page so lines from earlier cases do not build up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Page p;
        EnterMode(p.contents, c.modeBefore);
        // before holds what EnterMode wrote, such as "0 0 m\n"; the operator must append exactly
        // its own line.
        std::string before = Data(p.contents);
        c.op(p.contents);
        EXPECT_EQ(Data(p.contents), before + c.line);
        EXPECT_EQ(p.contents->GetGraphicsMode(), c.modeAfter);
    }
}

TEST(ContentsOperators, StateOperatorsRecordWhatTheyWrote)
{
    Page p;
    p.contents->SetLineWidth(0.75);
    p.contents->SetLineCap(2);
    p.contents->SetLineJoin(1);
    p.contents->SetMiterLimit(4);
    p.contents->SetFlat(50);
    p.contents->SetGrayFill(0.25);
    p.contents->SetGrayStroke(0.5);
    p.contents->SetDash(3, 3, 1);
    EXPECT_EQ(p.contents->GetLineWidth(), 0.75);
    EXPECT_EQ(p.contents->GetLineCap(), 2u);
    EXPECT_EQ(p.contents->GetLineJoin(), 1u);
    EXPECT_EQ(p.contents->GetMiterLimit(), 4);
    EXPECT_EQ(p.contents->GetFlat(), 50u);
    EXPECT_EQ(p.contents->GetGrayFill(), 0.25);
    EXPECT_EQ(p.contents->GetGrayStroke(), 0.5);
    // Equal on and off are kept as on alone.
    EXPECT_EQ(p.contents->GetDashOn(), 3u);
    EXPECT_EQ(p.contents->GetDashOff(), 0u);
    EXPECT_EQ(p.contents->GetDashPhase(), 1u);
    // With on 0 the recorded off is 0 too, matching the "[]2 d" line, even though 5 was given.
    p.contents->SetDash(0, 5, 2);
    EXPECT_EQ(p.contents->GetDashOff(), 0u);
    // Unequal on and off keep the off value.
    p.contents->SetDash(3, 2, 0);
    EXPECT_EQ(p.contents->GetDashOff(), 2u);
}

// The number in each message is the mode the contents was in when the call was refused.
TEST(ContentsOperators, WrongGraphicsModeIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        int mode;
        Op op;
        const char* message;
    };
    const int P = PDF_GMODE_PAGE, B = PDF_GMODE_PATH, C = PDF_GMODE_CLIP;
    const std::vector<Case> cases = {
        {P, [](PdfContents* c) { c->LineTo(1, 1); }, "ERROR: LineTo invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->Stroke(); }, "ERROR: Stroke invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->ClosePathEofillStroke(); }, "ERROR: ClosePathEofillStroke invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->EndPath(); }, "ERROR: EndPath invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->Eolip(); }, "ERROR: Eolip invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->ClosePath(); }, "ERROR: ClosePath invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->CurveTo(1, 2, 3, 4, 5, 6); }, "ERROR: CurveTo invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->CurveTo2(1, 2, 3, 4); }, "ERROR: CurveTo2 invalid graphics mode(0)."},
        {P, [](PdfContents* c) { c->CurveTo3(1, 2, 3, 4); }, "ERROR: CurveTo3 invalid graphics mode(0)."},
        {B, [](PdfContents* c) { c->GSave(); }, "ERROR: GSave invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->GRestore(); }, "ERROR: GRestore invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->Concat(1, 0, 0, 1, 0, 0); }, "ERROR: Concat invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->SetLineWidth(1); }, "ERROR: SetLineWidth invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->SetDash(1, 1, 0); }, "ERROR: SetDash invalid graphics mode(1)."},
        // The mode is tested before the value.
        {B, [](PdfContents* c) { c->SetGrayFill(1.5); }, "ERROR: SetGrayFill invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->SetRGBFill(300, 0, 0); }, "ERROR: SetRGBFill invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->SetRGBStroke(0, 0, 0); }, "ERROR: SetRGBStroke invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->SetCMYKFill(0, 0, 0, 0); }, "ERROR: SetCMYKFill invalid graphics mode(1)."},
        {B, [](PdfContents* c) { c->ExecuteXObject("Im1"); }, "ERROR: ExecuteXObject invalid graphics mode(1)."},
        {C, [](PdfContents* c) { c->LineTo(1, 1); }, "ERROR: LineTo invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->Clip(); }, "ERROR: Clip invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->MoveTo(0, 0); }, "ERROR: MoveTo invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->Rectangle(0, 0, 1, 1); }, "ERROR: Rectangle invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetFlat(1); }, "ERROR: SetFlat invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetMiterLimit(2); }, "ERROR: SetMiterLimit invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetLineCap(0); }, "ERROR: SetLineCap invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetLineJoin(0); }, "ERROR: SetLineJoin invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetGrayStroke(0); }, "ERROR: SetGrayStroke invalid graphics mode(3)."},
        {C, [](PdfContents* c) { c->SetCMYKStroke(0, 0, 0, 0); }, "ERROR: SetCMYKStroke invalid graphics mode(3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Page p;
        EnterMode(p.contents, c.mode);
        std::string before = Data(p.contents);
        // The test gets the exception raised by the call.
        PdfException e = Raised([&] { c.op(p.contents); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), c.message);
        // Nothing is written and the mode is unchanged, so the check comes before any output.
        EXPECT_EQ(Data(p.contents), before);
        EXPECT_EQ(p.contents->GetGraphicsMode(), c.mode);
    }
}

TEST(ContentsOperators, ValueRulesRaiseSixAndChangeNothing)
{
    struct Case {
        Op op;
        const char* message;  // NULL: only the code is checked
    };
    const std::vector<Case> cases = {
        {[](PdfContents* c) { c->SetLineWidth(-0.5); }, "ERROR: SetLineWidth invalid value(0)."},
        {[](PdfContents* c) { c->SetLineWidth(-3.7); }, "ERROR: SetLineWidth invalid value(-3)."},
        {[](PdfContents* c) { c->SetLineWidth(kNaN); }, nullptr},
        {[](PdfContents* c) { c->SetLineWidth(-1e300); }, nullptr},
        {[](PdfContents* c) { c->SetLineWidth(-std::numeric_limits<double>::infinity()); }, nullptr},
        {[](PdfContents* c) { c->SetMiterLimit(0.99); }, nullptr},
        {[](PdfContents* c) { c->SetMiterLimit(kNaN); }, nullptr},
        {[](PdfContents* c) { c->SetFlat(101); },
         "ERROR: PdfContents::SetFlat flatness must be between 0 to 100.(101).\n"},
        {[](PdfContents* c) { c->SetGrayFill(1.5); }, "ERROR: SetGrayFill out of range(1.500000)"},
        {[](PdfContents* c) { c->SetGrayFill(kNaN); }, nullptr},
        {[](PdfContents* c) { c->SetGrayStroke(-0.1); }, "ERROR: SetGrayStroke out of range(-0.100000)."},
        {[](PdfContents* c) { c->SetRGBFill(256, 0, 0); }, "ERROR: SetRGBFill out of range(1.003922:0.000000:0.000000)."},
        {[](PdfContents* c) { c->SetRGBFill(0, -1, 0); }, "ERROR: SetRGBFill out of range(0.000000:-0.003922:0.000000)."},
        {[](PdfContents* c) { c->SetRGBFill(0.5, kNaN, 0.5); }, nullptr},
        {[](PdfContents* c) { c->SetRGBStroke(0.0, 0.0, 1.01); }, "ERROR: SetRGBStroke out of range(0.000000:0.000000:1.010000)."},
        {[](PdfContents* c) { c->SetRGBStroke(0, 0, 256); }, "ERROR: SetRGBStroke out of range(0.000000:0.000000:1.003922)."},
        {[](PdfContents* c) { c->SetCMYKFill(0, 0, 0, 1.2); },
         "ERROR: SetCYMKFill out of range(0.000000:0.000000:0.000000:1.200000)."},
        {[](PdfContents* c) { c->SetCMYKStroke(-0.5, 0, 0, 0); },
         "ERROR: SetCMYKStroke out of range(-0.500000:0.000000:0.000000:0.000000)."},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        Page p;
        PdfException e = Raised([&] { cases[i].op(p.contents); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_RANGE);
        if (cases[i].message != nullptr) {
            EXPECT_STREQ(e.what(), cases[i].message);
        }
        // Every getter still holds its fresh value, so a refused call records nothing.
        EXPECT_FALSE(p.contents->HasData());
        EXPECT_EQ(p.contents->GetLineWidth(), 1);
        EXPECT_EQ(p.contents->GetMiterLimit(), 10);
        EXPECT_EQ(p.contents->GetFlat(), 0u);
        EXPECT_EQ(p.contents->GetGrayFill(), 0);
        EXPECT_EQ(p.contents->GetGrayStroke(), 0);
    }
}

// Operands beyond ±32767 or not finite give PDF_ERR_UNWRITABLE: 40000, -32768 and 32767.5 are all
// refused. Every operand is checked before any byte is written, so no partial line such as "1 0 0
// 1 " is left behind.
TEST(ContentsOperators, RealsOutsideTheRealFormatAreRefusedWithoutAPartialLine)
{
    struct Case {
        int mode;
        Op op;
    };
    const int P = PDF_GMODE_PAGE, B = PDF_GMODE_PATH;
    const std::vector<Case> cases = {
        {P, [](PdfContents* c) { c->Concat(1, 0, 0, 1, 40000, 0); }},
        {P, [](PdfContents* c) { c->MoveTo(0, kNaN); }},
        {P, [](PdfContents* c) { c->Rectangle(0, 0, 0, inf); }},
        {B, [](PdfContents* c) { c->LineTo(10, -32768); }},
        {B, [](PdfContents* c) { c->CurveTo(1, 2, 3, 4, 5, 1e9); }},
        {B, [](PdfContents* c) { c->CurveTo2(1, 2, 3, 32767.5); }},
        {B, [](PdfContents* c) { c->CurveTo3(-inf, 2, 3, 4); }},
        {P, [](PdfContents* c) { c->SetLineWidth(40000); }},
        {P, [](PdfContents* c) { c->SetLineWidth(1e20); }},  // beyond int too: refused, not cut
        {P, [](PdfContents* c) { c->SetLineWidth(inf); }},
        {P, [](PdfContents* c) { c->SetMiterLimit(1e10); }},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        Page p;
        EnterMode(p.contents, cases[i].mode);
        std::string before = Data(p.contents);
        EXPECT_EQ(Raised([&] { cases[i].op(p.contents); }).GetCode(), PDF_ERR_UNWRITABLE);
        EXPECT_EQ(Data(p.contents), before);
        EXPECT_EQ(p.contents->GetGraphicsMode(), cases[i].mode);
        EXPECT_EQ(p.contents->GetLineWidth(), 1);
        EXPECT_EQ(p.contents->GetMiterLimit(), 10);
    }
    // The bounds themselves are written.
    Page p;
    // Exactly ±32767 is still inside the range and is written as is.
    p.contents->MoveTo(32767, -32767);
    EXPECT_EQ(Data(p.contents), "32767 -32767 m\n");
}

// Once W is written, only a painting operator is accepted, here n; the refused LineTo and second
// Clip write nothing, as the final bytes show.
TEST(ContentsOperators, ClippingPathWaitsForItsPaintingOperator)
{
    Page p;
    p.contents->MoveTo(0, 0);
    p.contents->Rectangle(0, 0, 10, 10);  // allowed right after MoveTo
    p.contents->Clip();
    EXPECT_EQ(Raised([&] { p.contents->LineTo(1, 1); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { p.contents->Clip(); }).GetCode(), PDF_ERR_INVALID);
    p.contents->EndPath();
    EXPECT_EQ(p.contents->GetGraphicsMode(), PDF_GMODE_PAGE);
    EXPECT_EQ(Data(p.contents), "0 0 m\n0 0 10 10 re\nW\nn\n");
}

// ---- XObjects, on a real document ----

struct DocPage {
    // A full document is needed so that images can be registered with its XObject manager and
    // found by name.
    PdfDoc doc;
    PdfPage* page = nullptr;
    PdfContents* contents = nullptr;
    DocPage()
    {
        doc.CreateDocument();
        page = doc.AddPage();
        page->SetSize(612, 792);
        contents = page->GetContents();
    }
};

// q, a cm scaling the image's unit square to 612 by 792, Do and Q draw the image over the whole
// page.
TEST(ContentsXObjects, ConverterPageIsFourLinesAndOneResource)
{
    DocPage d;
    TestImage* image = AddImage(d.doc, "Im1");
    d.contents->GSave();
    d.contents->Concat(612, 0, 0, 792, 0, 0);
    d.contents->ExecuteXObject(image);
    d.contents->GRestore();
    EXPECT_EQ(Data(d.contents), "q\n612 0 0 792 0 0 cm\n/Im1 Do\nQ\n");

    // Keys come out in insertion order; Contents is last because the constructor asks for the
    // contents after SetSize has added MediaBox.
    std::vector<std::string> keys;
    for (int i = 0; i < d.page->GetCount(); i++)
        keys.push_back(d.page->GetKeyAt(i));
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Parent", "Resources", "MediaBox", "Contents"}));
    // Drawing a grey image adds ImageB to the ProcSet and an Im1 entry that refers to the image's
    // object number.
    EXPECT_EQ(Written(*d.page->GetResources()),
              "<<\r\n/ProcSet [/PDF /ImageB ]\r\n/XObject <<\r\n/Im1 " + std::to_string(image->GetObjectId()) +
                  " 0 R\r\n>>\r\n>>");
}

TEST(ContentsXObjects, SecondUseWritesAgainButEntersOnce)
{
    DocPage d;
    TestImage* image = AddImage(d.doc, "Im1");
    d.contents->ExecuteXObject(image);
    // The second call, by name, finds the entry the first call made, so the XObject dictionary
    // still holds one entry.
    d.contents->ExecuteXObject("Im1");
    EXPECT_EQ(Data(d.contents), "/Im1 Do\n/Im1 Do\n");
    EXPECT_EQ(d.page->GetResourceElement("XObject")->GetCount(), 1);
}

TEST(ContentsXObjects, ResourceNameOfThePageIsUsedAndEscaped)
{
    DocPage d;
    // Bytes outside the regular name characters are written as #hh: the space as #20 and '#' as
    // #23.
    TestImage* spaced = AddImage(d.doc, "Page image#1");
    d.contents->ExecuteXObject(spaced);
    TestImage* renamed = AddImage(d.doc, "Im2");
    // Registering the image on the page as Logo makes the page's name win over the document name
    // Im2.
    d.page->AddXObjectToResources(renamed, "Logo");
    d.contents->ExecuteXObject(renamed);
    EXPECT_EQ(Data(d.contents), "/Page#20image#231 Do\n/Logo Do\n");
}

TEST(ContentsXObjects, UnknownUnregisteredForeignOrNullXObjectsAreRefused)
{
    DocPage d;
    AddImage(d.doc, "Im1");
    PdfDoc other;
    other.CreateDocument();
    TestImage* foreign = AddImage(other, "Im1");
    // Built for the document but never added to it.
    std::unique_ptr<TestImage> unregistered(new TestImage(&d.doc, PDF_COLOR_SPACE_DEVICE_RGB));

    struct Case {
        Op op;
        const char* message;  // NULL: only the code is checked
    };
    // Lookup by name is case-sensitive, so "im1" is not found. Every case is refused with
    // PDF_ERR_INVALID, nothing is written and the page gains no XObject entry or ProcSet.
    const std::vector<Case> cases = {
        {[](PdfContents* c) { c->ExecuteXObject("X1"); }, "ERROR: XObject[X1] is not found."},
        {[](PdfContents* c) { c->ExecuteXObject("im1"); }, "ERROR: XObject[im1] is not found."},
        {[](PdfContents* c) { c->ExecuteXObject(static_cast<const char*>(nullptr)); }, nullptr},
        {[](PdfContents* c) { c->ExecuteXObject(static_cast<PdfXObject*>(nullptr)); }, "ERROR: Invalid XObject."},
        {[&](PdfContents* c) { c->ExecuteXObject(unregistered.get()); }, nullptr},
        {[&](PdfContents* c) { c->ExecuteXObject(foreign); }, nullptr},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        PdfException e = Raised([&] { cases[i].op(d.contents); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        if (cases[i].message != nullptr) {
            EXPECT_STREQ(e.what(), cases[i].message);
        }
        EXPECT_FALSE(d.contents->HasData());
        EXPECT_EQ(d.page->GetResourceElement("XObject")->GetCount(), 0);
        EXPECT_EQ(d.page->GetProcSets(), static_cast<unsigned int>(PDF_PROCSET_PDF));
    }
}

TEST(ContentsXObjects, ResourceNameTakenByAnotherXObjectPassesItsError)
{
    DocPage d;
    TestImage* first = AddImage(d.doc, "A");
    TestImage* second = AddImage(d.doc, "B");
    // The page name A is already taken by the second image, so drawing the first, named A, raises
    // the duplicate error and writes nothing.
    d.page->AddXObjectToResources(second, "A");
    PdfException e = Raised([&] { d.contents->ExecuteXObject(first); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: duplicate XObject-name[A].");
    EXPECT_FALSE(d.contents->HasData());
}
