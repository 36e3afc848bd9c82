// The job record of the live run: the slot it takes at its start (a start settles the others
// no run holds, job_record_settle.h), and every line its files bring, written down before the
// step they tell of. The lines' format is job_record_lines.h; the whole contract of the record
// is written out in docs/design.md.
#include "job_record.h"

#include "file_text.h"
#include "job_record_lines.h"
#include "job_record_settle.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace jobrecord;

namespace {

struct Record : RecordLines {
    std::mutex mutex;
    bool started = false;
    std::string program;                      // for the lines on standard error
    std::string path;                         // the record's Windows path
};

Record g_record;

// A line that a new file needs could not be written: the record and the real error are named
// (the caller's own line follows with the same error).
void report_unwritable(const Record& record, DWORD error)
{
    std::fprintf(stderr, "%s: cannot write to the job record %s: %s (error %u)\n",
                 record.program.c_str(), record.path.c_str(), file_error_text(error),
                 static_cast<unsigned>(error));
}

// Appends a line a new file needs; one that cannot be written is named with the record, the
// write's error kept for the caller.
bool append_needed_line(Record& record, const std::string& name, const std::string& line)
{
    if (append_line(record, name, line))
        return true;
    DWORD error = GetLastError();
    report_unwritable(record, error);
    SetLastError(error);
    return false;
}

// How a line that is written goes into the live entry of its name.
enum class LiveEntry { replaces, joins };

// The one way a line of a file's way goes into the live run's record, under its lock. Before
// job_record_start (and after job_record_stop) there is no record: true, nothing written.
// line(&text) makes the line, false (the error set) when it must not be written, or leaves it
// empty when there is nothing to write down. A needed line (one a new file or a move must have
// first) that cannot be written is named with the record.
template <typename MakeLine>
bool write_line(const std::string& name, bool needed, LiveEntry entry, MakeLine line)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return true;
    std::string text;
    if (!line(&text))
        return false;
    if (text.empty())
        return true;
    if (g_record.file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!(needed ? append_needed_line(g_record, name, text) : append_line(g_record, name, text)))
        return false;
    if (entry == LiveEntry::joins)
        g_record.live[name] += text;  // a record written afresh keeps the move with the file
    else
        g_record.live[name] = text;
    return true;
}

// No error the system gives: a slot that even a look without the owner-only check may not
// open, so a file we may not read rather than one that is not ours.
constexpr DWORD kDeniedEvenALook = 0;

// Why a record slot that could not be opened is left alone.
void report_unusable_slot(const char* program, const char* path, DWORD error)
{
    // The owner-only open refuses a link, anything but a plain file, a file of two names and
    // another user's file alike; a look without it tells those from a file of ours that we may
    // not read.
    if (error == ERROR_ACCESS_DENIED) {
        HANDLE look = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (look != INVALID_HANDLE_VALUE)
            CloseHandle(look);
        else if (GetLastError() == ERROR_ACCESS_DENIED)
            error = kDeniedEvenALook;
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME)
        std::fprintf(stderr, "%s: the job record %s is not a plain file of ours; it is left alone\n",
                     program, path);
    else if (error == kDeniedEvenALook)
        std::fprintf(stderr, "%s: the job record %s cannot be opened: access is denied (error %u); it is left alone\n",
                     program, path, static_cast<unsigned>(ERROR_ACCESS_DENIED));
    else
        std::fprintf(stderr, "%s: the job record %s cannot be opened: %s (error %u); it is left alone\n",
                     program, path, file_error_text(error), static_cast<unsigned>(error));
}

// What the walk over a program's slots found: the slot this run takes, and why it has none.
struct SlotWalk {
    HANDLE mine = INVALID_HANDLE_VALUE;
    std::string minePath;
    std::string failure;     // why this run has no record, when it has none
    std::string first, last; // the first and last slot's paths, for that line
    StartBudget budget;
};

const DWORD kRecordFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY;

