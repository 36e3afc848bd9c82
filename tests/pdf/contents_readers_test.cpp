// Whole documents drawn with the content operators, handed to real readers:
// qpdf for the structure, Ghostscript (stopping on any content-stream error
// or warning it would otherwise repair silently), pdfinfo for
// the page sizes, pdftoppm for the pixels that the operators paint and
// MuPDF's trace for where a text is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "PdfContents.h"
#include "PdfDoc.h"
#include "PdfPages.h"
#include "PdfStreams.h"
#include "PdfXObject.h"
#include "FontFixtures.h"
#include "TestSupport.h"

using testsupport::QpdfCheck;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

namespace {

// A 1x1 grey image of one sample.
class PixelImage : public PdfImage {
public:
    // Sets the image fields directly: one 8-bit DeviceGray sample, so the data stream holds
    // exactly the single byte written below.
    PixelImage(PdfDoc* doc, unsigned char gray) : PdfImage(doc)
    {
        width_ = 1;
        height_ = 1;
        bitsPerComponent_ = 8;
        colorSpace_ = PDF_COLOR_SPACE_DEVICE_GRAY;
        // The one sample is the grey level; DrawPixelPage passes 0, which renders black, as the
        // pixel test at (75, 75) expects.
        GetData()->Write(&gray, 1);
    }
    bool IsValid() const override { return true; }
};

// Page 1, 100 by 100 points: the left half filled red, a black image pixel
// stretched over the lower right quarter, the upper right quarter white.
void DrawPixelPage(PdfDoc& doc)
{
    PdfPage* page = doc.AddPage();
    page->SetSize(100, 100);
    PdfContents* c = page->GetContents();
    c->SetRGBFill(255, 0, 0);
    c->Rectangle(0, 0, 50, 100);
    c->Fill();
    PixelImage* image = new PixelImage(&doc, 0);
    // Registered with the document under Im1; DrawOperatorPage later draws it on page 2 by that
    // name alone.
    doc.AddXObject(image, "Im1");
    // The q/Q pair keeps the scaling of the cm from reaching any operator drawn after the image.
    c->GSave();
    // An image fills the unit square of user space; scaling by 50 and moving right by 50 maps it
    // onto x 50..100, y 0..50, the lower right quarter.
    c->Concat(50, 0, 0, 50, 50, 0);
    c->ExecuteXObject(image);
    c->GRestore();
}

// Page 2, 612 by 792 points: every operator family once.
void DrawOperatorPage(PdfDoc& doc)
{
    PdfPage* page = doc.AddPage();
    page->SetSize(612, 792);
    PdfContents* c = page->GetContents();
    // The first q/Q block covers stroke state and every path-painting operator; restoring it keeps
    // its dash, width and colours out of the clipping block.
    c->GSave();
    c->SetLineWidth(2.5);
    c->SetLineCap(1);
    c->SetLineJoin(2);
    c->SetMiterLimit(4);
    // Writes [3 2]1 d: on 3, off 2, phase 1, per the byte cases in contents_test.cpp.
    c->SetDash(3, 2, 1);
    c->SetFlat(1);
    c->SetGrayStroke(0.5);
    c->SetRGBStroke(0.0, 0.0, 1.0);
    c->MoveTo(10, 10);
    c->LineTo(100, 10);
    c->CurveTo(100, 100, 50, 150, 10, 100);
    // CurveTo2 and CurveTo3 (v and y) only extend a current path, so they need the MoveTo above to
    // have entered path mode.
    c->CurveTo2(20, 20, 30, 30);
    c->CurveTo3(40, 40, 50, 50);
    c->ClosePath();
    c->Stroke();
    // On 0 writes []0 d, which turns dashing off for the rectangles below.
    c->SetDash(0, 0, 0);
    c->SetGrayFill(0.25);
    // Each Rectangle enters path mode and each painting operator after it returns to page mode, so
    // every path here is followed by exactly one painter.
    c->Rectangle(200, 200, 50, 50);
    c->ClosePathStroke();
    c->Rectangle(260, 200, 50, 50);
    c->Eofill();
    c->SetCMYKFill(0, 1, 1, 0);
    c->SetCMYKStroke(1, 0, 0, 0);
    c->Rectangle(320, 200, 50, 50);
    c->FillStroke();
    c->Rectangle(380, 200, 50, 50);
    c->EofillStroke();
    c->MoveTo(200, 300);
    c->LineTo(250, 350);
    c->LineTo(200, 350);
    c->ClosePathFillStroke();
    c->MoveTo(300, 300);
    c->LineTo(350, 350);
    c->LineTo(300, 350);
    c->ClosePathEofillStroke();
    c->GRestore();
    c->GSave();
    // The clip limits painting to the lower left quarter of the 612 by 792 page; W only takes
    // effect after a painting operator, hence the EndPath (n) after it.
    c->Rectangle(0, 0, 306, 396);
    c->Clip();
    c->EndPath();
    // The even-odd clip narrows it further to 0..200 on both axes.
    c->Rectangle(0, 0, 200, 200);
    c->Eolip();
    c->EndPath();
    c->SetRGBFill(0.2, 0.6, 0.2);
    // Translates by 5, so the green square lands at 5..15 on both axes, inside both clips.
    c->Concat(1, 0, 0, 1, 5, 5);
    c->Rectangle(0, 0, 10, 10);
    c->Fill();
    c->GRestore();
    // Drawn by name with no cm, after GRestore has restored the graphics state, so the image
    // covers the unit square at the origin.
    c->ExecuteXObject("Im1");
}

// Page 1 must be drawn first: it registers Im1, which page 2 uses, and pdfinfo expects the 100 by
// 100 page first.
std::string BuildDocument(const TempDir& dir)
{
    PdfDoc doc;
    doc.CreateDocument();
    DrawPixelPage(doc);
    DrawOperatorPage(doc);
    std::string path = dir.File("contents.pdf");
    doc.WriteToFile(path.c_str());
    return path;
}

// One RGB pixel of a binary PPM ("P6 W H 255" and the samples).
struct Ppm {
    int width = 0;
    int height = 0;
    std::string samples;
    // Reads the header tokens, skipping whitespace and '#' comments to the end of the line,
    // requires magic P6 and maximum 255, and takes every byte after the one whitespace following
    // 255 as samples; a 100 by 100 page must give exactly 30000 of them.
    bool Parse(const std::string& bytes)
    {
        size_t pos = 0;
        auto token = [&]() {
            // Whitespace and comments may alternate, so the loop keeps going until neither is
            // next.
            while (pos < bytes.size() && (isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
                if (bytes[pos] == '#')
                    while (pos < bytes.size() && bytes[pos] != '\n')
                        pos++;
                else
                    pos++;
            }
            size_t start = pos;
            while (pos < bytes.size() && !isspace(static_cast<unsigned char>(bytes[pos])))
                pos++;
            return bytes.substr(start, pos - start);
        };
        if (token() != "P6")
            return false;
        width = std::stoi(token());
        height = std::stoi(token());
        if (token() != "255")
            return false;
        samples = bytes.substr(pos + 1);
        return samples.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    }
    std::string Pixel(int x, int y) const
    {
        // Rows are stored top to bottom, three bytes a pixel: (75, 25) on a 100-wide image starts
        // at (25 * 100 + 75) * 3 = 7725.
        size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        char text[16];
        // Six lowercase hex digits, red first: a red pixel gives "ff0000"; the 16-byte buffer
        // holds them and the terminator.
        std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned char>(samples[at]),
                      static_cast<unsigned char>(samples[at + 1]), static_cast<unsigned char>(samples[at + 2]));
        return text;
    }
};

}  // namespace

