// The job record: what a converter made, written down before it is made, and the removal of
// what a dead run left.
#include "job_record.h"

#include "file_text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Lines of a record, each ended by LF; a line cut short by a failed write is no entry.
//   "i TH TL NAME"                        the file is about to be made, at system time TH:TL
//   "m V IH IL CH CL NAME"                it was made: volume, file index, creation time
//   "w V IH IL CH CL SH SL MH ML NAME"    it is written: identity, size, modification time
//   "g NAME"                              it is gone, was never made, or stays as a result
//   "p NAME"                              a private name the platform is about to make on a
//                                         file's way
//   "v NAME\tOUTPUT"                      the made file NAME is about to be moved to OUTPUT
// Numbers are hexadecimal; the latest line of a name tells its state.
constexpr char kIntent = 'i';
constexpr char kMade = 'm';
constexpr char kWritten = 'w';
constexpr char kGone = 'g';
constexpr char kPrivate = 'p';
constexpr char kMoving = 'v';

// The most a run's record holds (see kJobRecordMaxBytes): each file is named by at most four
// lines that take at most 256 bytes together (our names are short: "\qvtemp", a 32-bit
// number and a suffix; the written line, the longest, is 106 bytes). A record that keeps files
// of earlier jobs is written afresh from its live entries before it would pass this. A larger
// record is no run's: it is named and left alone, and a start never reads more.
constexpr DWORD kMaxRecordBytes = kJobRecordMaxBytes;

// What one start settles at most, so that it costs a fraction of a second whatever the slots
// hold: four records of a run's largest size, or two of its most names (each file named costs
// a look at the file; four whole jobs of 4097 files fit). A dead record past it stays for a
// later start.
constexpr uint64_t kStartBytes = 4u * uint64_t(kJobRecordMaxBytes);
constexpr size_t kStartNames = 2u * kJobRecordMaxNames;

// What a start has settled so far.
struct StartBudget {
    uint64_t bytes = 0;
    size_t names = 0;
};

// A run that died between making a file and writing down its identity made it within this
// time (in 100 ns units) after the intent: one second, where the run takes microseconds.
constexpr uint64_t kMakingWindow = 10000000u;

uint64_t time_value(DWORD high, DWORD low)
{
    return (uint64_t(high) << 32) | low;
}

struct Identity {
    DWORD volume, indexHigh, indexLow, createdHigh, createdLow;
    uint64_t size;      // not part of what names the file
    uint64_t modified;  // nor this

    bool operator==(const Identity& o) const
    {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow &&
               createdHigh == o.createdHigh && createdLow == o.createdLow;
    }
    bool has_creation_time() const { return createdHigh != 0 || createdLow != 0; }
};

