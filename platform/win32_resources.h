// The program's resources as data: what a resource script would hold on Windows (dialog
// templates, icons, accelerator tables, string tables) is registered here by the program's
// resource module, and CreateDialogParam, LoadImage, LoadAccelerators and LoadString read it.
// The registry copies what it is given; registering an id again replaces the entry.
//
// Registration may run at any time before the resource is loaded, also from a static
// initialiser of the resource module (the registry is safe to use before main). Example:
//
//   platform_register_dialog(201, DialogTemplate{
//       0, 0, 120, 19, u"Orvane Convert",
//       WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFOREGROUND | DS_SETFONT, 0,
//       u"굴림", 9,
//       {{202, u"Static", u"Ready for converting...", SS_CENTER | WS_GROUP | WS_VISIBLE,
//         2, 2, 116, 15}}});
//   platform_register_icon(107, IconResource{32, 32, 32});
//   platform_register_accelerators(109, {{FALT, '?', 104}, {FALT, '/', 104}});
#ifndef KESTIN_PLATFORM_WIN32_RESOURCES_H
#define KESTIN_PLATFORM_WIN32_RESOURCES_H

#include "win32.h"

#include <string>
#include <vector>

// One control of a dialog. Positions and sizes are in dialog units, relative to the dialog's
// client area; a dialog unit is 2 pixels across and 2 pixels down (base units 8 by 16).
struct DialogControl {
    int id;                      // control id; -1 where the dialog never addresses it
    std::u16string class_name;   // u"Static", u"Button", u"Edit", ... (case does not matter)
    std::u16string text;         // initial text
    DWORD style;                 // WS_VISIBLE, WS_TABSTOP, SS_*, BS_*; WS_CHILD is implied
    int x, y, cx, cy;
    int icon = 0;                // for SS_ICON: the icon resource shown (text unused)
};

// A dialog template. x and y place the dialog relative to its owner's client area (the
// screen when it has none) unless the style has DS_CENTER.
struct DialogTemplate {
    int x, y, cx, cy;
    std::u16string caption;
    DWORD style;                 // WS_VISIBLE makes CreateDialogParam show it
    DWORD ex_style = 0;
    std::u16string font_name;    // kept for reference; layout uses the fixed base units
    int font_size = 0;
    std::vector<DialogControl> controls;
    WORD language = 0;           // e.g. 1042 (Korean); kept for reference
};

// An icon group reduced to what the layer shows: its largest image's size and depth, and
// optionally its pixels (ARGB, rows top first) for tools that want to draw it.
struct IconResource {
    int width = 32;
    int height = 32;
    int bits_per_pixel = 32;
    std::vector<uint32_t> pixels;
};

void platform_register_dialog(int id, const DialogTemplate& dialog);
void platform_register_icon(int id, const IconResource& icon);
void platform_register_accelerators(int id, const std::vector<ACCEL>& table);
void platform_register_string(UINT id, const std::u16string& text);

#endif  // KESTIN_PLATFORM_WIN32_RESOURCES_H
