/*
 * Serializes the scalar PDF objects and supplies the three lexical writers the library shares. The
 * object number decides the class: above zero is indirect, zero is direct, and below zero is a
 * direct object that a container has adopted. WriteIndirectObject frames an indirect object and
 * then calls the virtual WriteToStream, which each subclass overrides to write only its value.
 * Texts and bytes go out through WriteLiteralString or WriteHexString, and names through
 * WriteName. PdfName keeps short texts inline and moves to one heap buffer for longer ones.
 */
#include "PdfObjects.h"

#include <cstring>
#include <vector>

#include "PdfEncryptor.h"
#include "PdfInternal.h"
#include "PdfStreams.h"

namespace {

// Bytes that names and literal strings write escaped.
bool IsEscaped(unsigned char c)
{
    // Space, control bytes and every byte from 0x7F up are escaped, so what these writers put out
    // is printable ASCII only.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    return std::strchr("()<>[]{}/%#\\", c) != nullptr;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// ---- PdfObject ----

PdfObject::PdfObject() : objectId_(0), generation_(0) {}

PdfObject::PdfObject(int objectId) : objectId_(objectId), generation_(0) {}

PdfObject::~PdfObject() = default;

PdfObjectClass PdfObject::GetObjectClass() const
{
    // PdfReference overrides this, so this body only ever answers direct or indirect; the adopted
    // value -1 reads as direct.
    return objectId_ > 0 ? PDF_OBJECT_CLASS_INDIRECT : PDF_OBJECT_CLASS_DIRECT;
}

PdfObjectType PdfObject::GetType() const
{
    return PDF_OBJECT_TYPE_UNKNOWN;
}

bool PdfObject::IsOwned() const
{
    return objectId_ < 0;
}

void PdfObject::WriteIndirectObject(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // Direct objects and references are written inline by whatever holds them, so here they
    // produce no output.
    if (GetObjectClass() != PDF_OBJECT_CLASS_INDIRECT)
        return;
    *out << objectId_ << " " << generation_ << " obj\r\n";
    WriteToStream(out, encryptor);
    *out << "\r\nendobj\r\n";
}

int PdfObject::WriteName(PdfOutputStream* out, const char* text)
{
    // One slash, at most 127 bytes each growing to three characters (a space becomes "#20"), and a
    // terminator: 1 + 381 + 1 = 383 bytes.
    char buffer[1 + 3 * PDF_NAME_MAX + 1];
    int n = 0;
    buffer[n++] = '/';
    // Bytes past PDF_NAME_MAX are dropped, which keeps the buffer from overflowing; a NULL text
    // writes a lone "/".
    size_t length = text ? CutLength(text, PDF_NAME_MAX) : 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsEscaped(c)) {
            buffer[n++] = '#';
            buffer[n++] = kHexDigits[c >> 4];
            buffer[n++] = kHexDigits[c & 0x0F];
        } else {
            buffer[n++] = static_cast<char>(c);
        }
    }
    buffer[n] = '\0';
    out->Write(buffer, n);
    return n;
}

int PdfObject::WriteLiteralString(PdfOutputStream* out, const char* text)
{
    char buffer[256];
    int waiting = 0;
    int total = 0;
    buffer[waiting++] = '(';
    for (const char* p = text ? text : ""; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        // An escaped byte becomes a backslash and three octal digits: a space (0x20) gives "\040"
        // and '(' gives "\050".
        if (IsEscaped(c)) {
            buffer[waiting++] = '\\';
            buffer[waiting++] = static_cast<char>('0' + ((c >> 6) & 7));
            buffer[waiting++] = static_cast<char>('0' + ((c >> 3) & 7));
            buffer[waiting++] = static_cast<char>('0' + (c & 7));
        } else {
            buffer[waiting++] = static_cast<char>(c);
        }
        // The flush follows adding at most four bytes to at most 252, so the 256-byte buffer never
        // overruns, and a slot is always left for the closing ')'; the return value sums every
        // flush.
        if (waiting > 252) {
            total += out->Write(buffer, waiting);
            waiting = 0;
        }
    }
    buffer[waiting++] = ')';
    total += out->Write(buffer, waiting);
    return total;
}

