// Type 0 fonts: the CID font definition's widths, the three dictionaries a
// Type 0 font is written as, the width count through the CMap, and what
// PdfDoc::AddType0Font refuses before it hands anything over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CIDFontFixtures.h"
#include "PdfTestUtil.h"

namespace {

using pdftest::Raised;
using pdftest::TestCIDFontDef;

// 0x81..0x9F start a two-byte code; CIDs: 'A'..'C' 1..3, space 4,
// 0x8140.. 100.., 0x8120 (a second byte of 0x20) 200.
class TestCMap : public PdfCMap {
public:
    // The CMap keeps the name pointer as given and does not copy it, so the string must outlive
    // the CMap; tests pass literals, nullptr or "" to exercise AddType0Font's name checks.
    explicit TestCMap(const char* name = "Test-H", int writingMode = 0) : name_(name), writingMode_(writingMode) {
        // A code that none of these ranges covers, such as 'Z' or 0x8100, counts as CID 0 in
        // CharWidthsThroughTheCMap and so measures DW.
        const PdfCIDRange ranges[] = {{'A', 'C', 1}, {' ', ' ', 4}, {0x8140, 0x817E, 100}, {0x8120, 0x8120, 200},
                                      {0xFFFF, 0xFFFF, 0}};
        SetCIDRanges(ranges);
        SetCIDSystemInfo("Adobe", "Japan1", 2);
    }
    const char* GetCMapName() const override { return name_; }
    // The loop runs to the terminating zero, so types needs one slot per byte before it. Any byte
    // that follows a lead counts as a trail, even when it is a space or another lead. For example,
    // "\x81\x40\x81\x41" gives LEAD TRAIL LEAD TRAIL and "A\x81\x20" gives SINGLE LEAD TRAIL. A
    // lead in the last position is reported without a trail.
    void GetByteTypes(const unsigned char* text, int* types) const override {
        bool trail = false;
        for (int i = 0; text[i] != 0; i++) {
            bool lead = !trail && text[i] >= 0x81 && text[i] <= 0x9F;
            types[i] = trail ? PDF_BYTE_TYPE_TRAIL : lead ? PDF_BYTE_TYPE_LEAD : PDF_BYTE_TYPE_SINGLE;
            trail = lead;
        }
    }
    int GetWritingMode() const override { return writingMode_; }

private:
    const char* name_;
    int writingMode_;
};

// The ranges and system info come from TestCMap, so AddType0Font accepts this CMap and the failure
// appears only when text is measured.
class FailingCMap : public TestCMap {
public:
    void GetByteTypes(const unsigned char*, int*) const override {
        throw PdfException(PDF_ERR_INVALID, "ERROR: FailingCMap::GetByteTypes refused.");
    }
};

// CIDs 1..3 measure 500, CID 4 250, CIDs 100.. 1000 (DW), CID 101 800.
TestCIDFontDef* MeasuredDef() {
    // The caller owns the returned pointer: Type0Doc hands it to AddType0Font, and
    // SetAttributesRefusals wraps it in a unique_ptr. CID 100 has no entry and falls back to DW
    // 1000, while CID 101 takes 800 from the one-element array.
    auto* def = new TestCIDFontDef("TestMincho");
    def->AddWidthRange(1, 3, 500);
    def->AddWidthRange(4, 4, 250);
    const int widths[] = {800};
    def->AddWidthArray(101, 101, widths);
    return def;
}

// Each construction opens a document and adds a single Type 0 font. The default argument creates a
// new TestCMap, which goes to AddType0Font together with def. The font pointer is a downcast of
// the manager entry at the returned index.
struct Type0Doc {
    PdfDoc doc;
    PdfType0Font* font = nullptr;

