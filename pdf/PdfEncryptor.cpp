/*
 * Keys RC4 for each indirect object from the 5-byte document key. SetObjectId puts the object's
 * number and generation after the key, hashes the 10 bytes with MD5 and keys the engine with the
 * digest. Crypt continues that key stream, and Reset restarts it for the same object.
 */
#include "PdfEncryptor.h"

#include <cstring>

#include "PdfCrypto.h"

// ---- PdfEncryptor ----

PdfEncryptor::PdfEncryptor(const unsigned char* key) : state_(new RC4State)
{
    std::memset(keyData_, 0, sizeof keyData_);
    std::memset(objectKey_, 0, sizeof objectKey_);
    if (key != nullptr)
        std::memcpy(keyData_, key, 5);
    // Until the first object is set the engine runs on a defined (empty) key.
    RC4Init(state_, nullptr, 0);
}

PdfEncryptor::~PdfEncryptor()
{
    delete state_;
}

void PdfEncryptor::SetObjectId(int objectId, int generation)
{
    uint32_t number = static_cast<uint32_t>(objectId);
    uint32_t gen = static_cast<uint32_t>(generation);
    // The number's three bytes come low first, then the generation's two; object 300 generation 0
    // gives 2C 01 00 00 00.
    keyData_[5] = static_cast<unsigned char>(number & 0xff);
    keyData_[6] = static_cast<unsigned char>((number >> 8) & 0xff);
    keyData_[7] = static_cast<unsigned char>((number >> 16) & 0xff);
    keyData_[8] = static_cast<unsigned char>(gen & 0xff);
    keyData_[9] = static_cast<unsigned char>((gen >> 8) & 0xff);
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, keyData_, sizeof keyData_);
    MD5Final(objectKey_, &context);
    // Only the first 10 of the 16 digest bytes key RC4.
    RC4Init(state_, objectKey_, 10);
}

void PdfEncryptor::Reset()
{
    RC4Init(state_, objectKey_, 10);
}

void PdfEncryptor::Crypt(const unsigned char* input, unsigned char* output, int length)
{
    // A zero or negative length leaves the output untouched and the key stream where it was.
    if (length <= 0)
        return;
    RC4Crypt(state_, input, output, static_cast<unsigned int>(length));
}
