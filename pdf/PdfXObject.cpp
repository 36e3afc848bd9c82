#include "PdfXObject.h"

#include <cstring>
#include <memory>
#include <string>

#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfNameIndex.h"
#include "PdfStreams.h"
#include "PdfXref.h"

namespace {

const char* const kColorSpaceNames[] = {
    "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
    "ICCBased",   "Separation", "DeviceN",   "Indexed", "Pattern",
};

const int kColorSpaceNameCount = static_cast<int>(sizeof kColorSpaceNames / sizeof kColorSpaceNames[0]);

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
    // Every change counts, also from or to the empty name: the registers index the empty
    // name like any other.
    size_t length = name != nullptr ? CutLength(name, PDF_NAME_MAX) : 0;
    if (std::strncmp(name_, name != nullptr ? name : "", length) != 0 || name_[length] != '\0')
        TellRegisters(registers_, nullptr);
    StoreName(name);
}

void PdfXObject::StoreName(const char* name)
{
    size_t length = name != nullptr ? CutLength(name, PDF_NAME_MAX) : 0;
    if (length > 0)
        std::memmove(name_, name, length);
    std::memset(name_ + length, 0, sizeof name_ - length);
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
    ClearData();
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

PdfXObjectMgr::PdfXObjectMgr(PdfXref* xref) : xref_(xref) {}

PdfXObjectMgr::~PdfXObjectMgr() = default;

void PdfXObjectMgr::RegisterXObject(PdfXObject* xobject, const char* name)
{
    if (xref_ == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: PdfXObjectMgr::RegisterXObject --no cross-reference table.");
    // The table takes the XObject first: from here on the caller never
    // deletes it, whatever is refused below. An XObject numbered before is
    // listed already and keeps its number.
    xref_->AddObject(xobject);

    if (xobject->GetName()[0] != '\0')
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXObjectMgr::RegisterXObject --cannot register this object[%s].",
                           xobject->GetName());
    if (!xobject->IsValid())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXObjectMgr::RegisterXObject --Invalid XObject.");
    if (name == nullptr || name[0] == '\0')
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXObjectMgr::RegisterXObject --empty name.");
    // Names are compared as they will be stored, so two names that differ
    // only past the cut cannot both be registered.
    std::string stored = CutName(name);
    if (FindXObject(stored.c_str()) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXObjectMgr::RegisterXObject duplicate xobject registration[%s].",
                           name);

    // Numbered right after the XObject; the stream's writer fills in the value.
    PdfNumber* length = new PdfNumber(0);
    xref_->AddObject(length);
    xobject->AddElement("Length", length);

    if (!list_.Make())
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfXObjectMgr::RegisterXObject --cannot allocate the list.");
    // An XObject whose name was emptied after an earlier registration is listed already, here
    // or in another register.
    PdfNameIndex<PdfXObject>& names = PdfNameIndex<PdfXObject>::Of(names_);
    const bool listedHere = names.Enter(list_, stored, xobject, xobject->registers_);
    if (!list_.Add(xobject)) {
        names.Forget(stored);
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfXObjectMgr::RegisterXObject --cannot grow the list.");
    }
    xobject->StoreName(stored.c_str());
    // The registers that listed it before may index it under the empty name: this one too
    // when it is one of them. A register new to it has just indexed its name itself.
    TellRegisters(xobject->registers_, listedHere ? nullptr : names.Renamings());
    names.Link(xobject->registers_);
}

PdfXObject* PdfXObjectMgr::FindXObject(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    return PdfNameIndex<PdfXObject>::Of(names_).Find(list_, name);
}

PdfXObject* PdfXObjectMgr::GetItem(int index) const
{
    return list_.Get(index);
}

int PdfXObjectMgr::GetCount() const
{
    return list_.Count();
}