int PdfObject::WriteHexString(PdfOutputStream* out, const unsigned char* bytes, int length,
                              PdfEncryptor* encryptor)
{
    if (length < 0 || bytes == nullptr)
        length = 0;
    std::vector<unsigned char> crypted;
    const unsigned char* source = bytes;
    // The encryptor writes into a separate buffer, so the caller's bytes stay as they were.
    if (encryptor != nullptr && length > 0) {
        crypted.resize(static_cast<size_t>(length));
        encryptor->Crypt(bytes, crypted.data(), length);
        source = crypted.data();
    }
    // Two digits per byte plus the brackets: the bytes {0xAB, 0x01} give "<AB01>", six characters,
    // and a NULL or negative input gives "<>".
    std::vector<char> text(static_cast<size_t>(length) * 2 + 2);
    size_t n = 0;
    text[n++] = '<';
    for (int i = 0; i < length; i++) {
        text[n++] = kHexDigits[source[i] >> 4];
        text[n++] = kHexDigits[source[i] & 0x0F];
    }
    text[n++] = '>';
    return out->Write(text.data(), static_cast<int>(n));
}

// ---- scalars ----

void PdfBoolean::WriteToStream(PdfOutputStream* out, PdfEncryptor*)
{
    *out << (value_ ? "true" : "false");
}

void PdfNumber::WriteToStream(PdfOutputStream* out, PdfEncryptor*)
{
    *out << value_;
}

void PdfReal::WriteToStream(PdfOutputStream* out, PdfEncryptor*)
{
    *out << value_;
}

PdfText::PdfText() : value_(nullptr) {}

PdfText::PdfText(const char* text) : value_(nullptr)
{
    SetValue(text);
}

PdfText::PdfText(int objectId, const char* text) : PdfObject(objectId), value_(nullptr)
{
    SetValue(text);
}

PdfText::~PdfText()
{
    delete[] value_;
}

void PdfText::SetValue(const char* text)
{
    // "" keeps no text, as NULL does.
    SetOwnedText(value_, (text != nullptr && text[0] != '\0') ? text : nullptr, PDF_TEXT_MAX);
}

void PdfText::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // An absent text writes "()" even when an encryptor is given, so an empty string is never
    // enciphered.
    if (value_ == nullptr) {
        *out << "()";
        return;
    }
    // The byte count comes from strlen, so only the text up to its first zero byte is enciphered
    // and written as hex.
    if (encryptor != nullptr)
        WriteHexString(out, reinterpret_cast<const unsigned char*>(value_), static_cast<int>(std::strlen(value_)),
                       encryptor);
    else
        WriteLiteralString(out, value_);
}

void PdfBinary::SetValue(const unsigned char* bytes, int length, bool encrypt)
{
    bytes_ = bytes;
    length_ = bytes ? (length > 0 ? length : 0) : 0;
    encrypt_ = encrypt;
}

void PdfBinary::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    WriteHexString(out, bytes_, length_, encrypt_ ? encryptor : nullptr);
}

PdfName::PdfName(const char* text) : value_(inline_)
{
    inline_[0] = '\0';
    SetValue(text);
}

PdfName::PdfName(int objectId, const char* text) : PdfObject(objectId), value_(inline_)
{
    inline_[0] = '\0';
    SetValue(text);
}

PdfName::~PdfName()
{
    if (value_ != inline_)
        delete[] value_;
}

void PdfName::SetValue(const char* text)
{
    size_t length = text ? CutLength(text, PDF_NAME_MAX) : 0;
    // A long name moves to the heap once; from then on every text goes there. The text may
    // be this name's own, which memmove allows for.
    if (value_ == inline_ && length >= sizeof inline_) {
        // The heap buffer is sized for the longest name, so it never has to grow: a 20-byte name
        // moves here, and a later 3-byte name is copied into this same buffer.
        char* storage = new char[PDF_NAME_MAX + 1];
        std::memcpy(storage, text, length);
        storage[length] = '\0';
        value_ = storage;
        return;
    }
    if (length > 0)
        std::memmove(value_, text, length);
    value_[length] = '\0';
}

bool PdfName::Equals(const char* text) const
{
    return text != nullptr && std::strcmp(value_, text) == 0;
}

void PdfName::WriteToStream(PdfOutputStream* out, PdfEncryptor*)
{
    WriteName(out, value_);
}

// The number stored is the target's, so a target numbered 12 is written "12 0 R"; the generation
// is the 0 that each shown constructor sets.
void PdfReference::WriteToStream(PdfOutputStream* out, PdfEncryptor*)
{
    *out << GetObjectId() << " " << GetGeneration() << " R";
}
