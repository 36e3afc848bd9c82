// Path and file helpers of both character builds.
#include "paths.h"

#include "job_record.h"

#include <cstdio>

size_t path_length(const WCHAR* path)
{
    size_t n = 0;
    while (path[n] != 0)
        ++n;
    return n;
}

size_t path_length(const char* path)
{
    return std::strlen(path);
}

std::string path_to_ansi(const WCHAR* path)
{
    // Ask for the size first, then convert whole; a lone surrogate fails rather than turning
    // into a replacement character that would name another file.
    int needed = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0,
                                     nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string text(static_cast<size_t>(needed), '\0');
    int written = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, path, -1, &text[0], needed,
                                      nullptr, nullptr);
    if (written != needed)
        return std::string();
    text.resize(static_cast<size_t>(needed) - 1);  // drop the 0
    return text;
}

std::string path_to_ansi(const char* path)
{
    return std::string(path);
}

std::string path_to_host(const WCHAR* path)
{
    std::string ansi = path_to_ansi(path);
    if (ansi.empty())
        return std::string();
    return platform_host_path(ansi.c_str());
}

std::string path_to_host(const char* path)
{
    if (path[0] == 0)
        return std::string();
    return platform_host_path(path);
}

BOOL path_delete(const WCHAR* path) { return DeleteFileW(path); }
BOOL path_delete(const char* path) { return DeleteFileA(path); }
BOOL path_move(const WCHAR* from, const WCHAR* to) { return MoveFileW(from, to); }
BOOL path_move(const char* from, const char* to) { return MoveFileA(from, to); }

HANDLE path_create_new(const WCHAR* path, DWORD flags)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

HANDLE path_create_new(const char* path, DWORD flags)
{
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

HANDLE path_open_read(const WCHAR* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE path_open_read(const char* path)
{
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string root_file_shown(const WCHAR* name)
{
    return root_file_shown(path_to_ansi(name).c_str());
}

namespace {

// Our temporary names are plain ASCII, so widening is unit for unit.
bool store_name(const char* text, WCHAR* name, size_t size)
{
    size_t length = std::strlen(text);
    if (length >= size)
        return false;
    for (size_t i = 0; i <= length; ++i)
        name[i] = static_cast<unsigned char>(text[i]);
    return true;
}

bool store_name(const char* text, char* name, size_t size)
{
    return path_copy(name, size, text);
}

// A new temporary file, owner-only: the page images are readable copies of what was printed.
template <typename Char>
HANDLE create_owner_only(const Char* name)
{
    return path_create_new(name, FILE_FLAG_OWNER_ONLY);
}

// Makes the file under the record: the intent is written down first, the identity right after
// the file exists; a file whose identity cannot be written is removed again at once.
template <typename Char>
HANDLE create_recorded(const char* text, const Char* name)
{
    // A record line that cannot be written leaves its own error (the record names itself on
    // standard error).
    if (!job_record_intend(text))
        return INVALID_HANDLE_VALUE;
    // The private name the file is made under is written down too.
    job_record_watch_private_names(true);
    HANDLE file = create_owner_only(name);
    job_record_watch_private_names(false);
    if (file != INVALID_HANDLE_VALUE && !job_record_made(text, file)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        path_delete(name);
        file = INVALID_HANDLE_VALUE;
        SetLastError(error);
    }
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        job_record_forget(text);
        SetLastError(error);
    }
    return file;
}

template <typename Char>
HANDLE create_temp_file_t(const char* prefix, const char* suffix, Char* name, size_t size)
{
    if (size == 0)
        return INVALID_HANDLE_VALUE;
    name[0] = 0;
    // The tick count read as a signed 32-bit number, bumped with wrap-around.
    uint32_t number = GetTickCount();
    for (uint32_t attempt = 0; attempt < kTempNameAttempts; ++attempt, ++number) {
        char text[MAX_PATH];
        int length = std::snprintf(text, sizeof text, "%s%d%s", prefix,
                                   static_cast<int32_t>(number), suffix);
        if (length < 0 || static_cast<size_t>(length) >= sizeof text || !store_name(text, name, size)) {
            name[0] = 0;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = create_recorded(text, name);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    name[0] = 0;
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE create_temp_file(const char* prefix, const char* suffix, WCHAR* name, size_t size)
{
    return create_temp_file_t(prefix, suffix, name, size);
}

HANDLE create_temp_file(const char* prefix, const char* suffix, char* name, size_t size)
{
    return create_temp_file_t(prefix, suffix, name, size);
}

template <typename Char>
BOOL temp_file_move_t(const Char* name, const Char* output)
{
    // Written down first: a run that dies on the way leaves the move to the next start.
    if (!job_record_moving(path_to_ansi(name).c_str(), path_to_ansi(output).c_str()))
        return FALSE;
    job_record_watch_private_names(true);
    BOOL moved = path_move(name, output);
    DWORD error = GetLastError();
    job_record_watch_private_names(false);
    SetLastError(error);
    return moved;
}

BOOL temp_file_move(const WCHAR* name, const WCHAR* output) { return temp_file_move_t(name, output); }
BOOL temp_file_move(const char* name, const char* output) { return temp_file_move_t(name, output); }

void temp_file_forget(const WCHAR* name)
{
    std::string text = path_to_ansi(name);
    if (!text.empty())
        job_record_forget(text.c_str());
}

void temp_file_forget(const char* name)
{
    job_record_forget(name);
}

void temp_file_written(const WCHAR* name, HANDLE file)
{
    std::string text = path_to_ansi(name);
    if (!text.empty())
        job_record_written(text.c_str(), file);
}

void temp_file_written(const char* name, HANDLE file)
{
    job_record_written(name, file);
}

template <typename Char>
BOOL temp_file_delete_t(const Char* name)
{
    BOOL deleted = path_delete(name);
    DWORD error = GetLastError();
    // A file that is not there any more leaves the record too; one that could not be deleted
    // stays in it, for the next start to remove.
    if (deleted || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        temp_file_forget(name);
    SetLastError(error);
    return deleted;
}

BOOL temp_file_delete(const WCHAR* name) { return temp_file_delete_t(name); }
BOOL temp_file_delete(const char* name) { return temp_file_delete_t(name); }
