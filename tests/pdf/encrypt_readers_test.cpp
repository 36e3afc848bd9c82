// Encrypted documents in real readers: qpdf says which password a file needs,
// shows the handler's values, checks and decrypts it; poppler reports the
// permissions; poppler, MuPDF and Ghostscript draw the encrypted page exactly
// as its unencrypted twin.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

namespace {

using testsupport::RunResult;
using testsupport::RunTool;

// How a test document is protected and what readers should say about it.
struct Protection {
    // Also names the output file, with spaces and commas turned into hyphens.
    const char* label;
    const char* owner;     // NULL: SetPassword is not called
    const char* user;
    int flags;             // -1: SetPermission is not called
    // As the table expects: 0 when a password is needed, 2 for an unencrypted file, 3 for one that
    // is encrypted but opens without a password.
    int requiresPassword;  // exit code of qpdf --requires-password
    const char* password;  // what opens it as a user ("" for none)
    const char* pdfinfo;   // pdfinfo's "Encrypted" field
};

// Permissions without passwords still encrypt the file, and an owner password with an empty user
// password opens for anyone; every protected case uses RC4.
const Protection kProtections[] = {
    {"plain", nullptr, nullptr, -1, 2, "", "no"},
    {"permissions only", nullptr, nullptr, 0, 3, "",
     "yes (print:no copy:no change:no addNotes:no algorithm:RC4)"},
    {"owner password only", "owner", "", -1, 3, "",
     "yes (print:yes copy:yes change:yes addNotes:yes algorithm:RC4)"},
    {"owner and user, print only", "owner", "user", PDF_PERMISSION_PRINT, 0, "user",
     "yes (print:yes copy:no change:no addNotes:no algorithm:RC4)"},
    {"user password only", "", "user", PDF_PERMISSION_COPY | PDF_PERMISSION_EDIT_ANNOTATIONS, 0, "user",
     "yes (print:no copy:yes change:no addNotes:yes algorithm:RC4)"},
};

// The page is twice this image's width and height.
const imagefixtures::PngSpec kImage = {24, 16, PNG_COLOR_TYPE_RGB, 8, false, 0};

// One page drawn full by a deflated RGB image, a title, and the protection.
class EncryptReaders : public ::testing::Test {
protected:
    // Writes the PNG once for each test and keeps its pixels, against which the decoded image
    // stream is compared.
    void SetUp() override { written_ = imagefixtures::WritePng(dir_.File("page.png"), kImage); }

    std::string Write(const Protection& p) {
        PdfDoc doc;
        doc.CreateDocument();
        doc.GetInfo()->SetTitle("Encrypted twin");
        // Until AddXObject takes it, the test owns the image, so a failed load deletes it before
        // rethrowing.
        auto* image = new PdfPngImage(&doc);
        try {
            image->LoadFromFile(dir_.File("page.png").c_str());
        } catch (...) {
            delete image;
            throw;
        }
        image->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        if (pack_) image->PackData();
        doc.AddXObject(image, nullptr);
        // Kept so qpdf can be asked for this object's stream.
        imageObject_ = image->GetObjectId();
        PdfPage* page = doc.AddPage();
        page->SetSize(2 * kImage.width, 2 * kImage.height);
        PdfContents* contents = page->GetContents();
        contents->GSave();
        // Scales the unit image square to the whole page, 48 by 32.
        contents->Concat(2 * kImage.width, 0, 0, 2 * kImage.height, 0, 0);
        contents->ExecuteXObject(image);
        contents->GRestore();
        // Each call is made only when the protection asks for it, so "permissions only" sets flags
        // without any password.
        if (p.owner != nullptr) doc.SetPassword(p.owner, p.user);
        if (p.flags >= 0) doc.SetPermission(p.flags);
        std::string path = dir_.File(std::string(p.label) + ".pdf");
        // Keeps the path a single plain word for the command lines.
        for (char& c : path)
            if (c == ' ' || c == ',') c = '-';
        doc.WriteToFile(path.c_str());
        return path;
    }

    testsupport::TempDir dir_;
    bool pack_ = false;  // the image held compressed from its load on
    imagefixtures::PngPixels written_;
    int imageObject_ = 0;
};

// The first line of the text that starts with start, or "".
std::string Line(const std::string& text, const std::string& start) {
    // Returns the whole line, so comparing it with its own start checks that nothing follows that
    // start.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, start.size(), start) == 0) return text.substr(at, end - at);
        // After the last line end equals the size, so at moves past it and the loop ends.
        at = end + 1;
    }
    return std::string();
}

