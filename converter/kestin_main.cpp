// kestin: the resident converter. Hidden main window, notification-area icon, worker thread
// on the exchange file, and the message loop until the worker's "QUIT".
#include "program_resources.h"
#include "shell.h"

#include <cstdio>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int showCommand)
{
    if (!converter_init_instance(instance, showCommand)) {
        std::fprintf(stderr, "kestin: cannot create the main window\n");
        return KESTIN_EXIT_FAILED;
    }
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_KESTIN));
    return converter_message_loop(accelerators);
}

int main(int argc, char** argv)
{
    platform_survive_file_size_limit();
    register_program_resources(ProgramVariant::kestin);
    return platform_run_winmain(argc, argv, WinMain);
}
