// PdfCMap: its start values, the three loaders, the CIDSystemInfo entry and
// the conversion of a multi-byte text to UTF-16BE, through small CMaps of
// the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Raised;

// Shift-JIS-like: 0x81..0x9F and 0xE0..0xFC start a two-byte code.
class TwoByteCMap : public PdfCMap {
public:
    const char* GetCMapName() const override { return "Test-H"; }
    // Writes one type into types[i] for each byte of the zero-terminated text, and none for the
    // terminator, so types needs room for strlen(text) entries. For example, 0x82 0xA0 0x41 gives
    // LEAD, TRAIL, SINGLE.
    void GetByteTypes(const unsigned char* text, int* types) const override {
        // True when the previous byte was a lead. The next byte is then a trail whatever its
        // value, so 0x82 0x82 gives LEAD, TRAIL and never two leads in a row.
        bool trail = false;
        for (int i = 0; text[i] != 0; i++) {
            bool lead = !trail && ((text[i] >= 0x81 && text[i] <= 0x9F) || (text[i] >= 0xE0 && text[i] <= 0xFC));
            types[i] = trail ? PDF_BYTE_TYPE_TRAIL : lead ? PDF_BYTE_TYPE_LEAD : PDF_BYTE_TYPE_SINGLE;
            trail = lead;
        }
    }
};

// Raises from the classifier, so a test can see that ToUnicodeText lets the exception through and
// leaves the caller's length untouched.
class FailingCMap : public TwoByteCMap {
public:
    void GetByteTypes(const unsigned char*, int*) const override {
        throw PdfException(PDF_ERR_INVALID, "ERROR: FailingCMap::GetByteTypes refused.");
    }
};

// ASCII codes map to themselves; 0x82A0 to U+3042.
std::unique_ptr<TwoByteCMap> MappedCMap() {
    // Entries map single codes and ranges map runs of codes to consecutive values. Each table here
    // ends with its 0xFFFF record, which stops the loader as the later tests show.
    auto cmap = std::make_unique<TwoByteCMap>();
    const PdfUnicodeEntry entries[] = {{0x82A0, 0x3042}, {0, 0xFFFF}};
    // Maps 0x20..0x7E to themselves: code 0x41 gives 0x20 + (0x41 - 0x20) = 0x41.
    const PdfUnicodeRange ranges[] = {{0x20, 0x7E, 0x20}, {0, 0, 0xFFFF}};
    cmap->SetUnicodeMap(entries, ranges);
    return cmap;
}

// Converts with a buffer of the given size; "-1" when refused, else the hex of the bytes written.
std::string Convert(const PdfCMap& cmap, const char* text, int size) {
    // Filled with 0x55 so that a refusal writing anything shows in the first byte. A size of 0 or
    // less still gets one byte, so data() points at real storage.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1), '\x55');
    int length = size;
    // length goes in as the buffer size and comes back as the number of bytes written.
    int written = cmap.ToUnicodeText(reinterpret_cast<const unsigned char*>(text), buffer.data(), &length);
    if (written < 0) {
        EXPECT_EQ(length, size) << "a refusal changed the length";
        EXPECT_EQ(buffer[0], '\x55') << "a refusal wrote into the buffer";
        return "-1";
    }
    // On success, the return value and the updated length agree and never pass the size given.
    EXPECT_EQ(written, length);
    EXPECT_LE(written, size);
    return Hex(std::string(buffer.data(), static_cast<size_t>(written)));
}

}  // namespace

TEST(CMap, UntouchedCodesShowTheWhiteSquareAndCidZero) {
    // A CMap with no tables loaded answers 0x25A1 for every code and CID 0. It has no
    // CIDSystemInfo texts, writing mode 0, and no owner until something registers it.
    auto cmap = std::make_unique<TwoByteCMap>();
    for (unsigned code : {0u, 0x41u, 0x8140u, 0xFFFFu}) {
        EXPECT_EQ(cmap->GetUnicode(static_cast<uint16_t>(code)), 0x25A1) << code;
        EXPECT_EQ(cmap->GetCID(static_cast<uint16_t>(code)), 0) << code;
    }
    EXPECT_EQ(cmap->GetRegistry(), nullptr);
    EXPECT_EQ(cmap->GetOrdering(), nullptr);
    EXPECT_EQ(cmap->GetSupplement(), 0);
    EXPECT_EQ(cmap->GetWritingMode(), 0);
    EXPECT_FALSE(cmap->HasOwner());
}

