// The A4 page at 300 dpi (2480 x 3508, 24 bits) that the converter benchmarks hand to the page
// road as a BMP file, and the file helpers around it.
#ifndef KESTIN_BENCH_PAGE_BITMAP_H
#define KESTIN_BENCH_PAGE_BITMAP_H

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchpage {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// A drawn page: text-like strokes on the upper half, a photo-like block below, rules between
// when asked for, so the encoders see page content. The caller unloads it.
inline FIBITMAP* DrawnPage(bool rules)
{
    FIBITMAP* page = FreeImage_Allocate(kWidth, kHeight, 24);
    if (page == nullptr)
        std::abort();
    for (int y = 0; y < kHeight; ++y) {
        BYTE* line = FreeImage_GetScanLine(page, y);
        for (int x = 0; x < kWidth; ++x) {
            bool text = (y / 40) % 2 == 0 && ((x * 7 + y * 3) / 11) % 5 < 2 && y < kHeight / 2;
            bool photo = y > kHeight * 2 / 3 && x > kWidth / 4 && x < kWidth * 3 / 4;
            bool rule = rules && y % 600 < 4;
            BYTE v = text || rule ? 20 : 250;
            line[3 * x + 0] = photo ? BYTE(x * 255 / kWidth) : v;
            line[3 * x + 1] = photo ? BYTE(y * 255 / kHeight) : v;
            line[3 * x + 2] = photo ? BYTE(128 + (x ^ y) % 64) : v;
        }
    }
    return page;
}

// The bytes of the page saved as a BMP file at path (the file stays).
inline std::string BmpBytes(FIBITMAP* page, const std::string& path)
{
    if (!FreeImage_Save(FIF_BMP, page, path.c_str(), 0))
        std::abort();
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        std::abort();
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::rewind(f);
    if (std::fread(&bytes[0], 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

}  // namespace benchpage

#endif
