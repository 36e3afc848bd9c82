/*
 * Holds the container objects: arrays, dictionaries of key/value elements, and streams, which are
 * dictionaries with a byte buffer. Arrays and dictionaries keep a direct object itself and take it
 * over, but keep an indirect one as a new PdfReference to its number, which reads resolve through
 * the container's cross-reference table. A dictionary keeps its elements in the order they were
 * set, and from 32 elements on it builds a hash index on first search. The dictionary's table word
 * holds either the table pointer or, with its low bit set, the index, which carries the table
 * pointer. A stream keeps its buffer plain or deflated, and settles its "Length" and "Filter"
 * entries each time it is written.
 */
#include "PdfContainers.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfStreams.h"
#include "PdfXref.h"

namespace {

bool IsDirect(const PdfObject* object)
{
    return object->GetObjectClass() == PDF_OBJECT_CLASS_DIRECT;
}

// A non-reference comes back as it is. A reference is looked up by number in the table, and gives
// NULL when there is no table.
PdfObject* Resolve(PdfObject* value, PdfXref* xref)
{
    if (value == nullptr || value->GetObjectClass() != PDF_OBJECT_CLASS_REFERENCE)
        return value;
    return xref ? xref->FindObject(value->GetObjectId()) : nullptr;
}

// From this many elements on, a dictionary finds keys and values through an index of its own;
// a smaller one compares them in order, which costs less than an index would.
const int kIndexedFrom = 32;

// The bit of a dictionary's table word that says it holds an index (heap blocks are aligned).
const uintptr_t kIndexBit = 1;

}  // namespace

// The hash index of a large dictionary. The key part always matches the elements. The value part
// is built only when a search by value asks for it and dropped whenever it may be behind.
struct PdfDictionary::Index {
    explicit Index(PdfXref* table) : xref(table) {}

    PdfXref* xref;  // the dictionary's table
    // Each key's element.
    std::unordered_map<std::string, PdfDictElement*> keys;
    // Made at the first search by value: the first element, in order, that holds each direct
    // value, and the first that refers to each object number.
    bool byValue = false;
    std::unordered_map<const PdfObject*, PdfDictElement*> direct;
    std::unordered_map<int, PdfDictElement*> referring;

    // emplace leaves an entry that is already there in place. Fed in element order, each map
    // therefore keeps the first holder of each value.
    void AddValue(PdfDictElement* element)
    {
        const PdfObject* value = element->GetValue();
        if (value->GetObjectClass() == PDF_OBJECT_CLASS_REFERENCE)
            referring.emplace(value->GetObjectId(), element);
        else
            direct.emplace(value, element);
    }

    // The first element whose value may be the object: one referring to its number, or one
    // holding it directly. NULL when none.
    PdfDictElement* Holding(const PdfObject* object) const
    {
        // An indirect object is only ever held through a reference to its number. Anything else
        // can only be held as the very pointer.
        if (object->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT) {
            auto found = referring.find(object->GetObjectId());
            return found != referring.end() ? found->second : nullptr;
        }
        auto found = direct.find(object);
        return found != direct.end() ? found->second : nullptr;
    }

    // Whether the element is the one the values' part gives for its value.
    bool GivesValueOf(const PdfDictElement* element) const
    {
        const PdfObject* value = element->GetValue();
        if (value->GetObjectClass() == PDF_OBJECT_CLASS_REFERENCE) {
            auto found = referring.find(value->GetObjectId());
            return found != referring.end() && found->second == element;
        }
        auto found = direct.find(value);
        return found != direct.end() && found->second == element;
    }

    // Forgets the values' part; the next search by value makes it again.
    void DropValues()
    {
        byValue = false;
        // Swapping with empty maps frees their buckets, which clear() would keep.
        std::unordered_map<const PdfObject*, PdfDictElement*>().swap(direct);
        std::unordered_map<int, PdfDictElement*>().swap(referring);
    }
};

// ---- PdfArray ----

PdfArray::PdfArray(PdfXref* xref) : xref_(xref) {}

