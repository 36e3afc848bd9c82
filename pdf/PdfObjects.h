// The object model: PdfObject, the base of every value put into a PDF file,
// and the scalar objects. A scalar is created on the heap and handed at once
// to an owner: a container (which adopts it) or the cross-reference table.
#ifndef PDF_OBJECTS_H
#define PDF_OBJECTS_H

class PdfOutputStream;
class PdfEncryptor;

enum PdfObjectClass {
    PDF_OBJECT_CLASS_DIRECT = 0,
    PDF_OBJECT_CLASS_INDIRECT = 1,
    PDF_OBJECT_CLASS_REFERENCE = 2,
};

enum PdfObjectType {
    PDF_OBJECT_TYPE_UNKNOWN = 0,
    PDF_OBJECT_TYPE_BOOLEAN = 1,
    PDF_OBJECT_TYPE_NUMBER = 2,
    PDF_OBJECT_TYPE_REAL = 3,
    PDF_OBJECT_TYPE_TEXT = 4,
    PDF_OBJECT_TYPE_BINARY = 5,
    PDF_OBJECT_TYPE_NAME = 6,
    PDF_OBJECT_TYPE_ARRAY = 7,
    PDF_OBJECT_TYPE_DICTIONARY = 8,
    PDF_OBJECT_TYPE_STREAM = 9,
    PDF_OBJECT_TYPE_UNICODE_TEXT = 10,
};

// The longest name the library keeps, in bytes.
const int PDF_NAME_MAX = 127;
// The longest text a PdfText keeps, in bytes.
const int PDF_TEXT_MAX = 65535;

class PdfObject {
public:
    PdfObject();
    explicit PdfObject(int objectId);
    virtual ~PdfObject();
    PdfObject(const PdfObject&) = delete;
    PdfObject& operator=(const PdfObject&) = delete;

    // Direct (number 0 or -1), indirect (number above 0) or reference.
    virtual PdfObjectClass GetObjectClass() const;
    virtual PdfObjectType GetType() const;
    // True for a direct object adopted by a container (number -1).
    virtual bool IsOwned() const;
    // Writes the object's value, and nothing else.
    virtual void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) = 0;

    void SetObjectId(int objectId) { objectId_ = objectId; }
    int GetObjectId() const { return objectId_; }
    unsigned int GetGeneration() const { return generation_; }

    // Writes "N G obj", the value and "endobj" for an indirect object; else nothing.
    void WriteIndirectObject(PdfOutputStream* out, PdfEncryptor* encryptor);

    // The three lexical writers shared by objects and content operators.
    // Names are cut at 127 bytes. Each returns the bytes written.
    static int WriteName(PdfOutputStream* out, const char* text);
    static int WriteLiteralString(PdfOutputStream* out, const char* text);
    static int WriteHexString(PdfOutputStream* out, const unsigned char* bytes, int length,
                              PdfEncryptor* encryptor);

private:
    int objectId_;
    unsigned int generation_;
};

class PdfBoolean : public PdfObject {
public:
    explicit PdfBoolean(bool value) : value_(value) {}
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_BOOLEAN; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    bool GetValue() const { return value_; }
    void SetValue(bool value) { value_ = value; }

private:
    bool value_;
};

class PdfNumber : public PdfObject {
public:
    explicit PdfNumber(int value) : value_(value) {}
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_NUMBER; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    int GetValue() const { return value_; }
    void SetValue(int value) { value_ = value; }

private:
    int value_;
};

class PdfReal : public PdfObject {
public:
    explicit PdfReal(double value) : value_(value) {}
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_REAL; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    double GetValue() const { return value_; }
    void SetValue(double value) { value_ = value; }

private:
    double value_;
};

// A byte string, kept as an owned copy of at most 65535 bytes.
class PdfText : public PdfObject {
public:
    PdfText();
    explicit PdfText(const char* text);
    PdfText(int objectId, const char* text);
    ~PdfText() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_TEXT; }
    // Written as a literal string, or as a hexadecimal string of the
    // enciphered bytes when an encryptor is given.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    // NULL or "" leaves no text; the text may be this object's own.
    void SetValue(const char* text);
    const char* GetValue() const { return value_; }

private:
    char* value_;
};

// Bytes kept by the caller (neither copied nor freed), written in hex.
class PdfBinary : public PdfObject {
public:
    PdfBinary() : bytes_(nullptr), length_(0), encrypt_(false) {}
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_BINARY; }
    // Enciphered only when the encrypt flag is set and an encryptor is given.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    void SetValue(const unsigned char* bytes, int length, bool encrypt);
    const unsigned char* GetValue() const { return bytes_; }
    int GetLength() const { return length_; }
    bool GetEncrypt() const { return encrypt_; }

private:
    const unsigned char* bytes_;
    int length_;
    bool encrypt_;
};

class PdfName : public PdfObject {
public:
    explicit PdfName(const char* text);
    PdfName(int objectId, const char* text);
    ~PdfName() override;
    PdfObjectType GetType() const override { return PDF_OBJECT_TYPE_NAME; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    // NULL gives the empty name; longer texts are cut at 127 bytes.
    void SetValue(const char* text);
    const char* GetValue() const { return value_; }
    bool Equals(const char* text) const;

private:
    // Most names are short: they live in the object itself, longer ones on the heap. The
    // heap buffer, once made, holds the longest name and stays for the name's life, so a
    // GetValue pointer taken from it is never freed under its holder by SetValue.
    static const int kInlineBytes = 16;

    char* value_;  // inline_ or the heap buffer of PDF_NAME_MAX + 1 bytes, zero-ended
    char inline_[kInlineBytes];
};

// "N 0 R": refers to an indirect object by number; never owns its target.
class PdfReference : public PdfObject {
public:
    explicit PdfReference(int targetId) : PdfObject(targetId) {}
    PdfObjectClass GetObjectClass() const override { return PDF_OBJECT_CLASS_REFERENCE; }
    bool IsOwned() const override { return true; }
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
};

#endif
