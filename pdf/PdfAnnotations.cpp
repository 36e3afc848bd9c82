/*
 * Builds annotation dictionaries: the base class checks the subtype and the rectangle, and its
 * WriteToStream refuses to write an annotation that has no "Rect". PdfBorderStyle, PdfLinkAnnot
 * and PdfTextAnnot keep their settings in fields. Entries that equal the default are removed, and
 * the others are added. PdfBorderStyle and PdfTextAnnot rebuild their entries from the fields in
 * WriteToStream, so the file always matches the last setter call. PdfLinkAnnot changes its
 * "Border" entry as soon as SetBorder is called.
 */
#include "PdfAnnotations.h"

#include <cmath>
#include <memory>

#include "PdfDestination.h"
#include "PdfEncodings.h"
#include "PdfException.h"
#include "PdfInternal.h"

namespace {

// Indexed by the PdfAnnotationType code, so the order must stay that of the enum.
const char* const kSubtypeNames[13] = {
    "Text",   "Link",      "Sound",     "FreeText", "Stamp", "Square",         "Circle",
    "StrikeOut", "Highlight", "Underline", "Ink",      "FileAttachment", "Popup",
};

// Indexed by the PdfTextAnnotIcon code 0..6; PDF_TEXT_ICON_NONE (7) has no name and writes no
// "Name".
const char* const kIconNames[7] = {"Comment", "Key", "Note", "Help", "NewParagraph", "Paragraph", "Insert"};

// Indexed by PdfBorderStyleType; solid (0) has no name because a solid style writes no "S".
const char* const kBorderStyleNames[5] = {nullptr, "D", "B", "I", "U"};

// The range of reals the output stream can write; NaN is outside it too.
bool Writable(double value)
{
    // Both signs are bounded: -32767 and 32767 pass, 32767.5 fails, and so does NaN because it
    // compares false.
    return std::fabs(value) <= 32767.0;
}

}  // namespace

// ---- PdfAnnotation ----

