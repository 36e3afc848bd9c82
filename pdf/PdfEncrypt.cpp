/*
 * Builds the standard security handler's encryption dictionary ("Filter" Standard, "V" 1, "R" 2)
 * and computes its values. Passwords are kept padded to 32 bytes, and permissions are kept with
 * their reserved high bits set. Init must run first so the dictionary is added to the
 * cross-reference table. Prepare then derives a file identifier from a clock hook, the information
 * fields and the table's object count. It computes "O", the key and "U" in that order, because
 * each step uses the one before. The clock hook is one process-wide atomic, shared by every
 * document.
 */
#include "PdfEncrypt.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "PdfCrypto.h"
#include "PdfException.h"
#include "PdfInfo.h"
#include "PdfXref.h"

namespace {

// The standard security handler's padding string.
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Every permission of revision 2 granted, the two lowest bits clear.
const int kAllPermissions = -4;
// ORed into every flag value: for example, flags 4 become 0xFFFFFFC4, which is -60 as an int.
const uint32_t kReservedBits = 0xFFFFFFC0u;
// RC4 uses only the first 5 bytes of each 16-byte MD5 digest.
const int kDocumentKeyLength = 5;

std::time_t SystemTime()
{
    return std::time(nullptr);
}

// Set by any thread at any time, read once by every save of every document.
std::atomic<PdfTimeHook> g_timeHook{SystemTime};

// Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
void LittleEndian32(uint32_t value, unsigned char out[4])
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

void Md5Text(MD5_CTX* context, const char* text)
{
    // NULL and empty texts add nothing, so an empty field hashes the same as a missing one.
    if (text != nullptr && text[0] != '\0')
        MD5Update(context, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(std::strlen(text)));
}

// RC4 over 32 bytes under a 5-byte key.
void Rc4Block(const unsigned char* key, const unsigned char in[32], unsigned char out[32])
{
    RC4State state;
    RC4Init(&state, key, kDocumentKeyLength);
    RC4Crypt(&state, in, out, 32);
}

// "O" and "U" are written from the handler's own fields, never enciphered.
PdfBinary* PlainBinary(const unsigned char* bytes, int length)
{
    PdfBinary* binary = new PdfBinary();
    binary->SetValue(bytes, length, false);
    return binary;
}

}  // namespace

// Every permission starts granted, and both passwords start as the padded empty text.
PdfEncrypt::PdfEncrypt(PdfXref* xref, PdfInfo* info) : PdfDictionary(xref), info_(info), permission_(kAllPermissions)
{
    std::memset(ownerValue_, 0, sizeof ownerValue_);
    std::memset(userValue_, 0, sizeof userValue_);
    std::memset(key_, 0, sizeof key_);
    std::memset(fileId_, 0, sizeof fileId_);
    PadPassword("", ownerPassword_);
    PadPassword("", userPassword_);
}

PdfEncrypt::~PdfEncrypt() = default;

void PdfEncrypt::Init()
{
    // Adds this dictionary to the table before filling in its entries.
    GetXref()->AddObject(this);
    AddElement("Filter", new PdfName("Standard"));
    AddElement("V", new PdfNumber(1));
    AddElement("R", new PdfNumber(2));
}

void PdfEncrypt::PadPassword(const char* text, unsigned char out[32])
{
    // Copies at most 32 bytes and fills the rest from the start of the padding: "abc" keeps 3
    // bytes, then the first 29 padding bytes.
    size_t n = 0;
    if (text != nullptr)
        while (n < 32 && text[n] != '\0')
            n++;
    if (n > 0)
        std::memcpy(out, text, n);
    std::memcpy(out + n, kPadding, 32 - n);
}

