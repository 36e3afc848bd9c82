// Formatted text for 8-bit and UTF-16 buffers: one engine, the C runtime's bounded rule and the
// window manager's forms on top of it.
#include "platform_internal.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// How text of the other character type is converted.
enum class Crossing {
    c_locale,  // bytes map to the units of the same value; units above 255 end the text
    ansi,      // through the ANSI code page (UTF-8)
};

// The parsed flags, width, precision and size of one conversion. parse_field fills it, and the
// emitters read it without changing it.
struct Field {
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    int width = 0;
    // -1 means no precision was given. A '.' with no digits after it gives 0.
    int precision = -1;
    enum Size { none, hh, h, l, ll, ptr } size = none;
    bool wide_arg = false;    // 'l' or 'w' before s / c
    bool narrow_arg = false;  // 'h' before s / c
    int conv = 0;             // the conversion character, a unit of the format
};

template <class C>
void pad(std::basic_string<C>& out, int count, C fill)
{
    if (count > 0)
        out.append(static_cast<size_t>(count), fill);
}

template <class C>
void put_field(std::basic_string<C>& out, const std::basic_string<C>& body, const Field& field)
{
    // A body longer than the width gives a negative fill, which pad ignores, so the body is never
    // cut to fit.
    int fill = field.width - static_cast<int>(body.size());
    if (!field.left)
        pad(out, fill, C(' '));
    out += body;
    if (field.left)
        pad(out, fill, C(' '));
}

// Builds the digits from magnitude, applies precision, sign or base prefix, then pads to the field
// width. The sign travels separately so the most negative value still has a magnitude that fits.
template <class C>
void put_integer(std::basic_string<C>& out, uint64_t magnitude, bool negative, char conv,
                 const Field& field)
{
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* digits = (conv == 'X' || conv == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string number;
    // Each remainder is inserted at the front, so digits come out most significant first, e.g. 255
    // in base 16 gives "f" then "ff". A zero magnitude gives no digits here.
    for (uint64_t v = magnitude; v; v /= base)
        number.insert(number.begin(), digits[v % base]);
    int precision = field.precision;
    // Pointers always show every hex digit in upper case, e.g. 16 digits for an 8-byte pointer,
    // whatever precision was given.
    if (conv == 'p')
        precision = 2 * static_cast<int>(sizeof(void*));
    if (precision >= 0 && static_cast<int>(number.size()) < precision)
        number.insert(0, static_cast<size_t>(precision) - number.size(), '0');
    // With an explicit precision of 0, a zero value stays empty, so "%.0d" of 0 writes only
    // padding.
    if (precision < 0 && number.empty())
        number = "0";
    // '#' with octal guarantees one leading zero but never adds a second.
    if (field.alt && conv == 'o' && (number.empty() || number[0] != '0'))
        number.insert(0, "0");

    std::string prefix;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix = "-";
        else if (field.plus)
            prefix = "+";
        else if (field.blank)
            prefix = " ";
    }
    // The hex prefix is only added for a nonzero value, so "%#x" of 0 gives "0".
    if (field.alt && magnitude != 0 && (conv == 'x' || conv == 'X'))
        prefix = conv == 'x' ? "0x" : "0X";

    int fill = field.width - static_cast<int>(prefix.size() + number.size());
    std::basic_string<C> body;
    // Zero fill applies only when there is no precision and no left alignment, and the zeros go
    // between prefix and digits. For example, "%+06d" of 42 gives "+" plus "00042" as "+00042".
    if (field.zero && !field.left && field.precision < 0 && fill > 0) {
        number.insert(0, static_cast<size_t>(fill), '0');
        fill = 0;
    }
    for (char c : prefix + number)
        body += static_cast<C>(c);
    if (!field.left)
        pad(out, fill, C(' '));
    out += body;
    if (field.left)
        pad(out, fill, C(' '));
}

// 8-bit text into the output type.
void convert_text(std::string& out, const char* text, size_t length, Crossing)
{
    out.append(text, length);
}

