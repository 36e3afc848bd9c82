// The stand-in's base: the Windows types, handles, string-literal macros and small helpers
// every other part of win32.h uses, and the error codes with GetLastError. Callers include
// win32.h, which includes this.
#ifndef KESTIN_PLATFORM_WIN32_BASE_H
#define KESTIN_PLATFORM_WIN32_BASE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

#define WINAPI
#define CALLBACK
#define APIENTRY

// Windows truth values: a call returns TRUE (1) or FALSE (0), and any nonzero int tests as true.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;          // 32 bits, as on Windows (not the host's long)
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef char16_t WCHAR;        // UTF-16 code unit
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef int64_t LONGLONG;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;

// WPARAM, LPARAM and LRESULT are pointer-sized, so a handle or pointer fits in them; LPARAM and
// LRESULT are signed.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

// Handle kinds are distinct types, as in a strict Windows build.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each handle kind is a distinct struct pointer, so passing an HICON where an HWND is wanted fails
// to compile, while HANDLE stays void* and takes any pointer.
struct HWND__ { int unused; };
typedef HWND__* HWND;
struct HINSTANCE__ { int unused; };
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__ { int unused; };
typedef HICON__* HICON;
struct HACCEL__ { int unused; };
typedef HACCEL__* HACCEL;
struct HMENU__ { int unused; };
typedef HMENU__* HMENU;
// A plain HANDLE; GlobalAlloc's fixed blocks make it the block's address.
typedef HANDLE HGLOBAL;
// The 16-bit-era file number that OpenFile returns, with HFILE_ERROR being -1.
typedef int HFILE;

#ifndef TRUE
// Guarded so a definition from another header stays as it is.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
// Unsigned, so it compares equal to a DWORD wait time of 0xFFFFFFFF.
#define INFINITE 0xFFFFFFFFu

// String literals: WTEXT gives a UTF-16 literal; TEXT follows the build's character set.
#ifndef WTEXT
#define WTEXT_CONCAT_(x) u##x
// Two steps, so that a macro argument is expanded before u is pasted on; TEXT("ab") in a UNICODE
// build becomes u"ab".
#define WTEXT(x) WTEXT_CONCAT_(x)
#endif
#ifdef UNICODE
typedef WCHAR TCHAR;
#define TEXT(x) WTEXT(x)
#else
typedef CHAR TCHAR;
#define TEXT(x) x
#endif
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

// LOWORD and HIWORD split 32 bits: for 0x12345678 they give 0x5678 and 0x1234, and
// MAKELONG(0x5678, 0x1234) joins them back.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xFF))
// The first argument is the low byte: MAKEWORD(0x34, 0x12) gives 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | (((WORD)((BYTE)(b))) << 8)))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | (((DWORD)((WORD)(b))) << 16)))
// Going through DWORD keeps the value unsigned, so MAKELPARAM(0xFFFF, 0xFFFF) is 4294967295 on a
// 64-bit host rather than -1.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

#define ZeroMemory(dst, len) memset((dst), 0, (len))
#define CopyMemory(dst, src, len) memcpy((dst), (src), (len))
// FillMemory takes the length before the fill byte, the reverse of memset's order.
#define FillMemory(dst, len, fill) memset((dst), (fill), (len))

// Resource names: an integer id travels as a pointer whose value is below 0x10000.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// The id is cut to 16 bits, so MAKEINTRESOURCEA(0x10001) names id 1. IS_INTRESOURCE, and parse_id
// in the resource registry, read such a pointer back as a number.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

// All four fields are 32-bit LONG, as in the Windows structure.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;

struct POINT {
    LONG x;
    LONG y;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Overlapped I/O is not offered: every call that takes one needs NULL.
struct OVERLAPPED;
// OVERLAPPED is never defined, so callers can pass only a pointer to it, which must be NULL.
typedef OVERLAPPED* LPOVERLAPPED;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

#define ERROR_SUCCESS 0u
// The codes GetLastError reports; each has the number Windows gives the same name.
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_NOT_LOCKED 158u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_INVALID_FLAGS 1004u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_ACCEL_HANDLE 1403u
#define ERROR_INVALID_ICON_HANDLE 1402u
#define ERROR_CONTROL_ID_NOT_FOUND 1421u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#define ERROR_NOT_ENOUGH_QUOTA 1816u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Layer calls that fail set it through fail or fail_errno, but a FALSE result does not always set
// it: NIM_ADD of an icon already there leaves it unchanged.
DWORD GetLastError(void);
void SetLastError(DWORD error);

#endif  // KESTIN_PLATFORM_WIN32_BASE_H
