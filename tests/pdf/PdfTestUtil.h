// Helpers for the pdf library's tests: byte capture of what an object or a
// memory stream writes, a sink that records every write, zlib inflate, the
// offset check of a whole written file, and the rows of the registers'
// renaming tables.
// Header-only, so the shared test-support library stays independent of pdf/.
#ifndef KESTIN_TESTS_PDF_PDFTESTUTIL_H
#define KESTIN_TESTS_PDF_PDFTESTUTIL_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "Pdf.h"
#include "PdfCrypto.h"  // private: the library's MD5 and RC4, for the tests' own oracles
#include "TestSupport.h"

// Set in the AddressSanitizer build, whose allocator and address space limits differ.
#if defined(__SANITIZE_ADDRESS__)
#define KESTIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTIN_UNDER_ASAN 1
#endif
#endif

namespace pdftest {

// Every byte a memory stream holds, block by block.
inline std::string MemStreamBytes(const PdfMemStream& stream) {
    std::string bytes;
    for (int i = 0; i < stream.GetBlockCount(); ++i) {
        int length = 0;
        const unsigned char* block = stream.GetBlock(i, &length);
        bytes.append(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
    }
    return bytes;
}

// What obj->WriteToStream writes.
inline std::string Written(PdfObject& object, PdfEncryptor* encryptor = nullptr) {
    PdfMemStream out;
    object.WriteToStream(&out, encryptor);
    return MemStreamBytes(out);
}

// What obj->WriteIndirectObject writes.
inline std::string WrittenIndirect(PdfObject& object, PdfEncryptor* encryptor = nullptr) {
    PdfMemStream out;
    object.WriteIndirectObject(&out, encryptor);
    return MemStreamBytes(out);
}

// An output stream that keeps the bytes and the length of every single write.
// With keep == false it only counts, so huge lengths cost nothing.
class RecordingSink : public PdfOutputStream {
public:
    explicit RecordingSink(bool keep = true) : keep_(keep) {}
    int Write(const void* data, int length) override {
        CheckWrite(length);
        if (keep_ && length > 0) bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
        writes.push_back(length);
        AddWritten(length);
        return length;
    }
    std::string bytes;
    std::vector<int> writes;

private:
    bool keep_;
};

// Inflates one complete zlib stream; fails the test when it is not one.
inline std::string Inflate(const std::string& compressed) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        ADD_FAILURE() << "inflateInit failed";
        return std::string();
    }
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    char buffer[4096];
    while (result == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        result = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
        if (result == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    bool complete = result == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!complete) ADD_FAILURE() << "not one complete zlib stream (inflate result " << result << ")";
    return out;
}

// RC4 over bytes with the given key, from a fresh key schedule.
inline std::string Rc4(const std::string& key, const std::string& data) {
    RC4State state;
    RC4Init(&state, reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned int>(key.size()));
    std::string out(data.size(), '\0');
    RC4Crypt(&state, reinterpret_cast<const unsigned char*>(data.data()),
             reinterpret_cast<unsigned char*>(&out[0]), static_cast<unsigned int>(data.size()));
    return out;
}

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A 1x1 image that counts as loaded, with a chosen colour space.
class TestImage : public PdfImage {
public:
    TestImage(PdfDoc* doc, PdfColorSpace space) : PdfImage(doc)
    {
        width_ = 1;
        height_ = 1;
        bitsPerComponent_ = 8;
        colorSpace_ = space;
    }
    bool IsValid() const override { return true; }
};

// A TestImage registered with the document under name.
inline TestImage* AddTestImage(PdfDoc& doc, PdfColorSpace space, const char* name) {
    TestImage* image = new TestImage(&doc, space);
    doc.AddXObject(image, name);
    return image;
}

// The value of a "Key:   value" line of pdfinfo's output; "(no such line)" when absent.
inline std::string InfoField(const std::string& output, const std::string& key) {
    const std::string label = key + ":";
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        if (output.compare(at, label.size(), label) == 0) {
            size_t value = output.find_first_not_of(' ', at + label.size());
            return value < end ? output.substr(value, end - value) : std::string();
        }
        at = end + 1;
    }
    return "(no such line)";
}

// An information entry of the file at path as the readers see it: qpdf accepts the file,
// pdfinfo gives the entry as the UTF-8 text utf8, and MuPDF shows it written as written
// (e.g. "/Author <FEFF004120AC>"). A missing reader skips, or fails under CI.
inline void ExpectInfoEntryReadBack(const std::string& path, const std::string& key,
                                    const std::string& utf8, const std::string& written) {
    REQUIRE_TOOL("qpdf");
    testsupport::CheckResult check = testsupport::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    REQUIRE_TOOL("pdfinfo");
    testsupport::RunResult info = testsupport::RunTool({"pdfinfo", "-enc", "UTF-8", path});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(InfoField(info.out, key), utf8) << info.out;

    REQUIRE_TOOL("mutool");
    testsupport::RunResult shown = testsupport::RunTool({"mutool", "show", path, "trailer/Info"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(written), std::string::npos) << shown.out;
}

// Every "N 0 obj" must stand at the offset its cross-reference line gives,
// and startxref must point at "xref".
inline void ExpectConsistentOffsets(const std::string& file)
{
    size_t xref = file.rfind("\r\nxref\r\n");
    ASSERT_NE(xref, std::string::npos);
    xref += 2;
    size_t startxref = file.rfind("startxref\r\n");
    ASSERT_NE(startxref, std::string::npos);
    EXPECT_EQ(std::stoul(file.substr(startxref + 11)), xref);
    std::smatch m;
    std::string section = file.substr(xref);
    ASSERT_TRUE(std::regex_search(section, m, std::regex("xref\r\n0 (\\d+)\r\n")));
    int count = std::stoi(m[1]);
    size_t line = xref + m.length(0);
    for (int i = 0; i < count; i++, line += 20) {
        std::string entry = file.substr(line, 20);
        ASSERT_EQ(entry.size(), 20u);
        ASSERT_EQ(entry.substr(18), "\r\n");
        if (i == 0) {
            EXPECT_EQ(entry, "0000000000 65535 f\r\n");
            continue;
        }
        size_t offset = std::stoul(entry.substr(0, 10));
        std::string head = std::to_string(i) + " 0 obj\r\n";
        EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "object " << i << " not at " << offset;
    }
}

// JSON without the white space outside its strings.
inline std::string CompactJson(const std::string& json)
{
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < json.size(); i++) {
        char c = json[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Runs code that must throw a PdfException and returns it (code 0 when none came).
template <typename F>
PdfException Raised(F&& code) {
    try {
        code();
    } catch (const PdfException& e) {
        return e;
    }
    ADD_FAILURE() << "no PdfException was raised";
    return PdfException(0, "%s", "(none)");
}

// A row of the tables that rename and register the items of a register (fonts, XObjects) and
// compare its lookups with a linear search: item `which` is renamed to `to`, or, with a
// register given, registered there (under `to`, where the register takes a name).
struct RenameStep {
    int which;
    const char* to;
    int registerInto = -1;
};
struct RenameCase {
    const char* label;
    std::vector<RenameStep> steps;
};

}  // namespace pdftest

#endif