PdfArray::PdfArray(int objectId, PdfXref* xref) : PdfObject(objectId), xref_(xref) {}

PdfArray::~PdfArray()
{
    // Each item is either a direct object the array took over or a reference it made, so all of
    // them are the array's to delete.
    for (int i = items_.Count() - 1; i >= 0; i--)
        delete items_.Get(i);
}

void PdfArray::Store(PdfObject* object, int index)
{
    // An owned object is refused before anything is taken, and the caller keeps it.
    if (IsDirect(object) && object->IsOwned())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfArray::Add --object is owned by another object.");
    std::unique_ptr<PdfObject> item;
    if (IsDirect(object))
        item.reset(object);
    else
        item.reset(new PdfReference(object->GetObjectId()));
    // On failure the unique_ptr deletes the item: the reference made here, or the direct object
    // handed in.
    if (!items_.Insert(item.get(), index))
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfArray::Add --cannot store item.");  // item freed
    // The direct object's id is changed only once it is stored.
    if (IsDirect(object))
        object->SetObjectId(-1);
    item.release();
}

void PdfArray::Add(PdfObject* object)
{
    if (object == nullptr)
        return;
    // Appending past the limit deletes the object unless something owns it, then throws.
    if (GetCount() >= PDF_ARRAY_MAX_ITEMS) {
        DeleteIfUnowned(object);
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfArray::Add --number of items is over [%d].\n",
                           PDF_ARRAY_MAX_ITEMS);
    }
    Store(object, GetCount());
}

void PdfArray::Add(PdfObject* object, int index)
{
    // The valid positions are 0 to the count, where the count means append. Any other position
    // deletes an unowned object and throws, even when the object is NULL.
    if (index < 0 || index > GetCount()) {
        DeleteIfUnowned(object);
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfArray::Add --number of items is over [%d].\n",
                           PDF_ARRAY_MAX_ITEMS);
    }
    // Appending goes through Add(object) so that the limit on items is checked.
    if (index == GetCount()) {
        Add(object);
        return;
    }
    if (object == nullptr)
        return;
    Store(object, index);
}

void PdfArray::AddBox(const PdfBox& box)
{
    Add(new PdfNumber(box.left));
    Add(new PdfNumber(box.bottom));
    Add(new PdfNumber(box.right));
    Add(new PdfNumber(box.top));
}

void PdfArray::AddRect(double left, double bottom, double right, double top)
{
    Add(new PdfReal(left));
    Add(new PdfReal(bottom));
    Add(new PdfReal(right));
    Add(new PdfReal(top));
}

PdfObject* PdfArray::GetItem(int index) const
{
    PdfObject* item = items_.Get(index);
    if (item == nullptr)
        return nullptr;
    // Only direct objects or references are ever stored. A bare indirect object here is reported
    // rather than returned.
    if (item->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT)
        throw PdfException(PDF_ERR_UNWRITABLE, "ERROR: PdfArray::GetItem[%d] unknown object at[%" PRIXPTR "]", index,
                           reinterpret_cast<uintptr_t>(item));
    return Resolve(item, xref_);
}

