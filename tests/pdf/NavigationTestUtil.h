// Shared by the destination, annotation and outline tests: a two-page
// document (pages 4 and 5, 612 x 792), the bytes of a whole write, the body
// of one object in them, and a small CMap for Unicode texts.
#ifndef KESTIN_TESTS_PDF_NAVIGATIONTESTUTIL_H
#define KESTIN_TESTS_PDF_NAVIGATIONTESTUTIL_H

#include <gtest/gtest.h>

#include <string>

#include "Pdf.h"
#include "PdfTestUtil.h"

namespace navtest {

struct TwoPages {
    TwoPages() {
        doc.CreateDocument();
        first = doc.AddPage();
        first->SetSize(612, 792);
        second = doc.AddPage();
        second->SetSize(612, 792);
    }
    PdfXref* Xref() const { return doc.GetXref(); }
    PdfCatalog* Catalog() const { return doc.GetCatalog(); }

    PdfDoc doc;
    PdfPage* first = nullptr;
    PdfPage* second = nullptr;
};

inline std::string WriteDoc(PdfDoc& doc) {
    PdfMemStream out;
    doc.WriteToStream(out);
    return pdftest::MemStreamBytes(out);
}

// What stands between "N 0 obj\r\n" and "\r\nendobj"; "" when there is no object N.
inline std::string ObjectBody(const std::string& file, int number) {
    std::string head = "\n" + std::to_string(number) + " 0 obj\r\n";
    size_t at = file.find(head);
    if (at == std::string::npos) return std::string();
    at += head.size();
    size_t end = file.find("\r\nendobj", at);
    return end == std::string::npos ? std::string() : file.substr(at, end - at);
}

// How often the text occurs in the bytes.
inline int Occurrences(const std::string& bytes, const std::string& text) {
    int n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + text.size())) n++;
    return n;
}

// The keys of a dictionary in their written order, space-separated.
inline std::string Keys(PdfDictionary* dictionary) {
    std::string keys;
    for (int i = 0; i < dictionary->GetCount(); i++) {
        if (i > 0) keys += " ";
        keys += dictionary->GetKeyAt(i);
    }
    return keys;
}

// Bytes below 0x80 are one-byte codes (printable ASCII maps to itself); a
// byte from 0x80 starts a two-byte code, and 0x8141..0x8159 are the Greek
// small letters alpha..omega. Told to fail, it refuses to classify a text.
class GreekCMap : public PdfCMap {
public:
    GreekCMap()
    {
        const PdfUnicodeRange ranges[] = {{0x20, 0x7E, 0x20}, {0x8141, 0x8159, 0x03B1}, {0, 0, 0xFFFF}};
        SetUnicodeMap(nullptr, ranges);
    }
    const char* GetCMapName() const override { return "Greek-H"; }
    void GetByteTypes(const unsigned char* text, int* types) const override
    {
        if (fail)
            throw PdfException(PDF_ERR_INVALID, "ERROR: GreekCMap::GetByteTypes refused.");
        for (int i = 0; text[i] != 0; i++) {
            if (text[i] >= 0x80 && text[i + 1] != 0) {
                types[i] = PDF_BYTE_TYPE_LEAD;
                types[++i] = PDF_BYTE_TYPE_TRAIL;
            } else {
                types[i] = PDF_BYTE_TYPE_SINGLE;
            }
        }
    }
    bool fail = false;
};

}  // namespace navtest

#endif
