// The exchange file's block format and its locked whole-block transfers.
#include "exchange.h"

#include <climits>

namespace {

// Lock attempts for one transfer, each after a 1 ms wait: about a second in all.
constexpr int kLockAttempts = 1000;

// LockFile does not wait, so the wait is built here: up to kLockAttempts tries on bytes 0 to
// EXCHANGE_BLOCK_BYTES, with a 1 ms sleep after each refusal. It returns false once every attempt
// has failed.
bool lock_block(HANDLE file)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (LockFile(file, 0, 0, EXCHANGE_BLOCK_BYTES, 0))
            return true;
        Sleep(1);
    }
    return false;
}

// UnlockFile must name exactly the offset and length that lock_block locked, so both use the whole
// block from offset 0.
void unlock_block(HANDLE file)
{
    UnlockFile(file, 0, 0, EXCHANGE_BLOCK_BYTES, 0);
}

// Both INVALID_HANDLE_VALUE and a null handle count as no file, so every public function returns 0
// at once for either.
bool usable(HANDLE file)
{
    return file != INVALID_HANDLE_VALUE && file != nullptr;
}

// Length of a field's text, or -1 when the field holds no 0 unit.
int field_length(const WCHAR* field, int units)
{
    for (int i = 0; i < units; ++i)
        if (field[i] == 0)
            return i;
    return -1;
}

bool is_space(WCHAR unit)
{
    // This accepts the space and the units tab through carriage return (9 to 13).
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

}  // namespace

BOOL exchange_file_path(LPCWSTR name, LPWSTR path)
{
    WCHAR directory[MAX_PATH];
    UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
    // GetWindowsDirectoryW returns 0 on failure, and the size it needs when the buffer is too
    // small, so a length of MAX_PATH or more means the directory did not fit.
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    int written = _snwprintf(path, MAX_PATH, WTEXT("%ws\\%ws"), directory, name);
    // _snwprintf returns a negative count when it cuts the text and leaves no terminator when it
    // fills the buffer exactly. Either case empties path, so no partial path is used.
    if (written < 0 || written >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    return TRUE;
}

HANDLE exchange_create_file(LPCWSTR name)
{
    WCHAR path[MAX_PATH];
    if (!exchange_file_path(name, path))
        return INVALID_HANDLE_VALUE;
    // Emptied at every start; only its owner may read what the printing side sends.
    HANDLE created = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    // The creating handle only empties and makes the file. The handle returned comes from
    // exchange_open_existing, so both sides hold handles opened alike. A failed reopen gives
    // INVALID_HANDLE_VALUE even though the file now exists.
    CloseHandle(created);
    return exchange_open_existing(name);
}

HANDLE exchange_open_existing(LPCWSTR name)
{
    WCHAR path[MAX_PATH];
    if (!exchange_file_path(name, path))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY,
                       nullptr);
}

int exchange_check_status(HANDLE file, LPCWSTR status)
{
    if (!usable(file))
        return 0;
    // Only the first EXCHANGE_WORD_UNITS / 2 = 18 units are read, so a status word matches only
    // when it and its 0 unit fit in 18 units: "EXEC" uses 5.
    WCHAR head[EXCHANGE_WORD_UNITS / 2] = {};
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return 0;
    // No lock is taken here, so this can see a block that is only partly written. A file shorter
    // than 36 bytes counts as a miss.
    if (!ReadFile(file, head, sizeof head, &read, nullptr) || read < sizeof head)
        return 0;
    return exchange_field_is(head, EXCHANGE_WORD_UNITS / 2, status) ? 1 : 0;
}

int exchange_wait_status(HANDLE file, LPCWSTR status, DWORD milliseconds)
{
    if (!usable(file))
        return 0;
    if (exchange_check_status(file, status))
        return 1;
    // The sleep comes only after a miss, so a hit returns at once. The caller repeats the call to
    // poll.
    Sleep(milliseconds);
    return 0;
}

DWORD exchange_read_block(HANDLE file, ExchangeBlock* block)
{
    // The block is cleared before the lock is tried, so a lock timeout also leaves zeros.
    memset(block, 0, sizeof *block);
    if (!usable(file) || !lock_block(file))
        return 0;
    DWORD read = 0;
    bool ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              ReadFile(file, block, EXCHANGE_BLOCK_BYTES, &read, nullptr);
    unlock_block(file);
    if (!ok) {
        memset(block, 0, sizeof *block);
        return 0;
    }
    // The count can be below EXCHANGE_BLOCK_BYTES for a short file, or 0 for an empty one, which
    // callers cannot tell from a failure. The unread rest stays zero.
    return read;
}

