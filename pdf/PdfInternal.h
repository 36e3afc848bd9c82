// Helpers the library's own sources share: the name cut (CutLength,
// CutName), the deletion of a refused object nobody owns (DeleteIfUnowned),
// the test for an object of a table (IsIndirectOf), the hand-over of an
// encoding or CMap to the document (HandToDocument), Unicode text through
// either (MakeUnicodeText), errno with a fallback (ErrnoOrEIO), an owned copy
// of a C string (SetOwnedText), bounded formatting (PdfFormatBounded) and
// decimal digits (FormatDecimal), and the C file holder of the file readers
// (FileHandle).
// Private to pdf/: only its sources include it, never a public header.
#ifndef PDF_INTERNAL_H
#define PDF_INTERNAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "PdfException.h"
#include "PdfObjects.h"

class PdfAutoPtrObject;
class PdfCMap;
class PdfEncodingDef;
class PdfUnicodeText;
class PdfXref;

// The length of text cut at limit bytes: up to its zero byte, at most limit.
size_t CutLength(const char* text, size_t limit);

// A name as the library keeps it: its first PDF_NAME_MAX bytes.
std::string CutName(const char* name);

// A direct object that no container holds yet (number 0): the one kind a
// refusing container or node deletes, since its creator handed it over.
void DeleteIfUnowned(PdfObject* object);

// An indirect object listed in the given table: the only kind an entry of
// that table's objects may refer to (a reference is only a number).
bool IsIndirectOf(const PdfObject* object, const PdfXref* xref);

// Hands an encoding or CMap that has no owner yet to the document of the
// table, which frees it from then on; -5 (naming the operation) when the
// table belongs to no document. One with an owner stays where it is.
void HandToDocument(PdfAutoPtrObject* object, const PdfXref* xref, const char* operation);

// A Unicode text converted in full through the encoding or the CMap (NULL
// text: the byte-order mark alone), made before it replaces any entry so that
// a failed conversion changes none. The converter's owner is the caller's
// business; a NULL one raises -16 from the conversion.
std::unique_ptr<PdfUnicodeText> MakeUnicodeText(PdfEncodingDef* encoding, const char* text);
std::unique_ptr<PdfUnicodeText> MakeUnicodeText(PdfCMap* cmap, const char* text);

// errno as the C library left it, or EIO when a failed call set none: a
// code of 0 would read as "no error".
int ErrnoOrEIO();

// Replaces an owned, zero-ended copy of a C string: copies at most limit
// bytes of the text first (it may be the old copy itself), then frees the
// old copy. NULL leaves none.
void SetOwnedText(char*& owned, const char* text, size_t limit = static_cast<size_t>(-1));

// Bounded formatting into fixed buffers, with one rule on every platform:
// the result is the length of the text when it fits in the given count (no
// terminating zero when the text fills the count exactly), and -1 when the
// text is longer (the buffer then holds its first count characters).
int PdfFormatBounded(char* buffer, int count, const char* format, ...) PDF_PRINTF_FORMAT(3, 4);
int PdfFormatBoundedV(char* buffer, int count, const char* format, va_list args);

// The decimal digits of value, zero-padded on the left to width (at most 10),
// into out, which is not zero-ended; returns their count. The bytes of
// "%0*u" without the cost of parsing a format: the writer's integers and the
// cross-reference lines go through it.
int FormatDecimal(unsigned int value, int width, char* out);

// A C file of one of the file readers, closed on every path out of it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

#endif