    explicit Type0Doc(PdfCIDFontDef* def, PdfCMap* cmap = new TestCMap(), const char* name = "JP") {
        doc.CreateDocument();
        int index = doc.AddType0Font(def, name, cmap);
        font = static_cast<PdfType0Font*>(doc.GetFontMgr()->GetFont(index));
    }
    // The result of FindObject is dereferenced, so number must name an object that is already in
    // the table.
    std::string Object(int number) { return pdftest::Written(*doc.GetXref()->FindObject(number)); }
};

// With a widths vector, the vector gets one slot per byte before the first zero, each preset to
// -7, so any slot CharWidths leaves unwritten still reads -7 (see
// BeforeItsAttributesAFontMeasuresNothing).
PdfTextWidth Measure(PdfFont& font, const char* text, std::vector<int>* widths = nullptr) {
    if (widths == nullptr) return font.TextWidth(text);
    widths->assign(std::string(text).size(), -7);
    return font.CharWidths(text, widths->data());
}

}  // namespace

TEST(CIDFontDef, StartValues) {
    TestCIDFontDef def;
    EXPECT_EQ(def.GetAscent(), 0);
    EXPECT_EQ(def.GetDescent(), 0);
    EXPECT_EQ(def.GetCapHeight(), 0);
    EXPECT_EQ(def.GetFlags(), 0);
    PdfBox box = def.GetFontBBox();
    // Bitwise OR of the four sides is zero only when every side is zero.
    EXPECT_EQ(box.left | box.bottom | box.right | box.top, 0);
    EXPECT_EQ(def.GetItalicAngle(), 0);
    EXPECT_EQ(def.GetStemV(), 0);
    EXPECT_EQ(def.GetMissingWidth(), 0);
    EXPECT_EQ(def.GetDW(), 1000);
    int y = 0, displacement = 0;
    def.GetDW2(&y, &displacement);
    EXPECT_EQ(y, 880);
    EXPECT_EQ(displacement, -1000);
    EXPECT_EQ(def.GetFontName(), nullptr);
    EXPECT_EQ(def.GetWidthCount(), 0);
    EXPECT_EQ(def.GetWidthEntry(0), nullptr);
    EXPECT_EQ(def.GetWidth(0), 1000);
    EXPECT_EQ(def.GetAutoPtrKind(), 0);
}

// Entries are searched in the order they were added, and the first entry covering the CID wins.
// CIDs 15 and 16 lie in both the range 10..20 and the array 15..16, so they get 500. Because
// widths[0] was set to 1 before the second AddWidthArray, CID 30 reads 1 and CID 31 reads 700. CID
// 65546 reads 500 because only its low 16 bits, 10, are looked up.
TEST(CIDFontDef, TheFirstCoveringEntryGivesTheWidth) {
    TestCIDFontDef def;
    def.SetDW(900);
    ASSERT_TRUE(def.AddWidthRange(10, 20, 500));
    int widths[] = {600, 700};
    ASSERT_TRUE(def.AddWidthArray(15, 16, widths));
    widths[0] = 1;  // the definition keeps its own copy
    ASSERT_TRUE(def.AddWidthArray(30, 31, widths + 1 - 1));
    ASSERT_TRUE(def.AddWidthRange(45, 40, 111));  // reversed: covers nothing
    ASSERT_TRUE(def.AddWidthArray(50, 49, nullptr));  // empty array: covers nothing, needs no widths
    // The reversed and empty entries are stored and counted even though they cover no CID.
    ASSERT_EQ(def.GetWidthCount(), 5);
    const PdfCIDWidthEntry* array = def.GetWidthEntry(1);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->kind, PDF_CID_WIDTH_ARRAY);
    // The value is still 600 after widths[0] became 1, which shows the stored array is a copy.
    EXPECT_EQ(array->widths[0], 600);

    const struct {
        int cid;
        int width;
    } cases[] = {
        {9, 900},   {10, 500},  {15, 500}, {16, 500}, {20, 500}, {21, 900},  // the range is first
        {30, 1},    {31, 700},  {32, 900}, {42, 900}, {49, 900}, {50, 900},  // reversed and empty entries
        {65536 + 10, 500},                                                  // CIDs are 16 bits
    };
    for (const auto& c : cases) EXPECT_EQ(def.GetWidth(c.cid), c.width) << "CID " << c.cid;

    // With the array added first, CID 16 reads 700 from the array and CID 17 reads 500 from the
    // range. CID 0xFFFF falls back to the starting DW of 1000 because SetDW was not called on this
    // definition.
    TestCIDFontDef arrayFirst;
    arrayFirst.AddWidthArray(15, 16, widths);
    arrayFirst.AddWidthRange(10, 20, 500);
    EXPECT_EQ(arrayFirst.GetWidth(16), 700);
    EXPECT_EQ(arrayFirst.GetWidth(17), 500);
    EXPECT_EQ(arrayFirst.GetWidth(0xFFFF), 1000);
}