DWORD exchange_write_block(HANDLE file, const ExchangeBlock* block)
{
    if (!usable(file) || !lock_block(file))
        return 0;
    DWORD written = 0;
    bool ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              WriteFile(file, block, EXCHANGE_BLOCK_BYTES, &written, nullptr);
    if (ok)
        FlushFileBuffers(file);
    unlock_block(file);
    // A short write is returned as its byte count, not as 0.
    return ok ? written : 0;
}

bool exchange_field_is(const WCHAR* field, int units, LPCWSTR word)
{
    int i = 0;
    for (; i < units && word[i] != 0; ++i)
        if (field[i] != word[i])
            return false;
    // For word "EXEC", the field "EXEC\0" gives i = 4 and field[4] == 0, so true. The field
    // "EXECUTE" fails at field[4] = 'E'. A word of units or more units is always false.
    return i < units && field[i] == 0;
}

void exchange_set_field(WCHAR* field, int units, LPCWSTR text)
{
    int i = 0;
    for (; i < units - 1 && text[i] != 0; ++i)
        field[i] = text[i];
    // Copying stops at units - 1, so the last unit is always 0. With 36 units and 40 units of
    // text, 35 are copied and unit 35 is cleared.
    for (; i < units; ++i)
        field[i] = 0;
}

int exchange_find_param(const ExchangeBlock* block, LPCWSTR name, LPWSTR value)
{
    int count = block->param_count;
    // A negative count leaves the loop empty. On duplicate names, the first valid entry wins.
    if (count > EXCHANGE_MAX_PARAMS)
        count = EXCHANGE_MAX_PARAMS;
    for (int i = 0; i < count; ++i) {
        const ExchangeParam& entry = block->params[i];
        if (field_length(entry.name, EXCHANGE_WORD_UNITS) < 0 ||
            !exchange_field_is(entry.name, EXCHANGE_WORD_UNITS, name))
            continue;
        int length = field_length(entry.value, EXCHANGE_VALUE_UNITS);
        if (length < 0)
            continue;  // a value without its end is not taken
        // At most EXCHANGE_VALUE_UNITS units are copied, the value's 0 unit included.
        memcpy(value, entry.value, (length + 1) * sizeof(WCHAR));
        return 1;
    }
    return 0;
}

int32_t exchange_parse_int(LPCWSTR text)
{
    const WCHAR* p = text;
    while (is_space(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    // Accumulate towards the sign's side so that INT_MIN is reachable without overflow.
    int64_t number = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        number = number * 10 + (*p - u'0');
        // The clamp to INT_MAX + 1 at each digit keeps any digit string from overflowing int64.
        // "-2147483648" gives exactly INT_MIN. "-99999999999" also ends at INT_MIN. "3000000000"
        // gives INT_MAX.
        if (number > int64_t(INT_MAX) + 1)
            number = int64_t(INT_MAX) + 1;
    }
    if (negative)
        return int32_t(-number);
    return number > INT_MAX ? INT_MAX : int32_t(number);
}

int exchange_find_int_param(const ExchangeBlock* block, LPCWSTR name, int32_t* number)
{
    // The buffer is sized to the largest copy exchange_find_param makes.
    WCHAR value[EXCHANGE_VALUE_UNITS];
    if (!exchange_find_param(block, name, value))
        return 0;
    *number = exchange_parse_int(value);
    return 1;
}

BOOL exchange_add_param(ExchangeBlock* block, LPCWSTR name, LPCWSTR value)
{
    // A negative param_count is taken as 0, so the new entry goes to slot 0.
    int count = block->param_count < 0 ? 0 : block->param_count;
    if (count >= EXCHANGE_MAX_PARAMS)
        return FALSE;
    exchange_set_field(block->params[count].name, EXCHANGE_WORD_UNITS, name);
    exchange_set_field(block->params[count].value, EXCHANGE_VALUE_UNITS, value);
    // The count is raised only after both fields are written.
    block->param_count = count + 1;
    return TRUE;
}

int exchange_post_block(HANDLE file, const ExchangeBlock* block)
{
    // The test for a pending command and the write share one lock, so no other side that locks can
    // write between them.
    if (!usable(file) || !lock_block(file))
        return 0;
    WCHAR head[EXCHANGE_WORD_UNITS / 2] = {};
    DWORD read = 0;
    bool ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              ReadFile(file, head, sizeof head, &read, nullptr);
    // A file shorter than the status holds no pending command.
    if (ok && read == sizeof head && exchange_field_is(head, EXCHANGE_WORD_UNITS / 2, EXCHANGE_STATUS_EXEC))
        ok = false;
    DWORD written = 0;
    if (ok)
        ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             WriteFile(file, block, EXCHANGE_BLOCK_BYTES, &written, nullptr) &&
             written == EXCHANGE_BLOCK_BYTES;
    if (ok)
        FlushFileBuffers(file);
    unlock_block(file);
    return ok ? 1 : 0;
}
