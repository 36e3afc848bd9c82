// The register of a document's auxiliary objects: the encodings, CMaps and
// font definitions that are not PDF objects themselves. Each derives from
// PdfAutoPtrObject; once registered, the PdfAutoPtrMgr owns it and frees it
// exactly once, with the document or earlier through its own deletion.
#ifndef PDF_AUTOPTR_H
#define PDF_AUTOPTR_H

#include "PdfList.h"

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
    // The registered object at index, in order of registration; NULL outside.
    PdfAutoPtrObject* GetObject(int index) const;

private:
    friend class PdfAutoPtrObject;
    // A registered object is being deleted: it leaves the list, also the one
    // the destructor is emptying.
    void ForgetDeleted(PdfAutoPtrObject* object);

    PdfTypedList<PdfAutoPtrObject> objects_;
    // While the destructor runs: the objects still to delete.
    PdfTypedList<PdfAutoPtrObject> dying_;
};

#endif
