/*
 * Formats the message printf-style into the exception's fixed 512-byte buffer; a null format or a
 * formatting error leaves an empty message.
 */
#include "PdfException.h"

#include <cstdarg>
#include <cstdio>

PdfException::PdfException(int code, const char* format, ...) : code_(code)
{
    message_[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // vsnprintf cuts at 511 characters and always ends with a zero byte.
        int n = std::vsnprintf(message_, sizeof message_, format, args);
        va_end(args);
        if (n < 0)
            message_[0] = '\0';
    }
    // The buffer ends with a zero byte on every path.
    message_[sizeof message_ - 1] = '\0';
}

PdfException::~PdfException() = default;

const char* PdfException::what() const noexcept
{
    return message_;
}
