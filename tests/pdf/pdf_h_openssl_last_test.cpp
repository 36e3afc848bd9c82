// A program that includes Pdf.h first and OpenSSL's MD5 after it: no global
// name of the library clashes with OpenSSL's. OpenSSL's digest then checks
// the per-object key of the encryption engine.
#include "Pdf.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(PdfBesideOpenSsl, IncludedBeforeItsMd5TheObjectKeyAgreesWithItsDigest)
{
    const unsigned char key[5] = {0xC0, 0x04, 0xFB, 0xFF, 0xC4};
    PdfEncryptor engine(key);
    engine.SetObjectId(0x012345, 7);
    // Key, the number's three low bytes and the generation's two, least
    // significant first.
    const unsigned char keyData[10] = {0xC0, 0x04, 0xFB, 0xFF, 0xC4, 0x45, 0x23, 0x01, 0x07, 0x00};
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(keyData, sizeof keyData, digest);
    EXPECT_EQ(std::memcmp(digest, engine.GetObjectKey(), 16), 0);
}
