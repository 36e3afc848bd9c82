// PdfXref: a document's cross-reference table. It numbers indirect objects in
// the order they are added, owns every one of them, resolves numbers, and at
// save time writes the objects and the cross-reference section.
#ifndef PDF_XREF_H
#define PDF_XREF_H

#include "PdfList.h"

class PdfDoc;
class PdfEncryptor;
class PdfObject;
class PdfOutputStream;

struct PdfXrefEntry {
    char type;        // 'f' for the free entry 0, 'n' in use
    int offset;       // byte offset in the last written file
    int generation;   // 65535 for entry 0
    PdfObject* object;  // owned; NULL for entry 0

    PdfXrefEntry();                         // the free entry
    explicit PdfXrefEntry(PdfObject* object);  // takes the object
    ~PdfXrefEntry();
    PdfXrefEntry(const PdfXrefEntry&) = delete;
    PdfXrefEntry& operator=(const PdfXrefEntry&) = delete;
};

class PdfXref {
public:
    explicit PdfXref(PdfDoc* doc);
    ~PdfXref();
    PdfXref(const PdfXref&) = delete;
    PdfXref& operator=(const PdfXref&) = delete;

    // Creates the list with the free entry 0 (-1 when it cannot).
    void Init();
    // Takes the object and gives it the next number. The table owns it from
    // the call on, also when the call fails. An object already listed here
    // gives its number; NULL, an adopted object, a reference or an object of
    // another table are refused (-5) and left to their owner.
    int AddObject(PdfObject* object);
    PdfObject* FindObject(int objectId) const;
    PdfXrefEntry* GetEntry(int index) const;
    int GetCount() const;
    int GetOffset() const { return offset_; }
    PdfDoc* GetDoc() const { return doc_; }
    // Writes every object in number order, then the cross-reference section.
    void WriteToStream(PdfOutputStream& out, PdfEncryptor* encryptor);

private:
    PdfTypedList<PdfXrefEntry> entries_;
    int offset_;
    PdfDoc* doc_;
};

#endif
