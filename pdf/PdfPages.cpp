/*
 * Builds the page tree: PdfPages nodes, whose "Kids" array holds either pages or further nodes but
 * never both, and PdfPage leaves with their resources, content stream and annotations. A node is
 * made in two steps. Init lists it in the cross-reference table, and placing it under a parent
 * then writes "Parent" and records parent_. GetInheritedElement walks parent_, so a page reads
 * "Resources", "MediaBox" or "Rotate" from its nearest ancestor that has them. Resource
 * sub-dictionaries and the "ProcSet" array are made when first asked for, and procSets_ remembers
 * which procedure-set bits are already in place. Each node's "Count" is summed when it is written.
 */
#include "PdfPages.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "PdfAnnotations.h"
#include "PdfContents.h"
#include "PdfDestination.h"
#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfFont.h"
#include "PdfInternal.h"
#include "PdfXObject.h"
#include "PdfXref.h"

namespace {

// Only these names may create a new sub-dictionary in GetResourceElement; an existing entry under
// any name is still returned.
const char* const kResourceNames[] = {
    "Font", "ColorSpace", "XObject", "ExtGState", "Pattern", "Properties", "Shading",
};

struct ProcSetName {
    unsigned int bit;
    const char* name;
};

// The order in which procedure sets are appended.
const ProcSetName kProcSetNames[] = {
    {PDF_PROCSET_PDF, "PDF"},       {PDF_PROCSET_TEXT, "Text"},     {PDF_PROCSET_IMAGEB, "ImageB"},
    {PDF_PROCSET_IMAGEC, "ImageC"}, {PDF_PROCSET_IMAGEI, "ImageI"},
};

bool IsResourceName(const char* name)
{
    for (const char* known : kResourceNames) {
        if (std::strcmp(known, name) == 0)
            return true;
    }
    return false;
}

// The node's identity in messages: the low 32 bits of its address.
int NodeIdentity(const void* node)
{
    // The cast through uint32_t keeps the low 32 bits on a 64-bit platform and reads them as a
    // signed int for the %d in messages.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node))));
}

unsigned int ImageProcSet(const PdfXObject* xobject)
{
    const PdfImage* image = dynamic_cast<const PdfImage*>(xobject);
    // An XObject that is not a PdfImage counts as a colour image.
    if (image == nullptr)
        return PDF_PROCSET_IMAGEC;
    switch (image->GetColorSpace()) {
    case PDF_COLOR_SPACE_DEVICE_GRAY:
    case PDF_COLOR_SPACE_CAL_GRAY:
        return PDF_PROCSET_IMAGEB;
    case PDF_COLOR_SPACE_INDEXED:
        return PDF_PROCSET_IMAGEI;
    default:
        return PDF_PROCSET_IMAGEC;
    }
}

}  // namespace

// ---- PdfPageBase ----

PdfPageBase::PdfPageBase(PdfXref* xref) : PdfDictionary(xref), parent_(nullptr), procSets_(0) {}

PdfPageBase::~PdfPageBase() = default;

