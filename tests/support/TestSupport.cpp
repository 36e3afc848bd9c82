// Process running, temporary files and file helpers for the test suites.
#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Closes a descriptor at most once and sets it to -1, so repeated calls on the same variable do
// nothing and the loops that test fd >= 0 treat it as gone.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Both ends start at -1 and the destructor closes whatever is still open, so every early return in
// RunTool releases the pipes. O_CLOEXEC keeps these ends out of the executed program, which only
// sees the dup2 copies on 0, 1 and 2.
struct Pipe {
    int fd[2] = {-1, -1};
    bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    ~Pipe() {
        CloseFd(fd[0]);
        CloseFd(fd[1]);
    }
};

// Does one read per call and appends it. Returns true when data arrived or the nonblocking pipe
// simply had none yet. On end of file or a hard error it closes fd, which drops that pipe from
// RunTool's poll set.
bool ReadSome(int& fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        CloseFd(fd);  // end of file or hard error
        return false;
    }
}

// For example, a normal exit(3) gives 3 and death by SIGKILL (9) gives 137; any other status gives
// -1.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Callback for nftw. With FTW_DEPTH a directory's contents are visited before the directory, so
// remove() finds each directory already empty; a nonzero return stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

}  // namespace

RunResult RunTool(const std::vector<std::string>& argv, int timeoutSeconds,
                  const std::string& stdinText) {
    RunResult result;
    // An empty argv returns the defaults: started false, exitCode -1.
    if (argv.empty()) return result;
    std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading stdin must not kill us

    Pipe in, out, err, status;
    if (!in.Open() || !out.Open() || !err.Open() || !status.Open()) return result;

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The argument array is built before the fork, so the child only calls dup2, exec, write and
    // _exit.
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in.fd[0], 0);
        ::dup2(out.fd[1], 1);
        ::dup2(err.fd[1], 2);
        ::execvp(args[0], args.data());
        // Reached only when execvp failed. The errno goes into the status pipe, whose write end is
        // close-on-exec, so a successful exec closes it unseen and the parent reads end of file
        // instead.
        int e = errno;
        ssize_t ignored = ::write(status.fd[1], &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from the parent, so the group exists before any kill
    // The parent must drop its copies of the child's ends, or the out and err pipes would never
    // reach end of file while the parent still holds a writer.
    CloseFd(in.fd[0]);
    CloseFd(out.fd[1]);
    CloseFd(err.fd[1]);
    CloseFd(status.fd[1]);

    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(status.fd[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    // A read of 0 bytes means exec succeeded; a read of errno bytes means it failed.
    result.started = got <= 0;

    // Nonblocking ends keep a large stdinText or a slow reader from stalling the loop past the
    // deadline.
    for (int fd : {in.fd[1], out.fd[0], err.fd[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (stdinText.empty()) CloseFd(in.fd[1]);

    // A single deadline bounds both the output loop and the later wait, so timeoutSeconds covers
    // the whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    size_t written = 0;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        // The remaining time is truncated to milliseconds, so under 1 ms left already counts as
        // timed out.
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
        int r = ::poll(fds, n, static_cast<int>(left));
        // On EINTR r is -1, so the loop below is skipped and the remaining time is recomputed.
        if (r < 0 && errno != EINTR) break;
        for (nfds_t i = 0; r > 0 && i < n; ++i) {
            if (!fds[i].revents) continue;
            // Matched by descriptor rather than index, because the fds slots shift as ends close.
            if (fds[i].fd == out.fd[0]) {
                ReadSome(out.fd[0], result.out);
            } else if (fds[i].fd == err.fd[0]) {
                ReadSome(err.fd[0], result.err);
            } else if (fds[i].fd == in.fd[1]) {
                // Writes from the offset already sent; if the pipe accepts 65,536 of 100,000
                // bytes, the other 34,464 go on a later POLLOUT.
                ssize_t w = ::write(in.fd[1], stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // SIGPIPE is ignored, so a child that closed its stdin gives EPIPE here, which
                // closes the pipe like a finished write.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == stdinText.size())
                    CloseFd(in.fd[1]);
            }
        }
    }
    // Also closes stdin when the loop ended early, so a child still reading sees end of file.
    CloseFd(in.fd[1]);

    int st = 0;
    // Kills the group and the pid itself, then reaps the child so no zombie remains.
    if (result.timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = -1;
        return result;
    }
    // Output is closed; the child may still linger, so the wait is bounded too.
    for (;;) {
        pid_t w = ::waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        // A waitpid error returns with exitCode still -1, though the captured output is kept.
        if (w < 0 && errno != EINTR) return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            return result;
        }
        ::usleep(2000);
    }
    result.exitCode = DecodeStatus(st);
    // A failed exec always reports 127, whatever status the wait decoded.
    if (!result.started) result.exitCode = 127;
    return result;
}

// A name containing a slash is checked directly. Otherwise each PATH entry is tried, an empty
// entry meaning the current folder: PATH "/usr/bin::/bin" tries /usr/bin/x, ./x, then /bin/x. Only
// regular executable files count.
bool HaveTool(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + name;
        struct stat sb;
        if (::stat(full.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Only the exact value "true" counts; "1" or "TRUE" do not.
bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

std::string MakeTempDir() {
    char templ[] = "/tmp/kestin-test-XXXXXX";
    // mkdtemp replaces the X's in templ itself, so templ then holds the new path. On failure the
    // empty result is ignored by RemoveTree.
    if (!::mkdtemp(templ)) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
        return std::string();
    }
    return templ;
}

// FTW_PHYS does not follow symbolic links, so a link inside the tree is removed itself rather than
// what it points to. 16 caps the descriptors nftw keeps open.
void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

TempDir::TempDir() : path_(MakeTempDir()) {}
TempDir::~TempDir() { RemoveTree(path_); }

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path;
        return std::string();
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream state is checked after close, so a failed final flush is reported too.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) ADD_FAILURE() << "cannot write " << path;
}

// stat follows links, so a dangling link counts as missing.
bool FileExists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0;
}

// stat follows links, so a link to a regular file is listed; "." and ".." are folders and are left
// out.
std::set<std::string> PlainFilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            struct stat st;
            std::string full = folder + "/" + entry->d_name;
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.insert(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

CheckResult QpdfCheck(const std::string& path) {
    CheckResult check;
    RunResult r = RunTool({"qpdf", "--check", path}, 60);
    check.output = r.out + r.err;
    if (r.timedOut) check.output += "\n(qpdf timed out)";
    // qpdf exits 0 when clean, 3 with warnings, 2 on errors.
    check.ok = r.started && !r.timedOut && r.exitCode == 0 &&
               check.output.find("WARNING") == std::string::npos;
    return check;
}

std::string RealSourcePdf(const TempDir& dir)
{
    for (const char* known : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                              "/usr/share/doc/libtasn1-doc/libtasn1.pdf"})
        if (testsupport::FileExists(known))
            return known;
    std::string content = "BT /F1 36 Tf 72 700 Td (Page bitmap test) Tj ET 4 w 72 650 m 540 650 l S "
                          "0.2 0.4 0.8 rg 72 200 468 400 re f";
    // The page tree lists object 3 twice with Count 2, giving two identical pages.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is taken before it is appended. The header is 9 bytes, so
        // object 1 starts at 9 and gets the entry "0000000009 00000 n".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        // Every entry is exactly 20 bytes (10 digits, space, 5 digits, space, n, space, newline);
        // line[24] holds that plus the terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir.File("source.pdf");
    WriteFile(path, pdf);
    return path;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs, int pollMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // cond is tried before the deadline check, so it runs at least once even with timeoutMs 0.
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath,
                           long fileSizeLimit, const std::string& workingDirectory)
    : stderrPath_(stderrPath)
{
    // An empty argv leaves pid_ at 0, so Started() is false.
    if (argv.empty())
        return;
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only the original descriptor is close-on-exec; the dup2 copy on 2 stays open across
        // exec.
        int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            dup2(fd, 2);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        if (fileSizeLimit > 0) {
            signal(SIGXFSZ, SIG_DFL);  // the program itself must survive the limit
            struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // execv does not search PATH, unlike RunTool, so argv[0] must be a path.
        execv(args[0], args.data());
        _exit(127);
    }
    // A failed fork is kept as 0, so Started(), Kill() and WaitExit() treat it as never started.
    pid_ = pid > 0 ? pid : 0;
}

ChildProcess::~ChildProcess()
{
    Kill();
}

int ChildProcess::WaitExit(int timeoutMs)
{
    if (pid_ <= 0)
        return exitCode_;
    int status = 0;
    // If the child has not ended within timeoutMs, it is killed and reaped, and -1 is returned.
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs)) {
        Kill();
        return -1;
    }
    pid_ = 0;
    // For example, exit(3) gives 3 and SIGSEGV (11) gives 139.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

bool ChildProcess::Running()
{
    int status = 0;
    if (pid_ <= 0)
        return false;
    pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == 0)
        return true;
    // A waitpid error returns false but keeps pid_ unchanged.
    if (ended != pid_)
        return false;
    // Ended: its exit code is kept for WaitExit.
    pid_ = 0;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Signals only the child, not a process group, and the blocking wait reaps it. exitCode_ is left
// untouched, so a later WaitExit returns -1 unless the child had already ended.
void ChildProcess::Kill()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
}

}  // namespace testsupport
