// One run of kestin9x: start-up, the collection of the page files, the end of the job.
#include "Kestin9x.h"

#include "PdfJob.h"
#include "job_record.h"
#include "paths.h"
#include "program_resources.h"
#include "shell.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr DWORD kPollMs = 100;  // a miss waits this long before the end marker is tested

int refuse(const char* reason)
{
    std::fprintf(stderr, "kestin9x: refused to start: %s\n", reason);
    return KESTIN9X_EXIT_REFUSED;
}

void report(const char* what, const char* detail)
{
    std::fprintf(stderr, "kestin9x: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

void set_progress_text(HWND progress, const char* text)
{
    SetDlgItemTextA(progress, IDC_KESTIN_PROGRESS_TEXT, text);
}

// What became of the job's pages so far.
struct JobTally {
    int pages = 0;             // page files taken
    int missing = 0;           // of them, pages that did not reach the document
    bool failed = false;       // an I/O failure: the job is dropped, no PDF is written
};

void report_page(const char* what, int number, const char* why)
{
    std::fprintf(stderr, "kestin9x: page %d %s: %s\n", number, what, why);
}

// An I/O failure loses the job: it is dropped with its files at once; the page files that
// still come are taken and deleted, so that the run ends by the end marker as ever.
void fail_job(PdfJobA** job, JobTally* tally, int number, const char* why)
{
    std::fprintf(stderr, "kestin9x: page %d failed, the job is dropped and no PDF written: %s\n",
                 number, why);
    pdf_job_drop(*job);
    *job = nullptr;
    tally->failed = true;
}

// Prepares and adds one page file, read through the handle that found it ready (taken over).
// A page that is refused is dropped with a line on standard error and the job goes on.
void convert_page(PdfJobA** job, PageImageA* page, const Kestin9xCommandLine& fields,
                  const char* pageName, HANDLE file, int number, JobTally* tally)
{
    ++tally->pages;
    if (tally->failed) {
        CloseHandle(file);
        DeleteFileA(pageName);
        return;
    }
    // Measurements come only from the bitmap of this page, never from an earlier one.
    page->width = 0;
    page->height = 0;
    page->bpp = 0;
    page->resolution = fields.resolution;
    page->app_resolution = fields.app_resolution;
    page->color_mode = fields.color_mode;
    path_copy(page->path, MAX_PATH, pageName);
    PageReport report = prepare_page_image_checked(page, file, kKestin9xPageRules);
    if (report.outcome == PageOutcome::failed) {
        fail_job(job, tally, number, report.why);
        return;
    }
    if (report.outcome == PageOutcome::refused) {
        ++tally->missing;
        report_page("refused", number, report.why);
        return;
    }
    try {
        if (!pdf_job_add_page(*job, page)) {
            ++tally->missing;
            report_page("dropped", number, pdf_job_page_refusal(*job, page));
        }
    } catch (const std::exception& error) {
        // The prepared image could not be read back.
        fail_job(job, tally, number, error.what());
    }
}

// What the readiness test found of a page file.
enum class PageFileState {
    ready,     // opened: the handle is the one the page is read by
    not_yet,   // nothing there yet, or the printing side still has it open
    unusable,  // something stands there that cannot be opened as a page
};

// Opens the page file for reading with exclusive sharing: it exists and no one else has it
// open. This is the readiness test, and the handle it opens is the one the page is read by.
// Only a missing file or a sharing violation means "not yet": a folder, a dangling link or a
// file that cannot be opened for another reason is unusable, and *why says what it is.
PageFileState open_page_file(const char* name, HANDLE* file, std::string* why)
{
    *file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    if (*file != INVALID_HANDLE_VALUE)
        return PageFileState::ready;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
        return PageFileState::not_yet;
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PageFileState::not_yet;
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (missing && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        *why = "not a plain file";
        return PageFileState::unusable;
    }
    if (missing)
        return PageFileState::not_yet;  // it has just arrived: the next test takes it
    *why = std::string("the page file cannot be opened: ") + file_error_text(error) + " (error " +
           std::to_string(error) + ")";
    return PageFileState::unusable;
}

// A page file that cannot be opened as a page is refused like any other page: named, counted
// as missing, and deleted (it is the job's own; a folder stays).
void refuse_page_file(const char* pageName, int number, const std::string& why, JobTally* tally)
{
    ++tally->pages;
    if (!tally->failed) {
        ++tally->missing;
        report_page("refused", number, why.c_str());
    }
    DeleteFileA(pageName);
}

// Collects the pages in number order until the end marker has been found ready twice with no
// page taken in between. No time limit: only the end marker ends a job.
void collect_pages(PdfJobA** job, HWND progress, const Kestin9xCommandLine& fields,
                   const char* windowsDirectory, const char* endName, JobTally* tally)
{
    PageImageA page;
    std::memset(&page, 0, sizeof page);
    int number = 1;
    bool taken = true;  // a page (or the start) since the last end test that found the marker
    char pageName[MAX_PATH];
    for (;;) {
        HANDLE file = INVALID_HANDLE_VALUE;
        std::string why;
        PageFileState state = PageFileState::not_yet;
        if (number < INT_MAX && format_page_file_name(pageName, windowsDirectory, fields.job, number))
            state = open_page_file(pageName, &file, &why);
        if (state != PageFileState::not_yet) {
            char text[36];
            std::snprintf(text, sizeof text, "Converting - %d page", number);
            set_progress_text(progress, text);
            if (state == PageFileState::ready)
                convert_page(job, &page, fields, pageName, file, number, tally);
            else
                refuse_page_file(pageName, number, why, tally);
            ++number;
            taken = true;
            continue;
        }
        Sleep(kPollMs);
        if (!page_file_ready(endName))
            continue;
        if (taken) {
            taken = false;
            continue;
        }
        return;
    }
}

}  // namespace

int kestin9x_run(HINSTANCE instance, const char* commandLine, int showCommand)
{
    const char* line = commandLine ? commandLine : "";
    while (*line != 0 && static_cast<unsigned char>(*line) <= ' ')
        ++line;
    if (*line == 0)
        return KESTIN9X_EXIT_OK;  // nothing to convert

    // Everything is checked before the first file or window is touched.
    Kestin9xCommandLine fields;
    const char* why = nullptr;
    if (!parse_command_line(line, &fields, &why))
        return refuse(why);
    char windowsDirectory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windowsDirectory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return refuse("the Windows directory's path is too long");
    char endName[MAX_PATH];
    char firstPage[MAX_PATH];
    if (!format_end_marker_name(endName, windowsDirectory, fields.job) ||
        !format_page_file_name(firstPage, windowsDirectory, fields.job, 1))
        return refuse("the page-file names would be longer than 259 characters");

    // A JPEG job allocates little per page beside the page bitmap, so keeping that in the heap
    // costs no memory; the 8-bit road's helper thread would make the heap grow instead.
    if (fields.color_mode == kColorModeJpeg)
        platform_keep_freed_memory();

    if (!converter_init_instance(instance, showCommand)) {
        report("cannot create the main window", nullptr);
        return KESTIN9X_EXIT_FAILED;
    }
    HWND progress = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_KESTIN_PROGRESS), nullptr,
                                       progress_dialog_proc, 0);

    // Removes what runs that died left, and records this run's files.
    PdfJobA* job = nullptr;
    std::string noRecord;
    if (!job_record_start("kestin9x", &noRecord)) {
        report("cannot open the job", ("no job record can be made: " + noRecord).c_str());
    } else {
        try {
            job = pdf_job_begin(fields.output);
            if (job == nullptr)
                report("cannot open the job", "no memory or an unusable output path");
        } catch (const std::exception& error) {
            report("cannot open the job", error.what());
        }
    }
    if (job == nullptr) {
        job_record_stop();
        EndDialog(progress, 1);
        converter_remove_icon();
        return KESTIN9X_EXIT_FAILED;
    }

    JobTally tally;
    collect_pages(&job, progress, fields, windowsDirectory, endName, &tally);

    set_progress_text(progress, "Creating PDF File");
    DeleteFileA(endName);
    int exitCode = KESTIN9X_EXIT_OK;
    if (tally.failed) {
        exitCode = KESTIN9X_EXIT_FAILED;  // the job is already dropped with its files
    } else {
        try {
            // The job is freed on every path; after a failure its page images and the partial
            // temporary PDF are gone too.
            char kept[MAX_PATH];
            if (!pdf_job_finish(job, kept)) {
                const DWORD error = GetLastError();
                report(("the PDF stays as " + root_file_shown(kept)).c_str(),
                       move_failure_text(error).c_str());
                temp_file_forget(kept);  // named: a result now, no leftover
                exitCode = KESTIN9X_EXIT_INCOMPLETE;
            }
        } catch (const std::exception& error) {
            report("cannot write the PDF", error.what());
            exitCode = KESTIN9X_EXIT_FAILED;
        }
        if (exitCode != KESTIN9X_EXIT_FAILED && tally.missing > 0) {
            std::fprintf(stderr, "kestin9x: the PDF lacks %d of its %d pages\n", tally.missing,
                         tally.pages);
            exitCode = KESTIN9X_EXIT_INCOMPLETE;
        }
    }
    job_record_stop();
    EndDialog(progress, 1);
    converter_remove_icon();
    return exitCode;
}
