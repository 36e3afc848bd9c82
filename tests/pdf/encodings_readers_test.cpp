// A document whose information entry was set through an encoding, read back
// by real readers: the entry must reach them as the Unicode text it stands for.
#include <gtest/gtest.h>

#include <string>

#include "PdfTestUtil.h"
#include "TestSupport.h"


TEST(EncodingsReaders, AnAuthorThroughWinAnsiReadsAsUnicode) {
    testsupport::TempDir dir;
    const std::string path = dir.File("author.pdf");
    {
        PdfDoc doc;
        doc.CreateDocument();
        doc.AddPage();
        doc.GetInfo()->SetAuthor("\x41\x80", new PdfWinAnsiEncoding());
        doc.WriteToFile(path.c_str());
    }

    pdftest::ExpectInfoEntryReadBack(path, "Author", "A\xE2\x82\xAC", "/Author <FEFF004120AC>");
}
