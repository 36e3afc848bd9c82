// PdfXref: a document's cross-reference table. It numbers indirect objects in
// the order they are added, owns every one of them, resolves numbers, and at
// save time writes the objects and the cross-reference section.
// PdfAutoPtrMgr: the register that owns a document's auxiliary objects
// (encodings, CMaps, font definitions), each freed exactly once.
#ifndef PDF_XREF_H
#define PDF_XREF_H

class PdfDoc;
class PdfEncryptor;
class PdfList;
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
    PdfList* entries_;
    int offset_;
    PdfDoc* doc_;
};

class PdfAutoPtrMgr;

class PdfAutoPtrObject {
public:
    PdfAutoPtrObject();
    // Leaves its register's list when deleted while registered.
    virtual ~PdfAutoPtrObject();
    PdfAutoPtrObject(const PdfAutoPtrObject&) = delete;
    PdfAutoPtrObject& operator=(const PdfAutoPtrObject&) = delete;

    virtual int GetAutoPtrKind() const { return 0; }
    // Runs once the register has taken the object.
    virtual void OnRegister() {}
    bool HasOwner() const { return owner_ != nullptr; }
    PdfAutoPtrMgr* GetOwner() const { return owner_; }

private:
    friend class PdfAutoPtrMgr;
    PdfAutoPtrMgr* owner_;
};

class PdfAutoPtrMgr {
public:
    PdfAutoPtrMgr();
    // Deletes every registered object once, in order of registration.
    ~PdfAutoPtrMgr();
    PdfAutoPtrMgr(const PdfAutoPtrMgr&) = delete;
    PdfAutoPtrMgr& operator=(const PdfAutoPtrMgr&) = delete;

    // Takes ownership. An object of another register raises -5 and stays
    // there; when the list cannot take it, the object is deleted and -5 raised.
    void RegisterObject(PdfAutoPtrObject* object);
    // Forgets the object without deleting it.
    void UnregisterObject(PdfAutoPtrObject* object);
    int GetCount() const;

private:
    PdfList* objects_;
};

#endif
