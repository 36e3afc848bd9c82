// The Windows services the converters call, under their Windows names, for a POSIX host.
// On Windows this header would only include <windows.h>; here it declares just what the
// converters use, with the documented Windows behaviour. Handles returned by the layer are
// owned by the caller and released with the matching Windows call (CloseHandle, GlobalFree, ...).
#ifndef KESTIN_PLATFORM_WIN32_H
#define KESTIN_PLATFORM_WIN32_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

#define WINAPI
#define CALLBACK
#define APIENTRY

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

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

// Handle kinds are distinct types, as in a strict Windows build.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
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
typedef HANDLE HGLOBAL;
typedef int HFILE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// String literals: WTEXT gives a UTF-16 literal; TEXT follows the build's character set.
#ifndef WTEXT
#define WTEXT_CONCAT_(x) u##x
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

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xFF))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | (((WORD)((BYTE)(b))) << 8)))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | (((DWORD)((WORD)(b))) << 16)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

#define ZeroMemory(dst, len) memset((dst), 0, (len))
#define CopyMemory(dst, src, len) memcpy((dst), (src), (len))
#define FillMemory(dst, len, fill) memset((dst), (fill), (len))

// Resource names: an integer id travels as a pointer whose value is below 0x10000.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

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
typedef OVERLAPPED* LPOVERLAPPED;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

#define ERROR_SUCCESS 0u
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

DWORD GetLastError(void);
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
// Never open through a symbolic link in the last part of the path: the open fails with
// ERROR_CANT_RESOLVE_FILENAME where Windows would open the link itself.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
// The layer's own flag, for files that only their owner may read (the exchange file): a file
// this open creates or empties gets mode 0600, a symbolic link in the last part of the path is
// refused (as with FILE_FLAG_OPEN_REPARSE_POINT), and so is anything but a plain file and an
// existing file with more than one name (a hard link), with ERROR_ACCESS_DENIED.
// Compiled against the real system headers it is to be defined as 0.
#define FILE_FLAG_OWNER_ONLY 0x00400000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Opens or creates a file. Share modes are kept between all handles of all processes that use
// this layer: an exclusive open (share mode 0) conflicts with every other open of the file, a
// sharing open only with an exclusive one; a conflict fails with ERROR_SHARING_VIOLATION and
// leaves the file untouched (CREATE_ALWAYS does not empty it). A file this open creates is
// never seen by another open before it is held with the creator's share mode. Handles are not
// inherited. The W form of this and every other file call takes the exact UTF-16 name: an
// unpaired surrogate fails with ERROR_INVALID_NAME.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Transfers the whole count unless end of file or an error stops it; *done tells how much moved.
// A range locked through another handle (LockFile) fails with ERROR_LOCK_VIOLATION.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);

// Exclusive byte-range lock, never waiting, whatever the handle's access (only a file that
// cannot be opened for writing at all gets a shared one). It conflicts with locks taken through
// any other handle, also of the same process; a range that overlaps one already locked through
// the same handle is refused too. UnlockFile needs exactly a range that was locked.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);

// Closes any kernel handle of the layer: files, threads.
BOOL CloseHandle(HANDLE object);

// Deleting or moving a file that is open through this layer fails with ERROR_SHARING_VIOLATION.
BOOL DeleteFileW(LPCWSTR fileName);
BOOL DeleteFileA(LPCSTR fileName);
// Never replaces an existing file: that fails with ERROR_ALREADY_EXISTS and leaves both files
// as they were. A move to another file system copies and then deletes the source.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);

// The 16-bit-era open. Names of OFS_MAXPATHNAME characters or more fail with
// ERROR_FILENAME_EXCED_RANGE.
#define OFS_MAXPATHNAME 128
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
typedef OFSTRUCT* LPOFSTRUCT;

#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x00000000u
#define OF_WRITE 0x00000001u
#define OF_READWRITE 0x00000002u
#define OF_SHARE_COMPAT 0x00000000u
#define OF_SHARE_EXCLUSIVE 0x00000010u
#define OF_SHARE_DENY_WRITE 0x00000020u
#define OF_SHARE_DENY_READ 0x00000030u
#define OF_SHARE_DENY_NONE 0x00000040u
#define OF_DELETE 0x00000200u
#define OF_CREATE 0x00001000u
#define OF_EXIST 0x00004000u

HFILE OpenFile(LPCSTR fileName, LPOFSTRUCT openBuffer, UINT style);
HFILE _lclose(HFILE file);

