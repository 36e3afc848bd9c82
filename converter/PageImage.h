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

// Limits of a page: each side at most this many pixels (the JPEG writer's own limit), and the
// pixels of the loaded bitmap and of every image made from it at most kMaxImageBytes.
constexpr int32_t kMaxImageSide = 65500;
constexpr size_t kMaxImageBytes = size_t(1) << 30;

// How the prepared image files are named: kestin's "\qvtemp<tick>.jpg" / ".png", or
// kestin9x's "\<tick>.jpg" / ".png". Either way the number is bumped past existing files.
enum class PreparedNameStyle { qvtemp, tick };

// The rules a converter prepares its pages by: how the prepared images are named, and whether
// a page bitmap that is refused before it was read as one (before FreeImage, or because
// FreeImage could not load it) stays where it is. kestin keeps
// such a file (the path came from the printing side and may name anyone's file); kestin9x's
// page files are its job's own, and each one taken is deleted whatever became of it.
struct PageRules {
    PreparedNameStyle names;
    bool keep_refused;
};
constexpr PageRules kKestinPageRules = {PreparedNameStyle::qvtemp, true};
constexpr PageRules kKestin9xPageRules = {PreparedNameStyle::tick, false};

// What became of one page bitmap.
enum class PageOutcome {
    prepared,  // the prepared image is written; its name stands in the record's path
    refused,   // the bitmap cannot become a page; the job goes on without it
    failed,    // the prepared image could not be written (a full disk, say): the job fails
};
struct PageReport {
    PageOutcome outcome;
    const char* why;   // for a refused or failed page: what was wrong, a static text
    bool kept;         // the page bitmap was left where it is
};

// What the header of a BMP page bitmap says, read before any pixel is loaded.
struct PageBitmapHeader {
    int32_t width;         // pixels
    int32_t height;        // pixels, whichever way the rows run
    int32_t bpp;           // 1, 4, 8, 16, 24 or 32
    uint32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    uint64_t loaded_bytes; // the bitmap's pixels once loaded
};

// Reads the header from the first count bytes of a BMP file of fileSize bytes (54 bytes are
// enough for the common header; 138 cover every kind). False, with the reason in *why, when it
// is no BMP header FreeImage can load, a side is 0 or above kMaxImageSide, the loaded pixels
// would pass kMaxImageBytes, or an uncompressed bitmap's file is shorter than its rows.
bool read_page_bitmap_header(const unsigned char* bytes, size_t count, uint64_t fileSize,
                             PageBitmapHeader* header, const char** why);

// Why a page of that header cannot be prepared with the record's resolution, target
// resolution and colour mode (no ratio to enlarge by, an enlargement past kMaxImageSide or
// kMaxImageBytes), or NULL when it can.
const char* page_plan_refusal(const PageBitmapHeader& header, int32_t resolution,
                              int32_t appResolution, int32_t colorMode);

// Prepares the page: loads the BMP with FreeImage and deletes that file, sets width, height
// and bpp from the loaded bitmap, enlarges it when app_resolution is above resolution (by
// whole-number repetition in colour mode 1, after which width, height and resolution describe
// the enlarged image; bicubic otherwise), mirrors it top to bottom and saves it, as a JPEG in
// colour mode 2 and else as an 8-bit PNG, under a new temporary name that then stands in the
// record's path.
// Only a plain file is a page, and it is read through one handle: bitmap, when it is not
// INVALID_HANDLE_VALUE, is the page file already opened by the caller (taken over and closed
// here); else the record's path is opened for reading, shared only with readers. The header
// is checked (read_page_bitmap_header, page_plan_refusal) before any pixel is loaded.
// A refused page leaves no prepared file; its bitmap is deleted unless rules.keep_refused
// holds and it was never loaded (refused by its header, or FreeImage could not load it). A
// failed page leaves no prepared file either, and the
// bitmap is gone (it was loaded).
template <typename Char>
PageReport prepare_page_image_checked(BasicPageImage<Char>* image, HANDLE bitmap,
                                      const PageRules& rules);

// The same with kestin's rules and naming style, opening the record's path. Returns 1 when
// the prepared image was written, 0 when the page was refused or failed.
template <typename Char>
int prepare_page_image(BasicPageImage<Char>* image);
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
