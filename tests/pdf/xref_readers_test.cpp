// A small document assembled by hand from the core classes (catalog, page
// tree, page, deflated content stream, cross-reference section and a trailer
// written here), checked byte-wise and by real readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PdfTestUtil.h"
#include "TestSupport.h"

namespace {

using pdftest::Inflate;
using testsupport::QpdfCheck;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

// Holds what the tests check the written file against: the plain content before deflating, the
// numbers of the two streams, and the page count.
struct HandDoc {
    std::string contentText;  // what went into the content stream
    int contentNumber = 0;
    int emptyNumber = 0;
    int pages = 0;
};

// Catalog 1, page tree 2, page 3, contents 4, an empty stream 5, Length objects after.
HandDoc WriteHandDocument(const std::string& path, int pageCount, int lines) {
    HandDoc doc;
    // A table with no document; objects are numbered in the order they are added, so catalog is 1,
    // page tree 2, page 3, contents 4 and empty 5.
    PdfXref xref(nullptr);
    auto* catalog = new PdfDictionary(&xref);
    xref.AddObject(catalog);
    auto* pages = new PdfDictionary(&xref);
    xref.AddObject(pages);
    auto* page = new PdfDictionary(&xref);
    xref.AddObject(page);
    auto* contents = new PdfStream(&xref);
    // AddObject returns the number it gave, which the tests use to find the stream in the file.
    doc.contentNumber = xref.AddObject(contents);
    auto* empty = new PdfStream(&xref);
    doc.emptyNumber = xref.AddObject(empty);

    catalog->SetTypeName("Catalog");
    catalog->AddElement("Pages", pages);
    pages->SetTypeName("Pages");
    auto* kids = new PdfArray(&xref);
    pages->AddElement("Kids", kids);
    kids->Add(page);
    // Further pages share the content stream, to give the table more lines.
    for (int i = 1; i < pageCount; ++i) {
        auto* more = new PdfDictionary(&xref);
        xref.AddObject(more);
        more->SetTypeName("Page");
        more->AddElement("Parent", pages);
        more->AddElement("Contents", contents);
        kids->Add(more);
    }
    pages->AddElement("Count", new PdfNumber(pageCount));
    auto* box = new PdfArray(&xref);
    // In PdfBox order (left, bottom, right, top) this gives the array [0 0 595 842].
    box->AddBox(PdfBox(0, 0, 595, 842));
    pages->AddElement("MediaBox", box);

    page->SetTypeName("Page");
    page->AddElement("Parent", pages);
    auto* resources = new PdfDictionary(&xref);
    auto* procSet = new PdfArray(&xref);
    procSet->Add(new PdfName("PDF"));
    resources->AddElement("ProcSet", procSet);
    page->AddElement("Resources", resources);
    auto* contentsArray = new PdfArray(&xref);
    contentsArray->Add(contents);
    contentsArray->Add(empty);  // a real zero-length stream is fine for a reader
    page->AddElement("Contents", contentsArray);

    // The data stays plain in memory, which is what contentText reads back; the tests find it
    // deflated in the file, because the filter is applied when the stream is written.
    contents->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    PdfMemStream* data = contents->GetData();
    // Each pass writes a fill colour and a filled rectangle; the modulo keeps coordinates small,
    // so i = 12 puts the rectangle at 32 114, 40 by 25.5.
    for (int i = 0; i < lines; ++i) {
        *data << 0.1 * (i % 10) << " " << 0.5 << " " << 0.8 << " rg\n";
        *data << 20 + i % 500 << " " << 30 + (i * 7) % 700 << " " << 40 << " " << 25.5 << " re\nf\n";
    }
    doc.contentText = pdftest::MemStreamBytes(*data);
    // The empty stream gets a buffer and a filter but no bytes; the test below expects it written
    // with no Filter entry and a Length of 0.
    empty->GetData();
    empty->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);

    PdfFileStream out(path.c_str());
    out << "%PDF-1.2\n";
    // Writes each object and then the xref section, and GetOffset gives that section's start; Size
    // counts the free entry 0 too.
    xref.WriteToStream(out, nullptr);
    out << "trailer\r\n<<\r\n/Size " << xref.GetCount() << "\r\n/Root 1 0 R\r\n>>\r\nstartxref\r\n"
        << xref.GetOffset() << "\r\n%%EOF\r\n";
    out.Close();
    doc.pages = pageCount;
    return doc;
}

// The bytes between "stream\r\n" and "endstream" of object n.
std::string StreamBody(const std::string& file, int n) {
    // Searching for a newline before the header keeps object 1 from matching inside "11 0 obj"; 8
    // is the length of "stream\r\n".
    size_t at = file.find("\n" + std::to_string(n) + " 0 obj\r\n");
    if (at == std::string::npos) return "(object missing)";
    size_t start = file.find("stream\r\n", at);
    size_t end = file.find("endstream", start);
    if (start == std::string::npos || end == std::string::npos) return "(stream missing)";
    return file.substr(start + 8, end - start - 8);
}

