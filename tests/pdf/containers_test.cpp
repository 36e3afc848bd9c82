// Arrays, dictionaries and streams: ownership (adoption, references,
// refusals without double deletes), limits, lookups, and the written forms.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Inflate;
using pdftest::MemStreamBytes;
using pdftest::Raised;
using pdftest::Written;

// A number that counts its deletions, to see who deletes what and how often.
class CountedNumber : public PdfNumber {
public:
    // Each deletion adds one to the caller's counter, so after a scope a test can see how many
    // times an owner deleted its objects.
    CountedNumber(int value, int* deleted) : PdfNumber(value), deleted_(deleted) {}
    ~CountedNumber() override { ++*deleted_; }

private:
    // Not owned: it points to a counter in the test's frame, which must outlive every number using
    // it.
    int* deleted_;
};

// Enciphers the text with a fresh engine set to the given object number and generation 0. This
// gives the bytes expected when that object's key stream starts from its beginning, and the output
// has the input's length.
std::string Crypted(const unsigned char key[5], int number, const std::string& plain) {
    PdfEncryptor engine(key);
    engine.SetObjectId(number, 0);
    std::string out(plain.size(), '\0');
    engine.Crypt(reinterpret_cast<const unsigned char*>(plain.data()), reinterpret_cast<unsigned char*>(&out[0]),
                 static_cast<int>(plain.size()));
    return out;
}

// ---- PdfArray ----

TEST(CoreArray, AdoptsDirectAndReferencesIndirect) {
    PdfXref xref(nullptr);
    auto* target = new PdfDictionary(&xref);
    xref.AddObject(target);  // number 1
    int deleted = 0;
    {
        // Built with the table, so the references the array stores can be resolved back to
        // objects.
        PdfArray array(&xref);
        auto* direct = new CountedNumber(7, &deleted);
        // A direct item is adopted in place and keeps object id -1, since only the table numbers
        // objects.
        array.Add(direct);
        EXPECT_EQ(direct->GetObjectId(), -1);
        // An object numbered by the table is stored as a reference, 1 0 R, not adopted. Adding it
        // twice is allowed, and both items resolve to the same object.
        array.Add(target);
        array.Add(target);
        array.Add(nullptr);  // ignored
        ASSERT_EQ(array.GetCount(), 3);
        EXPECT_EQ(array.GetItem(1), target);  // resolved through the table
        EXPECT_EQ(array.GetItem(2), target);
        EXPECT_EQ(array.IndexOf(direct), 0);
        EXPECT_EQ(array.IndexOf(target), -1);  // held through references only
        EXPECT_EQ(target->GetObjectId(), 1);
        EXPECT_EQ(Written(array), "[7 1 0 R 1 0 R ]");
    }
    // The array deleted its one direct item exactly once when it left scope.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(xref.FindObject(1), target);  // the table still owns it
}

TEST(CoreArray, WrittenForms) {
    PdfArray empty;
    EXPECT_EQ(Written(empty), "[]");
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.IndexOf(nullptr), -1);
    PdfArray box;
    box.AddBox(PdfBox(0, 0, 612, 792));
    EXPECT_EQ(Written(box), "[0 0 612 792 ]");
    PdfArray rect;
    // Reals are written with only the digits they need: 612.25 keeps two decimals, -1.5 one, and
    // 792 none.
    rect.AddRect(0, -1.5, 612.25, 792);
    EXPECT_EQ(Written(rect), "[0 -1.5 612.25 792 ]");
    PdfArray mixed;
    // A space in a name is written as #20. Every item is followed by a space, which gives "[1 ]"
    // for the nested array.
    mixed.Add(new PdfName("A B"));
    mixed.Add(new PdfText("t"));
    mixed.Add(new PdfBoolean(true));
    auto* inner = new PdfArray;
    inner->Add(new PdfNumber(1));
    mixed.Add(inner);
    EXPECT_EQ(Written(mixed), "[/A#20B (t) true [1 ] ]");
}

TEST(CoreArray, InsertAtIndex) {
    PdfArray array;
    for (int i = 1; i <= 3; ++i) array.Add(new PdfNumber(i));
    // [1 2 3] becomes [0 1 2 3] after inserting 0 at index 0. Inserting 4 at index 4, equal to the
    // count, appends it. Inserting 9 at index 2 gives [0 1 9 2 3 4].
    array.Add(new PdfNumber(0), 0);
    array.Add(new PdfNumber(4), array.GetCount());  // equal to the count: appends
    array.Add(new PdfNumber(9), 2);
    array.Add(nullptr, 1);  // ignored
    EXPECT_EQ(Written(array), "[0 1 9 2 3 4 ]");
    EXPECT_EQ(array.GetCount(), 6);
}

