// The object model: object classes and ownership states, the indirect frame,
// the scalar objects, and the name, literal-string and hex-string writers.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Raised;
using pdftest::RecordingSink;
using pdftest::Written;
using pdftest::WrittenIndirect;

// ---- classes, types and numbers ----

TEST(CoreObject, ClassAndOwnershipFollowTheNumber) {
    // An object's number decides its class and ownership: 0 is a fresh direct object, -1 an
    // adopted direct one, a positive number an indirect object, and a reference is always owned
    // and of reference class.
    struct Case {
        const char* what;
        int number;
        bool reference;
        PdfObjectClass cls;
        bool owned;
    };
    const Case cases[] = {
        {"fresh", 0, false, PDF_OBJECT_CLASS_DIRECT, false},
        {"adopted", -1, false, PDF_OBJECT_CLASS_DIRECT, true},
        {"numbered", 5, false, PDF_OBJECT_CLASS_INDIRECT, false},
        {"reference", 12, true, PDF_OBJECT_CLASS_REFERENCE, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PdfObject> object;
        if (c.reference) {
            // A reference takes the number of the object it points to, and GetObjectId gives that
            // number back.
            object.reset(new PdfReference(c.number));
        } else {
            object.reset(new PdfNumber(1));
            // Setting the number after construction is enough to move a scalar between the direct
            // and indirect classes.
            object->SetObjectId(c.number);
        }
        EXPECT_EQ(object->GetObjectClass(), c.cls) << c.what;
        EXPECT_EQ(object->IsOwned(), c.owned) << c.what;
        EXPECT_EQ(object->GetObjectId(), c.number) << c.what;
        EXPECT_EQ(object->GetGeneration(), 0u) << c.what;
    }
}

TEST(CoreObject, TypesOfTheScalars) {
    // A reference has no value type of its own and reports UNKNOWN; only its class tells it apart.
    std::vector<std::pair<std::unique_ptr<PdfObject>, PdfObjectType>> cases;
    cases.emplace_back(new PdfBoolean(true), PDF_OBJECT_TYPE_BOOLEAN);
    cases.emplace_back(new PdfNumber(1), PDF_OBJECT_TYPE_NUMBER);
    cases.emplace_back(new PdfReal(1.0), PDF_OBJECT_TYPE_REAL);
    cases.emplace_back(new PdfText("t"), PDF_OBJECT_TYPE_TEXT);
    cases.emplace_back(new PdfBinary(), PDF_OBJECT_TYPE_BINARY);
    cases.emplace_back(new PdfName("n"), PDF_OBJECT_TYPE_NAME);
    cases.emplace_back(new PdfReference(3), PDF_OBJECT_TYPE_UNKNOWN);
    for (auto& c : cases) EXPECT_EQ(c.first->GetType(), c.second);
    // The numbered constructors.
    PdfText text(4, "x");
    PdfName name(6, "N");
    EXPECT_EQ(text.GetObjectClass(), PDF_OBJECT_CLASS_INDIRECT);
    EXPECT_EQ(name.GetObjectId(), 6);
}

// Only the indirect class gets the "N 0 obj ... endobj" frame with CRLF line ends; fresh, adopted
// and reference objects write nothing here.
TEST(CoreObject, IndirectFrameOnlyForIndirectObjects) {
    PdfNumber number(42);
    EXPECT_EQ(WrittenIndirect(number), "");  // fresh: nothing
    number.SetObjectId(-1);
    EXPECT_EQ(WrittenIndirect(number), "");  // adopted: nothing
    number.SetObjectId(3);
    EXPECT_EQ(WrittenIndirect(number), "3 0 obj\r\n42\r\nendobj\r\n");
    PdfReference ref(3);
    EXPECT_EQ(WrittenIndirect(ref), "");
    // The largest int number is written out in full.
    PdfName name(2147483647, "Big");
    EXPECT_EQ(WrittenIndirect(name), "2147483647 0 obj\r\n/Big\r\nendobj\r\n");
}

// ---- scalars ----

TEST(CoreScalars, WrittenForms) {
    // Integers are written with every digit, INT_MIN included; reals lose a zero fraction (612)
    // and are cut to five decimals (1/3 gives 0.33333).
    struct Case {
        std::unique_ptr<PdfObject> object;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({std::unique_ptr<PdfObject>(new PdfBoolean(false)), "false"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfBoolean(true)), "true"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfNumber(-7)), "-7"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfNumber(INT_MIN)), "-2147483648"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfReal(612.0)), "612"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfReal(-0.5)), "-0.5"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfReal(1.0 / 3)), "0.33333"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfReference(12)), "12 0 R"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfName("Type")), "/Type"});
    cases.push_back({std::unique_ptr<PdfObject>(new PdfText("Hi")), "(Hi)"});
    for (Case& c : cases) EXPECT_EQ(Written(*c.object), c.text);
}