// The Windows directory, "C:\WINDOWS" (see "Drive C:" below). Returns its length without the
// 0 unit, or the size needed with it when the buffer is too small.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// ---------------------------------------------------------------------------------------------
// Time, threads, memory
// ---------------------------------------------------------------------------------------------

// Milliseconds from a monotonic clock, wrapping at 2^32 like the Windows tick count.
DWORD GetTickCount(void);
void Sleep(DWORD milliseconds);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004u   // not offered: CreateThread fails with it
#define STILL_ACTIVE 259u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

// Starts the thread at once; the handle stays valid (and the exit code readable) until closed,
// which may happen while the thread still runs.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId(void);

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// Fixed blocks only: the handle is the block's address. GlobalFree returns NULL on success.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL memory);

// The command line as the program was started: the program name, then the arguments joined
// by blanks (see platform_run_winmain).
LPSTR GetCommandLineA(void);
LPWSTR GetCommandLineW(void);

// ---------------------------------------------------------------------------------------------
// Code pages and text
// ---------------------------------------------------------------------------------------------

// The ANSI (and OEM) code page of this system is UTF-8.
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

UINT GetACP(void);
// Windows rules: a length of -1 means "up to and including the 0", a zero output size asks for
// the size needed, a too-small output fails with ERROR_INSUFFICIENT_BUFFER and returns 0.
// Ill-formed input becomes U+FFFD unless the *_ERR_INVALID_CHARS flag makes it fail with
// ERROR_NO_UNICODE_TRANSLATION. For UTF-8 the default-character arguments must be NULL.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR multi,
                        int multiSize, LPCCH defaultChar, LPBOOL usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multi, int multiLength, LPWSTR wide,
                        int wideSize);

int lstrlenW(LPCWSTR text);
int lstrlenA(LPCSTR text);
// Copies at most max - 1 units and always ends the copy with 0.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
// Unit-by-unit (ordinal) comparison; Windows would sort linguistically, equality is the same.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpA(LPCSTR a, LPCSTR b);

// Formatting, in the C runtime's bounded form: the result is the length of the text when it
// fits in count (with no terminating 0 when it fills count exactly) and -1 when it is longer
// (count characters are then written, unterminated).
// Conversions: d i u x X o c s p %, e f g a; flags - + 0 blank #; width and precision (also *);
// sizes h, l (32 bits, as on Windows), ll and I64 (64 bits), I and z (pointer size).
// %s and %c take the function's own character type, %S, %C the other one; %hs/%hc always take
// 8-bit text, %ls, %ws, %lc, %wc always UTF-16. UTF-16 text in 8-bit output keeps the units
// below 256 as bytes and stops at the first unit above; 8-bit text in UTF-16 output maps each
// byte to the unit of the same value (the C locale).
int _snprintf(LPSTR buffer, size_t count, LPCSTR format, ...);
int _vsnprintf(LPSTR buffer, size_t count, LPCSTR format, va_list args);
int _snwprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...);
int _vsnwprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args);
// The window manager's forms: wsprintf writes at most 1024 characters with the 0 and returns
// the length; wnsprintf writes at most size - 1 and the 0 and returns what it wrote. Here text
// of the other character type goes through the ANSI code page.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wnsprintfA(LPSTR buffer, int size, LPCSTR format, ...);
int wnsprintfW(LPWSTR buffer, int size, LPCWSTR format, ...);

// ---------------------------------------------------------------------------------------------
// User interface: messages and constants
// ---------------------------------------------------------------------------------------------

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_SHOWWINDOW 0x0018u
#define WM_SETFONT 0x0030u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define SC_SIZE 0xF000u
#define SC_MOVE 0xF010u
#define SC_MINIMIZE 0xF020u
#define SC_MAXIMIZE 0xF030u
#define SC_CLOSE 0xF060u
#define SC_RESTORE 0xF120u

#define BN_CLICKED 0u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define VK_BACK 0x08u
#define VK_TAB 0x09u
#define VK_RETURN 0x0Du
#define VK_SHIFT 0x10u
#define VK_CONTROL 0x11u
#define VK_MENU 0x12u
#define VK_ESCAPE 0x1Bu
#define VK_SPACE 0x20u
#define VK_F1 0x70u
#define VK_F4 0x73u
#define VK_OEM_1 0xBAu
#define VK_OEM_PLUS 0xBBu
#define VK_OEM_COMMA 0xBCu
#define VK_OEM_MINUS 0xBDu
#define VK_OEM_PERIOD 0xBEu
#define VK_OEM_2 0xBFu
#define VK_OEM_3 0xC0u
#define VK_OEM_4 0xDBu
#define VK_OEM_5 0xDCu
#define VK_OEM_6 0xDDu
#define VK_OEM_7 0xDEu

