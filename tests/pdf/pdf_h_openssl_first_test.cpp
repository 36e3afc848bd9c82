// A program that uses OpenSSL's MD5 and includes Pdf.h after it: the
// library's own MD5 and RC4 are not in its public headers, so the two build
// and link side by side. OpenSSL's digest then checks the document key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "Pdf.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PdfBesideOpenSsl, IncludedAfterItsMd5TheDocumentKeyAgreesWithItsDigest)
{
    PdfDoc doc;
    doc.CreateDocument();
    doc.SetPermission(PDF_PERMISSION_PRINT);
    PdfMemStream out;
    doc.WriteToStream(out);
    PdfEncrypt* encrypt = doc.GetEncrypt();
    ASSERT_NE(encrypt, nullptr);
    PdfBinary* owner = static_cast<PdfBinary*>(encrypt->GetElement("O"));
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->GetLength(), 32);

    // The key of the standard handler: padded user password, O, P and the
    // file identifier, through MD5.
    unsigned char user[32];
    PdfEncrypt::PadPassword("", user);
    unsigned int p = static_cast<unsigned int>(encrypt->GetPermission());
    unsigned char permission[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, user, sizeof user);
    MD5_Update(&context, owner->GetValue(), 32);
    MD5_Update(&context, permission, sizeof permission);
    MD5_Update(&context, encrypt->GetFileId(), 16);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &context);
    EXPECT_EQ(std::memcmp(digest, encrypt->GetKey(), 16), 0);
}
