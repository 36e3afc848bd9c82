// PdfList: growth, insertion, removal, resizing; and the typed list over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

// ---- PdfList ----

std::vector<int> Values(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

void ExpectOrder(const PdfList& list, const std::vector<int*>& expected) {
    ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(list.GetItem(i), expected[static_cast<size_t>(i)]) << "index " << i;
}

TEST(CoreList, NewListIsEmptyWithoutArray) {
    PdfList list(20);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    int x = 0;
    EXPECT_EQ(list.IndexOf(&x), -1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    EXPECT_FALSE(list.RemoveItem(&x));
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.Remove(0), nullptr);
}

TEST(CoreList, GrowsBy20AndKeepsOrder) {
    std::vector<int> v = Values(61);
    PdfList list(20);
    std::vector<int*> expected;
    for (int i = 0; i < 61; ++i) {
        ASSERT_TRUE(list.Add(&v[static_cast<size_t>(i)]));
        expected.push_back(&v[static_cast<size_t>(i)]);
        // Capacity runs 20, 40, 60, 80: one reallocation every 20 additions.
        EXPECT_EQ(list.GetCapacity(), (i / 20 + 1) * 20) << "after " << i + 1 << " items";
    }
    ExpectOrder(list, expected);
}

TEST(CoreList, InsertPlacesAndShifts) {
    std::vector<int> v = Values(25);
    PdfList list(20);
    std::vector<int*> expected;
    for (int i = 0; i < 20; ++i) {
        list.Add(&v[static_cast<size_t>(i)]);
        expected.push_back(&v[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(list.GetCapacity(), 20);
    // Insert at the front of a full list grows it and moves everything up.
    ASSERT_TRUE(list.Insert(&v[20], 0));
    expected.insert(expected.begin(), &v[20]);
    EXPECT_EQ(list.GetCapacity(), 40);
    EXPECT_EQ(list.GetItem(20), &v[19]);
    ExpectOrder(list, expected);
    // In the middle, and at count (append).
    ASSERT_TRUE(list.Insert(&v[21], 7));
    expected.insert(expected.begin() + 7, &v[21]);
    ASSERT_TRUE(list.Insert(&v[22], list.GetCount()));
    expected.push_back(&v[22]);
    ExpectOrder(list, expected);
    // Bad indices change nothing.
    EXPECT_FALSE(list.Insert(&v[23], list.GetCount() + 1));
    EXPECT_FALSE(list.Insert(&v[23], -1));
    ExpectOrder(list, expected);
}

TEST(CoreList, InsertIntoEmptyListAtZeroAppends) {
    int a = 1;
    PdfList list(20);
    EXPECT_FALSE(list.Insert(&a, 1));
    EXPECT_TRUE(list.Insert(&a, 0));
    ExpectOrder(list, {&a});
}

TEST(CoreList, RemoveTakesOutAndMovesDown) {
    std::vector<int> v = Values(5);
    PdfList list(20);
    for (int& x : v) list.Add(&x);
    // Last index: returned, nothing else moves.
    EXPECT_EQ(list.Remove(4), &v[4]);
    ExpectOrder(list, {&v[0], &v[1], &v[2], &v[3]});
    EXPECT_EQ(list.Remove(0), &v[0]);
    ExpectOrder(list, {&v[1], &v[2], &v[3]});
    EXPECT_EQ(list.Remove(1), &v[2]);
    ExpectOrder(list, {&v[1], &v[3]});
    EXPECT_EQ(list.Remove(-1), nullptr);
    EXPECT_EQ(list.Remove(list.GetCount()), nullptr);
    ExpectOrder(list, {&v[1], &v[3]});
}

TEST(CoreList, IndexOfAndRemoveItemUseTheFirstEqualPointer) {
    int a = 0, b = 0, c = 0;
    PdfList list(20);
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(list.IndexOf(&a), 0);
    EXPECT_EQ(list.IndexOf(&b), 1);
    EXPECT_EQ(list.IndexOf(&c), -1);
    EXPECT_FALSE(list.RemoveItem(&c));
    EXPECT_TRUE(list.RemoveItem(&a));
    ExpectOrder(list, {&b, &a});
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(2), nullptr);
}

TEST(CoreList, NullItemsAreStoredLikeAnyOther) {
    int a = 0;
    PdfList list(20);
    list.Add(nullptr);
    list.Add(&a);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.IndexOf(nullptr), 0);
    EXPECT_EQ(list.IndexOf(&a), 1);
}

TEST(CoreList, ClearKeepsArrayAndCapacity) {
    std::vector<int> v = Values(45);
    PdfList list(20);
    for (int i = 0; i < 30; ++i) list.Add(&v[static_cast<size_t>(i)]);
    ASSERT_EQ(list.GetCapacity(), 40);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 40);
    EXPECT_EQ(list.GetItem(0), nullptr);
    // Refilled up to the kept capacity without growing.
    for (int i = 0; i < 40; ++i) {
        list.Add(&v[static_cast<size_t>(i)]);
        EXPECT_EQ(list.GetCapacity(), 40);
    }
    list.Add(&v[40]);
    EXPECT_EQ(list.GetCapacity(), 60);
    EXPECT_EQ(list.GetItem(0), &v[0]);
    EXPECT_EQ(list.GetItem(40), &v[40]);
}

TEST(CoreList, ResizeKeepsItemsAndRefusesBelowCount) {
    std::vector<int> v = Values(10);
    PdfList list(20);
    for (int& x : v) list.Add(&x);
    std::vector<int*> expected;
    for (int& x : v) expected.push_back(&x);

    EXPECT_FALSE(list.Resize(9));  // would lose an item
    EXPECT_EQ(list.GetCapacity(), 20);
    ExpectOrder(list, expected);
    EXPECT_FALSE(list.Resize(-1));
    ExpectOrder(list, expected);

    EXPECT_TRUE(list.Resize(10));  // exactly the items held
    EXPECT_EQ(list.GetCapacity(), 10);
    ExpectOrder(list, expected);
    EXPECT_TRUE(list.Resize(100));
    EXPECT_EQ(list.GetCapacity(), 100);
    ExpectOrder(list, expected);

    // Full at 10 after the shrink: the next Add grows by the step.
    ASSERT_TRUE(list.Resize(10));
    int extra = 0;
    EXPECT_TRUE(list.Add(&extra));
    EXPECT_EQ(list.GetCapacity(), 30);
    expected.push_back(&extra);
    ExpectOrder(list, expected);
}

TEST(CoreList, ResizeOfEmptyListToZeroAndBack) {
    PdfList list(20);
    EXPECT_TRUE(list.Resize(0));
    EXPECT_EQ(list.GetCapacity(), 0);
    int a = 0;
    EXPECT_TRUE(list.Add(&a));
    EXPECT_EQ(list.GetCapacity(), 20);
    list.Clear();
    EXPECT_TRUE(list.Resize(0));
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.IndexOf(&a), -1);
}

