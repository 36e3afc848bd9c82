// kestin's worker thread: polls the exchange file, carries out one command at a time and
// answers each with "DONE" once its whole work is done.
#include "worker.h"

#include "PageImage.h"
#include "PdfJob.h"

#include "job_record.h"
#include "paths.h"
#include "shell.h"

#include <FreeImage.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// Everything the worker holds; none of it is seen by the user-interface thread.
struct WorkerState {
    ExchangeBlock block;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE instance = INVALID_HANDLE_VALUE;  // the instance lock, held from start to end
    PdfJobW* job = nullptr;
    int32_t job_pages = 0;    // "CREATEPAGE" commands of the open job
    int32_t job_missing = 0;  // of them, pages that did not reach its document
    PageImageW page;
    WCHAR pdf_path[EXCHANGE_VALUE_UNITS];
};

WorkerState g_worker;

// The worker's thread handle passes from the user-interface thread (which gets it from
// CreateThread) to the worker (which closes it). Whichever side comes second closes it.
char g_ended_mark;
HANDLE const kWorkerEnded = &g_ended_mark;
std::atomic<HANDLE> g_worker_thread{nullptr};

// A failed "DONE" write is tried again this many times, 10 ms apart.
constexpr int kDoneAttempts = 100;

// A printing side may hold the instance lock for a moment to learn whether kestin runs; a
// start that meets it tries again this many times, 10 ms apart, before it gives way.
constexpr int kInstanceLockAttempts = 50;

// How the worker's end leaves the program: KESTIN_EXIT_OK, or why the start failed.
std::atomic<int> g_exit_code{KESTIN_EXIT_OK};

const WCHAR kFailureText[] = WTEXT("시스템에 문제가 발생했습니다.");
const WCHAR kFailureCaption[] = WTEXT("Orvane");

bool command_is(LPCWSTR word)
{
    return exchange_field_is(g_worker.block.command, EXCHANGE_WORD_UNITS, word);
}

// Ends a job without writing it: its document is freed and the page images it has prepared
// are deleted.
void drop_job()
{
    PdfJobW* job = g_worker.job;
    g_worker.job = nullptr;
    if (job)
        pdf_job_drop(job);
}

// A path as standard error shows it (UTF-8; a path that cannot be converted says so).
std::string shown(const WCHAR* path)
{
    std::string text = path_to_ansi(path);
    return text.empty() ? std::string("(a path that cannot be shown)") : text;
}

// An I/O failure loses the whole job: it is dropped with its files, so that no PDF with pages
// missing ever reaches the output path, and standard error says so.
void fail_job(int32_t page, const char* why)
{
    std::fprintf(stderr, "kestin: the job for %s is dropped and no PDF written: page %d: %s\n",
                 shown(g_worker.pdf_path).c_str(), static_cast<int>(page), why);
    drop_job();
}

// The English line beside the message box of a failed start.
void report_start_failure(const char* what, const WCHAR* path, DWORD error)
{
    std::fprintf(stderr, "kestin: cannot %s %s: %s (error %u)\n", what, shown(path).c_str(),
                 file_error_text(error), static_cast<unsigned>(error));
}

// Opens the instance lock exclusively; false with the reason in GetLastError.
bool take_instance_lock(const WCHAR* lockPath)
{
    for (int attempt = 0;; ++attempt) {
        g_worker.instance = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY,
                                        nullptr);
        if (g_worker.instance != INVALID_HANDLE_VALUE)
            return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt + 1 >= kInstanceLockAttempts)
            return false;
        Sleep(EXCHANGE_POLL_MS);
    }
}

void start_document()
{
    WCHAR path[EXCHANGE_VALUE_UNITS];
    if (!exchange_get_param(WTEXT("PDF_PATH"), path))
        return;
    memcpy(g_worker.pdf_path, path, sizeof path);
    drop_job();
    g_worker.job_pages = 0;
    g_worker.job_missing = 0;
    g_worker.job = pdf_job_begin(g_worker.pdf_path);
}