// A null width list is refused whenever the span covers at least one CID, unlike the empty span
// 50..49. Nothing is stored, so lookups still give DW.
TEST(CIDFontDef, AnArrayWithoutWidthsIsRefused) {
    TestCIDFontDef def;
    EXPECT_FALSE(def.AddWidthArray(1, 1, nullptr));
    EXPECT_FALSE(def.AddWidthArray(0, 0xFFFF, nullptr));
    EXPECT_EQ(def.GetWidthCount(), 0);
    EXPECT_EQ(def.GetWidth(1), 1000);
}

// The source may point into the held string, either the whole of it or a suffix such as held + 3,
// so the copy has to be made before the old buffer is freed. A null source clears the pointer, and
// a null target is ignored without failing.
TEST(CIDFontDef, ReplaceStringCopiesBeforeItFrees) {
    char* held = nullptr;
    PdfCIDFontDef::ReplaceString(&held, "Mincho");
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held, "Mincho");
    PdfCIDFontDef::ReplaceString(&held, held);  // its own copy: read before it is freed
    EXPECT_STREQ(held, "Mincho");
    PdfCIDFontDef::ReplaceString(&held, held + 3);
    EXPECT_STREQ(held, "cho");
    PdfCIDFontDef::ReplaceString(&held, nullptr);
    EXPECT_EQ(held, nullptr);
    PdfCIDFontDef::ReplaceString(nullptr, "ignored");
}

TEST(Type0Font, AddType0FontWritesThreeConsecutiveObjects) {
    auto* def = MeasuredDef();
    // The written descriptor shows the argument order: ascent, descent, cap height, flags, box,
    // italic angle, StemV, missing width.
    def->SetMetrics(880, -120, 700, 4, PdfBox(0, -120, 1000, 880), 0, 80, 500);
    Type0Doc d(def);
    ASSERT_NE(d.font, nullptr);
    const int number = d.font->GetObjectId();
    EXPECT_EQ(number, 4);  // after catalog, page tree and information dictionary
    EXPECT_STREQ(d.font->GetName(), "JP");
    EXPECT_EQ(d.doc.GetFontMgr()->FindFont("JP"), d.font);
    EXPECT_TRUE(d.font->HasAttributes());
    EXPECT_EQ(d.font->GetDescendant()->GetObjectId(), number + 1);
    EXPECT_EQ(d.font->GetDescendant()->GetFontDescriptor()->GetObjectId(), number + 2);
    // A count of 7 with the font at 4 means the descendant at 5 and the descriptor at 6 are the
    // last objects in the table.
    EXPECT_EQ(d.doc.GetXref()->GetCount(), number + 3);
    EXPECT_EQ(d.font->GetAscent(), 880);
    EXPECT_EQ(d.font->GetDescent(), -120);
    EXPECT_EQ(d.font->GetDescendant()->GetName(), nullptr);  // the descendant is never registered

    // /Encoding takes the CMap's name and /BaseFont takes the definition's font name.
    EXPECT_EQ(d.Object(4),
              "<<\r\n/Type /Font\r\n/Subtype /Type0\r\n/Encoding /Test-H\r\n/BaseFont /TestMincho\r\n"
              "/DescendantFonts [5 0 R ]\r\n>>");
    // A range is written as "first last width" and an array as "first [widths]", in the order they
    // were added. /DW and /DW2 keep their starting values because MeasuredDef does not change
    // them.
    EXPECT_EQ(d.Object(5),
              "<<\r\n/Type /Font\r\n/Subtype /CIDFontType0\r\n/BaseFont /TestMincho\r\n/DW 1000\r\n"
              "/DW2 [880 -1000 ]\r\n/W [1 3 500 4 4 250 101 [800 ] ]\r\n/FontDescriptor 6 0 R\r\n"
              "/CIDSystemInfo <<\r\n/Registry (Adobe)\r\n/Ordering (Japan1)\r\n/Supplement 2\r\n>>\r\n>>");
    EXPECT_EQ(d.Object(6),
              "<<\r\n/Type /FontDescriptor\r\n/FontName /TestMincho\r\n/Ascent 880\r\n/Descent -120\r\n"
              "/CapHeight 700\r\n/MissingWidth 500\r\n/Flags 4\r\n/FontBBox [0 -120 1000 880 ]\r\n"
              "/ItalicAngle 0\r\n/StemV 80\r\n>>");
}

