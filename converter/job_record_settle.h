// A start's settling of the records that dead runs left: the files they name are removed where
// they are still the files those runs made, a PDF a run was moving is moved to its output path
// or kept in the root folder and named, and whatever stays is named on standard error. Called
// by job_record_start (job_record.cpp) for every slot no live run holds; the record's whole
// contract is written out in docs/design.md.
#ifndef KESTIN_CONVERTER_JOB_RECORD_SETTLE_H
#define KESTIN_CONVERTER_JOB_RECORD_SETTLE_H

#include "job_record.h"

#include <cstdint>

namespace jobrecord {

// What one start settles at most, so that it costs a fraction of a second whatever the slots
// hold: four records of a run's largest size, or two of its most names (each name costs a look
// at the file; two whole jobs of 4097 files with their private names fit). A dead record past
// it stays for a later start.
constexpr uint64_t kStartBytes = 4u * uint64_t(kJobRecordMaxBytes);
constexpr size_t kStartNames = 2u * kJobRecordMaxNames;

// What a start has settled so far.
struct StartBudget {
    uint64_t bytes = 0;
    size_t names = 0;
};

// What a start made of a dead run's record.
enum class DeadRecord {
    empty,      // every file it named is gone: emptied, free for this run
    kept,       // it keeps the lines of files still there, for a later start
    left,       // it cannot be read, is no run's, or waits for a later start: left as it is
};

// Removes what the dead run's record open as file (at path, for the lines on standard error)
// names. The record is emptied when no file of it is left; otherwise it stays as it is, so that
// the next start tries the rest again. A record that cannot be read, that is larger or names
// more files than a run's record holds, or that would take this start past its budget stays
// as it is too: no file is taken from it.
DeadRecord settle_dead_record(const char* program, const char* path, HANDLE file, StartBudget* budget);

}  // namespace jobrecord

#endif  // KESTIN_CONVERTER_JOB_RECORD_SETTLE_H