// A long list keeps spare room past its capacity; what a caller sees stays the 20-step
// capacity and the order, through growth, insertion, removal, Clear and Resize.
TEST(CoreList, LongListsKeepTheStepCapacityAndOrder) {
    const int n = 5000;
    std::vector<int> v = Values(n + 2);
    PdfList list(20);
    std::vector<int*> expected;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(list.Add(&v[static_cast<size_t>(i)]));
        expected.push_back(&v[static_cast<size_t>(i)]);
        ASSERT_EQ(list.GetCapacity(), (i / 20 + 1) * 20) << "after " << i + 1 << " items";
    }
    ExpectOrder(list, expected);
    // Full at 5000: an insertion at the front grows by one step and moves everything up.
    ASSERT_TRUE(list.Insert(&v[n], 0));
    expected.insert(expected.begin(), &v[n]);
    EXPECT_EQ(list.GetCapacity(), n + 20);
    ExpectOrder(list, expected);
    EXPECT_EQ(list.Remove(2500), expected[2500]);
    expected.erase(expected.begin() + 2500);
    ExpectOrder(list, expected);

    // Resize within the spare room, down to the count, and up again past it.
    ASSERT_TRUE(list.Resize(n + 200));
    EXPECT_EQ(list.GetCapacity(), n + 200);
    ASSERT_TRUE(list.Resize(n));
    EXPECT_EQ(list.GetCapacity(), n);
    ExpectOrder(list, expected);
    ASSERT_TRUE(list.Add(&v[n + 1]));
    expected.push_back(&v[n + 1]);
    EXPECT_EQ(list.GetCapacity(), n + 20);
    ASSERT_TRUE(list.Resize(3 * n));
    EXPECT_EQ(list.GetCapacity(), 3 * n);
    ExpectOrder(list, expected);

    // Clear keeps the capacity; refilled, the list grows from there by the step.
    list.Clear();
    EXPECT_EQ(list.GetCapacity(), 3 * n);
    for (int i = 0; i < 3 * n + 1; ++i) ASSERT_TRUE(list.Add(&v[static_cast<size_t>(i % n)]));
    EXPECT_EQ(list.GetCapacity(), 3 * n + 20);
    EXPECT_EQ(list.GetItem(3 * n), &v[0]);
    EXPECT_EQ(list.GetItem(n - 1), &v[static_cast<size_t>(n - 1)]);
}

// ---- PdfTypedList ----

TEST(CoreTypedList, NoListUntilTheFirstAdditionThenTypedItems) {
    PdfTypedList<int> list;
    int a = 1, b = 2, c = 3;
    EXPECT_FALSE(list.Exists());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.Remove(0), nullptr);
    EXPECT_FALSE(list.RemoveItem(&a));
    EXPECT_EQ(list.IndexOf(&a), -1);
    list.Clear();  // nothing to clear: still no list
    EXPECT_FALSE(list.Exists());
    EXPECT_FALSE(list.Insert(&a, 1));  // a bad index is refused, though the list now exists
    EXPECT_TRUE(list.Exists());

    EXPECT_TRUE(list.Add(&a));
    EXPECT_TRUE(list.Add(&c));
    EXPECT_TRUE(list.Insert(&b, 1));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(1), &b);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.IndexOf(&c), 2);
    EXPECT_EQ(list.Remove(0), &a);
    EXPECT_TRUE(list.RemoveItem(&c));
    EXPECT_EQ(list.Count(), 1);

    PdfTypedList<int> other;
    other.Add(&c);
    list.MoveTo(other);  // other's own list goes; it takes this one's
    EXPECT_FALSE(list.Exists());
    ASSERT_EQ(other.Count(), 1);
    EXPECT_EQ(other.Get(0), &b);
    other.Free();
    EXPECT_FALSE(other.Exists());
}

}  // namespace
