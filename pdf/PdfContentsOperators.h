// The operator rows and operands behind PdfContents' one emitter. Private to
// pdf/: only the class's own sources include it; each source keeps the
// tables of its operators to itself.
#ifndef PDF_CONTENTS_OPERATORS_H
#define PDF_CONTENTS_OPERATORS_H

#include "PdfContents.h"

// How one operator is checked and written: the method's name for the
// messages, the operator, the modes it is allowed in (bits 1 << mode), the
// mode it leaves (-1: unchanged) and its value rule (NULL: none), which sees
// the numeric operands and raises the operator's own error.
struct PdfContents::OperatorSpec {
    const char* method;
    const char* op;
    unsigned int modes;
    int newMode;
    void (*check)(const double* numbers);
};

// One operand: a real, an unsigned or signed integer, a name, a literal
// string, or a dash array ("[on off]", written without the space that
// follows the others).
struct PdfContents::Operand {
    enum Kind { REAL, UNSIGNED, INT, NAME, STRING, DASH };
    Kind kind;
    double real;
    unsigned int number;
    unsigned int off;
    const char* name;

    Operand(double value) : kind(REAL), real(value), number(0), off(0), name(nullptr) {}
    Operand(unsigned int value) : kind(UNSIGNED), real(value), number(value), off(0), name(nullptr) {}
    static Operand Int(int value);
    static Operand Name(const char* text);
    static Operand String(const char* text);
    static Operand Dash(unsigned int on, unsigned int off);
};

#endif
