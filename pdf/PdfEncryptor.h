// PdfEncryptor: the RC4 engine of one save of an encrypted document. It holds
// the 5-byte document key, is keyed anew for each indirect object, and
// enciphers strings and stream data as they are written (MD5 and RC4 are in
// the private PdfCrypto.h).
#ifndef PDF_ENCRYPTOR_H
#define PDF_ENCRYPTOR_H

struct RC4State;

class PdfEncryptor {
public:
    // Copies the 5-byte document key.
    explicit PdfEncryptor(const unsigned char* key);
    ~PdfEncryptor();
    PdfEncryptor(const PdfEncryptor&) = delete;
    PdfEncryptor& operator=(const PdfEncryptor&) = delete;

    // Keys the engine for one object: MD5 of key, number and generation.
    void SetObjectId(int objectId, int generation);
    // Restarts the key stream of the current object from its first byte.
    void Reset();
    // RC4 over length bytes, continuing the key stream; in and out may alias.
    void Crypt(const unsigned char* input, unsigned char* output, int length);

    const unsigned char* GetObjectKey() const { return objectKey_; }

private:
    unsigned char keyData_[10];  // 5 key bytes, 3 of the number, 2 of the generation
    unsigned char objectKey_[16];
    RC4State* state_;
};

#endif
