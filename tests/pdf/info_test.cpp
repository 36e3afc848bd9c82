// The information dictionary: its text entries and its dates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"

namespace {

std::string Written(PdfObject* object)
{
    // Serializes the object through the shared test helper, which takes it by reference, and
    // returns the exact bytes written.
    return pdftest::Written(*object);
}

PdfDate Date(int y, int mo, int d, int h, int mi, int s, int sign, int oh, int om)
{
    // Fields go in the order year, month, day, hour, minutes, seconds, sign character, offset
    // hour, offset minutes.
    return PdfDate{y, mo, d, h, mi, s, sign, oh, om};
}

}  // namespace

TEST(Info, TextEntriesReplaceAndMoveToTheEnd)
{
    PdfXref xref(nullptr);
    PdfInfo* info = new PdfInfo(&xref);
    info->Init();
    EXPECT_EQ(info->GetObjectId(), 1);
    info->SetAuthor("first");
    info->SetTitle("title");
    // Setting Author again removes its entry and appends a new one, so it is written after Title.
    info->SetAuthor("second");
    info->SetSubject(nullptr);
    EXPECT_STREQ(info->GetAuthor(), "second");
    EXPECT_EQ(info->GetSubject(), nullptr);  // an empty text holds no bytes
    EXPECT_EQ(Written(info), "<<\r\n/Title (title)\r\n/Author (second)\r\n/Subject ()\r\n>>");
}

TEST(Info, DateFormattingTable)
{
    struct Case {
        PdfDate date;
        const char* text;  // NULL: refused
        int reported;      // the length shown in the message when refused
    };
    // Month 13 is formatted without a range check. With a 24-byte buffer, year 10000 fills it
    // exactly with no room for the zero and reports 24, year 100000 overflows and reports -1, and
    // a sign of 0 also reports -1.
    const Case cases[] = {
        {Date(2026, 12, 15, 3, 4, 5, '+', 9, 0), "D:20261215030405+09'00'", 0},
        {Date(1999, 13, 1, 0, 0, 0, 'Z', 0, 0), "D:19991301000000Z00'00'", 0},
        {Date(10000, 1, 1, 0, 0, 0, '-', 0, 0), nullptr, 24},
        {Date(100000, 1, 1, 0, 0, 0, '-', 0, 0), nullptr, -1},
        {Date(2026, 1, 1, 0, 0, 0, 0, 0, 0), nullptr, -1},
    };
    for (const Case& c : cases) {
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
            EXPECT_EQ(e.GetCode(), PDF_ERR_MISSING);
            std::string message = e.what();
            EXPECT_NE(message.find(":" + std::to_string(c.reported) + "]."), std::string::npos) << message;
        }
    }
    // A small buffer is filled and terminated; a size of 0 leaves it alone.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // Five bytes receive "D:20" and a zero, and the call still succeeds.
    EXPECT_TRUE(PdfInfo::PdfDateToStr(Date(2026, 1, 2, 3, 4, 5, '+', 0, 0), small, 5));
    EXPECT_STREQ(small, "D:20");
    char untouched = 'u';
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
    // A missing offset parses as sign '-', offset 0; out-of-range fields, an unknown sign, a short
    // digit string or a wrong prefix throw.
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
    // An absent creation date reads back as year 0, January 1, sign '-'.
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
    // The refusal happens before the entry changes, so the count and the old date remain.
    EXPECT_THROW(info->SetCreationDate(Date(10000, 1, 1, 0, 0, 0, '+', 0, 0)), PdfException);
    EXPECT_EQ(info->GetCount(), before);
    EXPECT_EQ(info->GetCreationDate().month, 12);
}