void convert_text(std::u16string& out, const char* text, size_t length, Crossing crossing)
{
    if (crossing == Crossing::ansi) {
        out += utf8_to_utf16(text, length);
        return;
    }
    // Each byte is zero-extended to one unit, e.g. byte 0xE9 becomes U+00E9.
    for (size_t i = 0; i < length; ++i)
        out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

// UTF-16 text into the output type.
void convert_text(std::u16string& out, const char16_t* text, size_t length, Crossing)
{
    out.append(text, length);
}

void convert_text(std::string& out, const char16_t* text, size_t length, Crossing crossing)
{
    if (crossing == Crossing::ansi) {
        out += utf16_to_utf8(text, length);
        return;
    }
    // Copying stops at the first unit above 255, which drops the rest of the text.
    for (size_t i = 0; i < length && text[i] < 256; ++i)
        out += static_cast<char>(text[i]);
}

// Counts source units up to the terminator, but never more than precision. This means text need
// not be terminated when a precision covers it.
template <class S>
size_t bounded_length(const S* text, int precision)
{
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n])
        ++n;
    return n;
}

template <class C, class S>
void put_string(std::basic_string<C>& out, const S* text, const Field& field, Crossing crossing)
{
    // A null string prints as "(null)", still cut by precision, e.g. "%.3s" gives "(nu".
    static const S null_text[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!text)
        text = null_text;
    std::basic_string<C> body;
    convert_text(body, text, bounded_length(text, field.precision), crossing);
    put_field(out, body, field);
}

template <class C>
void put_floating(std::basic_string<C>& out, double value, char conv, const Field& field)
{
    // Rebuilds the flags as a C format with "*.*", so width and precision are passed as arguments
    // rather than written into the string.
    char format[32];
    std::snprintf(format, sizeof format, "%%%s%s%s%s%s*.*%c", field.left ? "-" : "",
                  field.plus ? "+" : "", field.blank ? " " : "", field.alt ? "#" : "",
                  field.zero ? "0" : "", conv);
    // Precision defaults to 6.
    int precision = field.precision < 0 ? 6 : field.precision;
    // A first call with no buffer measures the length. The second writes into n + 1 bytes so the
    // terminator fits, and the resize then drops it.
    int n = std::snprintf(nullptr, 0, format, field.width, precision, value);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, field.width, precision, value);
    text.resize(static_cast<size_t>(n));
    for (char c : text)
        out += static_cast<C>(c);
}

// One conversion of the format: the text after '%' up to and including its conversion
// character, which goes into field.conv (0 when the format ends first). A '*' width or
// precision is taken from the arguments.
template <class C>
Field parse_field(const C*& p, va_list* args)
{
    Field field;
    // Flags may repeat and come in any order. Each one only sets its bit.
    for (;; ++p) {
        if (*p == C('-'))
            field.left = true;
        else if (*p == C('+'))
            field.plus = true;
        else if (*p == C(' '))
            field.blank = true;
        else if (*p == C('#'))
            field.alt = true;
        else if (*p == C('0'))
            field.zero = true;
        else
            break;
    }
    if (*p == C('*')) {
        field.width = va_arg(*args, int);
        if (field.width < 0) {
            field.left = true;
            // A negative '*' width means left alignment with its magnitude. INT32_MIN cannot be
            // negated in an int, so it becomes width 0.
            field.width = field.width == INT32_MIN ? 0 : -field.width;
        }
        ++p;
    } else {
        // Once the width reaches 100000, further digits are read but ignored. For example,
        // "1234567" stops at 123456.
        for (; *p >= C('0') && *p <= C('9'); ++p)
            field.width = field.width < 100000 ? field.width * 10 + (*p - C('0')) : field.width;
    }
    if (*p == C('.')) {
        ++p;
        field.precision = 0;
        if (*p == C('*')) {
            // A negative '*' precision counts as no precision at all.
            field.precision = va_arg(*args, int);
            if (field.precision < 0)
                field.precision = -1;
            ++p;
        } else {
            for (; *p >= C('0') && *p <= C('9'); ++p)
                field.precision = field.precision < 100000
                                     ? field.precision * 10 + (*p - C('0'))
                                     : field.precision;
        }
    }
    // Size prefixes.
    if (*p == C('h')) {
        ++p;
        field.size = Field::h;
        field.narrow_arg = true;
        if (*p == C('h')) {
            field.size = Field::hh;
            ++p;
        }
    } else if (*p == C('l')) {
        ++p;
        field.size = Field::l;
        field.wide_arg = true;
        if (*p == C('l')) {
            field.size = Field::ll;
            ++p;
        }
    } else if (*p == C('w')) {
        ++p;
        field.wide_arg = true;
    } else if (*p == C('L') || *p == C('j')) {
        ++p;
        field.size = Field::ll;
    } else if (*p == C('z') || *p == C('t')) {
        ++p;
        field.size = Field::ptr;
    } else if (*p == C('I')) {
        ++p;
        if (p[0] == C('6') && p[1] == C('4')) {
            field.size = Field::ll;
            p += 2;
        } else if (p[0] == C('3') && p[1] == C('2')) {
            field.size = Field::none;
            p += 2;
        } else {
            field.size = Field::ptr;
        }
    }
    // A terminator here yields conv 0 without moving past it. format_text relies on this to stop.
    field.conv = *p;
    if (field.conv)
        ++p;
    return field;
}