PdfAnnotation::PdfAnnotation(PdfXref* xref, int subtype) : PdfDictionary(xref), subtype_(subtype), rect_{0, 0, 0, 0}
{
    // The name is looked up before any entry is added, so a bad subtype throws on an empty
    // dictionary.
    const char* name = GetSubtypeName(subtype);
    if (name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfAnnotation --invalid subtype[%d].", subtype);
    SetTypeName("Annot");
    AddElement("Subtype", new PdfName(name));
}

PdfAnnotation::~PdfAnnotation() = default;

const char* PdfAnnotation::GetSubtypeName(int code)
{
    // The bounds match the 13 names in kSubtypeNames; for example, 12 gives "Popup" and 13 gives
    // NULL.
    return (code >= 0 && code < 13) ? kSubtypeNames[code] : nullptr;
}

void PdfAnnotation::CheckRect(double left, double bottom, double right, double top)
{
    // The order test is negated instead of testing right <= left, so NaN also fails; for example,
    // (0, 0, 0, 10) fails because left is not below right.
    if (!(left < right && bottom < top) || !Writable(left) || !Writable(bottom) || !Writable(right) ||
        !Writable(top))
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid rect values (%f,%f,%f,%f).", left, bottom, right, top);
}

void PdfAnnotation::SetRect(double left, double bottom, double right, double top)
{
    // The check comes before anything is built, so a refused rectangle leaves both the "Rect"
    // entry and rect_ as they were.
    CheckRect(left, bottom, right, top);
    // The unique_ptr frees the array if AddRect throws; the dictionary takes it only on release.
    std::unique_ptr<PdfArray> rect(new PdfArray(GetXref()));
    rect->AddRect(left, bottom, right, top);
    AddElement("Rect", rect.release());
    // rect_ changes only after the entry has been stored; GetRect reads these fields, not the
    // entry.
    rect_[0] = left;
    rect_[1] = bottom;
    rect_[2] = right;
    rect_[3] = top;
}

// Each NULL pointer is skipped, so a caller can ask for only some of the sides.
void PdfAnnotation::GetRect(double* left, double* bottom, double* right, double* top) const
{
    if (left != nullptr)
        *left = rect_[0];
    if (bottom != nullptr)
        *bottom = rect_[1];
    if (right != nullptr)
        *right = rect_[2];
    if (top != nullptr)
        *top = rect_[3];
}

void PdfAnnotation::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // The check is made here rather than in the constructor because SetRect may be called at any
    // time before writing.
    if (FindElement("Rect") == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfAnnotation::WriteToStream Rect element must be set.");
    WriteDictionary(out, encryptor);
}

// ---- PdfBorderStyle ----

PdfBorderStyle::PdfBorderStyle(PdfXref* xref) : PdfDictionary(xref), style_(0), width_(1.0), dash_{3, 0, 0}
{
    SetTypeName("Border");
}

PdfBorderStyle::~PdfBorderStyle() = default;

void PdfBorderStyle::SetStyle(int style)
{
    if (style < PDF_BORDER_SOLID || style > PDF_BORDER_UNDERLINE)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfBorderStyle::SetStyle --invalid value[%d].", style);
    style_ = style;
}

void PdfBorderStyle::SetWidth(double width)
{
    if (width < 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfBorderStyle::SetWidth --invalid value[%f].", width);
    if (!Writable(width))
        throw PdfException(PDF_ERR_UNWRITABLE, "ERROR: PdfBorderStyle::SetWidth --value out of range [%f].", width);
    width_ = width;
}

void PdfBorderStyle::SetDash(int first, int second, int third)
{
    dash_[0] = first;
    dash_[1] = second;
    dash_[2] = third;
}

void PdfBorderStyle::GetDash(int* first, int* second, int* third) const
{
    if (first != nullptr)
        *first = dash_[0];
    if (second != nullptr)
        *second = dash_[1];
    if (third != nullptr)
        *third = dash_[2];
}

void PdfBorderStyle::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // Style 0 (solid) removes "S"; 1..4 take their names from kBorderStyleNames.
    if (style_ > PDF_BORDER_SOLID && style_ <= PDF_BORDER_UNDERLINE)
        AddElement("S", new PdfName(kBorderStyleNames[style_]));
    else
        RemoveElement("S");
    // A width of exactly 1.0 is the default and is not written.
    if (width_ == 1.0)
        RemoveElement("W");
    else
        AddElement("W", new PdfReal(width_));
    // The default pattern 3 0 0 removes "D"; any other pattern is written.
    if (dash_[0] == 3 && dash_[1] == 0 && dash_[2] == 0) {
        RemoveElement("D");
    } else {
        // A zero would end the pattern early: keep the dash and each gap.
        std::unique_ptr<PdfArray> dash(new PdfArray(GetXref()));
        // For example, dash 3 0 2 writes [3 2], and 3 4 0 writes [3 4].
        dash->Add(new PdfNumber(dash_[0]));
        for (int i = 1; i < 3; i++) {
            if (dash_[i] != 0)
                dash->Add(new PdfNumber(dash_[i]));
        }
        AddElement("D", dash.release());
    }
    WriteDictionary(out, encryptor);
}

// ---- PdfLinkAnnot ----

PdfLinkAnnot::PdfLinkAnnot(PdfXref* xref) : PdfAnnotation(xref, PDF_ANNOT_LINK), border_{0, 0, 1} {}

PdfLinkAnnot::~PdfLinkAnnot() = default;

void PdfLinkAnnot::SetBorder(double horizontal, double vertical, double width)
{
    // Negatives are tested first, so NaN (for which NaN < 0 is false) gets past this test and is
    // caught by Writable with PDF_ERR_UNWRITABLE.
    if (horizontal < 0 || vertical < 0 || width < 0)
        throw PdfException(PDF_ERR_INVALID, "PdfLinkAnnot::SetBorder --invalid value [%f,%f,%f]", horizontal, vertical, width);
    if (!Writable(horizontal) || !Writable(vertical) || !Writable(width))
        throw PdfException(PDF_ERR_UNWRITABLE, "PdfLinkAnnot::SetBorder --value out of range [%f,%f,%f]", horizontal, vertical,
                           width);
    // 0 0 1 is the default, so its entry is removed instead of being written.
    if (horizontal == 0 && vertical == 0 && width == 1) {
        RemoveElement("Border");
    } else {
        std::unique_ptr<PdfArray> border(new PdfArray(GetXref()));
        border->Add(new PdfReal(horizontal));
        border->Add(new PdfReal(vertical));
        border->Add(new PdfReal(width));
        AddElement("Border", border.release());
    }
    // The fields change only after both checks pass, so a refused call leaves GetBorder's values
    // unchanged.
    border_[0] = horizontal;
    border_[1] = vertical;
    border_[2] = width;
}

void PdfLinkAnnot::GetBorder(double* horizontal, double* vertical, double* width) const
{
    if (horizontal != nullptr)
        *horizontal = border_[0];
    if (vertical != nullptr)
        *vertical = border_[1];
    if (width != nullptr)
        *width = border_[2];
}

PdfBorderStyle* PdfLinkAnnot::GetBorderStyle()
{
    // An existing "BS" is reused, so repeated calls return the same object.
    PdfObject* found = GetElement("BS");
    if (found != nullptr) {
        PdfBorderStyle* style = dynamic_cast<PdfBorderStyle*>(found);
        if (style == nullptr)
            throw PdfException(PDF_ERR_INVALID, "ERROR: PdfLinkAnnot::GetBorderStyle --BS is not a border style.");
        return style;
    }
    // The unique_ptr frees the style if AddElement throws; the pointer is saved first because the
    // dictionary owns it after the release.
    std::unique_ptr<PdfBorderStyle> style(new PdfBorderStyle(GetXref()));
    PdfBorderStyle* made = style.get();
    AddElement("BS", style.release());
    return made;
}

void PdfLinkAnnot::SetDest(PdfDestination* destination)
{
    if (destination == nullptr) {
        RemoveElement("Dest");
        return;
    }
    // A destination with no table yet is accepted; one tied to a different table is refused.
    if (destination->GetXref() != nullptr && destination->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfLinkAnnot::SetDest --destination belongs to another document.");
    // An invalid destination throws before the entry is touched, so any old "Dest" stays.
    if (!destination->IsValid())
        throw PdfException(PDF_ERR_MISSING, "PdfLinkAnnot::SetDest");
    AddElement("Dest", destination);
}

PdfObject* PdfLinkAnnot::GetDest() const
{
    return GetElement("Dest");
}

void PdfLinkAnnot::SetHighlightMode(AnnotationHighlightMode mode)
{
    switch (mode) {
    // Invert is the default highlight, so only its case removes "H".
    case PDF_HIGHLIGHT_NONE:
        AddElement("H", new PdfName("N"));
        break;
    case PDF_HIGHLIGHT_INVERT:
        RemoveElement("H");
        break;
    case PDF_HIGHLIGHT_OUTLINE:
        AddElement("H", new PdfName("O"));
        break;
    case PDF_HIGHLIGHT_PUSH:
        AddElement("H", new PdfName("P"));
        break;
    default:
        throw PdfException(PDF_ERR_INVALID, "Invalid AnnotationHighlightMode[%d].", static_cast<int>(mode));
    }
}

// ---- PdfTextAnnot ----

PdfTextAnnot::PdfTextAnnot(PdfXref* xref) : PdfAnnotation(xref, PDF_ANNOT_TEXT), open_(false), icon_(PDF_TEXT_ICON_NONE)
{
}

PdfTextAnnot::~PdfTextAnnot() = default;

void PdfTextAnnot::SetContents(const char* text, PdfEncodingDef* encoding)
{
    // Without an encoding, the text goes in as a plain string.
    if (encoding == nullptr) {
        AddElement("Contents", new PdfText(text));
        return;
    }
    // The encoding is handed to the document before the conversion, so a note that belongs to no
    // document throws first.
    HandToDocument(encoding, GetXref(), "PdfTextAnnot::SetContents");
    // If MakeUnicodeText throws, nothing is added and the old "Contents" stays.
    AddElement("Contents", MakeUnicodeText(encoding, text).release());
}

void PdfTextAnnot::SetContentsMb(const char* text, PdfCMap* cmap)
{
    if (text == nullptr || text[0] == '\0') {
        RemoveElement("Contents");
        return;
    }
    // The CMap stays with the caller. Without one the conversion raises -16.
    AddElement("Contents", MakeUnicodeText(cmap, text).release());
}

void PdfTextAnnot::SetIcon(int icon)
{
    // The range includes PDF_TEXT_ICON_NONE (7), so a set icon can be cleared again.
    if (icon < PDF_TEXT_ICON_COMMENT || icon > PDF_TEXT_ICON_NONE)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfTextAnnot::SetIcon --invalid value[%d].", icon);
    icon_ = icon;
}

void PdfTextAnnot::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // "Open" is always written, even when it is false.
    AddElement("Open", new PdfBoolean(open_));
    if (icon_ < PDF_TEXT_ICON_NONE)
        AddElement("Name", new PdfName(kIconNames[icon_]));
    else
        RemoveElement("Name");
    // The "Rect" check in the base class runs after "Open" and "Name" have been refreshed.
    PdfAnnotation::WriteToStream(out, encryptor);
}
