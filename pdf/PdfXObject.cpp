#include "PdfXObject.h"

#include <cstring>
#include <memory>
#include <string>

#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfList.h"
#include "PdfStreams.h"
#include "PdfXref.h"

namespace {

const char* const kColorSpaceNames[] = {
    "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
    "ICCBased",   "Separation", "DeviceN",   "Indexed", "Pattern",
};

const int kColorSpaceNameCount = static_cast<int>(sizeof kColorSpaceNames / sizeof kColorSpaceNames[0]);

// A name as the register stores it: at most PDF_NAME_MAX bytes.
std::string StoredName(const char* name)
{
    size_t length = 0;
    while (length < static_cast<size_t>(PDF_NAME_MAX) && name[length] != '\0')
        length++;
    return std::string(name, length);
}

}  // namespace

const char* PdfColorSpaceToName(int code)
{
    if (code < 0 || code >= kColorSpaceNameCount)
        return nullptr;
    return kColorSpaceNames[code];
}

// ---- PdfXObject ----

PdfXObject::PdfXObject(PdfDoc* doc) : PdfStream(doc != nullptr ? doc->GetXref() : nullptr)
{
    std::memset(name_, 0, sizeof name_);
    try {
        SetTypeName("XObject");
    } catch (const PdfException&) {
        // Without "Type" the XObject is still usable; readers do not need it.
    }
}

PdfXObject::~PdfXObject() = default;

void PdfXObject::SetName(const char* name)
{
    std::memset(name_, 0, sizeof name_);
    if (name != nullptr)
        std::strncpy(name_, name, PDF_NAME_MAX);
}

// ---- PdfImage ----

PdfImage::PdfImage(PdfDoc* doc)
    : PdfXObject(doc), width_(0), height_(0), bitsPerComponent_(0), colorSpace_(PDF_COLOR_SPACE_NOT_SET)
{
    AddElement("Subtype", new PdfName("Image"));
}

PdfImage::~PdfImage() = default;

void PdfImage::ClearImage()
{
    if (HasData())
        GetData()->Clear();
    width_ = 0;
    height_ = 0;
    bitsPerComponent_ = 0;
}

void PdfImage::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    AddElement("Width", new PdfNumber(width_));
    AddElement("Height", new PdfNumber(height_));
    AddElement("BitsPerComponent", new PdfNumber(bitsPerComponent_));
    // Indexed keeps the array its loader set; a code without a name (not
    // set) writes no colour space rather than an invalid one.
    const char* name = PdfColorSpaceToName(colorSpace_);
    if (colorSpace_ != PDF_COLOR_SPACE_INDEXED && name != nullptr)
        AddElement("ColorSpace", new PdfName(name));
    PdfStream::WriteToStream(out, encryptor);
}

// ---- PdfXObjectMgr ----

PdfXObjectMgr::PdfXObjectMgr(PdfXref* xref) : list_(nullptr), xref_(xref) {}

PdfXObjectMgr::~PdfXObjectMgr()
{
    delete list_;
}

void PdfXObjectMgr::RegisterXObject(PdfXObject* xobject, const char* name)
{
    if (xref_ == nullptr)
        throw PdfException(-9, "ERROR: PdfXObjectMgr::RegisterXObject --no cross-reference table.");
    // The table takes the XObject first: from here on the caller never
    // deletes it, whatever is refused below. An XObject numbered before is
    // listed already and keeps its number.
    xref_->AddObject(xobject);

    if (xobject->GetName()[0] != '\0')
        throw PdfException(-5, "ERROR: PdfXObjectMgr::RegisterXObject --cannot register this object[%s].",
                           xobject->GetName());
    if (!xobject->IsValid())
        throw PdfException(-5, "ERROR: PdfXObjectMgr::RegisterXObject --Invalid XObject.");
    if (name == nullptr || name[0] == '\0')
        throw PdfException(-5, "ERROR: PdfXObjectMgr::RegisterXObject --empty name.");
    // Names are compared as they will be stored, so two names that differ
    // only past the cut cannot both be registered.
    std::string stored = StoredName(name);
    if (FindXObject(stored.c_str()) != nullptr)
        throw PdfException(-5, "ERROR: PdfXObjectMgr::RegisterXObject duplicate xobject registration[%s].", name);

    // Numbered right after the XObject; the stream's writer fills in the value.
    PdfNumber* length = new PdfNumber(0);
    xref_->AddObject(length);
    xobject->AddElement("Length", length);

    if (list_ == nullptr) {
        list_ = new (std::nothrow) PdfList(20);
        if (list_ == nullptr)
            throw PdfException(-1, "ERROR: PdfXObjectMgr::RegisterXObject --cannot allocate the list.");
    }
    if (!list_->Add(xobject))
        throw PdfException(-1, "ERROR: PdfXObjectMgr::RegisterXObject --cannot grow the list.");
    xobject->SetName(stored.c_str());
}

PdfXObject* PdfXObjectMgr::FindXObject(const char* name) const
{
    if (list_ == nullptr || name == nullptr)
        return nullptr;
    for (int i = 0; i < list_->GetCount(); i++) {
        PdfXObject* xobject = static_cast<PdfXObject*>(list_->GetItem(i));
        if (std::strcmp(xobject->GetName(), name) == 0)
            return xobject;
    }
    return nullptr;
}

PdfXObject* PdfXObjectMgr::GetItem(int index) const
{
    if (list_ == nullptr)
        return nullptr;
    return static_cast<PdfXObject*>(list_->GetItem(index));
}

int PdfXObjectMgr::GetCount() const
{
    return list_ != nullptr ? list_->GetCount() : 0;
}