bool identity_of(HANDLE file, Identity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    *identity = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                         info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime,
                         time_value(info.nFileSizeHigh, info.nFileSizeLow),
                         time_value(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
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
    std::string program;                      // for the lines on standard error
    std::string path;                         // the record's Windows path
    DWORD end = 0;                            // bytes of whole lines written
    std::map<std::string, std::string> live;  // name -> its latest line, for every file not gone
    std::set<std::string> named;              // every name with a line in the record as it stands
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

// Appends one line as it is; false (the record as it was, the write's error kept) when it
// cannot be written.
bool put_line(Record& record, const std::string& line)
{
    if (write_text(record.file, line)) {
        record.end += static_cast<DWORD>(line.size());
        return true;
    }
    DWORD error = GetLastError();
    cut_record(record.file, record.end);
    SetLastError(error);
    return false;
}

// Writes the record afresh from its live entries, which takes no more room than it had: the
// way out when a full disk refuses a line that strikes a file off, and when old lines would
// take a long-lived record past its bound.
void rewrite_record(Record& record)
{
    record.end = 0;
    record.named.clear();
    if (!cut_record(record.file, 0))
        return;
    std::string lines;
    for (const auto& entry : record.live)
        lines += entry.second;
    if (put_line(record, lines))
        for (const auto& entry : record.live)
            record.named.insert(entry.first);
}

// Whether the line for name fits within both bounds a start reads a record by: its bytes and
// the names it holds.
bool fits(const Record& record, const std::string& name, const std::string& line)
{
    return record.end + line.size() <= kMaxRecordBytes &&
           (record.named.size() < kJobRecordMaxNames || record.named.count(name) != 0);
}

// Appends the line for name, writing the record afresh from its live entries first when the
// line would take it past a bound.
bool append_line(Record& record, const std::string& name, const std::string& line)
{
    if (!fits(record, name, line))
        rewrite_record(record);
    if (!fits(record, name, line)) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    if (!put_line(record, line))
        return false;
    record.named.insert(name);
    return true;
}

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

std::string intent_line(const std::string& name)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char fields[40];
    std::snprintf(fields, sizeof fields, "%c %x %x ", kIntent, unsigned(now.dwHighDateTime),
                  unsigned(now.dwLowDateTime));
    return fields + name + "\n";
}

std::string made_line(const std::string& name, const Identity& id)
{
    char fields[80];
    std::snprintf(fields, sizeof fields, "%c %x %x %x %x %x ", kMade, unsigned(id.volume),
                  unsigned(id.indexHigh), unsigned(id.indexLow), unsigned(id.createdHigh),
                  unsigned(id.createdLow));
    return fields + name + "\n";
}

std::string written_line(const std::string& name, const Identity& id)
{
    char fields[120];
    std::snprintf(fields, sizeof fields, "%c %x %x %x %x %x %x %x %x %x ", kWritten,
                  unsigned(id.volume), unsigned(id.indexHigh), unsigned(id.indexLow),
                  unsigned(id.createdHigh), unsigned(id.createdLow), unsigned(id.size >> 32),
                  unsigned(id.size & 0xFFFFFFFFu), unsigned(id.modified >> 32),
                  unsigned(id.modified & 0xFFFFFFFFu));
    return fields + name + "\n";
}

// One line as read back.
struct Entry {
    char kind = 0;
    std::string name;
    Identity id{};          // made, written
    uint64_t intended = 0;  // intent
    std::string output;     // moving
};

// Reads count hexadecimal fields after the kind and a blank, then the name.
bool parse_fields(const std::string& line, unsigned* values, int count, std::string* name)
{
    size_t at = 2;
    for (int k = 0; k < count; ++k) {
        size_t blank = line.find(' ', at);
        if (blank == std::string::npos || blank == at || blank - at > 8)
            return false;
        values[k] = 0;
        for (size_t i = at; i < blank; ++i) {
            int digit = std::isdigit(static_cast<unsigned char>(line[i])) ? line[i] - '0'
                        : line[i] >= 'a' && line[i] <= 'f'                ? line[i] - 'a' + 10
                                                                          : -1;
            if (digit < 0)
                return false;
            values[k] = values[k] * 16u + unsigned(digit);
        }
        at = blank + 1;
    }
    *name = line.substr(at);
    return !name->empty();
}

bool parse_intent(const std::string& line, Entry* entry)
{
    unsigned v[2];
    if (!parse_fields(line, v, 2, &entry->name))
        return false;
    entry->intended = time_value(v[0], v[1]);
    return true;
}

bool parse_made(const std::string& line, Entry* entry)
{
    unsigned v[5];
    if (!parse_fields(line, v, 5, &entry->name))
        return false;
    entry->id = Identity{v[0], v[1], v[2], v[3], v[4], 0, 0};
    return true;
}

bool parse_written(const std::string& line, Entry* entry)
{
    unsigned v[9];
    if (!parse_fields(line, v, 9, &entry->name))
        return false;
    entry->id = Identity{v[0], v[1], v[2], v[3], v[4], time_value(v[5], v[6]), time_value(v[7], v[8])};
    return true;
}

bool parse_gone(const std::string& line, Entry* entry)
{
    entry->name = line.substr(2);
    return !entry->name.empty();
}

// A private name, only of the platform's own shape.
bool parse_private(const std::string& line, Entry* entry)
{
    entry->name = line.substr(2);
    return platform_is_private_name(entry->name.c_str()) != FALSE;
}

// The file and the output path it was about to be moved to.
bool parse_moving(const std::string& line, Entry* entry)
{
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab <= 2 || tab + 1 >= line.size())
        return false;
    entry->name = line.substr(2, tab - 2);
    entry->output = line.substr(tab + 1);
    return true;
}

