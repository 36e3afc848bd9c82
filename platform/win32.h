// The Windows services the converters call, under their Windows names, for a POSIX host.
// On Windows this header would only include <windows.h>; here it declares just what the
// converters use, with the documented Windows behaviour. Handles returned by the layer are
// owned by the caller and released with the matching Windows call (CloseHandle, GlobalFree, ...).
// The surface is split by area as Windows splits its own: win32_base.h (types, errors),
// win32_kernel.h (files, time, threads, code pages, formatting), win32_user.h (messages,
// windows, dialogs) and win32_shell.h (notification area); this header includes them all and
// adds the names that follow the build's character set.
#ifndef KESTIN_PLATFORM_WIN32_H
#define KESTIN_PLATFORM_WIN32_H

#include "win32_base.h"
#include "win32_kernel.h"
#include "win32_shell.h"
#include "win32_user.h"

// ---------------------------------------------------------------------------------------------
// Names that follow the build's character set (UNICODE), for code shared by both builds
// ---------------------------------------------------------------------------------------------

#ifdef UNICODE
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define GetFileAttributes GetFileAttributesW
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
#define GetFileAttributes GetFileAttributesA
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
// Declared where DeleteFile stands for its build's call, as on Windows: the member's name
// follows it in every source alike.
struct FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
};

#define CreateDialogW(inst, name, parent, proc) CreateDialogParamW(inst, name, parent, proc, 0)
#define CreateDialogA(inst, name, parent, proc) CreateDialogParamA(inst, name, parent, proc, 0)
#define CreateDialog(inst, name, parent, proc) CreateDialogParam(inst, name, parent, proc, 0)

#endif  // KESTIN_PLATFORM_WIN32_H
