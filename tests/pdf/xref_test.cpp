// The cross-reference table: numbering, ownership, refusals, the written
// section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::MemStreamBytes;
using pdftest::Raised;

// ---- numbering and lookup ----

TEST(CoreXref, NumbersInOrderOfAddition) {
    // A table made with no document starts with no entries at all: the free entry 0 does not exist
    // until something is added or the table is written, so GetCount is 0 and every lookup returns
    // null.
    PdfXref xref(nullptr);
    EXPECT_EQ(xref.GetCount(), 0);
    EXPECT_EQ(xref.GetEntry(0), nullptr);
    EXPECT_EQ(xref.FindObject(1), nullptr);
    EXPECT_EQ(xref.GetDoc(), nullptr);

    // AddObject stamps the number into the object and returns it. The first addition also creates
    // entry 0, so GetCount goes from 0 to 2 (entry 0 plus object 1), and after three objects it is
    // 4.
    auto* first = new PdfNumber(10);
    EXPECT_EQ(xref.AddObject(first), 1);
    EXPECT_EQ(first->GetObjectId(), 1);
    EXPECT_EQ(xref.GetCount(), 2);
    auto* second = new PdfName("Two");
    // Constructing a dictionary with the table does not number it: it gets number 3 only from the
    // AddObject call below, and the count covers just entries 0 to 3.
    auto* third = new PdfDictionary(&xref);
    EXPECT_EQ(xref.AddObject(second), 2);
    EXPECT_EQ(xref.AddObject(third), 3);
    EXPECT_EQ(xref.GetCount(), 4);

    // Entry 0 heads the free list and is written as 0000000000 65535 f; entries of added objects
    // are type 'n' with generation 0 and point at their object.
    PdfXrefEntry* free = xref.GetEntry(0);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->type, 'f');
    EXPECT_EQ(free->generation, 65535);
    EXPECT_EQ(free->offset, 0);
    EXPECT_EQ(free->object, nullptr);
    PdfXrefEntry* used = xref.GetEntry(2);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->type, 'n');
    EXPECT_EQ(used->generation, 0);
    EXPECT_EQ(used->object, second);

    struct Case {
        int number;
        PdfObject* found;
    };
    // FindObject goes by object number: 0 is the free entry and has no object, and negative
    // numbers or numbers at or past GetCount (4 here) find nothing rather than failing.
    for (Case c : {Case{0, nullptr}, Case{-1, nullptr}, Case{1, first}, Case{3, third}, Case{4, nullptr},
                   Case{1000, nullptr}})
        EXPECT_EQ(xref.FindObject(c.number), c.found) << c.number;
    // GetEntry takes the same range, 0 to GetCount - 1, and returns null outside it.
    EXPECT_EQ(xref.GetEntry(-1), nullptr);
    EXPECT_EQ(xref.GetEntry(4), nullptr);
}

TEST(CoreXref, ObjectAlreadyListedKeepsItsNumber) {
    PdfXref xref(nullptr);
    auto* object = new PdfNumber(1);
    ASSERT_EQ(xref.AddObject(object), 1);
    xref.AddObject(new PdfNumber(2));
    // The same pointer added again is recognised by its recorded number, and 1 comes back without
    // the table growing.
    EXPECT_EQ(xref.AddObject(object), 1);
    EXPECT_EQ(xref.GetCount(), 3);  // no second entry, so no double delete
}

