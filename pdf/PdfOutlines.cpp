/*
 * Builds the outline tree as dictionaries that point to one another through keys. Each node joins
 * the cross-reference table in its base constructor. An entry's constructor first checks its
 * parent and then links itself as that parent's last child through AddChild, which writes "First",
 * "Last", "Next", "Prev" and "Parent". GetFirst and GetNext walk the chain, GetVisibleCount counts
 * through open nodes, and WriteToStream turns that count into "Count" just before the dictionary
 * is written. Titles and destinations are set on an entry afterwards.
 */
#include "PdfOutlines.h"

#include <cstring>

#include "PdfCMap.h"
#include "PdfDestination.h"
#include "PdfEncodings.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfXref.h"

// ---- PdfOutlineBase ----

PdfOutlineBase::PdfOutlineBase(PdfXref* xref) : PdfDictionary(xref), open_(false)
{
    if (xref == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase --outline node needs a cross-reference table.");
    // "Type" goes in before the table takes the node: once listed there, a
    // throw out of a constructor would leave the table a freed object.
    SetTypeName("Outline");
    xref->AddObject(this);
}

PdfOutlineBase::~PdfOutlineBase() = default;

PdfOutlineItem* PdfOutlineBase::Linked(const char* key) const
{
    // A missing key, or one that holds anything other than an entry, gives NULL.
    return dynamic_cast<PdfOutlineItem*>(GetElement(key));
}

PdfOutlineItem* PdfOutlineBase::GetFirst() const
{
    return Linked("First");
}

PdfOutlineItem* PdfOutlineBase::GetLast() const
{
    return Linked("Last");
}

PdfOutlineItem* PdfOutlineBase::GetNext() const
{
    return Linked("Next");
}

void PdfOutlineBase::CheckRoomForChild() const
{
    // "First" and "Last" here, "Next" in the present last child.
    const PdfOutlineItem* last = GetLast();
    // When "Last" holds something that is not an entry, there is no child to chain "Next" onto, so
    // adding is refused.
    if (FindElement("Last") != nullptr && last == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --Last of outline node[%d] is not an entry.",
                           GetObjectId());
    // The node may gain two keys, "First" and "Last", and its present last child one key, "Next";
    // a dictionary with no room for them is refused before anything changes.
    if (GetCount() > PDF_DICTIONARY_MAX_ELEMENTS - 2 ||
        (last != nullptr && last->GetCount() >= PDF_DICTIONARY_MAX_ELEMENTS))
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --outline node[%d] has no room for a child.",
                           GetObjectId());
}

void PdfOutlineBase::AddChild(PdfOutlineItem* child)
{
    // Entries are linked once, by their constructor: a second link would
    // close a loop that every later count and write would run around.
    if (child == nullptr || static_cast<PdfOutlineBase*>(child) == this)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --invalid child.");
    if (child->FindElement("Parent") != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --entry[%d] has a parent already.",
                           child->GetObjectId());
    if (!IsIndirectOf(child, GetXref()))
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --entry is not an object of this document.");
    // The child itself takes "Prev" and "Parent", which is why the margin is also two.
    if (child->GetCount() > PDF_DICTIONARY_MAX_ELEMENTS - 2)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineBase::AddChild --entry[%d] has no room for its links.",
                           child->GetObjectId());
    CheckRoomForChild();

    // Only the first child sets "First". With two children: A gets First and Last; then B gets
    // Prev A, A gets Next B, and Last moves to B.
    if (FindElement("First") == nullptr)
        AddElement("First", child);
    PdfOutlineItem* last = GetLast();
    if (last != nullptr) {
        last->AddElement("Next", child);
        child->AddElement("Prev", last);
    }
    AddElement("Last", child);
    child->AddElement("Parent", this);
}

int PdfOutlineBase::GetVisibleCount() const
{
    int count = 0;
    // The children of a closed child are not counted: A open with 2 children, plus B closed with
    // 3, gives 1 + 2 + 1 = 4.
    for (const PdfOutlineItem* child = GetFirst(); child != nullptr; child = child->GetNext()) {
        count++;
        if (child->IsOpen())
            count += child->GetVisibleCount();
    }
    return count;
}

