// The job record: what a converter made, written down before it is made, and the removal of
// what a dead run left.
#include "job_record.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Lines of a record, each ended by LF; a line cut short by a failed write is no entry.
//   "i TH TL NAME"            the file is about to be made, at system time TH:TL
//   "m V IH IL CH CL NAME"    it was made: volume, file index, creation time
//   "g NAME"                  it is gone, was never made, or stays as a result
// Numbers are hexadecimal; the latest line of a name tells its state.
constexpr char kIntent = 'i';
constexpr char kMade = 'm';
constexpr char kGone = 'g';

// A record larger than this is no record of ours.
constexpr DWORD kMaxRecordBytes = 64u << 20;

// A run that died between making a file and writing down its identity made it within this
// time (in 100 ns units) after the intent: one second, where the run takes microseconds.
constexpr uint64_t kMakingWindow = 10000000u;

uint64_t time_value(DWORD high, DWORD low)
{
    return (uint64_t(high) << 32) | low;
}

struct Identity {
    DWORD volume, indexHigh, indexLow, createdHigh, createdLow;
    uint64_t size;  // not part of what names the file

    bool operator==(const Identity& o) const
    {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow &&
               createdHigh == o.createdHigh && createdLow == o.createdLow;
    }
};

bool identity_of(HANDLE file, Identity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    *identity = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                         info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime,
                         time_value(info.nFileSizeHigh, info.nFileSizeLow)};
    return true;
}

// Our files lie in the root folder of the drive: "\" and a plain name. Anything else in a
// record is not taken, whoever wrote it.
bool root_file_name(const std::string& name)
{
    return name.size() > 1 && name[0] == '\\' && name.find_first_of("\\/:", 1) == std::string::npos &&
           name != "\\." && name != "\\.." && name.find('\n') == std::string::npos;
}

struct Record {
    std::mutex mutex;
    bool started = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD end = 0;                            // bytes of whole lines written
    std::map<std::string, std::string> live;  // name -> its latest line, for every file not gone
};

Record g_record;

bool write_text(HANDLE file, const std::string& text)
{
    DWORD done = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
           done == text.size();
}

// Cuts the record back to its first bytes (a failed write leaves no part of a line).
bool cut_record(HANDLE file, DWORD bytes)
{
    return SetFilePointer(file, static_cast<LONG>(bytes), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file);
}

// Appends one line; false (the record as it was) when it cannot be written.
bool append_line(Record& record, const std::string& line)
{
    if (write_text(record.file, line)) {
        record.end += static_cast<DWORD>(line.size());
        return true;
    }
    cut_record(record.file, record.end);
    return false;
}

// Writes the record afresh from its live entries, which takes no more room than it had: the
// way out when a full disk refuses a line that strikes a file off.
void rewrite_record(Record& record)
{
    record.end = 0;
    if (!cut_record(record.file, 0))
        return;
    for (const auto& entry : record.live)
        if (!append_line(record, entry.second))
            return;
}

std::string intent_line(const std::string& name)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char fields[40];
    std::snprintf(fields, sizeof fields, "%c %x %x ", kIntent, unsigned(now.dwHighDateTime),
                  unsigned(now.dwLowDateTime));
    return fields + name + "\n";
}

// Reads the intent line's time and name; false for anything else.
bool parse_intent(const std::string& line, uint64_t* time, std::string* name)
{
    unsigned high, low;
    int used = 0;
    if (std::sscanf(line.c_str(), "i %x %x %n", &high, &low, &used) != 2 || used <= 0)
        return false;
    *time = time_value(high, low);
    *name = line.substr(static_cast<size_t>(used));
    return true;
}

std::string made_line(const std::string& name, const Identity& id)
{
    char fields[80];
    std::snprintf(fields, sizeof fields, "%c %x %x %x %x %x ", kMade, unsigned(id.volume),
                  unsigned(id.indexHigh), unsigned(id.indexLow), unsigned(id.createdHigh),
                  unsigned(id.createdLow));
    return fields + name + "\n";
}

// Reads the made line's identity and name; false for anything else.
bool parse_made(const std::string& line, Identity* id, std::string* name)
{
    unsigned v, ih, il, ch, cl;
    int used = 0;
    if (std::sscanf(line.c_str(), "m %x %x %x %x %x %n", &v, &ih, &il, &ch, &cl, &used) != 5 ||
        used <= 0)
        return false;
    *id = Identity{v, ih, il, ch, cl, 0};
    *name = line.substr(static_cast<size_t>(used));
    return true;
}

// Removes the file a dead run made under name when proof(identity) holds for it: only a plain
// file of ours with one name (the owner-only open refuses the rest), not open elsewhere.
template <typename Proof>
void remove_leftover(const std::string& name, Proof proof)
{
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    Identity found;
    bool ours = identity_of(file, &found) && proof(found);
    CloseHandle(file);
    if (ours)
        DeleteFileA(name.c_str());
}

