// Code pages: the ANSI code page is UTF-8; conversions follow the Windows rules.
#include "platform_internal.h"

#include <cstring>

namespace platform {
namespace {

const char16_t replacement = 0xFFFD;

// Appends the UTF-8 form of one code point.
void put_utf8(std::string& out, uint32_t cp)
{
    // Picks the UTF-8 length from the code point: one byte below 0x80, two below 0x800, three
    // below 0x10000, else four. For example, U+20AC gives E2 82 AC: 0xE0|(0x20AC>>12), then
    // 0x80|0x02, then 0x80|0x2C.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void put_utf16(std::u16string& out, uint32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // A code point above the BMP becomes a surrogate pair. For example, U+1F600 minus 0x10000
        // is 0xF600, which gives 0xD800|0x3D = D83D and 0xDC00|0x200 = DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and sets *bad.
std::string encode_utf8(const char16_t* text, size_t length, bool* bad)
{
    std::string out;
    // Every UTF-16 unit yields at least one byte, so the input length is a lower bound on the
    // output.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t unit = text[i];
        // A high surrogate combines only with a directly following low one. A high surrogate at
        // the end or before another unit, and any lone low surrogate, fall to the next branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            uint32_t low = text[++i];
            put_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            *bad = true;
            put_utf8(out, replacement);
        } else {
            put_utf8(out, unit);
        }
    }
    return out;
}

// UTF-8 to UTF-16; each maximal ill-formed part becomes one U+FFFD and sets *bad.
std::u16string decode_utf8(const unsigned char* text, size_t length, bool* bad)
{
    std::u16string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = text[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        // Narrowing the first continuation byte rejects overlong forms (E0 below A0, F0 below 90),
        // encoded surrogates (ED above 9F) and values past U+10FFFF (F4 above 8F). Leads C0, C1,
        // F5 to FF and stray continuation bytes reach the else branch.
        unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                lo = 0xA0;
            if (lead == 0xED)
                hi = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                lo = 0x90;
            if (lead == 0xF4)
                hi = 0x8F;
        } else {
            *bad = true;
            // Each such byte gives its own U+FFFD.
            out += replacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            // A truncated sequence at the end of the input reads no byte past length; the j >=
            // length test below ends it.
            unsigned char c = j < length ? text[j] : 0;
            unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
            if (j >= length || c < min || c > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            *bad = true;
            out += replacement;
            // The breaking byte is not consumed, so it is read again as a possible lead. For
            // example, E2 82 41 gives one U+FFFD and then 'A'. F0 80 gives two, because 80 is
            // rejected first as a continuation byte and then as a lead.
            i = j;  // resume at the byte that broke the sequence
            continue;
        }
        put_utf16(out, cp);
        i = j;
    }
    return out;
}

// All four of these values mean UTF-8 here; both converters refuse any other code page.
bool utf8_code_page(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

// Counts units up to the terminator; the pointer must not be NULL.
template <class C>
size_t text_length(const C* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

std::string utf16_to_utf8(const char16_t* text, size_t length)
{
    bool bad = false;
    // The bad flag is dropped, so lone surrogates are replaced silently.
    return encode_utf8(text, length, &bad);
}

std::string utf16_to_utf8(const char16_t* text)
{
    return text ? utf16_to_utf8(text, text_length(text)) : std::string();
}

bool path_to_utf8(const char16_t* path, std::string* out)
{
    bool bad = false;
    *out = encode_utf8(path, text_length(path), &bad);
    return !bad;
}

std::u16string utf8_to_utf16(const char* text, size_t length)
{
    bool bad = false;
    return decode_utf8(reinterpret_cast<const unsigned char*>(text), length, &bad);
}

std::u16string utf8_to_utf16(const char* text)
{
    return text ? utf8_to_utf16(text, std::strlen(text)) : std::u16string();
}

}  // namespace platform

UINT GetACP(void)
{
    return CP_UTF8;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR multi,
                        int multiSize, LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    // UTF-8 has no default character, so both default-character arguments must be NULL. A length
    // of 0, or below -1, is refused.
    if (!platform::utf8_code_page(codePage) || !wide || wideLength == 0 || wideLength < -1 ||
        multiSize < 0 || (multiSize > 0 && !multi) || defaultChar || usedDefaultChar) {
        platform::fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~WC_ERR_INVALID_CHARS) {
        platform::fail(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted too and counted. For example, "ab" returns 3.
    size_t length = wideLength == -1 ? platform::text_length(wide) + 1 : size_t(wideLength);
    bool bad = false;
    std::string out = platform::encode_utf8(wide, length, &bad);
    if (bad && (flags & WC_ERR_INVALID_CHARS)) {
        platform::fail(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // A size of 0 only asks for the needed byte count; nothing is written.
    if (multiSize == 0)
        return static_cast<int>(out.size());
    // A buffer too small receives nothing, not a partial copy.
    if (out.size() > size_t(multiSize)) {
        platform::fail(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multi, out.data(), out.size());
    return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multi, int multiLength, LPWSTR wide,
                        int wideSize)
{
    if (!platform::utf8_code_page(codePage) || !multi || multiLength == 0 || multiLength < -1 ||
        wideSize < 0 || (wideSize > 0 && !wide)) {
        platform::fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~MB_ERR_INVALID_CHARS) {
        platform::fail(ERROR_INVALID_FLAGS);
        return 0;
    }
    // As with the wide side, -1 includes the terminating NUL in the conversion and the count.
    size_t length = multiLength == -1 ? std::strlen(multi) + 1 : size_t(multiLength);
    bool bad = false;
    std::u16string out =
        platform::decode_utf8(reinterpret_cast<const unsigned char*>(multi), length, &bad);
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
        platform::fail(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (wideSize == 0)
        return static_cast<int>(out.size());
    if (out.size() > size_t(wideSize)) {
        platform::fail(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The count is in UTF-16 units, so the byte count is that times sizeof(char16_t).
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int lstrlenW(LPCWSTR text)
{
    return text ? static_cast<int>(platform::text_length(text)) : 0;
}

int lstrlenA(LPCSTR text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

namespace {

template <class C>
C* copy_bounded(C* dst, const C* src, int max)
{
    // Copies at most max - 1 units and then always terminates. For example, "abcd" with max 3
    // gives "ab". NULL pointers or max <= 0 write nothing.
    if (!dst || !src || max <= 0)
        return nullptr;
    int i = 0;
    for (; i < max - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

template <class C, class U>
int compare_ordinal(const C* a, const C* b)
{
    // NULL sorts before any string, and two NULLs are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        // Units are compared as unsigned values with no locale, so byte 0xE9 sorts after 'z'. The
        // result is -1, 0 or 1.
        U x = static_cast<U>(*a), y = static_cast<U>(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

}  // namespace

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max)
{
    return copy_bounded(dst, src, max);
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max)
{
    return copy_bounded(dst, src, max);
}

int lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    return compare_ordinal<WCHAR, char16_t>(a, b);
}

int lstrcmpA(LPCSTR a, LPCSTR b)
{
    return compare_ordinal<CHAR, unsigned char>(a, b);
}
