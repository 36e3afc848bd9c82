// The handle table and the thread's last error.
#include "platform_internal.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Each entry keeps its kind, so a lookup under the wrong kind fails even when the number matches.
struct Entry {
    HandleKind kind;
    std::shared_ptr<Object> object;
};

// One table serves both kinds of handle. The mutex guards the entries and both counters. The
// counters only grow, so a removed value is not handed out again.
struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Entry> entries;
    // Kernel values run 4, 8, 12 and on. User values run 0x10002, 0x10004 and on, so they are even
    // and start past 0x10000.
    uintptr_t next_kernel = 0x4;
    uintptr_t next_user = 0x10002;
};

// Never destroyed: threads that outlive main() may still close their handles.
Table& table()
{
    static Table* instance = new Table;
    return *instance;
}

// This is per thread, like the Windows error. fail and SetLastError write it, GetLastError reads
// it, and each thread starts with ERROR_SUCCESS.
thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

uintptr_t handle_add(HandleKind kind, std::shared_ptr<Object> object)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t value;
    // Kernel handles are small multiples of 4, window-manager handles live in a range of their
    // own, so that a handle of one kind is never mistaken for another.
    if (kind == HandleKind::kernel) {
        value = t.next_kernel;
        t.next_kernel += 4;
    } else {
        value = t.next_user;
        t.next_user += 2;
    }
    t.entries[value] = Entry{kind, std::move(object)};
    return value;
}

// Returns a shared copy, so the object outlives the lock even if another thread removes the handle
// meanwhile. An unknown value or the wrong kind gives null.
std::shared_ptr<Object> handle_get(HandleKind kind, uintptr_t value)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(value);
    if (it == t.entries.end() || it->second.kind != kind)
        return nullptr;
    return it->second.object;
}

// Unknown or mismatched handles give null and leave the table unchanged.
std::shared_ptr<Object> handle_remove(HandleKind kind, uintptr_t value)
{
    Table& t = table();
    std::shared_ptr<Object> object;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.entries.find(value);
        if (it == t.entries.end() || it->second.kind != kind)
            return nullptr;
        object = std::move(it->second.object);
        t.entries.erase(it);
    }
    return object;  // released outside the lock: a destructor may close a descriptor
}

// A linear search of the pairs. Several errno values share one error: EPERM and EISDIR both give
// ERROR_ACCESS_DENIED. Any value not listed, 0 included, gives ERROR_GEN_FAILURE.
DWORD error_from_errno(int err)
{
    struct Pair {
        int err;
        DWORD error;
    };
    static const Pair pairs[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},         {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},         {EEXIST, ERROR_FILE_EXISTS},
        {EBADF, ERROR_INVALID_HANDLE},         {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},   {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {ENOSPC, ERROR_DISK_FULL},             {EDQUOT, ERROR_DISK_FULL},
        {EROFS, ERROR_WRITE_PROTECT},          {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EINVAL, ERROR_INVALID_PARAMETER},     {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ELOOP, ERROR_CANT_RESOLVE_FILENAME},  {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EWOULDBLOCK, ERROR_SHARING_VIOLATION}, {EPIPE, ERROR_BROKEN_PIPE},
        {ENOTSUP, ERROR_NOT_SUPPORTED},        {EFBIG, ERROR_FILE_TOO_LARGE},
    };
    for (const Pair& p : pairs)
        if (p.err == err)
            return p.error;
    return ERROR_GEN_FAILURE;
}

// Reads errno when called, so it must run before anything else can change errno. It returns FALSE
// so callers can return its result directly.
BOOL fail_errno()
{
    last_error = error_from_errno(errno);
    return FALSE;
}

BOOL fail(DWORD error)
{
    last_error = error;
    return FALSE;
}

}  // namespace platform

DWORD GetLastError(void)
{
    return platform::last_error;
}

void SetLastError(DWORD error)
{
    platform::last_error = error;
}
