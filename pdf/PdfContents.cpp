/*
 * Builds a page's content stream one operator at a time. Each public operator picks its row from
 * one of five constant tables and passes it to Emit with its operands. A row holds the method name
 * for messages, the operator text, a bitmask of allowed graphics modes, the mode to enter and an
 * optional value check. Emit checks the mode, then the numeric operands, formats the whole line in
 * a private Line buffer, appends it to the data and only then switches gmode_. The setters record
 * their state field only after Emit returns, so a refused call changes neither data, mode nor
 * recorded state. Init must follow construction to number the stream and hang it on the page.
 */
#include "PdfContents.h"

#include <climits>
#include <string>

#include "PdfContentsOperators.h"
#include "PdfException.h"
#include "PdfPages.h"
#include "PdfStreams.h"
#include "PdfXObject.h"
#include "PdfXref.h"

namespace {

// Mode sets, one bit per graphics mode.
const unsigned int kPage = 1u << PDF_GMODE_PAGE;
const unsigned int kPath = 1u << PDF_GMODE_PATH;
const unsigned int kText = 1u << PDF_GMODE_TEXT;
const unsigned int kClip = 1u << PDF_GMODE_CLIP;

// Where the graphics-state and colour operators may stand.
const unsigned int kStateModes = kPage | kText;
// Painting is allowed while a path is being built and after W or W*, since mode 3 is entered only
// by Clip and Eolip and waits for its painting operator.
const unsigned int kPaintModes = kPath | kClip;

// Leaves the mode as it is.
const int kSameMode = -1;

// Maps a 0..255 component to 0..1: 128 becomes about 0.502, while 256 gives about 1.0039, which
// the colour checks then refuse with -6.
const double kByteToUnit = 0.00392156862745098;  // 1/255

// NaN fails both comparisons and so counts as out of range.
bool InUnit(double value)
{
    return value >= 0.0 && value <= 1.0;
}

// Stops at the first of the count values outside 0..1; a count of 0 passes.
bool AllInUnit(const double* v, int count)
{
    for (int i = 0; i < count; i++) {
        if (!InUnit(v[i]))
            return false;
    }
    return true;
}

// ---- value rules: each raises its operator's own -6 ----

void CheckLineWidth(const double* v)
{
    // Written as a negated test so that NaN is refused along with negative widths.
    if (!(v[0] >= 0.0)) {
        // The message carries the width cut to an int, when it is one.
        if (v[0] > static_cast<double>(INT_MIN) - 1.0)
            throw PdfException(PDF_ERR_RANGE, "ERROR: SetLineWidth invalid value(%d).", static_cast<int>(v[0]));
        // Reached for NaN and for widths at or below INT_MIN - 1, where the cast to int would
        // overflow: -2.5 reports "invalid value(-2)", -1e300 goes through %g.
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetLineWidth invalid value(%g).", v[0]);
    }
}

void CheckMiterLimit(const double* v)
{
    // A limit below 1, such as 0.5, or NaN raises -6.
    if (!(v[0] >= 1.0))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetMiterLimit invalid value(%f).", v[0]);
}

// Only the upper bound is checked, since an unsigned operand cannot be negative.
void CheckFlat(const double* v)
{
    // The operand is an unsigned int: exact as a double.
    if (v[0] > 100.0)
        throw PdfException(PDF_ERR_RANGE, "ERROR: PdfContents::SetFlat flatness must be between 0 to 100.(%u).\n",
                           static_cast<unsigned int>(v[0]));
}

void CheckGrayFill(const double* v)
{
    if (!InUnit(v[0]))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetGrayFill out of range(%f)", v[0]);
}

void CheckGrayStroke(const double* v)
{
    if (!InUnit(v[0]))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetGrayStroke out of range(%f).", v[0]);
}

// All three components must lie in 0..1; the message shows them all whichever failed.
void CheckRGBFill(const double* v)
{
    if (!AllInUnit(v, 3))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetRGBFill out of range(%f:%f:%f).", v[0], v[1], v[2]);
}

void CheckRGBStroke(const double* v)
{
    if (!AllInUnit(v, 3))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetRGBStroke out of range(%f:%f:%f).", v[0], v[1], v[2]);
}

void CheckCMYKFill(const double* v)
{
    if (!AllInUnit(v, 4))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetCYMKFill out of range(%f:%f:%f:%f).", v[0], v[1], v[2], v[3]);
}

void CheckCMYKStroke(const double* v)
{
    if (!AllInUnit(v, 4))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetCMYKStroke out of range(%f:%f:%f:%f).", v[0], v[1], v[2],
                           v[3]);
}

