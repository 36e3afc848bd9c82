// FileCMap, the CMap file reader of the demo and the tests: CMaps that use
// themselves or reach out of their folder, the mapping blocks of small CMaps
// of the test's own, every CMap poppler-data ships for the four collections
// compared code by code with a plain reading of its file, and the memory a
// small hostile file can claim.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CIDFontFixtures.h"
#include "TestSupport.h"

namespace {

using pdftest::FileCMap;
using testsupport::TempDir;
using testsupport::WriteFile;

// A CMap of the test's own: an optional usecmap line, the usual header, a
// one-byte and a Shift-JIS-like two-byte code space, then the mapping body.
std::string CMapText(const std::string& name, const std::string& use, const std::string& body) {
    return "%!PS-Adobe-3.0 Resource-CMap\n%%BeginResource: CMap (" + name + ")\n"
           "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" +
           (use.empty() ? "" : "/" + use + " usecmap\n") +
           "/CIDSystemInfo 3 dict dup begin\n  /Registry (Test) def\n  /Ordering (Fixture) def\n"
           "  /Supplement 0 def\nend def\n/CMapName /" + name + " def\n/CMapType 1 def\n/WMode 0 def\n"
           "2 begincodespacerange\n  <00>   <80>\n  <8140> <9FFC>\nendcodespacerange\n" + body +
           "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n%%EndResource\n%%EOF\n";
}

const char kAsciiRange[] = "1 begincidrange\n<20> <7e> 1\nendcidrange\n";

// CID n has the Unicode value 0x4E00 + n, CID 0 none.
std::string FixtureUnicodeTable() {
    std::string table = "0000\n";
    char line[16];
    for (int cid = 1; cid < 300; cid++) {
        std::snprintf(line, sizeof line, "%04x\n", 0x4E00 + cid);
        table += line;
    }
    return table;
}

// A folder of CMaps of the test's own with the fixture Unicode table beside it.
class CMapFolder {
public:
    CMapFolder() {
        mkdir(Dir().c_str(), 0700);
        WriteFile(UnicodeTable(), FixtureUnicodeTable());
    }
    std::string Dir() const { return root_.File("cmap") + "/"; }
    std::string Root() const { return root_.Path() + "/"; }
    std::string UnicodeTable() const { return root_.File("cidToUnicode"); }
    void Add(const std::string& relativePath, const std::string& text) const { WriteFile(Dir() + relativePath, text); }
    bool Load(FileCMap& cmap, const std::string& name) const { return cmap.Load(Dir() + name, UnicodeTable()); }

private:
    TempDir root_;
};

}  // namespace

