// PdfEncrypt: the standard security handler (revision 2: RC4 with a 40-bit
// document key, values derived with MD5). It is the document's encryption
// dictionary, an indirect object owned by the cross-reference table, and at
// each save computes the file identifier, "O", the document key, "U" and "P".
// The per-save RC4 engine that uses its key is PdfEncryptor.
#ifndef PDF_ENCRYPT_H
#define PDF_ENCRYPT_H

#include <ctime>

#include "PdfContainers.h"

class PdfInfo;

// Permission bits a caller may grant (PdfDoc::SetPermission).
enum PdfPermission {
    PDF_PERMISSION_PRINT = 4,
    PDF_PERMISSION_EDIT = 8,
    PDF_PERMISSION_COPY = 16,
    PDF_PERMISSION_EDIT_ANNOTATIONS = 32,
};

// The clock whose seconds enter the file identifier.
using PdfTimeHook = std::time_t (*)();

class PdfEncrypt : public PdfDictionary {
public:
    // An empty dictionary on the table: both passwords empty, every
    // permission granted (P = -4). The information dictionary is not owned.
    PdfEncrypt(PdfXref* xref, PdfInfo* info);
    ~PdfEncrypt() override;

    // Numbers the dictionary in its table (which owns it from the call on),
    // then sets "Filter", "V" and "R".
    void Init();
    // Checks both texts, then stores them padded. NULL, or two texts whose
    // padded forms are equal, raise -13 and leave the stored passwords as
    // they were. An empty owner password takes the user password's place.
    void SetPassword(const char* ownerPassword, const char* userPassword);
    // P = flags with every bit above the low six set.
    void SetPermission(int flags);
    // At each save: file identifier, "O", key, "U" and "P", in that order.
    void Prepare();

    const unsigned char* GetFileId() const { return fileId_; }
    // The key digest of the last save; its first 5 bytes are the document key.
    const unsigned char* GetKey() const { return key_; }
    int GetPermission() const { return permission_; }

    // The text cut or padded to 32 bytes with the standard padding string.
    static void PadPassword(const char* text, unsigned char out[32]);

    // Replaces the clock for every document of the process (NULL restores
    // time()); there so that tests can make saves of known identifiers. It
    // applies to every document from its next save on. Safe to call from any
    // thread at any time, also while other threads save: an encrypted save
    // reads the clock once, before it writes anything, and one already under
    // way keeps the clock it read. Saves in several threads may call the hook
    // at the same time.
    static void SetTimeHook(PdfTimeHook hook);

protected:
    // Prepare with a given file identifier in place of the computed one:
    // "O", key, "U" and "P" from it. A subclass checks the computation
    // against values made elsewhere for a known identifier.
    void PrepareWithFileId(const unsigned char id[16]);

private:
    // The steps of Prepare, over the fields below.
    void ComputeFileId();
    void ComputeOwnerValue();
    void ComputeKey();
    void ComputeUserValue();

    unsigned char ownerValue_[32];
    unsigned char userValue_[32];
    unsigned char ownerPassword_[32];
    unsigned char userPassword_[32];
    unsigned char key_[16];
    unsigned char fileId_[16];
    PdfInfo* info_;
    int permission_;
};

#endif