// An image that holds its samples compressed already is copied out enciphered under its own
// object's key, as one compressed at the write is: readers decrypt and inflate it alike.
TEST_F(EncryptReaders, AnImageHeldCompressedIsEncipheredLikeAnyOther) {
    REQUIRE_TOOL("qpdf");
    pack_ = true;
    for (const Protection& p : kProtections) {
        SCOPED_TRACE(p.label);
        std::string path = Write(p);
        // An empty password is passed for files that open without one.
        std::string password = std::string("--password=") + p.password;
        RunResult r = RunTool({"qpdf", password, "--check", path}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        r = RunTool({"qpdf", password, "--show-object=" + std::to_string(imageObject_), "--filtered-stream-data",
                     path},
                    60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<unsigned char> samples = imagefixtures::ExpectedImageData(kImage, written_);
        // The data after decryption and inflation must equal the samples expected for kImage.
        EXPECT_EQ(r.out, std::string(samples.begin(), samples.end()));
    }
}

TEST_F(EncryptReaders, QpdfKnowsWhichPasswordEachFileNeeds) {
    REQUIRE_TOOL("qpdf");
    for (const Protection& p : kProtections) {
        SCOPED_TRACE(p.label);
        std::string path = Write(p);
        RunResult r = RunTool({"qpdf", "--requires-password", path}, 60);
        EXPECT_EQ(r.exitCode, p.requiresPassword) << r.out << r.err;
        // An unencrypted file needs no check beyond the exit code.
        if (p.owner == nullptr && p.flags < 0) continue;

        std::string password = std::string("--password=") + p.password;
        r = RunTool({"qpdf", password, "--check", path}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // Any warning from the check fails the case.
        EXPECT_EQ((r.out + r.err).find("WARNING"), std::string::npos) << r.out << r.err;

        // The image's data decrypts and inflates to the samples that went in.
        r = RunTool({"qpdf", password, "--show-object=" + std::to_string(imageObject_), "--filtered-stream-data",
                     path},
                    60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<unsigned char> samples = imagefixtures::ExpectedImageData(kImage, written_);
        EXPECT_EQ(r.out, std::string(samples.begin(), samples.end()));

        // Decrypted, the strings are literal again.
        std::string plain = dir_.File("decrypted.pdf");
        r = RunTool({"qpdf", password, "--decrypt", path, plain}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string decrypted = testsupport::ReadFile(plain);
        // The producer and title strings, enciphered in the file, are literal strings again once
        // it is decrypted.
        EXPECT_NE(decrypted.find("(Orvane 1.2.0)"), std::string::npos);
        EXPECT_NE(decrypted.find("(Encrypted twin)"), std::string::npos);

        // A file without a user password opens with any password, so only files that have one are
        // tried with a wrong one.
        if (p.password[0] != '\0') {
            r = RunTool({"qpdf", "--password=wrong", "--check", path}, 60);
            EXPECT_EQ(r.exitCode, 2) << "a wrong password opens it: " << r.out;
        }
    }
}

TEST_F(EncryptReaders, QpdfShowsTheHandlerAndTellsOwnerFromUser) {
    REQUIRE_TOOL("qpdf");
    std::string path = Write(kProtections[3]);
    RunResult r = RunTool({"qpdf", "--password=user", "--show-encryption", path}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each expected line is compared whole through Line, so no extra text may follow it.
    for (const char* line : {"R = 2", "P = -60", "User password = user", "Supplied password is user password",
                             "print high resolution: allowed", "extract for any purpose: not allowed",
                             "modify annotations: not allowed"})
        EXPECT_EQ(Line(r.out, line), line) << r.out;
    r = RunTool({"qpdf", "--password=owner", "--show-encryption", path}, 60);
    EXPECT_EQ(Line(r.out, "Supplied password is owner password"), "Supplied password is owner password") << r.out;

    // An empty owner password gives the owner's rights to no one but the user.
    path = Write(kProtections[4]);
    r = RunTool({"qpdf", "--show-encryption", path}, 60);
    EXPECT_EQ(Line(r.out, "Incorrect password supplied"), "Incorrect password supplied") << r.out;
    // The line ends right after "= ", which means no password is shown.
    EXPECT_EQ(Line(r.out, "User password ="), "User password = ") << "shown without the password: " << r.out;
}

TEST_F(EncryptReaders, PdfinfoReportsThePermissions) {
    REQUIRE_TOOL("pdfinfo");
    for (const Protection& p : kProtections) {
        std::string path = Write(p);
        std::vector<std::string> argv = {"pdfinfo"};
        // -upw is passed only when the protection has a user password.
        if (p.password[0] != '\0') argv.insert(argv.end(), {"-upw", p.password});
        argv.push_back(path);
        RunResult r = RunTool(argv, 60);
        EXPECT_EQ(r.exitCode, 0) << p.label << ": " << r.err;
        EXPECT_EQ(pdftest::InfoField(r.out, "Encrypted"), p.pdfinfo) << p.label;
        EXPECT_EQ(pdftest::InfoField(r.out, "Title"), "Encrypted twin") << p.label;
        if (p.password[0] != '\0') {
            // Without its password pdfinfo must fail on a file that has a user password.
            r = RunTool({"pdfinfo", path}, 60);
            EXPECT_NE(r.exitCode, 0) << p.label << " opens without its password";
        }
    }
}

TEST_F(EncryptReaders, UnicodeTextIsEncipheredAndReadsBack) {
    const std::string path = dir_.File("unicode.pdf");
    std::string objectKey;
    {
        PdfDoc doc;
        doc.CreateDocument();
        doc.AddPage();
        doc.GetInfo()->SetAuthor("\x41\x80", new PdfWinAnsiEncoding());
        doc.SetPassword("owner", "user");
        doc.WriteToFile(path.c_str());
        // Rebuilds the per-object key for object 3, generation 0, from the document key after the
        // write; with RC4 at revision 2, the key is 5 bytes and the object key 5 + 5 = 10.
        PdfEncryptor engine(doc.GetEncrypt()->GetKey());
        engine.SetObjectId(3, 0);
        objectKey = std::string(reinterpret_cast<const char*>(engine.GetObjectKey()), 10);
    }
    // The byte-order mark and UTF-16BE bytes, enciphered with the information dictionary's key.
    std::string file = testsupport::ReadFile(path);
    const std::string utf16("\xFE\xFF\x00\x41\x20\xAC", 6);
    // The Author must appear as the hex of the UTF-16 bytes enciphered with that key, not as plain
    // text.
    EXPECT_NE(file.find("/Author <" + pdftest::Hex(pdftest::Rc4(objectKey, utf16)) + ">"), std::string::npos);

    REQUIRE_TOOL("pdfinfo");
    RunResult r = RunTool({"pdfinfo", "-enc", "UTF-8", "-upw", "user", path}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pdftest::InfoField(r.out, "Author"), "A\xE2\x82\xAC") << r.out;
    REQUIRE_TOOL("qpdf");
    r = RunTool({"qpdf", "--password=user", "--decrypt", path, dir_.File("plain.pdf")}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // After decryption qpdf writes the same bytes in lowercase hex.
    EXPECT_NE(testsupport::ReadFile(dir_.File("plain.pdf")).find("/Author <feff004120ac>"), std::string::npos);
}

// Renders page 1 with one reader; the PNG file's bytes.
std::string Render(const std::string& tool, const std::string& path, const std::string& password,
                   const testsupport::TempDir& dir) {
    std::string out = dir.File("render.png");
    std::vector<std::string> argv;
    if (tool == "pdftoppm") {
        argv = {"pdftoppm", "-r", "50", "-png", "-singlefile"};
        if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
        // pdftoppm takes an output root and adds ".png" itself, so the four-character extension is
        // cut off.
        argv.insert(argv.end(), {path, out.substr(0, out.size() - 4)});
    } else if (tool == "mutool") {
        argv = {"mutool", "draw", "-q", "-r", "50", "-o", out};
        if (!password.empty()) argv.insert(argv.end(), {"-p", password});
        argv.insert(argv.end(), {path, "1"});
    } else {
        argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r50", "-sOutputFile=" + out};
        if (!password.empty()) argv.push_back("-sPDFPassword=" + password);
        argv.push_back(path);
    }
    // Removes any earlier render, so a failed run cannot return the previous picture.
    testsupport::RemoveTree(out);
    RunResult r = RunTool(argv, 120);
    EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.out << r.err;
    // An empty string when the tool left no file.
    return testsupport::FileExists(out) ? testsupport::ReadFile(out) : std::string();
}

TEST_F(EncryptReaders, EncryptedPageDrawsAsItsPlainTwin) {
    for (const char* tool : {"pdftoppm", "mutool", "gs"}) {
        SCOPED_TRACE(tool);
        REQUIRE_TOOL(tool);
        // The unprotected file is drawn first, and every protected twin must give identical PNG
        // bytes.
        std::string plain = Render(tool, Write(kProtections[0]), "", dir_);
        ASSERT_FALSE(plain.empty());
        for (const Protection& p : kProtections) {
            // Skips the plain entry, which is the reference itself.
            if (p.owner == nullptr && p.flags < 0) continue;
            EXPECT_EQ(Render(tool, Write(p), p.password, dir_), plain) << p.label;
        }
    }
}

}  // namespace
