// The document as a whole: the bytes of a new document, the trailer and the
// document's life cycle.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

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

namespace {

// A good one-page document.
void SaveOnePage(const std::string& path)
{
    PdfDoc doc;
    doc.CreateDocument();
    doc.AddPage();
    doc.WriteToFile(path.c_str());
}

// A one-page document whose save fails half way: its page holds a note that was never given
// a Rect, which is refused when the note is written, after the objects before it.
void AddNoteWithoutRect(PdfDoc& doc)
{
    doc.CreateDocument();
    doc.AddPage()->AddAnnotation(new PdfTextAnnot(doc.GetXref()));
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(-1);
}

}  // namespace

// A failed save leaves the path as it was: an earlier file keeps its bytes (and stays a PDF
// readers take), a new path stays absent, and no other file is left beside it.
TEST(Document, AFailedSaveLeavesThePathAsItWas)
{
    REQUIRE_TOOL("qpdf");
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "a first save");
        TempDir dir;
        std::string path = dir.File("out.pdf");
        std::string before;
        if (earlier) {
            SaveOnePage(path);
            before = ReadFile(path);
        }
        PdfDoc doc;
        AddNoteWithoutRect(doc);
        try {
            doc.WriteToFile(path.c_str());
            ADD_FAILURE() << "a note without Rect was saved";
        } catch (const PdfException& e) {
            EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
            EXPECT_STREQ(e.what(), "ERROR: PdfAnnotation::WriteToStream Rect element must be set.");
        }
        if (earlier) {
            EXPECT_TRUE(ReadFile(path) == before) << "the earlier file changed";
            testsupport::CheckResult check = testsupport::QpdfCheck(path);
            EXPECT_TRUE(check.ok) << check.output;
            EXPECT_EQ(testsupport::PlainFilesIn(dir.Path()), std::set<std::string>{"out.pdf"});
        } else {
            EXPECT_EQ(testsupport::PlainFilesIn(dir.Path()), std::set<std::string>{});
        }
    }
}

namespace {

// A number that, when it is written, looks at the folder a save goes to.
class LookingNumber : public PdfNumber {
public:
    explicit LookingNumber(std::function<void()> look) : PdfNumber(1), look_(std::move(look)) {}
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override
    {
        look_();
        PdfNumber::WriteToStream(out, encryptor);
    }

private:
    std::function<void()> look_;
};

}  // namespace

// While a save runs, the earlier file is whole and the document goes into one new file beside
// it that only its owner can read, whatever the permissions it will have at the end.
TEST(Document, WhileASaveRunsTheNewFileBesideTheOldIsOwnerOnly)
{
    TempDir dir;
    std::string path = dir.File("out.pdf");
    SaveOnePage(path);
    std::string before = ReadFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::set<std::string> during;
    mode_t newMode = 0;
    PdfDoc doc;
    doc.CreateDocument();
    doc.GetXref()->AddObject(new LookingNumber([&] {
        during = testsupport::PlainFilesIn(dir.Path());
        EXPECT_TRUE(ReadFile(path) == before) << "the earlier file changed before the save ended";
        for (const std::string& name : during)
            if (name != "out.pdf")
                newMode = ModeOf(dir.File(name));
    }));
    doc.WriteToFile(path.c_str());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during.count("out.pdf"), 1u);
    EXPECT_EQ(newMode, 0600u);
    EXPECT_EQ(testsupport::PlainFilesIn(dir.Path()), std::set<std::string>{"out.pdf"});
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_NE(ReadFile(path), before);
}

// A write error half way (here the file-size limit of a child process, as a full disk would
// do it) leaves the earlier file as it was and nothing beside it.
TEST(DocumentDeathTest, AWriteErrorHalfWayLeavesTheEarlierFile)
{
    // Forked at the statement, so that the child writes to this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    std::string path = dir.File("out.pdf");
    SaveOnePage(path);
    std::string before = ReadFile(path);
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);  // an over-long write fails with EFBIG instead
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            PdfDoc doc;
            doc.CreateDocument();
            PdfContents* contents = doc.AddPage()->GetContents();
            for (int i = 0; i < 2000; i++)
                contents->MoveTo(i % 500, 10);
            int code = 0;
            try {
                doc.WriteToFile(path.c_str());
            } catch (const PdfException& e) {
                code = e.GetCode();
            }
            std::_Exit(code == PDF_ERR_FILE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ReadFile(path) == before) << "the earlier file changed";
    EXPECT_EQ(testsupport::PlainFilesIn(dir.Path()), std::set<std::string>{"out.pdf"});
}

// A save in place of an earlier file keeps that file's permission bits; a new file gets the
// bits a plain "wb" open in its folder gives.
TEST(Document, ASaveKeepsThePermissionsOfTheEarlierFile)
{
    TempDir dir;
    std::string path = dir.File("out.pdf");
    SaveOnePage(path);
    for (mode_t mode : {0640, 0604, 0700}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        SaveOnePage(path);
        EXPECT_EQ(ModeOf(path), mode);
    }
    mode_t mask = ::umask(027);
    std::string plain = dir.File("plain");
    std::fclose(std::fopen(plain.c_str(), "wb"));
    std::string made = dir.File("new.pdf");
    SaveOnePage(made);
    ::umask(mask);
    EXPECT_EQ(ModeOf(made), ModeOf(plain));
    EXPECT_EQ(ModeOf(made), 0640u);
}

// Paths that are no single-named plain file are written as a "wb" open writes them: a device,
// a link (the file it names gets the bytes, the link stays), a file of two names (both see the
// new bytes), and a missing folder, which raises the stream's error and makes nothing.
TEST(Document, WriteToFileThroughDevicesLinksAndMissingFolders)
{
    TempDir dir;
    EXPECT_NO_THROW(SaveOnePage("/dev/null"));

    std::string named = dir.File("named.pdf");
    std::string link = dir.File("link.pdf");
    std::string second = dir.File("second.pdf");
    testsupport::WriteFile(named, "earlier bytes");
    ASSERT_EQ(::symlink("named.pdf", link.c_str()), 0);
    SaveOnePage(link);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(named).compare(0, 8, "%PDF-1.2"), 0);

    testsupport::WriteFile(named, "earlier bytes");
    ASSERT_EQ(::link(named.c_str(), second.c_str()), 0);
    SaveOnePage(second);
    EXPECT_EQ(ReadFile(named), ReadFile(second));
    EXPECT_EQ(ReadFile(named).compare(0, 8, "%PDF-1.2"), 0);
    EXPECT_EQ(testsupport::PlainFilesIn(dir.Path()), (std::set<std::string>{"link.pdf", "named.pdf", "second.pdf"}));

    std::string missing = dir.File("missing/x.pdf");
    PdfDoc doc;
    doc.CreateDocument();
    try {
        doc.WriteToFile(missing.c_str());
        ADD_FAILURE() << "a save into a missing folder succeeded";
    } catch (const PdfException& e) {
        EXPECT_EQ(e.GetCode(), PDF_ERR_FILE);
        EXPECT_STREQ(e.what(), "ERROR: cannot write to stream(2).");
    }
    EXPECT_FALSE(testsupport::FileExists(dir.File("missing")));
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