// Where each table's rows stand.
enum StateOperator { SET_LINE_WIDTH, SET_LINE_CAP, SET_LINE_JOIN, SET_MITER_LIMIT, SET_DASH, SET_FLAT, GSAVE,
                     GRESTORE, CONCAT };
// Each enumerator indexes the table of the same kind below, so the order must match its rows:
// EOCLIP is 10, the last row of kPaintOperators.
enum PathOperator { MOVE_TO, LINE_TO, CURVE_TO, CURVE_TO2, CURVE_TO3, CLOSE_PATH, RECTANGLE };
enum PaintOperator { STROKE, CLOSE_PATH_STROKE, FILL, EOFILL, FILL_STROKE, EOFILL_STROKE, CLOSE_PATH_FILL_STROKE,
                     CLOSE_PATH_EOFILL_STROKE, END_PATH, CLIP, EOCLIP };
enum ColorOperator { SET_GRAY_FILL, SET_GRAY_STROKE, SET_RGB_FILL, SET_RGB_STROKE, SET_CMYK_FILL,
                     SET_CMYK_STROKE };
enum XObjectOperator { EXECUTE_XOBJECT };

// Runs in the constructor's initialiser list before the PdfStream base is built, so a NULL page,
// one without PdfXref or one outside the page tree throws before any other initialiser
// dereferences the page.
PdfXref* XrefOfPage(PdfPage* page)
{
    if (page == nullptr || page->GetXref() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::PdfContents --invalid page.");
    // A page without a parent is refused with -5 even though it has a PdfXref.
    if (page->GetParent() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::PdfContents --page(id=%d) is not in a page tree.",
                           page->GetObjectId());
    return page->GetXref();
}

}  // namespace

