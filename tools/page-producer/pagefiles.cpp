// page-producer pagefiles: drives one kestin9x job the way the printing side must: starts
// kestin9x with its TAB-separated command line, writes the page files
// "<Windows directory>\Temp\<job>.<n>" from 1, each created and written while held with
// exclusive sharing (so kestin9x never takes a half-written page), then the end marker
// "<job>.END"; waits for kestin9x and returns its exit code. Every wait has a time limit, and
// kestin9x is killed on every failure path.
#include "PageProducer.h"

#include "win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

typedef ProducerFailure Failure;

// kestin9x ended before it had the whole job: its exit code is ours.
struct ConverterEnded : Failure {
    ConverterEnded(const std::string& what, int code) : Failure(what), code(code) {}
    int code;
};

struct Options {
    std::string job;
    std::string pdf;
    std::string exe;
    int resol = 300;
    int appresol = 0;
    int color_mode = 2;
    int timeout_seconds = 120;  // for the whole job
    int ahead = 4;              // pages written before kestin9x has taken the earlier ones
    std::vector<std::string> bitmaps;
};

constexpr DWORD kPollMs = 10;

Options parse_options(const ProducerArgs& args)
{
    ProducerOptions parsed;
    std::string error;
    if (!producer_parse_options(args, {"job", "pdf", "exe", "resol", "appresol", "color-mode",
                                       "timeout", "ahead"},
                                {}, &parsed, &error))
        throw Failure(error);
    Options options;
    long resol = 0, appresol = 0, color_mode = 0, timeout = 0, ahead = 0;
    const long int_max = std::numeric_limits<int>::max(), int_min = std::numeric_limits<int>::min();
    if (!parsed.integer("resol", 300, int_min, int_max, &resol, &error) ||
        !parsed.integer("appresol", 0, int_min, int_max, &appresol, &error) ||
        !parsed.integer("color-mode", 2, int_min, int_max, &color_mode, &error) ||
        !parsed.integer("timeout", 120, 1, 86400, &timeout, &error) ||
        !parsed.integer("ahead", 4, 1, 4096, &ahead, &error))
        throw Failure(error);
    options.resol = int(resol);
    options.appresol = int(appresol);
    options.color_mode = int(color_mode);
    options.timeout_seconds = int(timeout);
    options.ahead = int(ahead);
    if (!parsed.has("job") || parsed.values["job"].empty())
        throw Failure("pagefiles wants --job NAME");
    if (!parsed.has("pdf") || parsed.values["pdf"].empty())
        throw Failure("pagefiles wants --pdf OUT.pdf");
    if (!parsed.has("exe") || parsed.values["exe"].empty())
        throw Failure("pagefiles wants --exe KESTIN9X");
    options.job = parsed.values["job"];
    options.pdf = parsed.values["pdf"];
    options.exe = parsed.values["exe"];
    options.bitmaps = parsed.positional;
    // The same rules kestin9x applies, so a refusal is reported before anything starts.
    const std::string& job = options.job;
    if (job.size() > 127 || job.find_first_of("\\/:\t") != std::string::npos ||
        job.find("..") != std::string::npos || static_cast<unsigned char>(job[0]) <= ' ')
        throw Failure("the job name must be 1 to 127 characters without \"\\\", \"/\", \":\", "
                      "\"..\", TAB or leading blanks: \"" + job + "\"");
    return options;
}

bool exists(const std::string& windowsName)
{
    std::string host = platform_host_path(windowsName.c_str());
    struct stat st;
    return !host.empty() && lstat(host.c_str(), &st) == 0;
}

class Producer {
public:
    explicit Producer(const Options& options) : options_(options) {}
    ~Producer()
    {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
            DeleteFileA(writing_.c_str());
        }
        if (child_ > 0) {
            kill(child_, SIGKILL);
            int status = 0;
            waitpid(child_, &status, 0);
        }
        // A job that failed leaves nothing behind: what kestin9x did not take is ours to
        // remove (a stale end marker would end the next job of this name early).
        if (!finished_)
            for (const std::string& name : written_)
                DeleteFileA(name.c_str());
    }

    int run()
    {
        char windows[MAX_PATH];
        UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            throw Failure("the Windows folder's path is too long");
        temp_ = std::string(windows) + "\\Temp\\" + options_.job;
        end_marker_ = temp_ + ".END";
        if (exists(end_marker_) || exists(page_name(1)))
            throw Failure("files of job \"" + options_.job + "\" are left from an earlier run in " +
                          windows + "\\Temp; a stale end marker would end the new job early");

        const std::string pdf = producer_absolute_path(options_.pdf);
        const bool existed = exists(pdf);
        const std::set<std::string> root_pdfs = producer_root_pdfs();
        start_converter(pdf);
        since_ = GetTickCount();

        int number = 0;
        for (const std::string& bitmap : options_.bitmaps) {
            std::string bytes = producer_read_file(bitmap);
            ++number;
            wait_until_taken(number - options_.ahead);
            write_held(page_name(number), bytes);
        }
        write_held(end_marker_, std::string());

        int code = wait_for_converter();
        finished_ = code == 0;
        // Exit code 3: the PDF was written, but with pages missing or left in the root folder.
        const std::string kept = pdf + " already existed: it is unchanged and the new PDF stays " +
                                 producer_kept_pdf(root_pdfs);
        if (code == 3 && existed)
            throw ConverterEnded(kept, code);
        if (code != 0)
            return code;
        if (existed)
            throw Failure(kept);
        if (!exists(pdf))
            throw Failure(options_.exe + " wrote no PDF at " + pdf);
        return 0;
    }