// A page whose contents got no operator: its contents is still a stream,
// empty, and every reader takes it as one.
TEST(ContentsDocument, ContentsWithoutOperatorIsAnEmptyStream)
{
    TempDir dir;
    std::string path = dir.File("blank.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        // No operator is called; asking for the contents is what creates the stream.
        doc.AddPage()->GetContents();
        doc.WriteToFile(path.c_str());
    }
    std::string file = ReadFile(path);
    // In a full document the contents is object 5 and its Length object 6; the byte match also
    // pins CRLF ends and nothing between stream and endstream.
    EXPECT_NE(file.find("/Contents 5 0 R"), std::string::npos) << file;
    EXPECT_NE(file.find("5 0 obj\r\n<<\r\n/Length 6 0 R\r\n>>\r\nstream\r\nendstream\r\nendobj\r\n"
                        "6 0 obj\r\n0\r\nendobj"),
              std::string::npos)
        << file;

    REQUIRE_TOOL("qpdf");
    testsupport::CheckResult check = QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
    REQUIRE_TOOL("gs");
    // With PDFSTOPONERROR and PDFSTOPONWARNING Ghostscript stops instead of repairing, and the
    // nullpage device interprets the pages without writing output.
    testsupport::RunResult r = RunTool(
        {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dPDFSTOPONERROR", "-dPDFSTOPONWARNING", "-sDEVICE=nullpage",
         path},
        120);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // "rror" matches both "Error" and "error".
    EXPECT_EQ((r.out + r.err).find("rror"), std::string::npos) << r.out << r.err;
    REQUIRE_TOOL("pdftotext");
    // "-" sends the text to standard output; a blank page has no text, so only a clean exit and
    // empty stderr are checked.
    testsupport::RunResult text = RunTool({"pdftotext", path, "-"}, 60);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(text.err.empty()) << text.err;
}