int PdfArray::GetItemAsInt(int index) const
{
    PdfObject* item = GetItem(index);
    if (item == nullptr)
        return 0;
    if (item->GetType() == PDF_OBJECT_TYPE_NUMBER)
        return static_cast<PdfNumber*>(item)->GetValue();
    if (item->GetType() == PDF_OBJECT_TYPE_REAL) {
        // A real is cut toward zero and then clamped, so -2.7 gives -2 and 3e10 gives INT_MAX. NaN
        // gives 0, and any other type gives 0 too.
        double value = std::trunc(static_cast<PdfReal*>(item)->GetValue());
        if (std::isnan(value))
            return 0;
        if (value >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (value <= static_cast<double>(INT_MIN))
            return INT_MIN;
        return static_cast<int>(value);
    }
    return 0;
}

double PdfArray::GetItemAsReal(int index) const
{
    PdfObject* item = GetItem(index);
    if (item == nullptr)
        return 0.0;
    if (item->GetType() == PDF_OBJECT_TYPE_REAL)
        return static_cast<PdfReal*>(item)->GetValue();
    if (item->GetType() == PDF_OBJECT_TYPE_NUMBER)
        return static_cast<PdfNumber*>(item)->GetValue();
    return 0.0;
}

int PdfArray::IndexOf(const PdfObject* object) const
{
    return items_.IndexOf(object);
}

int PdfArray::GetCount() const
{
    return items_.Count();
}

void PdfArray::Remove(int index)
{
    // Removing deletes the item. An index with no item removes nothing, and deleting NULL does
    // nothing.
    delete items_.Remove(index);
}

void PdfArray::Clear()
{
    for (int i = 0; i < items_.Count(); i++)
        delete items_.Get(i);
    items_.Clear();
}

void PdfArray::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    *out << "[";
    // Every item is followed by a space, so the output reads "[1 2 ]". The encryptor is reset
    // after each item, as it is after each dictionary entry.
    for (int i = 0; i < GetCount(); i++) {
        items_.Get(i)->WriteToStream(out, encryptor);
        *out << " ";
        if (encryptor != nullptr)
            encryptor->Reset();
    }
    *out << "]";
}

// ---- PdfDictElement ----

PdfDictElement::PdfDictElement(const char* key, PdfObject* value) : key_(key), value_(value) {}

// An element owns its value, which is either a direct object or a reference, and deletes it with
// itself.
PdfDictElement::~PdfDictElement()
{
    delete value_;
}

// ---- PdfDictionary ----

PdfDictionary::PdfDictionary(PdfXref* xref) : table_(reinterpret_cast<uintptr_t>(xref)) {}

PdfDictionary::PdfDictionary(int objectId, PdfXref* xref)
    : PdfObject(objectId), table_(reinterpret_cast<uintptr_t>(xref))
{
}

// The index is freed first, and that puts the table pointer back in table_.
PdfDictionary::~PdfDictionary()
{
    DropIndex();
    for (int i = elements_.Count() - 1; i >= 0; i--)
        delete elements_.Get(i);
}

PdfXref* PdfDictionary::GetXref() const
{
    Index* index = CurrentIndex();
    // While an index exists, table_ holds the index pointer, so the table has to be read from the
    // index.
    return index != nullptr ? index->xref : reinterpret_cast<PdfXref*>(table_);
}

PdfDictionary::Index* PdfDictionary::CurrentIndex() const
{
    // The low bit is free because heap blocks are aligned, and the mask clears it to give the
    // Index pointer.
    return (table_ & kIndexBit) != 0 ? reinterpret_cast<Index*>(table_ & ~kIndexBit) : nullptr;
}

void PdfDictionary::DropIndex() const
{
    Index* index = CurrentIndex();
    if (index != nullptr) {
        // The table pointer is put back before the index holding it is deleted.
        table_ = reinterpret_cast<uintptr_t>(index->xref);
        delete index;
    }
}

PdfDictionary::Index* PdfDictionary::KeyIndex() const
{
    Index* index = CurrentIndex();
    // Below 32 elements no index is built, and callers search in order.
    if (index == nullptr && elements_.Count() >= kIndexedFrom) {
        try {
            std::unique_ptr<Index> made(new Index(GetXref()));
            made->keys.reserve(static_cast<size_t>(elements_.Count()));
            for (int i = 0; i < elements_.Count(); i++) {
                PdfDictElement* element = elements_.Get(i);
                // Keys are unique, since AddElement replaces an existing key, so each key maps to
                // one element.
                made->keys.emplace(element->GetKey()->GetValue(), element);
            }
            index = made.release();
            // table_ changes only once the index is complete. A bad_alloc during the build leaves
            // the dictionary as it was.
            table_ = reinterpret_cast<uintptr_t>(index) | kIndexBit;
        } catch (const std::bad_alloc&) {
            // Without the memory for an index the keys are compared in order.
        }
    }
    return index;
}

