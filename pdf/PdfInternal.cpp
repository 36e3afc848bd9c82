/*
 * Implements the shared helpers: bounded lengths and owned copies of C strings, and the decisions
 * on who deletes or owns an object or converter. It also builds Unicode text through either
 * converter, and formats text into fixed buffers with one return rule.
 */
#include "PdfInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PdfAutoPtr.h"
#include "PdfDoc.h"
#include "PdfEncodings.h"
#include "PdfXref.h"

namespace {

template <class Converter>
std::unique_ptr<PdfUnicodeText> ConvertedText(Converter* converter, const char* text)
{
    // Held in a unique_ptr so that a SetText that throws frees the half-made text instead of
    // leaking it.
    std::unique_ptr<PdfUnicodeText> value(new PdfUnicodeText(converter));
    value->SetText(text);
    return value;
}

}  // namespace

size_t CutLength(const char* text, size_t limit)
{
    size_t n = 0;
    // Stops at limit, so the text need not hold a zero byte within its first limit bytes.
    while (n < limit && text[n] != '\0')
        n++;
    return n;
}

std::string CutName(const char* name)
{
    return std::string(name, CutLength(name, static_cast<size_t>(PDF_NAME_MAX)));
}

void DeleteIfUnowned(PdfObject* object)
{
    // Only a direct object with number 0 is deleted; any other is left to its holder.
    if (object != nullptr && object->GetObjectClass() == PDF_OBJECT_CLASS_DIRECT && object->GetObjectId() == 0)
        delete object;
}

bool IsIndirectOf(const PdfObject* object, const PdfXref* xref)
{
    // The pointer must match the table's entry for that number, so an object of another table with
    // the same number does not count.
    return object != nullptr && object->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT && xref != nullptr &&
           xref->FindObject(object->GetObjectId()) == object;
}

void HandToDocument(PdfAutoPtrObject* object, const PdfXref* xref, const char* operation)
{
    // A NULL object or one that already has an owner is left alone, so calling this twice hands
    // the object over once.
    if (object == nullptr || object->HasOwner())
        return;
    PdfDoc* doc = xref != nullptr ? xref->GetDoc() : nullptr;
    if (doc == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: %s --the object belongs to no document.", operation);
    doc->RegisterAutoPtrObject(object);
}

std::unique_ptr<PdfUnicodeText> MakeUnicodeText(PdfEncodingDef* encoding, const char* text)
{
    return ConvertedText(encoding, text);
}

std::unique_ptr<PdfUnicodeText> MakeUnicodeText(PdfCMap* cmap, const char* text)
{
    return ConvertedText(cmap, text);
}

int ErrnoOrEIO()
{
    return errno != 0 ? errno : EIO;
}

void SetOwnedText(char*& owned, const char* text, size_t limit)
{
    // Copy first: the text handed in may be our own.
    char* copy = nullptr;
    if (text != nullptr) {
        size_t length = CutLength(text, limit);
        copy = new char[length + 1];
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    delete[] owned;
    owned = copy;
}

int PdfFormatBoundedV(char* buffer, int count, const char* format, va_list args)
{
    if (buffer == nullptr || count <= 0 || format == nullptr)
        return -1;
    va_list copy;
    // vsnprintf consumes a va_list, so the length is measured on a copy and args stays usable for
    // the real write.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0)
        return -1;
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    // With a count of 24: needed 23 copies 23 bytes plus a zero and returns 23. Needed 24 copies
    // 24 bytes with no zero and returns 24. Needed 25 copies the first 24 and returns -1.
    if (needed > count) {
        std::memcpy(buffer, text.data(), static_cast<size_t>(count));
        return -1;
    }
    // Fits: copy the text, and the zero byte only when there is room for it.
    std::memcpy(buffer, text.data(), static_cast<size_t>(needed));
    if (needed < count)
        buffer[needed] = '\0';
    return needed;
}

int PdfFormatBounded(char* buffer, int count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = PdfFormatBoundedV(buffer, count, format, args);
    va_end(args);
    return n;
}

int FormatDecimal(unsigned int value, int width, char* out)
{
    char digits[10];
    int n = 0;
    // A do-while, so that a value of 0 still gives the digit "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Digits are collected least significant first and padded, then reversed: 42 with width 5
    // becomes "00042" and returns 5. A width beyond 10 stops at 10.
    while (n < width && n < static_cast<int>(sizeof digits))
        digits[n++] = '0';
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    return n;
}