// One operator line, built apart from the stream's data so that an operand
// the real writer refuses leaves nothing behind.
class PdfContents::Line : public PdfOutputStream {
public:
    // Everything written into a Line stays in text_, so Emit can hand the finished operator to the
    // stream's data in a single Write.
    int Write(const void* data, int length) override
    {
        CheckWrite(length);
        text_.append(static_cast<const char*>(data), static_cast<size_t>(length));
        AddWritten(length);
        return length;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Starts at page level with the defaults a reader assumes: font size 10, horizontal scaling 100,
// line width 1, miter limit 10.
PdfContents::PdfContents(PdfPage* page)
    : PdfStream(XrefOfPage(page)),
      page_(page),
      fontMgr_(page->GetFontMgr()),
      xobjectMgr_(page->GetXObjectMgr()),
      charSpace_(0),
      wordSpace_(0),
      fontSize_(10),
      font_(nullptr),
      horizontalScaling_(100),
      textLeading_(0),
      renderingMode_(0),
      textRise_(0),
      lineWidth_(1),
      lineCap_(0),
      lineJoin_(0),
      miterLimit_(10),
      dashOn_(0),
      dashOff_(0),
      dashPhase_(0),
      flatness_(0),
      textPos_{0, 0},
      textMatrix_(1, 0, 0, 1, 0, 0),
      gmode_(PDF_GMODE_PAGE),
      fillRGB_{0, 0, 0},
      strokeRGB_{0, 0, 0},
      grayFill_(0),
      grayStroke_(0)
{
}

PdfContents::~PdfContents() = default;

void PdfContents::Init()
{
    PdfXref* xref = GetXref();
    // The stream is numbered first so that it has an object number before the page refers to it.
    xref->AddObject(this);  // the table owns the stream from here on
    // Being indirect, the stream is held by the page through a reference of its own, so the page
    // does not own it.
    page_->AddElement("Contents", this);
    // Starts at 0; PdfStream::WriteToStream settles it when the stream is written.
    PdfNumber* length = new PdfNumber(0);
    xref->AddObject(length);  // numbered right after the stream
    AddElement("Length", length);
}

void PdfContents::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // A page with no operator still gets a real, empty stream as its
    // contents: readers refuse a bare dictionary there.
    GetData();
    PdfStream::WriteToStream(out, encryptor);
}

// ---- the operator tables ----

// Graphics state: modes 0 and 2, mode unchanged; q, Q and cm at page level only.
const PdfContents::OperatorSpec kStateOperators[] = {
    {"SetLineWidth", "w", kStateModes, kSameMode, CheckLineWidth},
    {"SetLineCap", "J", kStateModes, kSameMode, nullptr},
    {"SetLineJoin", "j", kStateModes, kSameMode, nullptr},
    {"SetMiterLimit", "M", kStateModes, kSameMode, CheckMiterLimit},
    {"SetDash", "d", kStateModes, kSameMode, nullptr},
    {"SetFlat", "i", kStateModes, kSameMode, CheckFlat},
    {"GSave", "q", kPage, kSameMode, nullptr},
    {"GRestore", "Q", kPage, kSameMode, nullptr},
    {"Concat", "cm", kPage, kSameMode, nullptr},
};

// Path construction: all leave a path being built.
const PdfContents::OperatorSpec kPathOperators[] = {
    {"MoveTo", "m", kPage | kPath, PDF_GMODE_PATH, nullptr},
    {"LineTo", "l", kPath, PDF_GMODE_PATH, nullptr},
    {"CurveTo", "c", kPath, PDF_GMODE_PATH, nullptr},
    {"CurveTo2", "v", kPath, PDF_GMODE_PATH, nullptr},
    {"CurveTo3", "y", kPath, PDF_GMODE_PATH, nullptr},
    {"ClosePath", "h", kPath, PDF_GMODE_PATH, nullptr},
    {"Rectangle", "re", kPage | kPath, PDF_GMODE_PATH, nullptr},
};

// Painting ends the path; clipping waits for a painting operator.
const PdfContents::OperatorSpec kPaintOperators[] = {
    {"Stroke", "S", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"ClosePathStroke", "s", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"Fill", "f", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"Eofill", "f*", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"FillStroke", "B", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"EofillStroke", "B*", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"ClosePathFillStroke", "b", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"ClosePathEofillStroke", "b*", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"EndPath", "n", kPaintModes, PDF_GMODE_PAGE, nullptr},
    {"Clip", "W", kPath, PDF_GMODE_CLIP, nullptr},
    {"Eolip", "W*", kPath, PDF_GMODE_CLIP, nullptr},
};

// Colours: modes 0 and 2, mode unchanged, components from 0 to 1.
const PdfContents::OperatorSpec kColorOperators[] = {
    {"SetGrayFill", "g", kStateModes, kSameMode, CheckGrayFill},
    {"SetGrayStroke", "G", kStateModes, kSameMode, CheckGrayStroke},
    {"SetRGBFill", "rg", kStateModes, kSameMode, CheckRGBFill},
    {"SetRGBStroke", "RG", kStateModes, kSameMode, CheckRGBStroke},
    {"SetCMYKFill", "k", kStateModes, kSameMode, CheckCMYKFill},
    {"SetCMYKStroke", "K", kStateModes, kSameMode, CheckCMYKStroke},
};

// Do is allowed at page level only, and leaves the mode unchanged.
const PdfContents::OperatorSpec kXObjectOperators[] = {
    {"ExecuteXObject", "Do", kPage, kSameMode, nullptr},
};

// ---- the emitter ----

PdfContents::Operand PdfContents::Operand::Int(int value)
{
    // The int travels as a double and is cast back when written; every int is exact as a double,
    // so nothing is lost.
    Operand operand(static_cast<double>(value));
    operand.kind = INT;
    return operand;
}

PdfContents::Operand PdfContents::Operand::String(const char* text)
{
    // Built from an unsigned zero and then retagged; for a STRING or NAME, Emit reads only kind
    // and name.
    Operand operand(0u);
    operand.kind = STRING;
    operand.name = text;
    return operand;
}

PdfContents::Operand PdfContents::Operand::Name(const char* text)
{
    Operand operand(0u);
    operand.kind = NAME;
    operand.name = text;
    return operand;
}

PdfContents::Operand PdfContents::Operand::Dash(unsigned int on, unsigned int off)
{
    // The on length rides in number and the off length in off; Emit's DASH case reads both.
    Operand operand(on);
    operand.kind = DASH;
    operand.off = off;
    return operand;
}

void PdfContents::CheckMode(const char* operation, unsigned int allowedModes) const
{
    // Text mode (2) against kStateModes (bits 0 and 2, value 5) gives 5 & 4, which passes; path
    // mode (1) gives 5 & 2 = 0 and raises -5.
    if ((allowedModes & (1u << gmode_)) == 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: %s invalid graphics mode(%d).", operation, gmode_);
}

void PdfContents::CheckReals(std::initializer_list<double> values) const
{
    // Writing into a throwaway Line lets the writer refuse a value (its -4) while no byte reaches
    // the stream's data.
    Line scratch;
    for (double value : values)
        scratch << value;
}

void PdfContents::Emit(const OperatorSpec& spec, std::initializer_list<Operand> operands)
{
    CheckMode(spec.method, spec.modes);
    // The check sees only REAL and UNSIGNED operands, in order, at most 8; INT, NAME, STRING and
    // DASH operands are skipped, so SetRGBFill's check gets r, g, b in numbers[0..2].
    if (spec.check != nullptr) {
        double numbers[8] = {0};
        int count = 0;
        for (const Operand& operand : operands) {
            if ((operand.kind == Operand::REAL || operand.kind == Operand::UNSIGNED) && count < 8)
                numbers[count++] = operand.real;
        }
        spec.check(numbers);
    }
    // The line is built apart from the data: an operand the writer refuses throws here, leaving
    // the data and the mode untouched.
    Line line;
    for (const Operand& operand : operands) {
        switch (operand.kind) {
        case Operand::REAL:
            line << operand.real << ' ';
            break;
        case Operand::UNSIGNED:
            line << operand.number << ' ';
            break;
        case Operand::INT:
            // INT operands were stored as doubles, and the cast restores the exact int.
            line << static_cast<int>(operand.real) << ' ';
            break;
        case Operand::NAME:
            PdfObject::WriteName(&line, operand.name);
            line << ' ';
            break;
        case Operand::STRING:
            PdfObject::WriteLiteralString(&line, operand.name);
            line << ' ';
            break;
        case Operand::DASH:
            // "[on off]": no on when it is 0, no off when it is 0.
            line << '[';
            // on 3 with off 2 gives "[3 2]", on 3 with off 0 gives "[3]", and on 0 gives "[]".
            if (operand.number != 0)
                line << operand.number;
            if (operand.number != 0 && operand.off != 0)
                line << ' ' << operand.off;
            line << ']';
            break;
        }
    }
    line << spec.op << '\n';
    const std::string& text = line.Text();
    // The complete line goes out in one Write, and the mode changes only after it has been
    // appended.
    GetData()->Write(text.data(), static_cast<int>(text.size()));
    // kSameMode is -1, so rows marked with it leave gmode_ as it is.
    if (spec.newMode != kSameMode)
        gmode_ = spec.newMode;
}

// ---- graphics state ----

void PdfContents::SetLineWidth(double width)
{
    Emit(kStateOperators[SET_LINE_WIDTH], {width});
    lineWidth_ = width;
}

void PdfContents::SetLineCap(unsigned int cap)
{
    Emit(kStateOperators[SET_LINE_CAP], {cap});
    lineCap_ = cap;
}

void PdfContents::SetLineJoin(unsigned int join)
{
    Emit(kStateOperators[SET_LINE_JOIN], {join});
    lineJoin_ = join;
}

void PdfContents::SetMiterLimit(double limit)
{
    Emit(kStateOperators[SET_MITER_LIMIT], {limit});
    miterLimit_ = limit;
}

void PdfContents::SetDash(unsigned int on, unsigned int off, unsigned int phase)
{
    // SetDash(3, 3, 0) writes "[3] 0 d" and records dashOff_ as 0; with on 0, off is dropped
    // whatever its value.
    unsigned int dashOff = (off == on || on == 0) ? 0 : off;
    Emit(kStateOperators[SET_DASH], {Operand::Dash(on, dashOff), phase});
    dashOn_ = on;
    dashOff_ = dashOff;
    dashPhase_ = phase;
}

void PdfContents::SetFlat(unsigned int flatness)
{
    // Passed as an UNSIGNED operand, so CheckFlat sees it and refuses anything above 100.
    Emit(kStateOperators[SET_FLAT], {flatness});
    flatness_ = flatness;
}

// No nesting depth is kept, so an unbalanced Q is not refused here.
void PdfContents::GSave() { Emit(kStateOperators[GSAVE], {}); }
void PdfContents::GRestore() { Emit(kStateOperators[GRESTORE], {}); }

void PdfContents::Concat(double a, double b, double c, double d, double e, double f)
{
    Emit(kStateOperators[CONCAT], {a, b, c, d, e, f});
}

// ---- paths ----

void PdfContents::MoveTo(double x, double y) { Emit(kPathOperators[MOVE_TO], {x, y}); }
void PdfContents::LineTo(double x, double y) { Emit(kPathOperators[LINE_TO], {x, y}); }

void PdfContents::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    Emit(kPathOperators[CURVE_TO], {x1, y1, x2, y2, x3, y3});
}

void PdfContents::CurveTo2(double x2, double y2, double x3, double y3)
{
    Emit(kPathOperators[CURVE_TO2], {x2, y2, x3, y3});
}

void PdfContents::CurveTo3(double x1, double y1, double x3, double y3)
{
    Emit(kPathOperators[CURVE_TO3], {x1, y1, x3, y3});
}

void PdfContents::ClosePath() { Emit(kPathOperators[CLOSE_PATH], {}); }

void PdfContents::Rectangle(double x, double y, double width, double height)
{
    Emit(kPathOperators[RECTANGLE], {x, y, width, height});
}

// ---- painting and clipping ----

void PdfContents::Stroke() { Emit(kPaintOperators[STROKE], {}); }
void PdfContents::ClosePathStroke() { Emit(kPaintOperators[CLOSE_PATH_STROKE], {}); }
void PdfContents::Fill() { Emit(kPaintOperators[FILL], {}); }
void PdfContents::Eofill() { Emit(kPaintOperators[EOFILL], {}); }
void PdfContents::FillStroke() { Emit(kPaintOperators[FILL_STROKE], {}); }
void PdfContents::EofillStroke() { Emit(kPaintOperators[EOFILL_STROKE], {}); }
void PdfContents::ClosePathFillStroke() { Emit(kPaintOperators[CLOSE_PATH_FILL_STROKE], {}); }
void PdfContents::ClosePathEofillStroke() { Emit(kPaintOperators[CLOSE_PATH_EOFILL_STROKE], {}); }
void PdfContents::EndPath() { Emit(kPaintOperators[END_PATH], {}); }
void PdfContents::Clip() { Emit(kPaintOperators[CLIP], {}); }
void PdfContents::Eolip() { Emit(kPaintOperators[EOCLIP], {}); }

// ---- colours ----

void PdfContents::SetGrayFill(double gray)
{
    Emit(kColorOperators[SET_GRAY_FILL], {gray});
    grayFill_ = gray;
}

void PdfContents::SetGrayStroke(double gray)
{
    Emit(kColorOperators[SET_GRAY_STROKE], {gray});
    grayStroke_ = gray;
}

void PdfContents::SetRGBFill(double r, double g, double b)
{
    Emit(kColorOperators[SET_RGB_FILL], {r, g, b});
    fillRGB_[0] = r;
    fillRGB_[1] = g;
    fillRGB_[2] = b;
}

void PdfContents::SetRGBFill(int r, int g, int b)
{
    // Scales each 0..255 component by 1/255; values above 255 or negative fall outside 0..1 and
    // are refused with -6 by CheckRGBFill.
    SetRGBFill(r * kByteToUnit, g * kByteToUnit, b * kByteToUnit);
}

void PdfContents::SetRGBStroke(double r, double g, double b)
{
    Emit(kColorOperators[SET_RGB_STROKE], {r, g, b});
    strokeRGB_[0] = r;
    strokeRGB_[1] = g;
    strokeRGB_[2] = b;
}

void PdfContents::SetRGBStroke(int r, int g, int b)
{
    SetRGBStroke(r * kByteToUnit, g * kByteToUnit, b * kByteToUnit);
}

void PdfContents::SetCMYKFill(double c, double m, double y, double k)
{
    // CMYK colours are checked and written but not recorded in any field.
    Emit(kColorOperators[SET_CMYK_FILL], {c, m, y, k});
}

void PdfContents::SetCMYKStroke(double c, double m, double y, double k)
{
    Emit(kColorOperators[SET_CMYK_STROKE], {c, m, y, k});
}

// ---- XObjects ----

void PdfContents::ExecuteXObject(PdfXObject* xobject)
{
    const OperatorSpec& spec = kXObjectOperators[EXECUTE_XOBJECT];
    // The mode first, before the checks of the XObject and its resource entry.
    CheckMode(spec.method, spec.modes);
    if (xobject == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid XObject.");
    // An XObject from another PdfXref is refused before its name is checked.
    if (xobject->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfContents::ExecuteXObject --XObject[%s] belongs to another document.",
                           xobject->GetName());
    const char* registered = xobject->GetName();
    // The name must be non-empty and must lead the manager back to this very object; another
    // object registered under the same name fails too.
    if (registered[0] == '\0' || xobjectMgr_ == nullptr || xobjectMgr_->FindXObject(registered) != xobject)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::ExecuteXObject --XObject[%s] is not registered.",
                           registered);

    // A name already in the page's resources is reused; otherwise the XObject is entered under its
    // registered name before the Do line is written.
    const char* name = page_->GetXObjectResourceName(xobject);
    if (name == nullptr) {
        page_->AddXObjectToResources(xobject, registered);
        name = registered;
    }
    Emit(spec, {Operand::Name(name)});
}

void PdfContents::ExecuteXObject(const char* name)
{
    // The mode is checked before the lookup, so an unknown name in path mode raises the mode
    // error, not the lookup error.
    CheckMode(kXObjectOperators[EXECUTE_XOBJECT].method, kXObjectOperators[EXECUTE_XOBJECT].modes);
    if (name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::ExecuteXObject --XObject name is NULL.");
    PdfXObject* xobject = xobjectMgr_ ? xobjectMgr_->FindXObject(name) : nullptr;
    if (xobject == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: XObject[%s] is not found.", name);
    // The pointer overload repeats the mode check and the document and registry checks on the
    // object found here.
    ExecuteXObject(xobject);
}
