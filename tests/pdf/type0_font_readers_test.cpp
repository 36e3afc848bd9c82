// Japanese, Korean and Chinese text shown through the text operators in Type 0
// fonts on poppler-data's CMaps, read back by real readers: they accept the
// file, list the fonts with their CMaps, extract the text, and place every
// glyph where the font's widths and the tracked text position say.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CIDFontFixtures.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::RunTool;
using testsupport::TempDir;

namespace {

struct Script {
    const char* language;
    const char* ordering;
    const char* cmap;
    const char* fontName;  // BaseFont; not embedded, the readers substitute
    const char* text;      // in the CMap's own multi-byte encoding
    const char* extracted;  // what pdftotext's line ends with
    const char* drawn;      // MuPDF's text line, without spaces
};

// One line each; pdftotext gives Adobe-GB1's ASCII as full-width forms, so
// only the Chinese part of that line is compared.
const Script kScripts[] = {
    {"Japanese", "Adobe-Japan1", "90ms-RKSJ-H", "HeiseiMin-W3", "ABC\x82\xA0\x93\xFA\x96\x7B",
     "ABC\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC", "ABC\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC"},
    {"Korean", "Adobe-Korea1", "KSC-EUC-H", "HYSMyeongJo-Medium", "ABC\xC7\xD1\xB1\xB9\xBE\xEE",
     "ABC\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "ABC\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    {"Chinese", "Adobe-GB1", "GBK-EUC-H", "STSong-Light", "ABC\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87",
     "ABC\xE4\xB8\xAD\xE6\x96\x87"},
};
const int kScriptCount = sizeof kScripts / sizeof kScripts[0];

// The vertical page: 縦書 and き in two shows, downwards from (kVerticalX, kVerticalY).
const char kVerticalCMap[] = "90ms-RKSJ-V";
const char kVerticalFirst[] = "\x8F\x63\x8F\x91";
const char kVerticalSecond[] = "\x82\xAB";
const double kVerticalX = 150, kVerticalY = 170;
const double kSize = 24;

struct Type0Document {
    std::string path;
    double afterFirst = 0;   // tracked y after the first vertical show
    double afterSecond = 0;  // and after the second
};

// Page 1: one line per script from x 10, 50 pt apart; the Japanese font's
// W gives A B C (CIDs 264-266) 500. Page 2: vertical text in 90ms-RKSJ-V.
Type0Document BuildDocument(const TempDir& dir, std::vector<std::unique_ptr<pdftest::FileCMap>>* cmaps)
{
    Type0Document made;
    made.path = dir.File("type0.pdf");
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 250);
    PdfContents* c = page->GetContents();
    c->BeginText();
    c->MoveTextPos(10, 200);
    for (int i = 0; i < kScriptCount; i++) {
        auto* def = new pdftest::TestCIDFontDef(kScripts[i].fontName);
        if (i == 0)
            def->AddWidthRange(264, 266, 500);
        doc.AddType0Font(def, kScripts[i].language, (*cmaps)[i].release());
        c->SetFont(kScripts[i].language, kSize);
        if (i > 0)
            c->MoveTextPos(0, -50);
        c->ShowText(kScripts[i].text);
    }
    c->EndText();

    doc.AddType0Font(new pdftest::TestCIDFontDef("HeiseiMin-W3"), "Vertical", (*cmaps)[kScriptCount].release());
    page = doc.AddPage();
    page->SetSize(300, 200);
    c = page->GetContents();
    c->BeginText();
    c->SetFont("Vertical", kSize);
    c->MoveTextPos(kVerticalX, kVerticalY);
    c->ShowText(kVerticalFirst);
    made.afterFirst = c->GetTextPos().y;
    c->ShowText(kVerticalSecond);
    made.afterSecond = c->GetTextPos().y;
    EXPECT_EQ(c->GetTextPos().x, kVerticalX);
    c->EndText();
    doc.WriteToFile(made.path.c_str());
    return made;
}

// The three horizontal CMaps and the vertical one, in BuildDocument's order.
#define REQUIRE_SCRIPT_CMAPS(cmaps)                                                         \
    for (int i = 0; i <= kScriptCount; i++) {                                               \
        (cmaps).push_back(std::make_unique<pdftest::FileCMap>());                           \
        if (i < kScriptCount)                                                               \
            REQUIRE_CMAP(*(cmaps).back(), kScripts[i].ordering, kScripts[i].cmap);          \
        else                                                                                \
            REQUIRE_CMAP(*(cmaps).back(), "Adobe-Japan1", kVerticalCMap);                   \
    }

std::vector<std::string> Lines(const std::string& text, bool dropSpaces)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, std::regex(dropSpaces ? "[ \f]" : "\f"), "");
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One text line of MuPDF's structured text: its writing mode and each glyph's origin.
struct StextLine {
    int wmode = 0;
    std::vector<double> x, y;
    std::vector<std::string> chars;
};

