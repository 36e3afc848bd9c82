// PdfDestination: an explicit destination, the array [page /Fit...] that a
// link, an outline entry or the catalog's open action leads to. A flagged
// destination becomes an indirect object of the page's PdfXref on first use,
// so several users can share it; an unflagged one is adopted by the one
// container it is set in.
#ifndef PDF_DESTINATION_H
#define PDF_DESTINATION_H

#include "PdfContainers.h"

class PdfPage;

enum PdfDestinationType {
    PDF_DEST_XYZ = 0,
    PDF_DEST_FIT = 1,
    PDF_DEST_FIT_H = 2,
    PDF_DEST_FIT_V = 3,
    PDF_DEST_FIT_R = 4,
    PDF_DEST_FIT_B = 5,
    PDF_DEST_FIT_BH = 6,
    PDF_DEST_FIT_BV = 7,
    PDF_DEST_UNKNOWN = 8,
};

class PdfDestination : public PdfArray {
public:
    // An empty destination on the page's table. A NULL page, or one that is
    // not an indirect object of its table, leaves a destination without a
    // page: IsValid gives false and the setters raise -9.
    PdfDestination(PdfPage* page, bool makeIndirect = false);
    ~PdfDestination() override;

    // False without a page. Otherwise an empty destination becomes
    // [page /Fit], a flagged one joins the table, and the result is true.
    bool IsValid();
    // A flagged destination not yet indirect joins the page's table.
    void MakeIndirect();

    // The target page; NULL when the destination has none.
    PdfPage* GetPage() const;
    bool GetMakeIndirect() const { return makeIndirect_; }
    // The code of item 1; PDF_DEST_UNKNOWN when it is missing or no fit name.
    int GetFitType() const;
    // The real at item index + 2; 2^-126 when there is none.
    double GetParam(int index) const;

    // Each setter replaces the whole content. Values must lie within
    // -32767..32767 (NaN and others raise -4); a zoom below 0 or above 10
    // is taken as 1 first.
    void SetXYZ(double left, double top, double zoom);
    void SetFit();
    void SetFitH(double top);
    void SetFitV(double left);
    void SetFitR(double left, double bottom, double right, double top);
    void SetFitB();
    void SetFitBH(double top);
    void SetFitBV(double left);

    // The name of codes 0..7; NULL for any other.
    static const char* GetFitTypeName(int code);
    // The code of a name (exact, case-sensitive); PDF_DEST_UNKNOWN when none.
    static int GetFitTypeCode(const char* name);

private:
    void CheckPage(const char* operation) const;
    void SetContent(const char* operation, int type, const double* params, int count);

    PdfPage* page_;
    bool makeIndirect_;
};

#endif
