// The progress window, dialog 201.
#include "Kestin9x.h"

BOOL center_window_topmost(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Example: on an 800 by 600 screen a 300 by 100 window goes to (250, 250); a window larger
    // than the screen gets negative coordinates.
    MoveWindow(window, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height, TRUE);
    BringWindowToTop(window);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    return TRUE;
}

INT_PTR CALLBACK progress_dialog_proc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    switch (message) {
    case WM_INITDIALOG:
        // The TRUE that center_window_topmost returns is what WM_INITDIALOG gives back to the
        // dialog manager.
        return center_window_topmost(window);
    case WM_COMMAND:
        // Every command, whatever its identifier, ends the dialog with 1.
        EndDialog(window, 1);
        return FALSE;
    default:
        return FALSE;
    }
}