// The kinds of line a record holds, and how each is read.
struct LineKind {
    char kind;
    bool (*parse)(const std::string& line, Entry* entry);
};
const LineKind kLineKinds[] = {
    {kIntent, parse_intent},
    {kMade, parse_made},
    {kWritten, parse_written},
    {kGone, parse_gone},
    {kPrivate, parse_private},
    {kMoving, parse_moving},
};

bool parse_line(const std::string& line, Entry* entry)
{
    if (line.size() < 3 || line[1] != ' ')
        return false;
    for (const LineKind& k : kLineKinds)
        if (k.kind == line[0] && k.parse(line, entry)) {
            entry->kind = k.kind;
            return true;
        }
    return false;
}


std::string gone_line(const std::string& name)
{
    return std::string(1, kGone) + " " + name + "\n";
}

std::string private_line(const std::string& name)
{
    return std::string(1, kPrivate) + " " + name + "\n";
}

std::string moving_line(const std::string& name, const std::string& output)
{
    return std::string(1, kMoving) + " " + name + "\t" + output + "\n";
}

// What a start did with a file a dead run's record names.
enum class Settled {
    gone,        // removed, not there, or proved to be another file: its line goes
    unprovable,  // there, but nothing proves it is the run's: left, and its line kept
    busy,        // the run's, but it could not be removed now: its line kept
};

// What the proof says of the file found under a name.
enum class Proof { ours, another, unknown };

// A file that could not be opened: nothing there, or something that is no plain file of ours,
// is not the run's file; anything else (open elsewhere, a failure) may still be.
Settled unopened(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME
               ? Settled::gone
               : Settled::busy;
}

// Whether found is the file that a made or written line names: volume, file index and creation
// time. Where the file system keeps no creation times, volume and file index name a file only
// until it is deleted (the next new file may get them): the file must then also have the size
// and modification time written down once it was written.
Proof made_proof(const Entry& entry, const Identity& found)
{
    const Identity& id = entry.id;
    if (!(found == id))
        return Proof::another;
    if (id.has_creation_time())
        return Proof::ours;
    if (entry.kind != kWritten)
        return Proof::unknown;
    return found.size == id.size && found.modified == id.modified ? Proof::ours : Proof::another;
}

// The dead run's record being settled: the private names of the start's own removals and
// moves go into it, so that a start that dies on the way leaves them to the next one.
HANDLE g_dead_record = INVALID_HANDLE_VALUE;

