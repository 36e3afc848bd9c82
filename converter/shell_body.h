// The program shell's one body, written once over the character build: WCHAR for kestin's
// UTF-16 build, char for kestin9x's ANSI build. shell_w.cpp and shell_a.cpp turn it into the
// ...W and ...A entry points of shell.h; each build keeps a state of its own. Only those two
// files and shell.cpp include this header.
#ifndef KESTIN_CONVERTER_SHELL_BODY_H
#define KESTIN_CONVERTER_SHELL_BODY_H

#include "win32.h"

template <typename Char>
struct ShellBody {
    // Initialises the common controls, keeps the instance, creates dialog 103 hidden with the
    // given procedure and adds the notification-area icon. The dialog, or NULL when it cannot
    // be made (then no icon is added).
    static HWND start(HINSTANCE instance, DLGPROC procedure);
    // The whole window procedure of dialog 103 (see main_dialog_proc in shell.h).
    static INT_PTR dialog_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Takes the icon out of the notification area.
    static void remove_icon();
    static HWND main_window();
    static HINSTANCE instance();
};

extern template struct ShellBody<WCHAR>;
extern template struct ShellBody<char>;

#endif  // KESTIN_CONVERTER_SHELL_BODY_H
