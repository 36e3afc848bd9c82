// The stand-in's kernel services: files and their locks, the Windows directory, time,
// threads, the global heap, the command line, code pages and formatting, the entry point and
// the layer's own start-up and drive mapping. Callers include win32.h, which includes this.
#ifndef KESTIN_PLATFORM_WIN32_KERNEL_H
#define KESTIN_PLATFORM_WIN32_KERNEL_H

#include "win32_base.h"

#include <string>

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
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
// Never open through a symbolic link in the last part of the path: the open fails with
// ERROR_CANT_RESOLVE_FILENAME where Windows would open the link itself.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
// The layer's own flag, for files that only their owner may read (the exchange file, the job
// records): a file this open creates or empties gets mode 0600, a symbolic link in the last part
// of the path is refused (as with FILE_FLAG_OPEN_REPARSE_POINT), and so is anything but a plain
// file, an existing file with more than one name (a hard link) and an existing file of another
// owner than the process's user, with ERROR_ACCESS_DENIED.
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

// What an open handle reaches: FILE_TYPE_DISK for a plain file, FILE_TYPE_PIPE for a FIFO or
// socket, FILE_TYPE_CHAR for a character device, FILE_TYPE_UNKNOWN otherwise or on failure.
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u
DWORD GetFileType(HANDLE file);

// Cuts or extends the file at the current file pointer.
BOOL SetEndOfFile(HANDLE file);

// 100-nanosecond intervals since 1601-01-01 (UTC), in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// What an open file is: the volume and the file index together name it for as long as it
// exists (here the device and the inode). The creation time is the file system's birth time,
// or 0 where it keeps none.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Exclusive byte-range lock, never waiting, whatever the handle's access (only a file that
// cannot be opened for writing at all gets a shared one). It conflicts with locks taken through
// any other handle, also of the same process; a range that overlaps one already locked through
// the same handle is refused too. UnlockFile needs exactly a range that was locked.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);

// Closes any kernel handle of the layer: files, threads.
BOOL CloseHandle(HANDLE object);

// What stands at a path, without opening it: FILE_ATTRIBUTE_DIRECTORY for a folder (also one
// reached through a symbolic link), FILE_ATTRIBUTE_NORMAL for anything else, with
// FILE_ATTRIBUTE_REPARSE_POINT added for a symbolic link. INVALID_FILE_ATTRIBUTES, with the
// reason in GetLastError, when nothing is there.
DWORD GetFileAttributesW(LPCWSTR fileName);
DWORD GetFileAttributesA(LPCSTR fileName);

// Deleting or moving a file that is open through this layer fails with ERROR_SHARING_VIOLATION.
BOOL DeleteFileW(LPCWSTR fileName);
BOOL DeleteFileA(LPCSTR fileName);
// Never replaces an existing file: that fails with ERROR_ALREADY_EXISTS and leaves both files
// as they were. A move to another file system copies and then deletes the source.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);

// Access right to delete the file through its handle (SetFileInformationByHandle).
#define DELETE 0x00010000u

typedef BYTE BOOLEAN;
enum FILE_INFO_BY_HANDLE_CLASS { FileDispositionInfo = 4 };
// FILE_DISPOSITION_INFO is in win32.h.
// Only FileDispositionInfo is offered: DeleteFile TRUE deletes exactly the file the handle has
// open, which needs DELETE access and no other handle of the layer open on it
// (ERROR_SHARING_VIOLATION). The name goes at once, not at the last close: here the name is
// taken to a private name in the same folder, and removed only when what was taken is the
// handle's file; another file found under the name is put back (ERROR_FILE_NOT_FOUND: the
// handle's file is not at its name), or, when the name was taken again meanwhile, stays under
// the private name (ERROR_ALREADY_EXISTS).
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size);

// The layer's own: a file that a creating open makes, the copy of a move to another file
// system, and a file deleted through its handle each stand under a private name
// ("<folder>\.kestin-new-<n>-<n>-<n>") in the folder of their real name for a moment. A thread
// that sets a hook learns each such name (the caller's folder text and the private part)
// before the name is made (PLATFORM_PRIVATE_NEW: a new file; PLATFORM_PRIVATE_TAKEN: the
// handle's file renamed to it) and once it is gone (PLATFORM_PRIVATE_GONE). A hook that
// returns FALSE for a name to come stops the call, which then fails with the error the hook
// left set (ERROR_DISK_FULL when it set none) and makes nothing. The hook may use any file call but those that make private names. Without a
// hook nothing is told; on Windows no private names are made.
enum PLATFORM_PRIVATE_NAME { PLATFORM_PRIVATE_NEW, PLATFORM_PRIVATE_TAKEN, PLATFORM_PRIVATE_GONE };
typedef BOOL (*PLATFORM_PRIVATE_NAME_HOOK)(void* context, PLATFORM_PRIVATE_NAME what,
                                           LPCSTR name);
// Sets the calling thread's hook (NULL for none).
void platform_set_private_name_hook(PLATFORM_PRIVATE_NAME_HOOK hook, void* context);
// Whether name's last part has the shape of a private name.
BOOL platform_is_private_name(LPCSTR name);
// The private names in folder that no running process made: their maker died (or ended)
// before it removed them. found(context, name) comes for each, name being folder, a separator
// and the private part; FALSE from it ends the walk. FALSE (the error set) when the folder
// cannot be read. On Windows none are made, so none are found.
typedef BOOL (*PLATFORM_PRIVATE_NAME_FOUND)(void* context, LPCSTR name);
BOOL platform_find_left_private_names(LPCSTR folder, PLATFORM_PRIVATE_NAME_FOUND found, void* context);
// Removes the name a handle opened the file by while the file keeps another one, even when
// other handles have the file open: removing one of its names leaves the file as it is. Only
// a plain file of the caller's own, opened with DELETE access; the name is taken to a private
// name and removed there, told to the thread's hook as a delete through a handle tells it.
// ERROR_ACCESS_DENIED when the file has no other name, is no plain file or not the caller's;
// ERROR_FILE_NOT_FOUND when another file has come under the name (it stays).
BOOL platform_remove_second_name(HANDLE file);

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
// The system time (UTC) as of the clock's last tick, as Windows keeps it: never later than the
// creation time the file system gives a file made after the call.
void GetSystemTimeAsFileTime(LPFILETIME time);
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

// Keeps large freed blocks (up to 64 MiB, a page bitmap up to A4 at 400 dpi in 24 bits) in the
// process heap for the next block of their size, instead of giving each back to the system and
// mapping and clearing it afresh; up to 64 MiB free at the heap's top stays too. For a program
// that converts one job and ends: the memory is not given back before it ends. Does nothing on
// a host allocator without these settings.
void platform_keep_freed_memory(void);

// A write past the process's file-size limit fails (ERROR_FILE_TOO_LARGE) instead of ending the
// program; a converter calls this once at its start.
void platform_survive_file_size_limit(void);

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

#endif  // KESTIN_PLATFORM_WIN32_KERNEL_H