std::vector<StextLine> StextLines(const std::string& xml)
{
    std::vector<StextLine> lines;
    std::regex line("<line [^>]*wmode=\"(\\d)\""), glyph("<char [^>]* x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]* c=\"([^\"]*)\"");
    std::istringstream in(xml);
    for (std::string row; std::getline(in, row);) {
        std::smatch m;
        if (std::regex_search(row, m, line)) {
            lines.emplace_back();
            lines.back().wmode = std::stoi(m[1]);
        } else if (std::regex_search(row, m, glyph) && !lines.empty()) {
            lines.back().x.push_back(std::stod(m[1]));
            lines.back().y.push_back(std::stod(m[2]));
            lines.back().chars.push_back(m[3]);
        }
    }
    return lines;
}

// pdftotext -bbox's words of a page: the text and its box.
struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

std::vector<Word> BboxWords(const std::string& html)
{
    std::vector<Word> words;
    std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

}  // namespace

TEST(Type0FontReaders, EveryScriptReadsBackAsItsText)
{
    std::vector<std::unique_ptr<pdftest::FileCMap>> cmaps;
    REQUIRE_SCRIPT_CMAPS(cmaps);
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("mutool");
    TempDir dir;
    Type0Document made = BuildDocument(dir, &cmaps);

    auto check = testsupport::QpdfCheck(made.path);
    EXPECT_TRUE(check.ok) << check.output;

    auto gs = RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dPDFSTOPONERROR", "-sDEVICE=nullpage",
                       made.path});
    EXPECT_EQ(gs.exitCode, 0) << gs.out << gs.err;
    EXPECT_EQ(gs.out + gs.err, "");

    auto fonts = RunTool({"pdffonts", made.path});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    for (int i = 0; i <= kScriptCount; i++) {
        std::string name = i < kScriptCount ? kScripts[i].fontName : "HeiseiMin-W3";
        std::string cmap = i < kScriptCount ? kScripts[i].cmap : kVerticalCMap;
        EXPECT_TRUE(std::regex_search(fonts.out, std::regex("\n" + name + " +CID Type 0 +" + cmap + " +no +no +no ")))
            << cmap << " in\n" << fonts.out;
    }

    auto text = RunTool({"pdftotext", "-f", "1", "-l", "1", made.path, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::vector<std::string> extracted = Lines(text.out, false);
    auto drawn = RunTool({"mutool", "draw", "-q", "-F", "txt", "-o", "-", made.path, "1"});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    std::vector<std::string> mupdf = Lines(drawn.out, true);
    ASSERT_EQ(extracted.size(), static_cast<size_t>(kScriptCount)) << text.out;
    ASSERT_EQ(mupdf.size(), static_cast<size_t>(kScriptCount)) << drawn.out;
    for (int i = 0; i < kScriptCount; i++) {
        EXPECT_TRUE(EndsWith(extracted[i], kScripts[i].extracted)) << kScripts[i].language << ": " << extracted[i];
        EXPECT_EQ(mupdf[i], kScripts[i].drawn) << kScripts[i].language;
    }

    // The vertical page: pdftotext reads the column top to bottom.
    auto vertical = RunTool({"pdftotext", "-f", "2", "-l", "2", made.path, "-"});
    ASSERT_EQ(vertical.exitCode, 0) << vertical.err;
    EXPECT_EQ(Lines(vertical.out, true), std::vector<std::string>{"\xE7\xB8\xA6\xE6\x9B\xB8\xE3\x81\x8D"})
        << vertical.out;
}

TEST(Type0FontReaders, ReadersPlaceTheGlyphsByTheFontsWidths)
{
    std::vector<std::unique_ptr<pdftest::FileCMap>> cmaps;
    REQUIRE_SCRIPT_CMAPS(cmaps);
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("mutool");
    TempDir dir;
    Type0Document made = BuildDocument(dir, &cmaps);

    // "ABCあ日本" from x 10: 3 × 500 + 3 × 1000 thousandths at 24 pt end at 118.
    auto bbox = RunTool({"pdftotext", "-bbox", "-f", "1", "-l", "1", made.path, "-"});
    ASSERT_EQ(bbox.exitCode, 0) << bbox.err;
    std::vector<Word> words = BboxWords(bbox.out);
    ASSERT_FALSE(words.empty()) << bbox.out;
    EXPECT_EQ(words[0].text, kScripts[0].extracted);
    EXPECT_NEAR(words[0].xMin, 10, 0.01);
    EXPECT_NEAR(words[0].xMax, 118, 0.01);

    auto stext = RunTool({"mutool", "draw", "-q", "-F", "stext", "-o", "-", made.path, "1"});
    ASSERT_EQ(stext.exitCode, 0) << stext.err;
    std::vector<StextLine> lines = StextLines(stext.out);
    ASSERT_FALSE(lines.empty()) << stext.out;
    const std::vector<double> origins = {10, 22, 34, 46, 70, 94};
    ASSERT_EQ(lines[0].x.size(), origins.size()) << stext.out;
    for (size_t i = 0; i < origins.size(); i++) {
        EXPECT_NEAR(lines[0].x[i], origins[i], 0.01) << i;
        EXPECT_NEAR(lines[0].y[i], lines[0].y[0], 0.01) << i;
    }

    // Vertical writing: each glyph 1000 thousandths (the default DW2) below
    // the one before, and the second show goes on where the first left the
    // tracked position.
    EXPECT_NEAR(made.afterFirst, kVerticalY - 2 * kSize, 1e-9);
    EXPECT_NEAR(made.afterSecond, kVerticalY - 3 * kSize, 1e-9);
    stext = RunTool({"mutool", "draw", "-q", "-F", "stext", "-o", "-", made.path, "2"});
    ASSERT_EQ(stext.exitCode, 0) << stext.err;
    lines = StextLines(stext.out);
    ASSERT_EQ(lines.size(), 1u) << stext.out;
    EXPECT_EQ(lines[0].wmode, 1);
    ASSERT_EQ(lines[0].y.size(), 3u) << stext.out;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_NEAR(lines[0].x[i], lines[0].x[0], 0.01) << i;  // MuPDF's y runs down the page
        EXPECT_NEAR(lines[0].y[i] - lines[0].y[0], kSize * static_cast<double>(i), 0.01) << i;
    }
    EXPECT_NEAR(lines[0].y[2] - lines[0].y[0], kVerticalY - made.afterFirst, 0.01);

    bbox = RunTool({"pdftotext", "-bbox", "-f", "2", "-l", "2", made.path, "-"});
    ASSERT_EQ(bbox.exitCode, 0) << bbox.err;
    words = BboxWords(bbox.out);
    ASSERT_EQ(words.size(), 1u) << bbox.out;
    EXPECT_NEAR(words[0].yMax - words[0].yMin, kVerticalY - made.afterSecond, 0.01);
    EXPECT_NEAR(words[0].xMax - words[0].xMin, kSize, 0.01);
}
