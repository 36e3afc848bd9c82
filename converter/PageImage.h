// PageImage: the description of one page bitmap on its way into the PDF, and the preparation
// that turns the bitmap into the page image the job adds (enlarged when asked, mirrored top to
// bottom, saved as a JPEG or an 8-bit PNG under a temporary name in the drive's root folder).
// The record belongs to its caller; blocks returned by replicate_image and replicate_row come
// from the global heap and the caller frees them with GlobalFree.
//
// Both converters share this code: kestin keeps UTF-16 paths (PageImageW), kestin9x 8-bit
// paths of the ANSI code page (PageImageA); PageImage follows the build's UNICODE setting.
// FreeImage must be initialised by the caller (kestin's worker does it).
#ifndef KESTIN_CONVERTER_PAGEIMAGE_H
#define KESTIN_CONVERTER_PAGEIMAGE_H

#include "win32.h"

#include <cstddef>
#include <cstdint>

template <typename Char>
struct BasicPageImage {
    int32_t width;           // pixels ("BMP_WIDTH"); set from the loaded bitmap
    int32_t height;          // pixels ("BMP_HEIGHT"); set from the loaded bitmap
    int32_t bpp;             // bits per pixel ("BMP_BPP"); set from the loaded bitmap
    int32_t resolution;      // dots per inch of the bitmap ("BMP_RESOL")
    int32_t app_resolution;  // dots per inch to enlarge to ("BMP_APPRESOL"); 0 or less: none
    int32_t color_mode;      // 2 colour JPEG; 1 repetition, grey PNG; other bicubic, grey PNG
    Char path[MAX_PATH];     // the bitmap on entry, the prepared image on return
};

typedef BasicPageImage<WCHAR> PageImageW;
typedef BasicPageImage<char> PageImageA;
#ifdef UNICODE
typedef PageImageW PageImage;
#else
typedef PageImageA PageImage;
#endif

// Colour modes of the record.
constexpr int32_t kColorModeReplicate = 1;
constexpr int32_t kColorModeJpeg = 2;

// Limits of a prepared image: each side at most this many pixels (the JPEG writer's own
// limit), and the raw 24-bit rows of the enlargement at most kMaxImageBytes.
constexpr int32_t kMaxImageSide = 65500;
constexpr size_t kMaxImageBytes = size_t(1) << 30;

// How the prepared image files are named: kestin's "\qvtemp<tick>.jpg" / ".png", or
// kestin9x's "\<tick>.jpg" / ".png". Either way the number is bumped past existing files.
enum class PreparedNameStyle { qvtemp, tick };

// Prepares the page: loads the BMP at the record's path with FreeImage and deletes that file
// (whether or not it loaded), sets width, height and bpp from the loaded bitmap, enlarges it
// when app_resolution is above resolution (by whole-number repetition in colour mode 1, after
// which width, height and resolution describe the enlarged image; bicubic otherwise), mirrors
// it top to bottom and saves it, as a JPEG in colour mode 2 and else as an 8-bit PNG, under a
// new temporary name that then stands in the record's path.
// Returns 1 when the prepared image was written. Returns 0 when the page is refused (bitmap
// missing or unreadable, path that cannot be converted, a resolution of 0 or less with a
// target resolution above it, an image beyond the limits, any FreeImage or memory failure):
// no prepared file is left behind and the caller adds no page.
template <typename Char>
int prepare_page_image(BasicPageImage<Char>* image);
// The same with an explicit naming style (kestin9x's build names its images by tick alone).
template <typename Char>
int prepare_page_image_named(BasicPageImage<Char>* image, PreparedNameStyle style);

// Enlarges raw 24-bit rows (top row first, rows padded to 4 bytes) n times in both
// directions: width and *height are the record's width and the given height; on success the
// record's width becomes width * n and *height becomes height * n. Returns a new block of
// *height rows of ((24 * width + 31) / 32) * 4 bytes, or NULL (nothing changed) when n, the
// sizes or the memory do not allow it.
template <typename Char>
BYTE* replicate_image(BasicPageImage<Char>* image, int32_t* height, int n, const BYTE* rows);

// One source row of sourceBytes bytes of 3-byte pixels widened n times (each pixel repeated n
// times in place) into a row of rowBytes bytes, the row then repeated n times. Padding after
// the last pixel is zero. Returns a block of n * rowBytes bytes, or NULL when the arguments
// do not fit (rowBytes below 3 * n pixels' worth) or memory is short.
BYTE* replicate_row(int sourceBytes, int rowBytes, int n, const BYTE* row);

// Row length in bytes of raw rows of width pixels at bpp bits, padded to 4 bytes; 0 when it
// would pass the limits above.
size_t raw_row_bytes(int64_t width, int bpp);

#endif  // KESTIN_CONVERTER_PAGEIMAGE_H