TEST(CMap, CidRangesOverwriteSkipReversedWrapAndEndAtFFFF) {
    auto cmap = std::make_unique<TwoByteCMap>();
    const PdfCIDRange ranges[] = {
        {0x20, 0x2F, 100},     // 0x20..0x2F -> 100..115
        {0x28, 0x29, 500},     // overwrites two of them
        {0x50, 0x40, 900},     // first above last: skipped
        {0x60, 0x62, 0xFFFE},  // counts past 0xFFFF: FFFE, FFFF, 0
        {0x70, 0x70, 7},
        {0, 0xFFFF, 0},        // the end
        {0x80, 0x80, 8},       // never read
    };
    // Records are applied in order, so a later one overwrites an earlier one. Code 0x2A gives 100
    // + (0x2A - 0x20) = 110, while 0x28 and 0x29 take 500 and 501 from the second record. The
    // record 0x50..0x40 sets nothing, so 0x40 and 0x50 stay 0.
    cmap->SetCIDRanges(ranges);
    const struct {
        uint16_t code;
        uint16_t cid;
    } expected[] = {{0x1F, 0},   {0x20, 100}, {0x27, 107},    {0x28, 500},    {0x29, 501}, {0x2A, 110},
                    {0x2F, 115}, {0x40, 0},   {0x50, 0},      {0x60, 0xFFFE}, {0x61, 0xFFFF},
                    {0x62, 0},   {0x70, 7},   {0x80, 0}};
    for (const auto& e : expected) EXPECT_EQ(cmap->GetCID(e.code), e.cid) << std::hex << e.code;

    // A table whose second record has last code 0xFFFF stops after the first:
    // the CID of code 0xFFFF cannot be set.
    const PdfCIDRange toTheEnd[] = {{1, 1, 11}, {0xFF00, 0xFFFF, 5}, {2, 2, 22}, {0xFFFF, 0, 0}};
    // A second call loads on top. Code 1 gets 11, but the loader stops at the 0xFF00..0xFFFF
    // record without applying it, so 0xFF00 and code 2 stay 0.
    cmap->SetCIDRanges(toTheEnd);
    EXPECT_EQ(cmap->GetCID(1), 11);
    EXPECT_EQ(cmap->GetCID(0xFF00), 0);
    EXPECT_EQ(cmap->GetCID(0xFFFF), 0);
    EXPECT_EQ(cmap->GetCID(2), 0);
    // A null table changes nothing: code 1 still maps to 11.
    cmap->SetCIDRanges(nullptr);
    EXPECT_EQ(cmap->GetCID(1), 11);
}

TEST(CMap, UnicodeMapTakesEntriesThenRangesAndARangeMayEndAtFFFF) {
    auto cmap = std::make_unique<TwoByteCMap>();
    const PdfUnicodeEntry entries[] = {{0x41, 0x0391}, {0x42, 0x0392}, {0xFFFF, 0x00A5}, {0x43, 0xFFFF}, {0x44, 1}};
    const PdfUnicodeRange ranges[] = {
        {0x42, 0x43, 0x0062},   // the ranges come after the entries: overwrites 0x42
        {0x90, 0x80, 0x1234},   // skipped
        {0xFFFD, 0xFFFF, 0x3000},  // ends at code 0xFFFF; the loader goes on
        {0x100, 0x102, 0xFFFE},    // wraps: FFFE, then the value FFFF, then 0
        {0, 0, 0xFFFF},
    };
    // Entries load first and ranges after them. 0x42 first gets 0x0392 from its entry, then 0x62
    // from the range, and 0x43 gets 0x62 + 1 = 0x63. The entry list stops at the record whose
    // value is 0xFFFF, so {0x44, 1} never loads and 0x44 shows 0x25A1. Code 0xFFFF takes 0x3002
    // from the range, over the entry's 0x00A5. 0x100..0x102 count FFFE, FFFF and then wrap to 0.
    cmap->SetUnicodeMap(entries, ranges);
    const struct {
        uint16_t code;
        uint16_t unicode;
    } expected[] = {{0x41, 0x0391}, {0x42, 0x0062}, {0x43, 0x0063}, {0x44, 0x25A1}, {0x80, 0x25A1},
                    {0x90, 0x25A1}, {0xFFFD, 0x3000}, {0xFFFE, 0x3001}, {0xFFFF, 0x3002},
                    {0x100, 0xFFFE}, {0x101, 0xFFFF}, {0x102, 0}, {0xFFFC, 0x25A1}};
    for (const auto& e : expected) EXPECT_EQ(cmap->GetUnicode(e.code), e.unicode) << std::hex << e.code;

    // Either table may be missing.
    const PdfUnicodeEntry one[] = {{0x50, 0x5050}, {0, 0xFFFF}};
    // A call with one table null leaves the other kind of mapping in place. After both calls,
    // 0x50, 0x51 and the earlier 0x41 all still map.
    cmap->SetUnicodeMap(one, nullptr);
    const PdfUnicodeRange two[] = {{0x51, 0x51, 0x5151}, {0, 0, 0xFFFF}};
    cmap->SetUnicodeMap(nullptr, two);
    EXPECT_EQ(cmap->GetUnicode(0x50), 0x5050);
    EXPECT_EQ(cmap->GetUnicode(0x51), 0x5151);
    EXPECT_EQ(cmap->GetUnicode(0x41), 0x0391);
}

