// The platform layer's own test interface: hooks that replace the clock, and the means to look
// at and drive the headless user interface as a person at the screen would. Only tests include
// this header; nothing here exists on Windows.
#ifndef KESTIN_PLATFORM_WIN32_TEST_H
#define KESTIN_PLATFORM_WIN32_TEST_H

#include "win32.h"

#include <functional>
#include <string>
#include <vector>

// Replaces what GetTickCount returns and what Sleep does, for every thread; an empty function
// puts the real one back.
void platform_test_set_clock(std::function<DWORD()> tick, std::function<void(DWORD)> sleep);

// Called at the steps of the file calls where a crash or a race would matter, with the host
// path the step works on: "private made" (a new file under its private name, not yet linked),
// "private linked" (linked to its real name, the private name not yet gone), "cross device"
// (a move about to rename: returning true makes it take the road of a move to another file
// system), "copy half" (half of a move's copy written to its private name), "copy linked"
// (the whole copy linked into place, its private name and the source still there), "copy
// placed" (the private name gone, the source not yet), "deleting" (a delete by name or through
// a handle, about to take the file), "deleting taken" (a delete through a handle, the file
// under its private name, not yet removed). The result counts only at "cross device". Process-wide;
// an empty function takes it away.
void platform_test_set_file_hook(std::function<bool(const char* step, const std::string& path)> hook);

// From true on, GetFileInformationByHandle reports no creation time (0), as on a file system
// that keeps none; false puts the real one back.
void platform_test_set_no_creation_times(bool none);

// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------

struct PlatformWindowInfo {
    HWND hwnd;
    HWND parent;             // a control's dialog, a dialog's owner
    DWORD thread;            // the thread that made it
    bool is_dialog;
    int resource_id;         // the dialog template it was made from
    int control_id;
    std::u16string class_name;
    std::u16string text;     // caption of a dialog, text of a control
    DWORD style;
    RECT rect;               // on the screen
    bool visible;            // the window's own flag (see IsWindowVisible for the chain)
    bool minimized;
    bool topmost;
    uint64_t z_order;        // higher is nearer the top
    bool ended;              // EndDialog was called
    INT_PTR end_result;
    int icon;                // icon resource of an SS_ICON control
    std::vector<HWND> children;
};

// False when the window does not exist.
bool platform_test_window(HWND window, PlatformWindowInfo* info);
// Live dialogs in the order they were made.
std::vector<HWND> platform_test_dialogs();
// The newest live dialog made from the template, or NULL.
HWND platform_test_find_dialog(int resource_id);
std::u16string platform_test_control_text(HWND dialog, int id);
void platform_test_set_screen_size(int cx, int cy);
// Forgets every window, queued message, notification icon and message box; the registered
// resources stay. For the start and end of a test.
void platform_test_reset_ui();

// ---------------------------------------------------------------------------------------------
// Messages and input: the user's actions arrive as posted messages, to be taken by the
// program's message loop (or by the test's own).
// ---------------------------------------------------------------------------------------------

// Like GetMessageW on the calling thread with no filter, waiting at most timeout_ms:
// 1 a message, 0 WM_QUIT, -1 nothing came in time.
int platform_test_get_message(MSG* msg, DWORD timeout_ms);
BOOL platform_test_post_thread_message(DWORD thread, UINT message, WPARAM wParam,
                                       LPARAM lParam);
// Runs the window's procedure now, on the calling thread.
LRESULT platform_test_send_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A key pressed and released on the window: WM_KEYDOWN / WM_KEYUP, or with FALT the
// WM_SYSKEY* forms; modifiers are FSHIFT, FCONTROL and FALT. TranslateMessage then makes the
// character a US keyboard gives (VK_OEM_2 with FSHIFT is '?').
BOOL platform_test_post_keystroke(HWND window, UINT vk, UINT modifiers);
// A mouse click on a dialog's control; a button then tells its dialog (WM_COMMAND BN_CLICKED).
BOOL platform_test_click_control(HWND dialog, int id);
// The caption's close and minimise boxes: WM_SYSCOMMAND SC_CLOSE / SC_MINIMIZE.
BOOL platform_test_click_close_box(HWND window);
BOOL platform_test_click_minimize_box(HWND window);

// ---------------------------------------------------------------------------------------------
// Notification area, message boxes, common controls
// ---------------------------------------------------------------------------------------------

struct PlatformNotifyIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    bool has_message = false;
    UINT callback_message = 0;
    int icon_resource = 0;   // the icon resource shown, 0 for none
    int icon_cx = 0;
    int icon_cy = 0;
    std::u16string tip;
};
enum class PlatformNotifyAction { added, modified, deleted };
struct PlatformNotifyEvent {
    PlatformNotifyAction action;
    PlatformNotifyIcon icon;  // as it stood after the action (before it, for deleted)
};

std::vector<PlatformNotifyIcon> platform_test_notify_icons();
std::vector<PlatformNotifyEvent> platform_test_notify_history();
// Posts what a double click on the icon gives its window: the callback message with the
// icon's id and WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP. FALSE when the
// icon is not there or has no callback message.
BOOL platform_test_double_click_icon(HWND window, UINT id);

struct PlatformMessageBox {
    HWND owner;
    std::u16string caption;
    std::u16string text;
    UINT type;
};
std::vector<PlatformMessageBox> platform_test_message_boxes();
bool platform_test_common_controls_initialised();

#endif  // KESTIN_PLATFORM_WIN32_TEST_H
