// Helpers of the libFuzzer targets: a private drive C: for the whole run (the converters' files
// never land outside it), whole-file writes, the clean-up of a folder between inputs, and the
// body the image loaders' targets share.
#ifndef KESTIN_FUZZ_FUZZSUPPORT_H
#define KESTIN_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfStreams.h"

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

// Writes the document to memory, as a caller saving it would.
inline void WriteDocument(PdfDoc& doc)
{
    PdfMemStream out(65536);
    doc.WriteToStream(out);
}

// One input of an image loader's target: the bytes as the image file at path, loaded into a new
// image of the document, that image (with the filter, when one is given) registered, and the
// document written. A refusal of the loader ends the input.
template <typename Image>
void LoadImageAndWrite(const std::string& path, const uint8_t* data, size_t size, int filter = 0)
{
    if (!WriteWhole(path, data, size))
        std::abort();
    PdfDoc doc;
    doc.CreateDocument();
    std::unique_ptr<Image> image(new Image(&doc));
    try {
        image->LoadFromFile(path.c_str());
        if (filter != 0)
            image->AddFilter(filter);
        doc.AddXObject(image.release(), nullptr);
        WriteDocument(doc);
    } catch (const PdfException&) {
    }
}

}  // namespace fuzzsupport

#endif  // KESTIN_FUZZ_FUZZSUPPORT_H
