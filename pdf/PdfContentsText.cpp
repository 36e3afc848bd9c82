// PdfContents, its text half: text objects, text state, fonts, positioning,
// showing, measuring in the current font, and the rectangle layout.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PdfContentsOperators.h"
#include "PdfException.h"
#include "PdfFont.h"
#include "PdfPages.h"

namespace {

const unsigned int kPage = 1u << PDF_GMODE_PAGE;
const unsigned int kText = 1u << PDF_GMODE_TEXT;
const unsigned int kAnyMode = ~0u;
const unsigned int kStateModes = kPage | kText;
const int kSameMode = -1;

bool Empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

// ---- value rules: each raises its operator's own -6 ----

void CheckCharSpace(const double* v)
{
    if (!(v[0] >= -30 && v[0] <= 300))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetCharSpace out of range(%f)", v[0]);
}

void CheckWordSpace(const double* v)
{
    if (!(v[0] >= -30 && v[0] <= 300))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetWordSpace out of range(%f)", v[0]);
}

void CheckHorizontalScalling(const double* v)
{
    if (!(v[0] >= 10 && v[0] <= 300))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetHorizontalScalling out of range(%f)", v[0]);
}

// Where the table's rows stand.
enum TextOperator { BEGIN_TEXT, END_TEXT, SET_CHAR_SPACE, SET_WORD_SPACE, SET_HORIZONTAL_SCALLING,
                    SET_TEXT_LEADING, SET_TEXT_RENDERING_MODE, SET_TEXT_RAISE, SET_FONT, MOVE_TEXT_POS,
                    MOVE_TEXT_POS2, SET_TEXT_MATRIX, MOVE_TO_NEXT_LINE, SHOW_TEXT, SHOW_TEXT_NEXT_LINE,
                    SHOW_TEXT_NEXT_LINE_SPACED };

}  // namespace

// Text objects open at page level; the text state stands at page level and
// in a text object; Tf anywhere; positioning and showing in a text object.
const PdfContents::OperatorSpec kTextOperators[] = {
    {"BeginText", "BT", kPage, PDF_GMODE_TEXT, nullptr},
    {"EndText", "ET", kText, PDF_GMODE_PAGE, nullptr},
    {"SetCharSpace", "Tc", kStateModes, kSameMode, CheckCharSpace},
    {"SetWordSpace", "Tw", kStateModes, kSameMode, CheckWordSpace},
    {"SetHorizontalScalling", "Tz", kStateModes, kSameMode, CheckHorizontalScalling},
    {"SetTextLeading", "TL", kStateModes, kSameMode, nullptr},
    {"SetTextRenderingMode", "Tr", kStateModes, kSameMode, nullptr},
    {"SetTextRaise", "Ts", kStateModes, kSameMode, nullptr},
    {"SetFont", "Tf", kAnyMode, kSameMode, nullptr},
    {"MoveTextPos", "Td", kText, kSameMode, nullptr},
    {"MoveTextPos2", "TD", kText, kSameMode, nullptr},
    {"SetTextMatrix", "Tm", kText, kSameMode, nullptr},
    {"MoveToNextLine", "T*", kText, kSameMode, nullptr},
    {"ShowText", "Tj", kText, kSameMode, nullptr},
    {"ShowTextNextLine", "'", kText, kSameMode, nullptr},
    {"ShowTextNextLine", "\"", kText, kSameMode, nullptr},
};

// ---- text objects and text state ----

void PdfContents::BeginText()
{
    const OperatorSpec& spec = kTextOperators[BEGIN_TEXT];
    CheckMode(spec.method, spec.modes);
    page_->AddProcSet(PDF_PROCSET_TEXT);
    Emit(spec, {});
    textPos_ = PdfPoint{0, 0};
    textMatrix_ = PdfTextMatrix();
}

void PdfContents::EndText()
{
    Emit(kTextOperators[END_TEXT], {});
}

void PdfContents::SetCharSpace(double spacing)
{
    Emit(kTextOperators[SET_CHAR_SPACE], {spacing});
    charSpace_ = spacing;
}

void PdfContents::SetWordSpace(double spacing)
{
    Emit(kTextOperators[SET_WORD_SPACE], {spacing});
    wordSpace_ = spacing;
}

void PdfContents::SetHorizontalScalling(double percent)
{
    Emit(kTextOperators[SET_HORIZONTAL_SCALLING], {percent});
    horizontalScaling_ = percent;
}

