// Shared plumbing of the headless user interface: window records, message delivery and the
// resource registry. Only the layer's own sources include this header.
#ifndef KESTIN_PLATFORM_UI_INTERNAL_H
#define KESTIN_PLATFORM_UI_INTERNAL_H

#include "platform_internal.h"
#include "win32_resources.h"

#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// One window: a dialog or one of its controls. Fields are guarded by ui_mutex().
struct Window : Object {
    HWND hwnd = nullptr;
    HWND parent = nullptr;     // the dialog of a control, the owner of a dialog
    DWORD thread = 0;          // the thread whose queue gets the window's posted messages
    bool is_dialog = false;
    DLGPROC dialog_proc = nullptr;
    int resource_id = 0;       // dialog template id
    int control_id = 0;
    std::u16string class_name;
    std::u16string text;
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect = {0, 0, 0, 0};  // screen for dialogs, parent's client area for controls
    bool visible = false;
    bool minimized = false;
    bool topmost = false;
    uint64_t z = 0;            // higher is nearer the top
    bool ended = false;        // EndDialog was called
    INT_PTR end_result = 0;
    int icon = 0;              // SS_ICON controls
    std::vector<HWND> children;
};

std::mutex& ui_mutex();

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<Window> window_of(HWND window);
// Runs the window's procedure on the calling thread.
LRESULT send_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool is_descendant(HWND window, HWND ancestor);
HWND find_control(HWND dialog, int id);
int default_button_id(HWND dialog);

// Key state carried with posted messages and seen by the thread that retrieves them.
UINT current_key_state();
bool post_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT keys);
bool post_thread_message(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam, UINT keys);
void ensure_thread_queue();
// Waits for the next message; 1 a message, 0 WM_QUIT, -1 bad filter window, -2 timed out.
int next_message(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                 std::optional<DWORD> timeout_ms);

// Resource registry.
std::optional<int> resource_id(LPCWSTR name);
std::optional<int> resource_id(LPCSTR name);
bool find_dialog_template(int id, DialogTemplate* dialog);
struct IconInfo {
    int resource;
    int cx, cy;
};
bool icon_info(HICON icon, IconInfo* info);
bool accelerator_entries(HACCEL table, std::vector<ACCEL>* entries);

// Test resets.
void reset_windows();
void reset_queues();
void reset_shell();

}  // namespace platform

#endif  // KESTIN_PLATFORM_UI_INTERNAL_H