// A file the dead run made under the name: still the file whose identity it wrote down, or,
// when it died before that, an empty one the file system says was made just after the intent
// (nothing is written to a file before its identity; a file that held the name before, or came
// long after, is another's). Without creation times the second proof is never given.
void remove_recorded(const std::string& line)
{
    Identity id;
    uint64_t intended = 0;
    std::string name;
    if (parse_made(line, &id, &name)) {
        if (root_file_name(name))
            remove_leftover(name, [&id](const Identity& found) { return found == id; });
    } else if (parse_intent(line, &intended, &name) && root_file_name(name)) {
        remove_leftover(name, [intended](const Identity& found) {
            uint64_t created = time_value(found.createdHigh, found.createdLow);
            return found.size == 0 && created != 0 && created >= intended &&
                   created - intended <= kMakingWindow;
        });
    }
}

// The whole of a record; false when it cannot be read.
bool read_record(HANDLE file, std::string* text)
{
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_SET_FILE_POINTER || high != 0 || size > kMaxRecordBytes)
        return false;
    text->assign(size, '\0');
    DWORD done = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        (size > 0 && !ReadFile(file, &(*text)[0], size, &done, nullptr)))
        return false;
    text->resize(done);
    return true;
}

// Removes what a dead run's record names and empties the record. A record that cannot be read
// stays as it is: no file is taken from it.
bool settle_dead_record(HANDLE file)
{
    std::string text;
    if (!read_record(file, &text))
        return false;
    std::map<std::string, std::string> state;  // name -> latest line
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.size() < 3 || line[1] != ' ')
            continue;
        Identity id;
        uint64_t time;
        std::string name;
        if (line[0] == kMade && parse_made(line, &id, &name))
            state[name] = line;
        else if (line[0] == kIntent && parse_intent(line, &time, &name))
            state[name] = line;
        else if (line[0] == kGone)
            state[line.substr(2)] = line;
    }
    for (const auto& entry : state)
        remove_recorded(entry.second);
    return cut_record(file, 0);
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

bool job_record_start(const char* program)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (g_record.started)
        return true;
    HANDLE mine = INVALID_HANDLE_VALUE;
    const DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY;
    for (int slot = 0; slot < kJobRecordSlots; ++slot) {
        char path[MAX_PATH];
        if (!job_record_path(program, slot, path, sizeof path))
            break;
        // Held with exclusive sharing: a record that opens belongs to no live run.
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  kFlags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                if (mine == INVALID_HANDLE_VALUE)
                    mine = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       kFlags, nullptr);
            } else if (error != ERROR_SHARING_VIOLATION && error != ERROR_PATH_NOT_FOUND) {
                std::fprintf(stderr, "%s: the job record %s is not a plain file of ours; it is left alone\n",
                             program, path);
            }
            continue;
        }
        if (!settle_dead_record(file)) {
            CloseHandle(file);  // left as it is; it is not ours to use either
            continue;
        }
        if (mine == INVALID_HANDLE_VALUE)
            mine = file;
        else
            CloseHandle(file);
    }
    // Started either way: without a record of its own the run makes no file at all.
    g_record.started = true;
    g_record.end = 0;
    g_record.live.clear();
    if (mine != INVALID_HANDLE_VALUE && !cut_record(mine, 0)) {
        CloseHandle(mine);
        mine = INVALID_HANDLE_VALUE;
    }
    g_record.file = mine;
    return mine != INVALID_HANDLE_VALUE;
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
    g_record.started = false;
}

bool job_record_started()
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    return g_record.started;
}

bool job_record_intend(const char* name)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return true;
    if (g_record.live.count(name) != 0) {
        // A file of ours holds the name already: it is taken, and stays recorded as it is.
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    std::string line = intent_line(name);
    if (!root_file_name(name) || !append_line(g_record, line))
        return false;
    g_record.live[name] = line;
    return true;
}

bool job_record_made(const char* name, HANDLE file)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return true;
    Identity id;
    if (!identity_of(file, &id))
        return false;
    std::string line = made_line(name, id);
    if (!append_line(g_record, line))
        return false;
    g_record.live[name] = line;
    return true;
}

void job_record_forget(const char* name)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started || g_record.live.erase(name) == 0)
        return;
    if (g_record.live.empty()) {
        // Nothing left: the record is emptied rather than struck through.
        g_record.end = 0;
        cut_record(g_record.file, 0);
        return;
    }
    if (!append_line(g_record, std::string(1, kGone) + " " + name + "\n"))
        rewrite_record(g_record);
}
