// Page-image preparation: load, enlarge, mirror and save one page bitmap.
#include "PageImage.h"

#include "paths.h"

#include <FreeImage.h>

#include <algorithm>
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

// FreeImage reads the page bitmap through the handle that was checked. fi_handle is a HandleIo,
// which remembers a failed read.
struct HandleIo {
    HANDLE file;
    bool failed;
};

HANDLE io_file(fi_handle handle)
{
    return static_cast<HandleIo*>(handle)->file;
}

unsigned DLL_CALLCONV handle_read(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    size_t bytes;
    if (size == 0 || !checked_multiply(size, count, &bytes) || bytes > 0x7FFFFFFF)
        return 0;
    DWORD done = 0;
    if (!ReadFile(io_file(handle), buffer, static_cast<DWORD>(bytes), &done, nullptr))
        static_cast<HandleIo*>(handle)->failed = true;
    return done / size;
}

int DLL_CALLCONV handle_seek(fi_handle handle, long offset, int origin)
{
    DWORD method = origin == SEEK_CUR ? FILE_CURRENT : origin == SEEK_END ? FILE_END : FILE_BEGIN;
    if (offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    DWORD at = SetFilePointer(io_file(handle), static_cast<LONG>(offset), nullptr, method);
    return at == INVALID_SET_FILE_POINTER ? -1 : 0;
}

long DLL_CALLCONV handle_tell(fi_handle handle)
{
    DWORD at = SetFilePointer(io_file(handle), 0, nullptr, FILE_CURRENT);
    return at == INVALID_SET_FILE_POINTER ? -1L : static_cast<long>(at);
}

FreeImageIO handle_io()
{
    FreeImageIO io = {handle_read, nullptr, handle_seek, handle_tell};
    return io;
}

// An open file, closed when it goes; INVALID_HANDLE_VALUE is the empty state.
class FileHandle {
public:
    explicit FileHandle(HANDLE file) : file_(file) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }
    HANDLE get() const { return file_; }
    bool valid() const { return file_ != INVALID_HANDLE_VALUE && file_ != nullptr; }
    void reset(HANDLE file)
    {
        Close();
        file_ = file;
    }
    void Close()
    {
        if (valid())
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE file_;
};

const PageReport kPrepared = {PageOutcome::prepared, nullptr, false};

PageReport refused(const char* why, bool kept = false)
{
    return PageReport{PageOutcome::refused, why, kept};
}

// A page bitmap refused before it was read as one: deleted unless the rules keep it.
template <typename Char>
PageReport refused_unread(const BasicPageImage<Char>* image, const PageRules& rules, const char* why)
{
    if (!rules.keep_refused)
        path_delete(image->path);
    return refused(why, rules.keep_refused);
}

// Saves the image under a new temporary name (prefix, number, suffix) and stores the name in
// the record. On failure the file is removed again, the record's path is left as it was and
// the failed report says why.
template <typename Char>
PageReport save_prepared(BasicPageImage<Char>* image, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format,
                         PreparedNameStyle style)
{
    const char* prefix = style == PreparedNameStyle::qvtemp ? "\\qvtemp" : "\\";
    const char* suffix = format == FIF_JPEG ? ".jpg" : ".png";
    Char name[MAX_PATH];
    HANDLE file = create_temp_file(prefix, suffix, name, MAX_PATH);
    if (file == INVALID_HANDLE_VALUE)
        return PageReport{PageOutcome::failed, "cannot create the prepared page image in the drive's root folder", false};
    // Encoded in memory, then written through the handle that created the file exclusively:
    // every write is checked here (not every FreeImage writer checks its own, and their error
    // paths leak). The image is read back by this process moments later: a write or close error
    // is what matters, not the disk. A PNG is decoded again at once, so zlib's fastest level
    // does; the PDF's own compression is made from the decoded samples.
    const int flags = format == FIF_PNG ? PNG_Z_BEST_SPEED : 0;
    bool written = false;
    if (FIMEMORY* memory = FreeImage_OpenMemory()) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_SaveToMemory(format, bitmap, memory, flags) &&
            FreeImage_AcquireMemory(memory, &data, &size) && size > 0) {
            DWORD done = 0;
            written = WriteFile(file, data, size, &done, nullptr) && done == size;
        }
        if (written)
            temp_file_written(name, file);
        FreeImage_CloseMemory(memory);
    }
    BOOL closed = CloseHandle(file);
    if (!written || !closed) {
        temp_file_delete(name);
        return PageReport{PageOutcome::failed, "cannot write the prepared page image (is the disk full?)", false};
    }
    path_copy(image->path, MAX_PATH, name);
    return kPrepared;
}