// The integer argument of the field's size, widened to 64 bits; Int is int for the signed
// conversions and unsigned for the others.
template <class Int>
std::conditional_t<std::is_signed<Int>::value, int64_t, uint64_t> integer_argument(
    const Field& field, va_list* args)
{
    // The sized types follow Int's signedness, so a %u argument is never sign-extended.
    constexpr bool is_signed = std::is_signed<Int>::value;
    typedef std::conditional_t<is_signed, long long, unsigned long long> Long;
    typedef std::conditional_t<is_signed, intptr_t, uintptr_t> Pointer;
    typedef std::conditional_t<is_signed, signed char, unsigned char> Byte;
    typedef std::conditional_t<is_signed, short, unsigned short> Short;
    switch (field.size) {
    case Field::ll:
        return va_arg(*args, Long);
    case Field::ptr:
        return va_arg(*args, Pointer);
    case Field::hh:
        // The argument arrives promoted to Int and is then narrowed. For example, "%hhd" of 300
        // gives 44, and "%hhu" of -1 gives 255.
        return static_cast<Byte>(va_arg(*args, Int));
    case Field::h:
        return static_cast<Short>(va_arg(*args, Int));
    default:
        return va_arg(*args, Int);
    }
}

// Whether %c / %s (lower) or %C / %S take UTF-16 text: the output's own type for the lower
// case, the other one for the upper; 'l' or 'w' make it UTF-16, 'h' 8-bit.
template <class C>
bool takes_utf16(const Field& field, char lower)
{
    constexpr bool wide_output = sizeof(C) == 2;
    // Examples: for UTF-16 output, "%s" takes UTF-16 while "%S" and "%hs" take 8-bit. For 8-bit
    // output, "%ls" and "%S" take UTF-16.
    bool wide = field.conv == lower ? wide_output : !wide_output;
    if (field.wide_arg)
        wide = true;
    if (field.narrow_arg)
        wide = false;
    return wide;
}

template <class C>
void emit_signed(std::basic_string<C>& out, const Field& field, va_list* args)
{
    int64_t v = integer_argument<int>(field, args);
    // Negating through uint64_t avoids signed overflow, so INT64_MIN yields magnitude
    // 9223372036854775808.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    put_integer(out, magnitude, v < 0, 'd', field);
}

template <class C>
void emit_unsigned(std::basic_string<C>& out, const Field& field, va_list* args)
{
    put_integer(out, integer_argument<unsigned>(field, args), false,
                static_cast<char>(field.conv), field);
}

template <class C>
void emit_pointer(std::basic_string<C>& out, const Field& field, va_list* args)
{
    // The pointer goes through put_integer with 'p', so width and '-' still apply.
    put_integer(out, reinterpret_cast<uintptr_t>(va_arg(*args, void*)), false, 'p', field);
}

template <class C>
void emit_character(std::basic_string<C>& out, const Field& field, va_list* args,
                    Crossing crossing)
{
    int v = va_arg(*args, int);
    Field text_field = field;
    // A precision must not cut the single character, so it is cleared before padding.
    text_field.precision = -1;
    std::basic_string<C> body;
    if (takes_utf16<C>(field, 'c')) {
        // The character is always read as an int and then narrowed to the chosen unit.
        char16_t unit[2] = {static_cast<char16_t>(v), 0};
        convert_text(body, unit, 1, crossing);
    } else {
        char byte = static_cast<char>(v);
        convert_text(body, &byte, 1, crossing);
    }
    put_field(out, body, text_field);
}

template <class C>
void emit_string(std::basic_string<C>& out, const Field& field, va_list* args,
                 Crossing crossing)
{
    // The pointer's type must match what takes_utf16 decides, because va_arg reads exactly that
    // type.
    if (takes_utf16<C>(field, 's'))
        put_string(out, va_arg(*args, const char16_t*), field, crossing);
    else
        put_string(out, va_arg(*args, const char*), field, crossing);
}

template <class C>
void emit_floating(std::basic_string<C>& out, const Field& field, va_list* args)
{
    put_floating(out, va_arg(*args, double), static_cast<char>(field.conv), field);
}

