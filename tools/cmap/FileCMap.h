// A CMap read from a CMap file of poppler-data (read in place, never copied).
// The library reads no CMap file: a user derives from PdfCMap and fills its
// maps, as this reader does for the demo and the tests. Header-only.
#ifndef KESTIN_TOOLS_CMAP_FILECMAP_H
#define KESTIN_TOOLS_CMAP_FILECMAP_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pdf.h"

// The CMap's two-byte code-space ranges tell the lead bytes, its CID ranges
// fill the CID map, the CIDs' Unicode values (from the collection's
// CID-to-Unicode table) the Unicode map. A file that uses another CMap
// ("usecmap") loads that one first from the same folder; the writing mode is
// the file's WMode.
class FileCMap : public PdfCMap {
public:
    static constexpr const char* kCMapDir = "/usr/share/poppler/cMap/";
    static constexpr const char* kCidToUnicodeDir = "/usr/share/poppler/cidToUnicode/";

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

    // False when a file cannot be read, holds a value this reader cannot
    // parse, or gives no CID range; the CMap is then not fit for use.
    bool Load(const std::string& cmapPath, const std::string& cidToUnicodePath) {
        std::vector<PdfCIDRange> ranges;
        std::vector<PdfUnicodeEntry> entries;
        std::string registry, ordering;
        int supplement = 0;
        try {
            std::ifstream unicodeFile(cidToUnicodePath);
            if (!unicodeFile) return false;
            std::vector<uint16_t> cidUnicode;
            for (std::string line; std::getline(unicodeFile, line);) {
                unsigned long value = line.empty() ? 0 : std::stoul(line, nullptr, 16);
                cidUnicode.push_back(value <= 0xFFFF ? static_cast<uint16_t>(value) : 0);
            }
            if (!ReadCMap(cmapPath, &ranges, &registry, &ordering, &supplement) || ranges.empty()) return false;
            for (const PdfCIDRange& r : ranges) {
                for (unsigned code = r.firstCode; code <= r.lastCode; code++) {
                    unsigned cid = r.firstCID + (code - r.firstCode);
                    uint16_t unicode = cid < cidUnicode.size() ? cidUnicode[cid] : 0;
                    if (unicode != 0 && unicode != 0xFFFF) entries.push_back({static_cast<uint16_t>(code), unicode});
                }
            }
        } catch (const std::logic_error&) {  // a number std::stoul cannot read
            return false;
        }
        ranges.push_back({0xFFFF, 0xFFFF, 0});
        entries.push_back({0, 0xFFFF});
        SetCIDRanges(ranges.data());
        SetUnicodeMap(entries.data(), nullptr);
        SetCIDSystemInfo(registry.c_str(), ordering.c_str(), supplement);
        return true;
    }

    // Loads <collection>/<name> of poppler-data's CMaps, e.g. ("Adobe-Japan1",
    // "90ms-RKSJ-H"), with the collection's Unicode table.
    bool LoadPoppler(const std::string& collection, const std::string& name) {
        return Load(kCMapDir + collection + "/" + name, kCidToUnicodeDir + collection);
    }

private:
    static unsigned HexValue(const std::string& token) {  // "<81a0>" -> 0x81A0
        if (token.size() < 3) throw std::invalid_argument(token);
        return static_cast<unsigned>(std::stoul(token.substr(1, token.size() - 2), nullptr, 16));
    }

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
                for (unsigned b = HexValue(first) >> 8; b <= HexValue(second) >> 8 && b < 256; b++) lead_[b] = true;
            } else if (block == "begincidrange" && !third.empty()) {
                ranges->push_back({static_cast<uint16_t>(HexValue(first)), static_cast<uint16_t>(HexValue(second)),
                                   static_cast<uint16_t>(std::stoul(third))});
            } else if ((first == "/Registry" || first == "/Ordering") && second.size() >= 2) {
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

#endif
