// page-producer exchange: drives a running kestin through the exchange file the way the
// printing side must: each block tested and written whole with "EXEC" in one step under the
// block's lock, the next one only after kestin has answered "DONE", every page bitmap complete
// (a copy of the given BMP, which kestin deletes) before its "CREATEPAGE" is sent, and the job
// lock held from "STARTDOC" to the end of the job. Every wait has a time limit.
#include "PageProducer.h"
#include "exchange.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Options {
    std::string pdf;
    int resol = 300;
    int appresol = 0;
    int color_mode = 2;
    std::string start;
    bool quit = false;
    int timeout_seconds = 120;  // per command
    std::vector<std::string> bitmaps;
};

// Any failure: one line on stderr, exit status 1.
typedef ProducerFailure Failure;

std::u16string widen(const std::string& text)
{
    int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        throw Failure("text is not valid UTF-8: " + text);
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, &wide[0], needed);
    wide.resize(static_cast<size_t>(needed) - 1);
    return wide;
}

Options parse_options(const ProducerArgs& args)
{
    ProducerOptions parsed;
    std::string error;
    if (!producer_parse_options(args, {"pdf", "resol", "appresol", "color-mode", "start", "timeout"},
                                {"quit"}, &parsed, &error))
        throw Failure(error);
    Options options;
    long resol = 0, appresol = 0, color_mode = 0, timeout = 0;
    const long int_max = std::numeric_limits<int>::max(), int_min = std::numeric_limits<int>::min();
    if (!parsed.integer("resol", 300, int_min, int_max, &resol, &error) ||
        !parsed.integer("appresol", 0, int_min, int_max, &appresol, &error) ||
        !parsed.integer("color-mode", 2, int_min, int_max, &color_mode, &error) ||
        !parsed.integer("timeout", 120, 1, 86400, &timeout, &error))
        throw Failure(error);
    options.resol = int(resol);
    options.appresol = int(appresol);
    options.color_mode = int(color_mode);
    options.timeout_seconds = int(timeout);
    if (!parsed.has("pdf") || parsed.values["pdf"].empty())
        throw Failure("exchange wants --pdf OUT.pdf");
    options.pdf = parsed.values["pdf"];
    if (parsed.has("start"))
        options.start = parsed.values["start"];
    options.quit = parsed.flags.count("quit") != 0;
    options.bitmaps = parsed.positional;
    return options;
}

// Milliseconds since an arbitrary start, for time limits.
DWORD now_ms()
{
    return GetTickCount();
}

bool expired(DWORD since, DWORD limit_ms)
{
    return DWORD(now_ms() - since) >= limit_ms;
}

struct BmpSize {
    int32_t width = 0;
    int32_t height = 0;
    int bpp = 0;
};

BmpSize read_bmp_size(const std::string& bytes, const std::string& name)
{
    if (bytes.size() < 30 || bytes[0] != 'B' || bytes[1] != 'M')
        throw Failure("not a BMP file: " + name);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    BmpSize size;
    size.width = int32_t(u32(18));
    int32_t height = int32_t(u32(22));
    size.height = height == std::numeric_limits<int32_t>::min() ? 0 : (height < 0 ? -height : height);
    size.bpp = uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8;
    if (size.width <= 0 || size.height <= 0 || size.bpp == 0)
        throw Failure("BMP file with an unusable header: " + name);
    return size;
}

// Writes the copy completely (and to disk) before kestin hears of it.
void write_whole(const std::string& host_path, const std::string& bytes)
{
    int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Failure("cannot create " + host_path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = errno;
            close(fd);
            unlink(host_path.c_str());
            throw Failure("cannot write " + host_path + ": " + std::strerror(error));
        }
        done += size_t(n);
    }
    fsync(fd);
    close(fd);
}

class Producer {
public:
    explicit Producer(const Options& options) : options_(options) {}
    ~Producer()
    {
        // A converter we started is not left behind when the job failed, nor its job's files.
        if (child_ > 0 && !succeeded_)
            stop_converter();
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        for (const std::string& copy : pending_copies_)
            unlink(copy.c_str());
    }