// One emitter per conversion; "%%" and anything unknown give the character itself.
template <class C>
void emit(std::basic_string<C>& out, const Field& field, va_list* args, Crossing crossing)
{
    switch (field.conv) {
    case 'd':
    case 'i':
        emit_signed(out, field, args);
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        emit_unsigned(out, field, args);
        break;
    case 'p':
        emit_pointer(out, field, args);
        break;
    case 'c':
    case 'C':
        emit_character(out, field, args, crossing);
        break;
    case 's':
    case 'S':
        emit_string(out, field, args, crossing);
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        emit_floating(out, field, args);
        break;
    default:
        // This covers "%%" and unknown conversions such as "%q". No argument is consumed, and any
        // width or flags given with them are dropped.
        out += static_cast<C>(field.conv);
        break;
    }
}

// The engine: formats the whole text, unbounded.
template <class C>
std::basic_string<C> format_text(const C* format, va_list args, Crossing crossing)
{
    std::basic_string<C> out;
    if (!format)
        return out;
    va_list rest;
    // Arguments are read through a copy, so the caller's va_list is never advanced by the engine.
    va_copy(rest, args);
    for (const C* p = format; *p;) {
        if (*p != C('%')) {
            out += *p++;
            continue;
        }
        ++p;
        Field field = parse_field(p, &rest);
        // A format ending right after '%' or its flags stops here, and that trailing part writes
        // nothing.
        if (!field.conv)
            break;
        emit(out, field, &rest, crossing);
    }
    va_end(rest);
    return out;
}

// The C runtime's rule for a bounded buffer.
template <class C>
int store_crt(C* buffer, size_t count, const std::basic_string<C>& text)
{
    // With no buffer, the result is -1 unless there is nothing to write and no room.
    if (!buffer)
        return count == 0 && text.empty() ? 0 : -1;
    // The text fits together with its terminator. For example, count 5 and "abc" store "abc\0" and
    // return 3.
    if (text.size() < count) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(C));
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    if (count > 0)
        std::memcpy(buffer, text.data(), count * sizeof(C));
    // When the text fills the buffer exactly, count units are stored with no terminator and count
    // is returned. Longer text stores count units, also unterminated, and returns -1.
    return text.size() == count ? static_cast<int>(count) : -1;
}

// Cut to size - 1 characters and always terminated.
template <class C>
int store_cut(C* buffer, int size, const std::basic_string<C>& text)
{
    if (!buffer || size <= 0)
        return -1;
    // For example, size 4 and "abcdef" store "abc\0" and return 3, while "ab" stores all of it and
    // returns 2.
    size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
    std::memcpy(buffer, text.data(), n * sizeof(C));
    buffer[n] = 0;
    return static_cast<int>(n);
}

// The wsprintf forms take no size, so they assume room for this many units: at most 1023
// characters plus the terminator.
const int wsprintf_limit = 1024;

}  // namespace
}  // namespace platform

using platform::Crossing;
using platform::format_text;

// The C runtime forms convert across character types byte for byte. The window manager forms below
// go through the ANSI code page.
int _vsnprintf(LPSTR buffer, size_t count, LPCSTR format, va_list args)
{
    return platform::store_crt(buffer, count, format_text(format, args, Crossing::c_locale));
}

int _snprintf(LPSTR buffer, size_t count, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int _vsnwprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args)
{
    return platform::store_crt(buffer, count, format_text(format, args, Crossing::c_locale));
}

int _snwprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

// Output is cut at wsprintf_limit rather than at the caller's buffer, so the buffer must hold 1024
// units.
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args)
{
    return platform::store_cut(buffer, platform::wsprintf_limit,
                               format_text(format, args, Crossing::ansi));
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(buffer, format, args);
    va_end(args);
    return n;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args)
{
    return platform::store_cut(buffer, platform::wsprintf_limit,
                               format_text(format, args, Crossing::ansi));
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(buffer, format, args);
    va_end(args);
    return n;
}

// The same as wvsprintfA, but the cut uses the caller's size. A size of 0 or less writes nothing
// and returns -1.
int wnsprintfA(LPSTR buffer, int size, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = platform::store_cut(buffer, size, format_text(format, args, Crossing::ansi));
    va_end(args);
    return n;
}

int wnsprintfW(LPWSTR buffer, int size, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = platform::store_cut(buffer, size, format_text(format, args, Crossing::ansi));
    va_end(args);
    return n;
}