// True when an image of width x height pixels at bpp bits fits within kMaxImageBytes.
bool image_fits(int64_t width, int64_t height, int bpp)
{
    size_t row = raw_row_bytes(width, bpp);
    size_t bytes;
    return row != 0 && height > 0 && height <= kMaxImageSide &&
           checked_multiply(row, static_cast<size_t>(height), &bytes) && bytes <= kMaxImageBytes;
}

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads the header of the open page bitmap; NULL, or why it is no page.
const char* read_header(HANDLE file, PageBitmapHeader* header)
{
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return "the bitmap's size cannot be read";
    uint64_t size = (uint64_t(high) << 32) | low;
    unsigned char bytes[138];
    DWORD count = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, bytes, sizeof bytes, &count, nullptr))
        return "the bitmap cannot be read";
    const char* why = nullptr;
    if (!read_page_bitmap_header(bytes, count, size, header, &why))
        return why;
    return nullptr;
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

// True for a 4-bit bitmap whose palette FreeImage's scaling takes for a plain grey ramp: every
// entry grey, and entry i of blue i or 15 - i. The scaling then reads the pixels through a
// palette it never looked up, and crashes.
bool scaling_misreads_palette(FIBITMAP* bitmap)
{
    if (FreeImage_GetBPP(bitmap) != 4 || FreeImage_IsTransparent(bitmap))
        return false;
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    if (palette == nullptr)
        return false;
    for (unsigned i = 0; i < 16; ++i) {
        const RGBQUAD& entry = palette[i];
        if (entry.rgbRed != entry.rgbGreen || entry.rgbRed != entry.rgbBlue ||
            (entry.rgbBlue != i && entry.rgbBlue != 15 - i))
            return false;
    }
    return true;
}

// The same bitmap at 8 bits: each pixel keeps its index and each index its colour, so the
// scaling gives the greys the 4-bit palette names. Empty when memory runs out.
Bitmap palette_indices_to_8_bits(FIBITMAP* bitmap)
{
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    Bitmap wide(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8));
    if (!wide)
        return nullptr;
    const RGBQUAD* from = FreeImage_GetPalette(bitmap);
    RGBQUAD* to = FreeImage_GetPalette(wide.get());
    for (unsigned i = 0; i < 256; ++i) {
        const BYTE grey = static_cast<BYTE>(i);
        to[i] = i < 16 ? from[i] : RGBQUAD{grey, grey, grey, 0};
    }
    for (unsigned y = 0; y < height; ++y)
        FreeImage_ConvertLine4To8(FreeImage_GetScanLine(wide.get(), static_cast<int>(y)),
                                  FreeImage_GetScanLine(bitmap, static_cast<int>(y)),
                                  static_cast<int>(width));
    FreeImage_CloneMetadata(wide.get(), bitmap);
    return wide;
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
    if (scaling_misreads_palette(bitmap.get())) {
        bitmap = palette_indices_to_8_bits(bitmap.get());
        if (!bitmap)
            return nullptr;
    }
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

