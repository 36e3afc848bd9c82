// PdfCMap: the base of the CMaps a library user supplies. A derived class
// names the CMap, classifies the bytes of a text into one- and two-byte codes
// and fills the two full code maps (CID and Unicode) through the loaders here.
// It is an auxiliary object: once handed to a document (a Type 0 font or a
// text setter), the document's register owns and deletes it.
#ifndef PDF_CMAP_H
#define PDF_CMAP_H

#include <cstdint>

#include "PdfAutoPtr.h"

class PdfDictionary;

// How a text's byte takes part in a code (one int per byte).
enum PdfByteType {
    PDF_BYTE_TYPE_SINGLE = 0,  // a one-byte code
    PDF_BYTE_TYPE_LEAD = 1,    // the first byte of a two-byte code
    PDF_BYTE_TYPE_TRAIL = 2,   // the second byte of a two-byte code
};

// The loaders' tables are arrays ended by a record holding 0xFFFF as said.
struct PdfCIDRange {  // ends at a first or last code of 0xFFFF
    uint16_t firstCode;
    uint16_t lastCode;
    uint16_t firstCID;
};

struct PdfUnicodeEntry {  // ends at a Unicode value of 0xFFFF
    uint16_t code;
    uint16_t unicode;
};

struct PdfUnicodeRange {  // ends at a first Unicode value of 0xFFFF
    uint16_t firstCode;
    uint16_t lastCode;
    uint16_t firstUnicode;
};

// The Unicode value of a code no loader has set: U+25A1, a white square.
const uint16_t PDF_CMAP_UNMAPPED = 0x25A1;

class PdfCMap : public PdfAutoPtrObject {
public:
    PdfCMap();
    // Frees the CIDSystemInfo texts and leaves the register.
    ~PdfCMap() override;

    // The name under which a Type 0 font writes the CMap as its "Encoding".
    virtual const char* GetCMapName() const = 0;
    // Fills types[i] with a PdfByteType for every byte of the text before its
    // terminating zero.
    virtual void GetByteTypes(const unsigned char* text, int* types) const = 0;
    // 0 for horizontal writing, non-zero for vertical.
    virtual int GetWritingMode() const { return 0; }

    // Codes are one byte, or first byte * 256 + second byte.
    uint16_t GetUnicode(uint16_t code) const { return unicode_[code]; }
    uint16_t GetCID(uint16_t code) const { return cid_[code]; }

    // Loaders. A range whose first code is above its last is skipped; values
    // counted up past 0xFFFF wrap to 0; later records overwrite earlier ones.
    // A NULL table changes nothing.
    void SetCIDRanges(const PdfCIDRange* ranges);
    // The single entries first, then the ranges.
    void SetUnicodeMap(const PdfUnicodeEntry* entries, const PdfUnicodeRange* ranges);
    // Replaces Registry, Ordering (copied; NULL leaves none) and Supplement.
    void SetCIDSystemInfo(const char* registry, const char* ordering, int supplement);
    const char* GetRegistry() const { return registry_; }
    const char* GetOrdering() const { return ordering_; }
    int GetSupplement() const { return supplement_; }
    // Adds a direct "CIDSystemInfo" dictionary to the CID font dictionary;
    // nothing when Registry or Ordering is missing.
    void AddCIDSystemInfo(PdfDictionary* font) const;

    // Converts the text (NULL counts as empty) into UTF-16BE with a byte-order
    // mark: one 16-bit value a code, no surrogate pairs. *length is the
    // buffer's size on entry and the bytes written on return; characters that
    // do not fit are dropped. -1, with nothing written, when the buffer or the
    // length is missing or the buffer holds fewer than 4 bytes. Errors of
    // GetByteTypes pass through.
    int ToUnicodeText(const unsigned char* text, char* buffer, int* length) const;

private:
    uint16_t unicode_[65536];
    uint16_t cid_[65536];
    char* registry_;
    char* ordering_;
    int supplement_;
};

#endif