void PdfOutlineBase::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    int count = GetVisibleCount();
    // A childless node writes no "Count". A closed entry with 4 visible descendants writes -4, and
    // an open one writes 4.
    if (count == 0)
        RemoveElement("Count");
    else
        AddElement("Count", new PdfNumber(open_ ? count : -count));
    WriteDictionary(out, encryptor);
}

// ---- PdfOutlineRoot ----

PdfOutlineRoot::PdfOutlineRoot(PdfXref* xref) : PdfOutlineBase(xref)
{
    SetOpenFlag(true);
}

PdfOutlineRoot::~PdfOutlineRoot() = default;

// ---- PdfOutlineItem ----

PdfXref* PdfOutlineItem::ParentXref(PdfOutlineBase* parent)
{
    // Every refusal before the base constructor lists the entry in the table.
    if (parent == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineItem --parent is NULL.");
    if (!IsIndirectOf(parent, parent->GetXref()))
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineItem --parent is not an object of a document.");
    // Checking the parent's room here means that AddChild, which runs after the node is listed,
    // meets no refusal on the parent's side.
    parent->CheckRoomForChild();
    return parent->GetXref();
}

PdfOutlineItem::PdfOutlineItem(PdfOutlineBase* parent) : PdfOutlineBase(ParentXref(parent))
{
    // The entry was listed in the parent's table just now and has no "Parent", so the child-side
    // checks in AddChild pass as well.
    parent->AddChild(this);
}

PdfOutlineItem::~PdfOutlineItem() = default;

void PdfOutlineItem::SetTitle(const char* text, PdfEncodingDef* encoding)
{
    if (encoding == nullptr) {
        // A NULL text gives an empty PdfText, which is written as "()".
        AddElement("Title", new PdfText(text));
        return;
    }
    HandToDocument(encoding, GetXref(), "PdfOutlineItem::SetTitle");
    // The converted text is built before AddElement, so a failed conversion throws before "Title"
    // is touched.
    AddElement("Title", MakeUnicodeText(encoding, text).release());
}

void PdfOutlineItem::SetTitleMb(const char* text, PdfCMap* cmap)
{
    if (cmap == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: PdfOutlineItem::SetTitleMb --cmap object is null.");
    HandToDocument(cmap, GetXref(), "PdfOutlineItem::SetTitleMb");
    AddElement("Title", MakeUnicodeText(cmap, text).release());
}

const char* PdfOutlineItem::GetTitle(int* length) const
{
    PdfObject* title = GetElement("Title");
    const char* bytes = nullptr;
    int count = 0;
    // Any other type under "Title" reads as no title: NULL with a count of 0.
    if (title != nullptr && title->GetType() == PDF_OBJECT_TYPE_TEXT) {
        bytes = static_cast<PdfText*>(title)->GetValue();
        count = bytes != nullptr ? static_cast<int>(std::strlen(bytes)) : 0;
    } else if (title != nullptr && title->GetType() == PDF_OBJECT_TYPE_UNICODE_TEXT) {
        const PdfUnicodeText* unicode = static_cast<PdfUnicodeText*>(title);
        bytes = reinterpret_cast<const char*>(unicode->GetValue());
        count = unicode->GetLength();
    }
    if (length != nullptr)
        *length = count;
    return bytes;
}

void PdfOutlineItem::SetDestination(PdfDestination* destination)
{
    if (destination == nullptr) {
        RemoveElement("Dest");
        return;
    }
    // A destination that has no table yet is accepted; only one whose table differs from this
    // entry's is refused.
    if (destination->GetXref() != nullptr && destination->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineItem::SetDestination --destination belongs to another document.");
    if (!destination->IsValid())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutlineItem::SetDestination --Invalid destination.");
    AddElement("Dest", destination);
}
