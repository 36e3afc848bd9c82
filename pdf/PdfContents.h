// PdfContents: the content stream of one page. Each operator checks the
// graphics mode and its operands, then appends one line (operands, each
// followed by a space, the operator and LF) to the stream's data, so a
// refused operator writes nothing. The page makes it (PdfPage::GetContents);
// the document's PdfXref owns it. The page, the managers, the font and the
// XObjects it points to are not owned.
#ifndef PDF_CONTENTS_H
#define PDF_CONTENTS_H

#include <initializer_list>

#include "PdfContainers.h"
#include "PdfTypes.h"

class PdfFont;
class PdfFontMgr;
class PdfOutputStream;
class PdfPage;
class PdfXObject;
class PdfXObjectMgr;

// Where a content stream stands; each operator is allowed in some of them.
enum PdfGraphicsMode {
    PDF_GMODE_PAGE = 0,  // page level: no path, no text object
    PDF_GMODE_PATH = 1,  // a path is being built
    PDF_GMODE_TEXT = 2,  // a text object is open
    PDF_GMODE_CLIP = 3,  // a clipping path waits for its painting operator
};

class PdfContents : public PdfStream {
public:
    // An empty stream on the page's PdfXref, with the page's managers; a
    // page outside the tree (no parent) raises -5.
    explicit PdfContents(PdfPage* page);
    ~PdfContents() override;

    // Numbers the stream (the PdfXref owns it from here, also on failure),
    // makes it the page's "Contents" and gives it an indirect "Length".
    void Init();
    // Written as a stream also when no operator was written (length 0).
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    PdfPage* GetPage() const { return page_; }
    PdfFontMgr* GetFontMgr() const { return fontMgr_; }
    PdfXObjectMgr* GetXObjectMgr() const { return xobjectMgr_; }
    int GetGraphicsMode() const { return gmode_; }

    PdfPoint GetTextPos() const { return textPos_; }
    double GetTextLeading() const { return textLeading_; }
    double GetFontSize() const { return fontSize_; }
    PdfFont* GetFont() const { return font_; }

    // Graphics state: modes 0 and 2, mode unchanged.
    void SetLineWidth(double width);      // w; width >= 0 (-6)
    void SetLineCap(unsigned int cap);    // J
    void SetLineJoin(unsigned int join);  // j
    void SetMiterLimit(double limit);     // M; limit >= 1 (-6)
    // d: [on off]phase; off is dropped when it equals on or on is 0.
    void SetDash(unsigned int on, unsigned int off, unsigned int phase);
    void SetFlat(unsigned int flatness);  // i; flatness <= 100 (-6)

    // Mode 0 only.
    void GSave();     // q
    void GRestore();  // Q
    void Concat(double a, double b, double c, double d, double e, double f);  // cm

