// Links, notes, the open action and the outline of one two-page document,
// read back by qpdf, MuPDF, poppler and Ghostscript. Key order is checked on
// our own bytes, since qpdf sorts keys. A second document holds Unicode
// notes and titles, which the readers must decode to the same characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NavigationTestUtil.h"
#include "TestSupport.h"

using navtest::GreekCMap;
using navtest::ObjectBody;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

namespace {

// Objects: catalog 1, page tree 2, info 3, pages 4 and 5, the shared
// destination 6, the link 7, the note 8, the outline root 9, entries 10..15.
void BuildDocument(const std::string& path, const char* userPassword = nullptr)
{
    // Two Letter-size pages, 612 by 792 points; every vertical figure the readers report below is
    // measured against that 792.
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* first = doc.AddPage();
    first->SetSize(612, 792);
    PdfPage* second = doc.AddPage();
    second->SetSize(612, 792);

    // This is the only destination the document numbers (object 6): the link's body refers to it
    // as 6 0 R, while the open action and the outline entries' own destinations are written inline
    // as arrays.
    PdfDestination* toSecond = new PdfDestination(second, true);
    // FitH keeps the top coordinate as stored, so qpdf shows /FitH 92 and MuPDF, counting from the
    // top edge, shows 700.
    toSecond->SetFitH(92);
    // The link rectangle is written in page space as [72 700 300 720], and the highlight mode
    // comes out as /H /O; MuPDF flips y, so its bounds are 72, 792-720=72, 300, 792-700=92.
    first->AddLink(72, 700, 300, 720, toSecond, PDF_HIGHLIGHT_OUTLINE);
    // The note gets object 8, and its body holds /Open false next to the icon's /Name /Note.
    PdfTextAnnot* note = first->AddTextAnnot(400, 700, 420, 720);
    note->SetContents("A note");
    note->SetIcon(PDF_TEXT_ICON_NOTE);

    PdfCatalog* catalog = doc.GetCatalog();
    PdfDestination* opening = new PdfDestination(first);
    // Written into the catalog inline as /OpenAction [4 0 R /XYZ 0 792 1 ], with page 4 being the
    // first page.
    opening->SetXYZ(0, 792, 1);
    catalog->SetOpenAction(opening);
    catalog->SetPageMode(PDF_PAGE_MODE_USE_OUTLINES);

    // The outline root becomes object 9; its /Count of 4 counts the three top entries plus Leaf,
    // the one child under an open entry, while Chapter's two children stay hidden because Chapter
    // is closed.
    PdfOutlineRoot* root = catalog->GetOutlines();
    PdfOutlineItem* intro = new PdfOutlineItem(root);
    intro->SetTitle("Introduction");
    intro->SetDestination(new PdfDestination(first));
    // Chapter is never opened, so it is written with /Count -2 (two hidden children), and qpdf
    // reports "open": false for it.
    PdfOutlineItem* chapter = new PdfOutlineItem(root);
    chapter->SetTitle("Chapter");
    // Chapter reuses the destination the link already points to, so both refer to the same page-2
    // FitH 92 view.
    chapter->SetDestination(toSecond);
    PdfOutlineItem* one = new PdfOutlineItem(chapter);
    one->SetTitle("Section 1");
    PdfDestination* xyz = new PdfDestination(second);
    // Zoom 0 here comes back from MuPDF as zoom=100 with top 792-600=192.
    xyz->SetXYZ(72, 600, 0);
    one->SetDestination(xyz);
    PdfOutlineItem* two = new PdfOutlineItem(chapter);
    two->SetTitle("Section 2");
    PdfDestination* rect = new PdfDestination(second);
    rect->SetFitR(0, 0, 300, 400);
    two->SetDestination(rect);
    PdfOutlineItem* appendix = new PdfOutlineItem(root);
    appendix->SetTitle("Appendix");
    // An open entry writes a positive count, /Count 1 for its single child, and MuPDF marks it "-"
    // instead of "+".
    appendix->SetOpen(true);
    appendix->SetDestination(new PdfDestination(second));
    PdfOutlineItem* leaf = new PdfOutlineItem(appendix);
    leaf->SetTitle("Leaf");
    leaf->SetDestination(new PdfDestination(first));
    // A user password turns encryption on, so readers need that password and the titles no longer
    // appear as plain bytes in the file.
    if (userPassword != nullptr)
        doc.SetPassword("owner-secret", userPassword);
    doc.WriteToFile(path.c_str());
}

// What qpdf's JSON gives for the outline, white space removed: keys sorted,
// titles decoded, a closed entry with kids "open": false.
const char kOutlinesJson[] =
    "\"outlines\":["
    "{\"dest\":[\"4 0 R\",\"/Fit\"],\"destpageposfrom1\":1,\"kids\":[],\"object\":\"10 0 R\",\"open\":true,"
    "\"title\":\"Introduction\"},"
    "{\"dest\":[\"5 0 R\",\"/FitH\",92],\"destpageposfrom1\":2,\"kids\":["
    "{\"dest\":[\"5 0 R\",\"/XYZ\",72,600,0],\"destpageposfrom1\":2,\"kids\":[],\"object\":\"12 0 R\","
    "\"open\":true,\"title\":\"Section 1\"},"
    "{\"dest\":[\"5 0 R\",\"/FitR\",0,0,300,400],\"destpageposfrom1\":2,\"kids\":[],\"object\":\"13 0 R\","
    "\"open\":true,\"title\":\"Section 2\"}"
    "],\"object\":\"11 0 R\",\"open\":false,\"title\":\"Chapter\"},"
    "{\"dest\":[\"5 0 R\",\"/Fit\"],\"destpageposfrom1\":2,\"kids\":["
    "{\"dest\":[\"4 0 R\",\"/Fit\"],\"destpageposfrom1\":1,\"kids\":[],\"object\":\"15 0 R\",\"open\":true,"
    "\"title\":\"Leaf\"}"
    "],\"object\":\"14 0 R\",\"open\":true,\"title\":\"Appendix\"}"
    "]";

// MuPDF script run by mutool with the PDF path as scriptArgs[0]: for each 0-based page it prints
// each link's bounds, its URI and the 0-based page the URI resolves to, then each annotation's
// type, icon and contents, one line per item.
const char kScript[] =
    "var doc = new PDFDocument(scriptArgs[0]);\n"
    "for (var i = 0; i < doc.countPages(); i++) {\n"
    "  var page = doc.loadPage(i);\n"
    "  var links = page.getLinks();\n"
    "  for (var j = 0; j < links.length; j++)\n"
    "    print('link ' + i + ' [' + links[j].bounds + '] ' + links[j].uri + ' page ' +\n"
    "          doc.resolveLink(links[j].uri).page);\n"
    "  var annots = page.getAnnotations();\n"
    "  for (var k = 0; k < annots.length; k++)\n"
    "    print('annot ' + i + ' ' + annots[k].getType() + ' ' + annots[k].getIcon() + ' ' +\n"
    "          annots[k].getContents());\n"
    "}\n";

// One page with two notes and two entries in Unicode, through WinAnsi
// ("Café …", "é…") and through a two-byte CMap ("αβ", "αβγ"). Objects: the
// notes 5 and 6, the outline root 7, the entries 8 and 9.
void BuildUnicodeDocument(const std::string& path, const char* userPassword = nullptr)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    page->SetSize(612, 792);
    // One WinAnsi encoding object is shared by the first note and the first outline entry.
    PdfWinAnsiEncoding* winAnsi = new PdfWinAnsiEncoding();
    page->AddTextAnnot(100, 700, 120, 720)->SetContents("Caf\xE9 \x85", winAnsi);
    GreekCMap noteCMap;  // a note leaves its CMap with the caller
    // Two-byte codes are read through the CMap; the note is expected as a hex text string starting
    // with FEFF, the UTF-16 marker of PDF text strings, in object 6.
    page->AddTextAnnot(200, 700, 220, 720)->SetContentsMb("\x81\x41\x81\x42", &noteCMap);

