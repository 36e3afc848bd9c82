// Real readers on pages of text in an embedded URW Type 1 font: qpdf,
// Ghostscript, MuPDF and poppler accept the file, name the fonts, extract the
// text, find the embedded program byte for byte, and draw a laid-out text
// inside its rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FontFixtures.h"
#include "Pdf.h"
#include "TestSupport.h"

using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char* const kFont = "NimbusSans-Regular";

struct TextDocument {
    std::string path;
    int fontFileId = 0;
};

// One page: "Hello World" in the font's own encoding, the Euro sign (0x80)
// through WinAnsi, and "A" drawn as the Euro through a difference; all
// three fonts from one definition.
TextDocument BuildTextDocument(const TempDir& dir)
{
    TextDocument made;
    made.path = dir.File("text.pdf");
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 200);
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(pdftest::UrwAfm(kFont).c_str(), pdftest::UrwT1(kFont).c_str());
    doc.AddType1Font(def, "Builtin", nullptr);
    doc.AddType1Font(def, "WinAnsi", new PdfWinAnsiEncoding());
    PdfWinAnsiEncoding* custom = new PdfWinAnsiEncoding();
    custom->AddDifference('A', "Euro");
    doc.AddType1Font(def, "Custom", custom);

    PdfContents* c = page->GetContents();
    c->BeginText();
    c->SetFont("Builtin", 24);
    c->MoveTextPos(20, 150);
    c->ShowText("Hello World");
    c->SetFont("WinAnsi", 24);
    c->MoveTextPos(0, -50);
    c->ShowText("\x80");
    c->SetFont("Custom", 24);
    c->MoveTextPos(0, -50);
    c->ShowText("A");
    c->EndText();
    PdfDictionary* descriptor = static_cast<PdfType1Font*>(doc.GetFontMgr()->GetFont(0))->GetFontDescriptor();
    made.fontFileId = static_cast<PdfStream*>(descriptor->GetElement("FontFile"))->GetObjectId();
    doc.WriteToFile(made.path.c_str());
    return made;
}

// A grey PGM (P5, 8 bits) as pdftoppm -gray writes it.
struct Pgm {
    int width = 0, height = 0;
    std::string pixels;
    bool Parse(const std::string& bytes)
    {
        std::istringstream in(bytes);
        std::string magic;
        int max = 0;
        in >> magic >> width >> height >> max;
        in.get();
        if (magic != "P5" || max != 255 || width <= 0 || height <= 0)
            return false;
        pixels = bytes.substr(static_cast<size_t>(in.tellg()));
        return pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    bool Ink(int x, int row) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(row * width + x)]) < 128; }
};

}  // namespace

TEST(Type1FontReaders, ReadersAcceptTheTextAndItsFonts)
{
    REQUIRE_URW_FONTS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("mutool");
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("pdftotext");
    TempDir dir;
    TextDocument made = BuildTextDocument(dir);

    auto check = testsupport::QpdfCheck(made.path);
    EXPECT_TRUE(check.ok) << check.output;

    auto gs = RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dPDFSTOPONERROR", "-dPDFSTOPONWARNING",
                       "-sDEVICE=nullpage", made.path});
    EXPECT_EQ(gs.exitCode, 0) << gs.out << gs.err;
    EXPECT_EQ(gs.out + gs.err, "");

    auto draw = RunTool({"mutool", "draw", "-q", "-o", "/dev/null", made.path});
    EXPECT_EQ(draw.exitCode, 0) << draw.err;
    // This MuPDF build warns about its own ICC set-up; nothing else may show.
    std::string warnings = std::regex_replace(draw.err, std::regex("[^\n]*(ICC|icc|lcms)[^\n]*\n?"), "");
    EXPECT_EQ(warnings, "") << draw.err;

    auto fonts = RunTool({"pdffonts", made.path});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    std::vector<std::string> rows;
    std::istringstream lines(fonts.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(kFont) == 0)
            rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u) << fonts.out;
    for (const char* encoding : {"Builtin", "WinAnsi", "Custom"}) {
        bool found = false;
        for (const std::string& row : rows)
            found = found || std::regex_search(row, std::regex(std::string("Type 1 +") + encoding + " +yes"));
        EXPECT_TRUE(found) << encoding << " in\n" << fonts.out;
    }

    auto text = RunTool({"pdftotext", "-layout", made.path, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Hello World"), std::string::npos) << text.out;
    size_t first = text.out.find("\xE2\x82\xAC");  // the Euro sign, twice
    ASSERT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\xE2\x82\xAC", first + 3), std::string::npos) << text.out;
}

TEST(Type1FontReaders, TheEmbeddedProgramIsTheFontFileSharedByAllThreeFonts)
{
    REQUIRE_URW_FONTS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("mutool");
    TempDir dir;
    TextDocument made = BuildTextDocument(dir);
    std::string id = std::to_string(made.fontFileId);

    auto data = RunTool({"qpdf", "--show-object=" + id, "--filtered-stream-data", made.path});
    ASSERT_EQ(data.exitCode, 0) << data.err;
    EXPECT_TRUE(data.out == ReadFile(pdftest::UrwT1(kFont))) << "the embedded program differs from the .t1 file";

    auto show = RunTool({"mutool", "show", made.path, id});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("/Length1 896"), std::string::npos) << show.out.substr(0, 300);
    EXPECT_NE(show.out.find("/Length2 102573"), std::string::npos);
    EXPECT_NE(show.out.find("/Length3 532"), std::string::npos);

    // One descriptor and one font file for the three fonts.
    std::string file = ReadFile(made.path);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = file.find(what); at != std::string::npos; at = file.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("/FontFile "), 1u);
    EXPECT_EQ(count("/Type /FontDescriptor"), 1u);
    EXPECT_EQ(count("/FontDescriptor " + std::to_string(made.fontFileId - 1) + " 0 R"), 3u);
}

