// MD5 against the RFC 1321 test suite and RC4 against published vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Rc4;

// Hashes the data with one MD5Update call when piece is 0, or else in chunks of piece bytes with a
// shorter last chunk, and returns the 16-byte digest as hex. For 10 bytes in pieces of 3, the
// updates take 3, 3, 3 and then 1 byte.
std::string Md5Hex(const std::string& data, size_t piece = 0) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    if (piece == 0) {
        MD5Update(&ctx, p, static_cast<unsigned int>(data.size()));
    } else {
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last chunk is cut to what is left, so the chunks add up to the input length
            // exactly and never read past the end.
            size_t n = std::min(piece, data.size() - at);
            MD5Update(&ctx, p + at, static_cast<unsigned int>(n));
        }
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    std::string hex = Hex(std::string(reinterpret_cast<char*>(digest), 16));
    // Hex gives uppercase digits, as the later checks show, so the output is lowered to match the
    // lowercase digests in the table.
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

struct Md5Case {
    std::string input;
    const char* digest;
};

// Each entry pairs an input with its expected lowercase hex digest, and the same table drives both
// the one-call and the chunked tests.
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

// The piece sizes sit around the 64-byte MD5 block and the 56-byte padding limit, so buffered
// input crosses block edges in every way; each split must still give the one-call digest.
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

// A zero-length update between "ab" and "c" must leave the state alone, so the digest equals the
// one for "abc"; it is compared in Hex's uppercase because it is not lowered.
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
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
        // 40-bit key 01 02 03 04 05: the first 32 key-stream bytes.
        {std::string("\x01\x02\x03\x04\x05", 5), std::string(32, '\0'),
         "B2396305F03DC027CCC3524A0A1118A86982944F18FC82D589C403A47A0D0919"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Rc4(c.key, c.plain)), c.cipher) << c.plain;
        // RC4 XORs the data with a key stream, so encrypting the cipher text again with the same
        // key must give back the plain text.
        EXPECT_EQ(Rc4(c.key, Rc4(c.key, c.plain)), c.plain);  // symmetric
    }
}

// Three calls, one of them with zero length, must continue a single key stream; input and output
// share a buffer, so the in-place result must equal the one-pass Rc4 of the whole text.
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

// A zero length is passed with a non-null key pointer; afterwards the state must be the identity
// permutation with both counters at 0.
TEST(CoreRc4, EmptyKeyLeavesADefinedState) {
    RC4State state;
    RC4Init(&state, reinterpret_cast<const unsigned char*>("k"), 0);  // no division by zero
    for (int i = 0; i < 256; ++i) ASSERT_EQ(state.m[i], i);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
}

}  // namespace
