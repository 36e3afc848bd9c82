// Drive C: and the one mapping of Windows paths to host paths.
#include "platform_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Drive-relative names of the folders prepared_drive makes; windows_directory below names the same
// WINDOWS folder.
const char windows_folder[] = "WINDOWS";
const char temp_folder[] = "Temp";

// HOME wins when set and not empty; otherwise the password entry of the real user id is used. If
// both fail, the result is empty.
std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// The host folder that plays drive C:, without a trailing '/'.
std::string drive_folder()
{
    // The override variable names the folder directly. Otherwise the folder sits under an absolute
    // XDG_DATA_HOME, or under ~/.local/share.
    std::string root;
    const char* drive = std::getenv("KESTIN_DRIVE_C");
    if (drive && *drive) {
        root = drive;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is to be ignored.
        std::string base = data && data[0] == '/' ? std::string(data)
                                                   : home_folder() + "/.local/share";
        root = base + "/kestin/drive_c";
    }
    // Trailing slashes go but a lone "/" stays: "/data/c//" becomes "/data/c".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Creates each prefix that ends before a '/', then the whole path: /a/b makes /a, then /a/b.
// Starting at 1 avoids an empty name for the leading '/'. mkdir errors are ignored, so a failure
// shows only when the folder is used.
void make_folders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0700);  // an existing folder is fine
    }
}

// Makes the drive's Windows and Temp folders when they are missing; returns the drive folder.
std::string prepared_drive()
{
    // Only the deepest folder is checked, since its existence implies its parents'. This runs on
    // every drive-rooted mapping and each GetWindowsDirectory call.
    std::string root = drive_folder();
    std::string temp = root + "/" + windows_folder + "/" + temp_folder;
    struct stat st;
    if (stat(temp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        make_folders(temp);
    return root;
}

bool separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

// Fails on an empty path or any drive other than C:. Host absolute paths pass unchanged. Relative
// paths keep "." and "..". Drive-rooted paths, C:... or \..., are normalised onto the drive
// folder: C:\a\.\b\..\..\..\c becomes <drive>/c. C:foo counts as rooted too.
bool map_path(const std::string& path, std::string* host)
{
    if (path.empty())
        return false;
    if (path[0] == '/') {  // a host absolute path
        *host = path;
        return true;
    }
    size_t start;
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] != 'C' && path[0] != 'c')
            return false;  // only drive C: exists
        start = 2;
    } else if (path[0] == '\\') {
        if (path.size() >= 2 && separator(path[1]))
            return false;  // network and device paths
        start = 0;
    } else {
        // Relative to the current folder: only the separators change.
        std::string out = path;
        for (char& c : out)
            if (c == '\\')
                c = '/';
        *host = out;
        return true;
    }

    // Drive-rooted: resolve "." and ".." in the text, never above the drive.
    std::string out;
    // With marks, ".." cuts back to where the previous component began. With none left it is
    // dropped, so C:\.. maps to the drive folder itself.
    std::vector<size_t> marks;  // where each component starts in out
    size_t i = start;
    while (i < path.size()) {
        while (i < path.size() && separator(path[i]))
            ++i;
        size_t j = i;
        while (j < path.size() && !separator(path[j]))
            ++j;
        std::string part = path.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!marks.empty()) {
                out.resize(marks.back());
                marks.pop_back();
            }
            continue;
        }
        marks.push_back(out.size());
        out += "/" + part;
    }
    *host = prepared_drive() + out;
    return true;
}

}  // namespace platform

namespace {

const char windows_directory[] = "C:\\WINDOWS";

// Makes the drive folders first, so the named directory exists on the host. A null or too small
// buffer returns the length plus the terminator; otherwise the terminator is copied too and the
// length alone is returned. For the 10-character text, size 10 returns 11 and size 11 copies and
// returns 10.
template <class C>
UINT store_windows_directory(C* buffer, UINT size)
{
    platform::prepared_drive();
    const UINT length = sizeof windows_directory - 1;
    if (!buffer || size <= length)
        return length + 1;
    // Each byte widens to C one by one, which the ASCII text allows.
    for (UINT i = 0; i <= length; ++i)
        buffer[i] = static_cast<C>(windows_directory[i]);
    return length;
}

// Follows the same size rule as above. A path that did not map sets ERROR_PATH_NOT_FOUND and
// returns 0.
DWORD store_host_path(bool mapped, const std::string& host, LPSTR out, DWORD size)
{
    if (!mapped) {
        platform::fail(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!out || size <= host.size())
        return static_cast<DWORD>(host.size() + 1);
    std::memcpy(out, host.c_str(), host.size() + 1);
    return static_cast<DWORD>(host.size());
}

}  // namespace

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return store_windows_directory(buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    return store_windows_directory(buffer, size);
}

DWORD platform_host_path_a(LPCSTR windowsPath, LPSTR hostPath, DWORD size)
{
    std::string host;
    // A null windowsPath counts as not mapped.
    bool mapped = windowsPath && platform::map_path(windowsPath, &host);
    return store_host_path(mapped, host, hostPath, size);
}

DWORD platform_host_path_w(LPCWSTR windowsPath, LPSTR hostPath, DWORD size)
{
    std::string path, host;
    // Text that path_to_utf8 rejects gives ERROR_INVALID_NAME instead of a path error.
    if (windowsPath && !platform::path_to_utf8(windowsPath, &path)) {
        platform::fail(ERROR_INVALID_NAME);
        return 0;
    }
    bool mapped = windowsPath && platform::map_path(path, &host);
    return store_host_path(mapped, host, hostPath, size);
}

// Here an empty result is the only sign that the path could not be mapped.
std::string platform_host_path(LPCSTR windowsPath)
{
    std::string host;
    if (!windowsPath || !platform::map_path(windowsPath, &host))
        return std::string();
    return host;
}

std::string platform_host_path(LPCWSTR windowsPath)
{
    std::string path, host;
    if (!windowsPath || !platform::path_to_utf8(windowsPath, &path) ||
        !platform::map_path(path, &host))
        return std::string();
    return host;
}
