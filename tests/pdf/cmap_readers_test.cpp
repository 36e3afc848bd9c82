// A Japanese title set through a CMap that the test fills from poppler's
// Shift-JIS CMap (90ms-RKSJ-H, codes to CIDs) and its Adobe-Japan1 table (CIDs
// to Unicode), read back by real readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestUtil.h"
#include "TestSupport.h"

namespace {

using testsupport::RunTool;

const char kCMapFile[] = "/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H";
const char kCidToUnicodeFile[] = "/usr/share/poppler/cidToUnicode/Adobe-Japan1";

unsigned HexValue(const std::string& token) {  // "<81a0>" -> 0x81A0
    return static_cast<unsigned>(std::stoul(token.substr(1, token.size() - 2), nullptr, 16));
}

// A CMap read from a CMap file: its code-space ranges tell the byte types,
// its CID ranges fill the CID map, and the CIDs' Unicode values the Unicode map.
class FileCMap : public PdfCMap {
public:
    const char* GetCMapName() const override { return name_.c_str(); }
    void GetByteTypes(const unsigned char* text, int* types) const override {
        for (int i = 0; text[i] != 0; i++) {
            if (lead_[text[i]] && text[i + 1] != 0) {
                types[i] = PDF_BYTE_TYPE_LEAD;
                types[++i] = PDF_BYTE_TYPE_TRAIL;
            } else {
                types[i] = PDF_BYTE_TYPE_SINGLE;
            }
        }
    }

    // False when a file cannot be read or holds no CID range.
    bool Load(const std::string& cmapPath, const std::string& cidToUnicodePath) {
        std::ifstream cmapFile(cmapPath);
        std::ifstream unicodeFile(cidToUnicodePath);
        if (!cmapFile || !unicodeFile) return false;
        std::vector<uint16_t> cidUnicode;
        for (std::string line; std::getline(unicodeFile, line);) {
            unsigned long value = line.empty() ? 0 : std::stoul(line, nullptr, 16);
            cidUnicode.push_back(value <= 0xFFFF ? static_cast<uint16_t>(value) : 0);
        }
        std::vector<PdfCIDRange> ranges;
        std::string registry, ordering;
        int supplement = 0;
        std::string block;
        for (std::string line; std::getline(cmapFile, line);) {
            std::istringstream words(line);
            std::string first, second, third;
            words >> first >> second >> third;
            if (second == "begincodespacerange" || second == "begincidrange") {
                block = second;
            } else if (first == "endcodespacerange" || first == "endcidrange") {
                block.clear();
            } else if (block == "begincodespacerange" && first.size() == 6) {  // a two-byte range
                for (unsigned b = HexValue(first) >> 8; b <= HexValue(second) >> 8; b++) lead_[b] = true;
            } else if (block == "begincidrange" && !third.empty()) {
                ranges.push_back({static_cast<uint16_t>(HexValue(first)), static_cast<uint16_t>(HexValue(second)),
                                  static_cast<uint16_t>(std::stoul(third))});
            } else if (first == "/Registry" || first == "/Ordering") {
                (first == "/Registry" ? registry : ordering) = second.substr(1, second.size() - 2);
            } else if (first == "/Supplement") {
                supplement = std::stoi(second);
            } else if (first == "/CMapName") {
                name_ = second.substr(1);
            }
        }
        if (ranges.empty()) return false;
        std::vector<PdfUnicodeEntry> entries;
        for (const PdfCIDRange& r : ranges) {
            for (unsigned code = r.firstCode; code <= r.lastCode; code++) {
                unsigned cid = r.firstCID + (code - r.firstCode);
                uint16_t unicode = cid < cidUnicode.size() ? cidUnicode[cid] : 0;
                if (unicode != 0 && unicode != 0xFFFF) entries.push_back({static_cast<uint16_t>(code), unicode});
            }
        }
        ranges.push_back({0xFFFF, 0xFFFF, 0});
        entries.push_back({0, 0xFFFF});
        SetCIDRanges(ranges.data());
        SetUnicodeMap(entries.data(), nullptr);
        SetCIDSystemInfo(registry.c_str(), ordering.c_str(), supplement);
        return true;
    }

private:
    std::string name_;
    bool lead_[256] = {};
};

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

    REQUIRE_TOOL("qpdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    REQUIRE_TOOL("pdfinfo");
    testsupport::RunResult info = RunTool({"pdfinfo", "-enc", "UTF-8", path});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(pdftest::InfoField(info.out, "Title"), "ABC\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC") << info.out;

    REQUIRE_TOOL("mutool");
    testsupport::RunResult shown = RunTool({"mutool", "show", path, "trailer/Info"});
    EXPECT_NE(shown.out.find("/Title <FEFF004100420043304265E5672C>"), std::string::npos) << shown.out;
}
