// kestin9x: the per-job converter's entry point.
#include "Kestin9x.h"
#include "program_resources.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR commandLine,
                   int showCommand)
{
    // WinMain only hands its arguments on; the previous-instance handle is not used.
    return kestin9x_run(instance, commandLine, showCommand);
}

int main(int argc, char** argv)
{
    platform_survive_file_size_limit();
    // The kestin9x variant's resources are registered before WinMain is entered.
    register_program_resources(ProgramVariant::kestin9x);
    return platform_run_winmain(argc, argv, WinMain);
}
