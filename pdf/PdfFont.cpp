#include "PdfFont.h"

#include <cstring>

#include "PdfException.h"
#include "PdfInternal.h"

PdfFont::PdfFont(PdfXref* xref) : PdfStream(xref), name_(nullptr), writingMode_(0) {}

PdfFont::~PdfFont()
{
    delete[] name_;
}

void PdfFont::SetName(const char* name)
{
    SetOwnedText(name_, name);
}

PdfTextWidth PdfFont::TextWidth(const char* text)
{
    // Through the virtual slot, so every concrete font measures its own way.
    return CharWidths(text, nullptr);
}

PdfTextWidth PdfFont::CharWidths(const char*, int*)
{
    return PdfTextWidth{0, 0, 0};
}

int PdfFont::MeasureText(const char*, double, double, double, double, double*)
{
    return 0;
}

PdfFontMgr::PdfFontMgr(PdfXref*) {}

PdfFontMgr::~PdfFontMgr() = default;

int PdfFontMgr::RegisterFont(PdfFont* font)
{
    if (!fonts_.Make())
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfFontMgr::RegisterFont: cannot register font.");
    if (font == nullptr || font->GetName() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null.");
    if (FindFont(font->GetName()) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[%s]",
                           font->GetName());
    if (font->GetObjectClass() != PDF_OBJECT_CLASS_INDIRECT)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: font must be indirect object[%s]",
                           font->GetName());
    if (!fonts_.Add(font))
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfFontMgr::RegisterFont: cannot register font[%s]",
                           font->GetName());
    return fonts_.Count() - 1;
}

PdfFont* PdfFontMgr::FindFont(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < fonts_.Count(); i++) {
        PdfFont* font = fonts_.Get(i);
        if (font->GetName() != nullptr && std::strcmp(font->GetName(), name) == 0)
            return font;
    }
    return nullptr;
}

PdfFont* PdfFontMgr::GetFont(int index) const
{
    return fonts_.Get(index);
}

int PdfFontMgr::GetCount() const
{
    return fonts_.Count();
}