PdfDictionary::Index* PdfDictionary::ValueIndex() const
{
    Index* index = KeyIndex();
    // With no key index there is no value part. Once built, the value part is reused until
    // something drops it.
    if (index == nullptr || index->byValue)
        return index;
    try {
        for (int i = 0; i < elements_.Count(); i++)
            index->AddValue(elements_.Get(i));
        index->byValue = true;
    } catch (const std::bad_alloc&) {
        // A partly built value part is thrown away and the caller scans in order. The key part
        // stays.
        index->DropValues();
        return nullptr;
    }
    return index;
}

void PdfDictionary::IndexAppended(PdfDictElement* element)
{
    Index* index = CurrentIndex();
    if (index == nullptr)
        return;
    try {
        // The appended element is last, so if its value is already in the map, the earlier holder
        // stays the first one.
        index->keys.emplace(element->GetKey()->GetValue(), element);
        if (index->byValue)
            index->AddValue(element);
    } catch (const std::bad_alloc&) {
        // Dropping the whole index keeps it from missing this element. The next search builds it
        // again from the elements.
        DropIndex();  // made again at the next search
    }
}

void PdfDictionary::IndexLeaving(const PdfDictElement* element)
{
    Index* index = CurrentIndex();
    if (index == nullptr)
        return;
    try {
        auto key = index->keys.find(element->GetKey()->GetValue());
        // The key is erased only when it maps to this very element.
        if (key != index->keys.end() && key->second == element)
            index->keys.erase(key);
    } catch (const std::bad_alloc&) {
        DropIndex();
        return;
    }
    // Another element may hold the same value further on: the values' part is made again.
    if (index->byValue && index->GivesValueOf(element))
        index->DropValues();
}

void PdfDictionary::IndexMoved(const PdfDictElement* element)
{
    // The element was the first to hold its value; another may be now.
    Index* index = CurrentIndex();
    // The moved element is now last. If it was the recorded first holder of its value, an earlier
    // element may hold that value now.
    if (index != nullptr && index->byValue && index->GivesValueOf(element))
        index->DropValues();
}

PdfDictElement* PdfDictionary::ElementOfKey(const std::string& cut, int* position) const
{
    // Keys are read-only (PdfDictElement::GetKey), so the index is never behind them.
    if (Index* index = KeyIndex()) {
        auto found = index->keys.find(cut);
        PdfDictElement* element = found != index->keys.end() ? found->second : nullptr;
        if (position != nullptr)
            *position = element != nullptr ? elements_.IndexOf(element) : -1;
        return element;
    }
    for (int i = 0; i < elements_.Count(); i++) {
        PdfDictElement* element = elements_.Get(i);
        // Without an index the elements are compared in order, and the first equal key wins.
        if (element->GetKey()->Equals(cut.c_str())) {
            if (position != nullptr)
                *position = i;
            return element;
        }
    }
    if (position != nullptr)
        *position = -1;
    return nullptr;
}

int PdfDictionary::IndexOfKey(const char* key) const
{
    if (key == nullptr)
        return -1;
    int position = -1;
    ElementOfKey(CutName(key), &position);
    return position;
}