// A null font name is written as a bare "/". Measuring "AB\x81\x40\x81\x41" gives 4000, which is
// four codes times DW 1000, because no width entry exists.
TEST(Type0Font, ADefinitionWithStartValues) {
    Type0Doc d(new TestCIDFontDef());
    EXPECT_NE(d.Object(4).find("/BaseFont /\r\n/DescendantFonts"), std::string::npos) << d.Object(4);
    EXPECT_EQ(d.Object(5),
              "<<\r\n/Type /Font\r\n/Subtype /CIDFontType0\r\n/BaseFont /\r\n/DW 1000\r\n/DW2 [880 -1000 ]\r\n"
              "/W []\r\n/FontDescriptor 6 0 R\r\n"
              "/CIDSystemInfo <<\r\n/Registry (Adobe)\r\n/Ordering (Japan1)\r\n/Supplement 2\r\n>>\r\n>>");
    EXPECT_EQ(d.Object(6),
              "<<\r\n/Type /FontDescriptor\r\n/FontName /\r\n/Ascent 0\r\n/Descent 0\r\n/CapHeight 0\r\n"
              "/MissingWidth 0\r\n/Flags 0\r\n/FontBBox [0 0 0 0 ]\r\n/ItalicAngle 0\r\n/StemV 0\r\n>>");
    // Every CID measures DW: A, B and two two-byte codes.
    EXPECT_EQ(Measure(*d.font, "AB\x81\x40\x81\x41").width, 4000);
}

// The range and the overlapping array are both written. GetWidth(15) still reads 500 because the
// range comes first.
TEST(Type0Font, TheWidthArrayOfARangeAndAnArray) {
    auto* def = new TestCIDFontDef("W");
    def->AddWidthRange(10, 20, 500);
    const int widths[] = {600, 700};
    def->AddWidthArray(15, 16, widths);
    Type0Doc d(def);
    EXPECT_NE(d.Object(5).find("/W [10 20 500 15 [600 700 ] ]\r\n"), std::string::npos) << d.Object(5);
    EXPECT_EQ(d.font->GetDescendant()->GetWidth(15), 500);
}

// Traces: "\x81\x40\x81\x41" gives 0x8140 → CID 100 → DW 1000 plus 0x8141 → CID 101 → 800, so
// 1800. The width goes on the lead slot and 0 on the trail slot. "A\x81\x20 " gives 500 + CID 200
// at DW 1000 + space 250 = 1750. The count is a byte count, not a glyph count.
TEST(Type0Font, CharWidthsThroughTheCMap) {
    Type0Doc d(MeasuredDef());
    const struct {
        const char* text;
        int count, spaces, width;
        std::vector<int> widths;
    } cases[] = {
        {"ABC", 3, 0, 1500, {500, 500, 500}},
        {"\x81\x40\x81\x41", 4, 0, 1800, {1000, 0, 800, 0}},  // two two-byte codes: w1 0 w2 0
        {"A B", 3, 1, 1250, {500, 250, 500}},
        // The space count holds one-byte spaces only, not a second byte of 0x20.
        {"A\x81\x20 ", 4, 1, 500 + 1000 + 250, {500, 1000, 0, 250}},
        {"  ", 2, 2, 500, {250, 250}},
        {"Z", 1, 0, 1000, {1000}},        // CID 0, no entry: DW
        {"A\x81", 2, 0, 1500, {500, 1000}},  // a lead byte at the end pairs with the zero byte
    };
    // Each case is measured twice, once through TextWidth and once through CharWidths, and the two
    // must agree on the total width.
    for (const auto& c : cases) {
        PdfTextWidth t = Measure(*d.font, c.text);
        EXPECT_EQ(t.count, c.count) << c.text;
        EXPECT_EQ(t.spaces, c.spaces) << c.text;
        EXPECT_EQ(t.width, c.width) << c.text;
        std::vector<int> widths;
        PdfTextWidth w = Measure(*d.font, c.text, &widths);
        EXPECT_EQ(w.width, t.width);
        EXPECT_EQ(widths, c.widths) << c.text;
    }
    EXPECT_EQ(Measure(*d.font, "").count, 0);
    // Null text with a null widths buffer yields zero count, spaces and width.
    PdfTextWidth none = d.font->CharWidths(nullptr, nullptr);
    EXPECT_EQ(none.count + none.spaces + none.width, 0);
    EXPECT_EQ(d.font->MeasureText("ABC", 1000, 12, 0, 0, nullptr), 0);
}

