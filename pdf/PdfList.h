// PdfList: the growable array of untyped pointers behind every collection of
// the library. It owns only its pointer array, never the items. The capacity it
// reports runs in growth steps; a long list keeps spare slots past it, so that
// growing to n items moves the array O(log n) times, not n / step times.
// PdfTypedList: how the library's classes hold a PdfList of one item type.
#ifndef PDF_LIST_H
#define PDF_LIST_H

#include <new>

class PdfList {
public:
    explicit PdfList(int growthStep = 20);
    ~PdfList();
    PdfList(const PdfList&) = delete;
    PdfList& operator=(const PdfList&) = delete;

    // Appends; false when the array could not grow (list unchanged).
    bool Add(void* item);
    // Inserts before index (0..count); false for a bad index or failed growth.
    bool Insert(void* item, int index);
    // Takes out the item at index and returns it; NULL for a bad index.
    void* Remove(int index);
    bool RemoveItem(void* item);
    int IndexOf(const void* item) const;
    void* GetItem(int index) const;
    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    // Forgets the items (count 0); keeps the array and the capacity.
    void Clear() { count_ = 0; }
    // New capacity, not below count; false when refused or out of memory.
    bool Resize(int newCapacity);

private:
    bool Grow();
    int SlotsFor(int newCapacity) const;

    int capacity_;
    int growthStep_;
    int count_;
    int slots_;  // entries the array holds: capacity_ or more
    void** items_;
};

// A PdfList of T* (growth step 20) that is made on the first addition; until
// then there is no list at all. Like PdfList it never owns the items.
template <class T>
class PdfTypedList {
public:
    PdfTypedList() : list_(nullptr) {}
    ~PdfTypedList() { delete list_; }
    PdfTypedList(const PdfTypedList&) = delete;
    PdfTypedList& operator=(const PdfTypedList&) = delete;

    // Makes the list when there is none; false when memory fails.
    bool Make()
    {
        if (list_ == nullptr)
            list_ = new (std::nothrow) PdfList(20);
        return list_ != nullptr;
    }
    // Appends, making the list first; false when the list cannot take it.
    bool Add(T* item) { return Make() && list_->Add(item); }
    // Inserts before index (0..count); false for a bad index or no memory.
    bool Insert(T* item, int index) { return Make() && list_->Insert(item, index); }
    // The item at index; NULL outside the list or before it exists.
    T* Get(int index) const { return list_ ? static_cast<T*>(list_->GetItem(index)) : nullptr; }
    T* Remove(int index) { return list_ ? static_cast<T*>(list_->Remove(index)) : nullptr; }
    bool RemoveItem(const T* item) { return list_ != nullptr && list_->RemoveItem(const_cast<T*>(item)); }
    int IndexOf(const T* item) const { return list_ ? list_->IndexOf(item) : -1; }
    int Count() const { return list_ ? list_->GetCount() : 0; }
    bool Exists() const { return list_ != nullptr; }
    // Forgets the items; the list keeps its capacity.
    void Clear()
    {
        if (list_ != nullptr)
            list_->Clear();
    }
    // Frees the list: back to none.
    void Free()
    {
        delete list_;
        list_ = nullptr;
    }
    // Hands the whole list to other (whose own list is freed); this one has none after.
    void MoveTo(PdfTypedList& other)
    {
        if (&other == this)
            return;
        other.Free();
        other.list_ = list_;
        list_ = nullptr;
    }

private:
    PdfList* list_;
};

#endif