TEST(CMap, ToUnicodeTextTable) {
    auto cmap = MappedCMap();
    const struct {
        const char* name;
        const char* text;
        int size;
        const char* result;  // hex of the bytes written, or -1
    } cases[] = {
        {"three bytes are refused", "A", 3, "-1"},
        {"four bytes give the mark and one value", "AB", 4, "FEFF0041"},
        {"five bytes still one value", "AB", 5, "FEFF0041"},
        {"six bytes give two", "AB", 6, "FEFF00410042"},
        {"twice the text plus two fits every value", "A\x82\xA0" "B", 10, "FEFF004130420042"},
        {"an empty text gives the mark alone", "", 4, "FEFF"},
        {"a NULL text counts as empty", nullptr, 4, "FEFF"},
        {"a lead byte at the end pairs with the zero", "A\x82", 8, "FEFF004125A1"},
        {"unmapped codes give the white square", "\x7F\x81\x40", 8, "FEFF25A125A1"},
        {"a value that does not fit is dropped, the rest too", "ABCD", 7, "FEFF00410042"},
    };
    // The output is the mark FEFF followed by two bytes per code, and a value is written only when
    // both its bytes fit. For "ABCD" with size 7, the mark and A and B take 6 bytes; C would need
    // 8, so it is dropped, and D after it. Convert also checks that each refusal leaves the length
    // and buffer untouched.
    for (const auto& c : cases) EXPECT_EQ(Convert(*cmap, c.text, c.size), c.result) << c.name;

    char buffer[8];
    int length = 8;
    // A null buffer or a null length is refused with -1, and the length passed is left as it was.
    EXPECT_EQ(cmap->ToUnicodeText(reinterpret_cast<const unsigned char*>("A"), nullptr, &length), -1);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(cmap->ToUnicodeText(reinterpret_cast<const unsigned char*>("A"), buffer, nullptr), -1);
}

TEST(CMap, AnErrorOfTheByteClassifierPassesThrough) {
    auto cmap = std::make_unique<FailingCMap>();
    char buffer[16] = {};
    int length = sizeof buffer;
    // The classifier's own exception reaches the caller unchanged, with its code and text, and
    // length is left at 16.
    PdfException e = Raised([&] { cmap->ToUnicodeText(reinterpret_cast<const unsigned char*>("AB"), buffer, &length); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: FailingCMap::GetByteTypes refused.");
    EXPECT_EQ(length, 16);
}

TEST(CMap, CidSystemInfoIsReplacedAndAddedOnlyWhenComplete) {
    auto cmap = std::make_unique<TwoByteCMap>();
    PdfXref xref(nullptr);
    PdfDictionary font(&xref);

    // With the ordering null, AddCIDSystemInfo adds nothing to the font dictionary, so only a
    // complete triple is ever written.
    cmap->SetCIDSystemInfo("Adobe", nullptr, 1);
    cmap->AddCIDSystemInfo(&font);
    EXPECT_EQ(font.GetCount(), 0) << "Ordering missing: nothing is added";

    std::string registry = "Adobe";
    // Each call replaces the texts from the call before. The CMap copies what it is given, so
    // later changes to the caller's string do not reach it. Handing back its own returned pointers
    // must still leave the same texts.
    cmap->SetCIDSystemInfo("First", "Ordering", 1);
    cmap->SetCIDSystemInfo(registry.c_str(), "Japan1", 2);
    registry = "changed";  // the CMap keeps its own copy
    cmap->SetCIDSystemInfo(cmap->GetRegistry(), cmap->GetOrdering(), 2);  // its own texts
    EXPECT_STREQ(cmap->GetRegistry(), "Adobe");
    EXPECT_STREQ(cmap->GetOrdering(), "Japan1");
    cmap->AddCIDSystemInfo(&font);
    ASSERT_EQ(font.GetCount(), 1);
    PdfObject* info = font.GetElement("CIDSystemInfo");
    ASSERT_NE(info, nullptr);
    // The entry is a direct dictionary held inside the font dictionary, not an object of its own
    // in the table.
    EXPECT_EQ(info->GetObjectClass(), PDF_OBJECT_CLASS_DIRECT);
    EXPECT_EQ(pdftest::Written(font),
              "<<\r\n/CIDSystemInfo <<\r\n/Registry (Adobe)\r\n/Ordering (Japan1)\r\n/Supplement 2\r\n>>\r\n>>");

    // Nulls clear the stored texts, so the registry reads null again.
    cmap->SetCIDSystemInfo(nullptr, nullptr, 0);
    EXPECT_EQ(cmap->GetRegistry(), nullptr);
}

TEST(CMap, ADocumentDeletesTheCMapItWasHanded) {
    // The leak checker of the sanitizer build sees a CMap that is not deleted.
    PdfDoc doc;
    doc.CreateDocument();
    auto* cmap = new TwoByteCMap();
    // Registering gives ownership to the document's register. The test never deletes the CMap, so
    // the document must do it when it goes.
    doc.RegisterAutoPtrObject(cmap);
    EXPECT_TRUE(cmap->HasOwner());
    EXPECT_EQ(cmap->GetOwner(), doc.GetAutoPtrMgr());
}
