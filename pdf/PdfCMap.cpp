#include "PdfCMap.h"

#include <cstring>
#include <vector>

#include "PdfContainers.h"
#include "PdfInternal.h"

namespace {

// Gives every code from first to last inclusive a value counted up from
// start in 16 bits; a range that reaches 0xFFFF stops after that code.
void FillRange(uint16_t* map, uint16_t first, uint16_t last, uint16_t start)
{
    if (first > last)
        return;
    for (uint32_t code = first; code <= last; code++)
        map[code] = static_cast<uint16_t>(start + (code - first));
}

}  // namespace

PdfCMap::PdfCMap() : registry_(nullptr), ordering_(nullptr), supplement_(0)
{
    for (uint16_t& value : unicode_)
        value = PDF_CMAP_UNMAPPED;
    std::memset(cid_, 0, sizeof cid_);
}

PdfCMap::~PdfCMap()
{
    delete[] registry_;
    delete[] ordering_;
}

void PdfCMap::SetCIDRanges(const PdfCIDRange* ranges)
{
    if (ranges == nullptr)
        return;
    for (const PdfCIDRange* r = ranges; r->firstCode != 0xFFFF && r->lastCode != 0xFFFF; r++)
        FillRange(cid_, r->firstCode, r->lastCode, r->firstCID);
}

void PdfCMap::SetUnicodeMap(const PdfUnicodeEntry* entries, const PdfUnicodeRange* ranges)
{
    if (entries != nullptr) {
        for (const PdfUnicodeEntry* e = entries; e->unicode != 0xFFFF; e++)
            unicode_[e->code] = e->unicode;
    }
    if (ranges != nullptr) {
        for (const PdfUnicodeRange* r = ranges; r->firstUnicode != 0xFFFF; r++)
            FillRange(unicode_, r->firstCode, r->lastCode, r->firstUnicode);
    }
}

void PdfCMap::SetCIDSystemInfo(const char* registry, const char* ordering, int supplement)
{
    SetOwnedText(registry_, registry);
    SetOwnedText(ordering_, ordering);
    supplement_ = supplement;
}

void PdfCMap::AddCIDSystemInfo(PdfDictionary* font) const
{
    if (font == nullptr || registry_ == nullptr || ordering_ == nullptr)
        return;
    PdfDictionary* info = new PdfDictionary(font->GetXref());
    font->AddElement("CIDSystemInfo", info);  // the font holds it from here on
    info->AddElement("Registry", new PdfText(registry_));
    info->AddElement("Ordering", new PdfText(ordering_));
    info->AddElement("Supplement", new PdfNumber(supplement_));
}

int PdfCMap::ToUnicodeText(const unsigned char* text, char* buffer, int* length) const
{
    static const unsigned char kEmpty[1] = {0};
    if (text == nullptr)
        text = kEmpty;
    size_t count = std::strlen(reinterpret_cast<const char*>(text));
    // One spare entry, so that even an empty text hands the classifier an array.
    std::vector<int> types(count + 1, PDF_BYTE_TYPE_SINGLE);
    GetByteTypes(text, types.data());

    int room = (buffer != nullptr && length != nullptr) ? *length - 1 : -1;
    if (room <= 2)
        return -1;
    buffer[0] = static_cast<char>(0xFE);
    buffer[1] = static_cast<char>(0xFF);
    int written = 2;
    for (size_t i = 0; i < count; i++) {
        int type = types[i];
        if (type == PDF_BYTE_TYPE_TRAIL)
            continue;
        // A lead byte at the end of the text pairs with the terminating zero.
        uint16_t code = type == PDF_BYTE_TYPE_SINGLE ? text[i] : static_cast<uint16_t>(text[i] << 8 | text[i + 1]);
        if (written >= room)
            continue;
        uint16_t value = unicode_[code];
        buffer[written] = static_cast<char>(value >> 8);
        buffer[written + 1] = static_cast<char>(value & 0xFF);
        written += 2;
    }
    *length = written;
    return written;
}
