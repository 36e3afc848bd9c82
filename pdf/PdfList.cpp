#include "PdfList.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Up to this many entries a list holds exactly its capacity (most lists are short:
// a dictionary's elements, an array's items).
const int kExactSlots = 256;

}  // namespace

PdfList::PdfList(int growthStep)
    : capacity_(0), growthStep_(growthStep > 0 ? growthStep : 20), count_(0), slots_(0), items_(nullptr)
{
}

PdfList::~PdfList()
{
    std::free(items_);
}

// The slots to allocate for a capacity past the present ones: the capacity itself
// while the list is short, then half as many again as it holds, in whole growth steps.
int PdfList::SlotsFor(int newCapacity) const
{
    if (newCapacity <= kExactSlots)
        return newCapacity;
    long long wanted = static_cast<long long>(slots_) + slots_ / 2;
    wanted += (growthStep_ - wanted % growthStep_) % growthStep_;
    if (wanted < newCapacity)
        return newCapacity;
    return wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted);
}

bool PdfList::Resize(int newCapacity)
{
    // Shrinking below the items held would lose them: refused.
    if (newCapacity < count_ || newCapacity < 0)
        return false;
    if (newCapacity == 0) {
        std::free(items_);
        items_ = nullptr;
        slots_ = 0;
        capacity_ = 0;
        return true;
    }
    // Growth within the spare slots needs no new array; a shrink gives the rest back.
    if (newCapacity > slots_ || newCapacity < capacity_) {
        int slots = newCapacity > slots_ ? SlotsFor(newCapacity) : newCapacity;
        // realloc keeps the entries and may extend or remap the array in place; on
        // failure the old array stays as it was.
        void* fresh = std::realloc(items_, sizeof(void*) * static_cast<size_t>(slots));
        if (fresh == nullptr)
            return false;
        items_ = static_cast<void**>(fresh);
        slots_ = slots;
    }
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
