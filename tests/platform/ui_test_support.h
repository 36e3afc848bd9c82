// Shared pieces of the user-interface tests: test resources, a recording dialog procedure and
// message loops with time limits.
#ifndef KESTIN_TESTS_PLATFORM_UI_SUPPORT_H
#define KESTIN_TESTS_PLATFORM_UI_SUPPORT_H

#include "win32.h"
#include "win32_resources.h"
#include "win32_test.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace platform_test {

const int kMainDialog = 103;
const int kProgressDialog = 201;
const int kDefaultButtonDialog = 300;
const int kIcon = 107;
const int kAccelerators = 109;
const UINT kIconMessage = WM_APP;

// Everything a test dialog's procedure saw, in order.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class Recorder {
public:
    void add(UINT m, WPARAM w, LPARAM l)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({m, w, l});
    }
    std::vector<Seen> all()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // The control ids of the WM_COMMAND messages seen.
    std::vector<int> commands()
    {
        std::vector<int> ids;
        for (const Seen& s : all())
            if (s.message == WM_COMMAND)
                ids.push_back(LOWORD(s.wParam));
        return ids;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

inline Recorder& recorder()
{
    static Recorder r;
    return r;
}

// The resident converter's main-window procedure, as its design describes it.
inline INT_PTR CALLBACK resident_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    recorder().add(message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: {
        NOTIFYICONDATAW data = {};
        data.cbSize = NOTIFYICONDATAW_V1_SIZE;
        data.hWnd = hwnd;
        data.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &data);
        PostQuitMessage(0);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            ShowWindow(hwnd, SW_HIDE);
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(hwnd, SW_HIDE);
            return TRUE;
        }
        return FALSE;
    case kIconMessage:
        if (lParam == WM_LBUTTONDBLCLK)
            ShowWindow(hwnd, SW_RESTORE);
        return FALSE;
    default:
        return FALSE;
    }
}

// Leaves everything to the system's dialog handling.
inline INT_PTR CALLBACK passive_proc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    recorder().add(message, wParam, lParam);
    return FALSE;
}

inline void register_test_resources()
{
    platform_register_dialog(
        kMainDialog,
        DialogTemplate{22, 17, 230, 75, u"About",
                       WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, u"System", 8,
                       {
                           {2, u"Static", u"", SS_ICON | WS_VISIBLE, 14, 9, 16, 16, kIcon},
                           {-1, u"Static", u"kestin Version 1.0", SS_NOPREFIX | WS_GROUP | WS_VISIBLE,
                            49, 10, 119, 8},
                           {-1, u"Static", u"notice", WS_GROUP | WS_VISIBLE, 49, 20, 119, 8},
                           {IDOK, u"Button", u"OK",
                            BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 195, 6, 30, 11},
                       },
                       1042});
    platform_register_dialog(
        kProgressDialog,
        DialogTemplate{0, 0, 120, 19, u"Orvane Convert",
                       WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFOREGROUND | DS_SETFONT, 0,
                       u"굴림", 9,
                       {{202, u"Static", u"Ready for converting...", SS_CENTER | WS_GROUP | WS_VISIBLE,
                         2, 2, 116, 15}},
                       1042});
    platform_register_dialog(
        kDefaultButtonDialog,
        DialogTemplate{0, 0, 100, 40, u"Choose", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, u"", 0,
                       {{IDOK, u"BUTTON", u"OK", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 5, 30, 11},
                        {7, u"button", u"Go", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 40, 5, 30, 11},
                        {IDCANCEL, u"Button", u"Cancel", WS_TABSTOP | WS_VISIBLE, 75, 5, 30, 11}}});
    platform_register_icon(kIcon, IconResource{32, 32, 32, {}});
    platform_register_accelerators(kAccelerators, {{FALT, '?', 104},
                                                   {FALT, '/', 104},
                                                   {FVIRTKEY | FCONTROL, 'S', 105},
                                                   {FVIRTKEY, VK_F1, 106}});
}

// Fixture: the test resources registered and a clean user interface before and after.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_test_reset_ui();
        recorder().clear();
        register_test_resources();
    }
    void TearDown() override { platform_test_reset_ui(); }
};

// Takes and handles every message already waiting, the ordinary way.
inline void pump(HWND dialog)
{
    MSG msg;
    while (platform_test_get_message(&msg, 0) == 1) {
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The resident converter's message loop (accelerators first, the dialog's keyboard handling
// only after one), with a time limit on each wait. Returns the quit code, or -1 on timeout.
inline int resident_loop(HACCEL accelerators, DWORD wait_ms)
{
    MSG msg;
    int r;
    while ((r = platform_test_get_message(&msg, wait_ms)) == 1) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (!IsDialogMessageW(msg.hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return r == 0 ? int(msg.wParam) : -1;
}

// Handles what is waiting with the resident loop, returning once the queue is empty.
inline void pump_resident(HACCEL accelerators)
{
    resident_loop(accelerators, 0);
}

inline bool visible(HWND window)
{
    PlatformWindowInfo info;
    return platform_test_window(window, &info) && info.visible;
}

}  // namespace platform_test

#endif  // KESTIN_TESTS_PLATFORM_UI_SUPPORT_H
