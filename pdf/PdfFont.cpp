#include "PdfFont.h"

#include <cstring>
#include <new>

#include "PdfException.h"
#include "PdfList.h"

PdfFont::PdfFont(PdfXref* xref) : PdfStream(xref), name_(nullptr), writingMode_(0) {}

PdfFont::~PdfFont()
{
    delete[] name_;
}

void PdfFont::SetName(const char* name)
{
    char* copy = nullptr;
    if (name != nullptr) {
        size_t n = std::strlen(name);
        copy = new char[n + 1];
        std::memcpy(copy, name, n + 1);
    }
    delete[] name_;
    name_ = copy;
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

PdfFontMgr::PdfFontMgr(PdfXref* xref) : fonts_(nullptr), xref_(xref) {}

PdfFontMgr::~PdfFontMgr()
{
    delete fonts_;
}

int PdfFontMgr::RegisterFont(PdfFont* font)
{
    if (fonts_ == nullptr) {
        fonts_ = new (std::nothrow) PdfList(20);
        if (fonts_ == nullptr)
            throw PdfException(-1, "ERROR: PdfFontMgr::RegisterFont: cannot register font.");
    }
    if (font == nullptr || font->GetName() == nullptr)
        throw PdfException(-5, "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null.");
    if (FindFont(font->GetName()) != nullptr)
        throw PdfException(-5, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[%s]",
                           font->GetName());
    if (font->GetObjectClass() != PDF_OBJECT_CLASS_INDIRECT)
        throw PdfException(-5, "ERROR: PdfFontMgr::RegisterFont: font must be indirect object[%s]",
                           font->GetName());
    if (!fonts_->Add(font))
        throw PdfException(-1, "ERROR: PdfFontMgr::RegisterFont: cannot register font[%s]", font->GetName());
    return fonts_->GetCount() - 1;
}

PdfFont* PdfFontMgr::FindFont(const char* name) const
{
    if (fonts_ == nullptr || name == nullptr)
        return nullptr;
    for (int i = 0; i < fonts_->GetCount(); i++) {
        PdfFont* font = static_cast<PdfFont*>(fonts_->GetItem(i));
        if (font->GetName() != nullptr && std::strcmp(font->GetName(), name) == 0)
            return font;
    }
    return nullptr;
}

PdfFont* PdfFontMgr::GetFont(int index) const
{
    return fonts_ ? static_cast<PdfFont*>(fonts_->GetItem(index)) : nullptr;
}

int PdfFontMgr::GetCount() const
{
    return fonts_ ? fonts_->GetCount() : 0;
}
