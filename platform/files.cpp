// Files: share modes on flock, byte-range locks on open-file-description locks, moves that
// never replace.
#include "platform_internal.h"
#include "win32_test.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <signal.h>
#include <cstring>
#include <functional>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

struct File : Object {
    int fd = -1;
    DWORD access = 0;
    bool writable = false;  // fd is open for writing (whatever access allows)
    bool exclusive = false; // the share lock is exclusive
    std::string path;       // the host path it was opened by
    std::string name;       // the Windows name it was opened by
    std::mutex mutex;  // guards ranges
    struct Range {
        uint64_t start, length;
    };
    std::vector<Range> ranges;  // byte ranges locked through this handle
    ~File() override
    {
        if (fd >= 0)
            close(fd);
    }
};

std::shared_ptr<File> file_of(HANDLE handle)
{
    auto file = handle_object<File>(HandleKind::kernel, handle);
    if (!file)
        fail(ERROR_INVALID_HANDLE);
    return file;
}

std::string parent_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The calling thread's listener for private names, and the tests' hook on the file steps.
thread_local PLATFORM_PRIVATE_NAME_HOOK t_private_hook = nullptr;
thread_local void* t_private_context = nullptr;
std::mutex g_step_hook_mutex;
std::function<bool(const char*, const std::string&)> g_step_hook;

bool test_step(const char* step, const std::string& path)
{
    std::function<bool(const char*, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(g_step_hook_mutex);
        hook = g_step_hook;
    }
    return hook ? hook(step, path) : false;
}

// A private name: its host path and its Windows form.
struct PrivateName {
    std::string host, windows;
};

// A new private name in the folder of a file (host path, Windows name it was asked by).
PrivateName private_name_beside(const std::string& host, const std::string& name)
{
    static std::atomic<unsigned> serial{0};
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char leaf[80];
    std::snprintf(leaf, sizeof leaf, ".kestin-new-%ld-%u-%ld", long(getpid()), serial++,
                  long(now.tv_nsec));
    size_t cut = name.find_last_of("\\/");
    std::string prefix = cut != std::string::npos                ? name.substr(0, cut + 1)
                         : name.size() >= 2 && name[1] == ':' ? name.substr(0, 2)
                                                              : std::string();
    return PrivateName{parent_of(host) + "/" + leaf, prefix + leaf};
}

// Why the thread's listener last refused a private name: the error it left, or "disk full".
thread_local DWORD t_private_refusal = 0;

// Tells the thread's listener about a private name; false when it refuses one to come.
bool tell_private(PLATFORM_PRIVATE_NAME what, const PrivateName& name)
{
    t_private_refusal = 0;
    if (t_private_hook == nullptr)
        return true;
    SetLastError(ERROR_SUCCESS);
    if (t_private_hook(t_private_context, what, name.windows.c_str()) != FALSE)
        return true;
    t_private_refusal = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
    return false;
}