// A used CMap is read from the CMap's own folder, to a bounded depth: one that
// uses itself, two that use each other, and a name that leaves the folder
// ("/.." or a subfolder) are refused; nothing crashes and nothing outside the
// folder is opened. poppler-data's longest chain is two deep.
TEST(FileCMap, UsedCMapsStayInTheFolderAndNest) {
    CMapFolder folder;
    folder.Add("Inner", CMapText("Inner", "", kAsciiRange));
    folder.Add("Outer", CMapText("Outer", "Inner", "1 begincidchar\n<41> 200\nendcidchar\n"));
    folder.Add("Chain2", CMapText("Chain2", "Outer", ""));
    folder.Add("Self", CMapText("Self", "Self", kAsciiRange));
    folder.Add("PingA", CMapText("PingA", "PingB", kAsciiRange));
    folder.Add("PingB", CMapText("PingB", "PingA", kAsciiRange));
    // A well-formed CMap outside the folder, and two ways to reach it.
    WriteFile(folder.Root() + "Outside", CMapText("Outside", "", kAsciiRange));
    folder.Add("UpOne", CMapText("UpOne", "../Outside", kAsciiRange));
    folder.Add("Hostname", CMapText("Hostname", "../../../../../../../../../../etc/hostname", kAsciiRange));
    mkdir((folder.Dir() + "sub").c_str(), 0700);
    folder.Add("sub/Inner", CMapText("Inner", "", kAsciiRange));
    folder.Add("IntoSub", CMapText("IntoSub", "sub/Inner", kAsciiRange));
    folder.Add("..Inner", CMapText("..Inner", "", kAsciiRange));
    folder.Add("Dots", CMapText("Dots", "..Inner", kAsciiRange));
    // Twenty CMaps each using the next.
    for (int i = 0; i < 20; i++)
        folder.Add("Deep" + std::to_string(i), CMapText("Deep" + std::to_string(i), i < 19 ? "Deep" + std::to_string(i + 1) : "", kAsciiRange));

    const struct {
        const char* name;
        bool loads;
    } kCases[] = {
        {"Outer", true}, {"Chain2", true}, {"Self", false}, {"PingA", false}, {"UpOne", false},
        {"Hostname", false}, {"IntoSub", false}, {"Dots", false}, {"Deep0", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FileCMap cmap;
        EXPECT_EQ(folder.Load(cmap, c.name), c.loads);
    }

    // The using CMap's mappings come after the used one's; its own name wins.
    FileCMap chain;
    ASSERT_TRUE(folder.Load(chain, "Chain2"));
    EXPECT_STREQ(chain.GetCMapName(), "Chain2");
    EXPECT_EQ(chain.GetCID(0x41), 200);
    EXPECT_EQ(chain.GetCID(0x42), 0x42 - 0x20 + 1);
}

// Each mapping block as the file states it; a value that does not fit a
// 16-bit code or CID is refused rather than cut or wrapped, and codes of three
// or four bytes (beyond what a PdfCMap holds) are left out without touching
// the one- and two-byte codes.
TEST(FileCMap, MappingBlocksAsTheFileStatesThem) {
    const struct {
        const char* what;
        std::string body;
        bool loads;
        std::vector<std::pair<unsigned, unsigned>> cids;  // code, CID
    } kCases[] = {
        {"cidchar lines", "2 begincidchar\n<8943> 17718\n<41> 34\nendcidchar\n", true,
         {{0x8943, 17718}, {0x41, 34}, {0x42, 0}}},
        {"a range reaching 0xFFFF keeps the ranges after it",
         "3 begincidrange\n<0000> <ffff> 0\n<0000> <0000> 633\n<205c> <20a6> 8284\nendcidrange\n", true,
         {{0x0000, 633}, {0x1000, 0x1000}, {0x205C, 8284}, {0x20A6, 8358}, {0xFFFE, 0xFFFE}}},
        {"a range ending at 0xFFFF", "1 begincidrange\n<fff0> <ffff> 100\nendcidrange\n", true,
         {{0xFFF0, 100}, {0xFFFE, 114}}},
        {"notdef ranges and chars", kAsciiRange + std::string("1 beginnotdefrange\n<00> <1f> 1\nendnotdefrange\n"
                                                              "1 beginnotdefchar\n<7f> 2\nendnotdefchar\n"),
         true, {{0x00, 1}, {0x1F, 1}, {0x20, 1}, {0x21, 2}, {0x7F, 2}, {0x80, 0}}},
        {"a notdef range after the CIDs fills only the codes they leave",
         kAsciiRange + std::string("1 beginnotdefrange\n<00> <ff> 5\nendnotdefrange\n"), true,
         {{0x41, 34}, {0x10, 5}, {0xFF, 5}}},
        {"four-byte codes are left out",
         "1 begincodespacerange\n<81308130> <FE39FE39>\nendcodespacerange\n"
         "2 begincidrange\n<81308130> <81308130> 7\n<00008140> <00008141> 9\nendcidrange\n"
         "1 begincidchar\n<8140> 3\nendcidchar\n",
         true, {{0x8130, 0}, {0x8140, 3}, {0x8141, 0}}},
        {"a CID over 16 bits", "1 begincidchar\n<41> 65536\nendcidchar\n", false, {}},
        {"a negative CID", "1 begincidrange\n<41> <42> -1\nendcidrange\n", false, {}},
        {"a range whose CIDs count past 65535", "1 begincidrange\n<41> <42> 65535\nendcidrange\n", false, {}},
        {"a code of five hex digits", "1 begincidrange\n<10041> <10041> 5\nendcidrange\n", false, {}},
        {"a code that is no hex", "1 begincidrange\n<4g> <4g> 5\nendcidrange\n", false, {}},
        {"a range whose ends differ in length", "1 begincidrange\n<41> <0141> 5\nendcidrange\n", false, {}},
        {"a block cut short", "1 begincidrange\n<41> <42>\nendcidrange\n", false, {}},
        {"no CID at all", "1 beginbfrange\n<41> <42> <0041>\nendbfrange\n", false, {}},
    };
    CMapFolder folder;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        folder.Add("Case", CMapText("Case", "", c.body));
        FileCMap cmap;
        const bool loaded = folder.Load(cmap, "Case");
        EXPECT_EQ(loaded, c.loads);
        if (!loaded) continue;
        for (const auto& code : c.cids)
            EXPECT_EQ(cmap.GetCID(static_cast<uint16_t>(code.first)), code.second) << std::hex << "code " << code.first;
    }

    // A cidchar code has the Unicode value of its CID, a notdef code none.
    folder.Add("Unicode", CMapText("Unicode", "", "1 begincidchar\n<8140> 34\nendcidchar\n"
                                                  "1 beginnotdefrange\n<00> <1f> 1\nendnotdefrange\n"));
    FileCMap cmap;
    ASSERT_TRUE(folder.Load(cmap, "Unicode"));
    EXPECT_EQ(cmap.GetUnicode(0x8140), 0x4E00 + 34);
    EXPECT_EQ(cmap.GetUnicode(0x05), PDF_CMAP_UNMAPPED);
}