    int run()
    {
        if (!options_.start.empty())
            start_converter();
        else
            open_exchange();

        std::string pdf = producer_absolute_path(options_.pdf);
        std::string pdf_host = platform_host_path(pdf.c_str());
        struct stat st;
        bool existed = !pdf_host.empty() && lstat(pdf_host.c_str(), &st) == 0;

        // The job lock keeps a second printing side out from our STARTDOC to the end of our
        // ENDDOC (or QUIT): its pages never land in our job, nor ours in its.
        take_job_lock();
        send(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", widen(pdf)}});
        int number = 0;
        for (const std::string& bitmap : options_.bitmaps)
            send_page(bitmap, ++number);
        const std::set<std::string> root_pdfs = producer_root_pdfs();
        send(EXCHANGE_CMD_ENDDOC, {});
        if (options_.quit) {
            send(EXCHANGE_CMD_QUIT, {});
            if (!options_.start.empty())
                wait_for_child();
        }
        release_job_lock();
        succeeded_ = true;
        if (existed)
            throw Failure(pdf + " already existed: it is unchanged and the new PDF stays " +
                          producer_kept_pdf(root_pdfs));
        // A PDF that could not be moved to its path (a full disk) stays in the root folder.
        if (!pdf_host.empty() && lstat(pdf_host.c_str(), &st) != 0)
            throw Failure("kestin wrote no PDF at " + pdf +
                          (producer_new_root_pdfs(root_pdfs).empty()
                               ? std::string()
                               : ": the new PDF stays " + producer_kept_pdf(root_pdfs)));
        return 0;
    }

private:
    typedef std::vector<std::pair<std::u16string, std::u16string>> Params;

    DWORD limit_ms() const { return DWORD(options_.timeout_seconds) * 1000u; }

    void take_job_lock()
    {
        DWORD since = now_ms();
        while (!LockFile(file_, EXCHANGE_JOB_LOCK_OFFSET, 0, EXCHANGE_JOB_LOCK_BYTES, 0)) {
            check_child("STARTDOC");
            if (expired(since, limit_ms()))
                throw Failure("another printing side has held kestin's job lock for " +
                              std::to_string(options_.timeout_seconds) + " s");
            Sleep(EXCHANGE_POLL_MS);
        }
        job_locked_ = true;
    }

    void release_job_lock()
    {
        if (job_locked_)
            UnlockFile(file_, EXCHANGE_JOB_LOCK_OFFSET, 0, EXCHANGE_JOB_LOCK_BYTES, 0);
        job_locked_ = false;
    }

    void open_exchange()
    {
        check_kestin_runs();
        file_ = exchange_open_existing(EXCHANGE_FILE_NAME);
        if (file_ == INVALID_HANDLE_VALUE)
            throw Failure("no exchange file: is kestin running?");
    }

    // A kestin runs while it holds its instance lock; a free lock means that no one will ever
    // answer. The look takes a shared hold for a moment, which a kestin starting just then
    // waits out.
    static bool kestin_runs(const WCHAR* lockPath)
    {
        HANDLE lock = CreateFileW(lockPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (lock != INVALID_HANDLE_VALUE) {
            CloseHandle(lock);
            return false;
        }
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }

    // Fails at once, naming the lock, when no kestin serves the drive.
    static void check_kestin_runs(const std::string& pending = std::string())
    {
        WCHAR lockPath[MAX_PATH];
        if (!exchange_file_path(EXCHANGE_INSTANCE_LOCK_NAME, lockPath) || kestin_runs(lockPath))
            return;  // running, or cannot tell: the waits' time limits still hold
        std::u16string wide(lockPath);
        std::string shown(wide.begin(), wide.end());  // the Windows directory is plain ASCII
        throw Failure("kestin is not running: its lock " + shown + " is free" +
                      (pending.empty() ? std::string() : " (" + pending + " was pending)"));
    }

    // Runs the converter and waits for the exchange file it creates. A file left from an
    // earlier run is removed first, so the one found is the new converter's; a file that
    // cannot be removed is held by a converter already running.
    void start_converter()
    {
        WCHAR path[MAX_PATH];
        if (!exchange_file_path(EXCHANGE_FILE_NAME, path))
            throw Failure("the Windows folder's path is too long");
        if (!DeleteFileW(path) && GetLastError() != ERROR_FILE_NOT_FOUND)
            throw Failure("the exchange file is in use: another kestin is running");

        char* argv[] = {const_cast<char*>(options_.start.c_str()), nullptr};
        pid_t pid = 0;
        int error = posix_spawn(&pid, options_.start.c_str(), nullptr, nullptr, argv, environ);
        if (error != 0)
            throw Failure("cannot start " + options_.start + ": " + std::strerror(error));
        child_ = pid;

        DWORD since = now_ms();
        while ((file_ = exchange_open_existing(EXCHANGE_FILE_NAME)) == INVALID_HANDLE_VALUE) {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                child_ = 0;
                throw Failure(options_.start + " ended before it opened the exchange file");
            }
            if (expired(since, 10000))
                throw Failure(options_.start + " made no exchange file within 10 s");
            Sleep(EXCHANGE_POLL_MS);
        }
    }

    void send_page(const std::string& bitmap, int number)
    {
        std::string bytes = producer_read_file(bitmap);
        BmpSize size = read_bmp_size(bytes, bitmap);

        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "C:\\WINDOWS\\Temp\\page-producer-%ld-%d.bmp",
                      long(getpid()), number);
        std::string host = platform_host_path(name);
        if (host.empty())
            throw Failure(std::string("no host path for ") + name);
        unlink(host.c_str());  // a leftover of an earlier run with our process id
        write_whole(host, bytes);
        pending_copies_.push_back(host);

        auto number_text = [](long value) { return widen(std::to_string(value)); };
        send(EXCHANGE_CMD_CREATEPAGE, {{u"BMP_PATH", widen(name)},
                                       {u"BMP_WIDTH", number_text(size.width)},
                                       {u"BMP_HEIGHT", number_text(size.height)},
                                       {u"BMP_BPP", number_text(size.bpp)},
                                       {u"BMP_RESOL", number_text(options_.resol)},
                                       {u"BMP_APPRESOL", number_text(options_.appresol)},
                                       {u"BMP_ISCOLOR", number_text(options_.color_mode)},
                                       {u"BMP_ORIENT", u"1"}});
        // kestin deletes a bitmap it has read; one it refused unread stays, and is ours to remove.
        unlink(host.c_str());
        pending_copies_.pop_back();
    }

