#include "PdfXref.h"

#include <cstdio>
#include <memory>
#include <new>

#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfList.h"
#include "PdfObjects.h"
#include "PdfStreams.h"

// ---- PdfXrefEntry ----

PdfXrefEntry::PdfXrefEntry() : type('f'), offset(0), generation(65535), object(nullptr) {}

PdfXrefEntry::PdfXrefEntry(PdfObject* obj)
    : type('n'), offset(0), generation(static_cast<int>(obj->GetGeneration())), object(obj)
{
}

PdfXrefEntry::~PdfXrefEntry()
{
    delete object;
}

// ---- PdfXref ----

PdfXref::PdfXref(PdfDoc* doc) : entries_(nullptr), offset_(0), doc_(doc) {}

PdfXref::~PdfXref()
{
    if (entries_ == nullptr)
        return;
    for (int i = 0; i < entries_->GetCount(); i++)
        delete static_cast<PdfXrefEntry*>(entries_->GetItem(i));
    delete entries_;
}

void PdfXref::Init()
{
    if (entries_ != nullptr)
        return;
    std::unique_ptr<PdfList> list(new (std::nothrow) PdfList(20));
    std::unique_ptr<PdfXrefEntry> free(new (std::nothrow) PdfXrefEntry());
    if (!list || !free || !list->Add(free.get()))
        throw PdfException(-1, "PdfXref::Init()");
    free.release();
    entries_ = list.release();
}

int PdfXref::AddObject(PdfObject* object)
{
    if (object == nullptr)
        throw PdfException(-5, "ERROR: PdfXref::AddObject --object is NULL.");
    if (object->GetObjectClass() == PDF_OBJECT_CLASS_REFERENCE)
        throw PdfException(-5, "ERROR: PdfXref::AddObject --a reference cannot be an indirect object.");
    if (object->IsOwned())
        throw PdfException(-5, "ERROR: PdfXref::AddObject --object is owned by another object.");
    if (object->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT) {
        if (FindObject(object->GetObjectId()) == object)
            return object->GetObjectId();
        throw PdfException(-5, "ERROR: PdfXref::AddObject --object(id=%d) belongs to another table.",
                           object->GetObjectId());
    }
    // From here on the table owns the object, also when a step fails.
    std::unique_ptr<PdfObject> held(object);
    Init();
    std::unique_ptr<PdfXrefEntry> entry(new (std::nothrow) PdfXrefEntry(held.get()));
    if (!entry)
        throw PdfException(-1, "PdfXref::AddObject");
    held.release();
    int number = entries_->GetCount();
    if (!entries_->Add(entry.get()))
        throw PdfException(-1, "PdfXref::AddObject");  // the entry deletes the object
    entry.release();
    object->SetObjectId(number);
    return number;
}

PdfObject* PdfXref::FindObject(int objectId) const
{
    PdfXrefEntry* entry = GetEntry(objectId);
    return (entry != nullptr && objectId > 0) ? entry->object : nullptr;
}

PdfXrefEntry* PdfXref::GetEntry(int index) const
{
    if (entries_ == nullptr)
        return nullptr;
    return static_cast<PdfXrefEntry*>(entries_->GetItem(index));
}

int PdfXref::GetCount() const
{
    return entries_ ? entries_->GetCount() : 0;
}

void PdfXref::WriteToStream(PdfOutputStream& out, PdfEncryptor* encryptor)
{
    Init();
    // The count is asked again on every pass: streams add their Length
    // objects while they are written, and those are written in the same run.
    for (int i = 1; i < GetCount(); i++) {
        PdfXrefEntry* entry = GetEntry(i);
        entry->offset = out.GetWrittenSize();
        if (encryptor != nullptr)
            encryptor->SetObjectId(i, entry->generation);
        entry->object->WriteIndirectObject(&out, encryptor);
    }
    offset_ = out.GetWrittenSize();
    out << "xref\r\n0 " << static_cast<unsigned int>(GetCount()) << "\r\n";
    for (int i = 0; i < GetCount(); i++) {
        PdfXrefEntry* entry = GetEntry(i);
        char offset[11];
        char generation[6];
        std::snprintf(offset, sizeof offset, "%010d", entry->offset);
        std::snprintf(generation, sizeof generation, "%05d", entry->generation);
        out << offset << " " << generation << " " << entry->type << "\r\n";
    }
}

// ---- PdfAutoPtrObject / PdfAutoPtrMgr ----

PdfAutoPtrObject::PdfAutoPtrObject() : owner_(nullptr) {}

PdfAutoPtrObject::~PdfAutoPtrObject()
{
    if (owner_ != nullptr)
        owner_->UnregisterObject(this);
}

PdfAutoPtrMgr::PdfAutoPtrMgr() : objects_(nullptr) {}

PdfAutoPtrMgr::~PdfAutoPtrMgr()
{
    // Detach the list first, so no object reaches back into it while it goes.
    PdfList* list = objects_;
    objects_ = nullptr;
    if (list == nullptr)
        return;
    for (int i = 0; i < list->GetCount(); i++) {
        PdfAutoPtrObject* object = static_cast<PdfAutoPtrObject*>(list->GetItem(i));
        object->owner_ = nullptr;
        delete object;
    }
    delete list;
}

void PdfAutoPtrMgr::RegisterObject(PdfAutoPtrObject* object)
{
    if (object == nullptr)
        throw PdfException(-5, "ERROR: PdfAutoPtrMgr::RegisterObject cannot register object.");
    if (object->owner_ == this)
        return;
    if (object->owner_ != nullptr)
        throw PdfException(-5, "ERROR:PdfAutoPtrMgr::RegisterObject this object owned by other object.");
    if (objects_ == nullptr)
        objects_ = new (std::nothrow) PdfList(20);
    if (objects_ == nullptr || !objects_->Add(object)) {
        delete object;
        throw PdfException(-5, "ERROR: PdfAutoPtrMgr::RegisterObject cannot register object.");
    }
    object->owner_ = this;
    object->OnRegister();
}

void PdfAutoPtrMgr::UnregisterObject(PdfAutoPtrObject* object)
{
    if (objects_ != nullptr && objects_->RemoveItem(object))
        object->owner_ = nullptr;
}

int PdfAutoPtrMgr::GetCount() const
{
    return objects_ ? objects_->GetCount() : 0;
}