// A second Load replaces every map and the byte classes; one that fails
// leaves the CMap as it was.
TEST(FileCMap, ALoadReplacesTheLastOne) {
    CMapFolder folder;
    folder.Add("Two", CMapText("Two", "", "1 begincidchar\n<8943> 17718\nendcidchar\n"));
    folder.Add("One", "1 begincodespacerange\n<00> <ff>\nendcodespacerange\n/CMapName /One def\n" +
                          std::string(kAsciiRange));
    folder.Add("Bad", CMapText("Bad", "", "1 begincidchar\n<41> -3\nendcidchar\n"));
    const unsigned char text[] = "\x89\x43";
    int types[2] = {-1, -1};

    FileCMap cmap;
    ASSERT_TRUE(folder.Load(cmap, "Two"));
    ASSERT_TRUE(folder.Load(cmap, "One"));
    EXPECT_STREQ(cmap.GetCMapName(), "One");
    EXPECT_EQ(cmap.GetCID(0x8943), 0);
    EXPECT_EQ(cmap.GetCID(0x41), 34);
    cmap.GetByteTypes(text, types);
    EXPECT_EQ(types[0], PDF_BYTE_TYPE_SINGLE);
    EXPECT_EQ(types[1], PDF_BYTE_TYPE_SINGLE);

    EXPECT_FALSE(folder.Load(cmap, "Bad"));
    EXPECT_STREQ(cmap.GetCMapName(), "One");
    EXPECT_EQ(cmap.GetCID(0x41), 34);
}