TEST(CoreScalars, SettersAndGetters) {
    PdfBoolean b(false);
    b.SetValue(true);
    EXPECT_TRUE(b.GetValue());
    PdfNumber n(1);
    n.SetValue(-99);
    EXPECT_EQ(n.GetValue(), -99);
    EXPECT_EQ(Written(n), "-99");
    PdfReal r(1.0);
    r.SetValue(2.25);
    EXPECT_EQ(r.GetValue(), 2.25);
}

TEST(CoreScalars, RealOutOfRangeRaises) {
    // Construction accepts 40000.0; only writing it raises PDF_ERR_UNWRITABLE.
    PdfReal r(40000.0);
    EXPECT_EQ(Raised([&] { Written(r); }).GetCode(), PDF_ERR_UNWRITABLE);
}

// ---- name writer and PdfName ----

TEST(CoreNames, WriterEscapes) {
    // # plus two uppercase hex digits replaces delimiters, #, white space, control bytes and bytes
    // from 0x7F up; other printable ASCII is copied as is, and the empty text gives a bare "/".
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"Type", "/Type"},
        {"A B", "/A#20B"},
        {"a/b", "/a#2Fb"},
        {"caf\xE9", "/caf#E9"},
        {"", "/"},
        {"()<>[]{}/%#\\", "/#28#29#3C#3E#5B#5D#7B#7D#2F#25#23#5C"},
        {"\x01\x1F\x7F\x80\xFF", "/#01#1F#7F#80#FF"},
        {"!\"$&'*+,-.:;=?@^_`|~", "/!\"$&'*+,-.:;=?@^_`|~"},
        {"\t\n", "/#09#0A"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        int n = PdfObject::WriteName(&sink, c.text.c_str());
        EXPECT_EQ(sink.bytes, c.written) << c.text;
        EXPECT_EQ(n, static_cast<int>(sink.bytes.size()));
        // Each name goes out in a single write, and the return value always equals the bytes
        // written.
        EXPECT_EQ(sink.writes.size(), 1u);
    }
    RecordingSink sink;
    // A null text is written like the empty one: just "/", for a count of 1.
    EXPECT_EQ(PdfObject::WriteName(&sink, nullptr), 1);
    EXPECT_EQ(sink.bytes, "/");
}

