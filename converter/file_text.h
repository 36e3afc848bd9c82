// How the converters word a file on standard error: what a failed file call's error means, how
// a file of the drive's root folder is shown, and why a PDF could not be moved to its output
// path. Below both the path helpers (paths.h) and the job record (job_record.h), which share it.
#ifndef KESTIN_CONVERTER_FILE_TEXT_H
#define KESTIN_CONVERTER_FILE_TEXT_H

#include "win32.h"

#include <string>

// What a failed file call's error means, in a few English words for a line on standard error
// (a static text).
const char* file_error_text(DWORD error);

// A file of the current drive's root folder ("\qvtemp5.pdf") as standard error names it, with
// its drive in front ("C:\qvtemp5.pdf"), the drive being the Windows directory's.
std::string root_file_shown(const char* name);

// Why the move of a PDF to its output path failed, for the line that names the PDF kept in the
// root folder: "the output path is taken or unusable" when a file stands there, else the
// error's text and number ("the disk is full (error 112)").
std::string move_failure_text(DWORD error);

#endif  // KESTIN_CONVERTER_FILE_TEXT_H
