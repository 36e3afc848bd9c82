// Saving over what a path names: each kind of target, saved well and saved with a failure half
// way (a document error, a write error, a kill), and everything under the test's folder looked
// at after each save: every name, its bytes, mode bits, owner, links, extended attributes (the
// access list among them) and file flags.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// The other user of the rows that need one.
const uid_t kNobody = 65534;
// An owner left as the file was made with.
const uid_t kMaker = static_cast<uid_t>(-1);

// kKilledAtCall: a good save's document, the save killed by strace at one call.
enum class Failure { kNone, kDocumentError, kWriteError, kKilled, kKilledAtCall };

const char* Describe(Failure failure)
{
    switch (failure) {
    case Failure::kNone:
        return "a good save";
    case Failure::kDocumentError:
        return "a save that meets a document error half way";
    case Failure::kWriteError:
        return "a save that meets a write error half way (file-size limit)";
    case Failure::kKilled:
        return "a save killed half way";
    case Failure::kKilledAtCall:
        return "a save killed at a call of its replacement";
    }
    return "";
}

// A number whose writing kills the saving process.
class KillingNumber : public PdfNumber {
public:
    KillingNumber() : PdfNumber(1) {}
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override
    {
        std::raise(SIGKILL);
        PdfNumber::WriteToStream(out, encryptor);
    }
};

// A page of some 16 KB of content; the failures come after it.
void BuildDocument(PdfDoc& doc, Failure failure)
{
    doc.CreateDocument();
    PdfPage* page = doc.AddPage();
    PdfContents* contents = page->GetContents();
    for (int i = 0; i < 2000; i++)
        contents->MoveTo(i % 500, 10);
    if (failure == Failure::kDocumentError)
        page->AddAnnotation(new PdfTextAnnot(doc.GetXref()));  // a note without Rect
    if (failure == Failure::kKilled)
        doc.GetXref()->AddObject(new KillingNumber);
}

std::string GoodDocumentBytes()
{
    PdfDoc doc;
    BuildDocument(doc, Failure::kNone);
    PdfMemStream out;
    doc.WriteToStream(out);
    return pdftest::MemStreamBytes(out);
}

// What a child process reported, or how it ended.
struct Outcome {
    bool ended = false;
    bool killed = false;
    std::string report;
    std::string trace;  // what strace wrote, when the child ran under it
};

// What the test does while a child waits to start: called with the child's id, it lets the
// child go on by calling go (or by returning).
using Watch = std::function<void(pid_t child, const std::function<void()>& go)>;

// Runs work in a child process as the given user (0: as this process), with a time limit; the
// child's report is what work returns. Given a watch, the child waits for it before the work.
Outcome RunAs(uid_t user, const std::function<std::string()>& work, const Watch& watch = nullptr)
{
    Outcome outcome;
    int pipeFds[2];
    int gate[2];
    // Closed on exec: a program the test starts meanwhile (strace) must not hold them open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0 || ::pipe2(gate, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::close(gate[1]);
        ::umask(022);
        std::string report;
        char go;
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            report = std::string("cannot become the other user: ") + std::strerror(errno);
        else if (watch && ::read(gate[0], &go, 1) < 0)
            report = std::string("cannot wait to start: ") + std::strerror(errno);
        else
            report = work();
        ssize_t put = ::write(pipeFds[1], report.data(), report.size());
        std::_Exit(put == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    ::close(gate[0]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(gate[1]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return outcome;
    }
    if (watch)
        watch(pid, [&] {
            if (gate[1] >= 0)
                ::close(gate[1]);
            gate[1] = -1;
        });
    if (gate[1] >= 0)
        ::close(gate[1]);
    int status = 0;
    bool ended = testsupport::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the child did not end within a minute";
    }
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        outcome.report.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    outcome.ended = ended;
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return outcome;
}

// strace attached to a process from its next call on, writing its trace to a file: options
// choose the calls traced and what is done to them. Stopping strace lets a call it holds go on.
class Tracer {
public:
    Tracer(pid_t pid, const std::vector<std::string>& options) : pid_(-1)
    {
        std::vector<std::string> argv = {"strace", "-I", "1", "-o", dir_.File("trace")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("-p");
        argv.push_back(std::to_string(pid));
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(&arg[0]);
        args.push_back(nullptr);
        std::string errors = dir_.File("errors");
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0)
                std::_Exit(127);
            ::execvp(args[0], args.data());
            std::_Exit(127);
        }
    }
    ~Tracer() { Stop(); }
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // Whether strace has the process (within 30 s): it says so once the process cannot make
    // another call untraced.
    bool Attached()
    {
        return pid_ > 0 && testsupport::WaitFor([&] { return Errors().find(" attached") != std::string::npos; }, 30000);
    }
    std::string Trace() const { return Contents("trace"); }
    std::string Errors() const { return Contents("errors"); }
    // Detaches strace (or waits for it where the process is gone).
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status;
        if (!testsupport::WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ADD_FAILURE() << "strace did not stop within 30 s";
        }
        pid_ = -1;
    }

private:
    // What strace has written so far to one of its files.
    std::string Contents(const std::string& name) const
    {
        std::ifstream in(dir_.File(name));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempDir dir_;
    pid_t pid_;
};