TEST(Type0Font, VerticalWritingMeasuresTheVerticalDisplacement) {
    auto* def = MeasuredDef();
    // The writing mode comes from the CMap, and the CMap's name becomes /Encoding.
    Type0Doc d(def, new TestCMap("Test-V", 1));
    EXPECT_EQ(d.font->GetWritingMode(), 1);
    EXPECT_NE(d.Object(4).find("/Encoding /Test-V\r\n"), std::string::npos);
    std::vector<int> widths;
    PdfTextWidth t = Measure(*d.font, "A\x81\x41 ", &widths);
    // In vertical mode every code measures 1000 from DW2's displacement, ignoring the horizontal
    // widths: 'A', 0x8141 and the space give 3 × 1000.
    EXPECT_EQ(t.width, 3000);
    EXPECT_EQ(widths, (std::vector<int>{1000, 1000, 0, 1000}));
    def->SetDW2(800, -900);  // read at every count
    // This gives 2 × 900, the size of the new displacement -900, so the font reads the definition
    // it was given rather than a snapshot.
    EXPECT_EQ(Measure(*d.font, "AB").width, 1800);
}

TEST(Type0Font, BeforeItsAttributesAFontMeasuresNothing) {
    PdfDoc doc;
    doc.CreateDocument();
    // The font is added to the table but never given attributes, so there is no CMap or descendant
    // to measure with.
    PdfType0Font* font = new PdfType0Font(doc.GetXref());
    doc.GetXref()->AddObject(font);
    std::vector<int> widths;
    PdfTextWidth t = Measure(*font, "AB", &widths);
    EXPECT_EQ(t.count + t.spaces + t.width, 0);
    EXPECT_EQ(widths, (std::vector<int>{-7, -7}));  // untouched
    EXPECT_EQ(font->GetAscent(), 0);
    EXPECT_EQ(font->GetDescent(), 0);
    EXPECT_FALSE(font->HasAttributes());

    PdfCIDType2Font* descendant = new PdfCIDType2Font(doc.GetXref());
    doc.GetXref()->AddObject(descendant);
    // A descendant without a definition reports width 0, not a DW, and cannot build a descriptor.
    EXPECT_EQ(descendant->GetWidth(1), 0);
    EXPECT_EQ(descendant->GetFontName(), nullptr);
    EXPECT_EQ(descendant->GetAscent(), 0);
    EXPECT_FALSE(descendant->HasAttributes());
    EXPECT_EQ(Raised([&] { descendant->CreateFontDescriptor(); }).GetCode(), PDF_ERR_MISSING);
}

// The exception thrown by GetByteTypes does not escape, since Measure is not wrapped in Raised.
// The count still reports the 3 bytes, but spaces and width stay 0 and every slot is written as 0.
TEST(Type0Font, AnErrorOfTheCMapEndsTheCount) {
    Type0Doc d(MeasuredDef(), new FailingCMap());
    std::vector<int> widths;
    PdfTextWidth t = Measure(*d.font, "A B", &widths);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.spaces, 0);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(widths, (std::vector<int>{0, 0, 0}));
}

