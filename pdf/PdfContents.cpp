#include "PdfContents.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>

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
const unsigned int kPaintModes = kPath | kClip;

// Leaves the mode as it is.
const int kSameMode = -1;

const double kByteToUnit = 0.00392156862745098;  // 1/255

bool InUnit(double value)
{
    return value >= 0.0 && value <= 1.0;
}

PdfXref* XrefOfPage(PdfPage* page)
{
    if (page == nullptr || page->GetXref() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::PdfContents --invalid page.");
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
    xref->AddObject(this);  // the table owns the stream from here on
    page_->AddElement("Contents", this);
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

void PdfContents::CheckMode(const char* operation, unsigned int allowedModes) const
{
    if ((allowedModes & (1u << gmode_)) == 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: %s invalid graphics mode(%d).", operation, gmode_);
}

void PdfContents::Append(const Line& line)
{
    const std::string& text = line.Text();
    GetData()->Write(text.data(), static_cast<int>(text.size()));
}

void PdfContents::WriteOperator(const char* operation, unsigned int allowedModes, const char* op, int newMode)
{
    WriteReals(operation, allowedModes, nullptr, 0, op, newMode);
}

void PdfContents::WriteReals(const char* operation, unsigned int allowedModes, const double* values, int count,
                             const char* op, int newMode)
{
    CheckMode(operation, allowedModes);
    Line line;
    for (int i = 0; i < count; i++)
        line << values[i] << ' ';
    line << op << '\n';
    Append(line);
    if (newMode != kSameMode)
        gmode_ = newMode;
}

// ---- graphics state ----

void PdfContents::SetLineWidth(double width)
{
    CheckMode("SetLineWidth", kStateModes);
    if (!(width >= 0.0)) {
        // The message carries the width cut to an int, when it is one.
        if (width > static_cast<double>(INT_MIN) - 1.0)
            throw PdfException(PDF_ERR_RANGE, "ERROR: SetLineWidth invalid value(%d).", static_cast<int>(width));
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetLineWidth invalid value(%g).", width);
    }
    Line line;
    line << width << " w\n";
    Append(line);
    lineWidth_ = width;
}

void PdfContents::SetLineCap(unsigned int cap)
{
    CheckMode("SetLineCap", kStateModes);
    Line line;
    line << cap << " J\n";
    Append(line);
    lineCap_ = cap;
}

void PdfContents::SetLineJoin(unsigned int join)
{
    CheckMode("SetLineJoin", kStateModes);
    Line line;
    line << join << " j\n";
    Append(line);
    lineJoin_ = join;
}

void PdfContents::SetMiterLimit(double limit)
{
    CheckMode("SetMiterLimit", kStateModes);
    if (!(limit >= 1.0))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetMiterLimit invalid value(%f).", limit);
    Line line;
    line << limit << " M\n";
    Append(line);
    miterLimit_ = limit;
}

void PdfContents::SetDash(unsigned int on, unsigned int off, unsigned int phase)
{
    CheckMode("SetDash", kStateModes);
    unsigned int dashOff = (off == on || on == 0) ? 0 : off;
    Line line;
    line << '[';
    if (on != 0)
        line << on;
    if (on != 0 && dashOff != 0)
        line << ' ' << dashOff;
    line << ']' << phase << " d\n";
    Append(line);
    dashOn_ = on;
    dashOff_ = dashOff;
    dashPhase_ = phase;
}

void PdfContents::SetFlat(unsigned int flatness)
{
    CheckMode("SetFlat", kStateModes);
    if (flatness > 100)
        throw PdfException(PDF_ERR_RANGE, "ERROR: PdfContents::SetFlat flatness must be between 0 to 100.(%u).\n",
                           flatness);
    Line line;
    line << flatness << " i\n";
    Append(line);
    flatness_ = flatness;
}

void PdfContents::GSave()
{
    WriteOperator("GSave", kPage, "q", kSameMode);
}

void PdfContents::GRestore()
{
    WriteOperator("GRestore", kPage, "Q", kSameMode);
}

void PdfContents::Concat(double a, double b, double c, double d, double e, double f)
{
    const double values[] = {a, b, c, d, e, f};
    WriteReals("Concat", kPage, values, 6, "cm", kSameMode);
}

// ---- paths ----

void PdfContents::MoveTo(double x, double y)
{
    const double values[] = {x, y};
    WriteReals("MoveTo", kPage | kPath, values, 2, "m", PDF_GMODE_PATH);
}

void PdfContents::LineTo(double x, double y)
{
    const double values[] = {x, y};
    WriteReals("LineTo", kPath, values, 2, "l", PDF_GMODE_PATH);
}

void PdfContents::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double values[] = {x1, y1, x2, y2, x3, y3};
    WriteReals("CurveTo", kPath, values, 6, "c", PDF_GMODE_PATH);
}

void PdfContents::CurveTo2(double x2, double y2, double x3, double y3)
{
    const double values[] = {x2, y2, x3, y3};
    WriteReals("CurveTo2", kPath, values, 4, "v", PDF_GMODE_PATH);
}

void PdfContents::CurveTo3(double x1, double y1, double x3, double y3)
{
    const double values[] = {x1, y1, x3, y3};
    WriteReals("CurveTo3", kPath, values, 4, "y", PDF_GMODE_PATH);
}

void PdfContents::ClosePath()
{
    WriteOperator("ClosePath", kPath, "h", PDF_GMODE_PATH);
}

void PdfContents::Rectangle(double x, double y, double width, double height)
{
    const double values[] = {x, y, width, height};
    WriteReals("Rectangle", kPage | kPath, values, 4, "re", PDF_GMODE_PATH);
}

// ---- painting and clipping ----

void PdfContents::Stroke()
{
    WriteOperator("Stroke", kPaintModes, "S", PDF_GMODE_PAGE);
}

void PdfContents::ClosePathStroke()
{
    WriteOperator("ClosePathStroke", kPaintModes, "s", PDF_GMODE_PAGE);
}

void PdfContents::Fill()
{
    WriteOperator("Fill", kPaintModes, "f", PDF_GMODE_PAGE);
}

void PdfContents::Eofill()
{
    WriteOperator("Eofill", kPaintModes, "f*", PDF_GMODE_PAGE);
}

void PdfContents::FillStroke()
{
    WriteOperator("FillStroke", kPaintModes, "B", PDF_GMODE_PAGE);
}

void PdfContents::EofillStroke()
{
    WriteOperator("EofillStroke", kPaintModes, "B*", PDF_GMODE_PAGE);
}

void PdfContents::ClosePathFillStroke()
{
    WriteOperator("ClosePathFillStroke", kPaintModes, "b", PDF_GMODE_PAGE);
}

void PdfContents::ClosePathEofillStroke()
{
    WriteOperator("ClosePathEofillStroke", kPaintModes, "b*", PDF_GMODE_PAGE);
}

void PdfContents::EndPath()
{
    WriteOperator("EndPath", kPaintModes, "n", PDF_GMODE_PAGE);
}

void PdfContents::Clip()
{
    WriteOperator("Clip", kPath, "W", PDF_GMODE_CLIP);
}

void PdfContents::Eolip()
{
    WriteOperator("Eolip", kPath, "W*", PDF_GMODE_CLIP);
}

// ---- colours ----

void PdfContents::SetGrayFill(double gray)
{
    CheckMode("SetGrayFill", kStateModes);
    if (!InUnit(gray))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetGrayFill out of range(%f)", gray);
    Line line;
    line << gray << " g\n";
    Append(line);
    grayFill_ = gray;
}

void PdfContents::SetGrayStroke(double gray)
{
    CheckMode("SetGrayStroke", kStateModes);
    if (!InUnit(gray))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetGrayStroke out of range(%f).", gray);
    Line line;
    line << gray << " G\n";
    Append(line);
    grayStroke_ = gray;
}

void PdfContents::SetRGBFill(double r, double g, double b)
{
    CheckMode("SetRGBFill", kStateModes);
    if (!InUnit(r) || !InUnit(g) || !InUnit(b))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetRGBFill out of range(%f:%f:%f).", r, g, b);
    Line line;
    line << r << ' ' << g << ' ' << b << " rg\n";
    Append(line);
    fillRGB_[0] = r;
    fillRGB_[1] = g;
    fillRGB_[2] = b;
}

void PdfContents::SetRGBFill(int r, int g, int b)
{
    SetRGBFill(r * kByteToUnit, g * kByteToUnit, b * kByteToUnit);
}

void PdfContents::SetRGBStroke(double r, double g, double b)
{
    CheckMode("SetRGBStroke", kStateModes);
    if (!InUnit(r) || !InUnit(g) || !InUnit(b))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetRGBStroke out of range(%f:%f:%f).", r, g, b);
    Line line;
    line << r << ' ' << g << ' ' << b << " RG\n";
    Append(line);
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
    CheckMode("SetCMYKFill", kStateModes);
    if (!InUnit(c) || !InUnit(m) || !InUnit(y) || !InUnit(k))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetCYMKFill out of range(%f:%f:%f:%f).", c, m, y, k);
    Line line;
    line << c << ' ' << m << ' ' << y << ' ' << k << " k\n";
    Append(line);
}

void PdfContents::SetCMYKStroke(double c, double m, double y, double k)
{
    CheckMode("SetCMYKStroke", kStateModes);
    if (!InUnit(c) || !InUnit(m) || !InUnit(y) || !InUnit(k))
        throw PdfException(PDF_ERR_RANGE, "ERROR: SetCMYKStroke out of range(%f:%f:%f:%f).", c, m, y, k);
    Line line;
    line << c << ' ' << m << ' ' << y << ' ' << k << " K\n";
    Append(line);
}

// ---- XObjects ----

void PdfContents::ExecuteXObject(PdfXObject* xobject)
{
    CheckMode("ExecuteXObject", kPage);
    if (xobject == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Invalid XObject.");
    if (xobject->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfContents::ExecuteXObject --XObject[%s] belongs to another document.",
                           xobject->GetName());
    const char* registered = xobject->GetName();
    if (registered[0] == '\0' || xobjectMgr_ == nullptr || xobjectMgr_->FindXObject(registered) != xobject)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::ExecuteXObject --XObject[%s] is not registered.",
                           registered);

    const char* name = page_->GetXObjectResourceName(xobject);
    if (name == nullptr) {
        page_->AddXObjectToResources(xobject, registered);
        name = registered;
    }
    Line line;
    PdfObject::WriteName(&line, name);
    line << " Do\n";
    Append(line);
}

void PdfContents::ExecuteXObject(const char* name)
{
    CheckMode("ExecuteXObject", kPage);
    if (name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfContents::ExecuteXObject --XObject name is NULL.");
    PdfXObject* xobject = xobjectMgr_ ? xobjectMgr_->FindXObject(name) : nullptr;
    if (xobject == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: XObject[%s] is not found.", name);
    ExecuteXObject(xobject);
}
