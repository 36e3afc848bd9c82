// Path and file helpers shared by both character builds of the converters: kestin keeps its
// paths in UTF-16 (WCHAR), kestin9x in the ANSI code page (char). Each helper has one overload
// per character type, so the page and job code is written once as a template over Char.
#ifndef KESTIN_CONVERTER_PATHS_H
#define KESTIN_CONVERTER_PATHS_H

#include "file_text.h"
#include "win32.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Length of a 0-terminated path in units.
size_t path_length(const WCHAR* path);
size_t path_length(const char* path);

// Copies src (with its 0) into dst of size units. When src does not fit nothing is cut:
// dst is left empty and the result is false.
template <typename Char>
bool path_copy(Char* dst, size_t size, const Char* src)
{
    if (size == 0)
        return false;
    size_t length = path_length(src);
    if (length >= size) {
        dst[0] = 0;
        return false;
    }
    for (size_t i = 0; i <= length; ++i)
        dst[i] = src[i];
    return true;
}

// The 8-bit form of a path: UTF-16 converted whole through the ANSI code page (ill-formed text
// is refused, never cut), 8-bit text as it is. Empty when it cannot be converted.
std::string path_to_ansi(const WCHAR* path);
std::string path_to_ansi(const char* path);

// The host path that FreeImage and the PDF library take for a converter path: its 8-bit form
// through the platform's one drive mapping. Empty when the path cannot be converted or mapped.
std::string path_to_host(const WCHAR* path);
std::string path_to_host(const char* path);

// The file services in the build's character type.
BOOL path_delete(const WCHAR* path);
BOOL path_delete(const char* path);
BOOL path_move(const WCHAR* from, const WCHAR* to);
BOOL path_move(const char* from, const char* to);
// A new file opened for reading and writing, never an existing one (CREATE_NEW), with further
// flags (FILE_FLAG_OWNER_ONLY); the handle is INVALID_HANDLE_VALUE on failure, with the reason
// in GetLastError.
HANDLE path_create_new(const WCHAR* path, DWORD flags = 0);
HANDLE path_create_new(const char* path, DWORD flags = 0);

// An existing plain or special file opened for reading, shared only with other readers (a
// file still being written is not taken); INVALID_HANDLE_VALUE on failure.
HANDLE path_open_read(const WCHAR* path);
HANDLE path_open_read(const char* path);

// Creates a temporary file in the root folder of the current drive named prefix, a signed
// 32-bit decimal number and suffix (e.g. "\qvtemp", "1234", ".png"). The number starts at the
// tick count and is bumped while a file of that name exists, so no file is ever overwritten:
// not one of another job or program, nor one left from an earlier run. The name goes into
// name (size units); the result is the open handle, or INVALID_HANDLE_VALUE when no name
// could be had (name is then empty). The file is owner-only and made under the job record
// (job_record.h): written down before it exists, so a run that dies leaves it for the next
// start to remove; it leaves the record through temp_file_delete or temp_file_forget.
HANDLE create_temp_file(const char* prefix, const char* suffix, WCHAR* name, size_t size);
HANDLE create_temp_file(const char* prefix, const char* suffix, char* name, size_t size);

// A file of the current drive's root folder as standard error names it (file_text.h).
std::string root_file_shown(const WCHAR* name);

// Deletes a file create_temp_file made; once it is gone it leaves the job record.
BOOL temp_file_delete(const WCHAR* name);
BOOL temp_file_delete(const char* name);
// Moves a file create_temp_file made to output (never replacing a file there) under the job
// record: the move is written down first, and a move to another file system copies through a
// private name in output's folder that is written down too, so a run that dies on the way
// leaves either no file or the whole one at output, and the file itself for the next start to
// finish the move with. FALSE when it was not moved (also when the move cannot be written
// down); the file stays in the record either way, for temp_file_forget.
BOOL temp_file_move(const WCHAR* name, const WCHAR* output);
BOOL temp_file_move(const char* name, const char* output);
// A file create_temp_file made stays as a result (moved to its output path, or kept in the
// root folder because the output path was taken): it leaves the job record.
void temp_file_forget(const WCHAR* name);
void temp_file_forget(const char* name);
// A file create_temp_file made is written whole (file is its handle, still open): its size and
// modification time go into the job record, so that a start can prove it is this run's file
// even where the file system keeps no creation times.
void temp_file_written(const WCHAR* name, HANDLE file);
void temp_file_written(const char* name, HANDLE file);

// How many numbers create_temp_file tries before it gives up.
constexpr uint32_t kTempNameAttempts = 65536;

#endif  // KESTIN_CONVERTER_PATHS_H