// A slot with no record in it: made this run's, when the run has none yet.
void make_slot(const char* path, SlotWalk* walk)
{
    if (walk->mine != INVALID_HANDLE_VALUE)
        return;
    walk->mine = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, kRecordFlags, nullptr);
    if (walk->mine != INVALID_HANDLE_VALUE) {
        walk->minePath = path;
    } else if (walk->failure.empty()) {
        DWORD made = GetLastError();
        walk->failure = std::string(path) + " cannot be made: " + file_error_text(made) + " (error " +
                        std::to_string(made) + ")";
    }
}

// One slot: a record that opens with exclusive sharing belongs to no live run, and is settled;
// only an emptied one (or a new one in a free slot) can become this run's.
void visit_slot(const char* program, const char* path, SlotWalk* walk)
{
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kRecordFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            make_slot(path, walk);
        else if (error != ERROR_SHARING_VIOLATION && error != ERROR_PATH_NOT_FOUND)
            report_unusable_slot(program, path, error);
        return;
    }
    // A record that keeps lines of files still there, or is not read, stays as it is.
    if (settle_dead_record(program, path, file, &walk->budget) != DeadRecord::empty ||
        walk->mine != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return;
    }
    walk->mine = file;
    walk->minePath = path;
}

// What the making of a slot leaves when the start is killed on the way: the file is made under a
// private name in the Windows directory, linked to the slot's name, and the private name
// removed. Only private names that no running process made are looked at.
BOOL collect_name(void* context, LPCSTR name)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return TRUE;
}

// The identities of this program's slots that have a second name and that no run holds.
std::vector<Identity> twinned_slots(const char* program)
{
    std::vector<Identity> twinned;
    for (int slot = 0; slot < kJobRecordSlots; ++slot) {
        char path[MAX_PATH];
        if (!job_record_path(program, slot, path, sizeof path))
            break;
        HANDLE look = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (look == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        Identity id;
        if (GetFileType(look) == FILE_TYPE_DISK && GetFileInformationByHandle(look, &info) &&
            info.nNumberOfLinks >= 2 && identity_of(look, &id))
            twinned.push_back(id);
        CloseHandle(look);
    }
    return twinned;
}

// Settles one private name left in the Windows directory: an empty plain file of ours with one
// name that no one has open (the making stopped before the link) goes; so does a second name of
// one of this program's slots (stopped before the private name was removed), which leaves the
// slot its own name. Anything else stays as it is.
void settle_left_name(const std::string& name, const std::vector<Identity>& twinned)
{
    const DWORD kAccess = GENERIC_READ | DELETE;
    HANDLE file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, kRecordFlags, nullptr);
    Identity found;
    if (file != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        if (identity_of(file, &found) && found.size == 0)
            SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
        CloseHandle(file);
        return;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED || twinned.empty())
        return;
    file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (GetFileType(file) == FILE_TYPE_DISK && identity_of(file, &found)) {
        for (const Identity& slot : twinned)
            if (slot == found) {
                platform_remove_second_name(file);
                break;
            }
    }
    CloseHandle(file);
}

// Removes what starts killed while they made a slot left, before the slots are walked.
void settle_slot_makings(const char* program)
{
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    std::vector<std::string> left;
    if (length == 0 || length >= MAX_PATH || !platform_find_left_private_names(windows, collect_name, &left) ||
        left.empty())
        return;
    const std::vector<Identity> twinned = twinned_slots(program);
    for (const std::string& name : left)
        settle_left_name(name, twinned);
}

