/*
 * Writes PNG and JPEG fixtures with libpng and libjpeg from fixed sample patterns, and keeps the
 * raw samples next to the file bytes so a test can predict what a decoder must produce. WritePng
 * fills rows through Pattern and PutSample; ExpectedImageData and ExpectedRgb then derive the
 * 8-bit and RGB forms of those same rows. SplitPng and JoinPng take a PNG apart chunk by chunk and
 * rebuild it with recomputed CRCs, one of which can be spoiled. GreyZeroPng builds an all-zero
 * grey image whose inflated data size a test chooses, and GreyFilteredSize gives the size a
 * well-formed one needs. Every libpng or libjpeg call that can jump on error runs inside a small
 * frame function that owns the setjmp and holds no object with a destructor.
 */
#include "ImageFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

#include "TestSupport.h"

namespace imagefixtures {

namespace {

// Lets the unique_ptr close the stdio file on every return, including after a failed library
// write, before the file is read back.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A sample value that differs between neighbours in x, y and channel.
unsigned int Pattern(int x, int y, int channel, unsigned int limit)
{
    // Worked value: x 1, y 0, channel 0 gives 131, and with limit 4 for 2-bit grey the stored
    // sample is 3.
    unsigned int v = static_cast<unsigned int>(x * 131 + y * 1031 + channel * 257 + x * y * 17 + 7 * channel * x);
    return v % limit;
}

// 16-bit samples go high byte first, as PNG stores them. Below 8 bits they are packed from the
// high bits and ORed in, so the row must start zeroed. For example, depth 2 and index 5 give four
// samples per byte and a shift of 4, which lands in byte 1.
void PutSample(std::vector<unsigned char>& row, int index, int depth, unsigned int value)
{
    if (depth == 16) {
        row[2 * index] = static_cast<unsigned char>(value >> 8);
        row[2 * index + 1] = static_cast<unsigned char>(value & 0xFF);
    } else if (depth == 8) {
        row[index] = static_cast<unsigned char>(value);
    } else {
        int perByte = 8 / depth;
        int shift = 8 - depth - (index % perByte) * depth;
        row[index / perByte] |= static_cast<unsigned char>(value << shift);
    }
}

// Uses the same shift as PutSample. For example, depth 1 and index 9 read byte 1 shifted right by
// 6.
unsigned int GetSample(const unsigned char* row, int index, int depth)
{
    if (depth == 8)
        return row[index];
    int perByte = 8 / depth;
    int shift = 8 - depth - (index % perByte) * depth;
    return (row[index / perByte] >> shift) & ((1u << depth) - 1);
}

// libpng's writer reports through a jump; the frames hold nothing to destroy.
void PngFixtureError(png_structp png, png_const_charp message)
{
    // Records the failure in the running test, then jumps back to the setjmp in WritePngFrame.
    ADD_FAILURE() << "libpng while writing a fixture: " << message;
    png_longjmp(png, 1);
}

bool WritePngFrame(png_structp png, png_infop info, std::FILE* file, const PngSpec& spec, const png_color* palette,
                   int paletteSize, png_bytepp rows)
{
    // The longjmp lands here and the frame returns false; WritePng still destroys the structures
    // afterwards.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette image needs its PLTE set before png_write_info emits the header chunks.
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, paletteSize);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// The transforms turn any PNG into 8-bit RGB without alpha. png_read_update_info must follow them
// so that the row size reported back is 3 bytes per pixel, which the caller checks.
bool ReadRgbFrame(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height,
                  size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Without interlace handling, png_read_image could not deliver whole rows for an Adam7 file.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

// A separate frame, so an error while decoding rows jumps to a live setjmp rather than to the
// frame ReadRgbFrame already left.
bool ReadRowsFrame(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// Unlike the writer's handler it adds no test failure; ReadPngAsRgb just reports false and leaves
// the verdict to the caller.
void PngReadFixtureError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngReadFixtureWarning(png_structp, png_const_charp) {}

// The libjpeg manager comes first, so cinfo->err can be cast back to the whole struct to reach the
// jump buffer.
struct JpegFixtureError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, with a recorded failure and
// a jump.
void JpegFixtureExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    ADD_FAILURE() << "libjpeg while writing a fixture: " << text;
    std::longjmp(reinterpret_cast<JpegFixtureError*>(cinfo->err)->jump, 1);
}

bool WriteJpegFrame(jpeg_compress_struct* cinfo, JpegFixtureError* error, std::FILE* file, const JpegSpec& spec,
                    int components, J_COLOR_SPACE input, unsigned char* samples)
{
    if (setjmp(error->jump))
        return false;
    // Creating the compressor inside the frame means its errors also land on this setjmp.
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = static_cast<JDIMENSION>(spec.width);
    cinfo->image_height = static_cast<JDIMENSION>(spec.height);
    cinfo->input_components = components;
    cinfo->in_color_space = input;
    jpeg_set_defaults(cinfo);
    // Grey and YCbCr keep the colour space jpeg_set_defaults chose from the input space, which is
    // YCbCr for RGB input. Rgb stores RGB without conversion, and Ycck converts the CMYK input.
    switch (spec.kind) {
    case JpegKind::Rgb:
        jpeg_set_colorspace(cinfo, JCS_RGB);
        break;
    case JpegKind::Cmyk:
        jpeg_set_colorspace(cinfo, JCS_CMYK);
        break;
    case JpegKind::Ycck:
        jpeg_set_colorspace(cinfo, JCS_YCCK);
        break;
    default:
        break;
    }
    jpeg_set_quality(cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    // Samples are interleaved rows of width times components bytes, handed over one scanline per
    // call.
    size_t stride = static_cast<size_t>(spec.width) * static_cast<size_t>(components);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = samples + cinfo->next_scanline * stride;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

int PngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

PngPixels WritePng(const std::string& path, const PngSpec& spec)
{
    PngPixels out;
    int channels = PngChannels(spec.colorType);
    // A palette size of 0 means a full table, for example 16 entries at 4 bits. For palette images
    // the limit keeps every index inside the table; otherwise it is the full sample range, 256 at
    // 8 bits.
    int paletteSize = spec.paletteSize > 0 ? spec.paletteSize : (1 << spec.bitDepth);
    unsigned int limit = spec.colorType == PNG_COLOR_TYPE_PALETTE ? static_cast<unsigned int>(paletteSize)
                                                                   : (1u << spec.bitDepth);
    // Bits per row are rounded up to whole bytes. For example, 5 pixels of 1-bit grey take 1 byte,
    // and 2 pixels of 16-bit RGB take 12 bytes.
    out.rowBytes = (static_cast<size_t>(spec.width) * channels * spec.bitDepth + 7) / 8;
    out.rows.assign(out.rowBytes * spec.height, 0);
    for (int y = 0; y < spec.height; y++) {
        std::vector<unsigned char> row(out.rowBytes, 0);
        for (int x = 0; x < spec.width; x++)
            for (int c = 0; c < channels; c++)
                PutSample(row, x * channels + c, spec.bitDepth, Pattern(x, y, c, limit));
        std::memcpy(out.rows.data() + y * out.rowBytes, row.data(), out.rowBytes);
    }
    // Channel values wrap at 256 through the png_byte cast. out.palette keeps the same colours as
    // flat RGB triples for ExpectedRgb.
    std::vector<png_color> palette;
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < paletteSize; i++) {
            png_color color;
            color.red = static_cast<png_byte>(i * 37 + 5);
            color.green = static_cast<png_byte>(255 - i * 11);
            color.blue = static_cast<png_byte>(i * 101 + 50);
            palette.push_back(color);
            out.palette.push_back(color.red);
            out.palette.push_back(color.green);
            out.palette.push_back(color.blue);
        }
    }
    // The row pointers point into out.rows, so libpng writes exactly the samples returned to the
    // caller.
    std::vector<png_bytep> rows(static_cast<size_t>(spec.height));
    for (int y = 0; y < spec.height; y++)
        rows[y] = out.rows.data() + y * out.rowBytes;

    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        ADD_FAILURE() << "cannot create " << path;
        return out;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFixtureError, PngFixtureError);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        ADD_FAILURE() << "libpng: no write structures";
    } else {
        WritePngFrame(png, info, file.get(), spec, palette.data(), paletteSize, rows.data());
    }
    png_destroy_write_struct(&png, &info);
    file.reset();
    // The bytes are read only after the reset, once fclose has flushed everything to the file.
    out.file = testsupport::ReadFile(path);
    return out;
}

// Gives the samples a decoder should produce at 8 bits per sample. 16-bit samples keep their high
// byte and alpha is dropped. For example, a 16-bit grey-alpha pixel 0x1234, 0xABCD yields 0x12.
std::vector<unsigned char> ExpectedImageData(const PngSpec& spec, const PngPixels& written)
{
    if (spec.bitDepth < 8)
        return written.rows;  // packed samples stay as they are
    int channels = PngChannels(spec.colorType);
    bool alpha = (spec.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    int bytesPerSample = spec.bitDepth / 8;
    std::vector<unsigned char> out;
    for (int y = 0; y < spec.height; y++) {
        const unsigned char* row = written.rows.data() + y * written.rowBytes;
        for (int x = 0; x < spec.width; x++)
            for (int c = 0; c < channels; c++) {
                if (alpha && c == channels - 1)
                    continue;
                out.push_back(row[(x * channels + c) * bytesPerSample]);  // the high byte
            }
    }
    return out;
}

std::vector<unsigned char> ExpectedRgb(const PngSpec& spec, const PngPixels& written)
{
    std::vector<unsigned char> data = ExpectedImageData(spec, written);
    // Depth is capped at 8 because ExpectedImageData has already reduced 16-bit data. The row size
    // is recomputed for the data without alpha.
    int depth = spec.bitDepth < 8 ? spec.bitDepth : 8;
    int channels = PngChannels(spec.colorType) - ((spec.colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
    size_t rowBytes = (static_cast<size_t>(spec.width) * channels * depth + 7) / 8;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < spec.height; y++) {
        const unsigned char* row = data.data() + y * rowBytes;
        for (int x = 0; x < spec.width; x++) {
            if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
                unsigned int index = GetSample(row, x, depth);
                for (int c = 0; c < 3; c++)
                    rgb.push_back(written.palette[3 * index + c]);
            } else if (channels == 1) {
                // Scales grey to the full byte range; for example, a 2-bit value of 2 becomes 2 *
                // 255 / 3 = 170. Grey-alpha also ends here, since its alpha was removed.
                unsigned int v = GetSample(row, x, depth) * 255u / ((1u << depth) - 1);
                for (int c = 0; c < 3; c++)
                    rgb.push_back(static_cast<unsigned char>(v));
            } else {
                for (int c = 0; c < 3; c++)
                    rgb.push_back(row[x * 3 + c]);
            }
        }
    }
    return rgb;
}

// Fills rgb with interleaved RGB rows. Returns false when the file cannot be opened, libpng
// reports an error, or the transformed row is not 3 bytes per pixel.
bool ReadPngAsRgb(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb)
{
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadFixtureError, PngReadFixtureWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png != nullptr && info != nullptr) {
        png_uint_32 w = 0, h = 0;
        size_t rowBytes = 0;
        if (ReadRgbFrame(png, info, file.get(), &w, &h, &rowBytes) && rowBytes == static_cast<size_t>(w) * 3) {
            rgb->assign(rowBytes * h, 0);
            std::vector<png_bytep> rows(h);
            for (png_uint_32 y = 0; y < h; y++)
                rows[y] = rgb->data() + y * rowBytes;
            ok = ReadRowsFrame(png, rows.data());
            *width = static_cast<int>(w);
            *height = static_cast<int>(h);
        }
    }
    // The info pointer is passed only when the info structure was created.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return ok;
}

// Skips the 8-byte signature and reads each chunk as a big-endian length, a type, the data and a
// CRC, which is not checked. It stops at a chunk that runs past the end. An empty IEND, for
// example, takes 12 bytes.
std::vector<PngChunk> SplitPng(const std::string& file)
{
    std::vector<PngChunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data() + at);
        size_t length = (static_cast<size_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (at + 12 + length > file.size())
            break;
        chunks.push_back(PngChunk{file.substr(at + 4, 4), file.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

void PutUint32(std::string* data, size_t offset, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        (*data)[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// Each CRC is computed over the type plus the data. For the chunk named by badCrcType the CRC is
// XORed with a nonzero mask, so the stored value no longer matches its bytes.
std::string JoinPng(const std::vector<PngChunk>& chunks, const std::string& badCrcType)
{
    std::string out("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk& chunk : chunks) {
        std::string length(4, '\0');
        PutUint32(&length, 0, static_cast<unsigned int>(chunk.data.size()));
        std::string body = chunk.type + chunk.data;
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        if (chunk.type == badCrcType)
            crc ^= 0x5A5A5A5Au;
        std::string crcBytes(4, '\0');
        PutUint32(&crcBytes, 0, static_cast<unsigned int>(crc));
        out += length + body + crcBytes;
    }
    return out;
}

// Gives the size that inflated IDAT data must have for an 8-bit grey image: one filter byte per
// row plus one byte per pixel. For example, 3 by 2 without interlacing needs 2 * (1 + 3) = 8
// bytes. An interlaced 1 by 1 image needs 2, from the first pass only.
size_t GreyFilteredSize(unsigned int width, unsigned int height, bool interlaced)
{
    if (!interlaced)
        return static_cast<size_t>(height) * (1 + static_cast<size_t>(width));
    // Adam7: first column, first row, column step, row step of each pass.
    const unsigned int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    size_t total = 0;
    for (const auto& p : passes) {
        size_t columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        size_t rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        // A pass with no columns contributes no rows and no filter bytes.
        if (columns > 0)
            total += rows * (1 + columns);
    }
    return total;
}

// The caller picks the inflated size, so it can be set beside GreyFilteredSize to give data that
// is too short or too long. Zero bytes read as filter type 0 and pixel value 0.
std::string GreyZeroPng(unsigned int width, unsigned int height, bool interlaced, size_t inflated)
{
    std::string header(13, '\0');
    PutUint32(&header, 0, width);
    PutUint32(&header, 4, height);
    header[8] = 8;  // bit depth; colour type 0 (grey), compression 0, filter 0
    header[12] = interlaced ? 1 : 0;
    std::vector<unsigned char> zeros(inflated, 0);
    // compressBound gives the worst-case output size, so compress2 cannot run out of room; length
    // then shrinks to the real size.
    uLongf length = compressBound(static_cast<uLong>(zeros.size()));
    std::string data(length, '\0');
    int result = compress2(reinterpret_cast<Bytef*>(&data[0]), &length, zeros.data(),
                           static_cast<uLong>(zeros.size()), Z_BEST_COMPRESSION);
    EXPECT_EQ(result, Z_OK);
    data.resize(length);
    return JoinPng({{"IHDR", header}, {"IDAT", data}, {"IEND", ""}});
}

JpegPixels WriteJpeg(const std::string& path, const JpegSpec& spec)
{
    JpegPixels out;
    J_COLOR_SPACE input = JCS_RGB;
    switch (spec.kind) {
    case JpegKind::Grey:
        out.components = 1;
        input = JCS_GRAYSCALE;
        break;
    case JpegKind::YCbCr:
    case JpegKind::Rgb:
        out.components = 3;
        input = JCS_RGB;
        break;
    case JpegKind::Cmyk:
    case JpegKind::Ycck:
        out.components = 4;
        input = JCS_CMYK;
        break;
    }
    out.samples.resize(static_cast<size_t>(spec.width) * spec.height * out.components);
    for (int y = 0; y < spec.height; y++)
        for (int x = 0; x < spec.width; x++)
            for (int c = 0; c < out.components; c++) {
                // Slow gradients, a different direction per component.
                int v = (c % 2 == 0) ? (x * 255 / (spec.width > 1 ? spec.width - 1 : 1))
                                     : (y * 255 / (spec.height > 1 ? spec.height - 1 : 1));
                if (c >= 2)
                    v = 255 - v;
                out.samples[(static_cast<size_t>(y) * spec.width + x) * out.components + c] =
                    static_cast<unsigned char>(v);
            }

    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        ADD_FAILURE() << "cannot create " << path;
        return out;
    }
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegFixtureError error;
    std::memset(&error, 0, sizeof error);
    // jpeg_std_error installs the default handlers first, so error_exit has to be replaced after
    // it.
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFixtureExit;
    WriteJpegFrame(&cinfo, &error, file.get(), spec, out.components, input, out.samples.data());
    jpeg_destroy_compress(&cinfo);
    file.reset();
    out.file = testsupport::ReadFile(path);
    return out;
}

// Returns the offset of an SOF0, SOF1 or SOF2 marker. Returns npos when the scan start comes
// first, a byte other than 0xFF appears where a marker should be, or the data runs out.
size_t FindJpegFrameHeader(const std::string& file)
{
    // Walk the marker segments after SOI up to the frame header.
    size_t at = 2;
    while (at + 4 <= file.size() && static_cast<unsigned char>(file[at]) == 0xFF) {
        unsigned char marker = static_cast<unsigned char>(file[at + 1]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return at;
        if (marker == 0xDA)
            break;
        size_t length = (static_cast<size_t>(static_cast<unsigned char>(file[at + 2])) << 8) |
                        static_cast<unsigned char>(file[at + 3]);
        // A segment length counts its own two bytes but not the marker. For example, an APP0 at
        // offset 2 with length 16 puts the next marker at offset 20.
        at += 2 + length;
    }
    return std::string::npos;
}

}  // namespace imagefixtures