void PdfDictionary::AddElement(const char* key, PdfObject* value)
{
    if (key == nullptr || value == nullptr) {
        DeleteIfUnowned(value);
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDictionary::AddElement --key or value is NULL.");
    }
    if (GetCount() >= PDF_DICTIONARY_MAX_ELEMENTS) {
        DeleteIfUnowned(value);
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDictionary::AddElement --number of items is over [%d].\n",
                           PDF_DICTIONARY_MAX_ELEMENTS);
    }
    // Copy the key first: it may be the text of an element about to go.
    std::string cut = CutName(key);
    int old = -1;
    PdfDictElement* existing = ElementOfKey(cut, &old);
    // This matches only when the same direct object is set again. An indirect value was stored as
    // a new reference, which never equals the pointer handed in.
    if (existing != nullptr && existing->GetValue() == value) {
        // Re-set to the value it holds: the entry only moves to the end.
        IndexMoved(existing);
        // IndexMoved reads the element while it is still in place. Removing and appending then
        // moves the entry to the end, and its value stays untouched.
        elements_.Remove(old);
        elements_.Add(existing);  // cannot fail: a slot was just freed
        return;
    }
    // Asked once, now: a reference handed in may live inside the old value,
    // which goes before the new element is stored.
    const bool direct = IsDirect(value);
    // An owned direct value is not deleted here: another container holds it.
    if (direct && value->IsOwned())
        throw PdfException(PDF_ERR_INVALID, "this object(id=%d) is owned by another object.", GetObjectId());

    std::unique_ptr<PdfObject> stored;
    if (direct)
        stored.reset(value);
    else
        stored.reset(new PdfReference(value->GetObjectId()));
    std::unique_ptr<PdfDictElement> element(new (std::nothrow) PdfDictElement(cut.c_str(), stored.get()));
    // If the element cannot be allocated, stored deletes the value, which may be the caller's
    // direct object. The old entry stays.
    if (!element)
        throw PdfException(PDF_ERR_DICT_STORE, "ERROR: PdfDictionary::AddElement");
    // From here on the element owns the value and deletes it with itself.
    stored.release();
    // The old entry, and its value, goes only after the new element exists, so a failed allocation
    // above leaves the dictionary as it was.
    if (existing != nullptr) {
        IndexLeaving(existing);
        delete elements_.Remove(old);
    }
    if (!elements_.Add(element.get()))
        throw PdfException(PDF_ERR_DICT_STORE, "ERROR: PdfDictionary::AddElement");  // element and value freed
    if (direct)
        value->SetObjectId(-1);
    // The index learns of the element only after it is in elements_. release() hands ownership to
    // the dictionary.
    IndexAppended(element.release());
}

void PdfDictionary::RemoveElement(const char* key)
{
    int index = IndexOfKey(key);
    if (index >= 0)
        RemoveElement(index);
}

void PdfDictionary::RemoveElement(int index)
{
    PdfDictElement* element = elements_.Get(index);
    // IndexLeaving reads the element's key and value, so it must run before the element is
    // deleted.
    if (element != nullptr)
        IndexLeaving(element);
    delete elements_.Remove(index);
}

PdfDictElement* PdfDictionary::FindElement(const char* key) const
{
    return key != nullptr ? ElementOfKey(CutName(key), nullptr) : nullptr;
}

PdfObject* PdfDictionary::GetElement(const char* key) const
{
    PdfDictElement* element = FindElement(key);
    // A reference is resolved through the dictionary's table. A direct value comes back as stored.
    return element ? Resolve(element->GetValue(), GetXref()) : nullptr;
}

PdfDictElement* PdfDictionary::GetElementAt(int index) const
{
    return elements_.Get(index);
}

const char* PdfDictionary::FindKeyOf(const PdfObject* value) const
{
    if (value == nullptr)
        return nullptr;
    if (Index* index = ValueIndex()) {
        // With no holder recorded there is none at all: references are keyed by number and direct
        // values by pointer.
        PdfDictElement* element = index->Holding(value);
        if (element == nullptr)
            return nullptr;
        // A reference with the right number may resolve to a different object. For example, an
        // object numbered 7 from another table matches by number, but this table's object 7 is not
        // it, so the search falls through.
        if (Resolve(element->GetValue(), index->xref) == value)
            return element->GetKey()->GetValue();
        // A number of another table's object, say: the values are compared in order.
    }
    PdfXref* xref = GetXref();
    for (int i = 0; i < elements_.Count(); i++) {
        PdfDictElement* element = elements_.Get(i);
        if (Resolve(element->GetValue(), xref) == value)
            return element->GetKey()->GetValue();
    }
    return nullptr;
}

