// A CMap read from a CMap file of poppler-data (read in place, never copied).
// The library reads no CMap file: a user derives from PdfCMap and fills its
// maps, as this reader does for the demo and the tests. Header-only.
#ifndef KESTIN_TOOLS_CMAP_FILECMAP_H
#define KESTIN_TOOLS_CMAP_FILECMAP_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Pdf.h"

// The CMap's two-byte code-space ranges tell the lead bytes; its cidrange and
// cidchar blocks give codes their CIDs, its notdef blocks the CIDs of codes
// that those leave; the CIDs' Unicode values (from the collection's
// CID-to-Unicode table) fill the Unicode map. A file that uses another CMap
// ("usecmap") loads that one first, from the same folder and a few levels
// deep at most; the writing mode is the file's WMode. A PdfCMap holds one-
// and two-byte codes: codes of three or four bytes are left out. Memory stays
// within a few 64 K tables, whatever the file holds.
class FileCMap : public PdfCMap {
public:
    static constexpr const char* kCMapDir = "/usr/share/poppler/cMap/";
    static constexpr const char* kCidToUnicodeDir = "/usr/share/poppler/cidToUnicode/";
    // poppler-data's CMaps use others two deep at most.
    static constexpr int kMaxUseDepth = 8;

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

    // False when a file cannot be read, holds a value this reader cannot parse
    // or one that does not fit a 16-bit code or CID, uses a CMap outside its
    // folder or too deep, or gives no one- or two-byte code a CID; the CMap is
    // then left as it was. A successful load replaces both maps whole.
    bool Load(const std::string& cmapPath, const std::string& cidToUnicodePath) {
        auto read = std::make_unique<ReadState>();
        std::vector<uint16_t> cidUnicode;
        if (!ReadCidToUnicode(cidToUnicodePath, &cidUnicode) || !ReadCMap(cmapPath, 0, read.get()))
            return false;
        if (std::find(read->kind, read->kind + 65536, kMapped) == read->kind + 65536) return false;
        std::vector<PdfCIDRange> ranges;
        std::vector<PdfUnicodeEntry> entries;
        MakeTables(*read, cidUnicode, &ranges, &entries);
        SetCIDRanges(ranges.data());
        SetUnicodeMap(entries.data(), nullptr);
        SetCIDSystemInfo(read->registry.c_str(), read->ordering.c_str(), read->supplement);
        name_ = read->name;
        writingMode_ = read->writingMode;
        std::copy(read->lead, read->lead + 256, lead_);
        return true;
    }

    // Loads <collection>/<name> of poppler-data's CMaps, e.g. ("Adobe-Japan1",
    // "90ms-RKSJ-H"), with the collection's Unicode table.
    bool LoadPoppler(const std::string& collection, const std::string& name) {
        return Load(kCMapDir + collection + "/" + name, kCidToUnicodeDir + collection);
    }

private:
    enum CodeKind : uint8_t { kUnset, kNotdef, kMapped };
    enum Block { kNoBlock, kCodeSpace, kCidRange, kCidChar, kNotdefRange, kNotdefChar, kSkipped };

    // What the files read so far say, kept apart until the load succeeds.
    struct ReadState {
        uint16_t cid[65536] = {};
        uint8_t kind[65536] = {};
        bool lead[256] = {};
        std::string name, registry, ordering;
        int supplement = 0;
        int writingMode = 0;
    };

    // Splits a CMap file into words, dropping comments; a word longer than
    // any a CMap needs ends the reading as an error.
    class Words {
    public:
        explicit Words(std::istream& in) : in_(*in.rdbuf()) {}
        bool Next(std::string* word) {
            word->clear();
            for (int c = in_.sbumpc(); c != EOF; c = in_.sbumpc()) {
                if (c == '%') {
                    while (c != EOF && c != '\n' && c != '\r') c = in_.sbumpc();
                }
                if (c == EOF || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0') {
                    if (!word->empty()) return true;
                    if (c == EOF) break;
                    continue;
                }
                if (word->size() >= kMaxWord) {
                    tooLong_ = true;
                    return false;
                }
                word->push_back(static_cast<char>(c));
            }
            return !word->empty();
        }
        bool TooLong() const { return tooLong_; }

