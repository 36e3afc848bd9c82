// kestin's UTF-16 build of the program shell: the ...W entry points, the worker's start and the
// message loop.
#include "shell.h"

#include "shell_body.h"
#include "worker.h"

namespace {

typedef ShellBody<WCHAR> Body;

}  // namespace

BOOL converter_init_instanceW(HINSTANCE instance, int /*showCommand*/)
{
    HWND dialog = Body::start(instance, main_dialog_procW);
    if (!dialog)
        return FALSE;
    start_worker_thread(dialog);
    return TRUE;
}

INT_PTR CALLBACK main_dialog_procW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Body::dialog_proc(window, message, wParam, lParam);
}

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
    // A worker that could not start ends the loop as "QUIT" does; the exit code says why.
    int failure = converter_worker_exit_code();
    return failure != KESTIN_EXIT_OK ? failure : static_cast<int>(msg.wParam);
}

void converter_remove_iconW(void) { Body::remove_icon(); }
HWND converter_main_windowW(void) { return Body::main_window(); }
HINSTANCE converter_instanceW(void) { return Body::instance(); }