// The calls of a trace, each as its name and its count among the calls of that name.
std::vector<std::pair<std::string, int>> CallsOf(const std::string& trace)
{
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> counts;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        size_t open = line.find('(');
        if (open == std::string::npos || open == 0 || !std::islower(static_cast<unsigned char>(line[0])))
            continue;
        std::string name = line.substr(0, open);
        calls.emplace_back(name, ++counts[name]);
    }
    return calls;
}

std::function<std::string()> SaveWork(const std::string& path, Failure failure)
{
    return [path, failure] {
        if (failure == Failure::kWriteError) {
            std::signal(SIGXFSZ, SIG_IGN);  // an over-long write fails with EFBIG instead
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            PdfDoc doc;
            BuildDocument(doc, failure);
            doc.WriteToFile(path.c_str());
            return std::string("saved");
        } catch (const PdfException& e) {
            return std::to_string(e.GetCode()) + " " + e.what();
        }
    };
}

// Saves the document of the failure to path in a child process: "saved", or the code and
// message of the error raised.
Outcome SaveAs(uid_t user, const std::string& path, Failure failure)
{
    return RunAs(user, SaveWork(path, failure));
}

// The same save with strace attached (its options: the calls traced, what is done to them);
// the trace, where given, gets what strace wrote. Where given, during runs once the save has
// begun, while it goes on.
Outcome SaveTraced(uid_t user, const std::string& path, Failure failure, const std::vector<std::string>& options,
                   std::string* trace = nullptr, const std::function<void(Tracer&)>& during = nullptr)
{
    std::unique_ptr<Tracer> tracer;
    Outcome outcome = RunAs(user, SaveWork(path, failure), [&](pid_t child, const std::function<void()>& go) {
        tracer.reset(new Tracer(child, options));
        if (!tracer->Attached()) {
            ADD_FAILURE() << "strace did not attach: " << tracer->Errors();
            return;
        }
        go();
        if (during)
            during(*tracer);
    });
    if (tracer) {
        tracer->Stop();
        outcome.trace = tracer->Trace();
        if (trace != nullptr)
            *trace = outcome.trace;
    }
    return outcome;
}

std::string FileError(int error)
{
    return std::to_string(PDF_ERR_FILE) + " ERROR: cannot write to stream(" + std::to_string(error) + ").";
}

// The flags chattr sets on a file or folder: s u c S i a d A m j t D T C x P.
const int kChattrFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                         FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                         FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// A file's or folder's chattr flags; 0 where the file system keeps none. -1 when unreadable.
int FlagsOf(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int flags = 0;
    int got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    int error = errno;
    ::close(fd);
    if (got != 0)
        return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL ? 0 : -1;
    return flags & kChattrFlags;
}

// What a name in the tree holds, as far as a save may change it.
struct Entry {
    char type = '?';      // 'f' plain file, 'd' folder, 'l' link, 'o' other
    std::string content;  // a file's bytes, a link's target
    mode_t mode = 0;      // all twelve mode bits
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;    // for files
    std::map<std::string, std::string> attributes;
    int flags = 0;        // for files and folders

    bool operator==(const Entry& o) const
    {
        return type == o.type && content == o.content && mode == o.mode && uid == o.uid && gid == o.gid &&
               links == o.links && attributes == o.attributes && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(e.mode));
    out << e.type << " mode " << mode << " owner " << e.uid << ":" << e.gid << " links " << e.links << ", "
        << e.content.size() << " bytes";
    if (e.type == 'l')
        out << " -> " << e.content;
    else if (!e.content.empty())
        out << " starting \"" << e.content.substr(0, 8) << "\"";
    for (const auto& a : e.attributes)
        out << ", " << a.first << " (" << a.second.size() << " bytes)";
    if (e.flags != 0)
        out << ", flags " << std::hex << e.flags << std::dec;
    return out;
}

std::map<std::string, std::string> AttributesOf(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    char names[4096];
    ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t length = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = length >= 0 ? std::string(value, static_cast<size_t>(length)) : "(unreadable)";
    }
    return attributes;
}

using Tree = std::map<std::string, Entry>;