// Window and control styles (the resource tables use them too).
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_TOPMOST 0x00000008u
#define DS_SETFONT 0x00000040u
#define DS_MODALFRAME 0x00000080u
#define DS_SETFOREGROUND 0x00000200u
#define DS_CENTER 0x00000800u
#define SS_LEFT 0x00000000u
#define SS_CENTER 0x00000001u
#define SS_RIGHT 0x00000002u
#define SS_ICON 0x00000003u
#define SS_NOPREFIX 0x00000080u
#define SS_NOTIFY 0x00000100u
#define BS_PUSHBUTTON 0x00000000u
#define BS_DEFPUSHBUTTON 0x00000001u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

#define IMAGE_BITMAP 0u
#define IMAGE_ICON 1u
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_SHARED 0x00008000u

// Accelerator entries: key is a virtual key with FVIRTKEY, else a character code.
#define FVIRTKEY 0x01u
#define FNOINVERT 0x02u
#define FSHIFT 0x04u
#define FCONTROL 0x08u
#define FALT 0x10u
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
typedef ACCEL* LPACCEL;

// ---------------------------------------------------------------------------------------------
// User interface: windows, dialogs, the message loop
// ---------------------------------------------------------------------------------------------
// Windows are records in this process. A window belongs to the thread that created it; each
// thread has its own message queue. Sent messages (and the messages the calls below send, such
// as WM_INITDIALOG or the WM_COMMAND of an accelerator) run the window procedure on the calling
// thread; posted messages wait in the owner thread's queue.

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_STANDARD_CLASSES 0x00004000u
void InitCommonControls(void);
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Dialogs come from the program's registered dialog templates (win32_resources.h); the
// instance handle is not looked at. WM_INITDIALOG is sent before the call returns, and the
// window is shown only when the template has WS_VISIBLE (or the procedure shows it).
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent,
                        DLGPROC dialogProc, LPARAM initParam);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                        DLGPROC dialogProc, LPARAM initParam);
// On a modeless dialog: hides it and records the result.
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);

BOOL ShowWindow(HWND window, int command);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND window);
BOOL GetWindowRect(HWND window, LPRECT rect);
// Screen 1024 by 768 pixels, small icons 16 by 16, icons 32 by 32.
int GetSystemMetrics(int index);

HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);

// GetMessage blocks until a message arrives; it returns 0 for WM_QUIT, -1 for a bad window.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Safe from any thread. A NULL window posts to the calling thread's own queue.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Esc gives WM_COMMAND IDCANCEL, Enter the default push button's id (else IDOK); every other
// message of the dialog or its controls is translated and dispatched. TRUE when it was taken.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);

// Resources of the program: icons, accelerator tables and strings (win32_resources.h).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// A matching keystroke (virtual-key entries on WM_KEYDOWN / WM_SYSKEYDOWN, character entries
// on WM_CHAR / WM_SYSCHAR, Alt meaning the WM_SYS* form) sends WM_COMMAND with the entry's
// command and 1 in the high word to the window; the result is nonzero when it did.
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Headless: writes "caption: text" (UTF-8) as one line to standard error and returns the
// dialog's first button, IDOK for MB_OK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------------------------------------
// Notification area
// ---------------------------------------------------------------------------------------------
// The structure in its first form (window, id, flags, callback message, icon, 64-unit tip).
// Any cbSize of at least the first form's size on 32-bit Windows (152 / 88) is accepted; only
// these members are read.

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
};
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;
#define NOTIFYICONDATAW_V1_SIZE 152u
#define NOTIFYICONDATAA_V1_SIZE 88u

// The area keeps its own copy of the icon, so the caller may destroy its handle at once.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);

// ---------------------------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------------------------

// The program's entry point, written as on Windows.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// ---------------------------------------------------------------------------------------------
// The layer's own services (no Windows counterpart)
// ---------------------------------------------------------------------------------------------

typedef int(WINAPI* PLATFORM_WINMAIN)(HINSTANCE, HINSTANCE, LPSTR, int);
// What a program's host main() calls: records the command line (GetCommandLine: the program
// name, then argv[1..] joined by blanks), and calls winMain with a pseudo instance handle, no
// previous instance, the text after the program name less the characters of code 32 or below
// that follow it, and SW_SHOWDEFAULT. Returns what winMain returns.
int platform_run_winmain(int argc, char** argv, PLATFORM_WINMAIN winMain);

