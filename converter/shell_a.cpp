// kestin9x's ANSI build of the program shell: the ...A entry points (no worker, no loop).
#include "shell.h"

#include "shell_body.h"

namespace {

typedef ShellBody<char> Body;

}  // namespace

BOOL converter_init_instanceA(HINSTANCE instance, int /*showCommand*/)
{
    return Body::start(instance, main_dialog_procA) ? TRUE : FALSE;
}

INT_PTR CALLBACK main_dialog_procA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Body::dialog_proc(window, message, wParam, lParam);
}

void converter_remove_iconA(void) { Body::remove_icon(); }
HWND converter_main_windowA(void) { return Body::main_window(); }
HINSTANCE converter_instanceA(void) { return Body::instance(); }
