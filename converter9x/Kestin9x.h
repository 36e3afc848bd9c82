// kestin9x: the per-job converter. One run converts one print job: the TAB-separated command
// line names the job, the output PDF and the page parameters; the pages arrive as numbered
// files "<Windows directory>\Temp\<job>.<n>" from 1, followed by the end marker
// "<Windows directory>\Temp\<job>.END". All text is 8-bit, in the ANSI code page.
//
// The run keeps one PageImage record and one PdfJob; it owns no other state. The start-up, the
// window procedure of the hidden main window, the pixel repetition and the job functions are
// the converters' shared code in its ANSI build (shell.h, PageImage.h, PdfJob.h).
#ifndef KESTIN_CONVERTER9X_KESTIN9X_H
#define KESTIN_CONVERTER9X_KESTIN9X_H

#include "PageImage.h"
#include "win32.h"

#include <cstdint>

// Limits of the texts of a run, each without its 0.
constexpr size_t kMaxCommandLine = MAX_PATH - 1;  // 259
constexpr size_t kMaxJobName = 127;
constexpr size_t kMaxFileName = MAX_PATH - 1;     // page files, the end marker, the output

// Exit codes of a run: what the printing side learns of its job.
enum : int {
    KESTIN9X_EXIT_OK = 0,          // every page is in the PDF at the output path (or an empty
                                   // command line: nothing to do)
    KESTIN9X_EXIT_FAILED = 1,      // the job could not be opened, or an I/O failure lost it:
                                   // no PDF, nothing left behind
    KESTIN9X_EXIT_REFUSED = 2,     // the command line was refused; no file was touched
    KESTIN9X_EXIT_INCOMPLETE = 3,  // the PDF was written, but with pages missing or left in
                                   // the drive's root folder
};

// The five fields of the command line.
struct Kestin9xCommandLine {
    char job[kMaxJobName + 1];
    char output[MAX_PATH];
    int32_t resolution;
    int32_t app_resolution;
    int32_t color_mode;
};

// Reads the command line: leading characters of code 32 or less skipped, then fields split at
// each TAB: job name, output path, resolution, target resolution, colour mode; further fields
// ignored; missing number fields count as 0. A number reads like atoi (leading white space, a
// sign, digits up to the first other character, no digit is 0), saturating at the int range.
// False, with a one-line reason in *why, when the line is longer than 259 characters, the job
// name is empty, longer than 127 characters or holds "\", "/", ":" or "..", or the output path
// is missing or empty: a cut or climbing name could alias (and then delete) another file.
bool parse_command_line(const char* commandLine, Kestin9xCommandLine* out, const char** why);

// True when the job name may name files in the Temp folder (see parse_command_line).
bool job_name_acceptable(const char* job);

// "<windows>\Temp\<job>.<n>" and "<windows>\Temp\<job>.END" into name (MAX_PATH characters).
// False, with name empty, when the whole name would pass 259 characters: nothing is ever cut.
bool format_page_file_name(char* name, const char* windowsDirectory, const char* job, int n);
bool format_end_marker_name(char* name, const char* windowsDirectory, const char* job);

// 1 when the file can be opened for reading with exclusive sharing (it exists and no one else
// has it open; it is closed again at once), else 0. Any name up to 259 characters.
int page_file_ready(const char* name);

// Procedure of the progress window (dialog 201): centred and topmost on WM_INITDIALOG; any
// command ends the dialog with 1.
INT_PTR CALLBACK progress_dialog_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Centres the window on the screen (size unchanged), brings it to the top and makes it the
// topmost window, shown. Returns 1.
BOOL center_window_topmost(HWND window);

// kestin9x's build of the page preparation: prepare_page_image with the prepared images named
// "\<tick>.jpg" / "\<tick>.png" (the tick count as a signed 32-bit number) and the page file
// deleted whatever becomes of it (kKestin9xPageRules). Width, height and bits per pixel come
// from the bitmap itself. 1 when the prepared image was written; 0 when the page is refused
// or failed (nothing measured from a bitmap that did not load, no file left behind).
int prepare_page_image_9x(PageImageA* image);

// The whole run (WinMain's body): parses the command line, shows the icon and the progress
// window, collects and converts the pages until the end marker has been seen twice with no
// page in between, writes and moves the PDF, ends the dialog and removes the icon. Returns the
// exit code; a refusal or failure also writes one line on standard error.
int kestin9x_run(HINSTANCE instance, const char* commandLine, int showCommand);

#endif  // KESTIN_CONVERTER9X_KESTIN9X_H
