// The font base and the font register.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"

TEST(FontMgr, RegistersNamedIndirectFontsOnce)
{
    struct TestFont : PdfFont {
        TestFont(PdfXref* xref, const char* name) : PdfFont(xref) { SetName(name); }
        PdfTextWidth CharWidths(const char* text, int*) override
        {
            return PdfTextWidth{static_cast<int>(std::strlen(text)), 0, 500};
        }
        int GetAscent() override { return 700; }
        int GetDescent() override { return -200; }
    };
    PdfXref xref(nullptr);
    PdfFontMgr fonts(&xref);
    EXPECT_EQ(fonts.FindFont("F1"), nullptr);
    EXPECT_EQ(fonts.FindFont(nullptr), nullptr);
    EXPECT_EQ(fonts.GetFont(0), nullptr);

    TestFont* names[3];
    for (int i = 0; i < 3; i++) {
        std::string name = "F" + std::to_string(i);
        names[i] = new TestFont(&xref, name.c_str());
        xref.AddObject(names[i]);
        EXPECT_EQ(fonts.RegisterFont(names[i]), i);
    }
    EXPECT_EQ(fonts.FindFont("F1"), names[1]);
    EXPECT_EQ(fonts.GetFont(2), names[2]);
    // TextWidth reaches the concrete font's widths.
    EXPECT_EQ(names[0]->TextWidth("abc").count, 3);
    EXPECT_EQ(names[0]->TextWidth("abc").width, 500);

    TestFont* duplicate = new TestFont(&xref, "F1");
    xref.AddObject(duplicate);
    TestFont direct(&xref, "D");
    TestFont unnamed(&xref, nullptr);
    struct Refusal {
        PdfFont* font;
        const char* message;
    };
    const Refusal refusals[] = {
        {duplicate, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[F1]"},
        {&direct, "ERROR: PdfFontMgr::RegisterFont: font must be indirect object[D]"},
        {&unnamed, "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null."},
    };
    for (const Refusal& r : refusals) {
        try {
            fonts.RegisterFont(r.font);
            ADD_FAILURE() << r.message;
        } catch (const PdfException& e) {
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_STREQ(e.what(), r.message);
        }
    }
    EXPECT_EQ(fonts.GetCount(), 3);
}