namespace {

// A text of 20 long lines laid out in a rectangle of a 300 x 500 page, at
// a horizontal scaling, in the URW font with its real ascent.
struct LaidOutText {
    double left = 50, bottom = 200, right = 250, top = 400;
    std::string path;
};

LaidOutText LayOutText(const TempDir& dir, double scaling)
{
    // The URW metrics say Ascender 0 (then the font's box gives the ascent,
    // which TheShippedMetricsKeepTheFirstLineInsideItsRectangle checks); this
    // layout uses a copy that states the ascent itself.
    std::string afm = ReadFile(pdftest::UrwAfm(kFont));
    afm = std::regex_replace(afm, std::regex("\nAscender 0\n"), "\nAscender 718\n");
    WriteFile(dir.File("font.afm"), afm);

    LaidOutText made;
    made.path = dir.File("rect.pdf");
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 500);
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(dir.File("font.afm").c_str(), pdftest::UrwT1(kFont).c_str());
    doc.AddType1Font(def, nullptr, nullptr);
    PdfContents* c = page->GetContents();
    c->SetFont(kFont, 14);
    c->SetTextLeading(17);
    if (scaling != 100)
        c->SetHorizontalScalling(scaling);
    std::string text;
    for (int i = 1; i <= 20; i++)
        text += "Line " + std::to_string(i) + " of a text that goes on longer than the box is wide.\r\n";
    c->ShowTextInRect(text.c_str(), made.left, made.bottom, made.right, made.top, 200);
    doc.WriteToFile(made.path.c_str());
    return made;
}

// Where pdftoppm puts ink: the dark pixels inside and outside the rectangle,
// and the rightmost inked x.
struct Ink {
    int inside = 0, outside = 0;
    double rightmost = 0;
};

Ink RenderedInk(const TempDir& dir, const LaidOutText& made)
{
    Ink ink;
    auto render = RunTool({"pdftoppm", "-r", "72", "-gray", "-aa", "no", "-singlefile", made.path, dir.File("rect")});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    Pgm pgm;
    if (!pgm.Parse(ReadFile(dir.File("rect.pgm"))) || pgm.width != 300 || pgm.height != 500) {
        ADD_FAILURE() << "pdftoppm gave no 300 x 500 page";
        return ink;
    }
    for (int row = 0; row < pgm.height; row++) {
        double y = pgm.height - row - 0.5;  // rows run from the top
        for (int x = 0; x < pgm.width; x++) {
            if (!pgm.Ink(x, row))
                continue;
            bool in = x + 0.5 >= made.left && x + 0.5 <= made.right && y >= made.bottom && y <= made.top;
            (in ? ink.inside : ink.outside)++;
            ink.rightmost = std::max(ink.rightmost, x + 1.0);
        }
    }
    return ink;
}

// The right edge of every word box pdftotext -bbox gives.
std::vector<double> WordRightEdges(const std::string& path)
{
    std::vector<double> edges;
    auto boxes = RunTool({"pdftotext", "-bbox", path, "-"});
    EXPECT_EQ(boxes.exitCode, 0) << boxes.err;
    std::regex word("<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
    for (std::sregex_iterator it(boxes.out.begin(), boxes.out.end(), word), end; it != end; ++it)
        edges.push_back(std::stod((*it)[1]));
    return edges;
}

}  // namespace

