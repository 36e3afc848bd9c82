// Shared by the three writer programs of bench/peers.sh: the same document, 1000 A4 pages each
// with twenty path and state operators around one 256x256 RGB PNG image loaded from its file,
// built and written to a sink that only counts; each program prints "seconds bytes pages".
#ifndef KESTIN_BENCH_PEER_COMMON_H
#define KESTIN_BENCH_PEER_COMMON_H

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace peer {

constexpr int kPages = 1000;

// The same 256x256 RGB PNG for every writer, made with libpng's write side (level 6, the
// default); removed again by RemovePng.
inline std::string MakePng()
{
    char name[] = "/tmp/peer-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    FILE* file = std::fopen(name, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(256 * 3);
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            row[x * 3] = static_cast<unsigned char>(x);
            row[x * 3 + 1] = static_cast<unsigned char>(y);
            row[x * 3 + 2] = static_cast<unsigned char>((x * y) >> 8);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return name;
}

class Clock {
public:
    Clock() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

inline int Report(double seconds, long long bytes, const std::string& png)
{
    std::remove(png.c_str());
    std::printf("%.4f %lld %d\n", seconds, bytes, kPages);
    return 0;
}

}  // namespace peer

#endif
