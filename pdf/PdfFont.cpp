#include "PdfFont.h"

#include <cstring>
#include <string>

#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfNameIndex.h"

PdfFont::PdfFont(PdfXref* xref) : PdfStream(xref), name_(nullptr), writingMode_(0) {}

PdfFont::~PdfFont()
{
    delete[] name_;
}

void PdfFont::SetName(const char* name)
{
    // Every change counts, also from or to no name: a register does not index a font without one.
    const bool renamed = (name_ == nullptr || name == nullptr) ? name_ != name : std::strcmp(name_, name) != 0;
    SetOwnedText(name_, name);
    if (renamed)
        TellRegisters(registers_, nullptr);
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

PdfFontMgr::PdfFontMgr(PdfXref* xref) : xref_(xref) {}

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
    // The register reads the names of the fonts it lists for as long as it lives: a font of
    // another document could be freed with that document first.
    if (!IsIndirectOf(font, xref_))
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfFontMgr::RegisterFont: font[%s] is not an object of this document.",
                           font->GetName());
    // A font is never listed here twice: its name would be found above. It may be listed in
    // another register, whose count it keeps beside this one's.
    PdfNameIndex<PdfFont>& names = PdfNameIndex<PdfFont>::Of(names_);
    const std::string name = font->GetName();
    names.Enter(fonts_, name, font, font->registers_);
    if (!fonts_.Add(font)) {
        names.Forget(name);
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfFontMgr::RegisterFont: cannot register font[%s]",
                           font->GetName());
    }
    names.Link(font->registers_);
    return fonts_.Count() - 1;
}

PdfFont* PdfFontMgr::FindFont(const char* name) const
{
    return PdfNameIndex<PdfFont>::Of(names_).Find(fonts_, name);
}

PdfFont* PdfFontMgr::GetFont(int index) const
{
    return fonts_.Get(index);
}

int PdfFontMgr::GetCount() const
{
    return fonts_.Count();
}
