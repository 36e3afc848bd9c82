// The information dictionary with its dates, the catalog's settings and page
// labels, and the font register.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pdf.h"

namespace {

// Serializes an object into a memory stream and joins every block in order, so each test can
// compare the exact bytes written, CR LF line ends included.
std::string Written(PdfObject* object)
{
    PdfMemStream out;
    object->WriteToStream(&out, nullptr);
    std::string bytes;
    // The stream may hold its content in several blocks; each block's length comes back through
    // the out parameter and is appended in block order.
    for (int i = 0; i < out.GetBlockCount(); i++) {
        int length = 0;
        const unsigned char* block = out.GetBlock(i, &length);
        bytes.append(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
    }
    return bytes;
}

// Builds a PdfDate from fields in the order year, month, day, hour, minutes, seconds, sign, offset
// hour, offset minutes; the sign takes a character such as '+', '-' or 'Z', or 0.
PdfDate Date(int y, int mo, int d, int h, int mi, int s, int sign, int oh, int om)
{
    return PdfDate{y, mo, d, h, mi, s, sign, oh, om};
}

}  // namespace

TEST(Info, TextEntriesReplaceAndMoveToTheEnd)
{
    PdfXref xref(nullptr);
    PdfInfo* info = new PdfInfo(&xref);
    info->Init();
    // The first object added to this xref receives id 1.
    EXPECT_EQ(info->GetObjectId(), 1);
    info->SetAuthor("first");
    info->SetTitle("title");
    info->SetAuthor("second");
    info->SetSubject(nullptr);
    EXPECT_STREQ(info->GetAuthor(), "second");
    EXPECT_EQ(info->GetSubject(), nullptr);  // an empty text holds no bytes
    // Author is written after Title because the second SetAuthor removed the old entry and
    // appended a new one; the null subject is written as an empty string.
    EXPECT_EQ(Written(info), "<<\r\n/Title (title)\r\n/Author (second)\r\n/Subject ()\r\n>>");
}

TEST(Info, DateFormattingTable)
{
    // Reported is the number expected between ':' and "]." in the error message of a refused date.
    struct Case {
        PdfDate date;
        const char* text;  // NULL: refused
        int reported;      // the length shown in the message when refused
    };
    // Month 13 is written as given, so formatting checks no ranges, and 'Z' still gets a 00'00'
    // offset. With a four-digit year the text is 23 characters plus the zero, exactly 24 bytes;
    // year 10000 makes 24 characters, leaving no room for the zero, and reports 24. Year 100000
    // makes 25 characters and reports -1, as does a sign of 0.
    const Case cases[] = {
        {Date(2026, 12, 15, 3, 4, 5, '+', 9, 0), "D:20261215030405+09'00'", 0},
        {Date(1999, 13, 1, 0, 0, 0, 'Z', 0, 0), "D:19991301000000Z00'00'", 0},
        {Date(10000, 1, 1, 0, 0, 0, '-', 0, 0), nullptr, 24},
        {Date(100000, 1, 1, 0, 0, 0, '-', 0, 0), nullptr, -1},
        {Date(2026, 1, 1, 0, 0, 0, 0, 0, 0), nullptr, -1},
    };
    for (const Case& c : cases) {
        // 24 bytes hold a four-digit-year date of 23 characters and its terminating zero.
        char buffer[24];
        if (c.text != nullptr) {
            EXPECT_TRUE(PdfInfo::PdfDateToStr(c.date, buffer, sizeof buffer));
            EXPECT_STREQ(buffer, c.text);
            continue;
        }
        try {
            PdfInfo::PdfDateToStr(c.date, buffer, sizeof buffer);
            ADD_FAILURE() << "accepted year " << c.date.year;
        } catch (const PdfException& e) {
            // Every refusal in this table uses PDF_ERR_MISSING, whatever the reason.
            EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
            std::string message = e.what();
            EXPECT_NE(message.find(":" + std::to_string(c.reported) + "]."), std::string::npos) << message;
        }
    }
    // A small buffer is filled and terminated; a size of 0 leaves it alone.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // Unlike the refusals above, a 5-byte buffer is accepted: it receives the first four
    // characters, "D:20", and a zero.
    EXPECT_TRUE(PdfInfo::PdfDateToStr(Date(2026, 1, 2, 3, 4, 5, '+', 0, 0), small, 5));
    EXPECT_STREQ(small, "D:20");
    char untouched = 'u';
    // With a size of 0 the call still returns true and writes no byte, not even a zero.
    EXPECT_TRUE(PdfInfo::PdfDateToStr(Date(2026, 1, 2, 3, 4, 5, '+', 0, 0), &untouched, 0));
    EXPECT_EQ(untouched, 'u');
}

TEST(Info, DateParsingTable)
{
    struct Case {
        const char* text;
        bool ok;
        int sign;
    };
    // A text with no offset parses with sign '-' and 'Z' alone is accepted, but 15 digits are
    // refused. Month 13, hour 24, minute 60, second 60, offset hour 24, offset minute 60, an
    // unknown sign and a prefix other than "D:" are all refused.
    const Case cases[] = {
        {"D:20261215030405+09'30'", true, '+'},
        {"D:20261215030405", true, '-'},
        {"D:2026121503040", false, 0},
        {"D:20261215030405Z", true, 'Z'},
        {"D:20260231030405-01'00'", true, '-'},  // day 31 is not checked against the month
        {"D:20261215030405X01'00'", false, 0},
        {"D:20261315030405+00'00'", false, 0},
        {"D:20261215240405+00'00'", false, 0},
        {"D:20261215036005+00'00'", false, 0},
        {"D:20261215030460+00'00'", false, 0},
        {"D:20261215030405+24'00'", false, 0},
        {"D:20261215030405+00'60'", false, 0},
        {"X:20261215030405+00'00'", false, 0},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            PdfDate d = PdfInfo::StrToPdfDate(c.text);
            EXPECT_EQ(d.year, 2026) << c.text;
            EXPECT_EQ(d.ind, c.sign) << c.text;
        } else {
            EXPECT_THROW(PdfInfo::StrToPdfDate(c.text), PdfException) << c.text;
        }
    }
    // The digits after the apostrophe go to offMinutes: "+09'30'" gives 9 and 30.
    PdfDate minutes = PdfInfo::StrToPdfDate("D:20261215030405+09'30'");
    EXPECT_EQ(minutes.offHour, 9);
    EXPECT_EQ(minutes.offMinutes, 30);
    PdfDate bare = PdfInfo::StrToPdfDate("D:20261215030405");
    EXPECT_EQ(bare.offHour, 0);
    EXPECT_EQ(bare.offMinutes, 0);
}