void create_page()
{
    PageImageW& page = g_worker.page;
    WCHAR path[EXCHANGE_VALUE_UNITS];
    if (exchange_get_param(WTEXT("BMP_PATH"), path))
        memcpy(page.path, path, sizeof path);
    exchange_get_int_param(WTEXT("BMP_WIDTH"), &page.width);
    exchange_get_int_param(WTEXT("BMP_HEIGHT"), &page.height);
    exchange_get_int_param(WTEXT("BMP_BPP"), &page.bpp);
    exchange_get_int_param(WTEXT("BMP_RESOL"), &page.resolution);
    exchange_get_int_param(WTEXT("BMP_APPRESOL"), &page.app_resolution);
    exchange_get_int_param(WTEXT("BMP_ISCOLOR"), &page.color_mode);
    const int32_t number = ++g_worker.job_pages;
    const std::string bitmap = shown(page.path);

    PageReport report = prepare_page_image_checked(&page, INVALID_HANDLE_VALUE, kKestinPageRules);
    if (report.outcome == PageOutcome::failed) {
        fail_job(number, report.why);
        return;
    }
    if (report.outcome == PageOutcome::refused) {
        ++g_worker.job_missing;
        if (report.kept)
            std::fprintf(stderr, "kestin: page %d refused: %s; %s stays where it is\n",
                         static_cast<int>(number), report.why, bitmap.c_str());
        else
            std::fprintf(stderr, "kestin: page %d refused: %s\n", static_cast<int>(number),
                         report.why);
        return;
    }
    // The job assembly removes a prepared image it cannot use; one it cannot read back is an
    // I/O failure.
    try {
        if (!pdf_job_add_page(g_worker.job, &page)) {
            ++g_worker.job_missing;
            std::fprintf(stderr, "kestin: page %d dropped: %s\n", static_cast<int>(number),
                         pdf_job_page_refusal(g_worker.job, &page));
        }
    } catch (const std::exception& error) {
        fail_job(number, error.what());
    }
}

// The job is over whatever happens: finishing frees it on every path, and a failed write
// takes its page images and the partial temporary PDF with it.
void end_document()
{
    PdfJobW* job = g_worker.job;
    g_worker.job = nullptr;
    const std::string output = shown(g_worker.pdf_path);
    try {
        WCHAR kept[MAX_PATH];
        if (!pdf_job_finish(job, kept)) {
            const DWORD error = GetLastError();
            std::fprintf(stderr, "kestin: the PDF for %s stays as %s: %s\n", output.c_str(),
                         root_file_shown(kept).c_str(), move_failure_text(error).c_str());
            temp_file_forget(kept);  // named: a result now, no leftover
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestin: the job for %s is dropped and no PDF written: %s\n",
                     output.c_str(), error.what());
        return;
    }
    if (g_worker.job_missing > 0)
        std::fprintf(stderr, "kestin: the PDF for %s lacks %d of its %d pages\n", output.c_str(),
                     static_cast<int>(g_worker.job_missing), static_cast<int>(g_worker.job_pages));
}

// Carries out the command of the block just read; false for "QUIT".
bool dispatch()
{
    if (command_is(EXCHANGE_CMD_STARTDOC)) {
        start_document();
    } else if (command_is(EXCHANGE_CMD_CREATEPAGE)) {
        if (g_worker.job)
            create_page();
    } else if (command_is(EXCHANGE_CMD_ENDDOC)) {
        if (g_worker.job)
            end_document();
    } else if (command_is(EXCHANGE_CMD_QUIT)) {
        return false;
    }
    return true;
}

// A failure inside a command never ends the program: the command is answered all the same,
// and the job stays as the failed step left it.
bool dispatch_guarded()
{
    try {
        return dispatch();
    } catch (...) {
        // Whatever failed (the library throws PdfException by value), the answer still goes out.
    }
    return true;
}

void end_worker(HWND window)
{
    drop_job();
    job_record_stop();
    converter_close_handles();
    FreeImage_DeInitialise();
    PostMessageW(window, WM_DESTROY, 0, 0);
}

}  // namespace

HANDLE start_worker_thread(HWND window)
{
    HANDLE thread = CreateThread(nullptr, 0, converter_worker_thread, window, 0, nullptr);
    if (!thread)
        return nullptr;
    HANDLE expected = nullptr;
    if (!g_worker_thread.compare_exchange_strong(expected, thread))
        CloseHandle(thread);  // the worker has already ended and left the handle to us
    return thread;
}

int exchange_open(void)
{
    // One kestin a drive: the instance lock is taken before the exchange file is touched, so
    // a second start never empties the file under the first one's job.
    WCHAR lockPath[MAX_PATH];
    WCHAR filePath[MAX_PATH];
    int failure = KESTIN_EXIT_FAILED;
    if (!exchange_file_path(EXCHANGE_INSTANCE_LOCK_NAME, lockPath) ||
        !exchange_file_path(EXCHANGE_FILE_NAME, filePath)) {
        std::fprintf(stderr, "kestin: cannot make the exchange file: the Windows directory's "
                             "path is too long\n");
    } else if (!take_instance_lock(lockPath)) {
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            std::fprintf(stderr, "kestin: another kestin already serves this drive's exchange "
                                 "file (it holds %s)\n",
                         shown(lockPath).c_str());
            failure = KESTIN_EXIT_BUSY;
        } else {
            report_start_failure("open the lock file", lockPath, error);
        }
    } else {
        g_worker.file = exchange_create_file(EXCHANGE_FILE_NAME);
        if (g_worker.file != INVALID_HANDLE_VALUE)
            return 1;
        report_start_failure("create the exchange file", filePath, GetLastError());
    }
    g_exit_code = failure;
    MessageBoxW(nullptr, kFailureText, kFailureCaption, MB_OK);
    return 0;
}

