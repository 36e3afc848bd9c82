// Fixtures of the converter suite: a fresh drive C: per test, bitmaps made in code with
// FreeImage, and pixel comparison through the colours pixels stand for.
#ifndef KESTIN_TESTS_CONVERTER_FIXTURE_H
#define KESTIN_TESTS_CONVERTER_FIXTURE_H

#include "TestSupport.h"

#include "win32.h"
#include "win32_test.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>

namespace convtest {

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
typedef std::unique_ptr<FIBITMAP, BitmapUnloader> Bitmap;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The colour of the pixel at column x of scanline y (FreeImage's rows, 0 = first stored).
inline Rgb PixelAt(FIBITMAP* bitmap, unsigned x, unsigned y)
{
    unsigned bpp = FreeImage_GetBPP(bitmap);
    RGBQUAD q{};
    if (bpp <= 8) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(bitmap, x, y, &index);
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        q = palette[index];
    } else {
        FreeImage_GetPixelColor(bitmap, x, y, &q);
    }
    return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// A 24-bit bitmap whose scanline y, column x has the colour paint(x, y).
inline Bitmap MakeBitmap(unsigned width, unsigned height, const std::function<Rgb(unsigned, unsigned)>& paint)
{
    Bitmap bitmap(FreeImage_Allocate(int(width), int(height), 24));
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), int(y));
        for (unsigned x = 0; x < width; ++x) {
            Rgb c = paint(x, y);
            line[3 * x + FI_RGBA_RED] = BYTE(c.r);
            line[3 * x + FI_RGBA_GREEN] = BYTE(c.g);
            line[3 * x + FI_RGBA_BLUE] = BYTE(c.b);
        }
    }
    return bitmap;
}

// The same picture at another depth: 32, 16 (565), 8 (grey), 4, 1 (threshold at 128).
inline Bitmap AtDepth(FIBITMAP* colour, int bpp)
{
    switch (bpp) {
    case 32: return Bitmap(FreeImage_ConvertTo32Bits(colour));
    case 24: return Bitmap(FreeImage_Clone(colour));
    case 16: return Bitmap(FreeImage_ConvertTo16Bits565(colour));
    case 8: return Bitmap(FreeImage_ConvertToGreyscale(colour));
    case 4: return Bitmap(FreeImage_ConvertTo4Bits(colour));
    case 1: return Bitmap(FreeImage_Threshold(colour, 128));
    }
    return nullptr;
}

// A picture with a distinct colour at every pixel of a small image.
inline Rgb Gradient(unsigned x, unsigned y)
{
    return Rgb{int((x * 37 + y * 11) % 256), int((y * 53 + 7) % 256), int((x * 19 + y * 71 + 90) % 256)};
}

// Every pixel of b equals the pixel of a in the mirrored row (or in the same row).
inline ::testing::AssertionResult SamePixels(FIBITMAP* a, FIBITMAP* b, bool mirrored)
{
    unsigned w = FreeImage_GetWidth(a), h = FreeImage_GetHeight(a);
    if (FreeImage_GetWidth(b) != w || FreeImage_GetHeight(b) != h)
        return ::testing::AssertionFailure() << "size " << FreeImage_GetWidth(b) << "x"
                                             << FreeImage_GetHeight(b) << ", expected " << w << "x" << h;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            Rgb pa = PixelAt(a, x, mirrored ? h - 1 - y : y);
            Rgb pb = PixelAt(b, x, y);
            if (!(pa == pb))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << pb.r << "," << pb.g << "," << pb.b
                       << ", expected " << pa.r << "," << pa.g << "," << pa.b;
        }
    return ::testing::AssertionSuccess();
}

// Peak signal-to-noise ratio in dB of the grey levels of b against a (same size).
inline double GreyPsnr(FIBITMAP* a, FIBITMAP* b, bool mirrored)
{
    unsigned w = FreeImage_GetWidth(a), h = FreeImage_GetHeight(a);
    double sum = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            Rgb pa = PixelAt(a, x, mirrored ? h - 1 - y : y), pb = PixelAt(b, x, y);
            auto grey = [](Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
            double d = grey(pa) - grey(pb);
            sum += d * d;
        }
    double mse = sum / (double(w) * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every test runs on a drive of its own, with the real clock.
class DriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
        platform_test_set_clock(nullptr, nullptr);
    }
    void TearDown() override { platform_test_set_clock(nullptr, nullptr); }

    // Makes every GetTickCount answer the same tick.
    void FreezeTick(DWORD tick)
    {
        platform_test_set_clock([tick] { return tick; }, nullptr);
    }

    // Host path of a name in the drive (forward slashes).
    std::string Host(const std::string& name) const { return drive_.Path() + "/" + name; }

    // Names of the plain files in a folder of the drive ("" for the root).
    std::set<std::string> FilesIn(const std::string& folder = "") const
    {
        return testsupport::PlainFilesIn(folder.empty() ? drive_.Path() : Host(folder));
    }

    // Saves a bitmap as a BMP at a name in the drive; returns its host path.
    std::string SaveBmp(FIBITMAP* bitmap, const std::string& name) const
    {
        std::string path = Host(name);
        EXPECT_TRUE(FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0)) << path;
        return path;
    }

    testsupport::TempDir drive_;
};

// UTF-16 text of ASCII or UTF-8 text.
inline std::u16string U16(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(size_t(n) - 1);
    return out;
}

}  // namespace convtest

#endif  // KESTIN_TESTS_CONVERTER_FIXTURE_H
