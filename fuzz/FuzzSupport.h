// Helpers of the libFuzzer targets: a private drive C: for the whole run (the converters' files
// never land outside it), whole-file writes and the clean-up of a folder between inputs.
#ifndef KESTIN_FUZZ_FUZZSUPPORT_H
#define KESTIN_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsupport {

// Makes a fresh drive folder under the temporary folder, names it by KESTIN_DRIVE_C and
// makes its WINDOWS and Temp folders. Returns the drive's host path; aborts when it cannot.
inline std::string MakeDrive()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestin-fuzz-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr)
        std::abort();
    std::string drive = made;
    if (mkdir((drive + "/WINDOWS").c_str(), 0700) != 0 ||
        mkdir((drive + "/WINDOWS/Temp").c_str(), 0700) != 0)
        std::abort();
    setenv("KESTIN_DRIVE_C", drive.c_str(), 1);
    return drive;
}

// Writes the bytes as the whole file (created or emptied).
inline bool WriteWhole(const std::string& path, const uint8_t* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    return close(fd) == 0;
}

// Removes every entry of the folder that is not a folder and not named keep (one level).
inline void ClearFolder(const std::string& folder, const char* keep = nullptr)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || (keep && name == keep))
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace fuzzsupport

#endif  // KESTIN_FUZZ_FUZZSUPPORT_H
