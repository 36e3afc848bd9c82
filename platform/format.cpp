// Formatted text for 8-bit and UTF-16 buffers: one engine, the C runtime's bounded rule and the
// window manager's forms on top of it.
#include "platform_internal.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// How text of the other character type is converted.
enum class Crossing {
    c_locale,  // bytes map to the units of the same value; units above 255 end the text
    ansi,      // through the ANSI code page (UTF-8)
};

struct Field {
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    enum Size { none, hh, h, l, ll, ptr } size = none;
    bool wide_arg = false;    // 'l' or 'w' before s / c
    bool narrow_arg = false;  // 'h' before s / c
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
    int fill = field.width - static_cast<int>(body.size());
    if (!field.left)
        pad(out, fill, C(' '));
    out += body;
    if (field.left)
        pad(out, fill, C(' '));
}

template <class C>
void put_integer(std::basic_string<C>& out, uint64_t magnitude, bool negative, char conv,
                 const Field& field)
{
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* digits = (conv == 'X' || conv == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string number;
    for (uint64_t v = magnitude; v; v /= base)
        number.insert(number.begin(), digits[v % base]);
    int precision = field.precision;
    if (conv == 'p')
        precision = 2 * static_cast<int>(sizeof(void*));
    if (precision >= 0 && static_cast<int>(number.size()) < precision)
        number.insert(0, static_cast<size_t>(precision) - number.size(), '0');
    if (precision < 0 && number.empty())
        number = "0";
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
    if (field.alt && magnitude != 0 && (conv == 'x' || conv == 'X'))
        prefix = conv == 'x' ? "0x" : "0X";

    int fill = field.width - static_cast<int>(prefix.size() + number.size());
    std::basic_string<C> body;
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
    for (size_t i = 0; i < length && text[i] < 256; ++i)
        out += static_cast<char>(text[i]);
}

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
    char format[32];
    std::snprintf(format, sizeof format, "%%%s%s%s%s%s*.*%c", field.left ? "-" : "",
                  field.plus ? "+" : "", field.blank ? " " : "", field.alt ? "#" : "",
                  field.zero ? "0" : "", conv);
    int precision = field.precision < 0 ? 6 : field.precision;
    int n = std::snprintf(nullptr, 0, format, field.width, precision, value);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, field.width, precision, value);
    text.resize(static_cast<size_t>(n));
    for (char c : text)
        out += static_cast<C>(c);
}

// The engine: formats the whole text, unbounded.
template <class C>
std::basic_string<C> format_text(const C* format, va_list args, Crossing crossing)
{
    constexpr bool wide_output = sizeof(C) == 2;
    std::basic_string<C> out;
    if (!format)
        return out;
    const C* p = format;
    while (*p) {
        if (*p != C('%')) {
            out += *p++;
            continue;
        }
        ++p;
        Field field;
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
            field.width = va_arg(args, int);
            if (field.width < 0) {
                field.left = true;
                field.width = field.width == INT32_MIN ? 0 : -field.width;
            }
            ++p;
        } else {
            for (; *p >= C('0') && *p <= C('9'); ++p)
                field.width = field.width < 100000 ? field.width * 10 + (*p - C('0')) : field.width;
        }
        if (*p == C('.')) {
            ++p;
            field.precision = 0;
            if (*p == C('*')) {
                field.precision = va_arg(args, int);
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
        C conv = *p;
        if (!conv)
            break;
        ++p;
        switch (conv) {
        case C('d'):
        case C('i'): {
            int64_t v;
            switch (field.size) {
            case Field::ll:
                v = va_arg(args, long long);
                break;
            case Field::ptr:
                v = va_arg(args, intptr_t);
                break;
            case Field::hh:
                v = static_cast<signed char>(va_arg(args, int));
                break;
            case Field::h:
                v = static_cast<short>(va_arg(args, int));
                break;
            default:
                v = va_arg(args, int);
                break;
            }
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            put_integer(out, magnitude, v < 0, 'd', field);
            break;
        }
        case C('u'):
        case C('x'):
        case C('X'):
        case C('o'): {
            uint64_t v;
            switch (field.size) {
            case Field::ll:
                v = va_arg(args, unsigned long long);
                break;
            case Field::ptr:
                v = va_arg(args, uintptr_t);
                break;
            case Field::hh:
                v = static_cast<unsigned char>(va_arg(args, unsigned));
                break;
            case Field::h:
                v = static_cast<unsigned short>(va_arg(args, unsigned));
                break;
            default:
                v = va_arg(args, unsigned);
                break;
            }
            put_integer(out, v, false, static_cast<char>(conv), field);
            break;
        }
        case C('p'):
            put_integer(out, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 'p', field);
            break;
        case C('c'):
        case C('C'): {
            bool wide = conv == C('c') ? wide_output : !wide_output;
            if (field.wide_arg)
                wide = true;
            if (field.narrow_arg)
                wide = false;
            int v = va_arg(args, int);
            Field text_field = field;
            text_field.precision = -1;
            if (wide) {
                char16_t unit[2] = {static_cast<char16_t>(v), 0};
                std::basic_string<C> body;
                convert_text(body, unit, 1, crossing);
                put_field(out, body, text_field);
            } else {
                char byte = static_cast<char>(v);
                std::basic_string<C> body;
                convert_text(body, &byte, 1, crossing);
                put_field(out, body, text_field);
            }
            break;
        }
        case C('s'):
        case C('S'): {
            bool wide = conv == C('s') ? wide_output : !wide_output;
            if (field.wide_arg)
                wide = true;
            if (field.narrow_arg)
                wide = false;
            if (wide)
                put_string(out, va_arg(args, const char16_t*), field, crossing);
            else
                put_string(out, va_arg(args, const char*), field, crossing);
            break;
        }
        case C('e'):
        case C('E'):
        case C('f'):
        case C('F'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
            put_floating(out, va_arg(args, double), static_cast<char>(conv), field);
            break;
        default:  // "%%" and anything unknown: the character itself
            out += conv;
            break;
        }
    }
    return out;
}

// The C runtime's rule for a bounded buffer.
template <class C>
int store_crt(C* buffer, size_t count, const std::basic_string<C>& text)
{
    if (!buffer)
        return count == 0 && text.empty() ? 0 : -1;
    if (text.size() < count) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(C));
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    if (count > 0)
        std::memcpy(buffer, text.data(), count * sizeof(C));
    return text.size() == count ? static_cast<int>(count) : -1;
}

// Cut to size - 1 characters and always terminated.
template <class C>
int store_cut(C* buffer, int size, const std::basic_string<C>& text)
{
    if (!buffer || size <= 0)
        return -1;
    size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
    std::memcpy(buffer, text.data(), n * sizeof(C));
    buffer[n] = 0;
    return static_cast<int>(n);
}

const int wsprintf_limit = 1024;

}  // namespace
}  // namespace platform

using platform::Crossing;
using platform::format_text;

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
