// Shared by the destination, annotation and outline tests: a two-page
// document (pages 4 and 5, 612 x 792), the bytes of a whole write and the
// body of one object in them.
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

}  // namespace navtest

#endif
