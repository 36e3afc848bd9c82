// The font base and the font register.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Pdf.h"
#include "FontFixtures.h"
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
    PdfXref other(nullptr);
    TestFont* foreign = new TestFont(&other, "Foreign");
    other.AddObject(foreign);
    struct Refusal {
        PdfFont* font;
        const char* message;
    };
    const Refusal refusals[] = {
        {duplicate, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[F1]"},
        {&direct, "ERROR: PdfFontMgr::RegisterFont: font must be indirect object[D]"},
        {&unnamed, "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null."},
        {foreign, "ERROR: PdfFontMgr::RegisterFont: font[Foreign] is not an object of this document."},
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

namespace {

// A font whose name a test changes after registration, as SetAttributes of a concrete font does.
struct RenamableFont : PdfFont {
    RenamableFont(PdfXref* xref, const char* name) : PdfFont(xref) { SetName(name); }
    void Rename(const char* name) { SetName(name); }
    int GetAscent() override { return 700; }
    int GetDescent() override { return -200; }
};

// What the register finds, as a search of its list in order of registration gives it.
PdfFont* LinearFind(const PdfFontMgr& fonts, const char* name)
{
    for (int i = 0; i < fonts.GetCount(); i++) {
        const char* listed = fonts.GetFont(i)->GetName();
        if (name != nullptr && listed != nullptr && std::strcmp(listed, name) == 0)
            return fonts.GetFont(i);
    }
    return nullptr;
}

}  // namespace

TEST(FontMgr, EveryRenamingKeepsLookupsAsALinearSearchGivesThem)
{
    // The document's register lists F1, F2, F3 (fonts 0 to 2); a second register of the same
    // document lists F4 (font 3). A step renames font `which` to `to` (NULL takes its
    // name away), or, with a register given, registers it there (a refusal is compared with
    // the linear search's finding). After each step every name is looked up in both
    // registers and compared with a search of the register's list.
    using Step = pdftest::RenameStep;
    using Case = pdftest::RenameCase;
    const std::string longName(300, 'c');
    const Case cases[] = {
        {"a new name, the old one free", {{0, "Q"}}},
        {"to a later font's name: the first one is found", {{0, "F3"}, {2, "Z"}, {0, "F1"}}},
        {"to an earlier font's name, then the earlier one away", {{2, "F1"}, {0, "Q"}, {0, "F1"}}},
        {"two share a name, the first gets no name", {{1, "F1"}, {0, nullptr}, {0, "F2"}}},
        {"no name, then its old name", {{1, nullptr}, {1, "F2"}}},
        {"the same name again", {{1, "F2"}, {1, "F2"}}},
        {"a long name", {{0, longName.c_str()}, {1, longName.c_str()}, {0, "F1"}}},
        {"the empty name", {{0, ""}, {1, ""}, {0, "F1"}}},
        {"renamed in the other register", {{3, "F1"}, {3, nullptr}, {3, "F4"}}},
        {"listed in both registers, renamed", {{0, nullptr, 1}, {0, "Z"}, {0, "F4"}, {3, "Q"}, {0, "Q"}}},
        {"the second register's font in both, renamed", {{3, nullptr, 0}, {3, "F2"}, {1, "Q"}, {3, "Z"}}},
        {"registered again where it is listed", {{0, nullptr, 0}, {0, "Q"}, {0, nullptr, 0}}},
        {"renamed to a listed name, then registered elsewhere", {{1, "F4"}, {1, nullptr, 1}, {1, "Z"}}},
    };
    const char* const probes[] = {"F1", "F2", "F3", "F4", "Q", "Z", "", longName.c_str(), nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PdfDoc doc;
        doc.CreateDocument();
        PdfFontMgr second(doc.GetXref());
        PdfFontMgr* registers[] = {doc.GetFontMgr(), &second};
        std::vector<RenamableFont*> fonts;
        for (const char* name : {"F1", "F2", "F3", "F4"}) {
            fonts.push_back(new RenamableFont(doc.GetXref(), name));
            doc.GetXref()->AddObject(fonts.back());
            registers[fonts.size() == 4 ? 1 : 0]->RegisterFont(fonts.back());
        }
        for (const Step& step : c.steps) {
            RenamableFont* font = fonts[static_cast<size_t>(step.which)];
            if (step.registerInto < 0) {
                font->Rename(step.to);
            } else {
                PdfFontMgr* into = registers[step.registerInto];
                const int count = into->GetCount();
                if (font->GetName() == nullptr || LinearFind(*into, font->GetName()) != nullptr) {
                    EXPECT_THROW(into->RegisterFont(font), PdfException);
                    EXPECT_EQ(into->GetCount(), count);
                } else {
                    EXPECT_EQ(into->RegisterFont(font), count);
                }
            }
            for (int r = 0; r < 2; r++) {
                for (const char* probe : probes)
                    EXPECT_EQ(registers[r]->FindFont(probe), LinearFind(*registers[r], probe))
                        << "register " << r << ", name [" << (probe != nullptr ? probe : "(null)") << "]";
            }
        }
        // Registration, and a page's font by name, refuse and find exactly what a linear
        // search finds.
        PdfContents* contents = doc.AddPage()->GetContents();
        for (const char* probe : probes) {
            if (probe == nullptr)
                continue;
            PdfFont* found = LinearFind(*registers[0], probe);
            RenamableFont* extra = new RenamableFont(doc.GetXref(), probe);
            doc.GetXref()->AddObject(extra);
            if (found != nullptr) {
                EXPECT_THROW(registers[0]->RegisterFont(extra), PdfException) << probe;
                contents->SetFont(probe, 10);
                EXPECT_EQ(contents->GetFont(), found) << probe;
            } else {
                EXPECT_NO_THROW(registers[0]->RegisterFont(extra)) << probe;
                EXPECT_EQ(registers[0]->FindFont(probe), extra) << probe;
            }
        }
    }
}

// A register shares its count of renamings with the fonts it lists, so that either may be
// freed first: a font renamed after its register is gone, and a register that outlives the
// document whose fonts it listed.
TEST(FontMgr, ARegisterAndItsFontsMayBeFreedInEitherOrder)
{
    PdfDoc doc;
    doc.CreateDocument();
    RenamableFont* font = new RenamableFont(doc.GetXref(), "Own");
    doc.GetXref()->AddObject(font);
    {
        PdfFontMgr own(doc.GetXref());
        own.RegisterFont(font);
        EXPECT_EQ(own.FindFont("Own"), font);
    }
    font->Rename("Renamed");
    doc.GetFontMgr()->RegisterFont(font);
    font->Rename("Later");
    EXPECT_EQ(doc.GetFontMgr()->FindFont("Later"), font);
    EXPECT_EQ(doc.GetFontMgr()->FindFont("Renamed"), nullptr);

    std::unique_ptr<PdfFontMgr> outliving;
    {
        PdfDoc gone;
        gone.CreateDocument();
        outliving.reset(new PdfFontMgr(gone.GetXref()));
        RenamableFont* listed = new RenamableFont(gone.GetXref(), "Gone");
        gone.GetXref()->AddObject(listed);
        outliving->RegisterFont(listed);
        listed->Rename("Still");
        EXPECT_EQ(outliving->FindFont("Still"), listed);
    }
    EXPECT_EQ(outliving->GetCount(), 1);
    outliving.reset();

    // A font of another document is not listed, so the register never reads it once that
    // document is freed: here a rename makes the register look at every name it lists.
    {
        PdfDoc other;
        other.CreateDocument();
        RenamableFont* foreign = new RenamableFont(other.GetXref(), "Foreign");
        other.GetXref()->AddObject(foreign);
        EXPECT_THROW(doc.GetFontMgr()->RegisterFont(foreign), PdfException);
    }
    font->Rename("Last");
    EXPECT_EQ(doc.GetFontMgr()->FindFont("Last"), font);
    EXPECT_EQ(doc.GetFontMgr()->FindFont("Foreign"), nullptr);
    EXPECT_EQ(doc.GetFontMgr()->GetCount(), 1);
}

// A Type 1 font given new attributes after registration is drawn by its new name; its old one
// is free again and finds another font registered under it later.
TEST(FontMgr, AType1FontGivenANewNameIsDrawnByIt)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfType1FontDef* def = pdftest::UniformFontDef(500);
    doc.RegisterAutoPtrObject(def);
    for (const char* name : {"Body", "Head"})
        doc.AddType1Font(def, name, nullptr);
    PdfType1Font* body = static_cast<PdfType1Font*>(doc.GetFontMgr()->GetFont(0));
    body->SetAttributes("Head", def, nullptr);  // shares the later font's name: it comes first
    PdfContents* contents = doc.AddPage()->GetContents();
    contents->SetFont("Head", 10);
    EXPECT_EQ(contents->GetFont(), body);
    body->SetAttributes("Text", def, nullptr);
    contents->SetFont("Head", 11);
    EXPECT_EQ(contents->GetFont(), doc.GetFontMgr()->GetFont(1));
    contents->SetFont("Text", 12);
    EXPECT_EQ(contents->GetFont(), body);
    EXPECT_EQ(doc.AddType1Font(def, "Body", nullptr), 2);
    contents->SetFont("Body", 13);
    EXPECT_EQ(contents->GetFont(), doc.GetFontMgr()->GetFont(2));
    EXPECT_EQ(pdftest::MemStreamBytes(*contents->GetData()), "/F0 10 Tf\n/F1 11 Tf\n/F0 12 Tf\n/F2 13 Tf\n");
}
