// Page-image preparation: load, enlarge, mirror and save one page bitmap.
#include "PageImage.h"

#include "paths.h"

#include <FreeImage.h>

#include <cstring>
#include <memory>

namespace {

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
typedef std::unique_ptr<FIBITMAP, BitmapUnloader> Bitmap;

struct GlobalReleaser {
    void operator()(BYTE* block) const { GlobalFree(block); }
};
typedef std::unique_ptr<BYTE, GlobalReleaser> GlobalBlock;

constexpr unsigned kRedMask = 0xFF0000;
constexpr unsigned kGreenMask = 0xFF00;
constexpr unsigned kBlueMask = 0xFF;

bool checked_multiply(size_t a, size_t b, size_t* product)
{
    return !__builtin_mul_overflow(a, b, product);
}

// A fixed, uncleared block of the global heap; NULL when it cannot be had.
BYTE* global_block(size_t bytes)
{
    if (bytes == 0 || bytes > kMaxImageBytes)
        return nullptr;
    return static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes));
}

// Writes one widened row into its n places of out (n rows of rowBytes bytes).
void replicate_row_into(BYTE* out, size_t sourceBytes, size_t rowBytes, int n, const BYTE* row)
{
    size_t pixels = sourceBytes / 3;
    BYTE* dst = out;
    for (size_t p = 0; p < pixels; ++p) {
        const BYTE* src = row + 3 * p;
        for (int k = 0; k < n; ++k) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst += 3;
        }
    }
    std::memset(dst, 0, rowBytes - pixels * 3 * static_cast<size_t>(n));
    for (int k = 1; k < n; ++k)
        std::memcpy(out + static_cast<size_t>(k) * rowBytes, out, rowBytes);
}

// True when a row of rowBytes has room for sourceBytes of pixels widened n times.
bool row_fits(size_t sourceBytes, size_t rowBytes, int n)
{
    size_t widened;
    return n >= 1 && checked_multiply((sourceBytes / 3) * 3, static_cast<size_t>(n), &widened) &&
           widened <= rowBytes;
}

// FreeImage writes the prepared image through the handle that created its file, so the file
// that was made exclusively is the one that gets the data.
unsigned DLL_CALLCONV handle_read(void* buffer, unsigned size, unsigned count, fi_handle file)
{
    size_t bytes;
    if (size == 0 || !checked_multiply(size, count, &bytes) || bytes > 0x7FFFFFFF)
        return 0;
    DWORD done = 0;
    ReadFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(bytes), &done, nullptr);
    return done / size;
}

unsigned DLL_CALLCONV handle_write(void* buffer, unsigned size, unsigned count, fi_handle file)
{
    size_t bytes;
    if (size == 0 || !checked_multiply(size, count, &bytes) || bytes > 0x7FFFFFFF)
        return 0;
    DWORD done = 0;
    if (!WriteFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(bytes), &done, nullptr))
        return 0;
    return done / size;
}