int converter_worker_exit_code(void)
{
    return g_exit_code;
}

DWORD exchange_signal_done(void)
{
    exchange_set_field(g_worker.block.status, 5, EXCHANGE_STATUS_DONE);
    for (int attempt = 0; attempt < kDoneAttempts; ++attempt) {
        DWORD written = exchange_write_block(g_worker.file, &g_worker.block);
        if (written == EXCHANGE_BLOCK_BYTES)
            return written;
        Sleep(EXCHANGE_POLL_MS);
    }
    return 0;
}

int exchange_get_param(LPCWSTR name, LPWSTR value)
{
    return exchange_find_param(&g_worker.block, name, value);
}

int exchange_get_int_param(LPCWSTR name, int32_t* number)
{
    return exchange_find_int_param(&g_worker.block, name, number);
}

void converter_close_handles(void)
{
    HANDLE thread = g_worker_thread.exchange(kWorkerEnded);
    if (thread && thread != kWorkerEnded)
        CloseHandle(thread);
    if (g_worker.file != INVALID_HANDLE_VALUE) {
        CloseHandle(g_worker.file);
        g_worker.file = INVALID_HANDLE_VALUE;
    }
    // Released last; the lock file itself stays (removing it would let two starts lock two
    // different files).
    if (g_worker.instance != INVALID_HANDLE_VALUE) {
        CloseHandle(g_worker.instance);
        g_worker.instance = INVALID_HANDLE_VALUE;
    }
}

bool converter_carry_out(const ExchangeBlock* block)
{
    memcpy(&g_worker.block, block, sizeof g_worker.block);
    return dispatch_guarded();
}

void converter_drop_job(void)
{
    drop_job();
}

DWORD WINAPI converter_worker_thread(LPVOID parameter)
{
    HWND window = static_cast<HWND>(parameter);
    FreeImage_Initialise(FALSE);

    // A run starts from a clean record: parameters missing from the first page are zero, so
    // such a page is refused rather than made from leftovers.
    memset(&g_worker.block, 0, sizeof g_worker.block);
    memset(&g_worker.page, 0, sizeof g_worker.page);
    memset(g_worker.pdf_path, 0, sizeof g_worker.pdf_path);
    g_worker.job = nullptr;
    g_exit_code = KESTIN_EXIT_OK;

    // Removes what a kestin that died left on this drive, and records this run's files.
    // Without a record no page can be prepared: kestin ends before it takes any job. Dead
    // runs' records only are settled, so this may come before the instance lock.
    std::string why;
    if (!job_record_start("kestin", &why)) {
        std::fprintf(stderr, "kestin: no job record can be made: %s; kestin ends before any job\n",
                     why.c_str());
        g_exit_code = KESTIN_EXIT_FAILED;
        end_worker(window);
        return 0;
    }
    // The lock file and the exchange file pass through private names when they are made: the
    // record has them, so a kestin killed in between does not leave either file with a second
    // name that every later start would refuse.
    job_record_watch_private_names(true);
    const bool opened = exchange_open();
    job_record_watch_private_names(false);
    if (!opened) {
        end_worker(window);
        return 0;
    }
    for (;;) {
        while (!exchange_wait_status(g_worker.file, EXCHANGE_STATUS_EXEC, EXCHANGE_POLL_MS)) {
        }
        // Take the block only when the whole of it was read under the lock and still says
        // "EXEC": a block being written, or one already answered, is never carried out.
        if (exchange_read_block(g_worker.file, &g_worker.block) == 0 ||
            !exchange_field_is(g_worker.block.status, EXCHANGE_WORD_UNITS,
                               EXCHANGE_STATUS_EXEC))
            continue;
        if (!dispatch_guarded()) {
            drop_job();
            exchange_signal_done();
            break;
        }
        // Until the answer is in, the file still says "EXEC" for this block: going back to
        // the poll would carry it out a second time, so the answer is tried until it is written.
        while (exchange_signal_done() != EXCHANGE_BLOCK_BYTES) {
        }
    }
    end_worker(window);
    return 0;
}