TEST(CoreXref, RefusalsLeaveTheObjectToItsOwner) {
    PdfXref xref(nullptr), other(nullptr);
    xref.AddObject(new PdfNumber(0));

    // A null object is refused with PDF_ERR_INVALID, read from the exception that Raised captures.
    PdfException e = Raised([&] { xref.AddObject(nullptr); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);

    // Adopted by a container: refused and not deleted (the container still holds it).
    PdfArray array;
    auto* item = new PdfNumber(5);
    array.Add(item);
    EXPECT_EQ(Raised([&] { xref.AddObject(item); }).GetCode(), PDF_ERR_INVALID);
    // The refused item keeps id -1, the id of an object no table has numbered, and the array still
    // reads 5 from it, so the refusal neither numbered nor deleted it.
    EXPECT_EQ(item->GetObjectId(), -1);
    EXPECT_EQ(array.GetItemAsInt(0), 5);

    // A reference is never an indirect object.
    PdfReference ref(1);
    EXPECT_EQ(Raised([&] { xref.AddObject(&ref); }).GetCode(), PDF_ERR_INVALID);

    // An object of another table.
    auto* foreign = new PdfNumber(9);
    other.AddObject(new PdfNumber(8));
    // foreign is number 2 in other, after the object added just before it; xref refuses it without
    // renumbering it or taking it from other, and still holds only entry 0 and its one object.
    ASSERT_EQ(other.AddObject(foreign), 2);
    EXPECT_EQ(Raised([&] { xref.AddObject(foreign); }).GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(foreign->GetObjectId(), 2);
    EXPECT_EQ(other.FindObject(2), foreign);
    EXPECT_EQ(xref.GetCount(), 2);
}

// ---- the written section ----

std::string Write(PdfXref& xref, const std::string& header = "", PdfEncryptor* encryptor = nullptr) {
    // The header goes into the same stream first, so the offsets the table records count from the
    // start of the whole output, header included; the helper returns every byte written.
    PdfMemStream out;
    out.Write(header.data(), static_cast<int>(header.size()));
    xref.WriteToStream(out, encryptor);
    return MemStreamBytes(out);
}

TEST(CoreXref, EmptyTableWritesTheFreeEntryOnly) {
    PdfXref xref(nullptr);
    EXPECT_EQ(Write(xref, "%PDF-1.2\n"), "%PDF-1.2\nxref\r\n0 1\r\n0000000000 65535 f\r\n");
    // GetOffset is where the xref keyword starts, right after the 9-byte header, and writing
    // created entry 0, so GetCount is now 1.
    EXPECT_EQ(xref.GetOffset(), 9);
    EXPECT_EQ(xref.GetCount(), 1);
}

TEST(CoreXref, ObjectsThenSectionByteForByte) {
    PdfXref xref(nullptr);
    xref.AddObject(new PdfNumber(612));
    xref.AddObject(new PdfName("Catalog"));
    auto* dict = new PdfDictionary(&xref);
    xref.AddObject(dict);
    dict->AddElement("Type", new PdfName("Page"));
    // FindObject(2) returns the numbered name; an element that is an indirect object is written as
    // the reference 2 0 R instead of inline.
    dict->AddElement("Parent", xref.FindObject(2));

    const std::string header = "%PDF-1.2\n%\xE2\xE3\xCF\xD3\r\n";  // 16 bytes
    ASSERT_EQ(header.size(), 16u);
    std::string objects = "1 0 obj\r\n612\r\nendobj\r\n"
                          "2 0 obj\r\n/Catalog\r\nendobj\r\n"
                          "3 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 2 0 R\r\n>>\r\nendobj\r\n";
    // Each offset is the previous one plus that object's bytes: object 1 starts after the 16-byte
    // header and takes 9 + 5 + 8 = 22 bytes, object 2 takes 9 + 10 + 8 = 27, giving 16, 38 and 65.
    int o1 = 16, o2 = o1 + 22, o3 = o2 + 27;
    char lines[200];
    // The subsection line gives first number 0 and count 4; each entry line has a ten-digit
    // zero-padded offset, generation 00000 and type n.
    std::snprintf(lines, sizeof lines,
                  "xref\r\n0 4\r\n0000000000 65535 f\r\n%010d 00000 n\r\n%010d 00000 n\r\n%010d 00000 n\r\n", o1, o2,
                  o3);
    EXPECT_EQ(Write(xref, header), header + objects + lines);
    EXPECT_EQ(xref.GetEntry(1)->offset, 16);
    EXPECT_EQ(xref.GetEntry(2)->offset, o2);
    EXPECT_EQ(xref.GetEntry(3)->offset, o3);
    EXPECT_EQ(xref.GetOffset(), static_cast<int>(header.size() + objects.size()));
}

TEST(CoreXref, EveryEntryLineIs20BytesAndLargeOffsetsArePadded) {
    PdfXref xref(nullptr);
    // 25 objects plus entry 0 give a count of 26, and the 1234567-byte header puts object 1 at a
    // seven-digit offset that must still fill ten columns.
    for (int i = 0; i < 25; ++i) xref.AddObject(new PdfNumber(i));
    std::string header(1234567, '%');
    std::string all = Write(xref, header);
    EXPECT_EQ(xref.GetEntry(1)->offset, 1234567);
    // The output is cut at GetOffset so that only the section is checked.
    std::string section = all.substr(static_cast<size_t>(xref.GetOffset()));
    const std::string head = "xref\r\n0 26\r\n";
    ASSERT_EQ(section.compare(0, head.size(), head), 0);
    std::string body = section.substr(head.size());
    ASSERT_EQ(body.size(), 26u * 20);
    // Ten digits, a space, five digits, a space and the type fill bytes 0 to 17 of each 20-byte
    // line, leaving CR LF at 18 and 19.
    for (size_t i = 0; i < 26; ++i) EXPECT_EQ(body.substr(i * 20 + 18, 2), "\r\n") << "line " << i;
    EXPECT_EQ(body.substr(20, 20), "0001234567 00000 n\r\n");
}

// Entry fields a caller changed are written as "%010d %05d" writes them, cut included.
TEST(CoreXref, SectionLinesFollowThePrintfFormsForAnyEntryValue) {
    PdfXref xref(nullptr);
    xref.AddObject(new PdfNumber(1));
    xref.AddObject(new PdfNumber(2));
    xref.GetEntry(0)->offset = -5;          // entry 0's offset is never recorded by a write
    xref.GetEntry(0)->generation = 123456;  // "%05d" of it in a 6-byte buffer: "12345"
    xref.GetEntry(1)->generation = 7;
    xref.GetEntry(2)->generation = 99999;
    std::string all = Write(xref, "");
    // With no header object 1 takes 9 + 3 + 8 = 20 bytes, so object 2 sits at 20; -5 keeps its
    // sign inside the ten columns, and generations 7 and 99999 come out as 00007 and 99999.
    EXPECT_EQ(all.substr(static_cast<size_t>(xref.GetOffset())),
              "xref\r\n0 3\r\n-000000005 12345 f\r\n0000000000 00007 n\r\n0000000020 99999 n\r\n");
}

TEST(CoreXref, WrittenTwiceKeepsNumbersAndRecordsNewOffsets) {
    PdfXref xref(nullptr);
    xref.AddObject(new PdfNumber(1));
    xref.AddObject(new PdfNumber(2));
    std::string a = Write(xref, "abc");
    int firstOffset = xref.GetOffset();
    std::string b = Write(xref, "abcdef");
    // A second write adds no entries and keeps every number but records fresh offsets: the 6-byte
    // header moves object 1 to 6 and the section 3 bytes later than after the first write.
    EXPECT_EQ(xref.GetCount(), 3);
    EXPECT_EQ(xref.GetEntry(1)->offset, 6);
    EXPECT_EQ(xref.GetOffset(), firstOffset + 3);
    // The 40 bytes after each header are the same objects, written alike both times.
    EXPECT_EQ(a.substr(3, 40), b.substr(6, 40));
}

// Two objects with the same text make per-object keying visible: the writer sets the encryptor to
// each object's number and generation 0, so the expected bytes are rebuilt with a fresh encryptor
// set the same way, and encrypted text appears as hex between angle brackets.
TEST(CoreXref, EncryptorIsKeyedForEachObject) {
    const unsigned char key[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    PdfXref xref(nullptr);
    xref.AddObject(new PdfText("same text"));
    xref.AddObject(new PdfText("same text"));
    PdfEncryptor engine(key);
    std::string out = Write(xref, "", &engine);

    std::string plain = "same text";
    std::string expected;
    for (int number : {1, 2}) {
        PdfEncryptor reference(key);
        reference.SetObjectId(number, 0);
        std::string crypted(plain.size(), '\0');
        reference.Crypt(reinterpret_cast<const unsigned char*>(plain.data()),
                        reinterpret_cast<unsigned char*>(&crypted[0]), static_cast<int>(plain.size()));
        expected += std::to_string(number) + " 0 obj\r\n<" + Hex(crypted) + ">\r\nendobj\r\n";
    }
    EXPECT_EQ(out.substr(0, static_cast<size_t>(xref.GetOffset())), expected);
    // The section itself is plain.
    EXPECT_EQ(out.substr(static_cast<size_t>(xref.GetOffset()), 11), "xref\r\n0 3\r\n");
}

TEST(CoreXref, WriterErrorsPassThroughAndKeepOffsetsSoFar) {
    PdfXref xref(nullptr);
    xref.AddObject(new PdfNumber(1));
    xref.AddObject(new PdfReal(99999.0));  // not writable
    PdfMemStream out;
    out << "0123";
    // The writer's error passes out of WriteToStream unchanged, and offsets recorded before it
    // stay: object 1 at 4 after the 4-byte prefix, and object 2's offset is recorded before its
    // body fails to write.
    EXPECT_EQ(Raised([&] { xref.WriteToStream(out, nullptr); }).GetCode(), PDF_ERR_UNWRITABLE);
    EXPECT_EQ(xref.GetEntry(1)->offset, 4);
    EXPECT_EQ(xref.GetEntry(2)->offset, 4 + 20);  // after "1 0 obj\r\n1\r\nendobj\r\n"
}

}  // namespace