TEST(ContentsDocument, QpdfFindsTheStructureSound)
{
    REQUIRE_TOOL("qpdf");
    TempDir dir;
    std::string path = BuildDocument(dir);
    testsupport::CheckResult check = QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
}

TEST(ContentsDocument, GhostscriptRunsEveryOperatorWithoutError)
{
    REQUIRE_TOOL("gs");
    TempDir dir;
    std::string path = BuildDocument(dir);
    testsupport::RunResult r =
        RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dPDFSTOPONERROR", "-dPDFSTOPONWARNING",
                 "-sDEVICE=nullpage", path},
                120);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string output = r.out + r.err;
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    // "arning" likewise matches "Warning" and "warning".
    EXPECT_EQ(output.find("arning"), std::string::npos) << output;
}

TEST(ContentsDocument, PdfinfoReadsThePageSizes)
{
    REQUIRE_TOOL("pdfinfo");
    TempDir dir;
    std::string path = BuildDocument(dir);
    // -f 1 -l 2 makes pdfinfo print one size line for each of the two pages.
    testsupport::RunResult r = RunTool({"pdfinfo", "-f", "1", "-l", "2", path}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The " +" lets the match ignore how many spaces pdfinfo uses to align its columns.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Pages: +2\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Page +1 size: +100 x 100 pts"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Page +2 size: +612 x 792 pts"))) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ContentsDocument, RenderedPixelsShowTheFillAndTheImage)
{
    REQUIRE_TOOL("pdftoppm");
    TempDir dir;
    std::string path = BuildDocument(dir);
    std::string prefix = dir.File("page");
    testsupport::RunResult r =
        RunTool({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-aa", "no", "-aaVector", "no", path,
                 prefix},
                60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Ppm ppm;
    ASSERT_TRUE(ppm.Parse(ReadFile(prefix + ".ppm")));
    ASSERT_EQ(ppm.width, 100);
    ASSERT_EQ(ppm.height, 100);
    // Rows run from the top: PDF y = 100 - row.
    EXPECT_EQ(ppm.Pixel(25, 50), "ff0000");  // left half, filled red
    // Row 75 is PDF y 25, inside the image's y range 0..50.
    EXPECT_EQ(ppm.Pixel(75, 75), "000000");  // lower right, the black image pixel
    EXPECT_EQ(ppm.Pixel(75, 25), "ffffff");  // upper right, untouched
}

// The tracked text position against MuPDF: after a shown text and after a
// next-line step under a rotated or uniformly scaled text matrix, a marker
// shown at the tracked position is drawn by the reader at that very point.
TEST(ContentsDocument, TrackedTextPositionIsWhereAReaderDrawsTheNextText)
{
    REQUIRE_URW_FONTS();
    // acos(-1) is pi, so turn is pi/6, thirty degrees.
    const double turn = std::acos(-1.0) / 6;
    const struct {
        const char* name;
        double a, b, c, d;
    } matrices[] = {
        {"identity", 1, 0, 0, 1},
        {"rotated by 30 degrees", std::cos(turn), std::sin(turn), -std::sin(turn), std::cos(turn)},
        {"rotated by 90 degrees", 0, 1, -1, 0},
        {"scaled by 2", 2, 0, 0, 2},
    };
    TempDir dir;
    const std::string path = dir.File("tracked.pdf");
    PdfDoc doc;
    doc.CreateDocument();
    auto* def = new PdfType1FontDef();
    // Metrics from the AFM and glyphs from the Type 1 file; shown text advances the position by
    // these glyph widths.
    def->Load(pdftest::UrwAfm("NimbusSans-Regular").c_str(), pdftest::UrwT1("NimbusSans-Regular").c_str());
    doc.AddType1Font(def, "Sans", nullptr);
    struct Expected {
        std::string what;
        PdfPoint at;
    };
    std::vector<Expected> expected;
    for (const auto& m : matrices) {
        // Each matrix gets two pages: one where the position moves by the width of "ABCD", one
        // where it moves by the leading.
        for (bool nextLine : {false, true}) {
            PdfPage* page = doc.AddPage();
            page->SetSize(600, 800);
            PdfContents* c = page->GetContents();
            c->SetFont("Sans", 12);
            c->SetTextLeading(20);
            c->BeginText();
            // The origin (200, 400) keeps every moved position on the 600 by 800 page.
            c->SetTextMatrix(m.a, m.b, m.c, m.d, 200, 400);
            if (nextLine)
                c->MoveToNextLine();
            else
                c->ShowText("ABCD");
            // The position is read before "X" is shown, so it is where the reader should start
            // drawing the marker; a next-line step moves (0, -20) in text space, under scale 2 to
            // (200, 360).
            expected.push_back({std::string(m.name) + (nextLine ? ", next line" : ", shown text"), c->GetTextPos()});
            c->ShowText("X");
            c->EndText();
        }
    }
    doc.WriteToFile(path.c_str());

    REQUIRE_TOOL("mutool");
    testsupport::RunResult trace = RunTool({"mutool", "trace", path}, 120);
    ASSERT_FALSE(trace.timedOut);
    ASSERT_EQ(trace.exitCode, 0) << trace.err;
    // Captures the x and y of the glyph whose unicode is X; [^>]* keeps the match inside one
    // element.
    const std::regex marker("unicode=\"X\"[^>]* x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"");
    size_t page = 0;
    // Each page yields one marker in page order, so the nth match is compared with the nth
    // expected entry and page counts the matches.
    for (std::sregex_iterator it(trace.out.begin(), trace.out.end(), marker), end; it != end; ++it, ++page) {
        ASSERT_LT(page, expected.size());
        // The tolerance of 0.01 allows for rounding in the trace output and in the written reals.
        EXPECT_NEAR(std::atof((*it)[1].str().c_str()), expected[page].at.x, 0.01) << expected[page].what;
        EXPECT_NEAR(std::atof((*it)[2].str().c_str()), expected[page].at.y, 0.01) << expected[page].what;
    }
    // Fails if some page drew no marker, which the loop alone would miss.
    EXPECT_EQ(page, expected.size());
}