// Drive C: is the host folder named by the environment variable KESTIN_DRIVE_C, or else
// ${XDG_DATA_HOME:-$HOME/.local/share}/kestin/drive_c; its WINDOWS and WINDOWS/Temp folders
// are made (mode 0700) when missing. The one mapping of a Windows path to a host path:
//   "C:\x\y", "c:/x/y", "C:x"  -> <drive>/x/y
//   "\x\y"                     -> <drive>/x/y     (root of the current drive, which is C:)
//   "/home/u/f.pdf"            -> unchanged       (a host absolute path)
//   "x\y"                      -> x/y             (relative to the current directory)
// "\" and "/" both separate; "." and ".." are resolved in the text and never climb above the
// drive. Other drives and network paths have no mapping.
// Every path a converter hands to FreeImage or to the PDF library goes through this mapping.
//
// Writes the host path (8-bit, UTF-8 for UTF-16 input) into hostPath and returns its length
// without the 0; when size is too small returns the size needed with the 0 and writes nothing;
// returns 0 with ERROR_PATH_NOT_FOUND when the path has no mapping.
DWORD platform_host_path_a(LPCSTR windowsPath, LPSTR hostPath, DWORD size);
DWORD platform_host_path_w(LPCWSTR windowsPath, LPSTR hostPath, DWORD size);
// The same as strings; empty when the path has no mapping.
std::string platform_host_path(LPCSTR windowsPath);
std::string platform_host_path(LPCWSTR windowsPath);

// ---------------------------------------------------------------------------------------------
// Names that follow the build's character set (UNICODE), for code shared by both builds
// ---------------------------------------------------------------------------------------------

#ifdef UNICODE
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define GetWindowsDirectory GetWindowsDirectoryW
#define GetCommandLine GetCommandLineW
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define CreateDialogParam CreateDialogParamW
#define SetDlgItemText SetDlgItemTextW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW
#define PostMessage PostMessageW
#define DefWindowProc DefWindowProcW
#define IsDialogMessage IsDialogMessageW
#define LoadIcon LoadIconW
#define LoadImage LoadImageW
#define LoadAccelerators LoadAcceleratorsW
#define TranslateAccelerator TranslateAcceleratorW
#define LoadString LoadStringW
#define MessageBox MessageBoxW
#define Shell_NotifyIcon Shell_NotifyIconW
#define NOTIFYICONDATA NOTIFYICONDATAW
#define PNOTIFYICONDATA PNOTIFYICONDATAW
#define NOTIFYICONDATA_V1_SIZE NOTIFYICONDATAW_V1_SIZE
#define lstrlen lstrlenW
#define lstrcpyn lstrcpynW
#define lstrcmp lstrcmpW
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW
#define wnsprintf wnsprintfW
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf
#define platform_host_path_t platform_host_path_w
#else
#define CreateFile CreateFileA
#define DeleteFile DeleteFileA
#define MoveFile MoveFileA
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetCommandLine GetCommandLineA
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define CreateDialogParam CreateDialogParamA
#define SetDlgItemText SetDlgItemTextA
#define GetMessage GetMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define DefWindowProc DefWindowProcA
#define IsDialogMessage IsDialogMessageA
#define LoadIcon LoadIconA
#define LoadImage LoadImageA
#define LoadAccelerators LoadAcceleratorsA
#define TranslateAccelerator TranslateAcceleratorA
#define LoadString LoadStringA
#define MessageBox MessageBoxA
#define Shell_NotifyIcon Shell_NotifyIconA
#define NOTIFYICONDATA NOTIFYICONDATAA
#define PNOTIFYICONDATA PNOTIFYICONDATAA
#define NOTIFYICONDATA_V1_SIZE NOTIFYICONDATAA_V1_SIZE
#define lstrlen lstrlenA
#define lstrcpyn lstrcpynA
#define lstrcmp lstrcmpA
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA
#define wnsprintf wnsprintfA
#define _sntprintf _snprintf
#define _vsntprintf _vsnprintf
#define platform_host_path_t platform_host_path_a
#endif
#define CreateDialogW(inst, name, parent, proc) CreateDialogParamW(inst, name, parent, proc, 0)
#define CreateDialogA(inst, name, parent, proc) CreateDialogParamA(inst, name, parent, proc, 0)
#define CreateDialog(inst, name, parent, proc) CreateDialogParam(inst, name, parent, proc, 0)

#endif  // KESTIN_PLATFORM_WIN32_H