bool read_page_bitmap_header(const unsigned char* bytes, size_t count, uint64_t fileSize,
                             PageBitmapHeader* header, const char** why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (count < 18 || bytes[0] != 'B' || bytes[1] != 'M')
        return refuse("not a BMP file");
    const uint32_t dataOffset = le32(bytes + 10);
    const uint32_t infoSize = le32(bytes + 14);
    int64_t width, height;
    unsigned bpp;
    uint32_t compression = 0;
    if (infoSize == 12) {
        // The OS/2 1.x header: 16-bit sides, no compression.
        if (count < 26)
            return refuse("the BMP header is cut short");
        width = le16(bytes + 18);
        height = le16(bytes + 20);
        bpp = le16(bytes + 24);
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
               infoSize == 108 || infoSize == 124) {
        if (count < 34)
            return refuse("the BMP header is cut short");
        width = int32_t(le32(bytes + 18));
        height = int32_t(le32(bytes + 22));  // negative: the rows run top to bottom
        bpp = le16(bytes + 28);
        compression = le32(bytes + 30);
    } else {
        return refuse("an unknown kind of BMP header");
    }
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0)
        return refuse("the bitmap's width or height is 0 or less");
    if (width > kMaxImageSide || height > kMaxImageSide)
        return refuse("the bitmap is wider or higher than 65500 pixels");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return refuse("the bitmap's bit depth is not 1, 4, 8, 16, 24 or 32");
    // What FreeImage loads: plain rows, RLE8 at 8 bits, RLE4 at 4 bits, bit fields at 16 or 32
    // bits (in the OS/2 2.x header the value 3 means another compression).
    bool known = compression == 0 || (compression == 1 && bpp == 8) ||
                 (compression == 2 && bpp == 4) ||
                 (compression == 3 && infoSize != 64 && (bpp == 16 || bpp == 32));
    if (!known)
        return refuse("the bitmap's compression cannot be loaded");
    if (!image_fits(width, height, int(bpp)))
        return refuse("the bitmap would take more than 1 GiB of memory");
    const uint64_t row = raw_row_bytes(width, int(bpp));
    if (compression == 0 || compression == 3) {
        // Uncompressed rows: the file holds every row (the last one perhaps without padding).
        uint64_t start = std::max<uint64_t>(dataOffset, 14 + uint64_t(infoSize));
        uint64_t needed = start + row * uint64_t(height - 1) + (uint64_t(width) * bpp + 7) / 8;
        if (fileSize < needed)
            return refuse("the file is shorter than the bitmap its header describes");
    }
    header->width = static_cast<int32_t>(width);
    header->height = static_cast<int32_t>(height);
    header->bpp = static_cast<int32_t>(bpp);
    header->compression = compression;
    header->loaded_bytes = row * uint64_t(height);
    return true;
}

const char* page_plan_refusal(const PageBitmapHeader& header, int32_t resolution,
                              int32_t appResolution, int32_t colorMode)
{
    if (appResolution <= 0 || appResolution <= resolution)
        return nullptr;  // no enlargement
    if (resolution <= 0)
        return "the resolution is 0 or less, so there is no ratio to enlarge by";
    const int64_t n = appResolution / resolution;
    const int64_t width = int64_t(header.width) * n;
    const int64_t height = int64_t(header.height) * n;
    if (width > kMaxImageSide || height > kMaxImageSide)
        return "the enlarged image would be wider or higher than 65500 pixels";
    // The repetition works on 24-bit rows; the bicubic scaling may go through 32 bits.
    if (!image_fits(width, height, colorMode == kColorModeReplicate ? 24 : 32))
        return "the enlarged image would take more than 1 GiB of memory";
    return nullptr;
}