// Every name under folder, by its path relative to root ("" for the root itself).
void Look(const std::string& root, const std::string& relative, Tree& tree)
{
    std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    Entry& e = tree[relative];
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.attributes = AttributesOf(path);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        e.flags = FlagsOf(path);
    if (S_ISREG(st.st_mode)) {
        e.type = 'f';
        e.links = st.st_nlink;
        std::ifstream in(path, std::ios::binary);
        e.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (S_ISLNK(st.st_mode)) {
        e.type = 'l';
        char target[4096];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        e.content.assign(target, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISDIR(st.st_mode)) {
        e.type = 'd';
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.push_back(entry->d_name);
            ::closedir(dir);
            for (const std::string& name : names)
                Look(root, relative.empty() ? name : relative + "/" + name, tree);
        }
    } else {
        e.type = 'o';
    }
}

Tree Snapshot(const std::string& root)
{
    Tree tree;
    Look(root, "", tree);
    return tree;
}

// A folder for one save, with what a row set up in it: mounts, link protection, file flags,
// another user.
class Place {
public:
    Place() { ::chmod(dir_.Path().c_str(), 0755); }  // the other user can reach in
    ~Place()
    {
        // Append-only and immutable names first, so that they can be removed.
        for (const std::string& path : flagged_) {
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            if (::umount2(it->c_str(), 0) != 0)
                ::umount2(it->c_str(), MNT_DETACH);
        if (!protectedLinks_.empty()) {
            std::ofstream out(kProtectedLinks);
            out << protectedLinks_;
        }
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    const std::string& Root() const { return dir_.Path(); }
    std::string At(const std::string& name) const { return dir_.File(name); }

    // Each step below does nothing once one has failed; Problem() says which and why.
    const std::string& Problem() const { return problem_; }

    Place& Folder(const std::string& name, mode_t mode, uid_t owner = kMaker)
    {
        std::string path = At(name);
        if (problem_.empty() && (::mkdir(path.c_str(), 0700) != 0 || ::chown(path.c_str(), owner, owner) != 0 ||
                                 ::chmod(path.c_str(), mode) != 0))
            Fails("cannot make folder " + name);
        return *this;
    }
    // An earlier PDF (or the given bytes) at name with the mode and owner.
    Place& File(const std::string& name, mode_t mode, uid_t owner = kMaker, const std::string& bytes = "")
    {
        std::string path = At(name);
        if (!problem_.empty())
            return *this;
        testsupport::WriteFile(path, bytes.empty() ? EarlierPdf() : bytes);
        if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0)
            Fails("cannot set up " + name);
        return *this;
    }
    Place& Mount(const std::string& source, const std::string& name, const char* type, unsigned long flags,
                 const char* data)
    {
        if (problem_.empty() && ::mount(source.c_str(), At(name).c_str(), type, flags, data) != 0)
            Fails("cannot mount on " + name);
        else if (problem_.empty())
            mounts_.push_back(At(name));
        return *this;
    }
    // A new file system of the type (mkfs.<type>, 1 KiB blocks, none kept for root) of the given
    // size on a loop device, mounted on the folder name; its root gets the mode.
    Place& LoopMount(const std::string& name, const std::string& type, int kib, mode_t mode)
    {
        if (!problem_.empty())
            return *this;
        std::string image = images_.File(std::to_string(mounts_.size()) + ".img");
        testsupport::RunResult made =
            testsupport::RunTool({"mkfs." + type, "-q", "-F", "-m", "0", "-b", "1024", image, std::to_string(kib)});
        if (made.exitCode != 0)
            return Skips("cannot make a file system with mkfs." + type + ": " + made.err);
        testsupport::RunResult mounted = testsupport::RunTool({"mount", "-o", "loop", "-t", type, image, At(name)});
        if (mounted.exitCode != 0)
            return Skips("cannot mount a file system on a loop device: " + mounted.out + mounted.err);
        mounts_.push_back(At(name));
        return Step("chmod", [&] { return ::chmod(At(name).c_str(), mode); });
    }
    // A folder on a file system that keeps chattr flags: here, or else a small ext2 file system
    // (which needs root).
    Place& FlagFolder(const std::string& name, mode_t mode)
    {
        Folder(name, mode);
        if (!problem_.empty())
            return *this;
        int fd = ::open(At(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool keeps = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (keeps) {
            int noDump = flags | FS_NODUMP_FL;
            keeps = ::ioctl(fd, FS_IOC_SETFLAGS, &noDump) == 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (keeps)
            return *this;
        if (::geteuid() != 0)
            return Skips(std::string("this file system keeps no file flags (") + std::strerror(error) +
                         "), and one that does needs root to mount");
        return LoopMount(name, "ext2", 1024, mode);
    }
    // Adds chattr flags to name.
    Place& Flags(const std::string& name, int add)
    {
        if (!problem_.empty())
            return *this;
        std::string path = At(name);
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            Fails("cannot read the flags of " + name);
        } else {
            flagged_.push_back(path);
            flags |= add;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                Fails("cannot set the flags of " + name);
        }
        if (fd >= 0)
            ::close(fd);
        return *this;
    }
    // A file at name written until the file system it is on is full.
    Place& Fill(const std::string& name)
    {
        if (!problem_.empty())
            return *this;
        int fd = ::open(At(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fails("cannot make " + name);
        const std::string block(1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        int error = errno;
        ::close(fd);
        errno = error;
        return error == ENOSPC ? *this : Fails("cannot fill the file system with " + name);
    }
    // fs.protected_symlinks on until the place goes away.
    Place& ProtectLinks()
    {
        if (!problem_.empty())
            return *this;
        std::ifstream in(kProtectedLinks);
        std::string old;
        if (!(in >> old))
            return Fails("cannot read fs.protected_symlinks");
        std::ofstream out(kProtectedLinks);
        out << "1";
        out.close();
        std::ifstream again(kProtectedLinks);
        std::string now;
        if (!out || !(again >> now) || now != "1")
            return Fails("cannot set fs.protected_symlinks");
        protectedLinks_ = old;
        return *this;
    }
    // Any other step of a set-up: a call that returns 0 or sets errno.
    Place& Step(const std::string& what, const std::function<int()>& call)
    {
        if (problem_.empty() && call() != 0)
            Fails(what);
        return *this;
    }
    Place& Fails(const std::string& what) { return Skips(what + ": " + std::strerror(errno)); }
    Place& Skips(const std::string& why)
    {
        if (problem_.empty())
            problem_ = why;
        return *this;
    }

    static const std::string& EarlierPdf()
    {
        static const std::string bytes = [] {
            PdfDoc doc;
            doc.CreateDocument();
            doc.AddPage();
            PdfMemStream out;
            doc.WriteToStream(out);
            return pdftest::MemStreamBytes(out);
        }();
        return bytes;
    }

private:
    static constexpr const char* kProtectedLinks = "/proc/sys/fs/protected_symlinks";
    TempDir images_;  // the loop devices' images, outside the tree a save is checked in
    TempDir dir_;
    std::vector<std::string> mounts_;
    std::vector<std::string> flagged_;
    std::string protectedLinks_;
    std::string problem_;
};

// What a row's set-up gives: where to save, as whom, and what a good save changes.
struct Target {
    std::string skip;               // why the row cannot run here; empty when it can
    std::string path;               // relative to the place
    uid_t user = 0;                 // who saves: another user, or 0 for this process's
    std::vector<std::string> gets;  // the names a good save gives the new document
    int refused = 0;                // the errno a "wb" open of the path gives: nothing changes
    int failsWith = 0;              // the errno a good save fails with all the same: nothing changes
    std::vector<std::string> strace;  // options of strace to save under (a call made to fail)
};

struct Row {
    const char* name;
    bool needsRoot;
    std::function<Target(Place&)> setUp;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// An access list of owner rwx, the other user rw-, group r-x, mask rwx, others r-x, in the
// kernel's extended-attribute form.
std::string AccessList()
{
    std::string acl;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        put32(id);
    };
    const uint32_t kUndefined = 0xFFFFFFFFu;
    put32(2);  // version
    entry(0x01, 7, kUndefined);  // owner
    entry(0x02, 6, kNobody);     // named user
    entry(0x04, 5, kUndefined);  // owning group
    entry(0x10, 7, kUndefined);  // mask
    entry(0x20, 5, kUndefined);  // others
    return acl;
}

// A file of two names, longer than the new document: the file must be cut to it.
Target TwoNames(Place& p)
{
    Target t;
    std::string first = p.At("d/a.pdf");
    std::string second = p.At("d/b.pdf");
    t.skip = p.Folder("d", 0755)
                 .File("d/a.pdf", 0644, kMaker, std::string(40000, 'x'))
                 .Step("link", [&] { return ::link(first.c_str(), second.c_str()); })
                 .Problem();
    t.path = "d/b.pdf";
    t.gets = {"d/a.pdf", "d/b.pdf"};
    return t;
}

// An earlier file d/out.pdf, then chattr flags on it or on its folder d.
Target WithFlags(Place& p, const char* flagged, int flags)
{
    Target t;
    t.skip = p.FlagFolder("d", 0755).File("d/out.pdf", 0644).Flags(flagged, flags).Problem();
    t.path = "d/out.pdf";
    t.gets = {"d/out.pdf"};
    return t;
}

// Each row makes its target in a fresh place; Target::skip is the place's problem, if any.
const Row kRows[] = {
    {"a plain file", false,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755).File("d/out.pdf", 0640).Problem();
         t.path = "d/out.pdf";
         t.gets = {"d/out.pdf"};
         return t;
     }},
    {"nothing there yet", false,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755).Problem();
         t.path = "d/new.pdf";
         t.gets = {"d/new.pdf"};
         return t;
     }},
    {"a read-only file of the saver's, in the saver's folder", true,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755, kNobody).File("d/out.pdf", 0444, kNobody).Problem();
         t.path = "d/out.pdf";
         t.user = kNobody;
         t.refused = EACCES;
         return t;
     }},
    {"a link another user planted in a sticky folder, links protected", true,
     [](Place& p) {
         Target t;
         std::string link = p.At("shared/report.pdf");
         std::string target = p.At("home/thesis.pdf");
         t.skip = p.Folder("home", 0755)
                      .File("home/thesis.pdf", 0644)
                      .Folder("shared", 01777)
                      .ProtectLinks()
                      .Step("the other user cannot plant the link",
                            [&] {
                                Outcome planted = RunAs(kNobody, [&] {
                                    return ::symlink(target.c_str(), link.c_str()) == 0 ? std::string()
                                                                                         : std::strerror(errno);
                                });
                                errno = EPERM;
                                return planted.ended && planted.report.empty() ? 0 : -1;
                            })
                      .Problem();
         t.path = "shared/report.pdf";
         t.refused = EACCES;
         return t;
     }},
    {"a file system with no inode left", true,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("m", 0755)
                      .Mount("none", "m", "tmpfs", 0, "size=1m,nr_inodes=2")  // the folder and one file
                      .File("m/out.pdf", 0644)
                      .Problem();
         t.path = "m/out.pdf";
         t.refused = ENOSPC;
         return t;
     }},
    {"a 250-byte name", false,
     [](Place& p) {
         Target t;
         std::string name = "d/" + std::string(246, 'n') + ".pdf";
         t.skip = p.Folder("d", 0755).File(name, 0644).Problem();
         t.path = name;
         t.gets = {name};
         return t;
     }},
    {"a file of two names", false, TwoNames},
    {"a file of two names whose cut is interrupted once", false,
     [](Place& p) {
         Target t = TwoNames(p);
         t.strace = {"-e", "inject=ftruncate:error=EINTR:when=1"};
         return t;
     }},
    {"a file of two names whose reservation is interrupted at every try", false,
     [](Place& p) {
         Target t = TwoNames(p);
         t.strace = {"-e", "inject=fallocate:error=EINTR"};
         t.failsWith = EINTR;
         return t;
     }},
    {"a file of two names on a full file system that cannot reserve space (ext2)", true,
     [](Place& p) {
         Target t;
         std::string first = p.At("m/a.pdf");
         std::string second = p.At("m/b.pdf");
         // Shorter than the new document, which must grow it, and long enough that its first
         // pages take the new document's first bytes where no space was reserved.
         t.skip = p.Folder("m", 0755)
                      .LoopMount("m", "ext2", 1024, 0755)
                      .File("m/a.pdf", 0644, kMaker, std::string(8192, 'x'))
                      .Step("link", [&] { return ::link(first.c_str(), second.c_str()); })
                      .Fill("m/filler")
                      .Problem();
         t.path = "m/b.pdf";
         t.failsWith = ENOSPC;
         return t;
     }},
    {"a file in an append-only folder", true, [](Place& p) { return WithFlags(p, "d", FS_APPEND_FL); }},
    {"a file with the no-dump and no-access-time flags", false,
     [](Place& p) { return WithFlags(p, "d/out.pdf", FS_NODUMP_FL | FS_NOATIME_FL); }},
    {"a file without the no-dump flag that its folder gives new files", false,
     [](Place& p) { return WithFlags(p, "d", FS_NODUMP_FL); }},
    {"a writable file in a read-only folder", true,
     [](Place& p) {
         Target t;
         std::string folder = p.At("d");
         t.skip = p.Folder("d", 0755, kNobody)
                      .File("d/out.pdf", 0644, kNobody)
                      .Step("chmod", [&] { return ::chmod(folder.c_str(), 0555); })
                      .Problem();
         t.path = "d/out.pdf";
         t.user = kNobody;
         t.gets = {"d/out.pdf"};
         return t;
     }},
    {"another user's writable file in a sticky folder", true,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("s", 01777).File("s/out.pdf", 0666).Problem();
         t.path = "s/out.pdf";
         t.user = kNobody;
         t.gets = {"s/out.pdf"};
         return t;
     }},
    {"the saver's file of a group the saver is not in", true,
     [](Place& p) {
         Target t;
         std::string path = p.At("d/out.pdf");
         t.skip = p.Folder("d", 0755, kNobody)
                      .File("d/out.pdf", 0664, kNobody)
                      .Step("chown", [&] { return ::chown(path.c_str(), kNobody, 0); })
                      .Problem();
         t.path = "d/out.pdf";
         t.user = kNobody;
         t.gets = {"d/out.pdf"};
         return t;
     }},
    {"a link to nothing", false,
     [](Place& p) {
         Target t;
         std::string link = p.At("d/link.pdf");
         t.skip = p.Folder("d", 0755).Step("symlink", [&] { return ::symlink("missing.pdf", link.c_str()); }).Problem();
         t.path = "d/link.pdf";
         t.gets = {"d/missing.pdf"};
         return t;
     }},
    {"a bind-mounted file", true,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755)
                      .File("d/src.pdf", 0644)
                      .File("d/out.pdf", 0644, kMaker, "under the mount")
                      .Mount(p.At("d/src.pdf"), "d/out.pdf", nullptr, MS_BIND, nullptr)
                      .Problem();
         t.path = "d/out.pdf";
         t.gets = {"d/out.pdf", "d/src.pdf"};
         return t;
     }},
    {"set-user-ID, set-group-ID and sticky bits, an access list and user attributes", true,
     [](Place& p) {
         Target t;
         std::string path = p.At("d/out.pdf");
         std::string acl = AccessList();
         struct stat st;
         t.skip = p.Folder("d", 0755)
                      .File("d/out.pdf", 07755)
                      .Step("this file system keeps no access list",
                            [&] {
                                return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);
                            })
                      .Step("this file system keeps no user attributes",
                            [&] {
                                return ::setxattr(path.c_str(), "user.origin", "scanner 7", 9, 0) |
                                       ::setxattr(path.c_str(), "user.empty", "", 0, 0);
                            })
                      .Step("the mode bits did not stay with the access list",
                            [&] {
                                errno = 0;
                                return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 07775 ? 0 : -1;
                            })
                      .Problem();
         t.path = "d/out.pdf";
         t.gets = {"d/out.pdf"};
         return t;
     }},
};

