// The notification area, the message box and the common controls, headless.
#include "ui_internal.h"
#include "win32_test.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// The process's notification area state, all guarded by mutex: the icons shown now, a snapshot of
// an icon after each add, modify and delete, every message box shown, and whether common controls
// were initialised.
struct Shell {
    std::mutex mutex;
    std::vector<PlatformNotifyIcon> icons;
    std::vector<PlatformNotifyEvent> history;
    std::vector<PlatformMessageBox> boxes;
    bool common_controls = false;
};

// Made once and never deleted, so it outlives static destruction.
Shell& shell()
{
    static Shell* instance = new Shell;
    return *instance;
}

// What the area needs of either structure, the tip already in UTF-16.
struct NotifyRequest {
    HWND hwnd;
    UINT id;
    UINT flags;
    UINT callback;
    HICON icon;
    std::u16string tip;
};

// Changes only the parts named in flags, so a modify with just NIF_TIP keeps the icon's message
// and picture.
void apply(PlatformNotifyIcon& icon, const NotifyRequest& r)
{
    if (r.flags & NIF_MESSAGE) {
        icon.has_message = true;
        icon.callback_message = r.callback;
    }
    if (r.flags & NIF_ICON) {
        // The area keeps a copy of the picture: the handle may be destroyed right after.
        IconInfo info;
        if (icon_info(r.icon, &info)) {
            icon.icon_resource = info.resource;
            icon.icon_cx = info.cx;
            icon.icon_cy = info.cy;
        } else {
            // A value that is not a live icon handle clears the picture rather than failing the
            // call.
            icon.icon_resource = 0;
            icon.icon_cx = icon.icon_cy = 0;
        }
    }
    if (r.flags & NIF_TIP)
        icon.tip = r.tip;
}

// An icon is known by its window and id together. These return FALSE without setting the last
// error: adding a pair that is already there, modifying or deleting one that is not, and any other
// message.
BOOL notify(DWORD message, const NotifyRequest& r)
{
    Shell& s = shell();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.icons.begin(), s.icons.end(), [&](const PlatformNotifyIcon& i) {
        return i.hwnd == r.hwnd && i.id == r.id;
    });
    switch (message) {
    case NIM_ADD: {
        if (it != s.icons.end())
            return FALSE;
        PlatformNotifyIcon icon;
        icon.hwnd = r.hwnd;
        icon.id = r.id;
        apply(icon, r);
        s.icons.push_back(icon);
        // history gets a copy, so later changes to the icon do not alter this entry.
        s.history.push_back({PlatformNotifyAction::added, icon});
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == s.icons.end())
            return FALSE;
        apply(*it, r);
        s.history.push_back({PlatformNotifyAction::modified, *it});
        return TRUE;
    case NIM_DELETE:
        if (it == s.icons.end())
            return FALSE;
        // Recorded before the erase, while the iterator still reaches the icon.
        s.history.push_back({PlatformNotifyAction::deleted, *it});
        s.icons.erase(it);
        return TRUE;
    default:
        return FALSE;
    }
}

// Counts units up to the first 0 but never the 64th, so a tip with no 0 in it yields 63 units.
template <class C>
size_t tip_length(const C (&tip)[64])
{
    size_t n = 0;
    while (n < 63 && tip[n])
        ++n;
    return n;  // the last unit is always taken as the terminator
}

// Writes "caption: text" as one line to stderr, records the box and returns at once with nobody to
// answer, so the result is the default button.
int message_box(HWND owner, const std::u16string& text, const std::u16string& caption,
                UINT type)
{
    std::string line = utf16_to_utf8(caption.c_str(), caption.size()) + ": " +
                       utf16_to_utf8(text.c_str(), text.size()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    {
        std::lock_guard<std::mutex> lock(shell().mutex);
        shell().boxes.push_back({owner, caption, text, type});
    }
    // The button that has the focus when the box opens.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},     {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    // The low nibble picks the button set and bits 8 to 11 pick the default button. For example,
    // type 0x104 gives kind 4 and which 1, the row {IDYES, IDNO, IDNO}, so IDNO. Values outside
    // the table fall back to the first row or column.
    UINT kind = type & 0x0F;
    UINT which = (type >> 8) & 0x0F;
    if (kind > 5)
        kind = 0;
    if (which > 2)
        which = 0;
    return buttons[kind][which];
}

}  // namespace