TEST(CoreArray, BadIndexRaisesAndDeletesTheUnownedObject) {
    PdfArray array;
    array.Add(new PdfNumber(1));
    // With one item, index 1 would append, so -1, 2 and 100 are all outside. The message is the
    // one used for the item limit, and the unowned object is deleted once.
    for (int index : {-1, 2, 100}) {
        int deleted = 0;
        PdfException e = Raised([&] { array.Add(new CountedNumber(5, &deleted), index); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID) << index;
        EXPECT_STREQ(e.what(), "ERROR: PdfArray::Add --number of items is over [8191].\n");
        EXPECT_EQ(deleted, 1) << index;
    }
    EXPECT_EQ(Written(array), "[1 ]");
}

TEST(CoreArray, LimitOf8191Items) {
    PdfArray array;
    for (int i = 0; i < 8191; ++i) array.Add(new PdfNumber(i));
    EXPECT_EQ(array.GetCount(), 8191);
    int deleted = 0;
    // The 8192nd plain Add is refused and its object deleted, and the count stays 8191.
    PdfException e = Raised([&] { array.Add(new CountedNumber(1, &deleted)); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfArray::Add --number of items is over [8191].\n");
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(array.GetCount(), 8191);
    // The index form does not check the limit.
    array.Add(new PdfNumber(-1), 0);
    EXPECT_EQ(array.GetCount(), 8192);
    // The item inserted at index 0 now stands ahead of the 8191 others.
    EXPECT_EQ(array.GetItemAsInt(0), -1);
}

TEST(CoreArray, ObjectAdoptedElsewhereIsRefusedNotDeletedTwice) {
    int deleted = 0;
    {
        PdfArray first, second;
        PdfDictionary dict;
        auto* item = new CountedNumber(3, &deleted);
        first.Add(item);
        // An item adopted by the first array is refused by the second, by the index form, and by
        // its own array again. Because it has an owner, the refusal does not delete it.
        EXPECT_EQ(Raised([&] { second.Add(item); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(Raised([&] { second.Add(item, 0); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(Raised([&] { first.Add(item); }).GetCode(), PDF_ERR_INVALID);  // not twice in the same array either
        auto* value = new CountedNumber(4, &deleted);
        // A value held by a dictionary counts as owned too, so an array refuses it the same way.
        dict.AddElement("V", value);
        EXPECT_EQ(Raised([&] { second.Add(value); }).GetCode(), PDF_ERR_INVALID);
        EXPECT_EQ(second.GetCount(), 0);
        EXPECT_EQ(first.GetCount(), 1);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 2);  // each once, by its one owner
}

TEST(CoreArray, GetItemResolutionAndConversions) {
    PdfXref xref(nullptr);
    auto* real = new PdfReal(300.75);
    xref.AddObject(real);  // 1
    PdfArray array(&xref);
    array.Add(new PdfReal(612.9));
    array.Add(new PdfReal(-0.5));
    array.Add(new PdfNumber(792));
    array.Add(new PdfName("N"));
    array.Add(real);  // by reference
    PdfReference lost(77);
    array.Add(&lost);  // the array makes its own reference; this one stays the caller's
    // A real read as int drops its fraction: 612.9 gives 612 and -0.5 gives 0. An integer number
    // reads back exactly as a real.
    EXPECT_EQ(array.GetItemAsInt(0), 612);
    EXPECT_EQ(array.GetItemAsInt(1), 0);
    EXPECT_EQ(array.GetItemAsInt(2), 792);
    EXPECT_EQ(array.GetItemAsReal(2), 792.0);
    EXPECT_EQ(array.GetItemAsReal(0), 612.9);
    // A name is not a number, so both conversions give 0 instead of raising.
    EXPECT_EQ(array.GetItemAsInt(3), 0);
    EXPECT_EQ(array.GetItemAsReal(3), 0.0);
    // The reference at index 4 resolves through the table to the real 300.75, which reads as 300.
    EXPECT_EQ(array.GetItemAsInt(4), 300);
    // Object 77 is not in the table, so its reference resolves to null and reads as 0.
    EXPECT_EQ(array.GetItem(5), nullptr);
    EXPECT_EQ(array.GetItemAsInt(5), 0);
    // Indices -1 and 6 lie outside the six items and give null or 0.
    EXPECT_EQ(array.GetItem(-1), nullptr);
    EXPECT_EQ(array.GetItem(6), nullptr);
    EXPECT_EQ(array.GetItemAsInt(6), 0);
    EXPECT_EQ(array.GetItemAsReal(-1), 0.0);
    EXPECT_EQ(array.GetXref(), &xref);

    // Built without a table, a reference resolves to nothing.
    PdfArray bare;
    bare.Add(real);
    EXPECT_EQ(bare.GetCount(), 1);
    EXPECT_EQ(bare.GetItem(0), nullptr);
    // The item is still written under the real's number, even though this array cannot read it
    // back.
    EXPECT_EQ(Written(bare), "[1 0 R ]");
}

TEST(CoreArray, IndirectObjectStoredInPlaceRaisesWithItsFullAddress) {
    PdfArray array;
    auto* item = new PdfNumber(1);
    array.Add(item);
    item->SetObjectId(5);  // what the array itself never does
    // An item stored in place that carries an object number is neither a direct item nor a
    // reference. GetItem raises PDF_ERR_UNWRITABLE, and the message gives the item's address in
    // upper-case hex.
    PdfException e = Raised([&] { array.GetItem(0); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_UNWRITABLE);
    char expected[128];
    std::snprintf(expected, sizeof expected, "ERROR: PdfArray::GetItem[0] unknown object at[%" PRIXPTR "]",
                  reinterpret_cast<uintptr_t>(item));
    EXPECT_STREQ(e.what(), expected);
    // Set back to -1, the id that direct items carry, before the array goes out of scope and
    // deletes its item.
    item->SetObjectId(-1);
}

TEST(CoreArray, ClearDeletesEveryItem) {
    int deleted = 0;
    PdfArray array;
    for (int i = 0; i < 25; ++i) array.Add(new CountedNumber(i, &deleted));
    // Clear deletes all 25 items and leaves the array usable: a later Add is written as its only
    // item.
    array.Clear();
    EXPECT_EQ(deleted, 25);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(Written(array), "[]");
    array.Add(new CountedNumber(1, &deleted));
    EXPECT_EQ(Written(array), "[1 ]");
    PdfArray never;
    // Clearing an array that never held an item does nothing.
    never.Clear();
    EXPECT_EQ(never.GetCount(), 0);
}

TEST(CoreArray, RemoveDeletesOneItemAndKeepsAnIndirectObject) {
    int deleted = 0;
    PdfXref xref(nullptr);
    auto* target = new PdfNumber(9);
    xref.AddObject(target);
    PdfArray array(&xref);
    array.Add(new CountedNumber(1, &deleted));
    array.Add(target);
    array.Add(new CountedNumber(3, &deleted));
    // -1 and 3 lie outside the three items, so nothing is removed or deleted.
    for (int outside : {-1, 3}) array.Remove(outside);
    EXPECT_EQ(Written(array), "[1 1 0 R 3 ]");
    array.Remove(1);  // only the array's own reference goes
    EXPECT_EQ(xref.FindObject(1), target);
    // Only the counted number at index 0 is deleted. The one written as 3 stays.
    array.Remove(0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Written(array), "[3 ]");
}

TEST(CoreArray, EncryptorRestartsForEachItem) {
    const unsigned char key[5] = {9, 9, 9, 9, 1};
    PdfArray array;
    array.Add(new PdfText("one"));
    array.Add(new PdfNumber(5));
    array.Add(new PdfText("two"));
    // Enciphered strings are written as hex in angle brackets, while the number 5 between them
    // stays plain.
    PdfEncryptor engine(key);
    engine.SetObjectId(3, 0);
    // Each string is enciphered from the start of the object's key stream.
    EXPECT_EQ(Written(array, &engine),
              "[<" + Hex(Crypted(key, 3, "one")) + "> 5 <" + Hex(Crypted(key, 3, "two")) + "> ]");
}

// ---- PdfDictionary ----

TEST(CoreDictionary, WrittenForms) {
    PdfDictionary empty;
    EXPECT_EQ(Written(empty), "<<\r\n>>");
    PdfXref xref(nullptr);
    auto* parent = new PdfDictionary(&xref);
    // The parent becomes object 1 and the plain number becomes object 2. The page uses only the
    // parent, written as 1 0 R.
    xref.AddObject(parent);
    xref.AddObject(new PdfNumber(0));
    PdfDictionary page(&xref);
    // /Type is written first because it was set first. Keys keep the order in which they were
    // added.
    page.SetTypeName("Page");
    page.AddElement("Parent", parent);
    EXPECT_EQ(Written(page), "<<\r\n/Type /Page\r\n/Parent 1 0 R\r\n>>");
    // A key with a space is escaped as #20, like a name, and the nested dictionary is written
    // inline on its own CRLF lines.
    page.AddElement("Odd Key", new PdfText("v"));
    auto* inner = new PdfDictionary;
    inner->AddElement("N", new PdfNumber(1));
    page.AddElement("Sub", inner);
    EXPECT_EQ(Written(page), "<<\r\n/Type /Page\r\n/Parent 1 0 R\r\n/Odd#20Key (v)\r\n/Sub <<\r\n/N 1\r\n>>\r\n>>");
}

TEST(CoreDictionary, LookupsAndResolution) {
    PdfXref xref(nullptr);
    auto* title = new PdfText("Title");
    xref.AddObject(title);  // 1
    PdfDictionary dict(&xref);
    dict.AddElement("Type", new PdfName("Catalog"));
    dict.AddElement("T", title);
    dict.AddElement("Direct", new PdfText("here"));
    PdfReference lost(50);
    dict.AddElement("Lost", &lost);  // copied as a new reference
    EXPECT_EQ(dict.GetCount(), 4);
    // IsType compares the /Type name case-sensitively, and a null name simply gives false.
    EXPECT_TRUE(dict.IsType("Catalog"));
    EXPECT_FALSE(dict.IsType("catalog"));
    EXPECT_FALSE(dict.IsType(nullptr));
    EXPECT_EQ(dict.GetElement("T"), title);
    // GetTextValue follows the reference to the text object and reads a direct text too. It gives
    // null for a name, just as GetNameValue gives null for a text.
    EXPECT_STREQ(dict.GetTextValue("T"), "Title");
    EXPECT_STREQ(dict.GetTextValue("Direct"), "here");
    EXPECT_EQ(dict.GetTextValue("Type"), nullptr);
    EXPECT_STREQ(dict.GetNameValue("Type"), "Catalog");
    EXPECT_EQ(dict.GetNameValue("T"), nullptr);
    // A reference to a number missing from the table resolves to null, the same as an absent key.
    EXPECT_EQ(dict.GetElement("Lost"), nullptr);
    EXPECT_EQ(dict.GetElement("Missing"), nullptr);
    EXPECT_EQ(dict.GetElement("type"), nullptr);  // case-sensitive
    EXPECT_EQ(dict.FindElement("type"), nullptr);
    ASSERT_NE(dict.FindElement("T"), nullptr);
    // FindElement returns the element itself, whose stored value is the reference. GetElement
    // resolves it to the target.
    EXPECT_EQ(dict.FindElement("T")->GetValue()->GetObjectClass(), PDF_OBJECT_CLASS_REFERENCE);
    // Keys stay in insertion order, so index 1 is T. Indices outside 0..3 give null.
    EXPECT_STREQ(dict.GetKeyAt(1), "T");
    EXPECT_EQ(dict.GetKeyAt(4), nullptr);
    EXPECT_EQ(dict.GetKeyAt(-1), nullptr);
    EXPECT_EQ(dict.GetElementAt(4), nullptr);
    EXPECT_EQ(dict.GetXref(), &xref);

    PdfDictionary bare;  // no table: references resolve to nothing
    bare.AddElement("T", title);
    EXPECT_EQ(bare.GetElement("T"), nullptr);
    EXPECT_EQ(bare.GetTextValue("T"), nullptr);
    PdfDictionary never;
    EXPECT_EQ(never.GetCount(), 0);
    EXPECT_EQ(never.FindElement("X"), nullptr);
    EXPECT_EQ(never.GetKeyAt(0), nullptr);
    // Removing from an empty dictionary, by key or by index, does nothing.
    never.RemoveElement("X");
    never.RemoveElement(0);
}

TEST(CoreDictionary, ReplacedKeyMovesToTheEndAndOldValueIsDeleted) {
    int deleted = 0;
    PdfDictionary dict;
    dict.AddElement("Length", new CountedNumber(1, &deleted));
    dict.AddElement("Type", new PdfName("XObject"));
    // Setting Length again deletes the old value at once and moves the key behind Type, so the
    // order follows the last set.
    dict.AddElement("Length", new CountedNumber(2, &deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(dict.GetCount(), 2);
    EXPECT_EQ(Written(dict), "<<\r\n/Type /XObject\r\n/Length 2\r\n>>");
}

TEST(CoreDictionary, ResettingTheSameValueOnlyMovesIt) {
    int deleted = 0;
    PdfDictionary dict;
    auto* value = new CountedNumber(5, &deleted);
    dict.AddElement("A", value);
    dict.AddElement("B", new PdfNumber(6));
    // Handing back the object already stored under A is neither refused as owned nor deleted; the
    // key only moves to the end.
    dict.AddElement("A", dict.GetElement("A"));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(dict.GetElement("A"), value);
    EXPECT_EQ(Written(dict), "<<\r\n/B 6\r\n/A 5\r\n>>");
    // The same for a reference value the dictionary holds itself.
    PdfXref xref(nullptr);
    auto* target = new PdfNumber(1);
    xref.AddObject(target);
    PdfDictionary refs(&xref);
    refs.AddElement("R", target);
    refs.AddElement("S", new PdfNumber(2));
    // Passing the dictionary's own stored reference works the same way: R moves behind S and still
    // points to object 1.
    refs.AddElement("R", refs.FindElement("R")->GetValue());
    EXPECT_EQ(Written(refs), "<<\r\n/S 2\r\n/R 1 0 R\r\n>>");
}

TEST(CoreDictionary, KeyTakenFromTheDictionaryItself) {
    PdfDictionary dict;
    dict.AddElement("Contents", new PdfNumber(1));
    dict.AddElement("Other", new PdfNumber(2));
    dict.AddElement(dict.GetKeyAt(0), new PdfNumber(3));  // the key text goes with its element
    EXPECT_EQ(Written(dict), "<<\r\n/Other 2\r\n/Contents 3\r\n>>");
}

TEST(CoreDictionary, LongKeysAreComparedAfterTheCut) {
    std::string longA(200, 'k'), longB(200, 'k');
    longB[150] = 'X';  // differs only past the 127th character
    PdfDictionary dict;
    // Keys are cut to 127 characters, so both long keys become one key. The second add replaces
    // the first value, which leaves a count of 1 and the value 2.
    dict.AddElement(longA.c_str(), new PdfNumber(1));
    dict.AddElement(longB.c_str(), new PdfNumber(2));
    EXPECT_EQ(dict.GetCount(), 1);
    ASSERT_NE(dict.FindElement(longA.c_str()), nullptr);
    EXPECT_EQ(static_cast<PdfNumber*>(dict.GetElement(longA.c_str()))->GetValue(), 2);
    // The key kept is the first 127 characters, and that is what is written.
    EXPECT_EQ(std::string(dict.GetKeyAt(0)), longA.substr(0, 127));
    EXPECT_EQ(Written(dict), "<<\r\n/" + longA.substr(0, 127) + " 2\r\n>>");
    // Removing by the other long key finds the element too, because lookups are cut the same way.
    dict.RemoveElement(longB.c_str());
    EXPECT_EQ(dict.GetCount(), 0);
}

TEST(CoreDictionary, OwnedValueRefusedBeforeAnythingIsRemoved) {
    int deleted = 0;
    {
        PdfDictionary first;
        // The 12 given here is the id that the refusal message reports.
        PdfDictionary second(12, nullptr);
        auto* shared = new CountedNumber(1, &deleted);
        first.AddElement("V", shared);
        second.AddElement("V", new CountedNumber(2, &deleted));
        // The refusal deletes neither the shared number nor the old value under second's V. Each
        // is deleted once when its dictionary goes.
        PdfException e = Raised([&] { second.AddElement("V", shared); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "this object(id=12) is owned by another object.");  // the receiving dictionary
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(first.GetElement("V"), shared);
        EXPECT_EQ(Written(second), "<<\r\n/V 2\r\n>>");  // its old element is kept
    }
    EXPECT_EQ(deleted, 2);
}

TEST(CoreDictionary, NullKeyOrValueRefused) {
    int deleted = 0;
    PdfDictionary dict;
    dict.AddElement("K", new PdfNumber(1));
    // A null value is refused, and the value already under K stays.
    EXPECT_EQ(Raised([&] { dict.AddElement("K", nullptr); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(Raised([&] { dict.AddElement(nullptr, new CountedNumber(2, &deleted)); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(deleted, 1);  // handed over, so deleted on refusal
    EXPECT_EQ(Written(dict), "<<\r\n/K 1\r\n>>");
}

TEST(CoreDictionary, LimitOf4095Elements) {
    PdfDictionary dict;
    // Keys K0 to K4094 fill the dictionary up to its limit of 4095.
    char key[16];
    for (int i = 0; i < 4095; ++i) {
        std::snprintf(key, sizeof key, "K%d", i);
        dict.AddElement(key, new PdfNumber(i));
    }
    EXPECT_EQ(dict.GetCount(), 4095);
    for (const char* k : {"New", "K7"}) {  // also a key already present
        int deleted = 0;
        // At the limit, even replacing K7, which would not raise the count, is refused. The handed
        // value is deleted, and K7 keeps 7.
        PdfException e = Raised([&] { dict.AddElement(k, new CountedNumber(1, &deleted)); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID) << k;
        EXPECT_STREQ(e.what(), "ERROR: PdfDictionary::AddElement --number of items is over [4095].\n");
        EXPECT_EQ(deleted, 1) << k;
    }
    EXPECT_EQ(static_cast<PdfNumber*>(dict.GetElement("K7"))->GetValue(), 7);
    EXPECT_EQ(dict.GetCount(), 4095);
}

TEST(CoreDictionary, ValueHeldInsideTheReplacedValue) {
    // The new value is a reference that lives in the old value's own
    // dictionary: it must be read before the old element goes.
    PdfXref xref(nullptr);
    auto* target = new PdfNumber(1);
    xref.AddObject(target);
    PdfDictionary outer(&xref);
    auto* inner = new PdfDictionary(&xref);
    inner->AddElement("R", target);
    outer.AddElement("X", inner);
    // After the replace, the old inner dictionary is gone along with its reference, yet X holds a
    // reference of its own that still resolves to object 1.
    outer.AddElement("X", inner->FindElement("R")->GetValue());
    EXPECT_EQ(outer.GetElement("X"), target);
    EXPECT_EQ(Written(outer), "<<\r\n/X 1 0 R\r\n>>");
}

TEST(CoreDictionary, RemoveByKeyAndIndex) {
    int deleted = 0;
    PdfDictionary dict;
    for (const char* k : {"A", "B", "C", "D"}) dict.AddElement(k, new CountedNumber(1, &deleted));
    // B goes by key, then A by index 0. Z and the indices 9 and -1 match nothing. So 2 of the 4
    // numbers are deleted, and C and D remain in order.
    dict.RemoveElement("B");
    dict.RemoveElement("Z");
    dict.RemoveElement(0);
    dict.RemoveElement(9);
    dict.RemoveElement(-1);
    EXPECT_EQ(deleted, 2);
    EXPECT_STREQ(dict.GetKeyAt(0), "C");
    EXPECT_STREQ(dict.GetKeyAt(1), "D");
}

// From some size on a dictionary finds keys and values through an index of its own. After
// every step of each case, on a small dictionary, on one that grows past that size during the
// case and on one past it from the start, the keys in order, the written bytes, every key's
// value and every object's first key are those of a model searched in order.
TEST(CoreDictionary, EveryChangeKeepsLookupsAsASearchInOrderGivesThem) {
    // Each op stands for one dictionary call: add a table object, add a new direct number, set a
    // key again to its own value, remove by key, or remove by the model's position.
    enum Op { kAdd, kAddDirect, kSetAgain, kRemove, kRemoveAt };
    struct Step {
        Op op;
        const char* key;
        int object;  // kAdd: 0 to 3 our objects, 4 another table's object numbered as our 0
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"under two keys, the first removed", {{kAdd, "A", 0}, {kAdd, "B", 0}, {kRemove, "A", 0}}},
        {"under two keys, the first removed by position",
         {{kAdd, "A", 0}, {kAdd, "B", 0}, {kAdd, "C", 1}, {kRemoveAt, "A", 0}}},
        {"under two keys, each set again", {{kAdd, "A", 0}, {kAdd, "B", 0}, {kSetAgain, "A", 0}, {kSetAgain, "B", 0}}},
        {"keys given other objects", {{kAdd, "A", 0}, {kAdd, "B", 1}, {kAdd, "A", 1}, {kAdd, "B", 0}}},
        {"removed and added again",
         {{kAdd, "A", 0}, {kAdd, "B", 1}, {kRemove, "A", 0}, {kAdd, "A", 0}, {kRemove, "B", 0}, {kAdd, "B", 2}}},
        {"a direct value, then an object in its place",
         {{kAddDirect, "D", 0}, {kAdd, "E", 0}, {kAdd, "D", 0}, {kRemove, "E", 0}}},
        {"a direct value set again", {{kAddDirect, "D", 0}, {kAddDirect, "E", 0}, {kSetAgain, "D", 0}, {kRemove, "E", 0}}},
        {"another table's object of one of our numbers", {{kAdd, "A", 4}, {kAdd, "B", 0}, {kRemove, "A", 0}}},
        {"one object under many keys",
         {{kAdd, "A", 2}, {kAdd, "B", 2}, {kAdd, "C", 2}, {kAdd, "D", 2}, {kRemove, "B", 0}, {kSetAgain, "A", 0},
          {kRemoveAt, "C", 0}}},
        {"the first elements removed", {{kAdd, "A", 3}, {kRemoveAt, "Fill0", 0}, {kRemove, "Fill1", 0}, {kAdd, "Fill0", 3}}},
    };
    // One entry of the model: the key, the object its value should resolve to, and the text
    // expected after the key when written.
    struct Entry {
        std::string key;
        const PdfObject* target;  // what the value resolves to
        std::string written;
    };
    // The three filler counts give, in order, the three sizes named in the comment above the test.
    for (int filler : {0, 29, 40}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", after " + std::to_string(filler) + " elements");
            PdfXref xref(nullptr);
            std::vector<PdfObject*> ours;
            for (int i = 0; i < 4; i++) {
                ours.push_back(new PdfNumber(100 + i));
                xref.AddObject(ours.back());
            }
            PdfXref otherTable(nullptr);
            PdfObject* foreign = new PdfNumber(7);
            otherTable.AddObject(foreign);
            // The other table's only object has the same number as ours[0], so a lookup by number
            // alone would confuse the two. This check holds that precondition.
            ASSERT_EQ(foreign->GetObjectId(), ours[0]->GetObjectId());

            PdfDictionary dict(&xref);
            std::vector<Entry> model;
            // Linear search in the model: the key's index, or -1.
            auto position = [&](const std::string& key) {
                for (size_t i = 0; i < model.size(); i++)
                    if (model[i].key == key)
                        return static_cast<int>(i);
                return -1;
            };
            // Mirrors a set on the dictionary: an existing key is taken out and put back at the
            // end with its new value.
            auto append = [&](const std::string& key, const PdfObject* target, const std::string& written) {
                int at = position(key);
                if (at >= 0)
                    model.erase(model.begin() + at);
                model.push_back({key, target, written});
            };
            // Fill0, Fill1 and so on hold direct numbers, each written as its own value.
            for (int i = 0; i < filler; i++) {
                PdfObject* value = new PdfNumber(i);
                dict.AddElement(("Fill" + std::to_string(i)).c_str(), value);
                append("Fill" + std::to_string(i), value, std::to_string(i));
            }
            int directs = 0;
            for (const Step& step : c.steps) {
                int at = position(step.key);
                switch (step.op) {
                case kAdd: {
                    PdfObject* object = step.object < 4 ? ours[static_cast<size_t>(step.object)] : foreign;
                    dict.AddElement(step.key, object);
                    // The dictionary stores the foreign object as a reference by number, and in
                    // our table that number is ours[0]. So the model targets ours[0] and writes
                    // the shared number.
                    append(step.key, step.object < 4 ? object : ours[0],
                           std::to_string(object->GetObjectId()) + " 0 R");
                    break;
                }
                case kAddDirect: {
                    // Direct values count up from 500, so each is written and resolved distinctly.
                    PdfObject* value = new PdfNumber(500 + directs);
                    dict.AddElement(step.key, value);
                    append(step.key, value, std::to_string(500 + directs));
                    directs++;
                    break;
                }
                case kSetAgain: {
                    // Setting again needs the key present. The model moves its entry to the end
                    // unchanged.
                    ASSERT_GE(at, 0);
                    dict.AddElement(step.key, dict.FindElement(step.key)->GetValue());
                    Entry moved = model[static_cast<size_t>(at)];
                    model.erase(model.begin() + at);
                    model.push_back(moved);
                    break;
                }
                case kRemove:
                    dict.RemoveElement(step.key);
                    if (at >= 0)
                        model.erase(model.begin() + at);
                    break;
                case kRemoveAt:  // a key the dictionary lacks (no filler): nothing
                    if (at >= 0) {
                        dict.RemoveElement(at);
                        model.erase(model.begin() + at);
                    }
                    break;
                }

                // The expected bytes are built from the model in its order, one CRLF line per
                // element.
                std::string bytes = "<<\r\n";
                ASSERT_EQ(dict.GetCount(), static_cast<int>(model.size()));
                for (size_t i = 0; i < model.size(); i++) {
                    EXPECT_STREQ(dict.GetKeyAt(static_cast<int>(i)), model[i].key.c_str()) << i;
                    bytes += "/" + model[i].key + " " + model[i].written + "\r\n";
                }
                EXPECT_EQ(Written(dict), bytes + ">>");
                // The probed keys include ones no case uses, and Fill39, which exists only with 40
                // fillers.
                std::vector<std::string> keys = {"A", "B", "C", "D", "E", "Fill0", "Fill1", "Fill39", "Absent"};
                for (const std::string& key : keys) {
                    int expected = position(key);
                    // FindElement must give the element at the model's position. GetElement must
                    // give the object that the model's value resolves to.
                    EXPECT_EQ(dict.FindElement(key.c_str()), expected >= 0 ? dict.GetElementAt(expected) : nullptr)
                        << key;
                    EXPECT_EQ(dict.GetElement(key.c_str()), expected >= 0 ? model[static_cast<size_t>(expected)].target
                                                                         : nullptr)
                        << key;
                }
                // Every object a value might resolve to is probed, including the direct values
                // held at this step.
                std::vector<const PdfObject*> objects(ours.begin(), ours.end());
                objects.push_back(foreign);
                for (const Entry& entry : model)
                    objects.push_back(entry.target);  // the direct values held now
                for (const PdfObject* object : objects) {
                    // The expected key is the first one in model order whose value resolves to the
                    // object, or none. The foreign object never matches, since the model never
                    // targets it.
                    const char* expected = nullptr;
                    for (const Entry& entry : model) {
                        if (entry.target == object) {
                            expected = entry.key.c_str();
                            break;
                        }
                    }
                    const char* found = dict.FindKeyOf(object);
                    EXPECT_EQ(found != nullptr ? std::string(found) : "(none)",
                              expected != nullptr ? std::string(expected) : "(none)");
                }
            }
        }
    }
}

TEST(CoreDictionary, EncryptorRestartsAfterEachValueNotAfterKeys) {
    const unsigned char key[5] = {2, 4, 6, 8, 10};
    PdfDictionary dict;
    dict.AddElement("A", new PdfText("alpha"));
    dict.AddElement("N", new PdfName("Plain"));
    dict.AddElement("B", new PdfText("beta"));
    PdfEncryptor engine(key);
    engine.SetObjectId(6, 0);
    // Only the two text values are enciphered, each from the start of object 6's key stream. The
    // keys and the name /Plain are written plainly.
    EXPECT_EQ(Written(dict, &engine), "<<\r\n/A <" + Hex(Crypted(key, 6, "alpha")) + ">\r\n/N /Plain\r\n/B <" +
                                          Hex(Crypted(key, 6, "beta")) + ">\r\n>>");
}

// ---- PdfStream ----

std::string WriteAll(PdfXref& xref, PdfEncryptor* encryptor = nullptr) {
    PdfMemStream out;
    xref.WriteToStream(out, encryptor);
    std::string all = MemStreamBytes(out);
    // GetOffset after the write is taken as the length of the object bytes, so the cross-reference
    // part that follows is cut off.
    return all.substr(0, static_cast<size_t>(xref.GetOffset()));  // the objects only
}

TEST(CoreStream, GetDataCreatesBufferAndEmptyFilter) {
    PdfXref xref(nullptr);
    PdfStream stream(&xref);
    EXPECT_FALSE(stream.HasData());
    EXPECT_EQ(stream.GetCount(), 0);
    // The first GetData creates the buffer with block size 1024, and later calls return that same
    // buffer. It also adds an empty Filter array.
    PdfMemStream* data = stream.GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(stream.GetData(), data);
    EXPECT_TRUE(stream.HasData());
    EXPECT_EQ(data->GetBlockSize(), 1024);
    ASSERT_NE(stream.GetElement("Filter"), nullptr);
    EXPECT_EQ(stream.GetElement("Filter")->GetType(), PDF_OBJECT_TYPE_ARRAY);
    EXPECT_EQ(stream.GetType(), PDF_OBJECT_TYPE_STREAM);
}

TEST(CoreStream, FilterBits) {
    PdfStream stream(nullptr);
    // Only known filter bits are kept: Flate or-ed with 1, 4 and 16 reads back as Flate alone.
    stream.AddFilter(PDF_STREAM_FILTER_FLATE_DECODE | 1 | 4 | 16);
    EXPECT_EQ(stream.GetFilters(), PDF_STREAM_FILTER_FLATE_DECODE);
    stream.AddFilter(PDF_STREAM_FILTER_DCT_DECODE);
    // 10 holds both filter bits, since removing Flate leaves DCT alone.
    EXPECT_EQ(stream.GetFilters(), 10);
    stream.RemoveFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    EXPECT_EQ(stream.GetFilters(), PDF_STREAM_FILTER_DCT_DECODE);
}

TEST(CoreStream, WithoutBufferOnlyTheDictionary) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->SetTypeName("XObject");
    stream->AddElement("Length", new PdfNumber(99));
    stream->AddElement("Filter", new PdfName("FlateDecode"));
    stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    // Without a buffer, only the dictionary is written. The hand-set Length and Filter entries and
    // the Flate bit are dropped, and no stream section follows.
    EXPECT_EQ(WriteAll(xref), "1 0 obj\r\n<<\r\n/Type /XObject\r\n>>\r\nendobj\r\n");
    // The count stays 2, one less than after a write with data, so no Length object was made.
    EXPECT_EQ(xref.GetCount(), 2);
}

TEST(CoreStream, EmptyBufferIsARealZeroLengthStream) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->GetData();
    stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);  // nothing to decode: no Filter
    // An empty buffer still writes stream and endstream, with Length as object 2 holding 0.
    EXPECT_EQ(WriteAll(xref),
              "1 0 obj\r\n<<\r\n/Length 2 0 R\r\n>>\r\nstream\r\nendstream\r\nendobj\r\n"
              "2 0 obj\r\n0\r\nendobj\r\n");
}

TEST(CoreStream, PlainDataByteForByte) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->GetData()->Write("HELLO", 5);
    // The data follows the CRLF after "stream" and is followed directly by "endstream", with no
    // line end of its own.
    EXPECT_EQ(WriteAll(xref),
              "1 0 obj\r\n<<\r\n/Length 2 0 R\r\n>>\r\nstream\r\nHELLOendstream\r\nendobj\r\n"
              "2 0 obj\r\n5\r\nendobj\r\n");
    // The write added the Length object, so the count went from 2 to 3.
    EXPECT_EQ(xref.GetCount(), 3);
}

TEST(CoreStream, FilterNamesInOrderAndStandLast) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->GetData()->Write("\xFF\xD8", 2);
    stream->AddFilter(PDF_STREAM_FILTER_DCT_DECODE);
    stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    stream->SetTypeName("XObject");
    // The array lists Flate first even though DCT was added first. Length and Filter come after
    // /Type even though /Type was set later.
    std::string out = WriteAll(xref);
    const std::string head = "1 0 obj\r\n<<\r\n/Type /XObject\r\n/Length 2 0 R\r\n/Filter [/FlateDecode /DCTDecode ]\r\n>>"
                             "\r\nstream\r\n";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    size_t end = out.find("endstream\r\nendobj\r\n");
    ASSERT_NE(end, std::string::npos);
    // The body is deflated once, so inflating it gives back the two raw bytes unchanged.
    EXPECT_EQ(Inflate(out.substr(head.size(), end - head.size())), "\xFF\xD8");
}

TEST(CoreStream, DeflatedDataAndItsLength) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    std::string data;
    for (int i = 0; i < 400; ++i) data += "0 0 m " + std::to_string(i) + " 100 l S\n";
    stream->GetData()->Write(data.data(), static_cast<int>(data.size()));
    stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    std::string out = WriteAll(xref);
    const std::string head = "1 0 obj\r\n<<\r\n/Length 2 0 R\r\n/Filter [/FlateDecode ]\r\n>>\r\nstream\r\n";
    ASSERT_EQ(out.compare(0, head.size(), head), 0);
    // The body ends where "endstream" is followed by object 2, the Length object.
    size_t end = out.find("endstream\r\nendobj\r\n2 0 obj\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string compressed = out.substr(head.size(), end - head.size());
    EXPECT_EQ(Inflate(compressed), data);
    auto* length = static_cast<PdfNumber*>(xref.FindObject(2));
    EXPECT_EQ(length->GetValue(), static_cast<int>(compressed.size()));
    // 28 is the length of "endstream\r\nendobj\r\n2 0 obj\r\n" (9 + 2 + 6 + 2 + 7 + 2), so what
    // follows is the Length value and its endobj.
    EXPECT_EQ(out.substr(end + 28), std::to_string(compressed.size()) + "\r\nendobj\r\n");
}

TEST(CoreStream, LengthIsSettledOnceAndReused) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->AddElement("Length", new PdfNumber(1234));  // direct: replaced at the first write
    stream->GetData()->Write("abc", 3);
    WriteAll(xref);
    // The first write replaced the direct Length with object 2, holding the byte count 3.
    ASSERT_EQ(xref.GetCount(), 3);
    PdfObject* length = stream->GetElement("Length");
    EXPECT_EQ(length, xref.FindObject(2));
    EXPECT_EQ(static_cast<PdfNumber*>(length)->GetValue(), 3);
    // A second write keeps that Length object and writes the new count.
    stream->GetData()->Write("defg", 4);
    std::string second = WriteAll(xref);
    EXPECT_EQ(xref.GetCount(), 3);
    EXPECT_EQ(stream->GetElement("Length"), length);
    EXPECT_EQ(static_cast<PdfNumber*>(length)->GetValue(), 7);
    EXPECT_NE(second.find("2 0 obj\r\n7\r\nendobj\r\n"), std::string::npos);
}

TEST(CoreStream, UnusableIndirectLengthIsReplacedNotDowncast) {
    struct Case {
        const char* what;
        bool below;       // numbered below the stream
        bool isNumber;    // a PdfNumber, or some other object
    };
    // Together with the next test, this shows an indirect Length is kept only when it is a number
    // numbered above the stream. Here a name above, a number below and a name below are each
    // replaced by a new number, object 3.
    for (Case c : {Case{"a name above the stream", false, false}, Case{"a number below the stream", true, true},
                   Case{"a name below the stream", true, false}}) {
        PdfXref xref(nullptr);
        // The cast gives both branches of the conditional a common type.
        PdfObject* old = c.isNumber ? static_cast<PdfObject*>(new PdfNumber(55)) : new PdfName("NotANumber");
        auto* stream = new PdfStream(&xref);
        if (c.below) xref.AddObject(old);
        xref.AddObject(stream);
        if (!c.below) xref.AddObject(old);
        stream->AddElement("Length", old);
        stream->GetData()->Write("12345678", 8);
        std::string out = WriteAll(xref);
        ASSERT_EQ(xref.GetCount(), 4) << c.what;
        PdfObject* length = stream->GetElement("Length");
        EXPECT_EQ(length, xref.FindObject(3)) << c.what;
        ASSERT_EQ(length->GetType(), PDF_OBJECT_TYPE_NUMBER);
        EXPECT_EQ(static_cast<PdfNumber*>(length)->GetValue(), 8);
        // The replaced object stays in the table, untouched, and is still written.
        EXPECT_EQ(xref.FindObject(old->GetObjectId()), old);
        if (c.isNumber) {
            EXPECT_EQ(static_cast<PdfNumber*>(old)->GetValue(), 55);
        } else {
            EXPECT_STREQ(static_cast<PdfName*>(old)->GetValue(), "NotANumber");
        }
        EXPECT_NE(out.find("3 0 obj\r\n8\r\nendobj\r\n"), std::string::npos) << c.what;
    }
}

TEST(CoreStream, IndirectNumberAboveTheStreamIsKept) {
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    auto* length = new PdfNumber(0);
    xref.AddObject(length);
    stream->AddElement("Length", length);
    stream->GetData()->Write("xyz", 3);
    EXPECT_EQ(WriteAll(xref), "1 0 obj\r\n<<\r\n/Length 2 0 R\r\n>>\r\nstream\r\nxyzendstream\r\nendobj\r\n"
                              "2 0 obj\r\n3\r\nendobj\r\n");
    EXPECT_EQ(xref.GetCount(), 3);
}

TEST(CoreStream, DataWithoutTableRaises) {
    PdfStream stream(nullptr);
    stream.GetData()->Write("data", 4);
    PdfMemStream out;
    // Data needs its Length as an object in a table, so without a table the write raises
    // PDF_ERR_MISSING.
    EXPECT_EQ(Raised([&] { stream.WriteToStream(&out, nullptr); }).GetCode(), PDF_ERR_MISSING);
    // No buffer: no Length is needed, so no table either.
    PdfStream bare(nullptr);
    bare.SetTypeName("X");
    EXPECT_EQ(Written(bare), "<<\r\n/Type /X\r\n>>");
}

TEST(CoreStream, OutputErrorLeavesTheOldLength) {
    class Failing : public PdfOutputStream {
    public:
        // Accepts writes until 60 bytes in all, then raises a file error, so the write fails
        // partway through the 500-byte body.
        int Write(const void*, int length) override {
            if (GetWrittenSize() + length > 60) throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", 28);
            AddWritten(length);
            return length;
        }
    };
    PdfXref xref(nullptr);
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);
    stream->GetData()->Write(std::string(500, 'd').data(), 500);
    Failing out;
    EXPECT_EQ(Raised([&] { xref.WriteToStream(out, nullptr); }).GetCode(), PDF_ERR_FILE);
    ASSERT_NE(xref.FindObject(2), nullptr);
    // Object 2, the Length made for this write, still holds 0: the count was not stored after the
    // failed body.
    EXPECT_EQ(static_cast<PdfNumber*>(xref.FindObject(2))->GetValue(), 0);
}

// Data held deflated (PackData, SetData) must reach the file byte for byte as the deflate at
// write time makes it, plain and enciphered, at every write.
struct StreamDoc {
    PdfXref xref{nullptr};
    PdfStream* stream;
    // Makes a text object 1 and the stream object 2, with a Title entry, the given data and the
    // Flate filter. A plain copy and a packed copy can then be written and compared.
    explicit StreamDoc(const std::string& data) {
        xref.AddObject(new PdfText("first object"));
        stream = new PdfStream(&xref);
        xref.AddObject(stream);  // 2
        stream->AddElement("Title", new PdfText("inside"));
        stream->GetData()->Write(data.data(), static_cast<int>(data.size()));
        stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    }
};

// Long runs and busy stretches, as a grey page has them.
std::string PageLike(size_t n) {
    std::string s;
    // 1500 bytes of 0xFF alternate with 1500 bytes of (i * 131) >> 3 cut to a char. The result
    // depends only on n, so two copies are equal.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 3000 < 1500 ? 0xFF : (i * 131) >> 3);
    return s;
}

// One fixed key, so engines made from it start in the same state and give the same output.
const unsigned char kPackKey[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};

TEST(CoreStream, PackedDataIsWrittenAsTheWriterWouldDeflateIt) {
    // Sizes run from one byte to 300000 bytes, two of them page-like.
    const std::string cases[] = {"x", std::string(1024, 'a'), PageLike(2049), PageLike(300000)};
    for (const std::string& data : cases) {
        StreamDoc plain(data), packed(data);
        packed.stream->PackData();
        ASSERT_TRUE(packed.stream->IsDataDeflated());
        const std::string expected = WriteAll(plain.xref);
        // Written twice, to see that the first write neither used up nor changed the held
        // compressed bytes.
        EXPECT_EQ(WriteAll(packed.xref), expected) << data.size() << " bytes";
        EXPECT_EQ(WriteAll(packed.xref), expected) << "second write, " << data.size() << " bytes";
        PdfEncryptor a(kPackKey), b(kPackKey);
        // Two engines from the same key, so each write starts from the same cipher state.
        EXPECT_EQ(WriteAll(packed.xref, &a), WriteAll(plain.xref, &b)) << "enciphered, " << data.size() << " bytes";
        EXPECT_TRUE(packed.stream->IsDataDeflated());
    }
}

TEST(CoreStream, PackedDataHoldsOnlyTheCompressedBytes) {
    const std::string data = PageLike(300000);
    StreamDoc doc(data);
    doc.stream->PackData();
    PdfMemStream* held = doc.stream->TakeData();
    ASSERT_NE(held, nullptr);
    // TakeData hands the buffer to the caller, who must delete it.
    std::unique_ptr<PdfMemStream> owned(held);
    // The held buffer is under a quarter of the plain size, so only compressed bytes are kept, and
    // inflating them gives the data back.
    EXPECT_LT(held->GetSize(), static_cast<int>(data.size()) / 4);
    EXPECT_EQ(Inflate(MemStreamBytes(*held)), data);
}

TEST(CoreStream, PackLeavesStreamsItCannotHoldCompressed) {
    struct Case {
        const char* what;
        bool data;
        bool flate;
    };
    // PackData leaves the data plain when there is no Flate filter or no buffer, and the written
    // bytes do not change.
    for (Case c : {Case{"no FlateDecode", true, false}, Case{"no buffer", false, true}}) {
        PdfXref xref(nullptr);
        auto* stream = new PdfStream(&xref);
        xref.AddObject(stream);
        if (c.data) stream->GetData()->Write("HELLO", 5);
        if (c.flate) stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        const std::string before = WriteAll(xref);
        stream->PackData();
        EXPECT_FALSE(stream->IsDataDeflated()) << c.what;
        EXPECT_EQ(WriteAll(xref), before) << c.what;
    }
    // An empty buffer with Flate is not packed either, and it is written as an empty stream
    // section.
    StreamDoc empty("");
    empty.stream->PackData();
    EXPECT_FALSE(empty.stream->IsDataDeflated());
    EXPECT_NE(WriteAll(empty.xref).find("stream\r\nendstream"), std::string::npos);
}

// Whoever asks for the data again gets the plain bytes, and what is written follows.
TEST(CoreStream, PackedDataComesBackPlainWhenAskedFor) {
    const std::string data = PageLike(5000);
    {
        StreamDoc plain(data), packed(data);
        packed.stream->PackData();
        // GetData on packed data inflates it back into a plain buffer and clears the deflated
        // state. Later writes then deflate it as they do for the plain copy.
        PdfMemStream* back = packed.stream->GetData();
        EXPECT_FALSE(packed.stream->IsDataDeflated());
        EXPECT_EQ(MemStreamBytes(*back), data);
        back->Write("more", 4);
        plain.stream->GetData()->Write("more", 4);
        EXPECT_EQ(WriteAll(packed.xref), WriteAll(plain.xref));
    }
    {
        // FlateDecode taken away: the plain bytes are written, with no Filter.
        StreamDoc packed(data);
        packed.stream->PackData();
        packed.stream->RemoveFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        std::string out = WriteAll(packed.xref);
        EXPECT_EQ(out.find("/Filter"), std::string::npos);
        EXPECT_NE(out.find("stream\r\n" + data + "endstream"), std::string::npos);
    }
    {
        StreamDoc packed(data);
        packed.stream->PackData();
        // ClearData also drops the deflated state, leaving an empty plain buffer.
        packed.stream->ClearData();
        EXPECT_FALSE(packed.stream->IsDataDeflated());
        EXPECT_EQ(packed.stream->GetData()->GetSize(), 0);
    }
}

// The buffer can be compressed away from the stream (on another thread, say) and handed back.
TEST(CoreStream, DataTakenOutAndSetBackCompressed) {
    const std::string data = PageLike(70000);
    StreamDoc plain(data), moved(data);
    // TakeData leaves the stream with no buffer until SetData gives it one.
    std::unique_ptr<PdfMemStream> raw(moved.stream->TakeData());
    EXPECT_FALSE(moved.stream->HasData());
    auto* compressed = new PdfMemStream(1024);
    raw->DeflateToStream(compressed, nullptr);
    // true marks the buffer as already deflated. The enciphered write then matches the one that
    // deflates the plain copy.
    moved.stream->SetData(compressed, true);
    EXPECT_TRUE(moved.stream->IsDataDeflated());
    PdfEncryptor a(kPackKey), b(kPackKey);
    EXPECT_EQ(WriteAll(moved.xref, &a), WriteAll(plain.xref, &b));

    // Handed back plain, it is deflated at the write as before.
    StreamDoc back(data);
    back.stream->SetData(back.stream->TakeData(), false);
    EXPECT_EQ(WriteAll(back.xref), WriteAll(plain.xref));

    // A compressed buffer that is no zlib stream fails where it is read, not silently.
    StreamDoc broken(data);
    auto* junk = new PdfMemStream(1024);
    junk->Write("not zlib", 8);
    broken.stream->SetData(junk, true);
    EXPECT_EQ(Raised([&] { broken.stream->GetData(); }).GetCode(), PDF_ERR_COMPRESS);
}

TEST(CoreStream, EncryptedDeflatedDataDecryptsWithOneRc4Pass) {
    const unsigned char key[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    PdfXref xref(nullptr);
    xref.AddObject(new PdfText("first object"));
    auto* stream = new PdfStream(&xref);
    xref.AddObject(stream);  // 2
    std::string data;
    // 3000 letters that step through the alphabet by 7 each time.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
    stream->GetData()->Write(data.data(), 3000);
    stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    stream->AddElement("Title", new PdfText("inside"));
    PdfEncryptor engine(key);
    std::string out = WriteAll(xref, &engine);
    size_t start = out.find("stream\r\n");
    size_t end = out.find("endstream");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The body starts after the 8 bytes of "stream\r\n" and ends at "endstream".
    std::string body = out.substr(start + 8, end - start - 8);
    // One pass with object 2's key over the whole body gives the deflated data back, so the body
    // was enciphered after deflating and in one piece.
    EXPECT_EQ(Inflate(Crypted(key, 2, body)), data);
    // The Title text in the stream dictionary is enciphered with the same object key, from the
    // start of its stream.
    EXPECT_NE(out.find("/Title <" + Hex(Crypted(key, 2, "inside")) + ">"), std::string::npos);
    // Length object 3 holds the size of the enciphered body, which equals the deflated size since
    // the cipher keeps lengths.
    EXPECT_EQ(static_cast<PdfNumber*>(xref.FindObject(3))->GetValue(), static_cast<int>(body.size()));
}

}  // namespace
