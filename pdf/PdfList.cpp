#include "PdfList.h"

#include <climits>
#include <cstring>
#include <new>

PdfList::PdfList(int growthStep)
    : capacity_(0), growthStep_(growthStep > 0 ? growthStep : 20), count_(0), items_(nullptr)
{
}

PdfList::~PdfList()
{
    delete[] items_;
}

bool PdfList::Resize(int newCapacity)
{
    // Shrinking below the items held would lose them: refused.
    if (newCapacity < count_ || newCapacity < 0)
        return false;
    void** fresh = nullptr;
    if (newCapacity > 0) {
        fresh = new (std::nothrow) void*[static_cast<size_t>(newCapacity)];
        if (fresh == nullptr)
            return false;
        int keep = capacity_ < newCapacity ? capacity_ : newCapacity;
        if (keep > 0)
            std::memcpy(fresh, items_, sizeof(void*) * static_cast<size_t>(keep));
    }
    delete[] items_;
    items_ = fresh;
    capacity_ = newCapacity;
    return true;
}

bool PdfList::Grow()
{
    if (capacity_ > INT_MAX - growthStep_)
        return false;
    return Resize(capacity_ + growthStep_);
}

bool PdfList::Add(void* item)
{
    if (count_ == capacity_ && !Grow())
        return false;
    items_[count_++] = item;
    return true;
}

bool PdfList::Insert(void* item, int index)
{
    if (index < 0 || index > count_)
        return false;
    if (index == count_)
        return Add(item);
    if (count_ == capacity_ && !Grow())
        return false;
    std::memmove(items_ + index + 1, items_ + index, sizeof(void*) * static_cast<size_t>(count_ - index));
    items_[index] = item;
    count_++;
    return true;
}

void* PdfList::Remove(int index)
{
    if (index < 0 || index >= count_)
        return nullptr;
    void* item = items_[index];
    if (index < count_ - 1)
        std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * static_cast<size_t>(count_ - index - 1));
    count_--;
    return item;
}

bool PdfList::RemoveItem(void* item)
{
    int index = IndexOf(item);
    if (index < 0)
        return false;
    Remove(index);
    return true;
}

int PdfList::IndexOf(const void* item) const
{
    if (items_ == nullptr)
        return -1;
    for (int i = 0; i < count_; i++)
        if (items_[i] == item)
            return i;
    return -1;
}

void* PdfList::GetItem(int index) const
{
    if (index < 0 || index >= count_)
        return nullptr;
    return items_[index];
}