// A name a killed save may leave beside the target's last name: that name (or its start) and
// ".XXXXXX", within 255 bytes.
bool IsBesideName(const std::string& name, const std::string& target)
{
    size_t slash = target.rfind('/');
    std::string folder = target.substr(0, slash + 1);
    std::string last = target.substr(slash + 1);
    if (name.compare(0, folder.size(), folder) != 0)
        return false;
    std::string made = name.substr(folder.size());
    if (made.size() > 255 || made.size() < 7 || made[made.size() - 7] != '.')
        return false;
    for (size_t i = made.size() - 6; i < made.size(); i++)
        if (!std::isalnum(static_cast<unsigned char>(made[i])))
            return false;
    std::string kept = made.substr(0, made.size() - 7);
    return last.compare(0, kept.size(), kept) == 0 && (kept.size() == last.size() || made.size() == 255);
}

// The beside file a save killed while it wrote the document leaves: owner-only, the saver's.
bool IsWrittenBesideFile(const Entry& e, uid_t saver)
{
    return e.type == 'f' && e.mode == 0600 && e.uid == saver;
}

// The beside file a save killed at a call of its replacement leaves: the whole new document,
// owner-only (the saver's, or the file's owner's once the file's owner was given it), or, once
// it has the file's mode bits, just what the file has.
bool IsReplacingBesideFile(const Entry& e, const Entry* file, uid_t saver, const std::string& good)
{
    if (e.type != 'f' || e.content != good || file == nullptr)
        return false;
    if (e.mode == 0600 && (e.uid == saver || e.uid == file->uid))
        return true;
    Entry given = *file;
    given.content = good;
    return e == given;
}