const char* PdfDictionary::GetKeyAt(int index) const
{
    PdfDictElement* element = GetElementAt(index);
    return element ? element->GetKey()->GetValue() : nullptr;
}

int PdfDictionary::GetCount() const
{
    return elements_.Count();
}

const char* PdfDictionary::GetTextValue(const char* key) const
{
    PdfObject* value = GetElement(key);
    // A value of another type gives NULL, just as a missing key does.
    if (value == nullptr || value->GetType() != PDF_OBJECT_TYPE_TEXT)
        return nullptr;
    return static_cast<PdfText*>(value)->GetValue();
}

const char* PdfDictionary::GetNameValue(const char* key) const
{
    PdfObject* value = GetElement(key);
    if (value == nullptr || value->GetType() != PDF_OBJECT_TYPE_NAME)
        return nullptr;
    return static_cast<PdfName*>(value)->GetValue();
}

bool PdfDictionary::IsType(const char* name) const
{
    const char* type = GetNameValue("Type");
    return type != nullptr && name != nullptr && std::strcmp(type, name) == 0;
}

void PdfDictionary::SetTypeName(const char* name)
{
    // Because AddElement replaces an existing key, this overwrites any earlier "Type".
    AddElement("Type", new PdfName(name));
}

void PdfDictionary::WriteDictionary(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    *out << "<<\r\n";
    for (int i = 0; i < GetCount(); i++) {
        PdfDictElement* element = GetElementAt(i);
        // Keys are written without the encryptor, so only values go through it.
        element->key_.WriteToStream(out, nullptr);
        *out << " ";
        element->GetValue()->WriteToStream(out, encryptor);
        *out << "\r\n";
        if (encryptor != nullptr)
            encryptor->Reset();
    }
    *out << ">>";
}

void PdfDictionary::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    WriteDictionary(out, encryptor);
}

// ---- PdfStream ----

PdfStream::PdfStream(PdfXref* xref) : PdfDictionary(xref), data_(nullptr), filters_(0), deflated_(false) {}

PdfStream::PdfStream(int objectId, PdfXref* xref)
    : PdfDictionary(objectId, xref), data_(nullptr), filters_(0), deflated_(false)
{
}

PdfStream::~PdfStream()
{
    delete data_;
}

PdfMemStream* PdfStream::GetData()
{
    if (data_ == nullptr) {
        // The first access makes an empty 1024-byte buffer and puts an empty "Filter" array in
        // place. WriteToStream replaces or removes that entry.
        std::unique_ptr<PdfMemStream> data(new PdfMemStream(1024));
        AddElement("Filter", new PdfArray(GetXref()));
        data_ = data.release();
    } else if (deflated_) {
        // A deflated buffer is inflated into a new one, so callers always get plain bytes. If
        // inflating throws, plain is freed and the deflated buffer stays.
        std::unique_ptr<PdfMemStream> plain(new PdfMemStream(1024));
        data_->InflateToStream(plain.get());
        delete data_;
        data_ = plain.release();
        deflated_ = false;
    }
    return data_;
}

void PdfStream::ClearData()
{
    // The bytes go, but the buffer and the "Filter" entry stay.
    if (data_ != nullptr)
        data_->Clear();
    deflated_ = false;
}

void PdfStream::PackData()
{
    // Packing only happens when FlateDecode is set and there are plain bytes.
    if (deflated_ || data_ == nullptr || data_->GetSize() == 0 || !(filters_ & PDF_STREAM_FILTER_FLATE_DECODE))
        return;
    std::unique_ptr<PdfMemStream> packed(new PdfMemStream(1024));
    data_->DeflateToStream(packed.get(), nullptr);
    delete data_;
    data_ = packed.release();
    deflated_ = true;
}

PdfMemStream* PdfStream::TakeData()
{
    // The caller owns the returned buffer. The stream then has none and is written as its
    // dictionary alone.
    PdfMemStream* data = data_;
    data_ = nullptr;
    deflated_ = false;
    return data;
}

