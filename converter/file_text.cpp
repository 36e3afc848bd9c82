// How the converters word a file on standard error.
#include "file_text.h"

const char* file_error_text(DWORD error)
{
    struct Meaning {
        DWORD error;
        const char* text;
    };
    // The table is searched in order and the first matching code wins. Any code not listed gets
    // the general text.
    static const Meaning meanings[] = {
        {ERROR_FILE_NOT_FOUND, "there is no such file"},
        {ERROR_PATH_NOT_FOUND, "its folder cannot be reached"},
        {ERROR_ACCESS_DENIED, "access is denied, or a link or anything but a plain file stands there"},
        {ERROR_CANT_RESOLVE_FILENAME, "a symbolic link stands there"},
        {ERROR_SHARING_VIOLATION, "another program has it open"},
        {ERROR_DISK_FULL, "the disk is full"},
        {ERROR_WRITE_PROTECT, "the drive is read-only"},
        {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
        {ERROR_NOT_ENOUGH_MEMORY, "memory is short"},
        {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
        {ERROR_FILE_TOO_LARGE, "the file would pass the size limit"},
    };
    for (const Meaning& m : meanings)
        if (m.error == error)
            return m.text;
    return "the system refused it";
}

std::string root_file_shown(const char* name)
{
    char directory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
    // The drive is the Windows directory's first two characters, and only when the second is ':'.
    // "C:\Windows" gives "C:". Otherwise, including when the directory does not fit, the name is
    // shown as given, "\qvtemp5.pdf".
    std::string drive = length >= 2 && length < MAX_PATH && directory[1] == ':'
                            ? std::string(directory, 2)
                            : std::string();
    return drive + name;
}

std::string move_failure_text(DWORD error)
{
    // Both existence errors give one fixed text without a number. Any other code gets
    // file_error_text plus its number, so error 5 reads "access is denied, or a link or anything
    // but a plain file stands there (error 5)".
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return "the output path is taken or unusable";
    return std::string(file_error_text(error)) + " (error " + std::to_string(error) + ")";
}