// The calls a save makes from the flush of its beside file to the rename over the file (none
// where the save renames nothing): each as its name and its count among the calls of that name.
std::vector<std::pair<std::string, int>> ReplacementCalls(const Row& row, const std::string& good)
{
    Place place;
    Target target = row.setUp(place);
    if (!target.skip.empty() || target.refused != 0 || target.failsWith != 0)
        return {};
    std::string trace;
    Outcome outcome = SaveTraced(target.user, place.At(target.path), Failure::kNone, {}, &trace);
    EXPECT_EQ(outcome.report, "saved") << "the traced save";
    EXPECT_EQ(testsupport::ReadFile(place.At(target.gets.front())), good) << "the traced save";
    std::vector<std::pair<std::string, int>> calls = CallsOf(trace);
    auto rename = std::find_if(calls.begin(), calls.end(), [](const std::pair<std::string, int>& c) {
        return c.first.compare(0, 6, "rename") == 0;
    });
    if (rename == calls.end())
        return {};
    auto flush = std::find_if(std::reverse_iterator<decltype(rename)>(rename), calls.rend(),
                              [](const std::pair<std::string, int>& c) { return c.first == "fsync"; });
    EXPECT_TRUE(flush != calls.rend()) << "no flush before the rename in the trace:\n" << trace;
    if (flush == calls.rend())
        return {};
    std::vector<std::pair<std::string, int>> between(flush.base() - 1, rename + 1);
    // Calls for memory are not the save's.
    between.erase(std::remove_if(between.begin(), between.end(),
                                 [](const std::pair<std::string, int>& c) {
                                     return c.first == "mmap" || c.first == "munmap" || c.first == "brk" ||
                                            c.first == "mprotect" || c.first == "madvise" || c.first == "mremap";
                                 }),
                  between.end());
    return between;
}

