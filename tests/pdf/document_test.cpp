// The document as a whole: the bytes of a new document, the trailer, the
// document's life cycle, and whole files checked by real readers.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "Pdf.h"
#include "TestSupport.h"

using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

namespace {

// Joins the stream's blocks in index order; GetBlock reports each block's length through the
// out-parameter, so bytes are copied by length and embedded NULs survive.
std::string Bytes(const PdfMemStream& stream)
{
    std::string out;
    for (int i = 0; i < stream.GetBlockCount(); i++) {
        int length = 0;
        const unsigned char* block = stream.GetBlock(i, &length);
        out.append(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
    }
    return out;
}

// A fresh stream on each call, so two calls give independent outputs that tests compare for
// repeatable bytes.
std::string Write(PdfDoc& doc)
{
    PdfMemStream out;
    doc.WriteToStream(out);
    return Bytes(out);
}

// The exact bytes of a new, empty document; its xref offsets follow from the text: the header is 9
// + 7 = 16 bytes, so object 1 sits at 16, and its 55 bytes put object 2 at 71.
const char kEmptyDocument[] =
    "%PDF-1.2\n%\xB7\xBE\xAD\xAA\r\n"
    "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\nendobj\r\n"
    "2 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>\r\nendobj\r\n"
    "3 0 obj\r\n<<\r\n/Producer (Orvane\\0401.2.0)\r\n>>\r\nendobj\r\n"
    "xref\r\n0 4\r\n"
    "0000000000 65535 f\r\n"
    "0000000016 00000 n\r\n"
    "0000000071 00000 n\r\n"
    "0000000130 00000 n\r\n"
    "trailer\r\n<<\r\n/Root 1 0 R\r\n/Info 3 0 R\r\n/Size 4\r\n>>\r\n"
    "startxref\r\n184\r\n%%EOF\r\n";

// Every "N 0 obj" must stand at the offset its cross-reference line gives,
// and startxref must point at "xref".
void ExpectConsistentOffsets(const std::string& file)
{
    // rfind takes the last xref section; the +2 below steps past its leading CRLF so xref points
    // at the x.
    size_t xref = file.rfind("\r\nxref\r\n");
    // ASSERT here only returns from this helper, so the calling test goes on after a failure.
    ASSERT_NE(xref, std::string::npos);
    xref += 2;
    size_t startxref = file.rfind("startxref\r\n");
    ASSERT_NE(startxref, std::string::npos);
    // 11 skips the text startxref and its CRLF; stoul reads the number up to the next CRLF, such
    // as 184 in an empty document.
    EXPECT_EQ(std::stoul(file.substr(startxref + 11)), xref);
    std::smatch m;
    std::string section = file.substr(xref);
    // Only one subsection starting at object 0 is accepted; group 1 is its entry count.
    ASSERT_TRUE(std::regex_search(section, m, std::regex("xref\r\n0 (\\d+)\r\n")));
    int count = std::stoi(m[1]);
    size_t line = xref + m.length(0);
    // Each entry is exactly 20 bytes: ten digits of offset, a space, five of generation, a space,
    // the flag and CRLF.
    for (int i = 0; i < count; i++, line += 20) {
        std::string entry = file.substr(line, 20);
        ASSERT_EQ(entry.size(), 20u);
        ASSERT_EQ(entry.substr(18), "\r\n");
        if (i == 0) {
            EXPECT_EQ(entry, "0000000000 65535 f\r\n");
            continue;
        }
        // The first ten characters give the offset, where the text must read i 0 obj and CRLF;
        // generation 0 is expected for every object.
        size_t offset = std::stoul(entry.substr(0, 10));
        std::string head = std::to_string(i) + " 0 obj\r\n";
        EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "object " << i << " not at " << offset;
    }
}

}  // namespace

TEST(Document, NewDocumentIsPinnedByteForByte)
{
    PdfDoc doc;
    doc.CreateDocument();
    std::string file = Write(doc);
    // The explicit length drops the array's terminating NUL.
    EXPECT_EQ(file, std::string(kEmptyDocument, sizeof kEmptyDocument - 1));
    // Writing again gives the same bytes: Size is re-set and stays last.
    EXPECT_EQ(Write(doc), file);
}

TEST(Document, LifeCycleErrors)
{
    PdfDoc doc;
    PdfMemStream out;
    try {
        // Writing before CreateDocument must throw and leave the stream empty, as checked after
        // the catch.
        doc.WriteToStream(out);
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfDoc::WriteToStream no document to save.");
    }
    EXPECT_EQ(out.GetSize(), 0);
    // Here AddPage answers with a null page, while GetInfo and AddXObject throw.
    EXPECT_EQ(doc.AddPage(), nullptr);
    EXPECT_THROW(doc.GetInfo(), PdfException);
    EXPECT_THROW(doc.AddXObject(nullptr, "X"), PdfException);

    doc.CreateDocument();
    EXPECT_TRUE(doc.IsOpen());
    try {
        // Null arguments are refused with PDF_ERR_INVALID even on an open document.
        doc.AddXObject(nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    }
    doc.FreeDocument(false);
    EXPECT_FALSE(doc.IsOpen());
    // After FreeDocument the document behaves as if it had never been created.
    EXPECT_THROW(doc.WriteToStream(out), PdfException);
    EXPECT_EQ(doc.AddPage(), nullptr);
}

TEST(Document, CreateAgainStartsAnewAndKeepsAuxiliaryObjects)
{
    // Counts its destructions, to show when the document lets a registered object go.
    struct Counted : PdfAutoPtrObject {
        int* deaths;
        explicit Counted(int* d) : deaths(d) {}
        ~Counted() override { ++*deaths; }
    };
    int deaths = 0;
    {
        PdfDoc doc;
        doc.CreateDocument();
        doc.AddPage();
        doc.AddPage();
        doc.RegisterAutoPtrObject(new Counted(&deaths));
        // A second CreateDocument drops both pages but keeps the registered object, and the output
        // matches an empty document again.
        doc.CreateDocument();
        EXPECT_EQ(deaths, 0);
        ASSERT_NE(doc.GetAutoPtrMgr(), nullptr);
        EXPECT_EQ(doc.GetAutoPtrMgr()->GetCount(), 1);
        // Four, as in the 0 4 subsection of kEmptyDocument: object 0 plus the catalog, page tree
        // and Info.
        EXPECT_EQ(doc.GetXref()->GetCount(), 4);
        EXPECT_EQ(Write(doc), std::string(kEmptyDocument, sizeof kEmptyDocument - 1));
    }
    // The registered object dies only with the PdfDoc itself.
    EXPECT_EQ(deaths, 1);
}

TEST(Document, PagesAreNumberedAfterTheFixedObjects)
{
    PdfDoc doc;
    doc.CreateDocument();
    PdfPage* first = doc.AddPage();
    PdfPage* second = doc.AddPage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Objects 1 to 3 are the catalog, page tree and Info, so the first page gets 4; the second is
    // only required to be larger.
    EXPECT_EQ(first->GetObjectId(), 4);
    EXPECT_GT(second->GetObjectId(), first->GetObjectId());
    EXPECT_EQ(doc.GetCurrentPage(), second);
    EXPECT_EQ(doc.GetRootPages()->GetPageCount(), 2);
    std::string file = Write(doc);
    ExpectConsistentOffsets(file);
    EXPECT_EQ(Write(doc), file);
}

TEST(Document, TrailerSetIdWritesTwoPlainHexStrings)
{
    PdfDoc doc;
    doc.CreateDocument();
    unsigned char id[16];
    for (int i = 0; i < 16; i++)
        id[i] = static_cast<unsigned char>(0xF0 + i);
    doc.GetTrailer()->SetID(id);
    std::string file = Write(doc);
    // Both ID entries hold the same 16 bytes, F0 to FF in uppercase hex, written just before
    // /Size, which stays last.
    EXPECT_NE(file.find("/ID [<F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF> <F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF> ]\r\n/Size 4\r\n"),
              std::string::npos)
        << file;
}

TEST(Document, WriteToFileOnAFullDiskFails)
{
    PdfDoc doc;
    doc.CreateDocument();
    try {
        // On Linux, /dev/full fails every write with ENOSPC, which must surface as PDF_ERR_FILE
        // rather than as success.
        doc.WriteToFile("/dev/full");
        FAIL() << "a write to a full disk was reported as success";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_FILE);
    }
    // The document stays open and can be written elsewhere.
    EXPECT_TRUE(doc.IsOpen());
}

TEST(Document, WriteToFileOfADocumentNotOpenLeavesTheFileAlone)
{
    TempDir dir;
    std::string path = dir.File("kept.pdf");
    testsupport::WriteFile(path, "earlier bytes");
    PdfDoc never;
    PdfDoc freed;
    freed.CreateDocument();
    freed.FreeDocument(false);
    for (PdfDoc* doc : {&never, &freed}) {
        try {
            doc->WriteToFile(path.c_str());
            ADD_FAILURE() << "a document that is not open was saved";
        } catch (const PdfException& e) {
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_STREQ(e.what(), "ERROR: PdfDoc::WriteToStream no document to save.");
        }
        // The state check must fail before the path is opened, so the earlier bytes survive and a
        // new path is never created.
        EXPECT_EQ(ReadFile(path), "earlier bytes");
        EXPECT_THROW(doc->WriteToFile(dir.File("new.pdf").c_str()), PdfException);
        EXPECT_FALSE(testsupport::FileExists(dir.File("new.pdf")));
    }
}

TEST(Document, WriteToFileInMissingFolderFails)
{
    PdfDoc doc;
    doc.CreateDocument();
    EXPECT_THROW(doc.WriteToFile("/nonexistent-folder/x.pdf"), PdfException);
}

TEST(Document, RealReadersAcceptAWrittenFile)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    TempDir dir;
    std::string path = dir.File("doc.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        PdfPage* a4 = doc.AddPage();
        a4->SetSize(595, 842);
        PdfPage* letter = doc.AddPage();
        letter->SetSize(612, 792);
        doc.GetInfo()->SetTitle("Two pages");
        doc.WriteToFile(path.c_str());
    }
    std::string file = ReadFile(path);
    // Offsets are checked on the bytes read back from disk, not only in a memory stream.
    ExpectConsistentOffsets(file);
    auto check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;
    auto info = RunTool({"pdfinfo", "-f", "1", "-l", "2", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Producer:        Orvane 1.2.0"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           Two pages"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    1 size:  595 x 842 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  612 x 792 pts"), std::string::npos) << info.out;

    // MuPDF reads the same trailer and renders both pages without a complaint.
    REQUIRE_TOOL("mutool");
    auto trailer = RunTool({"mutool", "show", path, "trailer"});
    ASSERT_EQ(trailer.exitCode, 0) << trailer.err;
    EXPECT_NE(trailer.out.find("/Root 1 0 R"), std::string::npos) << trailer.out;
    // /Size 6 is the empty document's 4 plus one object for each of the two pages.
    EXPECT_NE(trailer.out.find("/Size 6"), std::string::npos) << trailer.out;
    auto draw = RunTool({"mutool", "draw", "-q", "-F", "png", "-r", "10", "-o", dir.File("page%d.png"), path});
    EXPECT_EQ(draw.exitCode, 0) << draw.err;
    EXPECT_EQ(draw.err.find("error"), std::string::npos) << draw.err;
    EXPECT_TRUE(testsupport::FileExists(dir.File("page2.png")));
}
