// PdfException: the one error type of the library, with its numeric code.
// Every failure the library reports is thrown as a PdfException by value;
// catch it by reference. PdfErrorCode names the codes; the C library's errno
// is the code of a failed file read. No PdfException carries 0, which callers
// read as "no error": where a reader fails with errno unset (a malformed
// file, an end of file too early), the code is EIO.
#ifndef PDF_EXCEPTION_H
#define PDF_EXCEPTION_H

#include <exception>

#if defined(__GNUC__)
#define PDF_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PDF_PRINTF_FORMAT(fmt, args)
#endif

// The library's error codes. The values are fixed (callers compare them);
// -2, -7, -12, -14 and -15 are not used.
enum PdfErrorCode {
    PDF_ERR_MEMORY = -1,         // memory, or a slot in a table that must hold the entry
    PDF_ERR_FILE = -3,           // a file cannot be opened, or the output cannot be written
    PDF_ERR_UNWRITABLE = -4,     // a value the writer cannot represent
    PDF_ERR_INVALID = -5,        // an invalid argument, or not allowed in the current state
    PDF_ERR_RANGE = -6,          // a numeric argument outside its allowed range
    PDF_ERR_COMPRESS = -8,       // the compressor reported an error
    PDF_ERR_MISSING = -9,        // a required object or value is missing or malformed
    PDF_ERR_DICT_STORE = -10,    // a dictionary element cannot be stored
    PDF_ERR_NOT_INDIRECT = -11,  // an object that must be indirect is not
    PDF_ERR_PASSWORD = -13,      // a password or a CMap that cannot be used
    PDF_ERR_NO_ENCODING = -16,   // no usable encoding is set for Unicode text
};

class PdfException : public std::exception {
public:
    // The code is a PdfErrorCode or an errno value. The message is the
    // formatted text cut to its first 511 characters.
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
