// Bounded formatting into fixed buffers, with one rule on every platform:
// the result is the length of the text when it fits in the given count (no
// terminating zero when the text fills the count exactly), and -1 when the
// text is longer (the buffer then holds its first count characters).
#ifndef PDF_FORMAT_H
#define PDF_FORMAT_H

#include <cstdarg>

#include "PdfException.h"

int PdfFormatBounded(char* buffer, int count, const char* format, ...) PDF_PRINTF_FORMAT(3, 4);
int PdfFormatBoundedV(char* buffer, int count, const char* format, va_list args);

#endif
