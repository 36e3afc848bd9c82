// The document as a whole: the bytes of a new document, the trailer and the
// document's life cycle.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;

namespace {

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

std::string Write(PdfDoc& doc)
{
    PdfMemStream out;
    doc.WriteToStream(out);
    return Bytes(out);
}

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

}  // namespace

TEST(Document, NewDocumentIsPinnedByteForByte)
{
    PdfDoc doc;
    doc.CreateDocument();
    std::string file = Write(doc);
    EXPECT_EQ(file, std::string(kEmptyDocument, sizeof kEmptyDocument - 1));
    // Writing again gives the same bytes: Size is re-set and stays last.
    EXPECT_EQ(Write(doc), file);
}

TEST(Document, LifeCycleErrors)
{
    PdfDoc doc;
    PdfMemStream out;
    try {
        doc.WriteToStream(out);
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfDoc::WriteToStream no document to save.");
    }
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(doc.AddPage(), nullptr);
    EXPECT_THROW(doc.GetInfo(), PdfException);
    EXPECT_THROW(doc.AddXObject(nullptr, "X"), PdfException);

    doc.CreateDocument();
    EXPECT_TRUE(doc.IsOpen());
    try {
        doc.AddXObject(nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    }
    doc.FreeDocument(false);
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_THROW(doc.WriteToStream(out), PdfException);
    EXPECT_EQ(doc.AddPage(), nullptr);
}

TEST(Document, CreateAgainStartsAnewAndKeepsAuxiliaryObjects)
{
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
        doc.CreateDocument();
        EXPECT_EQ(deaths, 0);
        ASSERT_NE(doc.GetAutoPtrMgr(), nullptr);
        EXPECT_EQ(doc.GetAutoPtrMgr()->GetCount(), 1);
        EXPECT_EQ(doc.GetXref()->GetCount(), 4);
        EXPECT_EQ(Write(doc), std::string(kEmptyDocument, sizeof kEmptyDocument - 1));
    }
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
    EXPECT_EQ(first->GetObjectId(), 4);
    EXPECT_GT(second->GetObjectId(), first->GetObjectId());
    EXPECT_EQ(doc.GetCurrentPage(), second);
    EXPECT_EQ(doc.GetRootPages()->GetPageCount(), 2);
    std::string file = Write(doc);
    pdftest::ExpectConsistentOffsets(file);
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
    EXPECT_NE(file.find("/ID [<F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF> <F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF> ]\r\n/Size 4\r\n"),
              std::string::npos)
        << file;
}

TEST(Document, WriteToFileOnAFullDiskFails)
{
    PdfDoc doc;
    doc.CreateDocument();
    try {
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

// A page of a short content stream takes at most 4 KiB of heap, so a job of 200 000 such
// pages fits in 800 MiB. Counted by the allocator in a child process of its own; the
// sanitizers' allocator keeps no such count.
TEST(DocumentDeathTest, ASmallPageTakesAtMost4KiBOfHeap)
{
#ifdef KESTIN_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's allocator keeps no heap figures of its own";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto inUse = [] {
                struct mallinfo2 heap = mallinfo2();
                return heap.uordblks + heap.hblkhd;
            };
            const int pages = 20000;
            PdfDoc doc;
            doc.CreateDocument();
            size_t before = inUse();
            // Pages of three path operators, 1000 to a page-tree node.
            for (int i = 0; i < pages; i++) {
                if (i % 1000 == 0)
                    doc.GetRootPages()->AddPages(-1);
                PdfContents* contents = doc.AddPage()->GetContents();
                contents->MoveTo(10, 10);
                contents->LineTo(100, 100);
                contents->Stroke();
            }
            size_t perPage = (inUse() - before) / pages;
            std::fprintf(stderr, "%zu bytes a page\n", perPage);
            std::_Exit(perPage <= 4096 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
