// End-to-end helpers for kestin: the real executable started on a fresh drive (and killed on
// every path that leaves it running), a page producer written here from the exchange file's
// byte layout, small BMP and PGM codecs and a grey-level comparison.
#ifndef KESTIN_TESTS_E2E_KESTIN_SUPPORT_H
#define KESTIN_TESTS_E2E_KESTIN_SUPPORT_H

#include "TestSupport.h"

#include "win32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

inline std::string KestinExe() { return std::string(KESTIN_BUILD_DIR) + "/converter/kestin"; }
inline std::string ProducerExe()
{
    return std::string(KESTIN_BUILD_DIR) + "/tools/page-producer/page-producer";
}

using testsupport::WaitFor;

// The kestin executable on the drive of KESTIN_DRIVE_C (set by the caller); stderr goes to a
// file. A process still running when the object goes away is killed.
class KestinProcess : public testsupport::ChildProcess {
public:
    explicit KestinProcess(const std::string& stderrPath, long fileSizeLimit = 0,
                           const std::string& workingDirectory = "")
        : ChildProcess({KestinExe()}, stderrPath, fileSizeLimit, workingDirectory)
    {
    }
};

// The exchange block laid out by hand from its byte offsets: status at 0 and command at 72
// (36 UTF-16 units each), the count at 144, then 20 entries of a 36-unit name and a 256-unit
// value from 148, 584 bytes apart; 11828 bytes in all.
struct RawBlock {
    std::string bytes = std::string(11828, '\0');

    void Text(size_t offset, size_t units, const std::u16string& text)
    {
        for (size_t i = 0; i < units; ++i) {
            char16_t unit = i < text.size() ? text[i] : u'\0';
            bytes[offset + 2 * i] = char(unit & 0xFF);
            bytes[offset + 2 * i + 1] = char(unit >> 8);
        }
    }
    void Count(int32_t count)
    {
        uint32_t v = uint32_t(count);
        for (int i = 0; i < 4; ++i)
            bytes[144 + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    }
    static RawBlock Make(const std::u16string& command,
                         const std::vector<std::pair<std::u16string, std::u16string>>& params)
    {
        RawBlock block;
        block.Text(0, 36, u"EXEC");
        block.Text(72, 36, command);
        block.Count(int32_t(params.size()));
        for (size_t i = 0; i < params.size(); ++i) {
            block.Text(148 + 584 * i, 36, params[i].first);
            block.Text(148 + 584 * i + 72, 256, params[i].second);
        }
        return block;
    }
    // The block as kestin must leave it: the first five status units replaced by "DONE", 0.
    std::string Answered() const
    {
        RawBlock done = *this;
        const char16_t word[] = u"DONE";
        for (size_t i = 0; i < 5; ++i) {
            done.bytes[2 * i] = char(word[i] & 0xFF);
            done.bytes[2 * i + 1] = char(word[i] >> 8);
        }
        return done.bytes;
    }
};

// The printing side, driving the exchange file through the Windows calls of the stand-in.
class Producer {
public:
    ~Producer()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    // Waits until kestin has made the exchange file.
    bool Open(int timeout_ms)
    {
        return WaitFor([&] {
            file_ = CreateFileW(u"C:\\WINDOWS\\OrvaneSharedMem", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            return file_ != INVALID_HANDLE_VALUE;
        }, timeout_ms);
    }

    // The whole file's bytes.
    std::string Contents()
    {
        std::string bytes(20000, '\0');
        DWORD read = 0;
        if (!WaitFor([&] {
                if (!LockFile(file_, 0, 0, 11828, 0))
                    return false;
                SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
                BOOL ok = ReadFile(file_, &bytes[0], DWORD(bytes.size()), &read, nullptr);
                UnlockFile(file_, 0, 0, 11828, 0);
                return ok != FALSE;
            }, 5000))
            return std::string();
        bytes.resize(read);
        return bytes;
    }

    // Writes the block whole under the lock, without waiting for the answer.
    bool Post(const RawBlock& block)
    {
        return WaitFor([&] {
            if (!LockFile(file_, 0, 0, 11828, 0))
                return false;
            SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
            DWORD done = 0;
            BOOL ok = WriteFile(file_, block.bytes.data(), 11828, &done, nullptr);
            UnlockFile(file_, 0, 0, 11828, 0);
            return ok && done == 11828;
        }, 5000);
    }

    // Writes the block whole under the lock and waits for "DONE"; false when no answer came.
    bool Send(const RawBlock& block, int timeout_ms = 60000)
    {
        if (!Post(block))
            return false;
        return WaitFor([&] {
            std::string head = Contents();
            return head.size() >= 10 && std::memcmp(head.data(), "D\0O\0N\0E\0\0\0", 10) == 0;
        }, timeout_ms);
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A 24-bit BMP of the picture paint(x, y) (y = 0 is the top of the page), 100 dpi, stored the
// way the printing side hands pages over: the first row in the file is the top of the page
// (the converter mirrors every bitmap top to bottom).
struct Rgb {
    int r, g, b;
};
inline std::string MakeBmp(int width, int height, const std::function<Rgb(int, int)>& paint)
{
    int row = (width * 3 + 3) / 4 * 4;
    uint32_t size = uint32_t(54 + row * height);
    std::string out(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    out[26] = 1;
    out[28] = 24;
    put32(34, uint32_t(row * height));
    put32(38, 3937);
    put32(42, 3937);
    for (int y = 0; y < height; ++y) {
        size_t line = 54 + size_t(row) * size_t(y);
        for (int x = 0; x < width; ++x) {
            Rgb c = paint(x, y);
            out[line + 3 * size_t(x)] = char(c.b);
            out[line + 3 * size_t(x) + 1] = char(c.g);
            out[line + 3 * size_t(x) + 2] = char(c.r);
        }
    }
    return out;
}

inline double Grey(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// A binary PGM (P5, maxval 255) as written by pdftoppm -gray.
struct Pgm {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
inline bool ParsePgm(const std::string& data, Pgm* pgm)
{
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < data.size()) {
            char c = data[pos];
            if (c == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    if (token() != "P5")
        return false;
    pgm->width = std::atoi(token().c_str());
    pgm->height = std::atoi(token().c_str());
    if (std::atoi(token().c_str()) != 255)
        return false;
    ++pos;  // the one white-space byte before the raster
    size_t n = size_t(pgm->width) * size_t(pgm->height);
    if (pgm->width <= 0 || pgm->height <= 0 || data.size() < pos + n)
        return false;
    pgm->pixels.assign(data.begin() + long(pos), data.begin() + long(pos + n));
    return true;
}

// PSNR in dB of the rendered grey page against the picture (same size), upright or upside down.
inline double PagePsnr(const Pgm& page, const std::function<Rgb(int, int)>& paint,
                       bool upside_down)
{
    double sum = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            int sy = upside_down ? page.height - 1 - y : y;
            double d = Grey(paint(x, sy)) - page.pixels[size_t(y) * size_t(page.width) + size_t(x)];
            sum += d * d;
        }
    double mse = sum / (double(page.width) * page.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Names of the plain files in a host folder.
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            struct stat st;
            std::string full = folder + "/" + entry->d_name;
            if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace e2e

#endif  // KESTIN_TESTS_E2E_KESTIN_SUPPORT_H
