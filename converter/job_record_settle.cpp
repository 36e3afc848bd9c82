// A start's settling of the records that dead runs left, and the end of a move a dead run
// began (job_record_settle.h).
#include "job_record_settle.h"

#include "file_text.h"
#include "job_record_lines.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace jobrecord {

namespace {

// What a start did with a file a dead run's record names.
enum class Settled {
    gone,        // removed, not there, or proved to be another file: its line goes
    unprovable,  // there, but nothing proves it is the run's: left, and its line kept
    busy,        // the run's, but it could not be removed now: its line kept
};

// A file that could not be opened: nothing there, or something that is no plain file of ours,
// is not the run's file; anything else (open elsewhere, a failure) may still be.
Settled unopened(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME
               ? Settled::gone
               : Settled::busy;
}

// The dead run's record being settled, through the writer a live run's record has: the private
// names of the start's own removals and moves go into it, so that a start that dies on the way
// leaves them to the next one, and it never passes a bound a start reads.
RecordLines* g_dead = nullptr;

// Writes the line for name into the dead record as the name's live line.
bool dead_line(const std::string& name, const std::string& line)
{
    if (g_dead == nullptr || !append_line(*g_dead, name, line))
        return false;
    g_dead->live[name] = line;
    return true;
}

// Name is gone (or kept as a result): it leaves the dead record.
void dead_gone(const std::string& name)
{
    if (g_dead != nullptr)
        strike_off(*g_dead, name);
}

struct DeadRecordNames {
    const Identity* taken;  // the checked file a delete takes to its private name
};

// A checked file taken to a private name is written down with its identity, size and time, so
// that the next start can prove it on any file system; a private file taken to another is
// written down as a private name, proved as the first one was.
BOOL write_dead_record_name(void* context, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    const auto* names = static_cast<const DeadRecordNames*>(context);
    if (std::strchr(name, '\n') != nullptr)
        return FALSE;
    if (what == PLATFORM_PRIVATE_GONE) {
        dead_gone(name);
        return TRUE;
    }
    return dead_line(name, what == PLATFORM_PRIVATE_TAKEN && names->taken != nullptr
                               ? written_line(name, *names->taken)
                               : private_line(name));
}

// Deletes exactly the file open through file, whose identity is found; its private name on
// the way is written into the dead record first (as a private name when the file is one). False
// with the error set.
bool delete_checked(HANDLE file, const Identity& found, bool privateFile)
{
    DeadRecordNames names{privateFile ? nullptr : &found};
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
Settled delete_and_close(HANDLE file, const Identity& found, DWORD* error, bool privateFile = false)
{
    bool deleted = delete_checked(file, found, privateFile);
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
    dead_gone(name);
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

// Removes the private name of a file of ours linked into place already, even while another
// program has the file open (a printing side's look at the lock file): the file keeps its
// other name. The name it passes through on the way goes into the dead record as a private one.
Settled remove_second_name(HANDLE file, DWORD* error)
{
    DeadRecordNames names{nullptr};
    platform_set_private_name_hook(write_dead_record_name, &names);
    BOOL removed = platform_remove_second_name(file);
    *error = GetLastError();
    platform_set_private_name_hook(nullptr, nullptr);
    CloseHandle(file);
    return removed || *error == ERROR_FILE_NOT_FOUND ? Settled::gone : Settled::busy;
}

// A private name a dead run wrote down: the run died while it stood. Only a plain file goes:
// one with a second name (linked into place already) loses nothing by it, whoever has it open;
// one with a single name goes when it is ours and holds what the run put there: nothing (a
// file is linked before it is written) or the first bytes of the PDF it was moving. Anything
// else there is not the run's.
Settled remove_private(const std::string& name, const std::map<std::string, Move>& moves, DWORD* error)
{
    if (!platform_is_private_name(name.c_str()) || name.find('\n') != std::string::npos)
        return Settled::gone;
    const DWORD kAccess = GENERIC_READ | DELETE;
    HANDLE file = CreateFileA(name.c_str(), kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return unopened(*error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool linked = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                  info.nNumberOfLinks >= 2;
    if (linked)
        return remove_second_name(file, error);
    CloseHandle(file);
    file = CreateFileA(name.c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return unopened(*error);
    }
    Identity found;
    if (identity_of(file, &found) && (found.size == 0 || part_of_a_move(file, name, moves)))
        return delete_and_close(file, found, error, true);
    CloseHandle(file);
    return Settled::gone;
}

// A file the dead run made under the name: still the file whose identity it wrote down (with
// made_proof), or, when it died before that, an empty one the file system says was made just
// after the intent (nothing is written to a file before its identity; a file that held the name
// before, or came long after, is another's); the second proof is never given where the file
// system keeps no creation times. A private name a start took a file to is settled wherever it
// stands, by the same proofs.
Settled settle_entry(const Entry& entry, DWORD* error)
{
    if (!recorded_file_name(entry.name))
        return Settled::gone;
    if (entry.kind == kMade || entry.kind == kWritten)
        return remove_leftover(entry.name, [&entry](const Identity& found) { return made_proof(entry, found); },
                               error);
    if (entry.kind == kIntent) {
        const uint64_t intended = entry.intended;
        return remove_leftover(entry.name, [intended](const Identity& found) { return intent_proof(intended, found); },
                               error);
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

// Names a record this start leaves as it is, with why.
void report_left(const char* program, const char* path, const char* why)
{
    std::fprintf(stderr, "%s: the job record %s %s\n", program, path, why);
}

// What a dead record's lines say: the latest line of each name, and the moves no later line
// came after.
struct DeadState {
    std::map<std::string, Entry> latest;
    std::map<std::string, Move> moves;
    std::map<std::string, std::string> lines;      // the latest line of each name, as written
    std::map<std::string, std::string> moveLines;  // the line of each move, as written
    DWORD end = 0;                                 // the bytes of its whole lines
};

// Reads the lines of text into *state; false (named) when they name more files than a run's
// record ever holds.
bool read_state(const char* program, const char* path, const std::string& text, DeadState* state)
{
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        state->end = static_cast<DWORD>(end + 1);
        Entry entry;
        const std::string line = text.substr(start, end - start);
        if (!parse_line(line, &entry))
            continue;
        if (entry.kind == kMoving) {
            // A move of a file as it stood when it was written down.
            auto made = state->latest.find(entry.name);
            if (made != state->latest.end() && (made->second.kind == kMade || made->second.kind == kWritten)) {
                state->moves[entry.name] = Move{made->second, entry.output};
                state->moveLines[entry.name] = line + "\n";
            }
            continue;
        }
        state->moves.erase(entry.name);
        state->latest[entry.name] = entry;
        state->lines[entry.name] = line + "\n";
        if (state->latest.size() > kJobRecordMaxNames) {
            char why[120];
            std::snprintf(why, sizeof why, "names more files than a run's record ever holds (%u names); it is left alone",
                          unsigned(kJobRecordMaxNames));
            report_left(program, path, why);
            return false;
        }
    }
    return true;
}

// Settles every file the dead record names, private names first (one linked into place
// already is a second name of a recorded file); false when any of them stays.
bool settle_files(const char* program, HANDLE record, const DeadState& state)
{
    // The record as its writer sees it: every name with a line, the live lines of the files
    // still to settle (a move with the file), whole lines only (a line cut short is dropped).
    RecordLines dead;
    dead.file = record;
    dead.end = state.end;
    for (const auto& named : state.latest) {
        dead.named.insert(named.first);
        if (named.second.kind == kGone)
            continue;
        auto move = state.moveLines.find(named.first);
        dead.live[named.first] =
            state.lines.at(named.first) + (move != state.moveLines.end() ? move->second : std::string());
    }
    DWORD high = 0;
    if (GetFileSize(record, &high) != dead.end || high != 0)
        cut_record(record, dead.end);
    bool kept = false;
    g_dead = &dead;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& named : state.latest) {
            if ((named.second.kind == kPrivate) != (pass == 0))
                continue;
            DWORD error = 0;
            auto move = state.moves.find(named.first);
            Settled how = pass == 0 ? remove_private(named.first, state.moves, &error)
                          : move != state.moves.end() ? settle_move(program, named.first, move->second, &error)
                                                      : settle_entry(named.second, &error);
            if (how != Settled::gone) {
                kept = true;
                report_kept(program, named.first, how, error);
            } else {
                dead.live.erase(named.first);  // not the run's any more: no line is owed
            }
        }
    }
    g_dead = nullptr;
    return !kept;
}

const char kSettledEnough[] = "is left for a later start: this start has settled as much as it may";

}  // namespace

DeadRecord settle_dead_record(const char* program, const char* path, HANDLE file, StartBudget* budget)
{
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const uint64_t held = time_value(high, low);  // a larger record is named below, unread
    if (budget->bytes > 0 && held <= kMaxRecordBytes && budget->bytes + held > kStartBytes) {
        report_left(program, path, kSettledEnough);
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
    DeadState state;
    if (!read_state(program, path, text, &state))
        return DeadRecord::left;
    if (budget->names > 0 && budget->names + state.latest.size() > kStartNames) {
        report_left(program, path, kSettledEnough);
        return DeadRecord::left;
    }
    budget->names += state.latest.size();
    if (!settle_files(program, file, state))
        return DeadRecord::kept;
    return cut_record(file, 0) ? DeadRecord::empty : DeadRecord::left;
}

}  // namespace jobrecord