    // One command: wait until no command is pending, write the whole block with "EXEC",
    // then wait for "DONE".
    void send(LPCWSTR command, const Params& params)
    {
        std::string name = std::string(command, command + std::char_traits<char16_t>::length(command));
        ExchangeBlock block;
        memset(&block, 0, sizeof block);
        exchange_set_field(block.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC);
        exchange_set_field(block.command, EXCHANGE_WORD_UNITS, command);
        for (const auto& param : params) {
            if (param.second.size() >= EXCHANGE_VALUE_UNITS)
                throw Failure("value of " + std::string(param.first.begin(), param.first.end()) +
                              " is longer than 255 units");
            exchange_add_param(&block, param.first.c_str(), param.second.c_str());
        }

        // Test and write in one step under the block's lock: a command still pending is never
        // overwritten.
        DWORD since = now_ms();
        while (!exchange_post_block(file_, &block)) {
            check_child(name);
            if (expired(since, limit_ms()))
                throw Failure("a command of another producer is still pending before " + name);
            Sleep(EXCHANGE_POLL_MS);
        }
        since = now_ms();
        while (!exchange_check_status(file_, EXCHANGE_STATUS_DONE)) {
            try {
                check_child(name);
            } catch (const Failure&) {
                // A kestin may answer and end (QUIT) between the look at the status and the
                // look at kestin: its answer, once there, counts.
                if (exchange_check_status(file_, EXCHANGE_STATUS_DONE))
                    break;
                throw;
            }
            if (expired(since, limit_ms()))
                throw Failure("kestin did not answer " + name + " within " +
                              std::to_string(options_.timeout_seconds) + " s");
            Sleep(EXCHANGE_POLL_MS);
        }
    }