    PdfOutlineRoot* root = doc.GetCatalog()->GetOutlines();
    PdfOutlineItem* first = new PdfOutlineItem(root);
    first->SetTitle("\xE9\x85", winAnsi);
    first->SetDestination(new PdfDestination(page));
    PdfOutlineItem* second = new PdfOutlineItem(root);
    // The same CMap type as the note's, but heap-allocated, because here ownership passes to the
    // document, unlike the stack CMap above.
    second->SetTitleMb("\x81\x41\x81\x42\x81\x43", new GreekCMap());  // the document takes it
    second->SetDestination(new PdfDestination(page));
    if (userPassword != nullptr)
        doc.SetPassword("owner-secret", userPassword);
    doc.WriteToFile(path.c_str());
}

// Builds the shared two-page document once for the whole suite; each test reads that same file,
// and some also write their own extra files into the same temporary directory.
class NavigationReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both members are heap pointers set up here and deleted in TearDownTestSuite, so they
        // exist before the first test and stay valid until after the last one.
        dir_ = new TempDir();
        path_ = new std::string(dir_->File("navigation.pdf"));
        BuildDocument(*path_);
    }
    static void TearDownTestSuite()
    {
        // The path is deleted before the directory it came from.
        delete path_;
        delete dir_;
    }
    // The returned reference stays valid only between SetUpTestSuite and TearDownTestSuite.
    static const std::string& Path() { return *path_; }
    static TempDir* dir_;
    static std::string* path_;
};

