// MD5 against the RFC 1321 test suite, RC4 against published vectors, and the
// per-object engine: object key derivation, reset, and its initial state.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Rc4;

std::string Md5Hex(const std::string& data, size_t piece = 0) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    if (piece == 0) {
        MD5Update(&ctx, p, static_cast<unsigned int>(data.size()));
    } else {
        for (size_t at = 0; at < data.size(); at += piece) {
            size_t n = std::min(piece, data.size() - at);
            MD5Update(&ctx, p + at, static_cast<unsigned int>(n));
        }
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    std::string hex = Hex(std::string(reinterpret_cast<char*>(digest), 16));
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

struct Md5Case {
    std::string input;
    const char* digest;
};

const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(CoreMd5, Rfc1321TestSuite) {
    for (const Md5Case& c : kRfc1321) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(CoreMd5, InputInPiecesCrossingBlocks) {
    for (const Md5Case& c : kRfc1321)
        for (size_t piece : {1, 3, 7, 55, 56, 63, 64, 65})
            EXPECT_EQ(Md5Hex(c.input, piece), c.digest) << '"' << c.input << "\" in pieces of " << piece;
}

TEST(CoreMd5, PaddingBoundariesAndLongInput) {
    // Lengths around the 56-byte padding limit, checked against digests made elsewhere.
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(CoreMd5, ZeroLengthUpdateChangesNothing) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>("ab"), 2);
    MD5Update(&ctx, nullptr, 0);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>("c"), 1);
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(digest), 16)), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(CoreRc4, PublishedVectors) {
    struct Case {
        std::string key;
        std::string plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
        // 40-bit key 01 02 03 04 05: the first 32 key-stream bytes.
        {std::string("\x01\x02\x03\x04\x05", 5), std::string(32, '\0'),
         "B2396305F03DC027CCC3524A0A1118A86982944F18FC82D589C403A47A0D0919"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Rc4(c.key, c.plain)), c.cipher) << c.plain;
        EXPECT_EQ(Rc4(c.key, Rc4(c.key, c.plain)), c.plain);  // symmetric
    }
}

TEST(CoreRc4, InPlaceAndInPiecesMatchOnePass) {
    const std::string key = "Secret";
    const std::string plain = "Attack at dawn, then at dusk, then again at dawn.";
    RC4State state;
    RC4Init(&state, reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned int>(key.size()));
    std::string buffer = plain;
    unsigned char* p = reinterpret_cast<unsigned char*>(&buffer[0]);
    RC4Crypt(&state, p, p, 5);  // in place, three pieces
    RC4Crypt(&state, p + 5, p + 5, 0);
    RC4Crypt(&state, p + 5, p + 5, static_cast<unsigned int>(plain.size() - 5));
    EXPECT_EQ(buffer, Rc4(key, plain));
}

TEST(CoreRc4, EmptyKeyLeavesADefinedState) {
    RC4State state;
    RC4Init(&state, reinterpret_cast<const unsigned char*>("k"), 0);  // no division by zero
    for (int i = 0; i < 256; ++i) ASSERT_EQ(state.m[i], i);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
}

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