namespace {

// One CID or notdef mapping as a CMap file writes it.
struct PlainMapping {
    uint32_t first;
    uint32_t last;
    uint32_t cid;
    size_t bytes;
    bool notdef;
};

struct PlainCMap {
    std::vector<PlainMapping> mappings;  // in file order, a used CMap's at its usecmap line
    std::string name;
    int writingMode = 0;
};

// A plain reading of a trusted CMap file of poppler-data: its words with the
// comments dropped, the mapping blocks taken as they come.
void ReadPlain(const std::string& path, PlainCMap* cmap) {
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::vector<std::string> words;
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line.substr(0, line.find('%')));
        for (std::string word; in >> word;) words.push_back(word);
    }
    auto hex = [](const std::string& word) { return static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16)); };
    for (size_t i = 0; i < words.size(); i++) {
        const std::string& word = words[i];
        if (word == "usecmap") {
            ReadPlain(path.substr(0, path.rfind('/') + 1) + words[i - 1].substr(1), cmap);
        } else if (word == "/CMapName") {
            cmap->name = words[i + 1].substr(1);
        } else if (word == "/WMode") {
            cmap->writingMode = std::stoi(words[i + 1]);
        } else if (word == "begincidrange" || word == "begincidchar" || word == "beginnotdefrange" ||
                   word == "beginnotdefchar") {
            const bool range = word.find("range") != std::string::npos;
            const std::string end = "end" + word.substr(5);
            for (i++; i < words.size() && words[i] != end; i += range ? 3 : 2) {
                const std::string& cid = words[i + (range ? 2 : 1)];
                cmap->mappings.push_back({hex(words[i]), hex(words[range ? i + 1 : i]),
                                          static_cast<uint32_t>(std::stoul(cid)), (words[i].size() - 2) / 2,
                                          word.find("notdef") != std::string::npos});
            }
        }
    }
}

// What a one- and two-byte CMap holds after reading the plain mappings: the
// notdef CIDs, then the CIDs over them.
struct ExpectedMaps {
    std::vector<uint32_t> cid = std::vector<uint32_t>(65536, 0);
    std::vector<bool> mapped = std::vector<bool>(65536, false);  // by a CID mapping
    bool loads = false;
};

ExpectedMaps Expect(const PlainCMap& plain) {
    ExpectedMaps maps;
    for (bool notdef : {true, false}) {
        for (const PlainMapping& m : plain.mappings) {
            if (m.notdef != notdef || m.bytes > 2) continue;
            for (uint32_t code = m.first; code <= m.last; code++) {
                maps.cid[code] = notdef ? m.cid : m.cid + (code - m.first);
                maps.mapped[code] = maps.mapped[code] || !notdef;
                maps.loads = maps.loads || !notdef;
            }
        }
    }
    return maps;
}