int DLL_CALLCONV handle_seek(fi_handle file, long offset, int origin)
{
    DWORD method = origin == SEEK_CUR ? FILE_CURRENT : origin == SEEK_END ? FILE_END : FILE_BEGIN;
    if (offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    DWORD at = SetFilePointer(static_cast<HANDLE>(file), static_cast<LONG>(offset), nullptr, method);
    return at == INVALID_SET_FILE_POINTER ? -1 : 0;
}

long DLL_CALLCONV handle_tell(fi_handle file)
{
    DWORD at = SetFilePointer(static_cast<HANDLE>(file), 0, nullptr, FILE_CURRENT);
    return at == INVALID_SET_FILE_POINTER ? -1L : static_cast<long>(at);
}

// Saves the image under a new temporary name (prefix, number, suffix) and stores the name in
// the record. On failure the file is removed again and the record's path is left as it was.
template <typename Char>
bool save_prepared(BasicPageImage<Char>* image, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format,
                   PreparedNameStyle style)
{
    const char* prefix = style == PreparedNameStyle::qvtemp ? "\\qvtemp" : "\\";
    const char* suffix = format == FIF_JPEG ? ".jpg" : ".png";
    Char name[MAX_PATH];
    HANDLE file = create_temp_file(prefix, suffix, name, MAX_PATH);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FreeImageIO io = {handle_read, handle_write, handle_seek, handle_tell};
    // The image is read back by this process moments later: a write or close error is what
    // matters here, not the disk. A PNG is decoded again at once, so zlib's fastest level
    // does; the PDF's own compression is made from the decoded samples.
    int flags = format == FIF_PNG ? PNG_Z_BEST_SPEED : 0;
    BOOL saved = FreeImage_SaveToHandle(format, bitmap, &io, static_cast<fi_handle>(file), flags);
    BOOL closed = CloseHandle(file);
    if (!saved || !closed) {
        path_delete(name);
        return false;
    }
    path_copy(image->path, MAX_PATH, name);
    return true;
}

// The JPEG writer takes 24-bit colour and 8-bit grey; every other depth (1, 4, 16, 32 and
// colour palettes) goes to 24 bits first, so no page is lost for its depth.
bool jpeg_takes(FIBITMAP* bitmap)
{
    unsigned bpp = FreeImage_GetBPP(bitmap);
    return bpp == 24 || (bpp == 8 && FreeImage_GetColorType(bitmap) == FIC_MINISBLACK);
}

// Enlargement by repetition: the rows go out top row first and come back as the bottom row
// first, which also mirrors the image top to bottom.
template <typename Char>
Bitmap enlarge_by_repetition(BasicPageImage<Char>* image, Bitmap bitmap, int n)
{
    if (FreeImage_GetBPP(bitmap.get()) != 24) {
        Bitmap converted(FreeImage_ConvertTo24Bits(bitmap.get()));
        if (!converted || FreeImage_GetBPP(converted.get()) != 24)
            return nullptr;
        bitmap = std::move(converted);
    }
    const int32_t width = image->width;
    int32_t height = image->height;
    size_t sourceRow = raw_row_bytes(width, 24);
    size_t sourceBytes;
    if (sourceRow == 0 || !checked_multiply(sourceRow, static_cast<size_t>(height), &sourceBytes))
        return nullptr;
    GlobalBlock source(global_block(sourceBytes));
    if (!source)
        return nullptr;
    FreeImage_ConvertToRawBits(source.get(), bitmap.get(), static_cast<int>(sourceRow), 24,
                               kRedMask, kGreenMask, kBlueMask, TRUE);
    bitmap.reset();

    GlobalBlock enlarged(replicate_image(image, &height, n, source.get()));
    if (!enlarged)
        return nullptr;
    source.reset();
    image->height = height;
    size_t rowBytes = raw_row_bytes(image->width, 24);
    Bitmap result(FreeImage_ConvertFromRawBits(enlarged.get(), image->width, image->height,
                                               static_cast<int>(rowBytes), 24, kRedMask,
                                               kGreenMask, kBlueMask, FALSE));
    if (!result)
        return nullptr;
    image->bpp = 24;
    image->resolution = image->app_resolution;
    return result;
}

// Bicubic enlargement to n times the size, then the mirror.
Bitmap enlarge_bicubic(Bitmap bitmap, int32_t width, int32_t height, int n)
{
    int64_t newWidth = int64_t(width) * n;
    int64_t newHeight = int64_t(height) * n;
    size_t row = raw_row_bytes(newWidth, 32);
    size_t bytes;
    if (newHeight > kMaxImageSide || row == 0 ||
        !checked_multiply(row, static_cast<size_t>(newHeight), &bytes) || bytes > kMaxImageBytes)
        return nullptr;
    Bitmap scaled(FreeImage_Rescale(bitmap.get(), static_cast<int>(newWidth),
                                    static_cast<int>(newHeight), FILTER_BICUBIC));
    if (!scaled || !FreeImage_FlipVertical(scaled.get()))
        return nullptr;
    return scaled;
}

}  // namespace

size_t raw_row_bytes(int64_t width, int bpp)
{
    if (width <= 0 || width > kMaxImageSide || bpp <= 0 || bpp > 32)
        return 0;
    return static_cast<size_t>((int64_t(bpp) * width + 31) / 32 * 4);
}

BYTE* replicate_row(int sourceBytes, int rowBytes, int n, const BYTE* row)
{
    if (sourceBytes < 0 || rowBytes <= 0 || row == nullptr ||
        !row_fits(static_cast<size_t>(sourceBytes), static_cast<size_t>(rowBytes), n))
        return nullptr;
    size_t bytes;
    if (!checked_multiply(static_cast<size_t>(rowBytes), static_cast<size_t>(n), &bytes))
        return nullptr;
    BYTE* out = global_block(bytes);
    if (out != nullptr)
        replicate_row_into(out, static_cast<size_t>(sourceBytes), static_cast<size_t>(rowBytes), n, row);
    return out;
}

