// Annotations: PdfAnnotation ("Type" /Annot, "Subtype", "Rect"), the link
// PdfLinkAnnot with its PdfBorderStyle, and the note PdfTextAnnot. A page
// makes them (PdfPage::AddLink, AddTextAnnot); once on a page an annotation
// is an indirect object owned by the document's PdfXref. Settings are kept
// as fields and written as entries at every write.
#ifndef PDF_ANNOTATIONS_H
#define PDF_ANNOTATIONS_H

#include "PdfContainers.h"

class PdfCMap;
class PdfDestination;
class PdfEncodingDef;

enum PdfAnnotationType {
    PDF_ANNOT_TEXT = 0,
    PDF_ANNOT_LINK = 1,
    PDF_ANNOT_SOUND = 2,
    PDF_ANNOT_FREE_TEXT = 3,
    PDF_ANNOT_STAMP = 4,
    PDF_ANNOT_SQUARE = 5,
    PDF_ANNOT_CIRCLE = 6,
    PDF_ANNOT_STRIKE_OUT = 7,
    PDF_ANNOT_HIGHLIGHT = 8,
    PDF_ANNOT_UNDERLINE = 9,
    PDF_ANNOT_INK = 10,
    PDF_ANNOT_FILE_ATTACHMENT = 11,
    PDF_ANNOT_POPUP = 12,
};

// A link's "H"; PdfPage::AddLink takes UNCHANGED to leave the mode alone.
enum AnnotationHighlightMode : int {
    PDF_HIGHLIGHT_NONE = 0,
    PDF_HIGHLIGHT_INVERT = 1,
    PDF_HIGHLIGHT_OUTLINE = 2,
    PDF_HIGHLIGHT_PUSH = 3,
    PDF_HIGHLIGHT_UNCHANGED = 4,
};

enum PdfTextAnnotIcon {
    PDF_TEXT_ICON_COMMENT = 0,
    PDF_TEXT_ICON_KEY = 1,
    PDF_TEXT_ICON_NOTE = 2,
    PDF_TEXT_ICON_HELP = 3,
    PDF_TEXT_ICON_NEW_PARAGRAPH = 4,
    PDF_TEXT_ICON_PARAGRAPH = 5,
    PDF_TEXT_ICON_INSERT = 6,
    PDF_TEXT_ICON_NONE = 7,
};

enum PdfBorderStyleType {
    PDF_BORDER_SOLID = 0,
    PDF_BORDER_DASHED = 1,
    PDF_BORDER_BEVELED = 2,
    PDF_BORDER_INSET = 3,
    PDF_BORDER_UNDERLINE = 4,
};

class PdfAnnotation : public PdfDictionary {
public:
    // "Type" /Annot and "Subtype"; a subtype outside 0..12 raises -5.
    PdfAnnotation(PdfXref* xref, int subtype);
    ~PdfAnnotation() override;
    // Refuses (-5) an annotation without "Rect"; else writes the dictionary.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // "Rect" [left bottom right top]. Unless left < right and bottom < top,
    // all within -32767..32767, raises -5 and changes nothing.
    void SetRect(double left, double bottom, double right, double top);
    void GetRect(double* left, double* bottom, double* right, double* top) const;
    int GetSubtype() const { return subtype_; }

    // The "Subtype" name of a code; NULL outside 0..12.
    static const char* GetSubtypeName(int code);
    // The refusal SetRect makes, for callers that check before they build.
    static void CheckRect(double left, double bottom, double right, double top);

private:
    int subtype_;
    double rect_[4];
};

// A border-style dictionary, held direct in a link's "BS".
class PdfBorderStyle : public PdfDictionary {
public:
    // "Type" /Border; solid, width 1, dash 3 0 0 (none of them written).
    explicit PdfBorderStyle(PdfXref* xref);
    ~PdfBorderStyle() override;
    // Refreshes "S", "W" and "D", then writes the dictionary.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // 0..4; anything else raises -5.
    void SetStyle(int style);
    int GetStyle() const { return style_; }
    // Points; below 0 raises -5, NaN or above 32767 raises -4.
    void SetWidth(double width);
    double GetWidth() const { return width_; }
    // "D" holds the first value and each later one that is not 0; 3 0 0
    // (the default) writes none.
    void SetDash(int first, int second, int third);
    void GetDash(int* first, int* second, int* third) const;

private:
    int style_;
    double width_;
    int dash_[3];
};

class PdfLinkAnnot : public PdfAnnotation {
public:
    // A link with the default border 0 0 1 (not written).
    explicit PdfLinkAnnot(PdfXref* xref);
    ~PdfLinkAnnot() override;

    // "Border" [h v w], removed for 0 0 1. A negative value raises -5, NaN
    // or one above 32767 raises -4; nothing changes then.
    void SetBorder(double horizontal, double vertical, double width);
    void GetBorder(double* horizontal, double* vertical, double* width) const;
    // The "BS" dictionary, made on the first call; a "BS" of another kind
    // raises -5.
    PdfBorderStyle* GetBorderStyle();
    // "Dest"; NULL removes it. A destination without a page raises -9, one of
    // another document -5, a direct one another container holds -5.
    void SetDest(PdfDestination* destination);
    // The "Dest" value, resolved; NULL when none.
    PdfObject* GetDest() const;
    // "H": 0 /N, 1 removed (the default), 2 /O, 3 /P; anything else raises -5.
    void SetHighlightMode(AnnotationHighlightMode mode);

private:
    double border_[3];
};

class PdfTextAnnot : public PdfAnnotation {
public:
    // A closed note without icon.
    explicit PdfTextAnnot(PdfXref* xref);
    ~PdfTextAnnot() override;
    // Refreshes "Open" and "Name", then writes as every annotation.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // "Contents": without an encoding a plain string (NULL gives the empty
    // one; cut at 65535 bytes); with one, a Unicode string converted through
    // it (NULL counts as empty). An encoding without owner is handed to the
    // document first (-5 when the note belongs to none). A failed conversion
    // leaves "Contents" as it was.
    void SetContents(const char* text, PdfEncodingDef* encoding = nullptr);
    // "Contents" converted through the CMap, which stays the caller's; a NULL
    // or empty text removes it. A NULL CMap raises -16, and a failed
    // conversion its error; "Contents" then stays as it was.
    void SetContentsMb(const char* text, PdfCMap* cmap);
    void SetOpen(bool open) { open_ = open; }
    bool IsOpen() const { return open_; }
    // 0..6 writes "Name", 7 (none) removes it; anything else raises -5.
    void SetIcon(int icon);
    int GetIcon() const { return icon_; }

private:
    bool open_;
    int icon_;
};

#endif
