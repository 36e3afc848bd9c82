// Small value records passed and returned by value: PdfBox (a rectangle in
// PDF points, four ints), PdfTextMatrix (the six reals of a text matrix),
// PdfPoint (a position on the page) and PdfTextWidth (what a font measures).
#ifndef PDF_TYPES_H
#define PDF_TYPES_H

struct PdfBox {
    int left;
    int bottom;
    int right;
    int top;

    PdfBox() : left(0), bottom(0), right(0), top(0) {}
    PdfBox(int l, int b, int r, int t) : left(l), bottom(b), right(r), top(t) {}
};

struct PdfTextMatrix {
    double a;
    double b;
    double c;
    double d;
    double x;
    double y;

    // The identity matrix 1 0 0 1 0 0.
    PdfTextMatrix() : a(1), b(0), c(0), d(1), x(0), y(0) {}
    PdfTextMatrix(double a_, double b_, double c_, double d_, double x_, double y_)
        : a(a_), b(b_), c(c_), d(d_), x(x_), y(y_) {}
};

struct PdfPoint {
    double x;
    double y;
};

struct PdfTextWidth {
    int count;   // bytes of the text
    int spaces;  // bytes 0x20
    int width;   // sum of glyph widths, in thousandths of the font size
};

#endif