void PdfContents::SetTextLeading(double leading)
{
    Emit(kTextOperators[SET_TEXT_LEADING], {leading});
    textLeading_ = leading;
}

void PdfContents::SetTextRenderingMode(int mode)
{
    Emit(kTextOperators[SET_TEXT_RENDERING_MODE], {Operand::Int(mode)});
    renderingMode_ = mode;
}

void PdfContents::SetTextRaise(double rise)
{
    Emit(kTextOperators[SET_TEXT_RAISE], {rise});
    textRise_ = rise;
}

// ---- fonts ----

void PdfContents::SetFont(PdfFont* font, double size)
{
    if (font == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid paramator[font].");
    if (!(size > 0))
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid font size[%f].", size);

    const char* entered = page_->GetFontResourceName(font);
    char made[20];
    if (entered == nullptr) {
        // The first name not in use, counting up from the number of fonts
        // the page holds, so a name the user entered is never taken twice.
        PdfDictionary* fonts = page_->GetResourceElement("Font");
        for (int n = fonts->GetCount();; n++) {
            std::snprintf(made, sizeof made, "F%d", n);
            if (fonts->FindElement(made) == nullptr)
                break;
        }
    }
    if (entered == nullptr)
        page_->AddFontToResources(font, made);
    Emit(kTextOperators[SET_FONT], {Operand::Name(entered != nullptr ? entered : made), size});
    font_ = font;
    fontSize_ = size;
}

void PdfContents::SetFont(const char* name, double size)
{
    PdfFont* font = (fontMgr_ != nullptr && name != nullptr) ? fontMgr_->FindFont(name) : nullptr;
    if (font == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: font[%s] is not found.", name != nullptr ? name : "(null)");
    SetFont(font, size);
}

// ---- positioning ----

void PdfContents::MoveTextPos(double tx, double ty)
{
    Emit(kTextOperators[MOVE_TEXT_POS], {tx, ty});
    textMatrix_.x += tx;
    textMatrix_.y += ty;
    textPos_ = PdfPoint{textMatrix_.x, textMatrix_.y};
}

void PdfContents::MoveTextPos2(double tx, double ty)
{
    Emit(kTextOperators[MOVE_TEXT_POS2], {tx, ty});
    textMatrix_.x += tx;
    textMatrix_.y += ty;
    textPos_ = PdfPoint{textMatrix_.x, textMatrix_.y};
    textLeading_ = -ty;
}

void PdfContents::SetTextMatrix(double a, double b, double c, double d, double x, double y)
{
    Emit(kTextOperators[SET_TEXT_MATRIX], {a, b, c, d, x, y});
    textMatrix_ = PdfTextMatrix(a, b, c, d, x, y);
    textPos_ = PdfPoint{x, y};
}

void PdfContents::NextLine()
{
    textMatrix_.x += textMatrix_.b * textLeading_;
    textMatrix_.y -= textMatrix_.a * textLeading_;
    textPos_ = PdfPoint{textMatrix_.x, textMatrix_.y};
}

void PdfContents::MoveToNextLine()
{
    Emit(kTextOperators[MOVE_TO_NEXT_LINE], {});
    NextLine();
}

// ---- showing ----

void PdfContents::CheckFont(const char* operation) const
{
    if (font_ == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::%s current font has not been set.", operation);
}

void PdfContents::Advance(const char* text)
{
    double w = TextWidth(text);
    if (font_->GetWritingMode() == 0) {
        textPos_.x += w * textMatrix_.a;
        textPos_.y += w * textMatrix_.b;
    } else {
        textPos_.y -= w * textMatrix_.a;
        textPos_.x -= w * textMatrix_.b;
    }
}

void PdfContents::ShowText(const char* text)
{
    const OperatorSpec& spec = kTextOperators[SHOW_TEXT];
    CheckMode(spec.method, spec.modes);
    if (Empty(text))
        return;
    CheckFont("TextWidth");
    Emit(spec, {Operand::String(text)});
    Advance(text);
}

void PdfContents::ShowTextNextLine(const char* text)
{
    const OperatorSpec& spec = kTextOperators[SHOW_TEXT_NEXT_LINE];
    CheckMode(spec.method, spec.modes);
    if (Empty(text))
        return;
    CheckFont("TextWidth");
    Emit(spec, {Operand::String(text)});
    NextLine();
    Advance(text);
}

void PdfContents::ShowTextNextLine(double wordSpace, double charSpace, const char* text)
{
    const OperatorSpec& spec = kTextOperators[SHOW_TEXT_NEXT_LINE_SPACED];
    CheckMode(spec.method, spec.modes);
    if (Empty(text))
        return;
    CheckFont("TextWidth");
    Emit(spec, {wordSpace, charSpace, Operand::String(text)});
    wordSpace_ = wordSpace;
    charSpace_ = charSpace;
    NextLine();
    Advance(text);
}

// ---- measuring ----

double PdfContents::TextWidth(const char* text, int* count, int* spaces)
{
    CheckFont("TextWidth");
    PdfTextWidth t = font_->TextWidth(text != nullptr ? text : "");
    if (count != nullptr)
        *count = t.count;
    if (spaces != nullptr)
        *spaces = t.spaces;
    if (t.count == 0)
        return 0;
    // The character spacing stands between bytes; the word spacing follows
    // every space.
    return t.width * fontSize_ * 0.001 + (t.count - 1) * charSpace_ + t.spaces * wordSpace_;
}

void PdfContents::CharWidths(const char* text, double* widths)
{
    CheckFont("CharWidths");
    if (Empty(text) || widths == nullptr)
        return;
    std::vector<int> units(std::strlen(text));
    font_->CharWidths(text, units.data());
    for (size_t i = 0; i < units.size(); i++)
        widths[i] = units[i] * fontSize_ * 0.001;
}

int PdfContents::MeasureText(const char* text, double width, double* measuredWidth)
{
    CheckFont("MeasureText");
    return font_->MeasureText(text != nullptr ? text : "", width, fontSize_, charSpace_, wordSpace_, measuredWidth);
}

// ---- composite operations ----

void PdfContents::ShowTextAt(double x, double y, const char* text)
{
    // Everything that can be refused is checked before BT, so that a refusal leaves no text
    // object open: the font, the mode, then the position Td writes.
    if (!Empty(text))
        CheckFont("TextWidth");
    CheckMode(kTextOperators[BEGIN_TEXT].method, kTextOperators[BEGIN_TEXT].modes);
    CheckReals({x, y});
    BeginText();
    MoveTextPos(x, y);
    ShowText(text);
    EndText();
}

void PdfContents::ShowTextInRect(const char* text, double left, double bottom, double right, double top, int maximum)
{
    if (Empty(text))
        return;
    if (maximum <= 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::ShowTextInRect invalid maximum line length(%d).", maximum);
    CheckFont("ShowTextInRect");
    // The first line's position is checked before BT, as ShowTextAt checks its own.
    const double firstBaseline = top - font_->GetAscent() * fontSize_ * 0.001;
    CheckMode(kTextOperators[BEGIN_TEXT].method, kTextOperators[BEGIN_TEXT].modes);
    CheckReals({left, firstBaseline});

    BeginText();
    MoveTextPos(left, firstBaseline);
    // Readers draw every advance times Tz / 100: the fit test measures
    // against the width as the unscaled text sees it.
    const double boxWidth = (right - left) / (horizontalScaling_ / 100);
    const size_t n = std::strlen(text);
    std::string piece;
    // True when the line just shown ended at a break: that break's line step
    // has been made already.
    bool endedAtBreak = false;
    size_t pos = 0;
    while (pos < n) {
        if (IsBreak(text[pos])) {
            // CR LF is one break.
            pos += (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
            if (endedAtBreak) {
                endedAtBreak = false;
                continue;
            }
            MoveToNextLine();
            if (bottom + textLeading_ > textPos_.y)
                break;
            continue;
        }
        size_t end = pos;
        while (end < n && !IsBreak(text[end]))
            end++;
        piece.assign(text + pos, end - pos);
        int k = MeasureText(piece.c_str(), boxWidth);
        if (k <= 0)
            break;  // not one byte fits: the layout cannot go on
        if (k == 1 && text[pos] == ' ' && pos > 0 && text[pos - 1] != ' ' && !IsBreak(text[pos - 1])) {
            // The space after a word that filled the line: no line of its own.
            pos++;
            endedAtBreak = pos < n && IsBreak(text[pos]);
            continue;
        }
        size_t shown = static_cast<size_t>(k < maximum ? k : maximum);
        piece.resize(shown);
        ShowText(piece.c_str());
        MoveToNextLine();
        pos += shown;
        endedAtBreak = pos < n && IsBreak(text[pos]);
        if (bottom + textLeading_ > textPos_.y)
            break;
    }
    EndText();
}