void PdfStream::SetData(PdfMemStream* data, bool deflated)
{
    // Handing in the held buffer again only sets the flag. Deleting it would free what is being
    // kept.
    if (data == data_) {
        deflated_ = data != nullptr && deflated;
        return;
    }
    // The stream takes over the new buffer and deletes the old one.
    delete data_;
    data_ = data;
    // A deflated form of no bytes is no data at all; an empty buffer is written as one.
    deflated_ = data != nullptr && deflated && data->GetSize() > 0;
}

void PdfStream::AddFilter(int filters)
{
    // Only the FlateDecode and DCTDecode bits are kept. Any other bit is ignored.
    filters_ |= filters & (PDF_STREAM_FILTER_FLATE_DECODE | PDF_STREAM_FILTER_DCT_DECODE);
}

void PdfStream::RemoveFilter(int filters)
{
    filters_ &= ~filters;
}

PdfNumber* PdfStream::SettleLength()
{
    PdfObject* length = GetElement("Length");
    // Keep an indirect PdfNumber numbered above the stream: it is written
    // after the stream, when the byte count is known.
    if (length != nullptr && length->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT &&
        length->GetObjectId() > GetObjectId() && length->GetType() == PDF_OBJECT_TYPE_NUMBER)
        return static_cast<PdfNumber*>(length);
    // A new Length object needs a table to hold it, so without a table the write throws.
    PdfXref* xref = GetXref();
    if (xref == nullptr)
        throw PdfException(PDF_ERR_MISSING,
                           "ERROR: PdfStream::WriteToStream --stream(id=%d) has no cross-reference table.",
                           GetObjectId());
    // Any other "Length" (absent, direct, or numbered at or below the stream) is replaced by a new
    // indirect 0 in the table. AddElement stores it as a reference.
    PdfNumber* number = new PdfNumber(0);
    xref->AddObject(number);
    AddElement("Length", number);
    return number;
}

void PdfStream::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // Compressed bytes are written as they are only while the stream says FlateDecode.
    if (deflated_ && !(filters_ & PDF_STREAM_FILTER_FLATE_DECODE))
        GetData();
    // Both entries go because there are no bytes to measure or decode.
    if (data_ == nullptr) {
        // No buffer at all: the dictionary alone.
        RemoveElement("Length");
        RemoveElement("Filter");
        WriteDictionary(out, encryptor);
        return;
    }
    // The Length is settled before the dictionary is written, because the dictionary has to hold
    // its reference.
    PdfNumber* length = SettleLength();
    bool empty = data_->GetSize() == 0;
    // An empty buffer is a real zero-length stream, with nothing to decode.
    int filters = empty ? 0 : filters_;
    // "Filter" is rebuilt on every write from the current bits, FlateDecode before DCTDecode, and
    // replaces the placeholder array.
    if (filters != 0) {
        std::unique_ptr<PdfArray> names(new PdfArray(GetXref()));
        if (filters & PDF_STREAM_FILTER_FLATE_DECODE)
            names->Add(new PdfName("FlateDecode"));
        if (filters & PDF_STREAM_FILTER_DCT_DECODE)
            names->Add(new PdfName("DCTDecode"));
        AddElement("Filter", names.release());
    } else {
        RemoveElement("Filter");
    }
    WriteDictionary(out, encryptor);
    *out << "\r\nstream\r\n";
    int written = 0;
    if (!empty) {
        // Bytes already deflated go out as they are. Plain bytes under FlateDecode are deflated
        // while being written, and other plain bytes go out raw. For example, 5000 plain bytes
        // with FlateDecode are written compressed, and the compressed count is what is returned.
        if (deflated_)
            written = data_->WriteToStream(out, encryptor);
        else if (filters & PDF_STREAM_FILTER_FLATE_DECODE)
            written = data_->DeflateToStream(out, encryptor);
        else
            written = data_->WriteToStream(out, encryptor);
    }
    *out << "endstream";
    // The count that the buffer's write returned becomes the Length value, which is written later
    // as its own object.
    length->SetValue(written);
}