// Empties all state between tests; icons still held for a window are forgotten without any message
// to it.
void reset_shell()
{
    std::lock_guard<std::mutex> lock(shell().mutex);
    shell().icons.clear();
    shell().history.clear();
    shell().boxes.clear();
    shell().common_controls = false;
}

}  // namespace platform

using namespace platform;

// cbSize may be that of the first structure or of any larger one; a smaller size or null data
// fails with ERROR_INVALID_PARAMETER.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data)
{
    if (!data || data->cbSize < NOTIFYICONDATAW_V1_SIZE)
        return fail(ERROR_INVALID_PARAMETER);
    NotifyRequest r = {data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
                       data->hIcon, std::u16string(data->szTip, tip_length(data->szTip))};
    return notify(message, r);
}

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data)
{
    if (!data || data->cbSize < NOTIFYICONDATAA_V1_SIZE)
        return fail(ERROR_INVALID_PARAMETER);
    // The 8-bit tip is read as UTF-8, the ANSI code page of this layer.
    NotifyRequest r = {data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
                       data->hIcon, utf8_to_utf16(data->szTip, tip_length(data->szTip))};
    return notify(message, r);
}

// Null text shows as empty text, and a null caption shows as "Error".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return message_box(owner, text ? text : u"", caption ? caption : u"Error", type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return message_box(owner, utf8_to_utf16(text ? text : ""),
                       utf8_to_utf16(caption ? caption : "Error"), type);
}

void InitCommonControls(void)
{
    std::lock_guard<std::mutex> lock(shell().mutex);
    shell().common_controls = true;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // dwSize must match exactly; a mismatch returns FALSE without setting the last error.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    InitCommonControls();
    return TRUE;
}

// Test interface.

std::vector<PlatformNotifyIcon> platform_test_notify_icons()
{
    // Each test query returns a copy, so the caller reads it without holding the lock.
    std::lock_guard<std::mutex> lock(shell().mutex);
    return shell().icons;
}

std::vector<PlatformNotifyEvent> platform_test_notify_history()
{
    std::lock_guard<std::mutex> lock(shell().mutex);
    return shell().history;
}

// Acts as the shell does for a double click on the icon. It needs an icon with a callback message
// and posts four mouse messages to its window. The icon is copied under the lock, and the posts
// are made after the lock is released.
BOOL platform_test_double_click_icon(HWND window, UINT id)
{
    PlatformNotifyIcon icon;
    {
        std::lock_guard<std::mutex> lock(shell().mutex);
        auto it = std::find_if(shell().icons.begin(), shell().icons.end(),
                               [&](const PlatformNotifyIcon& i) {
                                   return i.hwnd == window && i.id == id;
                               });
        if (it == shell().icons.end() || !it->has_message)
            return FALSE;
        icon = *it;
    }
    // What the shell sends for a double click: the icon's id and the mouse message.
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        if (!PostMessageW(icon.hwnd, icon.callback_message, icon.id, LPARAM(mouse)))
            return FALSE;
    // Reached only when all four posts succeeded; a failed post ends the call early, and the
    // messages already posted stay queued.
    return TRUE;
}

std::vector<PlatformMessageBox> platform_test_message_boxes()
{
    std::lock_guard<std::mutex> lock(shell().mutex);
    return shell().boxes;
}

bool platform_test_common_controls_initialised()
{
    std::lock_guard<std::mutex> lock(shell().mutex);
    return shell().common_controls;
}