// Out-of-class definitions of the static members; they stay null until SetUpTestSuite runs.
TempDir* NavigationReaders::dir_ = nullptr;
std::string* NavigationReaders::path_ = nullptr;

}  // namespace

// Object bodies end each entry in CRLF, and the note's space is written in octal as \040;
// Chapter's /Count -2 and Appendix's /Count 1 confirm the signed counts worked out for the
// outline.
TEST_F(NavigationReaders, OurBytesKeepTheKeyOrder)
{
    std::string file = ReadFile(Path());
    EXPECT_EQ(ObjectBody(file, 1), "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n/Outlines 9 0 R\r\n/PageMode /UseOutlines\r\n"
                                   "/OpenAction [4 0 R /XYZ 0 792 1 ]\r\n>>");
    EXPECT_EQ(ObjectBody(file, 6), "[5 0 R /FitH 92 ]");
    EXPECT_EQ(ObjectBody(file, 7),
              "<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [72 700 300 720 ]\r\n/Dest 6 0 R\r\n/H /O\r\n>>");
    EXPECT_EQ(ObjectBody(file, 8), "<<\r\n/Type /Annot\r\n/Subtype /Text\r\n/Rect [400 700 420 720 ]\r\n"
                                   "/Contents (A\\040note)\r\n/Open false\r\n/Name /Note\r\n>>");
    EXPECT_EQ(ObjectBody(file, 9), "<<\r\n/Type /Outline\r\n/First 10 0 R\r\n/Last 14 0 R\r\n/Count 4\r\n>>");
    EXPECT_NE(ObjectBody(file, 11).find("/Count -2\r\n"), std::string::npos);
    EXPECT_NE(ObjectBody(file, 14).find("/Count 1\r\n"), std::string::npos);
}

