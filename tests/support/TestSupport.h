// Helpers shared by every test suite: running external tools with a time limit,
// temporary directories and whole-file reads and writes. Nothing here depends on
// the pdf library, so any suite can link it.
#ifndef KESTIN_TESTS_SUPPORT_TESTSUPPORT_H
#define KESTIN_TESTS_SUPPORT_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Outcome of one run of an external program.
struct RunResult {
    int exitCode = -1;        // exit status, or 128+signal when killed by a signal, -1 if it never ran
    bool timedOut = false;    // true when the time limit ran out and the child was killed
    bool started = false;     // false when fork/exec failed (e.g. program not found)
    std::string out;          // everything written to stdout
    std::string err;          // everything written to stderr
};

// Runs argv[0] (searched in PATH) with the given arguments, feeding stdinText on its
// standard input. The child is killed (SIGKILL, whole process group) after
// timeoutSeconds. stdout and stderr are captured separately.
RunResult RunTool(const std::vector<std::string>& argv, int timeoutSeconds = 60,
                  const std::string& stdinText = "");

// True when an executable of that name is found in PATH (or the path itself is executable).
bool HaveTool(const std::string& name);

// True when the environment says we run in CI (CI=true), where a missing tool is a failure.
bool InCi();

// Unique, freshly created directory under /tmp; the caller removes it.
std::string MakeTempDir();

// Removes a file or a directory tree; missing paths are not an error.
void RemoveTree(const std::string& path);

// A temporary directory removed recursively when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of a file called name inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file binary read; fails the current test (ADD_FAILURE) and returns "" when unreadable.
std::string ReadFile(const std::string& path);
// Whole-file binary write; fails the current test when the file cannot be written.
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names of the plain files (not folders, links to folders or devices) in a folder; empty when
// it cannot be read.
std::set<std::string> PlainFilesIn(const std::string& folder);

// Result of handing a file to `qpdf --check`.
struct CheckResult {
    bool ok = false;      // exit code 0 and no warnings
    std::string output;   // stdout + stderr of qpdf, for the failure message
};
CheckResult QpdfCheck(const std::string& path);

// A child program started at construction with its standard error sent to a file (created
// 0600). fileSizeLimit > 0 caps every file the child writes (as `ulimit -f` does: the signal
// of a write past it is left at its default, so the program must survive it); a non-empty
// workingDirectory is the child's current folder. A child still running when the object goes
// away is killed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath, long fileSizeLimit = 0,
                 const std::string& workingDirectory = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit code once the child has ended within the time, 128 + signal when a signal
    // ended it, -1 when it has not ended (it is then killed).
    int WaitExit(int timeoutMs);
    // Whether the child still runs; once it has ended, WaitExit gives its exit code at once.
    bool Running();
    void Kill();
    std::string Stderr() const { return ReadFile(stderrPath_); }

private:
    std::string stderrPath_;
    int pid_ = 0;
    int exitCode_ = -1;
};

// Polls cond every pollMs until it holds (true) or timeoutMs have passed (false).
bool WaitFor(const std::function<bool()>& cond, int timeoutMs, int pollMs = 10);

// A real PDF to render page bitmaps from: one that a Debian package installed (make deps
// installs libtasn1-doc for it), or else a two-page PDF written into dir.
std::string RealSourcePdf(const TempDir& dir);

}  // namespace testsupport

// Skips the current test when the tool is missing; under CI=true it fails instead.
#define REQUIRE_TOOL(name)                                                       \
    do {                                                                         \
        if (!::testsupport::HaveTool(name)) {                                    \
            if (::testsupport::InCi()) {                                         \
                GTEST_FAIL() << "required tool missing under CI: " << (name);    \
            } else {                                                             \
                GTEST_SKIP() << "tool not installed: " << (name);                \
            }                                                                    \
        }                                                                        \
    } while (0)

#endif
