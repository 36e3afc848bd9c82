// The program shell's body for both character builds: start-up, notification-area icon and the
// window procedure of dialog 103. The entry points are in shell_w.cpp and shell_a.cpp.
#include "shell_body.h"

#include "program_resources.h"
#include "shell.h"

#include <type_traits>

namespace {

// The calls and records that differ between the two builds, one overload each.
template <typename Char>
using IconData = std::conditional_t<std::is_same<Char, WCHAR>::value, NOTIFYICONDATAW,
                                    NOTIFYICONDATAA>;
template <typename Char>
constexpr DWORD kIconDataSize =
    std::is_same<Char, WCHAR>::value ? NOTIFYICONDATAW_V1_SIZE : NOTIFYICONDATAA_V1_SIZE;

// MAKEINTRESOURCE in the build's character type.
template <typename Char>
const Char* int_resource(int id)
{
    return reinterpret_cast<const Char*>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

HWND create_dialog(HINSTANCE i, LPCWSTR name, DLGPROC p) { return CreateDialogParamW(i, name, nullptr, p, 0); }
HWND create_dialog(HINSTANCE i, LPCSTR name, DLGPROC p) { return CreateDialogParamA(i, name, nullptr, p, 0); }
HANDLE load_icon(HINSTANCE i, LPCWSTR name, int cx, int cy) { return LoadImageW(i, name, IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR); }
HANDLE load_icon(HINSTANCE i, LPCSTR name, int cx, int cy) { return LoadImageA(i, name, IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR); }
void set_tip(NOTIFYICONDATAW* icon) { lstrcpynW(icon->szTip, u"" SHELL_ICON_TIP, 64); }
void set_tip(NOTIFYICONDATAA* icon) { lstrcpynA(icon->szTip, SHELL_ICON_TIP, 64); }
BOOL notify(DWORD message, NOTIFYICONDATAW* icon) { return Shell_NotifyIconW(message, icon); }
BOOL notify(DWORD message, NOTIFYICONDATAA* icon) { return Shell_NotifyIconA(message, icon); }

// Lives for the whole run: filled by the start-up, used again to remove the icon.
template <typename Char>
struct ShellState {
    static IconData<Char> icon;
    static HINSTANCE instance;
    static HWND main_window;
};
template <typename Char>
IconData<Char> ShellState<Char>::icon;
template <typename Char>
HINSTANCE ShellState<Char>::instance;
template <typename Char>
HWND ShellState<Char>::main_window;

void hide(HWND window)
{
    ShowWindow(window, SW_HIDE);
}

}  // namespace

template <typename Char>
HWND ShellBody<Char>::start(HINSTANCE instance, DLGPROC procedure)
{
    typedef ShellState<Char> State;
    InitCommonControls();
    State::instance = instance;

    // Hidden: the template is not visible and the show state is not used.
    HWND dialog = create_dialog(instance, int_resource<Char>(IDD_KESTIN_ABOUTBOX), procedure);
    if (!dialog)
        return nullptr;
    State::main_window = dialog;

    IconData<Char>& icon = State::icon;
    ZeroMemory(&icon, sizeof icon);
    icon.cbSize = kIconDataSize<Char>;
    icon.hWnd = dialog;
    icon.uID = SHELL_ICON_ID;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = SHELL_ICON_MESSAGE;
    icon.hIcon = static_cast<HICON>(load_icon(instance, int_resource<Char>(IDI_KESTIN),
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON)));
    set_tip(&icon);
    notify(NIM_ADD, &icon);
    // The notification area keeps its own copy of the picture.
    if (icon.hIcon && DestroyIcon(icon.hIcon))
        icon.hIcon = nullptr;
    return dialog;
}

template <typename Char>
INT_PTR ShellBody<Char>::dialog_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Posted by the worker when it ends; the window itself stays until the process ends.
        remove_icon();
        PostQuitMessage(0);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            hide(window);
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0u) == SC_MINIMIZE) {
            hide(window);
            return TRUE;
        }
        return FALSE;
    case SHELL_ICON_MESSAGE:
        if (static_cast<UINT>(lParam) == WM_LBUTTONDBLCLK)
            ShowWindow(window, SW_RESTORE);
        return FALSE;
    default:
        return FALSE;
    }
}

template <typename Char>
void ShellBody<Char>::remove_icon()
{
    ShellState<Char>::icon.uFlags = 0;
    notify(NIM_DELETE, &ShellState<Char>::icon);
}

template <typename Char>
HWND ShellBody<Char>::main_window()
{
    return ShellState<Char>::main_window;
}

template <typename Char>
HINSTANCE ShellBody<Char>::instance()
{
    return ShellState<Char>::instance;
}

template struct ShellBody<WCHAR>;
template struct ShellBody<char>;
