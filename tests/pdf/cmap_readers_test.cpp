// A Japanese title set through a CMap that the test fills from poppler's
// Shift-JIS CMap (90ms-RKSJ-H, codes to CIDs) and its Adobe-Japan1 table (CIDs
// to Unicode), read back by real readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CIDFontFixtures.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

namespace {

using pdftest::FileCMap;

const char kCMapFile[] = "/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H";
const char kCidToUnicodeFile[] = "/usr/share/poppler/cidToUnicode/Adobe-Japan1";

}  // namespace

TEST(CMapReaders, AShiftJisTitleReadsAsJapanese) {
    auto cmap = std::make_unique<FileCMap>();
    if (!cmap->Load(kCMapFile, kCidToUnicodeFile)) {
        if (testsupport::InCi()) GTEST_FAIL() << "poppler-data is missing under CI: " << kCMapFile;
        GTEST_SKIP() << "poppler-data is not installed: " << kCMapFile;
    }
    EXPECT_STREQ(cmap->GetCMapName(), "90ms-RKSJ-H");
    EXPECT_STREQ(cmap->GetRegistry(), "Adobe");
    EXPECT_STREQ(cmap->GetOrdering(), "Japan1");
    EXPECT_EQ(cmap->GetCID(0x41), 264);
    EXPECT_EQ(cmap->GetUnicode(0x82A0), 0x3042);

    // "ABC", HIRAGANA A and the two kanji of "Japan", in Shift-JIS.
    const char title[] = "ABC\x82\xA0\x93\xFA\x96\x7B";
    testsupport::TempDir dir;
    const std::string path = dir.File("title.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        doc.AddPage();
        doc.GetInfo()->SetMbText("Title", title, cmap.release());  // the document frees it
        doc.WriteToFile(path.c_str());
    }

    pdftest::ExpectInfoEntryReadBack(path, "Title", "ABC\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC",
                                     "/Title <FEFF004100420043304265E5672C>");
}