TEST(CoreNames, WriterCutsLongTextAt127Characters) {
    // Every byte escaped: the longest form is 1 + 3 x 127 bytes, never more.
    for (char c : {'\xFF', 'a'}) {
        std::string text(1000, c);
        RecordingSink sink;
        int n = PdfObject::WriteName(&sink, text.c_str());
        std::string expected = "/";
        for (int i = 0; i < 127; ++i) expected += c == 'a' ? std::string("a") : std::string("#FF");
        EXPECT_EQ(sink.bytes, expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
    }
}

TEST(CoreNames, NameKeepsAtMost127Characters) {
    std::string text(200, 'k');
    // 'L' sits at the last kept position and 'X' at the first dropped one, so the expected text
    // checks the cut exactly at 127.
    text[126] = 'L';
    text[127] = 'X';
    PdfName name(text.c_str());
    EXPECT_EQ(std::string(name.GetValue()), text.substr(0, 127));
    EXPECT_EQ(Written(name), "/" + text.substr(0, 127));
    std::string exact(127, 'e');
    PdfName full(exact.c_str());
    EXPECT_EQ(std::string(full.GetValue()), exact);
}

TEST(CoreNames, NullEmptyEqualsAndSelfAssignment) {
    PdfName none(nullptr);
    EXPECT_STREQ(none.GetValue(), "");
    EXPECT_EQ(Written(none), "/");
    PdfName name("Page");
    EXPECT_TRUE(name.Equals("Page"));
    // Equals compares the exact text with case and length both counted, and a null argument never
    // matches.
    EXPECT_FALSE(name.Equals("page"));  // case-sensitive
    EXPECT_FALSE(name.Equals("Pages"));
    EXPECT_FALSE(name.Equals(nullptr));
    name.SetValue(nullptr);
    EXPECT_TRUE(name.Equals(""));
    // Its own text, and a tail of it, are fine.
    name.SetValue("FlateDecode");
    // The source overlaps the stored text here, both the whole of it and the tail 5 bytes in.
    name.SetValue(name.GetValue());
    EXPECT_STREQ(name.GetValue(), "FlateDecode");
    name.SetValue(name.GetValue() + 5);
    EXPECT_STREQ(name.GetValue(), "Decode");
}

// A GetValue pointer held across SetValue stays readable and reads the name's new text,
// whatever lengths the two texts have once the name keeps its text on the heap (names of
// 16 bytes and more). Under ASan the held pointer of a freed text is a use after free.
TEST(CoreNames, AHeldValueReadsTheNewTextAfterSetValue) {
    // The first text is exactly 16 bytes, the smallest that goes to the heap, and the next texts
    // cover longer, shorter, empty, exactly 127 and past-127 lengths.
    const std::string longest(127, 'q');
    struct Case {
        const char* label;
        std::string first;
        std::string next;
    };
    const Case cases[] = {
        {"long to long", "NameOfSixteenB16", "AnotherNameOfTwentyFour!"},
        {"long to longer", "AnotherNameOfTwentyFour!", std::string(90, 'w')},
        {"long to short", "AnotherNameOfTwentyFour!", "ZSiX"},
        {"long to empty", "AnotherNameOfTwentyFour!", ""},
        {"long to the longest", "AnotherNameOfTwentyFour!", longest},
        {"long to past the cut", "AnotherNameOfTwentyFour!", longest + "tail"},
        {"short to short", "Page", "Pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PdfName name(c.first.c_str());
        const char* held = name.GetValue();
        name.SetValue(c.next.c_str());
        const std::string expected = c.next.substr(0, 127);
        EXPECT_EQ(std::string(name.GetValue()), expected);
        // The pointer taken before SetValue has to read the new text, cut to 127 bytes, just as
        // GetValue does.
        EXPECT_EQ(std::string(held), expected);
        EXPECT_EQ(Written(name), "/" + expected);
        // And again, back to a long text through its own tail.
        name.SetValue(c.first.c_str());
        name.SetValue(name.GetValue() + 1);
        // After a long text is replaced by its own tail, the held pointer reads that tail, e.g.
        // "NameOfSixteenB16" becomes "ameOfSixteenB16".
        EXPECT_EQ(std::string(held), c.first.substr(1));
    }
    // A short name that becomes long: the held inline text stays readable (its old text).
    PdfName grown("Page");
    // A pointer into the short inline text keeps the old "Page" after the name grows, whereas
    // GetValue moves on to the new text.
    const char* inlineHeld = grown.GetValue();
    grown.SetValue("AnotherNameOfTwentyFour!");
    EXPECT_STREQ(grown.GetValue(), "AnotherNameOfTwentyFour!");
    EXPECT_STREQ(inlineHeld, "Page");
    // The tail 7 bytes in is "NameOfTwentyFour!", taken from the heap text it is replacing.
    grown.SetValue(grown.GetValue() + 7);
    EXPECT_STREQ(grown.GetValue(), "NameOfTwentyFour!");
}

// ---- literal strings and PdfText ----

TEST(CoreLiteral, WriterEscapesInOctal) {
    // Backslash plus three octal digits replaces parentheses, backslash, space, control bytes,
    // bytes from 0x7F up and the other delimiters; letters, digits, '-', '_' and '.' are copied as
    // is.
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"a(b)", "(a\\050b\\051)"},
        {"x y", "(x\\040y)"},
        {"caf\xE9", "(caf\\351)"},
        {"back\\slash", "(back\\134slash)"},
        {"\t\r\n\x7F\x01", "(\\011\\015\\012\\177\\001)"},
        {"<>[]{}/%#", "(\\074\\076\\133\\135\\173\\175\\057\\045\\043)"},
        {"plain-text_1.0", "(plain-text_1.0)"},
        {"", "()"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        int n = PdfObject::WriteLiteralString(&sink, c.text.c_str());
        EXPECT_EQ(sink.bytes, c.written) << c.text;
        EXPECT_EQ(n, static_cast<int>(sink.bytes.size()));
    }
    RecordingSink sink;
    // A null text is written as "()", for a count of 2.
    EXPECT_EQ(PdfObject::WriteLiteralString(&sink, nullptr), 2);
    EXPECT_EQ(sink.bytes, "()");
}

TEST(CoreLiteral, LongTextGoesOutInChunks) {
    struct Case {
        std::string text;
        std::string escaped;  // one unit per input byte
    };
    // These lengths force several writes: escaped spaces give 300*4 + 2 = 1202 bytes, and 5000
    // letters give 5002.
    const Case cases[] = {{std::string(1000, 'w'), "w"}, {std::string(300, ' '), "\\040"}, {std::string(5000, 'z'), "z"}};
    for (const Case& c : cases) {
        RecordingSink sink;
        int n = PdfObject::WriteLiteralString(&sink, c.text.c_str());
        std::string expected = "(";
        for (size_t i = 0; i < c.text.size(); ++i) expected += c.escaped;
        expected += ")";
        EXPECT_EQ(sink.bytes, expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        ASSERT_GT(sink.writes.size(), 1u);
        // No single write is larger than 256 bytes, and with unescaped text the first chunk is
        // exactly 253 bytes.
        for (int w : sink.writes) EXPECT_LE(w, 256);
        if (c.escaped.size() == 1) {
            EXPECT_EQ(sink.writes[0], 253);  // "(" and 252 letters
        }
    }
}

TEST(CoreText, ValueRules) {
    // Null and empty input are both stored as a null value, and all three forms here write "()".
    PdfText none(nullptr);
    EXPECT_EQ(none.GetValue(), nullptr);
    EXPECT_EQ(Written(none), "()");
    PdfText empty("");
    EXPECT_EQ(empty.GetValue(), nullptr);
    EXPECT_EQ(Written(empty), "()");
    PdfText blank;
    EXPECT_EQ(Written(blank), "()");

    std::string source = "copied";
    PdfText text(source.c_str());
    source[0] = 'X';  // the object holds its own copy
    EXPECT_STREQ(text.GetValue(), "copied");
    text.SetValue(nullptr);
    EXPECT_EQ(text.GetValue(), nullptr);
}

TEST(CoreText, KeepsAtMost65535Bytes) {
    std::string big(70000, 'b');
    // 'L' is the last byte kept: 65535 bytes survive out of 70000.
    big[65534] = 'L';
    PdfText text(big.c_str());
    EXPECT_EQ(std::string(text.GetValue()), big.substr(0, 65535));
    std::string exact(65535, 'e');
    text.SetValue(exact.c_str());
    EXPECT_EQ(std::string(text.GetValue()), exact);
}

TEST(CoreText, SetValueWithItsOwnText) {
    PdfText text("keep me");
    text.SetValue(text.GetValue());  // copied before the old text goes
    EXPECT_STREQ(text.GetValue(), "keep me");
    text.SetValue(text.GetValue() + 5);
    // Starting from "keep me", the tail 5 bytes in is "me".
    EXPECT_STREQ(text.GetValue(), "me");
    EXPECT_EQ(Written(text), "(me)");
}

TEST(CoreText, WithEncryptorWrittenAsHexOfTheEncipheredBytes) {
    const unsigned char key[5] = {1, 2, 3, 4, 5};
    // A second engine with the same key and object id produces the expected cipher stream without
    // sharing state with the one under test.
    PdfEncryptor engine(key), reference(key);
    engine.SetObjectId(2, 0);
    reference.SetObjectId(2, 0);
    PdfText text("Secret (text)");
    std::string plain = "Secret (text)";
    std::string crypted(plain.size(), '\0');
    reference.Crypt(reinterpret_cast<const unsigned char*>(plain.data()), reinterpret_cast<unsigned char*>(&crypted[0]),
                    static_cast<int>(plain.size()));
    // Encrypted text goes out as hex, so the parentheses are not escaped, and the object's stored
    // text stays plain.
    EXPECT_EQ(Written(text, &engine), "<" + Hex(crypted) + ">");
    EXPECT_STREQ(text.GetValue(), "Secret (text)");
    // No text stays "()" also when enciphering.
    PdfText none;
    EXPECT_EQ(Written(none, &engine), "()");
}

// ---- hex strings and PdfBinary ----

TEST(CoreHex, WriterDigits) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF, 0x10, 0x09};
    RecordingSink sink;
    // The result is 2 + 2*length bytes of uppercase hex: 3 bytes give 8.
    EXPECT_EQ(PdfObject::WriteHexString(&sink, bytes, 3, nullptr), 8);
    EXPECT_EQ(sink.bytes, "<00ABFF>");
    RecordingSink all;
    PdfObject::WriteHexString(&all, bytes, 5, nullptr);
    EXPECT_EQ(all.bytes, "<00ABFF1009>");
    RecordingSink empty;
    PdfObject::WriteHexString(&empty, bytes, 0, nullptr);
    EXPECT_EQ(empty.bytes, "<>");
}

