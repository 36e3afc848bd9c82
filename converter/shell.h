// The program shell shared by kestin and kestin9x: the start-up that creates dialog 103 hidden
// as the main window and puts the icon into the notification area, and the window procedure
// of that dialog. One body (shell.cpp) serves both character builds: shell_w.cpp defines the
// ...W functions (and starts the worker thread), shell_a.cpp the ...A functions (no worker).
// The plain names follow the including program's UNICODE setting, as Windows names do.
#ifndef KESTIN_CONVERTER_SHELL_H
#define KESTIN_CONVERTER_SHELL_H

#include "win32.h"

// Notification-area icon values.
enum : UINT {
    SHELL_ICON_ID = 1,
    SHELL_ICON_MESSAGE = WM_APP,  // callback message of the icon
};
#define SHELL_ICON_TIP "Orvane Converting..."

// Start-up: initialises the common controls, keeps the instance, creates dialog 103 hidden
// with main_dialog_proc, adds the icon (tip "Orvane Converting...") and, in the UTF-16 build,
// starts the worker thread with the dialog. 1 on success, 0 when the dialog cannot be made.
BOOL converter_init_instanceW(HINSTANCE instance, int showCommand);
BOOL converter_init_instanceA(HINSTANCE instance, int showCommand);

// Procedure of dialog 103: a double click on the icon shows the window, OK, the close box
// (IDCANCEL) and minimising hide it; WM_DESTROY, posted by the worker when it ends, removes
// the icon and posts the quit message without destroying the window.
INT_PTR CALLBACK main_dialog_procW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK main_dialog_procA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the icon out of the notification area: the window procedure's WM_DESTROY does it, and
// kestin9x, which has no message loop, calls it at its end.
void converter_remove_iconW(void);
void converter_remove_iconA(void);

// The main window and the instance the start-up kept (NULL before it ran).
HWND converter_main_windowW(void);
HWND converter_main_windowA(void);
HINSTANCE converter_instanceW(void);
HINSTANCE converter_instanceA(void);

// kestin's exit codes: what whoever started it learns of its run.
enum : int {
    KESTIN_EXIT_OK = 0,      // it ran and ended on "QUIT"
    KESTIN_EXIT_FAILED = 1,  // it could not start: the main window, the lock file, the
                             // exchange file or a job record could not be made
    KESTIN_EXIT_BUSY = 2,    // another kestin already serves this drive; nothing was touched
};

// kestin's message loop until the quit message: the accelerators first; a message that they
// turn into a command goes on to the dialog's keyboard handling, and whatever is left is
// translated and dispatched. Returns the quit message's exit code, or the worker's reason
// when it could not start (KESTIN_EXIT_FAILED, KESTIN_EXIT_BUSY).
// (UTF-16 build only: kestin_core.)
int converter_message_loop(HACCEL accelerators);

#ifdef UNICODE
#define converter_init_instance converter_init_instanceW
#define main_dialog_proc main_dialog_procW
#define converter_remove_icon converter_remove_iconW
#define converter_main_window converter_main_windowW
#define converter_instance converter_instanceW
#else
#define converter_init_instance converter_init_instanceA
#define main_dialog_proc main_dialog_procA
#define converter_remove_icon converter_remove_iconA
#define converter_main_window converter_main_windowA
#define converter_instance converter_instanceA
#endif

#endif  // KESTIN_CONVERTER_SHELL_H
