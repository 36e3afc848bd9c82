// The job record's lines: how each kind is written and read back, and the proofs that a file
// found under a name is the one a line names (job_record_lines.h).
#include "job_record_lines.h"

#include <cctype>
#include <cstdio>

namespace jobrecord {

namespace {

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

}  // namespace

uint64_t time_value(DWORD high, DWORD low)
{
    return (uint64_t(high) << 32) | low;
}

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

bool root_file_name(const std::string& name)
{
    return name.size() > 1 && name[0] == '\\' && name.find_first_of("\\/:", 1) == std::string::npos &&
           name != "\\." && name != "\\.." && name.find('\n') == std::string::npos;
}

bool recorded_file_name(const std::string& name)
{
    return root_file_name(name) ||
           (platform_is_private_name(name.c_str()) && name.find('\n') == std::string::npos);
}

bool write_text(HANDLE file, const std::string& text)
{
    DWORD done = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
           done == text.size();
}

bool cut_record(HANDLE file, DWORD bytes)
{
    return SetFilePointer(file, static_cast<LONG>(bytes), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file);
}

bool put_line(RecordLines& record, const std::string& line)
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

void rewrite_record(RecordLines& record)
{
    std::string text;
    for (const auto& entry : record.live)
        text += entry.second;
    const DWORD old = record.end;
    if (!text.empty() && text.size() <= old) {
        // Empty lines are no entry: until the cut the file holds the live lines and blanks.
        std::string over = text;
        over.append(old - text.size(), '\n');
        if (SetFilePointer(record.file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            write_text(record.file, over) && cut_record(record.file, static_cast<DWORD>(text.size()))) {
            record.end = static_cast<DWORD>(text.size());
            record.named.clear();
            for (const auto& entry : record.live)
                record.named.insert(entry.first);
            return;
        }
    }
    // Nothing live, or the file cannot be overwritten: cut, then line by line.
    record.end = 0;
    record.named.clear();
    if (!cut_record(record.file, 0))
        return;
    for (const auto& entry : record.live) {
        if (!put_line(record, entry.second))
            return;
        record.named.insert(entry.first);
    }
}

namespace {

// Whether the line for name fits within both bounds a start reads a record by: its bytes and
// the names it holds.
bool fits(const RecordLines& record, const std::string& name, const std::string& line)
{
    return record.end + line.size() <= kMaxRecordBytes &&
           (record.named.size() < kJobRecordMaxNames || record.named.count(name) != 0);
}

}  // namespace

bool append_line(RecordLines& record, const std::string& name, const std::string& line)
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

void strike_off(RecordLines& record, const std::string& name)
{
    if (record.live.erase(name) == 0)
        return;
    if (record.live.empty()) {
        // Nothing left: the record is emptied rather than struck through.
        record.end = 0;
        record.named.clear();
        cut_record(record.file, 0);
        return;
    }
    if (!append_line(record, name, gone_line(name)))
        rewrite_record(record);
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

Proof intent_proof(uint64_t intended, const Identity& found)
{
    if (found.size != 0)
        return Proof::another;
    if (!found.has_creation_time())
        return Proof::unknown;
    uint64_t created = time_value(found.createdHigh, found.createdLow);
    return created >= intended && created - intended <= kMakingWindow ? Proof::ours : Proof::another;
}

}  // namespace jobrecord
