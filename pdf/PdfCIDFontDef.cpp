// PdfCIDFontDef: the metrics and CID widths of a CID font definition.
#include <memory>

#include "PdfInternal.h"
#include "PdfType0Font.h"

// dw_ starts at 1000, which is what GetWidth returns for any CID that no width entry covers.
PdfCIDFontDef::PdfCIDFontDef()
    : ascent_(0),
      descent_(0),
      capHeight_(0),
      flags_(0),
      fontBBox_(),
      italicAngle_(0),
      stemV_(0),
      missingWidth_(0),
      dw_(1000),
      dw2_{880, -1000},
      fontName_(nullptr)
{
}

// Each entry owns its widths array, which is freed with delete[] before the entry itself.
PdfCIDFontDef::~PdfCIDFontDef()
{
    for (int i = 0; i < widths_.Count(); i++) {
        PdfCIDWidthEntry* entry = widths_.Get(i);
        delete[] entry->widths;
        delete entry;
    }
    delete[] fontName_;
}

bool PdfCIDFontDef::AddWidthRange(uint16_t first, uint16_t last, int width)
{
    // The unique_ptr frees the entry if the list refuses it; the widths are freed by hand because
    // the entry does not own them.
    std::unique_ptr<PdfCIDWidthEntry> entry(new PdfCIDWidthEntry{PDF_CID_WIDTH_RANGE, first, last, nullptr});
    entry->widths = new int[1]{width};
    if (!widths_.Add(entry.get())) {
        delete[] entry->widths;
        return false;
    }
    entry.release();
    return true;
}

bool PdfCIDFontDef::AddWidthArray(uint16_t first, uint16_t last, const int* widths)
{
    // When last is below first, count is 0, so the array is NULL and the entry matches no CID.
    int count = last >= first ? last - first + 1 : 0;
    if (count > 0 && widths == nullptr)
        return false;
    std::unique_ptr<PdfCIDWidthEntry> entry(new PdfCIDWidthEntry{PDF_CID_WIDTH_ARRAY, first, last, nullptr});
    if (count > 0) {
        entry->widths = new int[count];
        for (int i = 0; i < count; i++)
            entry->widths[i] = widths[i];
    }
    if (!widths_.Add(entry.get())) {
        delete[] entry->widths;
        return false;
    }
    entry.release();
    return true;
}

int PdfCIDFontDef::GetWidth(int cid) const
{
    // The CID is cut to 16 bits, so 65537 is looked up as 1.
    uint16_t value = static_cast<uint16_t>(cid);
    // Entries are searched in the order they were added, and the first match wins. A range 10..20
    // of width 500 gives 500 for CID 15; an array starting at 10 holding {1, 2, 3} gives 3 for CID
    // 12.
    for (int i = 0; i < widths_.Count(); i++) {
        const PdfCIDWidthEntry* entry = widths_.Get(i);
        if (entry->first <= value && value <= entry->last)
            return entry->kind == PDF_CID_WIDTH_RANGE ? entry->widths[0] : entry->widths[value - entry->first];
    }
    return dw_;
}

void PdfCIDFontDef::GetDW2(int* y, int* displacement) const
{
    if (y != nullptr)
        *y = dw2_[0];
    if (displacement != nullptr)
        *displacement = dw2_[1];
}

// A NULL holder does nothing; otherwise the held text is replaced through SetOwnedText.
void PdfCIDFontDef::ReplaceString(char** held, const char* text)
{
    if (held != nullptr)
        SetOwnedText(*held, text);
}