void PdfEncrypt::SetPassword(const char* ownerPassword, const char* userPassword)
{
    // Both checks come before anything is padded or stored.
    if (ownerPassword == nullptr)
        throw PdfException(PDF_ERR_PASSWORD, "ERROR: PdfEncrypt::SetPassword -- owner_passwd cannot be set to NULL");
    if (userPassword == nullptr)
        throw PdfException(PDF_ERR_PASSWORD, "ERROR: PdfEncrypt::SetPassword -- user_passwd cannot be set to NULL");
    // Local buffers keep the stored passwords unchanged when the pair is refused below.
    unsigned char owner[32];
    unsigned char user[32];
    PadPassword(ownerPassword, owner);
    PadPassword(userPassword, user);
    // Readers compare padded forms: two texts that pad alike are one password,
    // and the user password would then open the file as its owner.
    if (std::memcmp(owner, user, sizeof owner) == 0)
        throw PdfException(PDF_ERR_PASSWORD,
                           "ERROR: PdfEncrypt::SetPassword -- user and owner password must be diiferent.");
    // With no owner password the user password stands in, so that the
    // user password is needed to open the file (as the standard computes O).
    std::memcpy(ownerPassword_, ownerPassword[0] == '\0' ? user : owner, sizeof ownerPassword_);
    std::memcpy(userPassword_, user, sizeof userPassword_);
}

void PdfEncrypt::SetPermission(int flags)
{
    // The reserved bits are forced on whatever flags the caller passes.
    permission_ = static_cast<int>(static_cast<uint32_t>(flags) | kReservedBits);
}

void PdfEncrypt::SetTimeHook(PdfTimeHook hook)
{
    // NULL restores the system clock; the release store pairs with the acquire load in
    // ComputeFileId.
    g_timeHook.store(hook != nullptr ? hook : SystemTime, std::memory_order_release);
}

void PdfEncrypt::Prepare()
{
    // A new identifier each time, so each save has a different ID and key.
    ComputeFileId();
    PrepareWithFileId(fileId_);
}

void PdfEncrypt::PrepareWithFileId(const unsigned char id[16])
{
    std::memmove(fileId_, id, sizeof fileId_);  // id may be fileId_ itself
    // The key hashes "O", and "U" enciphers under the key; reordering these calls would use stale
    // values.
    ComputeOwnerValue();
    ComputeKey();
    ComputeUserValue();
    // "P" is written from the same permission_ value that was hashed into the key.
    AddElement("P", new PdfNumber(permission_));
}

void PdfEncrypt::ComputeFileId()
{
    MD5_CTX context;
    MD5Init(&context);
    unsigned char word[4];
    // The hook is loaded once, so a concurrent SetTimeHook affects only later saves.
    PdfTimeHook clock = g_timeHook.load(std::memory_order_acquire);
    // The time is cut to 32 bits before hashing.
    LittleEndian32(static_cast<uint32_t>(clock()), word);
    MD5Update(&context, word, sizeof word);
    if (info_ != nullptr) {
        Md5Text(&context, info_->GetAuthor());
        Md5Text(&context, info_->GetCreator());
        Md5Text(&context, info_->GetSubject());
        Md5Text(&context, info_->GetKeywords());
        Md5Text(&context, info_->GetProducer());
    }
    // The object count at this moment is hashed too, so adding objects changes the identifier.
    LittleEndian32(static_cast<uint32_t>(GetXref()->GetCount()), word);
    MD5Update(&context, word, sizeof word);
    MD5Final(fileId_, &context);
}

void PdfEncrypt::ComputeOwnerValue()
{
    unsigned char digest[16];
    MD5_CTX context;
    MD5Init(&context);
    // MD5 of the padded owner password gives the RC4 key that enciphers the padded user password
    // into "O".
    MD5Update(&context, ownerPassword_, sizeof ownerPassword_);
    MD5Final(digest, &context);
    Rc4Block(digest, userPassword_, ownerValue_);
    AddElement("O", PlainBinary(ownerValue_, sizeof ownerValue_));
}

void PdfEncrypt::ComputeKey()
{
    unsigned char word[4];
    // The permission value is hashed as 4 little-endian bytes: -4 gives FC FF FF FF.
    LittleEndian32(static_cast<uint32_t>(permission_), word);
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, userPassword_, sizeof userPassword_);
    MD5Update(&context, ownerValue_, sizeof ownerValue_);
    MD5Update(&context, word, sizeof word);
    MD5Update(&context, fileId_, sizeof fileId_);
    MD5Final(key_, &context);
}

void PdfEncrypt::ComputeUserValue()
{
    // "U" is the padding string enciphered under the document key.
    Rc4Block(key_, kPadding, userValue_);
    AddElement("U", PlainBinary(userValue_, sizeof userValue_));
}