class SaveTargets : public ::testing::TestWithParam<Row> {};

// A case's words as a test name: each word capitalised, the rest dropped.
std::string CaseName(const char* words)
{
    std::string name;
    bool upper = true;
    for (const char* c = words; *c != '\0'; c++) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            unsigned char letter = static_cast<unsigned char>(*c);
            name += upper ? static_cast<char>(std::toupper(letter)) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

}  // namespace

// What every save must hold, target by target: a good save puts the whole new document at the
// path (through a link, at the file it names; for a file of several names, at every one of
// them) and keeps every mode bit, the owner, the access list, the attributes and the flags; a
// save the open of the path refuses, or that a full disk or a failing call ends, changes nothing
// and reports that errno; a save that fails half way leaves every name as it was; a save killed
// half way leaves every name as it was, but for the new file beside the target (owner-only;
// killed at the last calls before the rename, with the file's mode bits, owner and attributes)
// and, where there was none, an empty file at the path. The kills at calls are at each call from
// the flush of the beside file to the rename.
TEST_P(SaveTargets, EveryNameAfterAGoodAFailedAndAKilledSave)
{
    REQUIRE_TOOL("qpdf");
    const Row& row = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to set up another user's files, mounts or link protection";
    const std::string good = GoodDocumentBytes();
    struct Case {
        Failure failure;
        std::pair<std::string, int> call;  // for a kill at a call
    };
    std::vector<Case> cases;
    for (Failure failure : {Failure::kNone, Failure::kDocumentError, Failure::kWriteError, Failure::kKilled})
        cases.push_back({failure, {}});
    if (testsupport::HaveTool("strace")) {
        for (const auto& call : ReplacementCalls(row, good))
            cases.push_back({Failure::kKilledAtCall, call});
    } else if (testsupport::InCi()) {
        ADD_FAILURE() << "required tool missing under CI: strace";
    }
    for (const Case& c : cases) {
        const Failure failure = c.failure;
        SCOPED_TRACE(std::string(Describe(failure)) +
                     (failure == Failure::kKilledAtCall
                          ? ": " + c.call.first + " (call " + std::to_string(c.call.second) + " of that name)"
                          : ""));
        Place place;
        Target target = row.setUp(place);
        if (!target.skip.empty())
            GTEST_SKIP() << target.skip;
        if (!target.strace.empty()) {
            REQUIRE_TOOL("strace");
        }
        Tree before = Snapshot(place.Root());
        Outcome outcome =
            failure == Failure::kKilledAtCall
                ? SaveTraced(target.user, place.At(target.path), failure,
                             {"-e", "trace=" + c.call.first, "-e",
                              "inject=" + c.call.first + ":signal=KILL:when=" + std::to_string(c.call.second)})
            : !target.strace.empty() ? SaveTraced(target.user, place.At(target.path), failure, target.strace)
                                     : SaveAs(target.user, place.At(target.path), failure);
        Tree after = Snapshot(place.Root());

        bool saved = false;
        if (target.refused != 0) {
            EXPECT_EQ(outcome.report, FileError(target.refused));
        } else if (failure == Failure::kNone && target.failsWith != 0) {
            EXPECT_EQ(outcome.report, FileError(target.failsWith));
        } else if (failure == Failure::kNone) {
            EXPECT_EQ(outcome.report, "saved");
            saved = outcome.report == "saved";
        } else if (failure == Failure::kDocumentError) {
            EXPECT_EQ(outcome.report,
                      std::to_string(PDF_ERR_INVALID) +
                          " ERROR: PdfAnnotation::WriteToStream Rect element must be set.");
        } else if (failure == Failure::kWriteError) {
            EXPECT_EQ(outcome.report, FileError(EFBIG));
        } else {
            EXPECT_TRUE(outcome.killed) << outcome.report;
        }
        if (!target.strace.empty() && failure == Failure::kNone) {
            EXPECT_NE(outcome.trace.find("(INJECTED)"), std::string::npos) << "no call failed:\n" << outcome.trace;
        }

        bool killed = target.refused == 0 && (failure == Failure::kKilled || failure == Failure::kKilledAtCall);
        uid_t saver = target.user != 0 ? target.user : ::geteuid();
        auto file = after.find(target.path);
        int besideFiles = 0;
        for (const auto& now : after) {
            const std::string& name = now.first;
            auto was = before.find(name);
            bool gets = saved && std::find(target.gets.begin(), target.gets.end(), name) != target.gets.end();
            if (gets) {
                EXPECT_TRUE(now.second.content == good) << name << " does not hold the new document: " << now.second;
                Entry expected = was != before.end() ? was->second : Entry();
                if (was == before.end()) {  // made by the save: as a "wb" open under umask 022 makes it
                    expected.type = 'f';
                    expected.mode = 0644;
                    expected.uid = saver;
                    expected.gid = target.user != 0 ? target.user : ::getegid();
                    expected.links = 1;
                    expected.attributes = now.second.attributes;
                    expected.flags = now.second.flags;
                }
                expected.content = good;
                EXPECT_EQ(now.second, expected) << name;
            } else if (was != before.end()) {
                EXPECT_EQ(now.second, was->second) << name << " changed";
            } else if (killed && IsBesideName(name, target.path) &&
                       (failure == Failure::kKilled
                            ? IsWrittenBesideFile(now.second, saver)
                            : IsReplacingBesideFile(now.second, file != after.end() ? &file->second : nullptr, saver,
                                                    good))) {
                besideFiles++;
            } else if (killed && !target.gets.empty() && name == target.gets.front() && now.second.type == 'f' &&
                       now.second.content.empty()) {
                // the empty file a killed first save leaves at the path
            } else {
                ADD_FAILURE() << name << " was left: " << now.second;
            }
        }
        EXPECT_LE(besideFiles, 1);
        for (const auto& then : before)
            EXPECT_TRUE(after.count(then.first)) << then.first << " went: " << then.second;
        if (saved) {
            testsupport::CheckResult check = testsupport::QpdfCheck(place.At(target.gets.front()));
            EXPECT_TRUE(check.ok) << check.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Save, SaveTargets, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return CaseName(info.param.name); });

namespace {

// A save held at one call by strace while the test changes what the save works on.
struct Race {
    const char* name;
    bool needsRoot;
    std::function<Target(Place&)> setUp;  // gets: the names a good save gives the new document
    Failure failure;
    // The call held (each a name and its count among the calls of that name; the first one
    // met is held) and what the held call's line must name.
    std::vector<std::pair<std::string, int>> holds;
    std::string names;
    std::function<int(Place&)> change;  // made while the call is held: 0, or -1 with errno
};

void PrintTo(const Race& race, std::ostream* out)
{
    *out << race.name;
}

// What the owner of a folder on a path may do: move it aside and put a link to another folder
// (one with a file of the same name) in its place.
int SwapForLink(Place& p, const std::string& folder, const std::string& to)
{
    return ::rename(p.At(folder).c_str(), p.At(folder + ".moved").c_str()) |
           ::symlink(p.At(to).c_str(), p.At(folder).c_str());
}

// What the save of a race reports.
std::string Reported(Failure failure)
{
    return failure == Failure::kNone ? "saved"
                                     : std::to_string(PDF_ERR_INVALID) +
                                           " ERROR: PdfAnnotation::WriteToStream Rect element must be set.";
}

const Race kRaces[] = {
    {"a failed first save, its folder swapped for a link", false,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("bob", 0755)
                      .Folder("bob/sub", 0755)
                      .Folder("precious", 0755)
                      .File("precious/report.pdf", 0644)
                      .Problem();
         t.path = "bob/sub/report.pdf";
         return t;
     },
     Failure::kDocumentError, {{"unlink", 1}, {"unlinkat", 2}}, "report.pdf\"",
     [](Place& p) { return SwapForLink(p, "bob/sub", "precious"); }},
    {"a failed save through a link to nothing, the folder of its file swapped for a link", false,
     [](Place& p) {
         Target t;
         std::string link = p.At("bob/link.pdf");
         t.skip = p.Folder("bob", 0755)
                      .Folder("bob/sub", 0755)
                      .Folder("precious", 0755)
                      .File("precious/report.pdf", 0644)
                      .Step("symlink", [&] { return ::symlink("sub/report.pdf", link.c_str()); })
                      .Problem();
         t.path = "bob/link.pdf";
         return t;
     },
     Failure::kDocumentError, {{"unlink", 1}, {"unlinkat", 1}}, "report.pdf\"",
     [](Place& p) { return SwapForLink(p, "bob/sub", "precious"); }},
    {"the owner makes the file owner-only during the save", false,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755).File("d/out.pdf", 0644).Problem();
         t.path = "d/out.pdf";
         t.gets = {"d/out.pdf"};
         return t;
     },
     Failure::kNone, {{"fsync", 1}}, "",
     [](Place& p) { return ::chmod(p.At("d/out.pdf").c_str(), 0600); }},
    {"root gives the file to another user and group during the save", true,
     [](Place& p) {
         Target t;
         t.skip = p.Folder("d", 0755).File("d/out.pdf", 0644).Problem();
         t.path = "d/out.pdf";
         t.gets = {"d/out.pdf"};
         return t;
     },
     Failure::kNone, {{"fsync", 1}}, "",
     [](Place& p) {
         return ::chown(p.At("d/out.pdf").c_str(), kNobody, kNobody) | ::chmod(p.At("d/out.pdf").c_str(), 0640);
     }},
};