private:
    std::string page_name(int number) const { return temp_ + "." + std::to_string(number); }

    DWORD limit_ms() const { return DWORD(options_.timeout_seconds) * 1000u; }

    void check_time(const char* what) const
    {
        if (DWORD(GetTickCount() - since_) >= limit_ms())
            throw Failure(options_.exe + " did not finish within " +
                          std::to_string(options_.timeout_seconds) + " s (" + what + ")");
    }

    void start_converter(const std::string& pdf)
    {
        std::string line = options_.job + "\t" + pdf + "\t" + std::to_string(options_.resol) + "\t" +
                           std::to_string(options_.appresol) + "\t" +
                           std::to_string(options_.color_mode);
        char* argv[] = {const_cast<char*>(options_.exe.c_str()), const_cast<char*>(line.c_str()),
                        nullptr};
        pid_t pid = 0;
        int error = posix_spawn(&pid, options_.exe.c_str(), nullptr, nullptr, argv, environ);
        if (error != 0)
            throw Failure("cannot start " + options_.exe + ": " + std::strerror(error));
        child_ = pid;
    }

    // kestin9x refuses a job before it looks for pages: a converter that has ended stops us.
    void check_child()
    {
        int status = 0;
        if (child_ > 0 && waitpid(child_, &status, WNOHANG) == child_) {
            child_ = 0;
            int code = exit_code(status);
            throw ConverterEnded(options_.exe + " ended before the job was handed over (exit code " +
                                     std::to_string(code) + ")",
                                 code == 0 ? 1 : code);
        }
    }

    static int exit_code(int status)
    {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Keeps at most `ahead` pages waiting in the Temp folder.
    void wait_until_taken(int number)
    {
        if (number < 1)
            return;
        const std::string name = page_name(number);
        while (exists(name)) {
            check_child();
            check_time("taking the pages");
            Sleep(kPollMs);
        }
    }

    // Creates the file new, exclusively, writes it whole and only then closes it.
    void write_held(const std::string& name, const std::string& bytes)
    {
        check_child();
        writing_ = name;
        file_ = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE)
            throw Failure("cannot create " + name + " (error " + std::to_string(GetLastError()) + ")");
        DWORD done = 0;
        if (!bytes.empty() &&
            (!WriteFile(file_, bytes.data(), DWORD(bytes.size()), &done, nullptr) || done != bytes.size()))
            throw Failure("cannot write " + name + " (error " + std::to_string(GetLastError()) + ")");
        HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(file))
            throw Failure("cannot close " + name);
        written_.push_back(name);
    }

    int wait_for_converter()
    {
        for (;;) {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                child_ = 0;
                return exit_code(status);
            }
            check_time("writing the PDF");
            Sleep(kPollMs);
        }
    }

    const Options& options_;
    std::string temp_;
    std::string end_marker_;
    std::string writing_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    pid_t child_ = 0;
    bool finished_ = false;
    DWORD since_ = 0;
    std::vector<std::string> written_;
};

int run_pagefiles(const ProducerArgs& args)
{
    try {
        Options options = parse_options(args);
        Producer producer(options);
        int code = producer.run();
        if (code != 0)
            std::fprintf(stderr, "page-producer: pagefiles: %s ended with exit code %d\n",
                         options.exe.c_str(), code);
        return code;
    } catch (const ConverterEnded& ended) {
        producer_fail(std::string("pagefiles: ") + ended.what());
        return ended.code;
    } catch (const std::exception& error) {
        return producer_fail(std::string("pagefiles: ") + error.what());
    }
}

}  // namespace

PAGE_PRODUCER_COMMAND(pagefiles, "pagefiles",
                      "--job NAME --pdf OUT.pdf [--resol R --appresol A --color-mode C] "
                      "--exe KESTIN9X [--timeout S] [--ahead N] BMP...",
                      run_pagefiles);
