// Fixtures for multi-byte text: a CMap filled at test time from one of
// poppler-data's CMap files (read in place, never copied), and a CID font
// definition whose metrics a test sets directly.
#ifndef KESTIN_TESTS_PDF_CIDFONTFIXTURES_H
#define KESTIN_TESTS_PDF_CIDFONTFIXTURES_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Pdf.h"
#include "TestSupport.h"

namespace pdftest {

const std::string kCMapDir = "/usr/share/poppler/cMap/";
const std::string kCidToUnicodeDir = "/usr/share/poppler/cidToUnicode/";

inline unsigned CMapHexValue(const std::string& token) {  // "<81a0>" -> 0x81A0
    return static_cast<unsigned>(std::stoul(token.substr(1, token.size() - 2), nullptr, 16));
}

// A CMap read from a CMap file: its two-byte code-space ranges tell the lead
// bytes, its CID ranges fill the CID map, the CIDs' Unicode values the
// Unicode map. A file that uses another CMap ("usecmap") loads that one first
// from the same folder; its writing mode is the file's WMode.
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
    int GetWritingMode() const override { return writingMode_; }

    // False when a file cannot be read or holds no CID range.
    bool Load(const std::string& cmapPath, const std::string& cidToUnicodePath) {
        std::ifstream unicodeFile(cidToUnicodePath);
        if (!unicodeFile) return false;
        std::vector<uint16_t> cidUnicode;
        for (std::string line; std::getline(unicodeFile, line);) {
            unsigned long value = line.empty() ? 0 : std::stoul(line, nullptr, 16);
            cidUnicode.push_back(value <= 0xFFFF ? static_cast<uint16_t>(value) : 0);
        }
        std::vector<PdfCIDRange> ranges;
        std::string registry, ordering;
        int supplement = 0;
        if (!ReadCMap(cmapPath, &ranges, &registry, &ordering, &supplement) || ranges.empty()) return false;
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

    // Loads <ordering>/<name> of poppler-data's CMaps with <ordering>'s Unicode table.
    bool LoadPoppler(const std::string& ordering, const std::string& name) {
        return Load(kCMapDir + ordering + "/" + name, kCidToUnicodeDir + ordering);
    }

private:
    bool ReadCMap(const std::string& path, std::vector<PdfCIDRange>* ranges, std::string* registry,
                  std::string* ordering, int* supplement) {
        std::ifstream cmapFile(path);
        if (!cmapFile) return false;
        std::string block;
        for (std::string line; std::getline(cmapFile, line);) {
            std::istringstream words(line);
            std::string first, second, third;
            words >> first >> second >> third;
            if (second == "usecmap" && first.size() > 1) {
                std::string folder = path.substr(0, path.rfind('/') + 1);
                if (!ReadCMap(folder + first.substr(1), ranges, registry, ordering, supplement)) return false;
            } else if (second == "begincodespacerange" || second == "begincidrange") {
                block = second;
            } else if (first == "endcodespacerange" || first == "endcidrange") {
                block.clear();
            } else if (block == "begincodespacerange" && first.size() == 6) {  // a two-byte range
                for (unsigned b = CMapHexValue(first) >> 8; b <= CMapHexValue(second) >> 8; b++) lead_[b] = true;
            } else if (block == "begincidrange" && !third.empty()) {
                ranges->push_back({static_cast<uint16_t>(CMapHexValue(first)),
                                   static_cast<uint16_t>(CMapHexValue(second)),
                                   static_cast<uint16_t>(std::stoul(third))});
            } else if (first == "/Registry" || first == "/Ordering") {
                (first == "/Registry" ? *registry : *ordering) = second.substr(1, second.size() - 2);
            } else if (first == "/Supplement") {
                *supplement = std::stoi(second);
            } else if (first == "/CMapName") {
                name_ = second.substr(1);
            } else if (first == "/WMode") {
                writingMode_ = std::stoi(second);
            }
        }
        return true;
    }

    std::string name_;
    int writingMode_ = 0;
    bool lead_[256] = {};
};

// Skips the test when poppler-data is missing; under CI=true it fails.
#define REQUIRE_CMAP(cmap, ordering, name)                                              \
    do {                                                                                \
        if (!(cmap).LoadPoppler(ordering, name)) {                                      \
            if (::testsupport::InCi()) {                                                \
                GTEST_FAIL() << "poppler-data is missing under CI: " << ordering << "/" << name; \
            } else {                                                                    \
                GTEST_SKIP() << "poppler-data is not installed: " << ordering << "/" << name;  \
            }                                                                           \
        }                                                                               \
    } while (0)

// A CID font definition whose metrics the test sets; counts its hand-overs.
class TestCIDFontDef : public PdfCIDFontDef {
public:
    explicit TestCIDFontDef(const char* fontName = nullptr) { ReplaceString(&fontName_, fontName); }
    void OnRegister() override { registered++; }

    void SetMetrics(int ascent, int descent, int capHeight, int flags, const PdfBox& box, int italicAngle,
                    int stemV, int missingWidth) {
        ascent_ = ascent;
        descent_ = descent;
        capHeight_ = capHeight;
        flags_ = flags;
        fontBBox_ = box;
        italicAngle_ = italicAngle;
        stemV_ = stemV;
        missingWidth_ = missingWidth;
    }
    void SetDW(int dw) { dw_ = dw; }
    void SetDW2(int y, int displacement) {
        dw2_[0] = y;
        dw2_[1] = displacement;
    }

    int registered = 0;
};

}  // namespace pdftest

#endif