// ENOENT is "file not found" when the folder exists and "path not found" when it does not.
BOOL fail_missing(const std::string& path)
{
    struct stat st;
    bool folder = stat(parent_of(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return fail(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

BOOL fail_path_errno(const std::string& path)
{
    return errno == ENOENT ? fail_missing(path) : fail_errno();
}

int flock_retrying(int fd, int operation)
{
    int r;
    do
        r = flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// True when a handle of this layer has the file open (it holds a share lock on it).
bool open_elsewhere(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool busy = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                flock_retrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
}

bool write_all(int fd, const unsigned char* data, size_t size, size_t* done)
{
    *done = 0;
    while (*done < size) {
        ssize_t n = write(fd, data + *done, size - *done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        *done += static_cast<size_t>(n);
    }
    return true;
}

// The range as an fcntl lock; lengths that run past the largest offset lock to the end.
bool to_flock(uint64_t start, uint64_t length, struct flock* lock)
{
    if (start > uint64_t(INT64_MAX))
        return false;
    uint64_t room = uint64_t(INT64_MAX) - start;
    lock->l_whence = SEEK_SET;
    lock->l_start = static_cast<off_t>(start);
    lock->l_len = length > room ? 0 : static_cast<off_t>(length);
    lock->l_pid = 0;
    return true;
}

// Windows locks are mandatory: another handle's lock on the range stops reads and writes.
bool range_locked_elsewhere(int fd, uint64_t length)
{
    if (length == 0)
        return false;
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0)
        return false;
    struct flock lock = {};
    if (!to_flock(static_cast<uint64_t>(here), length, &lock))
        return false;
    lock.l_type = F_WRLCK;  // finds any lock of another open file description
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

// Makes a new file at path that nobody ever sees without the maker's lock: it is created under
// a private name in the same folder, locked and given its mode there, and only then linked to
// its real name, which also refuses an existing file (EEXIST). The private name is told to the
// thread's listener before it is made and once it is gone, which it is on every path; on
// failure nothing is left and errno tells why.
int create_locked(const std::string& path, const std::string& name, int open_flags, mode_t mode,
                  int lock, bool owner_only)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const PrivateName private_name = private_name_beside(path, name);
        const std::string& private_path = private_name.host;
        if (!tell_private(PLATFORM_PRIVATE_NEW, private_name)) {
            errno = ENOSPC;
            return -1;
        }
        int fd = open(private_path.c_str(), open_flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0) {
            int err = errno;
            tell_private(PLATFORM_PRIVATE_GONE, private_name);
            if (err == EEXIST)
                continue;
            errno = err;
            return -1;
        }
        test_step("private made", private_path);
        int err = 0;
        bool placed = false;
        if (flock_retrying(fd, lock) != 0 || (owner_only && fchmod(fd, 0600) != 0)) {
            err = errno;
        } else if (link(private_path.c_str(), path.c_str()) != 0) {
            err = errno;
            if (err == EPERM || err == ENOTSUP) {
                // A file system without hard links: a move that never replaces does the same.
                if (renameat2(AT_FDCWD, private_path.c_str(), AT_FDCWD, path.c_str(),
                              RENAME_NOREPLACE) == 0) {
                    placed = true;
                    err = 0;
                } else if (errno != EINVAL && errno != ENOSYS) {
                    err = errno;
                }
            }
        } else {
            test_step("private linked", path);
        }
        if (!placed)
            unlink(private_path.c_str());
        tell_private(PLATFORM_PRIVATE_GONE, private_name);
        if (err != 0) {
            close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }
    errno = EIO;
    return -1;
}

// A handle opened for reading only still takes exclusive byte-range locks, as on Windows; an
// open-file-description write lock needs a descriptor open for writing, so a regular file gets
// one of its own (through /proc, the same file whatever became of its name) when the file
// allows it. Returns whether fd (possibly replaced) is open for writing.
bool writable_descriptor(int* fd, DWORD access)
{
    if (access & GENERIC_WRITE)
        return true;
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", *fd);
    int again = open(own, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (again < 0)
        return false;  // read-only file system or file: its locks stay shared
    struct stat a, b;
    if (fstat(*fd, &a) != 0 || fstat(again, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
        close(again);
        return false;
    }
    close(*fd);
    *fd = again;
    return true;
}

// The open(2) flags of an access and a call's flags. Non-blocking only while opening, so that
// opening a FIFO never waits for its other end.
int open_flags(DWORD access, DWORD flags)
{
    int mode_flags = O_CLOEXEC | O_NONBLOCK;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        mode_flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        mode_flags |= O_WRONLY;
    else
        mode_flags |= O_RDONLY;
    if ((flags & FILE_FLAG_OWNER_ONLY) || (flags & FILE_FLAG_OPEN_REPARSE_POINT))
        mode_flags |= O_NOFOLLOW;
    return mode_flags;
}

// What a creation disposition asks of the file.
struct DispositionRule {
    bool may_create = false;  // a missing file is made
    bool truncate = false;    // an existing file is emptied
};

// False, with ERROR_INVALID_PARAMETER, for an unknown disposition and for truncating
// without write access.
bool disposition_rule(DWORD disposition, DWORD access, DispositionRule* rule)
{
    switch (disposition) {
    case CREATE_NEW:
    case OPEN_ALWAYS:
        rule->may_create = true;
        return true;
    case CREATE_ALWAYS:
        rule->may_create = rule->truncate = true;
        return true;
    case OPEN_EXISTING:
        return true;
    case TRUNCATE_EXISTING:
        if (!(access & GENERIC_WRITE))
            break;
        rule->truncate = true;
        return true;
    default:
        break;
    }
    fail(ERROR_INVALID_PARAMETER);
    return false;
}

// A descriptor as open_or_create found the file.
struct OpenedFile {
    int fd = -1;
    bool created = false;  // made by this call, share-locked already
    bool existed = false;  // a file the disposition could have made was there
};

// Opens the file, or creates it when the rule allows. Creating comes first, so that we know
// whether the file was there; a file that appears or vanishes in between is tried again. A new
// file is read-write inside. fd -1 with errno set when nothing was opened.
OpenedFile open_or_create(const std::string& path, const std::string& name, int mode_flags,
                          DWORD disposition, const DispositionRule& rule, int share_lock,
                          bool owner_only)
{
    OpenedFile opened;
    if (!rule.may_create) {
        opened.fd = open(path.c_str(), mode_flags);
        return opened;
    }
    const mode_t create_mode = owner_only ? 0600 : 0666;
    const int create_flags = (mode_flags & ~(O_WRONLY | O_RDONLY)) | O_RDWR;
    for (int attempt = 0; attempt < 8; ++attempt) {
        opened.fd = create_locked(path, name, create_flags, create_mode, share_lock, owner_only);
        if (opened.fd >= 0) {
            opened.created = true;
            return opened;
        }
        if (errno != EEXIST || disposition == CREATE_NEW)
            return opened;
        opened.fd = open(path.c_str(), mode_flags);
        if (opened.fd >= 0) {
            opened.existed = true;
            return opened;
        }
        if (errno != ENOENT)
            return opened;
    }
    return opened;
}

// The checks and steps after the open: no folder, an owner-only file only as a plain file of
// one name, the share lock, then the emptying an existing file waits for. A file this call
// created passes them all. False with the error set.
bool check_opened(File& file, const OpenedFile& opened, const DispositionRule& rule,
                  int share_lock, bool owner_only)
{
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return fail_errno();
    // An owner-only file is never reached through another name of it (a planted hard link
    // would hand its emptying and its mode on to a file elsewhere), nor is it another user's.
    if (S_ISDIR(st.st_mode) ||
        (owner_only && (!S_ISREG(st.st_mode) ||
                        (!opened.created && (st.st_nlink != 1 || st.st_uid != geteuid())))))
        return fail(ERROR_ACCESS_DENIED);
    file.writable = opened.created || (S_ISREG(st.st_mode) && writable_descriptor(&file.fd, file.access));
    if (opened.created)
        return true;
    if (flock_retrying(file.fd, share_lock) != 0)
        return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : error_from_errno(errno));
    if (rule.truncate && ftruncate(file.fd, 0) != 0)
        return fail_errno();
    if (owner_only && rule.truncate && fchmod(file.fd, 0600) != 0)
        return fail_errno();
    return true;
}

HANDLE create_file(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags)
{
    std::string path;
    if (!map_path(name, &path)) {
        fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DispositionRule rule;
    if (!disposition_rule(disposition, access, &rule))
        return INVALID_HANDLE_VALUE;
    const bool owner_only = (flags & FILE_FLAG_OWNER_ONLY) != 0;
    const int share_lock = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    t_private_refusal = 0;
    const OpenedFile opened =
        open_or_create(path, name, open_flags(access, flags), disposition, rule, share_lock,
                       owner_only);
    if (opened.fd < 0) {
        if (t_private_refusal != 0)
            fail(t_private_refusal);  // the listener refused the private name: its reason
        else
            fail_path_errno(path);
        return INVALID_HANDLE_VALUE;
    }
    // From here on a file that was created is complete: nothing below fails for it.
    auto file = std::make_shared<File>();
    file->fd = opened.fd;
    file->access = access;
    file->exclusive = share == 0;
    file->path = path;
    file->name = name;
    if (!check_opened(*file, opened, rule, share_lock, owner_only))
        return INVALID_HANDLE_VALUE;
    fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);

    HANDLE handle = reinterpret_cast<HANDLE>(handle_add(HandleKind::kernel, file));
    SetLastError(opened.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

BOOL delete_file(const std::string& name)
{
    std::string path;
    if (!map_path(name, &path))
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return fail_path_errno(path);
    if (S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (open_elsewhere(path))
        return fail(ERROR_SHARING_VIOLATION);
    test_step("deleting", path);
    if (unlink(path.c_str()) != 0)
        return fail_path_errno(path);
    return TRUE;
}

// Flushes a folder, so that a name made or removed in it stays made or removed.
void sync_folder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Copies the whole of in to out; false with errno set when a read or write fails.
bool copy_bytes(int in, int out, uint64_t size, const std::string& out_path)
{
    unsigned char buffer[65536];
    uint64_t copied = 0;
    bool told_half = false;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        size_t done;
        if (!write_all(out, buffer, static_cast<size_t>(n), &done))
            return false;
        copied += static_cast<uint64_t>(n);
        if (!told_half && copied >= size / 2 && copied < size) {
            told_half = true;
            test_step("copy half", out_path);
        }
    }
}

// Cross-file-system move of a plain file. The copy is made under a private name in the target
// folder and flushed to disk, then linked to the target name, which never replaces a file
// (where links are not allowed, a move that never replaces); only then do the private name and
// the source go. So the target name holds the whole file or none, and the source stays until
// the whole copy is in place. A failure leaves the source as it was and no target.
BOOL copy_then_delete(const std::string& from, const std::string& to, const std::string& toName)
{
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail_path_errno(from);
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return fail(ERROR_NOT_SAME_DEVICE);
    }
    struct stat there;
    if (lstat(to.c_str(), &there) == 0) {
        close(in);
        return fail(ERROR_ALREADY_EXISTS);
    }
    const PrivateName copy = private_name_beside(to, toName);
    if (!tell_private(PLATFORM_PRIVATE_NEW, copy)) {
        close(in);
        return fail(t_private_refusal);
    }
    int out = open(copy.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        close(in);
        tell_private(PLATFORM_PRIVATE_GONE, copy);
        errno = err;
        return fail_path_errno(to);
    }
    bool ok = copy_bytes(in, out, uint64_t(st.st_size), copy.host) && fsync(out) == 0;
    int err = errno;
    close(in);
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    bool placed = false;  // the private name went into place itself
    if (ok && link(copy.host.c_str(), to.c_str()) != 0) {
        err = errno;
        ok = false;
        if (err == EPERM || err == ENOTSUP || err == EMLINK) {
            if (renameat2(AT_FDCWD, copy.host.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                ok = placed = true;
            else
                err = errno;
        }
    }
    if (ok) {
        sync_folder(parent_of(to));
        test_step("copy linked", to);
    }
    if (!placed)
        unlink(copy.host.c_str());
    tell_private(PLATFORM_PRIVATE_GONE, copy);
    if (ok) {
        test_step("copy placed", to);
        if (unlink(from.c_str()) != 0) {
            // The source cannot go: the move did not happen, and the target goes again.
            err = errno;
            unlink(to.c_str());
            ok = false;
        }
    }
    if (!ok) {
        errno = err;
        return err == EEXIST ? fail(ERROR_ALREADY_EXISTS) : fail_errno();
    }
    return TRUE;
}

DWORD file_attributes(const std::string& name)
{
    std::string path;
    if (!map_path(name, &path)) {
        fail(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        fail_path_errno(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(path.c_str(), &st) != 0)
            st.st_mode = S_IFLNK;  // a dangling link: nothing behind it
    }
    attributes |= S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    SetLastError(ERROR_SUCCESS);
    return attributes;
}

BOOL move_file(const std::string& fromName, const std::string& toName)
{
    std::string from, to;
    if (!map_path(fromName, &from) || !map_path(toName, &to))
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return fail_path_errno(from);
    if (S_ISREG(st.st_mode) && open_elsewhere(from))
        return fail(ERROR_SHARING_VIOLATION);

    if (test_step("cross device", from))
        return copy_then_delete(from, to, toName);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno == EEXIST)
        return fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV)
        return copy_then_delete(from, to, toName);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail_path_errno(to);

    // The file system cannot rename without replacing: a hard link never replaces either.
    if (S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) != 0) {
            int err = errno;
            unlink(to.c_str());
            errno = err;
            return fail_errno();
        }
        return TRUE;
    }
    if (errno == EEXIST)
        return fail(ERROR_ALREADY_EXISTS);
    if (errno == EPERM || errno == ENOTSUP || errno == EMLINK)
        return copy_then_delete(from, to, toName);
    return fail_path_errno(to);
}

// Removes the name file was opened by: it is taken to a private name (which never replaces a
// file), what was taken is compared with the handle's file (mine), and removed only when it is
// that file and, for a second name, the file keeps another; anything else goes back.
BOOL remove_name_of(File& file, const struct stat& mine, bool second_name)
{
    test_step("deleting", file.path);
    const PrivateName taken = private_name_beside(file.path, file.name);
    if (!tell_private(PLATFORM_PRIVATE_TAKEN, taken))
        return fail(t_private_refusal);
    if (renameat2(AT_FDCWD, file.path.c_str(), AT_FDCWD, taken.host.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        tell_private(PLATFORM_PRIVATE_GONE, taken);
        errno = err;
        return fail_path_errno(file.path);
    }
    struct stat found;
    bool same = lstat(taken.host.c_str(), &found) == 0 && found.st_dev == mine.st_dev &&
                found.st_ino == mine.st_ino;
    if (same && (!second_name || found.st_nlink >= 2)) {
        test_step("deleting taken", taken.host);
        int err = unlink(taken.host.c_str()) == 0 ? 0 : errno;
        if (err != 0 &&
            renameat2(AT_FDCWD, taken.host.c_str(), AT_FDCWD, file.path.c_str(), RENAME_NOREPLACE) != 0) {
            errno = err;
            return fail_errno();  // still ours, under the private name the listener knows
        }
        tell_private(PLATFORM_PRIVATE_GONE, taken);
        if (err != 0) {
            errno = err;
            return fail_errno();
        }
        return TRUE;
    }
    // Another file had come under the name, or the file's other name went meanwhile: it goes
    // back, and is never replaced.
    bool back = renameat2(AT_FDCWD, taken.host.c_str(), AT_FDCWD, file.path.c_str(),
                          RENAME_NOREPLACE) == 0;
    tell_private(PLATFORM_PRIVATE_GONE, taken);
    return fail(!back ? ERROR_ALREADY_EXISTS : same ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
}

}  // namespace

// Deletes exactly the file open through the handle, when no other handle of the layer has it.
BOOL delete_by_handle(File& file)
{
    struct stat mine;
    if (fstat(file.fd, &mine) != 0)
        return fail_errno();
    if (mine.st_nlink == 0)
        return TRUE;  // gone already
    // Another handle of the layer on the file keeps it, as a share mode without delete would.
    const bool upgrade = !file.exclusive;
    if (upgrade && flock_retrying(file.fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : error_from_errno(errno));
    struct Relock {
        File& file;
        bool upgrade;
        ~Relock()
        {
            if (upgrade)
                flock_retrying(file.fd, LOCK_SH | LOCK_NB);
        }
    } relock{file, upgrade};
    return remove_name_of(file, mine, false);
}

FILETIME file_time_of(int64_t seconds, uint32_t nanoseconds)
{
    const int64_t kFrom1601 = 11644473600LL;
    uint64_t units = seconds + kFrom1601 < 0
                         ? 0
                         : uint64_t(seconds + kFrom1601) * 10000000u + nanoseconds / 100;
    return FILETIME{DWORD(units & 0xFFFFFFFFu), DWORD(units >> 32)};
}

namespace {

uint64_t join(DWORD low, DWORD high)
{
    return (uint64_t(high) << 32) | low;
}

}  // namespace
}  // namespace platform

using namespace platform;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE)
{
    if (!fileName) {
        fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return create_file(fileName, desiredAccess, shareMode, creationDisposition,
                       flagsAndAttributes);
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE)
{
    if (!fileName) {
        fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string name;
    if (!path_to_utf8(fileName, &name)) {
        fail(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return create_file(name, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read)
        *read = 0;
    if (overlapped || (!buffer && toRead))
        return fail(ERROR_INVALID_PARAMETER);
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_READ))
        return fail(ERROR_ACCESS_DENIED);
    if (range_locked_elsewhere(file->fd, toRead))
        return fail(ERROR_LOCK_VIOLATION);
    auto* bytes = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd, bytes + done, toRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (read)
                *read = done;
            return fail_errno();
        }
        if (n == 0)
            break;  // end of file
        done += static_cast<DWORD>(n);
    }
    if (read)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    if (overlapped || (!buffer && toWrite))
        return fail(ERROR_INVALID_PARAMETER);
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return fail(ERROR_ACCESS_DENIED);
    if (range_locked_elsewhere(file->fd, toWrite))
        return fail(ERROR_LOCK_VIOLATION);
    size_t done = 0;
    bool ok = write_all(file->fd, static_cast<const unsigned char*>(buffer), toWrite, &done);
    if (written)
        *written = static_cast<DWORD>(done);
    return ok ? TRUE : fail_errno();
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    auto file = file_of(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh
                         ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                         : int64_t(distance);
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0) {
        fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t base = whence == SEEK_SET ? 0 : lseek(file->fd, 0, whence);
    if (base < 0 || base + offset < 0) {
        fail(base < 0 ? error_from_errno(errno) : ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t at = lseek(file->fd, base + offset, SEEK_SET);
    if (at < 0) {
        fail_errno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = LONG(uint64_t(at) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(at) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    auto file = file_of(handle);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) {
        if (file)
            fail_errno();
        return INVALID_SET_FILE_POINTER;
    }
    if (sizeHigh)
        *sizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(st.st_size) & 0xFFFFFFFFu);
}

DWORD GetFileType(HANDLE handle)
{
    auto file = file_of(handle);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) {
        if (file)
            fail_errno();
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(st.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return FILE_TYPE_PIPE;
    if (S_ISCHR(st.st_mode))
        return FILE_TYPE_CHAR;
    return FILE_TYPE_UNKNOWN;
}

BOOL SetEndOfFile(HANDLE handle)
{
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return fail(ERROR_ACCESS_DENIED);
    off_t here = lseek(file->fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(file->fd, here) != 0)
        return fail_errno();
    return TRUE;
}

namespace {
std::atomic<bool> g_no_creation_times{false};
}

void platform_test_set_no_creation_times(bool none)
{
    g_no_creation_times = none;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!information)
        return fail(ERROR_INVALID_PARAMETER);
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    struct statx sx;
    if (statx(file->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fail_errno();
    ZeroMemory(information, sizeof *information);
    information->dwFileAttributes =
        S_ISDIR(sx.stx_mode) ? 0x10u : (sx.stx_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    if ((sx.stx_mask & STATX_BTIME) && !g_no_creation_times)
        information->ftCreationTime = file_time_of(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    information->ftLastAccessTime = file_time_of(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    information->ftLastWriteTime = file_time_of(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    const uint64_t device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    information->dwVolumeSerialNumber = DWORD(device ^ (device >> 32));
    information->nFileSizeHigh = DWORD(sx.stx_size >> 32);
    information->nFileSizeLow = DWORD(sx.stx_size & 0xFFFFFFFFu);
    information->nNumberOfLinks = sx.stx_nlink;
    information->nFileIndexHigh = DWORD(sx.stx_ino >> 32);
    information->nFileIndexLow = DWORD(sx.stx_ino & 0xFFFFFFFFu);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size)
{
    if (infoClass != FileDispositionInfo || info == nullptr || size < sizeof(FILE_DISPOSITION_INFO))
        return fail(ERROR_INVALID_PARAMETER);
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & DELETE))
        return fail(ERROR_ACCESS_DENIED);
    if (!static_cast<FILE_DISPOSITION_INFO*>(info)->DeleteFile)
        return TRUE;
    return delete_by_handle(*file);
}

void platform_set_private_name_hook(PLATFORM_PRIVATE_NAME_HOOK hook, void* context)
{
    t_private_hook = hook;
    t_private_context = hook ? context : nullptr;
}

BOOL platform_is_private_name(LPCSTR name)
{
    if (name == nullptr)
        return FALSE;
    const char* leaf = name;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/')
            leaf = c + 1;
    // ".kestin-new-" and three numbers apart by '-', the first and last maybe negative
    static const char kStem[] = ".kestin-new-";
    if (std::strncmp(leaf, kStem, sizeof kStem - 1) != 0)
        return FALSE;
    const char* c = leaf + sizeof kStem - 1;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && *c++ != '-')
            return FALSE;
        if (part != 1 && *c == '-')
            ++c;
        const char* digits = c;
        while (*c >= '0' && *c <= '9')
            ++c;
        if (c == digits || c - digits > 20)
            return FALSE;
    }
    return *c == 0;
}

BOOL platform_find_left_private_names(LPCSTR folder, PLATFORM_PRIVATE_NAME_FOUND found, void* context)
{
    std::string host;
    if (folder == nullptr || found == nullptr || !map_path(folder, &host))
        return fail(ERROR_PATH_NOT_FOUND);
    DIR* listing = opendir(host.c_str());
    if (listing == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? fail(ERROR_PATH_NOT_FOUND) : fail_errno();
    std::vector<std::string> left;
    while (dirent* entry = readdir(listing)) {
        if (!platform_is_private_name(entry->d_name))
            continue;
        // The maker's process id is the first number: a process that still runs may be making
        // the file right now (another user's answers EPERM, which says it runs as well).
        long maker = std::strtol(entry->d_name + sizeof ".kestin-new-" - 1, nullptr, 10);
        if (maker > 0 && maker <= INT_MAX && (kill(pid_t(maker), 0) == 0 || errno != ESRCH))
            continue;
        left.push_back(entry->d_name);
    }
    closedir(listing);
    std::string base(folder);
    if (base.empty() || (base.back() != '\\' && base.back() != '/'))
        base += '\\';
    for (const std::string& leaf : left)
        if (!found(context, (base + leaf).c_str()))
            break;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL platform_remove_second_name(HANDLE handle)
{
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & DELETE))
        return fail(ERROR_ACCESS_DENIED);
    struct stat mine;
    if (fstat(file->fd, &mine) != 0)
        return fail_errno();
    if (!S_ISREG(mine.st_mode) || mine.st_uid != geteuid() || mine.st_nlink < 2)
        return fail(ERROR_ACCESS_DENIED);
    return remove_name_of(*file, mine, true);
}

void platform_test_set_file_hook(std::function<bool(const char* step, const std::string& path)> hook)
{
    std::lock_guard<std::mutex> guard(g_step_hook_mutex);
    g_step_hook = std::move(hook);
}

BOOL FlushFileBuffers(HANDLE handle)
{
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE))
        return fail(ERROR_ACCESS_DENIED);
    return fsync(file->fd) == 0 ? TRUE : fail_errno();
}

BOOL LockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh)
{
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    uint64_t start = join(offsetLow, offsetHigh), length = join(bytesLow, bytesHigh);
    std::lock_guard<std::mutex> guard(file->mutex);
    for (const File::Range& r : file->ranges) {
        bool overlap = length && r.length && start <= r.start + (r.length - 1) &&
                       r.start <= start + (length - 1);
        if (overlap)
            return fail(ERROR_LOCK_VIOLATION);
    }
    if (length) {
        struct flock lock = {};
        if (!to_flock(start, length, &lock))
            return fail(ERROR_INVALID_PARAMETER);
        // Exclusive whatever the handle's access; only a file that cannot be opened for
        // writing at all gets the shared lock, which still keeps every writer out.
        lock.l_type = file->writable ? F_WRLCK : F_RDLCK;
        if (fcntl(file->fd, F_OFD_SETLK, &lock) != 0)
            return fail(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION
                                                           : error_from_errno(errno));
    }
    file->ranges.push_back({start, length});
    return TRUE;
}

BOOL UnlockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow,
                DWORD bytesHigh)
{
    auto file = file_of(handle);
    if (!file)
        return FALSE;
    uint64_t start = join(offsetLow, offsetHigh), length = join(bytesLow, bytesHigh);
    std::lock_guard<std::mutex> guard(file->mutex);
    for (auto it = file->ranges.begin(); it != file->ranges.end(); ++it) {
        if (it->start != start || it->length != length)
            continue;
        if (length) {
            struct flock lock = {};
            to_flock(start, length, &lock);
            lock.l_type = F_UNLCK;
            if (fcntl(file->fd, F_OFD_SETLK, &lock) != 0)
                return fail_errno();
        }
        file->ranges.erase(it);
        return TRUE;
    }
    return fail(ERROR_NOT_LOCKED);
}

BOOL CloseHandle(HANDLE object)
{
    if (!handle_remove(HandleKind::kernel, reinterpret_cast<uintptr_t>(object)))
        return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    if (!fileName) {
        fail(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return file_attributes(fileName);
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    std::string name;
    if (!fileName || !path_to_utf8(fileName, &name)) {
        fail(fileName ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return file_attributes(name);
}

BOOL DeleteFileA(LPCSTR fileName)
{
    return fileName ? delete_file(fileName) : fail(ERROR_PATH_NOT_FOUND);
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    if (!fileName)
        return fail(ERROR_PATH_NOT_FOUND);
    std::string name;
    return path_to_utf8(fileName, &name) ? delete_file(name) : fail(ERROR_INVALID_NAME);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName)
{
    if (!existingFileName || !newFileName)
        return fail(ERROR_PATH_NOT_FOUND);
    return move_file(existingFileName, newFileName);
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    if (!existingFileName || !newFileName)
        return fail(ERROR_PATH_NOT_FOUND);
    std::string from, to;
    if (!path_to_utf8(existingFileName, &from) || !path_to_utf8(newFileName, &to))
        return fail(ERROR_INVALID_NAME);
    return move_file(from, to);
}

HFILE OpenFile(LPCSTR fileName, LPOFSTRUCT openBuffer, UINT style)
{
    if (!openBuffer || !fileName) {
        fail(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    ZeroMemory(openBuffer, sizeof *openBuffer);
    openBuffer->cBytes = sizeof *openBuffer;
    openBuffer->fFixedDisk = 1;
    if (std::strlen(fileName) >= OFS_MAXPATHNAME) {
        openBuffer->nErrCode = ERROR_FILENAME_EXCED_RANGE;
        fail(ERROR_FILENAME_EXCED_RANGE);
        return HFILE_ERROR;
    }
    lstrcpynA(openBuffer->szPathName, fileName, OFS_MAXPATHNAME);

    if (style & OF_DELETE) {
        if (DeleteFileA(fileName))
            return 1;
        openBuffer->nErrCode = WORD(GetLastError());
        return HFILE_ERROR;
    }
    DWORD access = (style & 3) == OF_WRITE       ? GENERIC_WRITE
                   : (style & 3) == OF_READWRITE ? GENERIC_READ | GENERIC_WRITE
                                                 : GENERIC_READ;
    DWORD share;
    switch (style & 0x70) {
    case OF_SHARE_EXCLUSIVE:
        share = 0;
        break;
    case OF_SHARE_DENY_WRITE:
        share = FILE_SHARE_READ;
        break;
    case OF_SHARE_DENY_READ:
        share = FILE_SHARE_WRITE;
        break;
    default:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    }
    HANDLE handle = CreateFileA(fileName, access, share, nullptr,
                                (style & OF_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        openBuffer->nErrCode = WORD(GetLastError());
        return HFILE_ERROR;
    }
    HFILE result = static_cast<HFILE>(reinterpret_cast<intptr_t>(handle));
    if (style & OF_EXIST)
        CloseHandle(handle);
    return result;
}

HFILE _lclose(HFILE file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file))) ? 0 : HFILE_ERROR;
}
