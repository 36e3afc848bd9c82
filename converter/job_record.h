// The job record: the files a converter makes for its jobs (prepared page images, temporary
// PDFs), each written down before it is made and struck off when it is gone or kept as a
// result, so that a run that dies leaves no copy of the printed pages for good.
//
// Each running converter holds one record of its own in the Windows directory,
// "<program>.jobrecord.<k>" (k below kJobRecordSlots), for the whole run. A record no one holds
// is one a dead run left: the next start of that program removes exactly the files it names
// that are still that run's, finishes or names a move it began, and names on standard error
// whatever stays (the record then keeps its lines for a later start). What a caller needs is
// below; the whole contract (the lines, the proofs, the bounds, the settling) is the section
// "The job record" of docs/design.md.
//
// Until job_record_start is called (tests, benchmarks) files are made and removed without a
// record. Names are the Windows names the converter made the files by, in 8-bit form.
#ifndef KESTIN_CONVERTER_JOB_RECORD_H
#define KESTIN_CONVERTER_JOB_RECORD_H

#include "win32.h"

#include <string>

// Records a program may hold at once (one per running converter of a drive).
constexpr int kJobRecordSlots = 64;

// The most bytes a run's record holds: a job's 4097 files (4096 page images and the PDF) at
// 256 bytes of live lines each (a file's latest line; the PDF's with its move), and room for a
// few long lines. A file made and removed writes six lines (intent, private name, its end,
// made, written, gone), so old lines pass this long before live ones do: the writer writes
// the record afresh from its live lines before a line would take it past. A start reads no
// larger record.
constexpr DWORD kJobRecordMaxBytes = 4097u * 256u + 64u * 1024u;

// The most names a run's record holds, struck off or not: each file brings its own and the
// private name it is made under (a PDF moved to another file system one more), so a job's 4097
// files bring 8195, and there is room for 511 more. The writer writes the record afresh
// before it would name more; a start reads no record that does.
constexpr size_t kJobRecordMaxNames = 2u * 4097u + 512u;

// Takes a free record for this run and removes what dead runs of program ("kestin",
// "kestin9x") left. False when no record could be had or made (every slot held or unusable, or
// the Windows directory cannot take one), with *why (when given) naming the record and the
// reason: the run then makes no file at all (job_record_intend refuses every one), and the
// caller says so. A record in the way that is a link, not a plain file, not ours or cannot be
// opened is left alone and named on standard error with what is wrong with it.
bool job_record_start(const char* program, std::string* why = nullptr);

// Ends the run's record: it is closed, and emptied when nothing is left in it.
void job_record_stop();

// Whether job_record_start was called and job_record_stop not since.
bool job_record_started();

// Before a file is made under name: writes the intent down. False, with the error in
// GetLastError, when it cannot be written (a line on standard error names the record and the
// error), or (ERROR_FILE_EXISTS) when a file of the record holds the name already; the file
// must then not be made.
bool job_record_intend(const char* name);

// Right after the file was made (the handle that created it): writes down its identity. False
// when that cannot be written (named on standard error, the error in GetLastError); the maker
// then removes the file again.
bool job_record_made(const char* name, HANDLE file);

// Once the maker has written the whole file (through file, before it is closed): writes down
// its size and modification time, the proof a file system without creation times needs. False
// when that cannot be written; the file is then less well proved, nothing else.
bool job_record_written(const char* name, HANDLE file);

// The file is gone, was never made, or stays as a result (a PDF kept in the root folder, or
// moved to its output path): name leaves the record.
void job_record_forget(const char* name);

// Before the file (made under the record, name) is moved to output: writes the move down, so
// that a start after a run that died on the way finishes it, or keeps the file in the root
// folder as a result and names it, but never removes it as a leftover. False when it cannot be
// written (or output cannot be held in a record line); the file must then not be moved.
bool job_record_moving(const char* name, const char* output);

// While on, the private names that the platform gives a file on its way (the making of a file,
// the copy of a move to another file system) on the calling thread are written down before
// they are made and struck off once gone, so that a start removes one a dead run left. For the
// making and moving of the record's files only.
void job_record_watch_private_names(bool watch);

// The path of record slot k of program in the Windows directory; false when it does not fit.
bool job_record_path(const char* program, int slot, char* path, size_t size);

#endif  // KESTIN_CONVERTER_JOB_RECORD_H