    // A converter that has died will never answer: one we started is our child, any other
    // one has left its instance lock free.
    void check_child(const std::string& command)
    {
        if (child_ <= 0) {
            check_kestin_runs(command);
            return;
        }
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            child_ = 0;
            reaped_status_ = status;  // for wait_for_child, where it had answered first
            throw Failure(options_.start + " ended while " + command + " was pending");
        }
    }

    // Whether the child has ended within the time; its status is then reaped.
    bool child_ended_within(DWORD limit_ms)
    {
        DWORD since = now_ms();
        for (;;) {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                child_ = 0;
                return true;
            }
            if (expired(since, limit_ms))
                return false;
            Sleep(EXCHANGE_POLL_MS);
        }
    }

    // Ends the kestin we started after a failure the way the printing side ends it: "QUIT"
    // drops the job it holds with its page images. Only one that does not take the command,
    // or does not end after it, gets SIGTERM and at last SIGKILL.
    void stop_converter()
    {
        bool asked = false;
        if (file_ != INVALID_HANDLE_VALUE) {
            ExchangeBlock block;
            memset(&block, 0, sizeof block);
            exchange_set_field(block.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC);
            exchange_set_field(block.command, EXCHANGE_WORD_UNITS, EXCHANGE_CMD_QUIT);
            DWORD since = now_ms();
            while (!(asked = exchange_post_block(file_, &block) != 0) && !expired(since, 5000)) {
                int status = 0;
                if (waitpid(child_, &status, WNOHANG) == child_) {
                    child_ = 0;
                    return;
                }
                Sleep(EXCHANGE_POLL_MS);
            }
        }
        if (asked && child_ended_within(30000))
            return;
        kill(child_, SIGTERM);
        if (child_ended_within(5000))
            return;
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = 0;
    }

    void wait_for_child()
    {
        auto ended = [this](int status) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return;
            throw Failure(options_.start + " ended with status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
        };
        if (child_ <= 0) {
            ended(reaped_status_);  // it ended just after its answer to QUIT, and was reaped then
            return;
        }
        DWORD since = now_ms();
        for (;;) {
            int status = 0;
            pid_t done = waitpid(child_, &status, WNOHANG);
            if (done == child_) {
                child_ = 0;
                ended(status);
                return;
            }
            if (expired(since, 10000)) {
                kill(child_, SIGKILL);
                waitpid(child_, &status, 0);
                child_ = 0;
                throw Failure(options_.start + " did not end within 10 s of QUIT");
            }
            Sleep(EXCHANGE_POLL_MS);
        }
    }

    const Options& options_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    pid_t child_ = 0;
    int reaped_status_ = 0;  // how the child ended, once a look found it ended
    bool job_locked_ = false;
    bool succeeded_ = false;
    std::vector<std::string> pending_copies_;
};

}  // namespace

namespace {

int run_exchange(const ProducerArgs& args)
{
    try {
        Options options = parse_options(args);
        Producer producer(options);
        return producer.run();
    } catch (const std::exception& error) {
        return producer_fail(std::string("exchange: ") + error.what());
    }
}

}  // namespace

PAGE_PRODUCER_COMMAND(exchange, "exchange",
                      "--pdf OUT.pdf [--resol R --appresol A --color-mode C] [--start EXE] "
                      "[--quit] [--timeout S] BMP...",
                      run_exchange);
