// The job record: what a converter made, written down before it is made, and the removal of
// what a dead run left.
#include "job_record.h"

#include "paths.h"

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
//   "p NAME"                  a private name the platform is about to make on a file's way
//   "v NAME\tOUTPUT"          the made file NAME is about to be moved to OUTPUT
// Numbers are hexadecimal; the latest line of a name tells its state.
constexpr char kIntent = 'i';
constexpr char kMade = 'm';
constexpr char kGone = 'g';
constexpr char kPrivate = 'p';
constexpr char kMoving = 'v';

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

// The dead run's record being settled: the private names of the start's own removals and
// moves go into it, so that a start that dies on the way leaves them to the next one.
HANDLE g_dead_record = INVALID_HANDLE_VALUE;
const char* g_program = "";

struct DeadRecordNames {
    const Identity* taken;  // the checked file a delete takes to its private name
};

BOOL write_dead_record_name(void* context, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    const auto* names = static_cast<const DeadRecordNames*>(context);
    std::string line = what == PLATFORM_PRIVATE_GONE ? std::string(1, kGone) + " " + name + "\n"
                       : what == PLATFORM_PRIVATE_TAKEN && names->taken != nullptr
                           ? made_line(name, *names->taken)
                           : std::string(1, kPrivate) + " " + name + "\n";
    return g_dead_record != INVALID_HANDLE_VALUE && std::strchr(name, '\n') == nullptr &&
           SetFilePointer(g_dead_record, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
           write_text(g_dead_record, line);
}

// Deletes exactly the file open through file, whose identity is found; its private name on
// the way is written into the dead record first, as the identity it holds.
void delete_checked(HANDLE file, const Identity& found)
{
    DeadRecordNames names{&found};
    platform_set_private_name_hook(write_dead_record_name, &names);
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    platform_set_private_name_hook(nullptr, nullptr);
}

// Reads a private-name line into the state of its name; false for any other line.
bool parse_private(const std::string& line, std::map<std::string, std::string>* state)
{
    if (line[0] != kPrivate || !platform_is_private_name(line.c_str() + 2))
        return false;
    (*state)[line.substr(2)] = line;
    return true;
}

// A move a dead run wrote down: output, and the line of the file as it stood then.
struct Move {
    std::string made, output;
};

std::string moving_line(const std::string& name, const std::string& output)
{
    return std::string(1, kMoving) + " " + name + "\t" + output + "\n";
}

// Reads a move line against the state so far; false for any other line.
bool parse_moving(const std::string& line, const std::map<std::string, std::string>& state,
                  std::map<std::string, Move>* moves)
{
    size_t tab = line.find('\t');
    if (line[0] != kMoving || tab == std::string::npos)
        return false;
    std::string name = line.substr(2, tab - 2);
    auto made = state.find(name);
    if (made != state.end() && made->second[0] == kMade)
        (*moves)[name] = Move{made->second, line.substr(tab + 1)};
    return true;
}

// Whether the open file a holds exactly the bytes of the open file b (with prefix, the first
// bytes of them).
bool same_bytes(HANDLE a, HANDLE b, bool prefix)
{
    DWORD highA = 0, highB = 0;
    DWORD sizeA = GetFileSize(a, &highA), sizeB = GetFileSize(b, &highB);
    uint64_t lengthA = time_value(highA, sizeA), lengthB = time_value(highB, sizeB);
    bool same = GetFileType(a) == FILE_TYPE_DISK && GetFileType(b) == FILE_TYPE_DISK &&
                sizeA != INVALID_SET_FILE_POINTER && sizeB != INVALID_SET_FILE_POINTER &&
                (prefix ? lengthA <= lengthB : lengthA == lengthB) &&
                SetFilePointer(a, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                SetFilePointer(b, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
    std::vector<char> bytesA(1 << 16), bytesB(1 << 16);
    while (same) {
        DWORD gotA = 0, gotB = 0;
        same = ReadFile(a, bytesA.data(), DWORD(bytesA.size()), &gotA, nullptr) &&
               ReadFile(b, bytesB.data(), DWORD(bytesB.size()), &gotB, nullptr) &&
               gotA <= gotB && (prefix || gotA == gotB) &&
               std::memcmp(bytesA.data(), bytesB.data(), gotA) == 0;
        if (gotA < bytesA.size())
            break;
    }
    return same;
}

// Whether the file at output holds exactly the bytes of the open file.
bool same_bytes_as(HANDLE file, const std::string& output)
{
    HANDLE other = CreateFileA(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    bool same = same_bytes(file, other, false);
    CloseHandle(other);
    return same;
}

// The dead run was moving the PDF it made to the output path. Still its file, the PDF goes
// there when the path is free; when the path holds the same bytes the move was done and the
// root file goes; else it stays in the root folder as a result, and is named. Never removed
// while it is the only whole copy.
void settle_move(const std::string& name, const Move& move)
{
    Identity id;
    std::string made;
    if (!parse_made(move.made, &id, &made) || made != name || !root_file_name(name))
        return;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    Identity found;
    if (!identity_of(file, &found) || !(found == id)) {
        CloseHandle(file);
        return;
    }
    if (same_bytes_as(file, move.output)) {
        delete_checked(file, found);
        CloseHandle(file);
        return;
    }
    CloseHandle(file);
    DeadRecordNames names{nullptr};
    platform_set_private_name_hook(write_dead_record_name, &names);
    BOOL moved = MoveFileA(name.c_str(), move.output.c_str());
    platform_set_private_name_hook(nullptr, nullptr);
    if (!moved)
        std::fprintf(stderr, "%s: the PDF for %s stays as %s: the output path is taken or unusable\n",
                     g_program, move.output.c_str(), root_file_shown(name.c_str()).c_str());
}

// The folder part of a Windows path, with its last separator ("" for none).
std::string folder_of(const std::string& path)
{
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Whether the private file holds the first bytes of a PDF the dead run was moving into its
// folder (a copy cut short), that PDF being still the recorded file.
bool part_of_a_move(HANDLE part, const std::string& name, const std::map<std::string, Move>& moves)
{
    for (const auto& entry : moves) {
        Identity id;
        std::string made;
        if (folder_of(entry.second.output) != folder_of(name) ||
            !parse_made(entry.second.made, &id, &made) || !root_file_name(made))
            continue;
        HANDLE whole = CreateFileA(made.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
        if (whole == INVALID_HANDLE_VALUE)
            continue;
        Identity found;
        bool part_of = identity_of(whole, &found) && found == id && same_bytes(part, whole, true);
        CloseHandle(whole);
        if (part_of)
            return true;
    }
    return false;
}

// A private name a dead run wrote down: the run died while it stood. Only a plain file goes:
// one with a second name (linked into place already) loses nothing by it; one with a single
// name goes when it is ours and holds what the run put there: nothing (a file is linked
// before it is written) or the first bytes of the PDF it was moving.
void remove_private(const std::string& name, const std::map<std::string, Move>& moves)
{
    if (!platform_is_private_name(name.c_str()) || name.find('\n') != std::string::npos)
        return;
    const DWORD kAccess = GENERIC_READ | DELETE;
    HANDLE file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    bool linked = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                  info.nNumberOfLinks >= 2;
    if (!linked) {
        CloseHandle(file);
        file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    Identity found;
    if (identity_of(file, &found) && (linked || found.size == 0 || part_of_a_move(file, name, moves)))
        delete_checked(file, found);
    CloseHandle(file);
}

// Removes the file a dead run made under name when proof(identity) holds for it: only a plain
// file of ours with one name (the owner-only open refuses the rest), not open elsewhere.
template <typename Proof>
void remove_leftover(const std::string& name, Proof proof)
{
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    Identity found;
    if (identity_of(file, &found) && proof(found))
        delete_checked(file, found);
    CloseHandle(file);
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
    std::map<std::string, Move> moves;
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
        else if (!parse_private(line, &state))
            parse_moving(line, state, &moves);
    }
    g_dead_record = file;
    // Private names first: one linked into place already is a second name of a recorded file.
    for (const auto& entry : state)
        if (entry.second[0] == kPrivate)
            remove_private(entry.first, moves);
    for (const auto& entry : state) {
        auto move = moves.find(entry.first);
        if (move != moves.end() && move->second.made == entry.second)
            settle_move(entry.first, move->second);
        else
            remove_recorded(entry.second);
    }
    g_dead_record = INVALID_HANDLE_VALUE;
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
    g_program = program;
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

bool job_record_moving(const char* name, const char* output)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return true;
    auto entry = g_record.live.find(name);
    if (entry == g_record.live.end() || output[0] == 0 || std::strchr(output, '\n') != nullptr)
        return false;
    std::string line = moving_line(name, output);
    if (!append_line(g_record, line))
        return false;
    entry->second += line;  // a record written afresh keeps the move with the file
    return true;
}

namespace {

// The live run's private names go into its record like its files.
BOOL write_private_name(void*, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    if (what == PLATFORM_PRIVATE_GONE) {
        job_record_forget(name);
        return TRUE;
    }
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return TRUE;
    std::string line = std::string(1, kPrivate) + " " + name + "\n";
    if (!platform_is_private_name(name) || std::strchr(name, '\n') != nullptr ||
        g_record.live.count(name) != 0 || !append_line(g_record, line))
        return FALSE;
    g_record.live[name] = line;
    return TRUE;
}

}  // namespace

void job_record_watch_private_names(bool watch)
{
    if (watch)
        platform_set_private_name_hook(write_private_name, nullptr);
    else
        platform_set_private_name_hook(nullptr, nullptr);
}
