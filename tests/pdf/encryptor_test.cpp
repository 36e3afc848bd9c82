// The per-object engine: object key derivation, reset, and its initial state.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Rc4;

// ---- PdfEncryptor ----

const unsigned char kDocKey[5] = {1, 2, 3, 4, 5};

std::string Crypt(PdfEncryptor& e, const std::string& data) {
    std::string out(data.size(), '\0');
    e.Crypt(reinterpret_cast<const unsigned char*>(data.data()), reinterpret_cast<unsigned char*>(&out[0]),
            static_cast<int>(data.size()));
    return out;
}

TEST(CoreEncryptor, ObjectKeyIsMd5OfKeyNumberAndGeneration) {
    struct Case {
        unsigned char key[5];
        int number;
        int generation;
        const char* objectKey;  // MD5 of key + 3 number bytes + 2 generation bytes, low first
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 12, 0, "1E30C88E24471B281F19491FFE6B3AA5"},
        // Only the low three bytes of the number and two of the generation count.
        {{0x11, 0x22, 0x33, 0x44, 0x55}, 0x7F123456, 0x10007, "689C384F58CD37858EAF13E12D3AEB9C"},
    };
    for (const Case& c : cases) {
        PdfEncryptor e(c.key);
        e.SetObjectId(c.number, c.generation);
        std::string objectKey(reinterpret_cast<const char*>(e.GetObjectKey()), 16);
        EXPECT_EQ(Hex(objectKey), c.objectKey) << c.number;
        // RC4 runs on the first 10 bytes of the object key.
        EXPECT_EQ(Crypt(e, "Hello, object"), Rc4(objectKey.substr(0, 10), "Hello, object"));
    }
}

TEST(CoreEncryptor, CryptContinuesAndResetRestarts) {
    PdfEncryptor e(kDocKey);
    e.SetObjectId(7, 0);
    std::string whole = Crypt(e, "first-second");
    e.Reset();
    std::string first = Crypt(e, "first-");
    std::string second = Crypt(e, "second");
    EXPECT_EQ(first + second, whole);  // the key stream runs on
    e.Reset();
    EXPECT_EQ(Crypt(e, "first-second"), whole);
    // Keying for another object and back gives the first object's stream again.
    e.SetObjectId(8, 0);
    EXPECT_NE(Crypt(e, "first-second"), whole);
    e.SetObjectId(7, 0);
    EXPECT_EQ(Crypt(e, "first-second"), whole);
}

TEST(CoreEncryptor, CryptInPlaceAndNonPositiveLengths) {
    PdfEncryptor a(kDocKey), b(kDocKey);
    a.SetObjectId(3, 0);
    b.SetObjectId(3, 0);
    std::string buffer = "in place";
    unsigned char* p = reinterpret_cast<unsigned char*>(&buffer[0]);
    a.Crypt(p, p, 0);
    a.Crypt(p, p, -4);  // nothing, and the key stream does not move
    EXPECT_EQ(buffer, "in place");
    a.Crypt(p, p, static_cast<int>(buffer.size()));
    EXPECT_EQ(buffer, Crypt(b, "in place"));
}

TEST(CoreEncryptor, DefinedBeforeTheFirstObject) {
    // Unkeyed, the engine still runs on a defined state: two engines agree and
    // match RC4 over an empty key (the identity permutation).
    PdfEncryptor a(kDocKey), b(kDocKey);
    std::string zeros(8, '\0');
    std::string out = Crypt(a, zeros);
    EXPECT_EQ(out, Crypt(b, zeros));
    RC4State state;
    RC4Init(&state, nullptr, 0);
    std::string expected(8, '\0');
    RC4Crypt(&state, reinterpret_cast<const unsigned char*>(zeros.data()),
             reinterpret_cast<unsigned char*>(&expected[0]), 8);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(a.GetObjectKey()), 16)), std::string(32, '0'));
    // Reset before any object: the same defined state.
    a.Reset();
    EXPECT_EQ(Crypt(a, "x").size(), 1u);
}

TEST(CoreEncryptor, KeyIsCopiedAndEngineNotCopyable) {
    unsigned char key[5] = {9, 8, 7, 6, 5};
    PdfEncryptor e(key);
    key[0] = 0;  // the engine keeps its own copy
    PdfEncryptor f(reinterpret_cast<const unsigned char*>("\x09\x08\x07\x06\x05"));
    e.SetObjectId(1, 0);
    f.SetObjectId(1, 0);
    EXPECT_EQ(Crypt(e, "same"), Crypt(f, "same"));
    static_assert(!std::is_copy_constructible<PdfEncryptor>::value, "one engine owns one RC4 state");
    static_assert(!std::is_copy_assignable<PdfEncryptor>::value, "one engine owns one RC4 state");
}

}  // namespace
