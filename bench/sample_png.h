// The 256x256 RGB PNG image that the document benchmarks place on every page, made with libpng's
// write side at its default level into a new temporary file whose path is returned; the caller
// removes it. Kept free of the library's headers so the other writers' programs can share it.
#ifndef KESTIN_BENCH_SAMPLE_PNG_H
#define KESTIN_BENCH_SAMPLE_PNG_H

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchdoc {

inline std::string MakeSamplePng()
{
    char name[] = "/tmp/pdfbench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        std::abort();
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

}  // namespace benchdoc

#endif
