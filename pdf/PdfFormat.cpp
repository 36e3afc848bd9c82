/*
 * Measures the formatted text first, formats all of it into a heap buffer, then copies out at most
 * count bytes.
 */
#include "PdfFormat.h"

#include <cstdio>
#include <cstring>
#include <vector>

int PdfFormatBoundedV(char* buffer, int count, const char* format, va_list args)
{
    if (buffer == nullptr || count <= 0 || format == nullptr)
        return -1;
    va_list copy;
    // The list is read twice, once to measure and once to format, so the measuring pass works on a
    // copy.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0)
        return -1;
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    // With count 4 and the text "hello", the buffer gets "hell" with no zero byte, and the result
    // is -1.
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
