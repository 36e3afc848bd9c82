// PdfException: the one error type of the library, with its numeric code.
// Every failure the library reports is thrown as a PdfException by value;
// catch it by reference.
#ifndef PDF_EXCEPTION_H
#define PDF_EXCEPTION_H

#include <exception>

#if defined(__GNUC__)
#define PDF_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PDF_PRINTF_FORMAT(fmt, args)
#endif

class PdfException : public std::exception {
public:
    // The message is the formatted text cut to its first 511 characters.
    // Text from outside (a path, a name) is always an argument, never the format.
    PdfException(int code, const char* format, ...) PDF_PRINTF_FORMAT(3, 4);
    ~PdfException() override;

    const char* what() const noexcept override;
    int GetCode() const { return code_; }

private:
    char message_[512];
    int code_;
};

#endif
