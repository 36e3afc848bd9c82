// The exchange file through which the page producer commands kestin: one fixed block of
// UTF-16 text fields, read and written whole under a byte-range lock. The block functions take
// the file handle and the block explicitly, so the converter and the page producer share them;
// the worker's own state (its block, its file, its job) lives in worker.cpp.
#ifndef KESTIN_CONVERTER_EXCHANGE_H
#define KESTIN_CONVERTER_EXCHANGE_H

#include "win32.h"

#include <cstdint>

#define EXCHANGE_FILE_NAME WTEXT("OrvaneSharedMem")
// kestin holds this file in the Windows directory open exclusively for its whole life: one
// kestin a drive.
#define EXCHANGE_INSTANCE_LOCK_NAME WTEXT("OrvaneSharedMem.lock")

enum : int {
    EXCHANGE_WORD_UNITS = 36,    // status, command and parameter names
    EXCHANGE_VALUE_UNITS = 256,  // parameter values
    EXCHANGE_MAX_PARAMS = 20,
};

// Status words and commands of the protocol.
#define EXCHANGE_STATUS_EXEC WTEXT("EXEC")
#define EXCHANGE_STATUS_DONE WTEXT("DONE")
#define EXCHANGE_CMD_STARTDOC WTEXT("STARTDOC")
#define EXCHANGE_CMD_CREATEPAGE WTEXT("CREATEPAGE")
#define EXCHANGE_CMD_ENDDOC WTEXT("ENDDOC")
#define EXCHANGE_CMD_QUIT WTEXT("QUIT")

struct ExchangeParam {
    WCHAR name[EXCHANGE_WORD_UNITS];
    WCHAR value[EXCHANGE_VALUE_UNITS];
};

// The block as it lies in the file at offset 0 (little-endian, as the host).
struct ExchangeBlock {
    WCHAR status[EXCHANGE_WORD_UNITS];
    WCHAR command[EXCHANGE_WORD_UNITS];
    int32_t param_count;
    ExchangeParam params[EXCHANGE_MAX_PARAMS];
};

static_assert(sizeof(ExchangeParam) == 584, "exchange parameter entry is 584 bytes");
static_assert(sizeof(ExchangeBlock) == 11828, "exchange block is 11828 bytes");
static_assert(offsetof(ExchangeBlock, param_count) == 144, "param_count at offset 144");
static_assert(offsetof(ExchangeBlock, params) == 148, "params at offset 148");

constexpr DWORD EXCHANGE_BLOCK_BYTES = sizeof(ExchangeBlock);
constexpr DWORD EXCHANGE_POLL_MS = 10;

// Full Windows path of the exchange file ("<Windows directory>\<name>") into path (MAX_PATH
// units); FALSE when it does not fit.
BOOL exchange_file_path(LPCWSTR name, LPWSTR path);

// Creates the named file in the Windows directory, emptied, owner-only and never through a
// symbolic link, then reopens it shared for reading and writing. The reopened handle, or
// INVALID_HANDLE_VALUE.
HANDLE exchange_create_file(LPCWSTR name);

// Opens an existing exchange file the way the page producer does (shared read/write, owner-only,
// no symbolic link). INVALID_HANDLE_VALUE when it is not there.
HANDLE exchange_open_existing(LPCWSTR name);

// Probe without the lock: 1 when the file begins with the status word and a 0 unit.
int exchange_check_status(HANDLE file, LPCWSTR status);
// Probes once; on a miss sleeps the given time (the poll interval). 1 hit, 0 miss.
int exchange_wait_status(HANDLE file, LPCWSTR status, DWORD milliseconds);

// Whole-block transfers under the byte-range lock on the block's bytes. The lock is retried with
// short waits for up to about a second; 0 is returned when it was not obtained or the transfer
// failed, so a caller never takes a block that the other side is still writing.
// A read clears the block first, also when it then fails, so nothing stale is ever taken; a file
// shorter than the block reads as zeros past its end.
DWORD exchange_read_block(HANDLE file, ExchangeBlock* block);
// Writes, flushes and unlocks; the bytes written (EXCHANGE_BLOCK_BYTES on success).
DWORD exchange_write_block(HANDLE file, const ExchangeBlock* block);

// True when the field holds exactly the word followed by its 0 unit.
bool exchange_field_is(const WCHAR* field, int units, LPCWSTR word);
// Copies text (cut to units - 1) with its 0 unit into a field and clears the rest of it.
void exchange_set_field(WCHAR* field, int units, LPCWSTR text);

// Looks a parameter up among the first param_count entries (0 or less: none, above 20: 20).
// Names are compared exactly; an entry whose name or value lacks its 0 unit is ignored. On a
// hit the value with its 0 unit is copied to value (EXCHANGE_VALUE_UNITS units) and 1 returned;
// else value is left alone and 0 returned.
int exchange_find_param(const ExchangeBlock* block, LPCWSTR name, LPWSTR value);
// Reads a decimal number from UTF-16 text: leading white space, an optional sign, the digits
// up to the first other unit; no digit gives 0; the result is clamped to the int range.
int32_t exchange_parse_int(LPCWSTR text);
// exchange_find_param followed by exchange_parse_int; *number unchanged when not found.
int exchange_find_int_param(const ExchangeBlock* block, LPCWSTR name, int32_t* number);

// Adds a parameter entry (cut to its field sizes) and counts it; FALSE when all 20 are used.
BOOL exchange_add_param(ExchangeBlock* block, LPCWSTR name, LPCWSTR value);

// The printing side's half of the protocol.
//
// Posts a command: under the block's lock, tests that no command is pending (the status is not
// "EXEC") and only then writes the whole block, so two printing sides never overwrite each
// other's commands. 1 when written; 0 when a command is pending, the lock was not had within
// about a second, or the transfer failed.
int exchange_post_block(HANDLE file, const ExchangeBlock* block);

// A printing side holds this byte range of the exchange file, past the block where kestin never
// looks, from its "STARTDOC" to the end of its "ENDDOC": the job lock, so that the pages of two
// printing sides never meet in one job.
constexpr DWORD EXCHANGE_JOB_LOCK_OFFSET = 65536;
constexpr DWORD EXCHANGE_JOB_LOCK_BYTES = 1;

#endif  // KESTIN_CONVERTER_EXCHANGE_H
