// The job record's lines: their kinds and how each is written and read back, the identity of
// a file they hold, the proofs that a file found under a name is the one a line names, and the
// plain writes of a record file. Shared by the live run's writer (job_record.cpp) and a start's
// settling of dead records (job_record_settle.cpp); nothing else reads it. The record's whole
// contract is written out in docs/design.md.
#ifndef KESTIN_CONVERTER_JOB_RECORD_LINES_H
#define KESTIN_CONVERTER_JOB_RECORD_LINES_H

#include "job_record.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace jobrecord {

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

// The most bytes a record holds (kJobRecordMaxBytes): the writer writes its record afresh
// before a line would take it past this, and a start reads no larger record.
constexpr DWORD kMaxRecordBytes = kJobRecordMaxBytes;

// A run that died between making a file and writing down its identity made it within this
// time (in 100 ns units) after the intent: one second, where the run takes microseconds.
constexpr uint64_t kMakingWindow = 10000000u;

uint64_t time_value(DWORD high, DWORD low);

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

// The identity, size and modification time of the open file; false when it cannot be had.
bool identity_of(HANDLE file, Identity* identity);

// Our files lie in the root folder of the drive: "\" and a plain name. Anything else in a
// record is not taken, whoever wrote it, but a private name (platform_is_private_name) in any
// folder: the platform's own names on a file's way, beside its real name.
bool root_file_name(const std::string& name);
bool recorded_file_name(const std::string& name);

// Writes text at the file's position; false unless all of it was written.
bool write_text(HANDLE file, const std::string& text);

// Cuts the record back to its first bytes (a failed write leaves no part of a line).
bool cut_record(HANDLE file, DWORD bytes);

// A record file as its writer keeps it: the live run's own, and a dead run's while a start
// settles it (the start's own private names go into it). Every line goes in within both bounds
// a start reads a record by, its bytes and the names it holds (struck off or not); the file is
// written afresh from its live lines before a line would pass either.
struct RecordLines {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD end = 0;                            // bytes of whole lines written
    std::map<std::string, std::string> live;  // name -> its latest line, for every file not gone
    std::set<std::string> named;              // every name with a line in the record as it stands
};

// Appends one line as it is; false (the record as it was, the write's error kept) when it
// cannot be written.
bool put_line(RecordLines& record, const std::string& line);

// Writes the record afresh from its live lines, which takes no more room than it had. The
// file is overwritten in one write, what is left of the old lines blanked, and only then cut:
// a run killed on the way leaves a record that reads as the old one or the new one.
void rewrite_record(RecordLines& record);

// Appends the line for name, writing the record afresh from its live lines first when the line
// would take it past a bound; false (ERROR_DISK_FULL when no bound lets it in) when it cannot.
bool append_line(RecordLines& record, const std::string& name, const std::string& line);

// Name is gone: it leaves the live lines with a line that strikes it off (the record written
// afresh when that cannot be written), and the record is emptied once no live line is left.
void strike_off(RecordLines& record, const std::string& name);

// The lines, each with its LF.
std::string intent_line(const std::string& name);  // with the system time now
std::string made_line(const std::string& name, const Identity& id);
std::string written_line(const std::string& name, const Identity& id);
std::string gone_line(const std::string& name);
std::string private_line(const std::string& name);
std::string moving_line(const std::string& name, const std::string& output);

// One line as read back.
struct Entry {
    char kind = 0;
    std::string name;
    Identity id{};          // made, written
    uint64_t intended = 0;  // intent
    std::string output;     // moving
};

// Reads one line (without its LF); false for anything that is no whole line of a kind above.
bool parse_line(const std::string& line, Entry* entry);

// What the proof says of the file found under a name.
enum class Proof { ours, another, unknown };

// Whether found is the file that a made or written line names (see made_proof in the source).
Proof made_proof(const Entry& entry, const Identity& found);

// Whether found is the file a run that died right after writing the intent (at intended) made:
// empty, and made within kMakingWindow after it; unknown where no creation time is kept.
Proof intent_proof(uint64_t intended, const Identity& found);

}  // namespace jobrecord

#endif  // KESTIN_CONVERTER_JOB_RECORD_LINES_H