class SaveRaces : public ::testing::TestWithParam<Race> {};

}  // namespace

// A save held at a call while what it works on changes: every name then is as the change left
// it, but that the names a good save gives the new document hold it (with what the change gave
// them: mode bits, owner, group) and that the files the save made may go. A failed first save
// removes the file it made through the folder it made it in, never a file of that name that a
// link put in its place names.
TEST_P(SaveRaces, WhatAChangeDuringTheSaveLeftHolds)
{
    REQUIRE_TOOL("strace");
    const Race& race = GetParam();
    if (race.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const std::string good = GoodDocumentBytes();
    Place place;
    Target target = race.setUp(place);
    if (!target.skip.empty())
        GTEST_SKIP() << target.skip;
    Tree before = Snapshot(place.Root());
    std::vector<std::string> options;
    std::string traced;
    for (const auto& hold : race.holds) {
        traced += (traced.empty() ? "trace=" : ",") + hold.first;
        options.push_back("-e");
        options.push_back("inject=" + hold.first + ":delay_enter=60000000:when=" + std::to_string(hold.second));
    }
    options.insert(options.begin(), {"-e", traced});
    Tree changed;
    std::string heldLine;
    Outcome outcome = SaveTraced(0, place.At(target.path), race.failure, options, nullptr, [&](Tracer& tracer) {
        bool held = testsupport::WaitFor(
            [&] {
                for (const auto& call : CallsOf(tracer.Trace()))
                    for (const auto& hold : race.holds)
                        if (call == hold) {
                            std::istringstream lines(tracer.Trace());
                            for (std::string line; std::getline(lines, line);)
                                if (line.compare(0, hold.first.size() + 1, hold.first + "(") == 0)
                                    heldLine = line;
                            return true;
                        }
                return false;
            },
            60000);
        if (!held) {
            ADD_FAILURE() << "the save was not held at any of its calls; the trace:\n" << tracer.Trace();
            return;
        }
        EXPECT_NE(heldLine.find(race.names), std::string::npos) << "held at another call: " << heldLine;
        EXPECT_EQ(race.change(place), 0) << "the change: " << std::strerror(errno);
        changed = Snapshot(place.Root());
        tracer.Stop();  // the held call goes on
    });
    EXPECT_EQ(outcome.report, Reported(race.failure));
    Tree after = Snapshot(place.Root());
    for (const auto& now : after) {
        const std::string& name = now.first;
        auto was = changed.find(name);
        if (std::find(target.gets.begin(), target.gets.end(), name) != target.gets.end()) {
            Entry expected = was != changed.end() ? was->second : Entry();
            expected.content = good;
            EXPECT_EQ(now.second, expected) << name;
        } else if (was == changed.end()) {
            ADD_FAILURE() << name << " was left: " << now.second;
        } else {
            EXPECT_EQ(now.second, was->second) << name << " changed";
        }
    }
    for (const auto& then : changed)
        EXPECT_TRUE(after.count(then.first) || !before.count(then.first)) << then.first << " went: " << then.second;
}

INSTANTIATE_TEST_SUITE_P(Save, SaveRaces, ::testing::ValuesIn(kRaces),
                         [](const ::testing::TestParamInfo<Race>& info) { return CaseName(info.param.name); });