TEST(CoreHex, WriterEnciphersACopyAndNeverResets) {
    const unsigned char key[5] = {7, 7, 7, 7, 7};
    PdfEncryptor engine(key), reference(key);
    engine.SetObjectId(5, 0);
    reference.SetObjectId(5, 0);
    unsigned char bytes[4] = {1, 2, 3, 4};
    RecordingSink first, second;
    PdfObject::WriteHexString(&first, bytes, 4, &engine);
    PdfObject::WriteHexString(&second, bytes, 4, &engine);
    EXPECT_EQ(bytes[0], 1);  // the caller's bytes stay
    EXPECT_EQ(bytes[3], 4);
    unsigned char expected[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    // Enciphering 8 bytes at once matches two 4-byte calls, which shows the engine's key stream
    // continues across calls instead of restarting.
    reference.Crypt(expected, expected, 8);  // the key stream runs on from the first to the second
    EXPECT_EQ(first.bytes, "<" + Hex(std::string(reinterpret_cast<char*>(expected), 4)) + ">");
    EXPECT_EQ(second.bytes, "<" + Hex(std::string(reinterpret_cast<char*>(expected) + 4, 4)) + ">");
}

// Whether the bytes are enciphered depends on the flag passed to SetValue and on an engine being
// present; a fresh object has no bytes, a length of 0, the flag off, and writes "<>".
TEST(CoreBinary, EncryptFlagDecides) {
    const unsigned char key[5] = {3, 1, 4, 1, 5};
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    PdfBinary fresh;
    EXPECT_EQ(fresh.GetValue(), nullptr);
    EXPECT_EQ(fresh.GetLength(), 0);
    EXPECT_FALSE(fresh.GetEncrypt());
    EXPECT_EQ(Written(fresh), "<>");

    PdfEncryptor engine(key), reference(key);
    engine.SetObjectId(8, 0);
    reference.SetObjectId(8, 0);
    PdfBinary clear;
    clear.SetValue(bytes, 3, false);
    // With the flag off, the bytes are written plain even when an engine is passed.
    EXPECT_EQ(Written(clear, &engine), "<00ABFF>");  // in clear inside an encrypted document
    PdfBinary secret;
    secret.SetValue(bytes, 3, true);
    EXPECT_EQ(Written(secret), "<00ABFF>");  // no engine, no enciphering
    unsigned char expected[3] = {0x00, 0xAB, 0xFF};
    reference.Crypt(expected, expected, 3);
    EXPECT_EQ(Written(secret, &engine), "<" + Hex(std::string(reinterpret_cast<char*>(expected), 3)) + ">");
    EXPECT_EQ(bytes[1], 0xAB);
    // SetValue keeps the caller's pointer, so those bytes must outlive the object.
    EXPECT_EQ(secret.GetValue(), bytes);  // kept, not copied
    EXPECT_EQ(secret.GetLength(), 3);
}

}  // namespace
