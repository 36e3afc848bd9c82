// Page files a hostile or broken printing side might hand over, shared by the end-to-end tests
// of both converters: each is made at a host path, and says what the converter must answer.
#ifndef KESTIN_TESTS_E2E_HOSTILE_PAGES_H
#define KESTIN_TESTS_E2E_HOSTILE_PAGES_H

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

// A 4 KiB file that begins with the header of a width x height 24-bit uncompressed BMP.
inline std::string TinyBmpClaiming(int32_t width, int32_t height)
{
    std::string file(4096, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, uint32_t(file.size()));
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    return file;
}

enum class Kind { HugeHeader, ShortFile, Fifo, LinkToFifo, NotABitmap, NoPlanes };

struct Page {
    const char* name;
    Kind kind;
    const char* why;  // what standard error must say of the page
};

inline void PrintTo(const Page& page, std::ostream* os) { *os << page.name; }

// Every page that the converters refuse without reading it as a page bitmap (before FreeImage
// sees it, or because FreeImage cannot load it), and never hang on.
inline std::vector<Page> Pages()
{
    return {
        // 20000 x 20000 at 24 bits: 1.2 GB of pixels claimed by a 4 KiB file.
        {"HugeHeaderInATinyFile", Kind::HugeHeader, "the bitmap would take more than 1 GiB of memory"},
        // 48 MB of rows claimed, within the cap, by the same 4 KiB.
        {"ShorterThanItsRows", Kind::ShortFile, "the file is shorter than the bitmap its header describes"},
        {"Fifo", Kind::Fifo, "not a plain file"},
        {"LinkToAFifo", Kind::LinkToFifo, "not a plain file"},
        {"NotABitmap", Kind::NotABitmap, "not a BMP file"},
        // A header that passes the check, with 0 colour planes: FreeImage loads nothing.
        {"NoColourPlanes", Kind::NoPlanes, "FreeImage cannot load the bitmap"},
    };
}

// Makes the page at path; a FIFO that a link points to goes into scratch.
inline void Make(const Page& page, const std::string& path, const std::string& scratch)
{
    switch (page.kind) {
    case Kind::HugeHeader:
        testsupport::WriteFile(path, TinyBmpClaiming(20000, 20000));
        break;
    case Kind::ShortFile:
        testsupport::WriteFile(path, TinyBmpClaiming(4000, 4000));
        break;
    case Kind::Fifo:
        ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
        break;
    case Kind::LinkToFifo: {
        std::string fifo = scratch + "/fifo";
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        ASSERT_EQ(0, symlink(fifo.c_str(), path.c_str()));
        break;
    }
    case Kind::NotABitmap:
        testsupport::WriteFile(path, "Dear reader, this letter is not a page bitmap.\n");
        break;
    case Kind::NoPlanes: {
        std::string file = TinyBmpClaiming(8, 8);
        file[26] = 0;
        testsupport::WriteFile(path, file);
        break;
    }
    }
}

// What stands at path now: its bytes for a plain file, "fifo" or "link" for the others, ""
// when nothing is there.
inline std::string Describe(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    return testsupport::ReadFile(path);
}

}  // namespace hostile

#endif  // KESTIN_TESTS_E2E_HOSTILE_PAGES_H