void PdfPageBase::Init()
{
    // The refusal comes before AddObject, so a node without a table is never listed; once
    // AddObject runs, the table owns the node.
    if (GetXref() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageBase::Init --page-tree node has no cross-reference table.");
    GetXref()->AddObject(this);
}

PdfObject* PdfPageBase::GetInheritedElement(const char* key) const
{
    // The node's own entry wins; otherwise the search goes upward, so a page with no "Rotate"
    // under a node with Rotate 90 reads 90.
    for (const PdfPageBase* node = this; node != nullptr; node = node->parent_) {
        PdfObject* value = node->GetElement(key);
        if (value != nullptr)
            return value;
    }
    return nullptr;
}

PdfBox PdfPageBase::GetBox(const char* key) const
{
    PdfObject* value = GetInheritedElement(key);
    // A missing box, or one that is not an array, gives a default PdfBox rather than an error.
    if (value == nullptr || value->GetType() != PDF_OBJECT_TYPE_ARRAY)
        return PdfBox();
    const PdfArray* box = static_cast<const PdfArray*>(value);
    return PdfBox(box->GetItemAsInt(0), box->GetItemAsInt(1), box->GetItemAsInt(2), box->GetItemAsInt(3));
}

void PdfPageBase::SetBox(const char* key, const PdfBox& box)
{
    // The array stays in the unique_ptr until AddElement takes it, so a throw from AddBox frees
    // it.
    std::unique_ptr<PdfArray> array(new PdfArray(GetXref()));
    array->AddBox(box);
    AddElement(key, array.release());
}

PdfDictionary* PdfPageBase::GetResources()
{
    PdfObject* value = GetInheritedElement("Resources");
    // A dictionary is made on this node only when no ancestor has one; an inherited dictionary is
    // returned as it is, so anything added to it lands in the ancestor's dictionary.
    if (value == nullptr) {
        std::unique_ptr<PdfDictionary> resources(new PdfDictionary(GetXref()));
        PdfDictionary* made = resources.get();
        AddElement("Resources", resources.release());
        return made;
    }
    if (value->GetType() != PDF_OBJECT_TYPE_DICTIONARY)
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfPageBase::GetResources --Resources of page[%d] is not a dictionary.",
                           GetObjectId());
    return static_cast<PdfDictionary*>(value);
}

void PdfPageBase::SetResources(PdfDictionary* resources)
{
    if (resources == nullptr) {
        RemoveElement("Resources");
        return;
    }
    if (resources->GetType() != PDF_OBJECT_TYPE_DICTIONARY) {
        DeleteIfUnowned(resources);
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::SetResources invarid resources");
    }
    AddElement("Resources", resources);
}