TEST(Type0Font, SetAttributesRefusals) {
    PdfDoc doc;
    doc.CreateDocument();
    PdfXref* xref = doc.GetXref();
    // SetAttributes is called directly here rather than through AddType0Font, so the test keeps
    // ownership of the CMap and definition through unique_ptr.
    auto cmap = std::make_unique<TestCMap>();
    auto def = std::unique_ptr<TestCIDFontDef>(MeasuredDef());
    PdfCIDType2Font* descendant = new PdfCIDType2Font(xref);
    xref->AddObject(descendant);
    descendant->SetAttributes(def.get());

    PdfType0Font* font = new PdfType0Font(xref);
    xref->AddObject(font);
    PdfException e = Raised([&] { font->SetAttributes("F", nullptr, cmap.get()); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "error: PdfType0Font::SetAttributes().");
    EXPECT_EQ(Raised([&] { font->SetAttributes("F", descendant, nullptr); }).GetCode(), PDF_ERR_MISSING);

    // This descendant lives on the stack and is never added to the table, so it is a direct
    // object.
    PdfCIDType2Font direct(xref);
    e = Raised([&] { font->SetAttributes("F", &direct, cmap.get()); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_NOT_INDIRECT);
    EXPECT_STREQ(e.what(), "error: PdfType0Font::SetAttributes() --font must be indirect object.");
    // The refused calls left the font dictionary empty.
    EXPECT_EQ(font->GetCount(), 0);  // nothing changed

    font->SetAttributes("F", descendant, cmap.get());
    // A second successful-looking call on a font that already has attributes is refused, and the
    // first name stays.
    e = Raised([&] { font->SetAttributes("G", descendant, cmap.get()); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_PASSWORD);
    EXPECT_STREQ(e.what(), "error: PdfType0Font::SetAttributes() -- cannot set cmap.");
    EXPECT_STREQ(font->GetName(), "F");

    e = Raised([&] { descendant->SetAttributes(nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
    EXPECT_STREQ(e.what(), "error: PdfCIDType2Font::SetAttributes().");
}

// Unlike the Type 0 font, the descendant accepts a second SetAttributes. It writes a new
// descriptor at the next free number, 7, and the dictionary is rebuilt from the definition's
// current widths, including the range added here.
TEST(Type0Font, ARerunOfTheDescendantMakesANewDescriptor) {
    auto* def = MeasuredDef();
    Type0Doc d(def);
    PdfCIDType2Font* descendant = d.font->GetDescendant();
    PdfDictionary* first = descendant->GetFontDescriptor();
    const int count = d.doc.GetXref()->GetCount();
    def->AddWidthRange(300, 301, 1234);
    descendant->SetAttributes(def);
    EXPECT_NE(descendant->GetFontDescriptor(), first);
    EXPECT_EQ(d.doc.GetXref()->FindObject(first->GetObjectId()), first);  // the old one stays in the table
    EXPECT_EQ(descendant->GetFontDescriptor()->GetObjectId(), count);
    std::string written = d.Object(5);
    EXPECT_NE(written.find("/W [1 3 500 4 4 250 101 [800 ] 300 301 1234 ]"), std::string::npos) << written;
    EXPECT_NE(written.find("/FontDescriptor 7 0 R"), std::string::npos) << written;
    EXPECT_EQ(written.find("/FontDescriptor 6 0 R"), std::string::npos) << written;
}

TEST(Type0Font, AddType0FontRefusesBeforeItHandsAnythingOver) {
    // This document is never opened with CreateDocument.
    PdfDoc closed;
    PdfDoc doc;
    doc.CreateDocument();
    // Registering "Taken" first gives the duplicate-name case something to collide with and sets
    // the baseline counts that every case must leave unchanged.
    doc.AddType0Font(new TestCIDFontDef("Taken"), "Taken", new TestCMap());
    const int objects = doc.GetXref()->GetCount();

    const char* const kNoInfo = "PdfDoc::AddType0Font cmap[Test-H] has no Registry or Ordering.";
    const struct {
        const char* label;
        PdfDoc* doc;
        bool def, cmap;
        const char* cmapName;
        const char* registry;
        const char* ordering;
        const char* name;
        const char* message;
    } cases[] = {
        {"closed document", &closed, true, true, "Test-H", "Adobe", "Japan1", "JP",
         "ERROR: PdfDoc::AddType0Font no document is open."},
        {"no definition", &doc, false, true, "Test-H", "Adobe", "Japan1", "JP", "PdfDoc::AddType0Font fontdef is null."},
        {"no CMap", &doc, true, false, "Test-H", "Adobe", "Japan1", "JP", "PdfDoc::AddType0Font cmap is null."},
        {"no Registry", &doc, true, true, "Test-H", nullptr, "Japan1", "JP", kNoInfo},
        {"no Ordering", &doc, true, true, "Test-H", "Adobe", nullptr, "JP", kNoInfo},
        {"NULL CMap name", &doc, true, true, nullptr, "Adobe", "Japan1", "JP", "PdfDoc::AddType0Font cmap has no name."},
        {"empty CMap name", &doc, true, true, "", "Adobe", "Japan1", "JP", "PdfDoc::AddType0Font cmap has no name."},
        {"NULL name", &doc, true, true, "Test-H", "Adobe", "Japan1", nullptr,
         "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null."},
        {"listed name", &doc, true, true, "Test-H", "Adobe", "Japan1", "Taken",
         "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[Taken]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh definition and CMap are made for each case. A refusal must leave both with the
        // caller, so the unique_ptrs free them at the end of the iteration.
        auto def = std::make_unique<TestCIDFontDef>("Mincho");
        auto cmap = std::make_unique<TestCMap>(c.cmapName);
        cmap->SetCIDSystemInfo(c.registry, c.ordering, 2);
        PdfException e = Raised(
            [&] { c.doc->AddType0Font(c.def ? def.get() : nullptr, c.name, c.cmap ? cmap.get() : nullptr); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), c.message);
        // The caller keeps both; nothing was built.
        EXPECT_FALSE(def->HasOwner());
        EXPECT_FALSE(cmap->HasOwner());
        EXPECT_EQ(def->registered, 0);
        // The null-name and duplicate-name refusals come from RegisterFont, yet the table count is
        // unchanged, so the three objects are not built before registration succeeds.
        EXPECT_EQ(doc.GetXref()->GetCount(), objects);
        EXPECT_EQ(doc.GetFontMgr()->GetCount(), 1);
    }
}

// Two definitions share one CMap. The manager count of 3 is two definitions plus the CMap counted
// once. The first font takes objects 4 to 6, so the second starts at 7.
TEST(Type0Font, FontsOfOneCMapAreRegisteredInTurn) {
    PdfDoc doc;
    doc.CreateDocument();
    auto* cmap = new TestCMap();
    auto* first = new TestCIDFontDef("Mincho");
    auto* second = new TestCIDFontDef("Gothic");
    EXPECT_EQ(doc.AddType0Font(first, "M", cmap), 0);
    EXPECT_EQ(doc.AddType0Font(second, "G", cmap), 1);  // the CMap is handed over once
    EXPECT_EQ(doc.GetAutoPtrMgr()->GetCount(), 3);
    EXPECT_EQ(first->registered, 1);
    EXPECT_EQ(second->registered, 1);
    EXPECT_EQ(cmap->GetOwner(), doc.GetAutoPtrMgr());
    auto* g = static_cast<PdfType0Font*>(doc.GetFontMgr()->FindFont("G"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetCMap(), cmap);
    EXPECT_EQ(g->GetDescendant()->GetFontDef(), second);
    EXPECT_EQ(g->GetObjectId(), 7);

    // A CMap that another document holds is refused by the register.
    PdfDoc other;
    // A second document refuses the CMap that the first document's manager holds. The owner stays
    // the same and no font is added.
    other.CreateDocument();
    auto def = new TestCIDFontDef("X");
    PdfException e = Raised([&] { other.AddType0Font(def, "X", cmap); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(cmap->GetOwner(), doc.GetAutoPtrMgr());
    EXPECT_EQ(other.GetFontMgr()->GetCount(), 0);
}
