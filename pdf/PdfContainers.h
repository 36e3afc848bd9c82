// The containers of the object model: PdfArray, PdfDictionary and PdfStream
// (a dictionary with a data buffer and filter flags). They own the direct
// objects put into them (number -1) and hold an indirect object only through
// a PdfReference of their own; the object handed in stays with its owner.
#ifndef PDF_CONTAINERS_H
#define PDF_CONTAINERS_H

#include <cstdint>
#include <string>

#include "PdfList.h"
#include "PdfObjects.h"
#include "PdfTypes.h"

class PdfMemStream;
class PdfXref;

const int PDF_ARRAY_MAX_ITEMS = 8191;
const int PDF_DICTIONARY_MAX_ELEMENTS = 4095;

class PdfArray : public PdfObject {
public:
    explicit PdfArray(PdfXref* xref = nullptr);
    PdfArray(int objectId, PdfXref* xref);
    ~PdfArray() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_ARRAY; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // Appends (NULL ignored). A full array (8191 items) raises -5 and deletes
    // an unowned direct object; an object another container holds raises -5.
    void Add(PdfObject* object);
    // Inserts before index (0..count); a bad index raises -5.
    void Add(PdfObject* object, int index);
    void AddBox(const PdfBox& box);
    void AddRect(double left, double bottom, double right, double top);
    // The item, with references resolved; NULL out of range.
    PdfObject* GetItem(int index) const;
    int GetItemAsInt(int index) const;
    double GetItemAsReal(int index) const;
    int IndexOf(const PdfObject* object) const;
    int GetCount() const;
    // Removes and deletes the item at index (for an indirect object its
    // reference only); out of range does nothing.
    void Remove(int index);
    void Clear();
    PdfXref* GetXref() const { return xref_; }

private:
    void Store(PdfObject* object, int index);

    PdfTypedList<PdfObject> items_;
    PdfXref* xref_;
};

class PdfDictElement {
public:
    // Takes the value; the key is copied (cut at 127 bytes).
    PdfDictElement(const char* key, PdfObject* value);
    ~PdfDictElement();
    PdfDictElement(const PdfDictElement&) = delete;
    PdfDictElement& operator=(const PdfDictElement&) = delete;

    // The key is read-only: a dictionary of many elements finds its keys through an index of
    // its own, which a key changed behind it would leave behind.
    const PdfName* GetKey() const { return &key_; }
    PdfObject* GetValue() const { return value_; }

private:
    friend class PdfDictionary;  // writes the key
    mutable PdfName key_;  // part of the element: one allocation less for each
    PdfObject* value_;
};

class PdfDictionary : public PdfObject {
public:
    explicit PdfDictionary(PdfXref* xref = nullptr);
    PdfDictionary(int objectId, PdfXref* xref);
    ~PdfDictionary() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_DICTIONARY; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // Adds or replaces; a replaced key moves to the end. Refusals (-5) come
    // before anything is removed: NULL, a value another container holds, a
    // full dictionary (which deletes an unowned direct value).
    void AddElement(const char* key, PdfObject* value);
    void RemoveElement(const char* key);
    void RemoveElement(int index);
    PdfDictElement* FindElement(const char* key) const;
    // The value, with a reference resolved; NULL when absent.
    PdfObject* GetElement(const char* key) const;
    // The first key, in order, whose value (a reference resolved) is the object; NULL when
    // none holds it.
    const char* FindKeyOf(const PdfObject* value) const;
    PdfDictElement* GetElementAt(int index) const;
    const char* GetKeyAt(int index) const;
    int GetCount() const;
    const char* GetTextValue(const char* key) const;
    const char* GetNameValue(const char* key) const;
    bool IsType(const char* name) const;
    // Sets "Type" to the name.
    void SetTypeName(const char* name);
    PdfXref* GetXref() const;

protected:
    void WriteDictionary(PdfOutputStream* out, PdfEncryptor* encryptor);

private:
    struct Index;
    // The element of the key (cut at 127 bytes already), and its position when asked for;
    // NULL and -1 when none has it.
    PdfDictElement* ElementOfKey(const std::string& cut, int* position) const;
    int IndexOfKey(const char* key) const;
    // The index of a dictionary of many elements, made at its first search (its values'
    // part at the first search by value); NULL for a small dictionary or when memory failed.
    Index* KeyIndex() const;
    Index* ValueIndex() const;
    // The index made so far, NULL for none; DropIndex frees it (made again when searched).
    Index* CurrentIndex() const;
    void DropIndex() const;
    // Keep the index true: an element just appended, one about to leave, one moved to the end.
    void IndexAppended(PdfDictElement* element);
    void IndexLeaving(const PdfDictElement* element);
    void IndexMoved(const PdfDictElement* element);

    PdfTypedList<PdfDictElement> elements_;
    // The table (0 for none), or, with the lowest bit set, the Index, which then holds the
    // table: most dictionaries are small and take no room for an index they never make.
    mutable uintptr_t table_;
};

enum PdfStreamFilter {
    PDF_STREAM_FILTER_NONE = 0,
    PDF_STREAM_FILTER_FLATE_DECODE = 2,
    PDF_STREAM_FILTER_DCT_DECODE = 8,
};

class PdfStream : public PdfDictionary {
public:
    explicit PdfStream(PdfXref* xref);
    PdfStream(int objectId, PdfXref* xref);
    ~PdfStream() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_STREAM; }
    // Settles Length and Filter, then writes the dictionary and the data.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // The data buffer, created on first use (blocks of 1024 bytes). Data held deflated
    // (PackData, SetData) is inflated back into a plain buffer first.
    PdfMemStream* GetData();
    bool HasData() const { return data_ != nullptr; }
    // Empties the data buffer, whichever form it holds.
    void ClearData();
    // With FlateDecode set, deflates the data now, exactly as the writer would, and keeps
    // only the compressed bytes: every later write copies them out as they are (enciphered
    // when asked), so a large raw buffer need not wait in memory for the save.
    void PackData();
    // Hands the data buffer over to the caller, who then owns it; the stream holds no data
    // until SetData, and must not be written meanwhile.
    PdfMemStream* TakeData();
    // Takes data as the stream's buffer (the old one is freed). With deflated set it holds
    // the one zlib stream that DeflateToStream makes of the stream's bytes (PackData's form).
    void SetData(PdfMemStream* data, bool deflated);
    bool IsDataDeflated() const { return deflated_; }
    void AddFilter(int filters);
    void RemoveFilter(int filters);
    int GetFilters() const { return filters_; }

private:
    PdfNumber* SettleLength();

    PdfMemStream* data_;
    int filters_;
    bool deflated_;  // data_ holds the compressed form of the stream's bytes
};

#endif