template <typename Char>
BYTE* replicate_image(BasicPageImage<Char>* image, int32_t* height, int n, const BYTE* rows)
{
    if (image == nullptr || height == nullptr || rows == nullptr || n < 1)
        return nullptr;
    const int64_t width = image->width;
    const int64_t h = *height;
    if (h <= 0 || h * n > kMaxImageSide || width * n > kMaxImageSide)
        return nullptr;
    size_t sourceRow = raw_row_bytes(width, 24);
    size_t rowBytes = raw_row_bytes(width * n, 24);
    size_t outRows = static_cast<size_t>(h) * static_cast<size_t>(n);
    size_t bytes;
    if (sourceRow == 0 || rowBytes == 0 || !checked_multiply(rowBytes, outRows, &bytes) ||
        !row_fits(static_cast<size_t>(width) * 3, rowBytes, n))
        return nullptr;
    BYTE* out = global_block(bytes);
    if (out == nullptr)
        return nullptr;
    for (size_t r = 0; r < static_cast<size_t>(h); ++r)
        replicate_row_into(out + r * static_cast<size_t>(n) * rowBytes, static_cast<size_t>(width) * 3,
                           rowBytes, n, rows + r * sourceRow);
    *height = static_cast<int32_t>(h * n);
    image->width = static_cast<int32_t>(width * n);
    return out;
}

template <typename Char>
int prepare_page_image_named(BasicPageImage<Char>* image, PreparedNameStyle style)
{
    // Load, then delete the page file whatever became of the load.
    std::string hostPath = path_to_host(image->path);
    Bitmap bitmap;
    if (!hostPath.empty())
        bitmap.reset(FreeImage_Load(FIF_BMP, hostPath.c_str(), 0));
    path_delete(image->path);
    if (!bitmap || FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP)
        return 0;

    // Every size from here on is the bitmap's own, whatever the producer said.
    unsigned width = FreeImage_GetWidth(bitmap.get());
    unsigned height = FreeImage_GetHeight(bitmap.get());
    if (width == 0 || height == 0 || width > unsigned(kMaxImageSide) || height > unsigned(kMaxImageSide))
        return 0;
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->bpp = static_cast<int32_t>(FreeImage_GetBPP(bitmap.get()));

    const int32_t resolution = image->resolution;
    const int32_t target = image->app_resolution;
    if (target > 0 && target > resolution) {
        if (resolution <= 0)
            return 0;  // no ratio to enlarge by
        int n = target / resolution;
        if (image->color_mode == kColorModeReplicate)
            bitmap = enlarge_by_repetition(image, std::move(bitmap), n);
        else
            bitmap = enlarge_bicubic(std::move(bitmap), image->width, image->height, n);
    } else if (!FreeImage_FlipVertical(bitmap.get())) {
        bitmap.reset();
    }
    if (!bitmap)
        return 0;

    if (image->color_mode == kColorModeJpeg) {
        if (!jpeg_takes(bitmap.get())) {
            Bitmap converted(FreeImage_ConvertTo24Bits(bitmap.get()));
            if (!converted)
                return 0;
            bitmap = std::move(converted);
        }
        return save_prepared(image, bitmap.get(), FIF_JPEG, style) ? 1 : 0;
    }
    Bitmap reduced(FreeImage_ConvertTo8Bits(bitmap.get()));
    if (!reduced || FreeImage_GetBPP(reduced.get()) != 8)
        return 0;
    bitmap.reset();
    return save_prepared(image, reduced.get(), FIF_PNG, style) ? 1 : 0;
}

template <typename Char>
int prepare_page_image(BasicPageImage<Char>* image)
{
    return prepare_page_image_named(image, PreparedNameStyle::qvtemp);
}

// Both character builds.
template int prepare_page_image<WCHAR>(PageImageW*);
template int prepare_page_image<char>(PageImageA*);
template int prepare_page_image_named<WCHAR>(PageImageW*, PreparedNameStyle);
template int prepare_page_image_named<char>(PageImageA*, PreparedNameStyle);
template BYTE* replicate_image<WCHAR>(PageImageW*, int32_t*, int, const BYTE*);
template BYTE* replicate_image<char>(PageImageA*, int32_t*, int, const BYTE*);
