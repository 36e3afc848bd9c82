#include "PdfAutoPtr.h"

#include "PdfException.h"

// ---- PdfAutoPtrObject ----

PdfAutoPtrObject::PdfAutoPtrObject() : owner_(nullptr) {}

PdfAutoPtrObject::~PdfAutoPtrObject()
{
    if (owner_ != nullptr)
        owner_->ForgetDeleted(this);
}

// ---- PdfAutoPtrMgr ----

PdfAutoPtrMgr::PdfAutoPtrMgr() {}

PdfAutoPtrMgr::~PdfAutoPtrMgr()
{
    // The objects move to a list of their own, so the register counts none
    // while they go and an unregister from outside finds nothing. An object
    // that another one's destructor deletes leaves that list (ForgetDeleted),
    // so each is deleted once.
    // An object registered by a destructor meanwhile goes in the next round.
    while (objects_.Count() > 0) {
        objects_.MoveTo(dying_);
        while (dying_.Count() > 0) {
            PdfAutoPtrObject* object = dying_.Remove(0);
            object->owner_ = nullptr;
            delete object;
        }
    }
}

void PdfAutoPtrMgr::RegisterObject(PdfAutoPtrObject* object)
{
    if (object == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfAutoPtrMgr::RegisterObject cannot register object.");
    if (object->owner_ == this)
        return;
    if (object->owner_ != nullptr)
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR:PdfAutoPtrMgr::RegisterObject this object owned by other object.");
    if (!objects_.Add(object)) {
        delete object;
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfAutoPtrMgr::RegisterObject cannot register object.");
    }
    object->owner_ = this;
    object->OnRegister();
}

void PdfAutoPtrMgr::UnregisterObject(PdfAutoPtrObject* object)
{
    if (objects_.RemoveItem(object))
        object->owner_ = nullptr;
}

void PdfAutoPtrMgr::ForgetDeleted(PdfAutoPtrObject* object)
{
    if (dying_.RemoveItem(object))
        object->owner_ = nullptr;
    else
        UnregisterObject(object);
}

int PdfAutoPtrMgr::GetCount() const
{
    return objects_.Count();
}

PdfAutoPtrObject* PdfAutoPtrMgr::GetObject(int index) const
{
    return objects_.Get(index);
}