class CoreDocument : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(CoreDocument, OffsetsAndTrailerAreConsistent) {
    std::string path = dir_.File("hand.pdf");
    HandDoc doc = WriteHandDocument(path, 1, 30);
    std::string file = ReadFile(path);
    ASSERT_EQ(file.compare(0, 9, "%PDF-1.2\n"), 0);
    size_t startxref = file.rfind("startxref\r\n");
    ASSERT_NE(startxref, std::string::npos);
    // Reads the byte offset that follows startxref; 11 is the length of "startxref\r\n".
    size_t section = std::stoul(file.substr(startxref + 11));
    ASSERT_EQ(file.compare(section, 6, "xref\r\n"), 0);
    // "0 N" then N lines of 20 bytes, each offset pointing at "i 0 obj".
    size_t line = file.find("\r\n", section + 6) + 2;
    // Skips "xref\r\n0 " (8 bytes) to read N, the number of entries.
    int count = std::stoi(file.substr(section + 8));
    EXPECT_EQ(count, 8);  // 5 objects, 2 Length objects, the free entry
    for (int i = 0; i < count; ++i) {
        // An entry is 20 bytes: a 10-digit offset, a 5-digit generation and a type letter,
        // separated by spaces and ending in CRLF; for example, offset 15 is written as 0000000015.
        std::string entry = file.substr(line + 20 * static_cast<size_t>(i), 20);
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(18), "\r\n");
        if (i == 0) {
            EXPECT_EQ(entry, "0000000000 65535 f\r\n");
            continue;
        }
        EXPECT_EQ(entry.substr(10, 8), " 00000 n");
        size_t offset = std::stoul(entry.substr(0, 10));
        std::string frame = std::to_string(i) + " 0 obj\r\n";
        EXPECT_EQ(file.compare(offset, frame.size(), frame), 0) << "object " << i;
    }
    EXPECT_NE(file.find("trailer\r\n<<\r\n/Size 8\r\n/Root 1 0 R\r\n>>"), std::string::npos);
    // The content stream's Length object (6) follows it; the empty stream's (7) holds 0.
    std::string body = StreamBody(file, doc.contentNumber);
    // The Length object holds the size of the deflated body as written, not the size of the plain
    // text.
    EXPECT_NE(file.find("6 0 obj\r\n" + std::to_string(body.size()) + "\r\nendobj\r\n"), std::string::npos);
    EXPECT_NE(file.find("5 0 obj\r\n<<\r\n/Length 7 0 R\r\n>>\r\nstream\r\nendstream\r\nendobj\r\n6 0 obj\r\n"),
              std::string::npos);
    // Length object 7 is the last object before the xref section.
    EXPECT_NE(file.find("endobj\r\n7 0 obj\r\n0\r\nendobj\r\nxref\r\n"), std::string::npos);
    EXPECT_EQ(Inflate(body), doc.contentText);
}

TEST_F(CoreDocument, QpdfAcceptsItAndInflatesTheStreamBack) {
    REQUIRE_TOOL("qpdf");
    for (int lines : {5, 2000}) {  // one block, and many blocks of content
        std::string path = dir_.File("hand-" + std::to_string(lines) + ".pdf");
        HandDoc doc = WriteHandDocument(path, 3, lines);
        testsupport::CheckResult check = QpdfCheck(path);
        EXPECT_TRUE(check.ok) << check.output;
        testsupport::RunResult shown = RunTool(
            {"qpdf", "--show-object=" + std::to_string(doc.contentNumber), "--filtered-stream-data", path}, 60);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out, doc.contentText);
        EXPECT_EQ(Inflate(StreamBody(ReadFile(path), doc.contentNumber)), doc.contentText);
        testsupport::RunResult empty = RunTool(
            {"qpdf", "--show-object=" + std::to_string(doc.emptyNumber), "--filtered-stream-data", path}, 60);
        EXPECT_EQ(empty.exitCode, 0) << empty.err;
        EXPECT_EQ(empty.out, "");
        testsupport::RunResult pages = RunTool({"qpdf", "--show-npages", path}, 60);
        // Three pages: the page tree's Count and Kids must agree for qpdf to report this.
        EXPECT_EQ(pages.out, "3\n");
    }
}

TEST_F(CoreDocument, OtherReadersAcceptIt) {
    std::string path = dir_.File("readers.pdf");
    WriteHandDocument(path, 2, 100);
    // Counts the readers that actually ran; if none is installed the test is skipped instead of
    // passing without checking anything.
    int checked = 0;
    if (testsupport::HaveTool("pdfinfo")) {
        testsupport::RunResult r = RunTool({"pdfinfo", path}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Pages:"), std::string::npos);
        EXPECT_EQ(r.err, "");
        ++checked;
    }
    if (testsupport::HaveTool("gs")) {
        testsupport::RunResult r =
            RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", path}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "neither pdfinfo nor gs is installed";
}

}  // namespace