TEST(Type1FontReaders, ALaidOutTextStaysInsideItsRectangle)
{
    REQUIRE_URW_FONTS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    TempDir dir;
    LaidOutText made = LayOutText(dir, 100);
    const std::string& path = made.path;
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    Ink ink = RenderedInk(dir, made);
    EXPECT_GT(ink.inside, 500);
    EXPECT_EQ(ink.outside, 0);

    auto text = RunTool({"pdftotext", path, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::vector<std::string> lines;
    std::istringstream in(text.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\f")
            lines.push_back(line);
    ASSERT_GE(lines.size(), 4u) << text.out;
    EXPECT_EQ(lines[0].rfind("Line 1 of a text", 0), 0u) << text.out;
    // Every word comes in order: the cut lines lose nothing.
    std::string joined;
    for (const std::string& line : lines)
        joined += line + " ";
    EXPECT_NE(joined.find("Line 1 of a text that goes on longer than the box is wide. Line 2 of"), std::string::npos)
        << text.out;
}

// The URW metrics as shipped say Ascender 0 and Descender 0; the font's box
// gives the ascent, so the first line starts below the top edge and poppler
// places every word of it inside the rectangle.
TEST(Type1FontReaders, TheShippedMetricsKeepTheFirstLineInsideItsRectangle)
{
    REQUIRE_URW_FONTS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    TempDir dir;
    const double pageHeight = 400, left = 50, bottom = 100, right = 250, top = 300;
    std::string path = dir.File("shipped.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        PdfPage* page = doc.AddPage();
        page->SetSize(300, static_cast<int>(pageHeight));
        PdfType1FontDef* def = new PdfType1FontDef();
        def->Load(pdftest::UrwAfm(kFont).c_str(), pdftest::UrwT1(kFont).c_str());
        doc.AddType1Font(def, nullptr, nullptr);
        PdfContents* c = page->GetContents();
        c->SetFont(kFont, 20);
        c->SetTextLeading(24);
        c->ShowTextInRect("Hijklm Apqy\r\nSecond line", left, bottom, right, top, 200);
        doc.WriteToFile(path.c_str());
    }

    auto words = RunTool({"pdftotext", "-bbox", path, "-"});
    ASSERT_EQ(words.exitCode, 0) << words.err;
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    int seen = 0;
    for (std::sregex_iterator it(words.out.begin(), words.out.end(), word), end; it != end; ++it, ++seen) {
        // pdftotext counts y from the page's top.
        double wordTop = pageHeight - std::stod((*it)[2]);
        double wordBottom = pageHeight - std::stod((*it)[4]);
        EXPECT_GE(std::stod((*it)[1]), left - 0.01) << (*it)[5];
        EXPECT_LE(std::stod((*it)[3]), right + 0.01) << (*it)[5];
        EXPECT_LE(wordTop, top + 0.01) << (*it)[5];
        EXPECT_GE(wordBottom, bottom - 0.01) << (*it)[5];
    }
    EXPECT_EQ(seen, 4) << words.out;

    auto render = RunTool({"pdftoppm", "-r", "72", "-gray", "-aa", "no", "-singlefile", path, dir.File("shipped")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    Pgm pgm;
    ASSERT_TRUE(pgm.Parse(ReadFile(dir.File("shipped.pgm"))));
    int inside = 0, outside = 0;
    for (int row = 0; row < pgm.height; row++) {
        double y = pgm.height - row - 0.5;
        for (int x = 0; x < pgm.width; x++) {
            if (pgm.Ink(x, row))
                (y >= bottom && y <= top && x + 0.5 >= left && x + 0.5 <= right ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST(Type1FontReaders, ALaidOutTextFillsItsRectangleAtEveryHorizontalScaling)
{
    REQUIRE_URW_FONTS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    for (double scaling : {50.0, 100.0, 200.0}) {
        SCOPED_TRACE(scaling);
        TempDir dir;
        LaidOutText made = LayOutText(dir, scaling);
        Ink ink = RenderedInk(dir, made);
        EXPECT_GT(ink.inside, 500);
        EXPECT_EQ(ink.outside, 0);
        // The lines use the width: wider than three quarters of the box.
        EXPECT_GT(ink.rightmost, made.left + 0.75 * (made.right - made.left));
        std::vector<double> edges = WordRightEdges(made.path);
        ASSERT_FALSE(edges.empty());
        for (double edge : edges)
            EXPECT_LE(edge, made.right + 0.5);
        EXPECT_GT(*std::max_element(edges.begin(), edges.end()), made.left + 0.75 * (made.right - made.left));
    }
}