std::vector<uint32_t> ReadUnicodeTable(const std::string& path) {
    std::vector<uint32_t> table;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        table.push_back(line.empty() ? 0 : static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
    return table;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Compares every code of a loaded CMap with the plain reading; false at the
// first difference, which it reports.
bool SameMaps(const FileCMap& cmap, const PlainCMap& plain, const ExpectedMaps& maps,
              const std::vector<uint32_t>& unicodeTable) {
    for (uint32_t code = 0; code <= 0xFFFF; code++) {
        // The loaders' range table ends at a code of 0xFFFF, so that code's
        // CID cannot be set: only identity CMaps map it, to CID 65535, which
        // no collection has.
        const uint32_t cid = code == 0xFFFF ? 0 : maps.cid[code];
        if (cmap.GetCID(static_cast<uint16_t>(code)) != cid) {
            ADD_FAILURE() << std::hex << "code " << code << ": CID " << std::dec
                          << cmap.GetCID(static_cast<uint16_t>(code)) << ", the file says " << cid;
            return false;
        }
        uint32_t unicode = maps.mapped[code] && maps.cid[code] < unicodeTable.size() ? unicodeTable[maps.cid[code]] : 0;
        if (unicode == 0 || unicode >= 0xFFFF) unicode = PDF_CMAP_UNMAPPED;
        if (cmap.GetUnicode(static_cast<uint16_t>(code)) != unicode) {
            ADD_FAILURE() << std::hex << "code " << code << ": Unicode " << cmap.GetUnicode(static_cast<uint16_t>(code))
                          << ", the tables say " << unicode;
            return false;
        }
    }
    EXPECT_STREQ(cmap.GetCMapName(), plain.name.c_str());
    EXPECT_EQ(cmap.GetWritingMode(), plain.writingMode);
    return true;
}

}  // namespace

// Every CMap of the four collections loads when it gives any one- or
// two-byte code a CID (the UTF-32 and three-byte ones give none, nor do the
// Unicode-only ones), and then each code's CID and Unicode value are what
// the file and the collection's table say.
TEST(FileCMap, EveryPopplerCMapAgreesWithAPlainReading) {
    const char* kCollections[] = {"Adobe-Japan1", "Adobe-Korea1", "Adobe-GB1", "Adobe-CNS1"};
    // CMaps whose cidchar blocks, ranges reaching 0xFFFF or two-deep use were lost.
    const char* kMustLoad[] = {"HKscs-B5-H", "GBK2K-H", "ETHK-B5-H", "ETenms-B5-V", "Adobe-Japan1-H-CID",
                               "Adobe-GB1-H-CID", "90ms-RKSJ-H", "UniJIS-UCS2-H", "UniJIS-UTF16-H"};
    int files = 0, loaded = 0, mustLoad = 0;
    for (const char* collection : kCollections) {
        const std::string folder = std::string(FileCMap::kCMapDir) + collection + "/";
        const std::vector<std::string> names = FilesIn(folder);
        if (names.empty()) {
            if (testsupport::InCi()) GTEST_FAIL() << "poppler-data is missing under CI: " << folder;
            GTEST_SKIP() << "poppler-data is not installed: " << folder;
        }
        const std::vector<uint32_t> unicodeTable = ReadUnicodeTable(std::string(FileCMap::kCidToUnicodeDir) + collection);
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(collection) + "/" + name);
            PlainCMap plain;
            ReadPlain(folder + name, &plain);
            const ExpectedMaps maps = Expect(plain);
            auto cmap = std::make_unique<FileCMap>();
            files++;
            bool isMustLoad = std::find_if(std::begin(kMustLoad), std::end(kMustLoad),
                                           [&](const char* n) { return name == n; }) != std::end(kMustLoad);
            if (isMustLoad) {
                mustLoad++;
                EXPECT_TRUE(maps.loads) << "the plain reading finds no CID";
            }
            bool loads = cmap->LoadPoppler(collection, name);
            EXPECT_EQ(loads, maps.loads);
            if (loads && maps.loads && SameMaps(*cmap, plain, maps, unicodeTable)) loaded++;
        }
    }
    EXPECT_EQ(mustLoad, static_cast<int>(sizeof kMustLoad / sizeof kMustLoad[0]));
    EXPECT_GT(loaded, files / 2) << loaded << " of " << files << " CMaps load";

    FileCMap hkscs;
    ASSERT_TRUE(hkscs.LoadPoppler("Adobe-CNS1", "HKscs-B5-H"));
    EXPECT_EQ(hkscs.GetCID(0x8943), 17718);
}

namespace {

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

}  // namespace

// The reader fills the 64 K code tables directly: a 4 KB file of ranges each
// over every code claims no more memory than the tables, measured as the
// peak resident size of a child process (reset first where the kernel lets it).
TEST(FileCMapDeathTest, AHostileFileClaimsNoMoreThanTheTables) {
    CMapFolder folder;
    std::string body = "256 begincidrange\n";
    for (int i = 0; i < 256; i++) body += "<0000> <ffff> 0\n";
    folder.Add("Wide", CMapText("Wide", "", body + "endcidrange\n"));
    std::string table;  // every CID has a Unicode value
    for (int cid = 0; cid < 65536; cid++) table += "4e00\n";
    WriteFile(folder.UnicodeTable(), table);

    EXPECT_EXIT(
        {
            if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", reset);
                std::fclose(reset);
            }
            const long before = StatusKb("VmRSS");
            auto cmap = std::make_unique<FileCMap>();
            const bool loaded = folder.Load(*cmap, "Wide");
            const long grown = StatusKb("VmHWM") - before;
            std::fprintf(stderr, "loaded %d, peak grew by %ld KiB\n", loaded ? 1 : 0, grown);
            std::_Exit(loaded && before > 0 && grown < 16 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