    private:
        static constexpr size_t kMaxWord = 256;
        std::streambuf& in_;
        bool tooLong_ = false;
    };

    // One to eight hex digits.
    static bool ParseHex(const std::string& digits, uint32_t* value) {
        if (digits.empty() || digits.size() > 8) return false;
        *value = 0;
        for (char c : digits) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            *value = *value << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    }

    // A code "<hex>" of one to four bytes.
    static bool ParseCode(const std::string& word, uint32_t* value, size_t* bytes) {
        if (word.size() < 4 || word.front() != '<' || word.back() != '>' || word.size() % 2 != 0) return false;
        *bytes = (word.size() - 2) / 2;
        return ParseHex(word.substr(1, word.size() - 2), value);
    }

    // A decimal number up to the given maximum.
    static bool ParseNumber(const std::string& word, uint32_t max, uint32_t* value) {
        if (word.empty() || word.size() > 9) return false;
        *value = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return false;
            *value = *value * 10 + static_cast<uint32_t>(c - '0');
        }
        return *value <= max;
    }

    // "(text)" without its parentheses.
    static bool ParseText(const std::string& word, std::string* text) {
        if (word.size() < 2 || word.front() != '(' || word.back() != ')') return false;
        *text = word.substr(1, word.size() - 2);
        return true;
    }

    static Block BlockOf(const std::string& word) {
        if (word == "begincodespacerange") return kCodeSpace;
        if (word == "begincidrange") return kCidRange;
        if (word == "begincidchar") return kCidChar;
        if (word == "beginnotdefrange") return kNotdefRange;
        if (word == "beginnotdefchar") return kNotdefChar;
        if (word == "beginbfrange" || word == "beginbfchar") return kSkipped;
        return kNoBlock;
    }

    static const char* EndOf(Block block) {
        static const char* const kEnds[] = {"",           "endcodespacerange", "endcidrange",
                                            "endcidchar", "endnotdefrange",    "endnotdefchar"};
        return kEnds[block];
    }

    // One hex value a line, a line a CID; values past 16 bits stay unmapped,
    // lines past the last CID a code can have are not read.
    static bool ReadCidToUnicode(const std::string& path, std::vector<uint16_t>* cidUnicode) {
        std::ifstream file(path);
        if (!file) return false;
        for (char line[16]; cidUnicode->size() < 65536 && file.getline(line, sizeof line);) {
            std::string digits(line);
            if (!digits.empty() && digits.back() == '\r') digits.pop_back();
            uint32_t value = 0;
            if (!digits.empty() && !ParseHex(digits, &value)) return false;
            cidUnicode->push_back(value <= 0xFFFF ? static_cast<uint16_t>(value) : 0);
        }
        return cidUnicode->size() == 65536 || file.eof();  // not stopped by an overlong line
    }

    // Reads one CMap file into the state, a used one first where it says so.
    bool ReadCMap(const std::string& path, int depth, ReadState* read) {
        std::ifstream file(path);
        if (!file) return false;
        Words words(file);
        Block block = kNoBlock;
        std::vector<std::string> entry;
        std::string word, previous;
        bool used = false;
        while (words.Next(&word)) {
            if (block != kNoBlock) {
                if (block == kSkipped) {
                    if (word == "endbfrange" || word == "endbfchar") block = kNoBlock;
                } else if (word == EndOf(block)) {
                    if (!entry.empty()) return false;
                    block = kNoBlock;
                } else {
                    entry.push_back(word);
                    if (entry.size() == EntrySize(block)) {
                        if (!AddEntry(block, entry, read)) return false;
                        entry.clear();
                    }
                }
            } else if (BlockOf(word) != kNoBlock) {
                block = BlockOf(word);
            } else if (word == "usecmap") {
                if (used || !UseCMap(path, previous, depth, read)) return false;
                used = true;
            } else if (!ReadSetting(previous, word, read)) {
                return false;
            }
            previous.swap(word);
        }
        return !words.TooLong() && block == kNoBlock;
    }

    // "/Name usecmap": the name must stay in the folder.
    bool UseCMap(const std::string& path, const std::string& nameWord, int depth, ReadState* read) {
        if (depth >= kMaxUseDepth || nameWord.size() < 2 || nameWord[0] != '/') return false;
        const std::string name = nameWord.substr(1);
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return false;
        return ReadCMap(path.substr(0, path.rfind('/') + 1) + name, depth + 1, read);
    }

    // The settings this reader keeps; other words pass.
    static bool ReadSetting(const std::string& key, const std::string& value, ReadState* read) {
        uint32_t number = 0;
        if (key == "/Registry") return ParseText(value, &read->registry);
        if (key == "/Ordering") return ParseText(value, &read->ordering);
        if (key == "/CMapName") {
            if (value.size() < 2 || value[0] != '/') return false;
            read->name = value.substr(1);
        } else if (key == "/Supplement" || key == "/WMode") {
            if (!ParseNumber(value, key == "/WMode" ? 1 : 0x7FFFFFFF, &number)) return false;
            (key == "/WMode" ? read->writingMode : read->supplement) = static_cast<int>(number);
        }
        return true;
    }

    static size_t EntrySize(Block block) { return block == kCidRange || block == kNotdefRange ? 3 : 2; }

    // One entry of a block: a code-space range, or codes and their CID.
    static bool AddEntry(Block block, const std::vector<std::string>& entry, ReadState* read) {
        uint32_t first = 0, last = 0, cid = 0;
        size_t firstBytes = 0, lastBytes = 0;
        const bool isChar = block == kCidChar || block == kNotdefChar;
        if (!ParseCode(entry[0], &first, &firstBytes)) return false;
        if (isChar) {
            last = first;
            lastBytes = firstBytes;
        } else if (!ParseCode(entry[1], &last, &lastBytes)) {
            return false;
        }
        if (firstBytes != lastBytes) return false;
        if (block == kCodeSpace) {
            for (uint32_t b = first >> 8; firstBytes == 2 && b <= last >> 8; b++) read->lead[b] = true;
            return true;
        }
        if (!ParseNumber(entry.back(), 0xFFFF, &cid)) return false;
        if (firstBytes > 2 || first > last) return true;  // a code no PdfCMap holds, or none at all
        if (block != kNotdefRange && cid + (last - first) > 0xFFFF) return false;
        for (uint32_t code = first; code <= last; code++) {
            if (block == kCidRange || block == kCidChar) {
                read->cid[code] = static_cast<uint16_t>(cid + (code - first));
                read->kind[code] = kMapped;
            } else if (read->kind[code] != kMapped) {
                read->cid[code] = static_cast<uint16_t>(cid);
                read->kind[code] = kNotdef;
            }
        }
        return true;
    }

    // The loaders' tables for every code: runs of consecutive CIDs (code
    // 0xFFFF, their end record, stays out), and a Unicode value for each
    // code with a CID mapping.
    static void MakeTables(const ReadState& read, const std::vector<uint16_t>& cidUnicode,
                           std::vector<PdfCIDRange>* ranges, std::vector<PdfUnicodeEntry>* entries) {
        for (uint32_t code = 0; code < 0xFFFF;) {
            uint32_t last = code;
            while (last + 1 < 0xFFFF && read.cid[last + 1] == static_cast<uint16_t>(read.cid[last] + 1)) last++;
            ranges->push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(last), read.cid[code]});
            code = last + 1;
        }
        ranges->push_back({0xFFFF, 0xFFFF, 0});
        entries->reserve(65537);
        for (uint32_t code = 0; code <= 0xFFFF; code++) {
            uint16_t unicode = PDF_CMAP_UNMAPPED;
            if (read.kind[code] == kMapped) {
                const uint16_t cid = read.cid[code];
                if (cid < cidUnicode.size() && cidUnicode[cid] != 0 && cidUnicode[cid] != 0xFFFF) unicode = cidUnicode[cid];
            }
            entries->push_back({static_cast<uint16_t>(code), unicode});
        }
        entries->push_back({0, 0xFFFF});
    }

    std::string name_;
    int writingMode_ = 0;
    bool lead_[256] = {};
};

#endif
