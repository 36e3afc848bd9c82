// The program shell: start-up, notification-area icon and the window procedure of dialog 103.
// Compiled twice, with and without UNICODE (see shell.h); the names below without W or A
// follow that setting.
#include "shell.h"

#include "program_resources.h"
#ifdef UNICODE
#include "worker.h"
#endif

namespace {

// Lives for the whole run: filled by the start-up, used again to remove the icon.
NOTIFYICONDATA g_icon;
HINSTANCE g_instance;
HWND g_main_window;

void hide(HWND window)
{
    ShowWindow(window, SW_HIDE);
}

}  // namespace

BOOL converter_init_instance(HINSTANCE instance, int /*showCommand*/)
{
    InitCommonControls();
    g_instance = instance;

    // Hidden: the template is not visible and the show state is not used.
    HWND dialog = CreateDialogParam(instance, MAKEINTRESOURCE(IDD_KESTIN_ABOUTBOX), nullptr,
                                    main_dialog_proc, 0);
    if (!dialog)
        return FALSE;
    g_main_window = dialog;

    ZeroMemory(&g_icon, sizeof g_icon);
    g_icon.cbSize = NOTIFYICONDATA_V1_SIZE;
    g_icon.hWnd = dialog;
    g_icon.uID = SHELL_ICON_ID;
    g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    g_icon.uCallbackMessage = SHELL_ICON_MESSAGE;
    g_icon.hIcon = static_cast<HICON>(LoadImage(instance, MAKEINTRESOURCE(IDI_KESTIN), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    lstrcpyn(g_icon.szTip, TEXT(SHELL_ICON_TIP), 64);
    Shell_NotifyIcon(NIM_ADD, &g_icon);
    // The notification area keeps its own copy of the picture.
    if (g_icon.hIcon && DestroyIcon(g_icon.hIcon))
        g_icon.hIcon = nullptr;

#ifdef UNICODE
    start_worker_thread(dialog);
#endif
    return TRUE;
}

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Posted by the worker when it ends; the window itself stays until the process ends.
        g_icon.uFlags = 0;
        Shell_NotifyIcon(NIM_DELETE, &g_icon);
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

HWND converter_main_window(void)
{
    return g_main_window;
}

HINSTANCE converter_instance(void)
{
    return g_instance;
}

#ifdef UNICODE
int converter_message_loop(HACCEL accelerators)
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (!IsDialogMessageW(msg.hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}
#endif