// The live record starts empty in the slot the walk took; false (why set) when it has none.
bool begin_record(const char* program, SlotWalk* walk)
{
    // Started either way: without a record of its own the run makes no file at all.
    g_record.started = true;
    g_record.program = program;
    g_record.path = walk->minePath;
    g_record.end = 0;
    g_record.live.clear();
    g_record.named.clear();
    if (walk->mine != INVALID_HANDLE_VALUE && !cut_record(walk->mine, 0)) {
        DWORD error = GetLastError();
        walk->failure = walk->minePath + " cannot be emptied: " + file_error_text(error) + " (error " +
                        std::to_string(error) + ")";
        CloseHandle(walk->mine);
        walk->mine = INVALID_HANDLE_VALUE;
    }
    g_record.file = walk->mine;
    if (walk->mine == INVALID_HANDLE_VALUE && walk->failure.empty())
        walk->failure = std::string("every one of its ") + std::to_string(kJobRecordSlots) + " slots, " +
                        walk->first + " to " + walk->last + ", is held by a running " + program +
                        " or cannot be used";
    return walk->mine != INVALID_HANDLE_VALUE;
}

// The live run's private names go into its record like its files.
BOOL write_private_name(void*, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    if (what == PLATFORM_PRIVATE_GONE) {
        job_record_forget(name);
        return TRUE;
    }
    return write_line(name, true, LiveEntry::replaces, [name](std::string* line) {
        if (!platform_is_private_name(name) || std::strchr(name, '\n') != nullptr ||
            g_record.live.count(name) != 0)
            return false;
        *line = private_line(name);
        return true;
    });
}

}  // namespace

bool job_record_path(const char* program, int slot, char* path, size_t size)
{
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    int n = std::snprintf(path, size, "%s\\%s.jobrecord.%d", windows, program, slot);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool job_record_start(const char* program, std::string* why)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (g_record.started)
        return true;
    settle_slot_makings(program);
    SlotWalk walk;
    for (int slot = 0; slot < kJobRecordSlots; ++slot) {
        char path[MAX_PATH];
        if (!job_record_path(program, slot, path, sizeof path)) {
            if (slot == 0)
                walk.failure = "the Windows directory's path is too long";
            break;
        }
        if (slot == 0)
            walk.first = path;
        walk.last = path;
        visit_slot(program, path, &walk);
    }
    bool started = begin_record(program, &walk);
    if (!started && why != nullptr)
        *why = walk.failure;
    return started;
}

void job_record_stop()
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return;
    if (g_record.file != INVALID_HANDLE_VALUE) {
        if (g_record.live.empty())
            cut_record(g_record.file, 0);
        CloseHandle(g_record.file);
    }
    g_record.file = INVALID_HANDLE_VALUE;
    g_record.live.clear();
    g_record.named.clear();
    g_record.started = false;
}

bool job_record_started()
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    return g_record.started;
}

bool job_record_intend(const char* name)
{
    return write_line(name, true, LiveEntry::replaces, [name](std::string* line) {
        if (g_record.live.count(name) != 0) {
            // A file of ours holds the name already: it is taken, and stays recorded as it is.
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        if (!root_file_name(name)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        *line = intent_line(name);
        return true;
    });
}

bool job_record_made(const char* name, HANDLE file)
{
    return write_line(name, true, LiveEntry::replaces, [name, file](std::string* line) {
        Identity id;
        if (!identity_of(file, &id))
            return false;
        *line = made_line(name, id);
        return true;
    });
}

bool job_record_written(const char* name, HANDLE file)
{
    // A line that cannot be written leaves the made line standing: the file is still known, if
    // less well proved.
    return write_line(name, false, LiveEntry::replaces, [name, file](std::string* line) {
        if (g_record.live.count(name) == 0)
            return true;
        Identity id;
        if (!identity_of(file, &id))
            return false;
        *line = written_line(name, id);
        return true;
    });
}

void job_record_forget(const char* name)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (g_record.started)
        strike_off(g_record, name);
}

bool job_record_moving(const char* name, const char* output)
{
    return write_line(name, true, LiveEntry::joins, [name, output](std::string* line) {
        if (g_record.live.count(name) == 0 || output[0] == 0 || std::strchr(output, '\n') != nullptr) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        *line = moving_line(name, output);
        return true;
    });
}

void job_record_watch_private_names(bool watch)
{
    if (watch)
        platform_set_private_name_hook(write_private_name, nullptr);
    else
        platform_set_private_name_hook(nullptr, nullptr);
}
