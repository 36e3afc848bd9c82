// The stand-in's shell: the notification area. Callers include win32.h, which includes this.
#ifndef KESTIN_PLATFORM_WIN32_SHELL_H
#define KESTIN_PLATFORM_WIN32_SHELL_H

#include "win32_user.h"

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

#endif  // KESTIN_PLATFORM_WIN32_SHELL_H