bool append_dead_line(const std::string& line)
{
    return g_dead_record != INVALID_HANDLE_VALUE &&
           SetFilePointer(g_dead_record, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
           write_text(g_dead_record, line);
}

struct DeadRecordNames {
    const Identity* taken;  // the checked file a delete takes to its private name
};

// A checked file taken to a private name is written down with its identity, size and time, so
// that the next start can prove it on any file system.
BOOL write_dead_record_name(void* context, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    const auto* names = static_cast<const DeadRecordNames*>(context);
    if (std::strchr(name, '\n') != nullptr)
        return FALSE;
    std::string line = what == PLATFORM_PRIVATE_GONE ? gone_line(name)
                       : what == PLATFORM_PRIVATE_TAKEN && names->taken != nullptr
                           ? written_line(name, *names->taken)
                           : private_line(name);
    return append_dead_line(line);
}

// Deletes exactly the file open through file, whose identity is found; its private name on
// the way is written into the dead record first. False with the error set.
bool delete_checked(HANDLE file, const Identity& found)
{
    DeadRecordNames names{&found};
    platform_set_private_name_hook(write_dead_record_name, &names);
    FILE_DISPOSITION_INFO dispose{TRUE};
    BOOL deleted = SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    DWORD error = GetLastError();
    platform_set_private_name_hook(nullptr, nullptr);
    SetLastError(error);
    return deleted != FALSE;
}

// Deletes the checked file and closes its handle; a file no longer at its name (another took
// it meanwhile) is not the run's any more.
Settled delete_and_close(HANDLE file, const Identity& found, DWORD* error)
{
    bool deleted = delete_checked(file, found);
    *error = GetLastError();
    CloseHandle(file);
    return deleted || *error == ERROR_FILE_NOT_FOUND ? Settled::gone : Settled::busy;
}

// Opens a file a dead run's record names, for its check and its removal through the same
// handle: only a plain file of ours with one name (the owner-only open refuses the rest), not
// open elsewhere. False when it cannot be opened or looked at, *settled saying what that
// means for its line and *error why.
bool open_recorded(const std::string& name, HANDLE* file, Identity* found, Settled* settled, DWORD* error)
{
    *file = CreateFileA(name.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (*file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        *settled = unopened(*error);
        return false;
    }
    if (!identity_of(*file, found)) {
        *error = GetLastError();
        CloseHandle(*file);
        *settled = Settled::busy;
        return false;
    }
    return true;
}

// Removes the file a dead run made under name when proof(identity) says it is that file,
// through the handle it was checked by. *error says why a file was not removed.
template <typename ProofOf>
Settled remove_leftover(const std::string& name, ProofOf proof, DWORD* error)
{
    HANDLE file;
    Identity found;
    Settled settled;
    if (!open_recorded(name, &file, &found, &settled, error))
        return settled;
    Proof said = proof(found);
    if (said == Proof::ours)
        return delete_and_close(file, found, error);
    CloseHandle(file);
    return said == Proof::another ? Settled::gone : Settled::unprovable;
}

// A move a dead run wrote down: the line of the file as it stood then, and the output path.
struct Move {
    Entry made;
    std::string output;
};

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
Settled settle_move(const char* program, const std::string& name, const Move& move, DWORD* error)
{
    if (!root_file_name(name))
        return Settled::gone;
    HANDLE file;
    Identity found;
    Settled settled;
    if (!open_recorded(name, &file, &found, &settled, error))
        return settled;
    Proof said = made_proof(move.made, found);
    if (said != Proof::ours) {
        CloseHandle(file);
        return said == Proof::another ? Settled::gone : Settled::unprovable;
    }
    if (same_bytes_as(file, move.output))
        return delete_and_close(file, found, error);
    CloseHandle(file);
    DeadRecordNames names{nullptr};
    platform_set_private_name_hook(write_dead_record_name, &names);
    BOOL moved = MoveFileA(name.c_str(), move.output.c_str());
    const DWORD moveError = GetLastError();
    platform_set_private_name_hook(nullptr, nullptr);
    if (!moved)
        std::fprintf(stderr, "%s: the PDF for %s stays as %s: %s\n", program, move.output.c_str(),
                     root_file_shown(name.c_str()).c_str(), move_failure_text(moveError).c_str());
    // Moved or kept in the root folder as a result, the PDF leaves the record.
    append_dead_line(gone_line(name));
    return Settled::gone;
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
        if (folder_of(entry.second.output) != folder_of(name) || !root_file_name(entry.first))
            continue;
        HANDLE whole = CreateFileA(entry.first.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
        if (whole == INVALID_HANDLE_VALUE)
            continue;
        Identity found;
        bool part_of = identity_of(whole, &found) && made_proof(entry.second.made, found) == Proof::ours &&
                       same_bytes(part, whole, true);
        CloseHandle(whole);
        if (part_of)
            return true;
    }
    return false;
}

// A private name a dead run wrote down: the run died while it stood. Only a plain file goes:
// one with a second name (linked into place already) loses nothing by it; one with a single
// name goes when it is ours and holds what the run put there: nothing (a file is linked
// before it is written) or the first bytes of the PDF it was moving. Anything else there is
// not the run's.
Settled remove_private(const std::string& name, const std::map<std::string, Move>& moves, DWORD* error)
{
    if (!platform_is_private_name(name.c_str()) || name.find('\n') != std::string::npos)
        return Settled::gone;
    const DWORD kAccess = GENERIC_READ | DELETE;
    HANDLE file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return unopened(*error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool linked = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                  info.nNumberOfLinks >= 2;
    if (!linked) {
        CloseHandle(file);
        file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            *error = GetLastError();
            return unopened(*error);
        }
    }
    Identity found;
    if (identity_of(file, &found) && (linked || found.size == 0 || part_of_a_move(file, name, moves)))
        return delete_and_close(file, found, error);
    CloseHandle(file);
    return Settled::gone;
}

// A file the dead run made under the name: still the file whose identity it wrote down (with
// made_proof), or, when it died before that, an empty one the file system says was made just
// after the intent (nothing is written to a file before its identity; a file that held the name
// before, or came long after, is another's); the second proof is never given where the file
// system keeps no creation times.
Settled settle_entry(const Entry& entry, DWORD* error)
{
    if (!root_file_name(entry.name))
        return Settled::gone;
    if (entry.kind == kMade || entry.kind == kWritten)
        return remove_leftover(entry.name, [&entry](const Identity& found) { return made_proof(entry, found); },
                               error);
    if (entry.kind == kIntent) {
        const uint64_t intended = entry.intended;
        return remove_leftover(entry.name, [intended](const Identity& found) {
            if (found.size != 0)
                return Proof::another;
            if (!found.has_creation_time())
                return Proof::unknown;
            uint64_t created = time_value(found.createdHigh, found.createdLow);
            return created >= intended && created - intended <= kMakingWindow ? Proof::ours : Proof::another;
        }, error);
    }
    return Settled::gone;
}

// Names a file a start left where it stands, with why.
void report_kept(const char* program, const std::string& name, Settled settled, DWORD error)
{
    std::string shown = root_file_name(name) ? root_file_shown(name.c_str()) : name;
    if (settled == Settled::unprovable) {
        std::fprintf(stderr,
                     "%s: %s, left by a run that died, stays: its file system keeps no creation "
                     "times, and nothing else proves it is that run's file\n",
                     program, shown.c_str());
    } else {
        std::fprintf(stderr, "%s: %s, left by a run that died, stays for a later start: %s (error %u)\n",
                     program, shown.c_str(), file_error_text(error), static_cast<unsigned>(error));
    }
}

// At most kMaxRecordBytes of a record; false when it cannot be read, *tooLarge when it holds
// more (nothing is read then).
bool read_record(HANDLE file, std::string* text, uint64_t* size, bool* tooLarge)
{
    *tooLarge = false;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return false;
    *size = time_value(high, low);
    if (*size > kMaxRecordBytes) {
        *tooLarge = true;
        return false;
    }
    text->assign(static_cast<size_t>(*size), '\0');
    DWORD done = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        (*size > 0 && !ReadFile(file, &(*text)[0], low, &done, nullptr)))
        return false;
    text->resize(done);
    return true;
}

// What a start made of a dead run's record.
enum class DeadRecord {
    empty,      // every file it named is gone: emptied, free for this run
    kept,       // it keeps the lines of files still there, for a later start
    left,       // it cannot be read, is no run's, or waits for a later start: left as it is
};

// Removes what a dead run's record names. The record is emptied when no file of it is left;
// otherwise it stays as it is, so that the next start tries the rest again. A record that
// cannot be read, that is larger or names more files than a run's, or that would take this
// start past its budget stays as it is too: no file is taken from it.
DeadRecord settle_dead_record(const char* program, const char* path, HANDLE file, StartBudget* budget)
{
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const uint64_t held = time_value(high, low);  // a larger record is named below, unread
    if (budget->bytes > 0 && held <= kMaxRecordBytes && budget->bytes + held > kStartBytes) {
        std::fprintf(stderr, "%s: the job record %s is left for a later start: this start has "
                             "settled as much as it may\n",
                     program, path);
        return DeadRecord::left;
    }
    std::string text;
    uint64_t size = 0;
    bool tooLarge = false;
    if (!read_record(file, &text, &size, &tooLarge)) {
        if (tooLarge)
            std::fprintf(stderr,
                         "%s: the job record %s holds %llu bytes, more than a run writes (%u); it "
                         "is left alone\n",
                         program, path, static_cast<unsigned long long>(size), unsigned(kMaxRecordBytes));
        return DeadRecord::left;
    }
    budget->bytes += size;
    std::map<std::string, Entry> state;  // name -> latest line
    std::map<std::string, Move> moves;   // name -> its move, while no later line came
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        Entry entry;
        if (!parse_line(text.substr(start, end - start), &entry))
            continue;
        if (entry.kind == kMoving) {
            // A move of a file as it stood when it was written down.
            auto made = state.find(entry.name);
            if (made != state.end() && (made->second.kind == kMade || made->second.kind == kWritten))
                moves[entry.name] = Move{made->second, entry.output};
            continue;
        }
        moves.erase(entry.name);
        state[entry.name] = entry;
        if (state.size() > kJobRecordMaxNames) {
            std::fprintf(stderr, "%s: the job record %s names more files than a run's record ever "
                                 "holds (%u names); it is left alone\n",
                         program, path, unsigned(kJobRecordMaxNames));
            return DeadRecord::left;
        }
    }
    if (budget->names > 0 && budget->names + state.size() > kStartNames) {
        std::fprintf(stderr, "%s: the job record %s is left for a later start: this start has "
                             "settled as much as it may\n",
                     program, path);
        return DeadRecord::left;
    }
    budget->names += state.size();
    bool kept = false;
    auto settled = [&](const std::string& name, Settled how, DWORD error) {
        if (how != Settled::gone) {
            kept = true;
            report_kept(program, name, how, error);
        }
    };
    g_dead_record = file;
    // Private names first: one linked into place already is a second name of a recorded file.
    for (const auto& named : state) {
        DWORD error = 0;
        if (named.second.kind == kPrivate) {
            Settled how = remove_private(named.first, moves, &error);
            settled(named.first, how, error);
        }
    }
    for (const auto& named : state) {
        if (named.second.kind == kPrivate)
            continue;
        DWORD error = 0;
        auto move = moves.find(named.first);
        Settled how = move != moves.end() ? settle_move(program, named.first, move->second, &error)
                                          : settle_entry(named.second, &error);
        settled(named.first, how, error);
    }
    g_dead_record = INVALID_HANDLE_VALUE;
    if (kept)
        return DeadRecord::kept;
    return cut_record(file, 0) ? DeadRecord::empty : DeadRecord::left;
}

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
            error = 0;
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME)
        std::fprintf(stderr, "%s: the job record %s is not a plain file of ours; it is left alone\n",
                     program, path);
    else if (error == 0)
        std::fprintf(stderr, "%s: the job record %s cannot be opened: access is denied (error %u); it is left alone\n",
                     program, path, static_cast<unsigned>(ERROR_ACCESS_DENIED));
    else
        std::fprintf(stderr, "%s: the job record %s cannot be opened: %s (error %u); it is left alone\n",
                     program, path, file_error_text(error), static_cast<unsigned>(error));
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
    HANDLE mine = INVALID_HANDLE_VALUE;
    std::string minePath;
    std::string failure;  // why this run has no record, when it has none
    const DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY;
    char first[MAX_PATH] = "";
    char last[MAX_PATH] = "";
    StartBudget budget;
    for (int slot = 0; slot < kJobRecordSlots; ++slot) {
        char path[MAX_PATH];
        if (!job_record_path(program, slot, path, sizeof path)) {
            if (slot == 0)
                failure = "the Windows directory's path is too long";
            break;
        }
        if (slot == 0)
            std::snprintf(first, sizeof first, "%s", path);
        std::snprintf(last, sizeof last, "%s", path);
        // Held with exclusive sharing: a record that opens belongs to no live run.
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  kFlags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                if (mine == INVALID_HANDLE_VALUE) {
                    mine = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       kFlags, nullptr);
                    if (mine != INVALID_HANDLE_VALUE) {
                        minePath = path;
                    } else if (failure.empty()) {
                        DWORD made = GetLastError();
                        failure = std::string(path) + " cannot be made: " + file_error_text(made) +
                                  " (error " + std::to_string(made) + ")";
                    }
                }
            } else if (error != ERROR_SHARING_VIOLATION && error != ERROR_PATH_NOT_FOUND) {
                report_unusable_slot(program, path, error);
            }
            continue;
        }
        // A record that keeps lines of files still there, or is not read, stays as it is:
        // only an emptied one becomes this run's.
        if (settle_dead_record(program, path, file, &budget) != DeadRecord::empty) {
            CloseHandle(file);
            continue;
        }
        if (mine == INVALID_HANDLE_VALUE) {
            mine = file;
            minePath = path;
        } else {
            CloseHandle(file);
        }
    }
    // Started either way: without a record of its own the run makes no file at all.
    g_record.started = true;
    g_record.program = program;
    g_record.path = minePath;
    g_record.end = 0;
    g_record.live.clear();
    g_record.named.clear();
    if (mine != INVALID_HANDLE_VALUE && !cut_record(mine, 0)) {
        DWORD error = GetLastError();
        failure = minePath + " cannot be emptied: " + file_error_text(error) + " (error " +
                  std::to_string(error) + ")";
        CloseHandle(mine);
        mine = INVALID_HANDLE_VALUE;
    }
    g_record.file = mine;
    if (mine == INVALID_HANDLE_VALUE && why != nullptr) {
        if (failure.empty())
            failure = std::string("every one of its ") + std::to_string(kJobRecordSlots) + " slots, " +
                      first + " to " + last + ", is held by a running " + program +
                      " or cannot be used";
        *why = failure;
    }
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
    if (!root_file_name(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string line = intent_line(name);
    if (g_record.file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!append_needed_line(g_record, name, line))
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
    if (!append_needed_line(g_record, name, line))
        return false;
    g_record.live[name] = line;
    return true;
}

bool job_record_written(const char* name, HANDLE file)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started || g_record.live.count(name) == 0)
        return true;
    Identity id;
    if (!identity_of(file, &id))
        return false;
    std::string line = written_line(name, id);
    if (!append_line(g_record, name, line))
        return false;  // the made line stands: the file is still known, if less well proved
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
        g_record.named.clear();
        cut_record(g_record.file, 0);
        return;
    }
    if (!append_line(g_record, name, gone_line(name)))
        rewrite_record(g_record);
}

bool job_record_moving(const char* name, const char* output)
{
    std::lock_guard<std::mutex> guard(g_record.mutex);
    if (!g_record.started)
        return true;
    auto entry = g_record.live.find(name);
    if (entry == g_record.live.end() || output[0] == 0 || std::strchr(output, '\n') != nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string line = moving_line(name, output);
    if (!append_needed_line(g_record, name, line))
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
    if (!platform_is_private_name(name) || std::strchr(name, '\n') != nullptr ||
        g_record.live.count(name) != 0)
        return FALSE;
    std::string line = private_line(name);
    if (!append_needed_line(g_record, name, line))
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