namespace {

// Opens the page bitmap (unless the caller has) and checks it before any pixel is read: the
// reason it is refused, or nullptr with its header read.
template <typename Char>
const char* check_page_bitmap(BasicPageImage<Char>* image, FileHandle* file,
                              PageBitmapHeader* header)
{
    if (path_to_host(image->path).empty())
        return "the bitmap's path cannot be converted";
    if (!file->valid()) {
        file->reset(path_open_read(image->path));
        if (!file->valid())
            return "the bitmap cannot be opened";
    }
    // Only a plain file is a page: a FIFO or a device would block the load for ever.
    if (GetFileType(file->get()) != FILE_TYPE_DISK)
        return "not a plain file";
    if (const char* why = read_header(file->get(), header))
        return why;
    return page_plan_refusal(*header, image->resolution, image->app_resolution, image->color_mode);
}

// Loads the checked bitmap through its handle; empty when FreeImage made no bitmap of it. A read
// error is no page, whatever FreeImage made of it.
Bitmap load_page_bitmap(HANDLE file)
{
    Bitmap bitmap;
    FreeImageIO io = handle_io();
    HandleIo source = {file, false};
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        bitmap.reset(FreeImage_LoadFromHandle(FIF_BMP, &io, static_cast<fi_handle>(&source), 0));
    if (source.failed || (bitmap && FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP))
        bitmap.reset();
    return bitmap;
}

// Enlarges or mirrors a loaded page bitmap, converts it for its colour mode and saves it as the
// prepared image.
template <typename Char>
PageReport convert_page_bitmap(BasicPageImage<Char>* image, Bitmap bitmap, const PageRules& rules)
{
    // Every size from here on is the bitmap's own, whatever the producer said.
    unsigned width = FreeImage_GetWidth(bitmap.get());
    unsigned height = FreeImage_GetHeight(bitmap.get());
    unsigned bpp = FreeImage_GetBPP(bitmap.get());
    if (width == 0 || height == 0 || width > unsigned(kMaxImageSide) ||
        height > unsigned(kMaxImageSide) || !image_fits(width, height, int(bpp)))
        return refused("FreeImage loaded a bitmap other than its header describes");
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->bpp = static_cast<int32_t>(bpp);

    const int32_t resolution = image->resolution;
    const int32_t target = image->app_resolution;
    if (target > 0 && target > resolution) {
        int n = target / resolution;  // resolution > 0: checked with the header
        if (image->color_mode == kColorModeReplicate)
            bitmap = enlarge_by_repetition(image, std::move(bitmap), n);
        else
            bitmap = enlarge_bicubic(std::move(bitmap), image->width, image->height, n);
        if (!bitmap)
            return refused("the bitmap cannot be enlarged (out of memory?)");
    } else if (!FreeImage_FlipVertical(bitmap.get())) {
        return refused("the bitmap cannot be mirrored");
    }

    width = FreeImage_GetWidth(bitmap.get());
    height = FreeImage_GetHeight(bitmap.get());
    if (image->color_mode == kColorModeJpeg) {
        if (!jpeg_takes(bitmap.get())) {
            Bitmap converted;
            if (image_fits(width, height, 24))
                converted.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
            if (!converted)
                return refused("the bitmap cannot be converted to 24 bits");
            bitmap = std::move(converted);
        }
        return save_prepared(image, bitmap.get(), FIF_JPEG, rules.names);
    }
    Bitmap reduced;
    if (image_fits(width, height, 8))
        reduced.reset(FreeImage_ConvertTo8Bits(bitmap.get()));
    if (!reduced || FreeImage_GetBPP(reduced.get()) != 8)
        return refused("the bitmap cannot be reduced to 8 bits");
    bitmap.reset();
    return save_prepared(image, reduced.get(), FIF_PNG, rules.names);
}

}  // namespace

template <typename Char>
PageReport prepare_page_image_checked(BasicPageImage<Char>* image, HANDLE bitmapFile,
                                      const PageRules& rules)
{
    FileHandle file(bitmapFile);
    PageBitmapHeader header = {};
    if (const char* why = check_page_bitmap(image, &file, &header)) {
        file.Close();
        return refused_unread(image, rules, why);
    }
    Bitmap bitmap = load_page_bitmap(file.get());
    file.Close();
    // A file FreeImage could not load was never read as a page bitmap: refused like one
    // refused before the load. A page that was read is deleted whatever becomes of it.
    if (!bitmap)
        return refused_unread(image, rules, "FreeImage cannot load the bitmap");
    path_delete(image->path);
    return convert_page_bitmap(image, std::move(bitmap), rules);
}

template <typename Char>
int prepare_page_image_named(BasicPageImage<Char>* image, PreparedNameStyle style)
{
    PageRules rules = kKestinPageRules;
    rules.names = style;
    PageReport report = prepare_page_image_checked(image, INVALID_HANDLE_VALUE, rules);
    return report.outcome == PageOutcome::prepared ? 1 : 0;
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
template PageReport prepare_page_image_checked<WCHAR>(PageImageW*, HANDLE, const PageRules&);
template PageReport prepare_page_image_checked<char>(PageImageA*, HANDLE, const PageRules&);
template BYTE* replicate_image<WCHAR>(PageImageW*, int32_t*, int, const BYTE*);
template BYTE* replicate_image<char>(PageImageA*, int32_t*, int, const BYTE*);