PdfDictionary* PdfPageBase::GetResourceElement(const char* name)
{
    if (name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid resource element name [%s].", "(null)");
    PdfDictionary* resources = GetResources();
    PdfObject* value = resources->GetElement(name);
    if (value != nullptr) {
        // An entry with the right name but the wrong type is refused, not replaced.
        if (value->GetType() != PDF_OBJECT_TYPE_DICTIONARY)
            throw PdfException(PDF_ERR_INVALID, "ERROR: resource element [%s] is not a dictionary.", name);
        return static_cast<PdfDictionary*>(value);
    }
    // For example, a missing "Font" is created empty, while a missing "Foo" throws.
    if (!IsResourceName(name))
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid resource element name [%s].", name);
    std::unique_ptr<PdfDictionary> element(new PdfDictionary(GetXref()));
    PdfDictionary* made = element.get();
    resources->AddElement(name, element.release());
    return made;
}

int PdfPageBase::GetRotate() const
{
    PdfObject* value = GetInheritedElement("Rotate");
    // A missing or non-integer "Rotate" reads as 0.
    if (value == nullptr || value->GetType() != PDF_OBJECT_TYPE_NUMBER)
        return 0;
    return static_cast<PdfNumber*>(value)->GetValue();
}

void PdfPageBase::SetRotate(int degrees)
{
    // The values 0, 90, 180, 270 and 360 are accepted; 45 or -90 throws.
    if (degrees < 0 || degrees > 360 || degrees % 90 != 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageBase::SetRotate invarid value[%d].", degrees);
    AddElement("Rotate", new PdfNumber(degrees));
}

int PdfPageBase::GetFontCount()
{
    // Asking creates "Resources" and "Font" when they are absent, so an empty page ends up holding
    // an empty font dictionary.
    return GetResourceElement("Font")->GetCount();
}

bool PdfPageBase::AddFontToResources(PdfFont* font, const char* name)
{
    if (font == nullptr || name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageBase::AddFontToResources --font or name is NULL.");
    // These refusals come before GetResourceElement, so a rejected font leaves no new dictionary
    // behind.
    if (!IsIndirectOf(font, GetXref()))
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfPageBase::AddFontToResources --font[%s] is not an object of this document.",
                           name);
    PdfDictionary* fonts = GetResourceElement("Font");
    // An existing key is refused rather than overwritten, so a name keeps pointing to the font
    // first added under it.
    if (fonts->FindElement(name) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: duplicate font-name[%s].", name);
    fonts->AddElement(name, font);
    return true;
}

const char* PdfPageBase::GetFontResourceName(const PdfFont* font)
{
    return GetResourceElement("Font")->FindKeyOf(font);
}

bool PdfPageBase::AddXObjectToResources(PdfXObject* xobject, const char* name)
{
    if (xobject == nullptr || name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageBase::AddXObjectToResources --XObject or name is NULL.");
    if (!IsIndirectOf(xobject, GetXref()))
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfPageBase::AddXObjectToResources --XObject[%s] is not an object of this document.",
                           name);
    PdfDictionary* xobjects = GetResourceElement("XObject");
    if (xobjects->FindElement(name) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: duplicate XObject-name[%s].", name);
    const char* subtype = xobject->GetNameValue("Subtype");
    // Only image XObjects add an image procedure set, and they do so before they are listed under
    // the name.
    if (subtype != nullptr && std::strcmp(subtype, "Image") == 0)
        AddProcSet(ImageProcSet(xobject));
    xobjects->AddElement(name, xobject);
    return true;
}

const char* PdfPageBase::GetXObjectResourceName(const PdfXObject* xobject)
{
    return GetResourceElement("XObject")->FindKeyOf(xobject);
}

int PdfPageBase::GetIndex() const
{
    // Found by a linear search of the parent's kids; without a recorded parent the result is -1.
    return parent_ ? parent_->GetKidIndex(this) : -1;
}

void PdfPageBase::AddProcSet(unsigned int procSets)
{
    // Returns without touching any dictionary when every requested bit is already recorded, so
    // repeated requests such as GetContents' cost nothing.
    if ((procSets & ~procSets_) == 0)
        return;
    AppendProcSet(procSets);
}

void PdfPageBase::AppendProcSet(unsigned int procSets)
{
    PdfDictionary* resources = GetResources();
    PdfObject* value = resources->GetElement("ProcSet");
    PdfArray* array;
    // The array is made on first use; a "ProcSet" of any other type is refused.
    if (value == nullptr) {
        std::unique_ptr<PdfArray> made(new PdfArray(GetXref()));
        array = made.get();
        resources->AddElement("ProcSet", made.release());
    } else if (value->GetType() == PDF_OBJECT_TYPE_ARRAY) {
        array = static_cast<PdfArray*>(value);
    } else {
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageBase::AppendProcSet --ProcSet of page[%d] is not an array.",
                           GetObjectId());
    }
    // Names go in the order of kProcSetNames, whatever the bit order of the request, and each
    // appended bit is recorded in procSets_.
    for (const ProcSetName& entry : kProcSetNames) {
        if (procSets & entry.bit) {
            array->Add(new PdfName(entry.name));
            procSets_ |= entry.bit;
        }
    }
}

void PdfPageBase::CheckNewParent(const PdfPages* parent) const
{
    // A node gets one parent for life; a second placement is refused.
    if (parent_ != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: this page[%d] has parent object yet.", NodeIdentity(this));
    if (parent == nullptr || !IsIndirectOf(parent, GetXref()))
        throw PdfException(PDF_ERR_INVALID, "ERROR: page[%d] needs an initialised parent of its own document.",
                           NodeIdentity(this));
    // Walks up from the proposed parent. With A under B, giving B the parent A reaches B on the
    // second step and throws.
    for (const PdfPageBase* node = parent; node != nullptr; node = node->GetParent()) {
        if (node == this)
            throw PdfException(PDF_ERR_INVALID, "ERROR: page[%d] cannot be its own ancestor.", NodeIdentity(this));
    }
}

void PdfPageBase::RecordParent(PdfPages* parent)
{
    // The check is repeated here, so a caller that skipped CheckNewParent still cannot record a
    // bad parent.
    CheckNewParent(parent);
    parent_ = parent;
}

// ---- PdfPages ----

PdfPages::PdfPages(PdfXref* xref, PdfFontMgr* fontMgr, PdfXObjectMgr* xobjectMgr)
    : PdfPageBase(xref), fontMgr_(fontMgr), xobjectMgr_(xobjectMgr), kidsKind_(PDF_KIDS_NONE)
{
}

PdfPages::~PdfPages() = default;

void PdfPages::Init()
{
    // "Type" and "Kids" go in before Init lists the node.
    SetTypeName("Pages");
    AddElement("Kids", new PdfArray(GetXref()));
    PdfPageBase::Init();
}

int PdfPages::GetPageCount() const
{
    PdfArray* kids = GetKids();
    if (kids == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < kids->GetCount(); i++) {
        // Items that are not page-tree nodes add nothing; each node adds its own count, so the sum
        // reaches every page below.
        const PdfPageBase* kid = dynamic_cast<const PdfPageBase*>(kids->GetItem(i));
        if (kid != nullptr)
            count += kid->GetPageCount();
    }
    return count;
}

void PdfPages::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // Recounted at each write, so "Count" matches the tree as it stands at that moment.
    AddElement("Count", new PdfNumber(GetPageCount()));
    WriteDictionary(out, encryptor);
}

PdfPage* PdfPages::AddPage(int index)
{
    // An index of -1 appends and the kid count inserts at the end: with 3 kids, indexes -1 to 3
    // pass and 4 throws. An uninitialised node, or one whose kids are page nodes, is refused.
    if (index < -1 || index > GetKidCount() || GetKids() == nullptr || kidsKind_ == PDF_KIDS_PAGES_NODES)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid operation cannot add Page.");
    // The first kid fixes the kind, so a later AddPages on this node throws.
    kidsKind_ = PDF_KIDS_PAGES;
    PdfPage* page = new PdfPage(GetXref());
    page->Init();  // the table owns the page from here, also on failure
    PlaceKid(page, index);
    // PlaceKid has already written "Parent"; SetParent records parent_, which the page's inherited
    // lookups need.
    page->SetParent(this);
    PdfDoc* doc = GetXref()->GetDoc();
    // The document's current page and current node move to the new ones.
    if (doc != nullptr) {
        doc->SetCurrentPage(page);
        doc->SetCurrentPages(this);
    }
    return page;
}

PdfPages* PdfPages::AddPages(int index)
{
    if (index < -1 || index > GetKidCount() || GetKids() == nullptr || kidsKind_ == PDF_KIDS_PAGES)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid operation cannot add Pages.");
    kidsKind_ = PDF_KIDS_PAGES_NODES;
    // A new node starts without managers; SetParent copies them from its parent.
    PdfPages* pages = new PdfPages(GetXref(), nullptr, nullptr);
    pages->Init();  // the table owns the node from here, also on failure
    PlaceKid(pages, index);
    pages->SetParent(this);
    PdfDoc* doc = GetXref()->GetDoc();
    if (doc != nullptr)
        doc->SetCurrentPages(pages);
    return pages;
}

void PdfPages::SetParent(PdfPages* parent)
{
    // The check runs before anything changes, so a refusal leaves the node as it was.
    CheckNewParent(parent);
    AddElement("Parent", parent);
    RecordParent(parent);
    fontMgr_ = parent->GetFontMgr();
    // Managers pass down from the parent, so the nodes below a node share that node's managers.
    xobjectMgr_ = parent->GetXObjectMgr();
}

void PdfPages::CheckKid(const PdfPageBase* kid, bool fresh) const
{
    if (kid == nullptr || kid == this)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPages::AddKid --invalid kid.");
    if (GetKids() == nullptr || !IsIndirectOf(this, GetXref()))
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPages::AddKid --pages[%d] is not initialised.",
                           NodeIdentity(this));
    if (!IsIndirectOf(kid, GetXref()))
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPages::AddKid --kid[%d] is not an object of this document.",
                           NodeIdentity(kid));
    // With fresh false the kids are also searched, so the same kid cannot be listed twice. A fresh
    // kid comes straight from Init and cannot be there yet.
    if (kid->GetParent() != nullptr || (!fresh && GetKidIndex(kid) >= 0))
        throw PdfException(PDF_ERR_INVALID, "ERROR: this page[%d] has parent object yet.", NodeIdentity(kid));
}

void PdfPages::PlaceKid(PdfPageBase* kid, int index)
{
    // Searching the kids would make adding a page cost as much as the node holds.
    CheckKid(kid, true);
    // A negative index appends.
    if (index < 0)
        GetKids()->Add(kid);
    else
        GetKids()->Add(kid, index);
    kid->AddElement("Parent", this);
}

bool PdfPages::AddKid(PdfPageBase* kid)
{
    CheckKid(kid, false);
    GetKids()->Add(kid);
    kid->AddElement("Parent", this);
    return true;
}

bool PdfPages::InsertKid(PdfPageBase* kid, int index)
{
    CheckKid(kid, false);
    GetKids()->Add(kid, index);
    kid->AddElement("Parent", this);
    return true;
}

PdfArray* PdfPages::GetKids() const
{
    PdfObject* kids = GetElement("Kids");
    // A missing or non-array "Kids" reads as no kids, and the add methods then refuse.
    if (kids == nullptr || kids->GetType() != PDF_OBJECT_TYPE_ARRAY)
        return nullptr;
    return static_cast<PdfArray*>(kids);
}

int PdfPages::GetKidCount() const
{
    PdfArray* kids = GetKids();
    return kids ? kids->GetCount() : 0;
}

int PdfPages::GetKidIndex(const PdfPageBase* kid) const
{
    PdfArray* kids = GetKids();
    if (kids == nullptr || kid == nullptr)
        return -1;
    for (int i = 0; i < kids->GetCount(); i++) {
        if (kids->GetItem(i) == kid)
            return i;
    }
    return -1;
}

// ---- PdfPage ----

PdfPage::PdfPage(PdfXref* xref) : PdfPageBase(xref), contents_(nullptr) {}

PdfPage::~PdfPage() = default;

void PdfPage::SetParent(PdfPages* parent)
{
    CheckNewParent(parent);
    // The parent is checked before "Type" and "Parent" are written, so a refused page stays
    // unchanged.
    SetTypeName("Page");
    AddElement("Parent", parent);
    // Asked before the parent is recorded: the page gets Resources of its own.
    GetResources();
    RecordParent(parent);
    // This runs after parent_ is set, so a MediaBox on any ancestor counts; only when there is
    // none anywhere does the page get 596 by 842.
    if (GetInheritedElement("MediaBox") == nullptr)
        SetMediaBox(PdfBox(0, 0, 596, 842));
}

void PdfPage::SetSize(int width, int height)
{
    // A zero or negative side throws; the box always starts at the origin.
    if (width <= 0 || height <= 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: invalid page size(%d,%d).", width, height);
    SetMediaBox(PdfBox(0, 0, width, height));
}

PdfFontMgr* PdfPage::GetFontMgr() const
{
    // A page without a parent has no managers.
    return GetParent() ? GetParent()->GetFontMgr() : nullptr;
}

PdfXObjectMgr* PdfPage::GetXObjectMgr() const
{
    return GetParent() ? GetParent()->GetXObjectMgr() : nullptr;
}

PdfContents* PdfPage::GetContents()
{
    // The stream is made once and kept in contents_; each later call returns the same stream.
    if (contents_ == nullptr) {
        PdfContents* contents = new PdfContents(this);
        contents->Init();  // the table owns the stream from its first step on
        contents_ = contents;
    }
    // Every call asks for the PDF set; after the first call the bit check in AddProcSet makes this
    // a no-op.
    AddProcSet(PDF_PROCSET_PDF);
    return contents_;
}

PdfArray* PdfPage::FindAnnots() const
{
    if (GetXref() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::AddAnnotation --page has no cross-reference table.");
    PdfObject* annots = GetElement("Annots");
    // An absent "Annots" gives NULL, so callers make the array only when they need it.
    if (annots != nullptr && annots->GetType() != PDF_OBJECT_TYPE_ARRAY)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::AddAnnotation --Annots of page[%d] is not an array.", GetObjectId());
    return static_cast<PdfArray*>(annots);
}

void PdfPage::AddAnnotation(PdfAnnotation* annotation)
{
    if (annotation == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::AddAnnotation --annotation is NULL.");
    PdfArray* annots = FindAnnots();
    // A reference is only a number: one to another table names another object.
    if (annotation->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::AddAnnotation --annotation is not an object of this document.");
    // A direct annotation must not belong to any container; an indirect one must be listed in this
    // table.
    const bool indirect = annotation->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT;
    if (indirect ? !IsIndirectOf(annotation, GetXref()) : annotation->IsOwned())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPage::AddAnnotation --annotation is owned by another object.");
    // The annotation is listed only after every check has passed, and before the array is made.
    if (!indirect)
        GetXref()->AddObject(annotation);  // the table owns it from here, also on failure
    if (annots == nullptr) {
        std::unique_ptr<PdfArray> made(new PdfArray(GetXref()));
        annots = made.get();
        AddElement("Annots", made.release());
    }
    annots->Add(annotation);
}

PdfLinkAnnot* PdfPage::AddLink(double left, double bottom, double right, double top, PdfDestination* destination,
                               AnnotationHighlightMode mode)
{
    // Every refusal comes first: a link refused half-way would stay on the
    // page without its rectangle and make every later write fail.
    PdfAnnotation::CheckRect(left, bottom, right, top);
    if (mode < PDF_HIGHLIGHT_NONE || mode > PDF_HIGHLIGHT_UNCHANGED)
        throw PdfException(PDF_ERR_INVALID, "Invalid AnnotationHighlightMode[%d].", static_cast<int>(mode));
    if (destination != nullptr) {
        if (destination->GetPage() == nullptr)
            throw PdfException(PDF_ERR_MISSING, "PdfLinkAnnot::SetDest");
        if (destination->GetXref() != GetXref())
            throw PdfException(PDF_ERR_INVALID, "ERROR: PdfLinkAnnot::SetDest --destination belongs to another document.");
        if (destination->GetObjectClass() == PDF_OBJECT_CLASS_DIRECT && destination->IsOwned())
            throw PdfException(PDF_ERR_INVALID, "ERROR: PdfLinkAnnot::SetDest --destination is owned by another object.");
    }
    // A bad "Annots" is raised before the link exists, so AddAnnotation's checks then all pass and
    // the link always ends up listed.
    FindAnnots();
    std::unique_ptr<PdfLinkAnnot> made(new PdfLinkAnnot(GetXref()));
    // Released at once: AddAnnotation hands the link to the table, which owns it from then on.
    PdfLinkAnnot* link = made.release();
    AddAnnotation(link);  // the table owns the link from here
    link->SetRect(left, bottom, right, top);
    link->SetDest(destination);
    // PDF_HIGHLIGHT_UNCHANGED leaves the link's default highlight mode in place.
    if (mode != PDF_HIGHLIGHT_UNCHANGED)
        link->SetHighlightMode(mode);
    return link;
}

PdfTextAnnot* PdfPage::AddTextAnnot(double left, double bottom, double right, double top)
{
    PdfAnnotation::CheckRect(left, bottom, right, top);
    // Same order as AddLink: "Annots" is checked before the note is made.
    FindAnnots();
    std::unique_ptr<PdfTextAnnot> made(new PdfTextAnnot(GetXref()));
    PdfTextAnnot* note = made.release();
    AddAnnotation(note);  // the table owns the note from here
    note->SetRect(left, bottom, right, top);
    return note;
}