TEST(Info, DatesRoundTripAndDefault)
{
    PdfXref xref(nullptr);
    PdfInfo* info = new PdfInfo(&xref);
    info->Init();
    // With no creation date stored, the getter returns year 0, January 1 and sign '-' instead of
    // throwing.
    PdfDate none = info->GetCreationDate();
    EXPECT_EQ(none.year, 0);
    EXPECT_EQ(none.month, 1);
    EXPECT_EQ(none.day, 1);
    EXPECT_EQ(none.ind, '-');
    info->SetCreationDate(Date(2026, 12, 15, 3, 4, 5, '+', 9, 0));
    PdfDate back = info->GetCreationDate();
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.seconds, 5);
    EXPECT_EQ(back.offHour, 9);
    // Stored although invalid; refused when read back.
    info->SetModDate(Date(2026, 13, 1, 0, 0, 0, '+', 0, 0));
    EXPECT_THROW(info->GetModDate(), PdfException);
    // A refused date leaves the dictionary unchanged.
    int before = info->GetCount();
    // Year 10000 fails during formatting, before the entry is replaced, so the count and the
    // December creation date survive.
    EXPECT_THROW(info->SetCreationDate(Date(10000, 1, 1, 0, 0, 0, '+', 0, 0)), PdfException);
    EXPECT_EQ(info->GetCount(), before);
    EXPECT_EQ(info->GetCreationDate().month, 12);
}

TEST(Catalog, NewCatalogHoldsTypeAndPagesOnly)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfCatalog* catalog = doc.GetCatalog();
    EXPECT_EQ(catalog->GetObjectId(), 1);
    // CreateDocument makes the catalog object 1 and the root pages object 2, which the catalog
    // names by the reference "2 0 R".
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>");
    // Both sides are cast to PdfObject* so the comparison checks identity: GetPages returns the
    // document's own root pages object.
    EXPECT_EQ(static_cast<PdfObject*>(catalog->GetPages()), static_cast<PdfObject*>(doc.GetRootPages()));
}

TEST(Catalog, SettingsBecomeEntriesAtEachWrite)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    try {
        // A catalog made on its own has no Pages entry, so GetPages throws PDF_ERR_INVALID.
        catalog->GetPages();
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: Pages element not found.");
    }
    catalog->SetPageLayout(2);
    catalog->SetPageMode(1);
    // Layout 2 is written as /TwoColumnLeft and mode 1 as /UseOutlines; setting both back to 0
    // writes neither key, so the entries are derived from the settings each time the catalog is
    // written.
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/PageLayout /TwoColumnLeft\r\n/PageMode /UseOutlines\r\n>>");
    catalog->SetPageLayout(0);
    catalog->SetPageMode(0);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");

    // -1 and 4 lie outside the range of all three setters; each refusal keeps the earlier value,
    // so the layout stays 0.
    for (int bad : {-1, 4}) {
        EXPECT_THROW(catalog->SetPageLayout(bad), PdfException);
        EXPECT_THROW(catalog->SetPageMode(bad), PdfException);
        EXPECT_THROW(catalog->SetNonFullScreenPageMode(bad), PdfException);
    }
    EXPECT_EQ(catalog->GetPageLayout(), 0);
    // Full screen is a page mode but no mode to leave full screen for.
    catalog->SetNonFullScreenPageMode(2);
    try {
        catalog->SetNonFullScreenPageMode(3);
        ADD_FAILURE() << "full screen accepted as the non-full-screen mode";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfCatalog::SetNonFullScreenPageMode --invalid value[3].");
    }
    // The refused value 3 leaves the earlier mode 2 in place.
    EXPECT_EQ(catalog->GetNonFullScreenPageMode(), 2);
    catalog->SetNonFullScreenPageMode(0);
}

