// Image fixtures made at test time with the write side of libpng and libjpeg:
// PNG files of any colour type, bit depth and interlacing, JPEG files in grey,
// YCbCr, RGB, CMYK and YCCK, baseline or progressive. Each writer returns the
// samples it wrote so that tests can compare what comes back.
#ifndef KESTIN_TESTS_PDF_IMAGEFIXTURES_H
#define KESTIN_TESTS_PDF_IMAGEFIXTURES_H

#include <string>
#include <vector>

namespace imagefixtures {

struct PngSpec {
    int width;
    int height;
    int colorType;     // PNG_COLOR_TYPE_GRAY, _GRAY_ALPHA, _RGB, _RGB_ALPHA, _PALETTE
    int bitDepth;      // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced;   // Adam7
    int paletteSize;   // palette images: colours in the palette; 0 means 1 << bitDepth
};

// What a PNG writer put into the file.
struct PngPixels {
    std::vector<unsigned char> rows;     // packed rows as handed to libpng, top to bottom
    size_t rowBytes = 0;
    std::vector<unsigned char> palette;  // red, green, blue a colour; empty without palette
    std::string file;                    // the file's bytes
};

int PngChannels(int colorType);

// Writes a PNG of a pattern in which neighbouring samples, rows, channels and
// the two bytes of 16-bit samples all differ. Fails the test on a libpng error.
PngPixels WritePng(const std::string& path, const PngSpec& spec);

// The rows PdfPngImage keeps for such a file: 16-bit samples cut to their
// high byte, alpha dropped, small depths and palette indices left packed.
std::vector<unsigned char> ExpectedImageData(const PngSpec& spec, const PngPixels& written);

// The image as 8-bit RGB, three bytes a pixel, from the same stripped rows
// (grey scaled to 0..255, palette looked up): what a reader shows.
std::vector<unsigned char> ExpectedRgb(const PngSpec& spec, const PngPixels& written);

// Reads any PNG as 8-bit RGB (expanded, 16 cut, alpha dropped, grey spread).
// Returns false on a libpng error.
bool ReadPngAsRgb(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb);

// A PNG file's chunks, for tests that alter a valid file.
struct PngChunk {
    std::string type;  // four letters
    std::string data;
};
std::vector<PngChunk> SplitPng(const std::string& file);
// The signature and the chunks with their CRCs; a chunk whose type is
// badCrcType gets a wrong CRC.
std::string JoinPng(const std::vector<PngChunk>& chunks, const std::string& badCrcType = "");
// A chunk's data big-endian: for IHDR fields.
void PutUint32(std::string* data, size_t offset, unsigned int value);

// The bytes an 8-bit grey image's data inflates to when whole: each row of
// each pass (Adam7 when interlaced) with its filter byte.
size_t GreyFilteredSize(unsigned int width, unsigned int height, bool interlaced);

// An 8-bit grey PNG whose header gives the size and whose one IDAT inflates
// to inflated zero bytes, deflated as far as zlib goes: GreyFilteredSize for
// a whole black image, less for a header that claims more than the file holds.
std::string GreyZeroPng(unsigned int width, unsigned int height, bool interlaced, size_t inflated);

enum class JpegKind { Grey, YCbCr, Rgb, Cmyk, Ycck };

struct JpegSpec {
    int width;
    int height;
    JpegKind kind;
    bool progressive;
    int quality;  // 1..100
};

struct JpegPixels {
    std::vector<unsigned char> samples;  // interleaved as given to libjpeg (1, 3 or 4 a pixel)
    int components = 0;
    std::string file;                    // the file's bytes
};

// Writes a JPEG of a smooth pattern (so that quality losses stay small).
JpegPixels WriteJpeg(const std::string& path, const JpegSpec& spec);

// The offset of the first start-of-frame marker (FF C0..C2) in a JPEG, or npos.
size_t FindJpegFrameHeader(const std::string& file);

}  // namespace imagefixtures

#endif