TEST_F(NavigationReaders, QpdfChecksTheFileAndReadsTheOutline)
{
    REQUIRE_TOOL("qpdf");
    // qpdf's structural check has to pass before its JSON output means anything.
    auto check = testsupport::QpdfCheck(Path());
    EXPECT_TRUE(check.ok) << check.output;

    auto json = RunTool({"qpdf", "--json", "--json-key=outlines", Path()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // White space is removed so the output can be matched against the compact kOutlinesJson
    // literal.
    std::string compact = pdftest::CompactJson(json.out);
    EXPECT_NE(compact.find(kOutlinesJson), std::string::npos) << compact;

    // qpdf prints the link with sorted keys on one line, which is why this match uses a different
    // key order from the byte-level test.
    auto link = RunTool({"qpdf", "--show-object=7", Path()});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    EXPECT_NE(link.out.find("<< /Dest 6 0 R /H /O /Rect [ 72 700 300 720 ] /Subtype /Link /Type /Annot >>"),
              std::string::npos)
        << link.out;
    auto note = RunTool({"qpdf", "--show-object=8", Path()});
    // qpdf shows the octal-escaped space decoded back to a plain "A note".
    EXPECT_NE(note.out.find("/Contents (A note) /Name /Note /Open false"), std::string::npos) << note.out;
}

TEST_F(NavigationReaders, AnEncryptedCopyGivesTheSameOutlineWithItsPassword)
{
    REQUIRE_TOOL("qpdf");
    // A separate encrypted file in the same directory, so the shared unencrypted document stays as
    // it is.
    std::string locked = dir_->File("locked.pdf");
    BuildDocument(locked, "user-pw");
    auto check = RunTool({"qpdf", "--password=user-pw", "--check", locked});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    auto json = RunTool({"qpdf", "--password=user-pw", "--json", "--json-key=outlines", locked});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The same outline JSON comes out of the encrypted copy, which shows qpdf deciphered every
    // title and destination.
    EXPECT_NE(pdftest::CompactJson(json.out).find(kOutlinesJson), std::string::npos) << json.out;
    // The titles are enciphered in the file.
    EXPECT_EQ(ReadFile(locked).find("Introduction"), std::string::npos);
}

TEST_F(NavigationReaders, MuPdfShowsTheOutlineTheOpenActionAndTheAnnotations)
{
    REQUIRE_TOOL("mutool");
    // In mutool's outline listing, "|" marks an entry without children, "+" a closed entry with
    // children, "-" an open one, and each extra tab means one level deeper.
    auto outline = RunTool({"mutool", "show", Path(), "outline"});
    ASSERT_EQ(outline.exitCode, 0) << outline.err;
    // MuPDF gives FitH's top from the page's top edge: 792 - 92.
    EXPECT_EQ(outline.out,
              "|\t\"Introduction\"\t#page=1&view=Fit\n"
              "+\t\"Chapter\"\t#page=2&view=FitH,700\n"
              "|\t\t\"Section 1\"\t#page=2&zoom=100,72,192\n"
              "|\t\t\"Section 2\"\t#page=2&viewrect=0,0,300,400\n"
              "-\t\"Appendix\"\t#page=2&view=Fit\n"
              "|\t\t\"Leaf\"\t#page=1&view=Fit\n");
    EXPECT_EQ(outline.err, "");

    // The open action is printed as stored, page reference included, with no change to the XYZ
    // numbers.
    auto open = RunTool({"mutool", "show", Path(), "trailer/Root/OpenAction"});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    EXPECT_EQ(open.out, "[ 4 0 R /XYZ 0 792 1 ]\n");

    std::string script = dir_->File("annots.js");
    testsupport::WriteFile(script, kScript);
    auto run = RunTool({"mutool", "run", script, Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The link's flipped bounds and the FitH 700 view match the figures worked out where the link
    // is added; "page 1" is the second page counting from 0.
    EXPECT_EQ(run.out,
              "link 0 [72,72,300,92] #page=2&view=FitH,700 page 1\n"
              "annot 0 Text Note A note\n");
}

TEST_F(NavigationReaders, PopplerAndGhostscriptReadItQuietly)
{
    REQUIRE_TOOL("pdftohtml");
    // -i skips images and -q silences messages, so stdout holds only the XML; nested outline
    // elements carry Chapter's and Appendix's children.
    auto xml = RunTool({"pdftohtml", "-xml", "-stdout", "-i", "-q", Path()});
    ASSERT_EQ(xml.exitCode, 0) << xml.err;
    EXPECT_NE(xml.out.find("<outline>\n<item page=\"1\">Introduction</item>\n<item page=\"2\">Chapter</item>\n"
                           "<outline>\n<item page=\"2\">Section 1</item>\n<item page=\"2\">Section 2</item>\n"
                           "</outline>\n<item page=\"2\">Appendix</item>\n<outline>\n<item page=\"1\">Leaf</item>\n"
                           "</outline>\n</outline>"),
              std::string::npos)
        << xml.out;

    // They show neither links nor outline, and read the file without a complaint.
    const std::vector<std::string> others[] = {
        {"pdfinfo", Path()}, {"pdffonts", Path()}, {"pdftotext", Path(), "-"}};
    for (const auto& argv : others) {
        // Each tool is checked on its own, so a missing tool skips the test rather than failing
        // it.
        REQUIRE_TOOL(argv[0]);
        auto result = RunTool(argv);
        EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
        EXPECT_EQ(result.err, "") << argv[0];
    }

    REQUIRE_TOOL("gs");
    // The nullpage device processes every page without producing output, and -q suppresses the
    // banner, so anything at all on stdout or stderr counts as a complaint.
    auto gs = RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", Path()});
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_EQ(gs.out + gs.err, "");
}

TEST_F(NavigationReaders, UnicodeNotesAndTitlesDecodeToTheirCharacters)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("mutool");
    REQUIRE_TOOL("pdftohtml");
    std::string path = dir_->File("unicode.pdf");
    // Object numbers differ from the shared document: one page (object 4), notes 5 and 6, outline
    // root 7, entries 8 and 9.
    BuildUnicodeDocument(path);
    std::string file = ReadFile(path);
    EXPECT_NE(ObjectBody(file, 5).find("/Contents <FEFF00430061006600E900202026>\r\n"), std::string::npos)
        << ObjectBody(file, 5);
    EXPECT_NE(ObjectBody(file, 6).find("/Contents <FEFF03B103B2>\r\n"), std::string::npos) << ObjectBody(file, 6);
    EXPECT_NE(ObjectBody(file, 8).find("/Title <FEFF00E92026>\r\n"), std::string::npos) << ObjectBody(file, 8);

    // This check runs on the unencrypted Unicode file; the encrypted copy is built below.
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
    // The same titles from an encrypted copy, read with its user password.
    const char kTitles[] = "\"title\":\"\xC3\xA9\xE2\x80\xA6\"},{\"dest\":[\"4 0 R\",\"/Fit\"],"
                           "\"destpageposfrom1\":1,\"kids\":[],\"object\":\"9 0 R\",\"open\":true,"
                           "\"title\":\"\xCE\xB1\xCE\xB2\xCE\xB3\"}]";
    auto json = RunTool({"qpdf", "--json", "--json-key=outlines", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(pdftest::CompactJson(json.out).find(kTitles), std::string::npos) << json.out;
    std::string locked = dir_->File("unicode-locked.pdf");
    BuildUnicodeDocument(locked, "user-pw");
    json = RunTool({"qpdf", "--password=user-pw", "--json", "--json-key=outlines", locked});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(pdftest::CompactJson(json.out).find(kTitles), std::string::npos) << json.out;

    // mutool prints the decoded titles as UTF-8, and each gets the inline Fit destination on the
    // single page.
    auto outline = RunTool({"mutool", "show", path, "outline"});
    ASSERT_EQ(outline.exitCode, 0) << outline.err;
    EXPECT_EQ(outline.out, "|\t\"\xC3\xA9\xE2\x80\xA6\"\t#page=1&view=Fit\n"
                           "|\t\"\xCE\xB1\xCE\xB2\xCE\xB3\"\t#page=1&view=Fit\n");
    std::string script = dir_->File("unicode.js");
    testsupport::WriteFile(script, kScript);
    auto run = RunTool({"mutool", "run", script, path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // MuPDF names the icon Note when "Name" is absent.
    EXPECT_EQ(run.out, "annot 0 Text Note Caf\xC3\xA9 \xE2\x80\xA6\n"
                       "annot 0 Text Note \xCE\xB1\xCE\xB2\n");

    // poppler has to produce the same UTF-8 bytes that qpdf and MuPDF produced.
    auto xml = RunTool({"pdftohtml", "-xml", "-stdout", "-i", "-q", path});
    ASSERT_EQ(xml.exitCode, 0) << xml.err;
    EXPECT_NE(xml.out.find("<outline>\n<item page=\"1\">\xC3\xA9\xE2\x80\xA6</item>\n"
                           "<item page=\"1\">\xCE\xB1\xCE\xB2\xCE\xB3</item>\n</outline>"),
              std::string::npos)
        << xml.out;
}
