// PdfList: the growable array of untyped pointers behind every collection of
// the library. It owns only its pointer array, never the items.
#ifndef PDF_LIST_H
#define PDF_LIST_H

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

    int capacity_;
    int growthStep_;
    int count_;
    void** items_;
};

#endif