TEST(Catalog, ViewerPreferences)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    catalog->SetViewerPreference(3);
    // The preference is a bit mask: 3 sets bits 1 and 2, written as HideToolbar and HideMenubar,
    // and a later call with 2 replaces the mask instead of adding to it.
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/HideToolbar true\r\n/HideMenubar true\r\n>>\r\n>>");
    catalog->SetViewerPreference(2);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/HideMenubar true\r\n>>\r\n>>");
    // The expectations need every bit of the argument to be set: 6 against mask 2 lacks bit 4,
    // against mask 7 has both, and 0 asks for no bit and gives true.
    EXPECT_FALSE(catalog->GetViewerPreference(6));
    catalog->SetViewerPreference(7);
    EXPECT_TRUE(catalog->GetViewerPreference(6));
    EXPECT_TRUE(catalog->GetViewerPreference(0));
    // Bit 32 produces no named key here, so the dictionary is written with no entries.
    catalog->SetViewerPreference(32);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n>>\r\n>>");
    // The non-full-screen mode is a viewer preference.
    catalog->SetViewerPreference(0);
    catalog->SetNonFullScreenPageMode(2);
    // With no other preference set, the non-full-screen mode alone creates the dictionary, mode 2
    // being written as /UseThumbs; setting it back to 0 removes the whole entry.
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/ViewerPreferences <<\r\n/NonFullScreenPageMode /UseThumbs\r\n>>\r\n>>");
    catalog->SetNonFullScreenPageMode(0);
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");
}

TEST(Catalog, PageLabels)
{
    PdfXref xref(nullptr);
    PdfCatalog* catalog = new PdfCatalog(&xref);
    catalog->Init();
    // Removing labels from a catalog that has none is a no-op and throws nothing.
    catalog->RemovePageLabels();  // none: nothing happens
    catalog->AddPageLabel(0, 2, 1, nullptr);
    catalog->AddPageLabel(4, 0, 1, nullptr);
    catalog->AddPageLabel(9, 3, 5, "A-");
    catalog->AddPageLabel(12, nullptr);
    // Each label pairs a page index with a dictionary: style 2 becomes /r, 0 becomes /D, 3 becomes
    // /A. A start of 1 is omitted while 5 is written as /St, and the prefix becomes /P. The
    // two-argument call for page 12 adds nothing to /Nums.
    EXPECT_EQ(Written(catalog),
              "<<\r\n/Type /Catalog\r\n/PageLabels <<\r\n/Nums [0 <<\r\n/S /r\r\n>> 4 <<\r\n/S /D\r\n>> "
              "9 <<\r\n/S /A\r\n/P (A-)\r\n/St 5\r\n>> ]\r\n>>\r\n>>");
    catalog->RemovePageLabels();
    // Removal drops the whole /PageLabels entry, not just its contents.
    EXPECT_EQ(Written(catalog), "<<\r\n/Type /Catalog\r\n>>");
}

TEST(FontMgr, RegistersNamedIndirectFontsOnce)
{
    struct TestFont : PdfFont {
        TestFont(PdfXref* xref, const char* name) : PdfFont(xref) { SetName(name); }
        // Reports the text's length as the count and a fixed width of 500, ignoring the second
        // parameter.
        PdfTextWidth CharWidths(const char* text, int*) override
        {
            return PdfTextWidth{static_cast<int>(std::strlen(text)), 0, 500};
        }
        int GetAscent() override { return 700; }
        int GetDescent() override { return -200; }
    };
    PdfXref xref(nullptr);
    PdfFontMgr fonts(&xref);
    // An empty register answers lookups by name, by null and by index with nullptr instead of
    // throwing.
    EXPECT_EQ(fonts.FindFont("F1"), nullptr);
    EXPECT_EQ(fonts.FindFont(nullptr), nullptr);
    EXPECT_EQ(fonts.GetFont(0), nullptr);

    TestFont* names[3];
    for (int i = 0; i < 3; i++) {
        std::string name = "F" + std::to_string(i);
        names[i] = new TestFont(&xref, name.c_str());
        // Adding the font to the xref first makes it indirect, which registration needs;
        // RegisterFont returns indices 0, 1, 2 in order.
        xref.AddObject(names[i]);
        EXPECT_EQ(fonts.RegisterFont(names[i]), i);
    }
    EXPECT_EQ(fonts.FindFont("F1"), names[1]);
    EXPECT_EQ(fonts.GetFont(2), names[2]);
    // TextWidth reaches the concrete font's widths.
    EXPECT_EQ(names[0]->TextWidth("abc").count, 3);
    EXPECT_EQ(names[0]->TextWidth("abc").width, 500);

    // The duplicate is also added to the xref, so only its name F1 causes refusal; the direct font
    // never enters the xref and the unnamed one has a null name.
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
    // None of the three refusals changed the register, which still holds 3 fonts.
    EXPECT_EQ(fonts.GetCount(), 3);
}
