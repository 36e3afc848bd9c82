// The resources of both converter programs, kestin and kestin9x, as data: dialogs 103 (the
// hidden main window and About box) and 201 (kestin9x's progress window), icon groups 107 and
// 108, accelerator table 109, menu 109 and the string table. A program registers them once,
// before its start-up loads any of them; on Windows they would be compiled into the program.
#ifndef KESTIN_RESOURCES_PROGRAM_RESOURCES_H
#define KESTIN_RESOURCES_PROGRAM_RESOURCES_H

#include "win32_resources.h"

#include <cstdint>
#include <string>
#include <vector>

// Resource ids.
enum : int {
    IDD_KESTIN_ABOUTBOX = 103,   // main window and About box
    IDI_KESTIN = 107,            // notification-area icon, picture of dialog 103
    IDI_KESTIN_SMALL = 108,      // second icon group, never loaded
    IDC_KESTIN = 109,            // accelerator table and menu
    IDD_KESTIN_PROGRESS = 201,   // kestin9x's progress window
    IDC_KESTIN_PROGRESS_TEXT = 202,
    IDC_KESTIN_ICON = 2,         // the icon control of dialog 103
    IDM_KESTIN_ABOUT = 104,      // the accelerators' command; the window does nothing with it
    IDS_KESTIN_APP_TITLE = 103,  // string table
    IDS_KESTIN_CLASS = 109,
};

enum : WORD { KESTIN_RESOURCE_LANGUAGE = 1042 };  // Korean

enum class ProgramVariant { kestin, kestin9x };

// What differs between the programs: the version line and the icon's size in dialog 103.
DialogTemplate about_dialog_template(ProgramVariant variant);
DialogTemplate progress_dialog_template();
// The icon art: 32 by 32 pixels, 32 bits (ARGB, rows top first).
IconResource program_icon(int id);
std::vector<ACCEL> program_accelerators();

// Menu 109, kept with the other resources; the programs never load it.
struct MenuItemResource {
    int id;                       // 0 for a popup
    std::u16string text;
    std::vector<MenuItemResource> items;
};
std::vector<MenuItemResource> program_menu();

struct StringResource {
    UINT id;
    std::u16string text;
};
std::vector<StringResource> program_strings();

// Registers every resource that the stand-in can load, for the given program.
void register_program_resources(ProgramVariant variant);

#endif  // KESTIN_RESOURCES_PROGRAM_RESOURCES_H
