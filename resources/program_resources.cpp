// The resources of kestin and kestin9x. One source for both programs; ProgramVariant names the
// few differences.
#include "program_resources.h"

namespace {

const DWORD kAboutStyle = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;  // not visible
const DWORD kProgressStyle =
    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFOREGROUND | DS_SETFONT;

// The icon: a sheet of paper with a folded corner, lines of text and a coloured band along its
// foot, on a transparent ground. Drawn here rather than kept as a binary file.
IconResource draw_page_icon(uint32_t band)
{
    const uint32_t clear = 0x00000000u, outline = 0xFF404040u, paper = 0xFFFFFFFFu,
                   fold = 0xFFC8C8C8u, text = 0xFF909090u;
    const int left = 6, right = 25, top = 2, bottom = 29, corner = 7;
    IconResource icon;
    icon.width = icon.height = 32;
    icon.bits_per_pixel = 32;
    icon.pixels.assign(32 * 32, clear);
    auto at = [&](int x, int y) -> uint32_t& { return icon.pixels[size_t(y) * 32 + size_t(x)]; };
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            int into_corner = (x - (right - corner)) - (y - top);  // > 0: cut away by the fold
            if (into_corner > 0)
                continue;
            bool edge = x == left || x == right || y == top || y == bottom || into_corner == 0;
            at(x, y) = edge ? outline : paper;
        }
    }
    // The folded-over corner.
    for (int y = top + 1; y <= top + corner; ++y)
        for (int x = right - corner + 1; x <= right - corner + (y - top) - 1; ++x)
            at(x, y) = fold;
    for (int i = 0; i <= corner; ++i)
        at(right - corner + i, top + corner) = outline, at(right - corner, top + i) = outline;
    // Lines of text.
    for (int y = 12; y <= 18; y += 3)
        for (int x = left + 3; x <= right - 3 - (y == 18 ? 5 : 0); ++x)
            at(x, y) = text;
    // The band.
    for (int y = 22; y <= 26; ++y)
        for (int x = left + 2; x <= right - 2; ++x)
            at(x, y) = band;
    return icon;
}

}  // namespace

DialogTemplate about_dialog_template(ProgramVariant variant)
{
    const bool nine_x = variant == ProgramVariant::kestin9x;
    const int icon_size = nine_x ? 20 : 16;
    DialogControl icon{IDC_KESTIN_ICON, u"Static", u"", SS_ICON | WS_VISIBLE, 14, 9,
                       icon_size, icon_size};
    icon.icon = IDI_KESTIN;
    DialogTemplate dialog{22, 17, 230, 75, u"About", kAboutStyle, 0, u"System", 8,
        {icon,
         {-1, u"Static", nine_x ? u"kestin Version 1.0 (9X)" : u"kestin Version 1.0",
          SS_NOPREFIX | WS_GROUP | WS_VISIBLE, 49, 10, 119, 8},
         {-1, u"Static", u"Prints every page of a job into one PDF.", WS_GROUP | WS_VISIBLE,
          49, 20, 119, 8},
         {IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 195,
          6, 30, 11}},
        KESTIN_RESOURCE_LANGUAGE};
    return dialog;
}

// An extended template on Windows, with the font "굴림" at 9 points, weight 0, not italic,
// character set 1; the stand-in keeps the name and the size.
DialogTemplate progress_dialog_template()
{
    return DialogTemplate{0, 0, 120, 19, u"Orvane Convert", kProgressStyle, 0, u"굴림", 9,
        {{IDC_KESTIN_PROGRESS_TEXT, u"Static", u"Ready for converting...",
          SS_CENTER | WS_GROUP | WS_VISIBLE, 2, 2, 116, 15}},
        KESTIN_RESOURCE_LANGUAGE};
}

IconResource program_icon(int id)
{
    // 107: the red band of a PDF page; 108: the same page in blue.
    return draw_page_icon(id == IDI_KESTIN_SMALL ? 0xFF2060C0u : 0xFFC02020u);
}

// Alt with the characters "?" and "/" (character keys, not virtual keys).
std::vector<ACCEL> program_accelerators()
{
    return {{FALT, WORD('?'), IDM_KESTIN_ABOUT}, {FALT, WORD('/'), IDM_KESTIN_ABOUT}};
}

std::vector<MenuItemResource> program_menu()
{
    return {{0, u"&Help", {{IDM_KESTIN_ABOUT, u"&About ...", {}}}}};
}

std::vector<StringResource> program_strings()
{
    return {{IDS_KESTIN_APP_TITLE, u"kestin"}, {IDS_KESTIN_CLASS, u"KESTIN"}};
}

void register_program_resources(ProgramVariant variant)
{
    platform_register_dialog(IDD_KESTIN_ABOUTBOX, about_dialog_template(variant));
    platform_register_dialog(IDD_KESTIN_PROGRESS, progress_dialog_template());
    platform_register_icon(IDI_KESTIN, program_icon(IDI_KESTIN));
    platform_register_icon(IDI_KESTIN_SMALL, program_icon(IDI_KESTIN_SMALL));
    platform_register_accelerators(IDC_KESTIN, program_accelerators());
    for (const StringResource& entry : program_strings())
        platform_register_string(entry.id, entry.text);
    // Menu 109 has no counterpart in the stand-in and is never loaded.
}
