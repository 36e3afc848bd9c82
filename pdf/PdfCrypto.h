// MD5 (RFC 1321) and RC4: the library's own plain functions, used by the
// per-save RC4 engine and by the standard security handler. Private to pdf/:
// no public header includes it, so that a program may use another MD5_CTX
// or MD5Init (OpenSSL's, for one) beside Pdf.h.
#ifndef PDF_CRYPTO_H
#define PDF_CRYPTO_H

#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low word first
    unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
void MD5Final(unsigned char digest[16], MD5_CTX* context);
void MD5Transform(uint32_t state[4], const unsigned char block[64]);

struct RC4State {
    unsigned char x;
    unsigned char y;
    unsigned char m[256];
};

void RC4Init(RC4State* state, const unsigned char* key, unsigned int keyLength);
void RC4Crypt(RC4State* state, const unsigned char* input, unsigned char* output, unsigned int length);

#endif