    // Path construction: MoveTo and Rectangle in modes 0 and 1, the others
    // in mode 1; all leave mode 1.
    void MoveTo(double x, double y);                                              // m
    void LineTo(double x, double y);                                              // l
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);  // c
    void CurveTo2(double x2, double y2, double x3, double y3);                    // v
    void CurveTo3(double x1, double y1, double x3, double y3);                    // y
    void ClosePath();                                                             // h
    void Rectangle(double x, double y, double width, double height);              // re

    // Painting: modes 1 and 3, back to mode 0.
    void Stroke();                 // S
    void ClosePathStroke();        // s
    void Fill();                   // f
    void Eofill();                 // f*
    void FillStroke();             // B
    void EofillStroke();           // B*
    void ClosePathFillStroke();    // b
    void ClosePathEofillStroke();  // b*
    void EndPath();                // n

    // Clipping: mode 1 to mode 3.
    void Clip();   // W
    void Eolip();  // W*

    // Colours: modes 0 and 2; components from 0 to 1 (-6), or 0 to 255.
    void SetGrayFill(double gray);                       // g
    void SetGrayStroke(double gray);                     // G
    void SetRGBFill(double r, double g, double b);       // rg
    void SetRGBFill(int r, int g, int b);
    void SetRGBStroke(double r, double g, double b);     // RG
    void SetRGBStroke(int r, int g, int b);
    void SetCMYKFill(double c, double m, double y, double k);    // k
    void SetCMYKStroke(double c, double m, double y, double k);  // K

    // Do, mode 0: an XObject registered with this document, entered in the
    // page's "XObject" resources on first use. NULL, an unregistered XObject
    // or one of another document raises -5.
    void ExecuteXObject(PdfXObject* xobject);
    // The XObject registered under the name; NULL or an unknown name raises -5.
    void ExecuteXObject(const char* name);

    // The recorded graphics state.
    double GetLineWidth() const { return lineWidth_; }
    unsigned int GetLineCap() const { return lineCap_; }
    unsigned int GetLineJoin() const { return lineJoin_; }
    double GetMiterLimit() const { return miterLimit_; }
    unsigned int GetDashOn() const { return dashOn_; }
    unsigned int GetDashOff() const { return dashOff_; }
    unsigned int GetDashPhase() const { return dashPhase_; }
    unsigned int GetFlat() const { return flatness_; }
    double GetGrayFill() const { return grayFill_; }
    double GetGrayStroke() const { return grayStroke_; }

    // ---- text ----
    // Text objects: BeginText in mode 0 (BT, to mode 2; the page gets the
    // Text procedure set), EndText in mode 2 (ET, to mode 0).
    void BeginText();
    void EndText();
    // Text state, modes 0 and 2. Tc and Tw take -30..300, Tz 10..300 (-6).
    void SetCharSpace(double spacing);         // Tc
    void SetWordSpace(double spacing);         // Tw
    void SetHorizontalScalling(double percent);  // Tz
    void SetTextLeading(double leading);       // TL
    void SetTextRenderingMode(int mode);       // Tr
    void SetTextRaise(double rise);            // Ts
    // Tf in any mode. The font is entered in the page's "Font" resources on
    // first use under the first free name "F<n>", n counting up from the
    // number of fonts there. A NULL font, a size not above 0 or an unknown
    // name raise -5; font and size change only once the line is written.
    void SetFont(PdfFont* font, double size);
    void SetFont(const char* name, double size);
    // Positioning, mode 2. The tracked text position follows the line start
    // (the x, y of the text matrix) and each shown text's advance. Measured
    // against a reader: after a shown text and after a next-line step it is
    // where the reader draws the next text under a rotated or uniformly scaled
    // matrix, but not under non-uniform scaling or skew (the next-line step
    // uses a and b alone); Td adds tx, ty as they are, which a reader agrees
    // with only when the matrix neither rotates nor scales.
    void MoveTextPos(double tx, double ty);   // Td
    void MoveTextPos2(double tx, double ty);  // TD; leading = -ty
    void SetTextMatrix(double a, double b, double c, double d, double x, double y);  // Tm
    void MoveToNextLine();                    // T*
    // Showing, mode 2. A NULL or empty text does nothing; without a current
    // font -5 is raised before anything is written. The text position
    // advances by TextWidth (so without the character spacing after the last
    // byte, and without horizontal scaling).
    void ShowText(const char* text);          // Tj
    void ShowTextNextLine(const char* text);  // '
    // Sets word and character spacing (unchecked) with the line.
    void ShowTextNextLine(double wordSpace, double charSpace, const char* text);  // "

    // Measuring in the current font (any mode; -5 without a current font).
    // The width in text space: glyph widths at the font size, the character
    // spacing between bytes and the word spacing for every space; 0 for a
    // NULL or empty text. The counts are stored when asked for.
    double TextWidth(const char* text, int* count = nullptr, int* spaces = nullptr);
    // One entry per byte: its glyph width at the font size (NULL: nothing stored).
    void CharWidths(const char* text, double* widths);
    // The number of leading bytes of text that fit into width.
    int MeasureText(const char* text, double width, double* measuredWidth = nullptr);

    // BT, Td to (x, y), Tj, ET: in mode 0, and back in mode 0 after it. A
    // text with no current font raises -5 before anything is written.
    void ShowTextAt(double x, double y, const char* text);
    // Lays the text out line by line in the rectangle, at most maximum bytes
    // a line, starting with the first baseline the font's ascent below top.
    // CR, LF and CR LF break lines. A line that does not fit, measured at
    // the horizontal scaling it is drawn with, breaks after its last space
    // that fits; the next line goes on with the next byte, so no text is
    // lost, and a lone space left over after a full line is passed over. The walk stops when the next baseline would come
    // closer to bottom than the leading, or when not one byte fits. A NULL or
    // empty text does nothing; a maximum not above 0 or no current font
    // raise -5 before anything is written.
    void ShowTextInRect(const char* text, double left, double bottom, double right, double top, int maximum);

    double GetCharSpace() const { return charSpace_; }
    double GetWordSpace() const { return wordSpace_; }
    double GetHorizontalScalling() const { return horizontalScaling_; }
    int GetTextRenderingMode() const { return renderingMode_; }
    double GetTextRaise() const { return textRise_; }
    PdfTextMatrix GetTextMatrix() const { return textMatrix_; }

    // The rows of the operator tables and the operands of the one emitter,
    // defined in the library's private PdfContentsOperators.h; named in the
    // public part only so that each source can keep its tables to itself.
    struct OperatorSpec;
    struct Operand;

private:
    class Line;

    // -5 unless the current mode is one of the bits of allowedModes
    // (1 << mode).
    void CheckMode(const char* operation, unsigned int allowedModes) const;
    // The one writer of operators: checks the mode, then the value rule,
    // builds the line (operands, each followed by a space, the operator,
    // LF) apart from the data, appends it, and moves to the new mode.
    void Emit(const OperatorSpec& spec, std::initializer_list<Operand> operands);
    // -5 without a current font, with the message of the measuring operation.
    void CheckFont(const char* operation) const;
    // Raises the real writer's -4 for the first value it cannot write; writes nothing.
    void CheckReals(std::initializer_list<double> values) const;
    // The next-line step of T*, ' and ".
    void NextLine();
    // Moves the text position on by the width of a shown text.
    void Advance(const char* text);

    PdfPage* page_;
    PdfFontMgr* fontMgr_;
    PdfXObjectMgr* xobjectMgr_;
    double charSpace_;
    double wordSpace_;
    double fontSize_;
    PdfFont* font_;
    double horizontalScaling_;
    double textLeading_;
    int renderingMode_;
    double textRise_;
    double lineWidth_;
    unsigned int lineCap_;
    unsigned int lineJoin_;
    double miterLimit_;
    unsigned int dashOn_;
    unsigned int dashOff_;
    unsigned int dashPhase_;
    unsigned int flatness_;
    PdfPoint textPos_;
    PdfTextMatrix textMatrix_;
    int gmode_;
    double fillRGB_[3];
    double strokeRGB_[3];
    double grayFill_;
    double grayStroke_;
};

#endif
