#include "PdfImages.h"

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfStreams.h"

namespace {

// ---- libpng ----

// What libpng's callbacks leave behind when they jump back: the code and the
// message of the exception the loader throws once libpng's frames are gone.
struct PngLoadState {
    std::FILE* file;
    int code;
    char message[512];
};

// The read and info structures, destroyed together.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// The frames below are the only places a jump out of libpng lands. They hold
// nothing that needs destroying and only report whether libpng returned.

bool PngReadHeaderFrame(png_structp png, png_infop info, PngLoadState* state, png_rw_ptr readData)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_sig_bytes(png, 8);
    png_set_read_fn(png, state, readData);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if ((png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0)
        png_set_strip_alpha(png);
    // Without it libpng warns on every interlaced image, and warnings are fatal here.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool PngReadRowFrame(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_rows(png, &row, nullptr, 1);
    return true;
}

bool PngReadImageFrame(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

PdfException PngFailure(const PngLoadState& state)
{
    return PdfException(state.code, "%s", state.message);
}

// Deflate makes at most 1032 bytes of one (a 258-byte match costs two bits
// at least), and every row stands in the inflated data: rows past that many
// times the file's size are a lie of the header.
const unsigned long long kInflateRatio = 1032;

// The size of the whole file, the read position left where it was; -1 when
// it cannot be told (a pipe), which leaves only the int bound.
long long PngFileSize(std::FILE* file)
{
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(file);
    errno = 0;
    if (std::fseek(file, here, SEEK_SET) != 0)
        throw PdfException(ErrnoOrEIO(), "%s", "ERROR: PdfPngImage fread failed.");
    return end;
}

// True when the rows cannot be held: empty, past an int, or more than the
// file's bytes could ever inflate to.
bool PngRowsTooLarge(size_t rowBytes, unsigned long long height, long long fileSize)
{
    if (rowBytes == 0 || rowBytes > static_cast<size_t>(INT_MAX))
        return true;
    unsigned long long total = rowBytes * height;  // below 2^62: no overflow
    if (total > static_cast<unsigned long long>(INT_MAX))
        return true;
    return fileSize >= 0 &&
           (total + kInflateRatio - 1) / kInflateRatio > static_cast<unsigned long long>(fileSize);
}

// ---- libjpeg ----

// The error manager comes first: libjpeg hands it back as cinfo->err.
struct JpegErrorState {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[512];
};

// Destroys what jpeg_create_decompress made; harmless on a cleared structure.
struct JpegDecompressDeleter {
    void operator()(jpeg_decompress_struct* cinfo) const
    {
        jpeg_destroy_decompress(cinfo);
        delete cinfo;
    }
};
using JpegDecompress = std::unique_ptr<jpeg_decompress_struct, JpegDecompressDeleter>;

// More than a 600 dpi A4 colour page needs for a progressive file's
// coefficients; a hostile header claiming more is refused, not allocated.
const long kJpegMemoryLimit = 512L * 1024 * 1024;

bool JpegReadHeaderFrame(jpeg_decompress_struct* cinfo, JpegErrorState* state, std::FILE* file, int* header)
{
    if (setjmp(state->jump))
        return false;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_stdio_src(cinfo, file);
    *header = jpeg_read_header(cinfo, FALSE);
    return true;
}

bool JpegStartFrame(jpeg_decompress_struct* cinfo, JpegErrorState* state)
{
    if (setjmp(state->jump))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

}  // namespace

// ---- PdfPngImage ----

PdfPngImage::PdfPngImage(PdfDoc* doc) : PdfImage(doc), loaded_(false), palette_(nullptr), paletteCount_(0) {}

PdfPngImage::~PdfPngImage()
{
    FreeData();
}

void PdfPngImage::FreeData()
{
    // Also after a failed load, which leaves what it had read.
    ClearImage();
    loaded_ = false;
    FreePalette();
}

void PdfPngImage::FreePalette()
{
    if (palette_ != nullptr) {
        // The Indexed array refers to these bytes: it goes with them.
        RemoveElement("ColorSpace");
        if (colorSpace_ == PDF_COLOR_SPACE_INDEXED)
            colorSpace_ = PDF_COLOR_SPACE_NOT_SET;
        delete[] palette_;
        palette_ = nullptr;
    }
    paletteCount_ = 0;
}

std::FILE* PdfPngImage::OpenImageFile(const char* path)
{
    FileHandle file(std::fopen(path, "rb"));
    if (!file)
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot open %s.", path);
    unsigned char signature[8] = {0};
    size_t got = std::fread(signature, 1, sizeof signature, file.get());
    (void)got;  // a short file leaves zeros, which fail the check
    if (png_sig_cmp(signature, 0, sizeof signature) != 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPdfImage::OpenImageFile -- %s is not a valid PNG file.\n", path);
    return file.release();
}

void PdfPngImage::ReadPalette(png_struct_def* png, png_info_def* info)
{
    FreePalette();
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) == 0 || count <= 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPngImage[palette image without palette].");
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<size_t>(count) * 3]);
    if (!bytes)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfPdfImage::LoadFromFile --malloc failed.");
    for (int i = 0; i < count; i++) {
        bytes[3 * i] = colors[i].red;
        bytes[3 * i + 1] = colors[i].green;
        bytes[3 * i + 2] = colors[i].blue;
    }
    palette_ = bytes.release();
    paletteCount_ = count;
    colorSpace_ = PDF_COLOR_SPACE_INDEXED;

    PdfArray* array = new PdfArray(GetXref());
    AddElement("ColorSpace", array);
    array->Add(new PdfName("Indexed"));
    array->Add(new PdfName("DeviceRGB"));
    array->Add(new PdfNumber(count - 1));
    std::unique_ptr<PdfBinary> lookup(new PdfBinary());
    lookup->SetValue(palette_, count * 3, true);
    array->Add(lookup.release());
}

void PdfPngImage::ReadData(png_struct_def* png, unsigned char* data, size_t length)
{
    PngLoadState* state = static_cast<PngLoadState*>(png_get_io_ptr(png));
    if (length == 0)
        return;
    errno = 0;
    if (std::fread(data, length, 1, state->file) < 1) {
        state->code = ErrnoOrEIO();  // a short read sets no errno
        std::snprintf(state->message, sizeof state->message, "%s", "ERROR: PdfPngImage fread failed.");
        png_longjmp(png, 1);
    }
}

void PdfPngImage::OnError(png_struct_def* png, const char* message)
{
    PngLoadState* state = static_cast<PngLoadState*>(png_get_error_ptr(png));
    state->code = PDF_ERR_INVALID;
    std::snprintf(state->message, sizeof state->message, "ERROR: PdfPngImage[%s].", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void PdfPngImage::LoadFromFile(const char* path)
{
    FreeData();
    if (path == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPngImage::LoadFromFile --path is NULL.");

    PngLoadState state;
    std::memset(&state, 0, sizeof state);
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnError);
    if (reader.png == nullptr)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfPdfImage::LoadFromFile --png_create_read_struct.\n");
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfPdfImage::LoadFromFile --png_create_info_struct.\n");

    FileHandle file(OpenImageFile(path));
    state.file = file.get();
    const long long fileSize = PngFileSize(file.get());
    if (!PngReadHeaderFrame(reader.png, reader.info, &state, ReadData))
        throw PngFailure(state);

    int colorType = png_get_color_type(reader.png, reader.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        ReadPalette(reader.png, reader.info);
    else if (colorType == PNG_COLOR_TYPE_GRAY)
        colorSpace_ = PDF_COLOR_SPACE_DEVICE_GRAY;
    else
        colorSpace_ = PDF_COLOR_SPACE_DEVICE_RGB;

    // A few bytes of header can claim any size: refuse what the data stream
    // could never hold, or the file never fill, before reserving anything.
    size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
    png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (PngRowsTooLarge(rowBytes, height, fileSize))
        throw PdfException(PDF_ERR_INVALID,
                           "ERROR: PdfPdfImage::LoadFromFile --%s: %lu rows of %llu bytes is too large.", path,
                           static_cast<unsigned long>(height), static_cast<unsigned long long>(rowBytes));

    PdfMemStream* data = GetData();
    if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) {
        // Every pass touches every row: the whole image is held at once.
        size_t total = rowBytes * height;
        // Zeroed: libpng leaves the unused bits at the end of a packed row as it finds them.
        std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[total]());
        std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[height]);
        if (!pixels || !rows)
            throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfPdfImage::LoadFromFile --malloc failed.");
        for (png_uint_32 y = 0; y < height; y++)
            rows[y] = pixels.get() + static_cast<size_t>(y) * rowBytes;
        if (!PngReadImageFrame(reader.png, rows.get()))
            throw PngFailure(state);
        data->Write(pixels.get(), static_cast<int>(total));
    } else {
        std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rowBytes]());
        if (!row)
            throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfPdfImage::LoadFromFile --malloc failed.");
        for (png_uint_32 y = 0; y < height; y++) {
            if (!PngReadRowFrame(reader.png, row.get()))
                throw PngFailure(state);
            data->Write(row.get(), static_cast<int>(rowBytes));
        }
    }

    width_ = static_cast<int>(png_get_image_width(reader.png, reader.info));
    height_ = static_cast<int>(height);
    bitsPerComponent_ = png_get_bit_depth(reader.png, reader.info);
    // The chunks after the image data are never read.
    loaded_ = true;
}

// ---- PdfJpegImage ----

PdfJpegImage::PdfJpegImage(PdfDoc* doc) : PdfImage(doc), loaded_(false) {}

PdfJpegImage::~PdfJpegImage()
{
    FreeData();
}

void PdfJpegImage::FreeData()
{
    ClearImage();
    loaded_ = false;
}

void PdfJpegImage::OnError(jpeg_common_struct* cinfo)
{
    JpegErrorState* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    text[0] = '\0';
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(state->message, sizeof state->message, "ERROR: PdfJpegImage[%s].", text);
    std::longjmp(state->jump, 1);
}

void PdfJpegImage::LoadFromFile(const char* path)
{
    FreeData();
    // Only a YCCK load sets it; a later load of another kind must not keep it.
    RemoveElement("Decode");
    if (path == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfJpegImage::LoadFromFile --path is NULL.");

    JpegErrorState state;
    std::memset(&state, 0, sizeof state);
    FileHandle file(std::fopen(path, "rb"));
    if (!file)
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot open(%s).", path);
    JpegDecompress cinfo(new (std::nothrow) jpeg_decompress_struct);
    if (!cinfo)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: cannot allocate jpeg decompress sutruct.");
    std::memset(cinfo.get(), 0, sizeof *cinfo);
    cinfo->err = jpeg_std_error(&state.manager);
    state.manager.error_exit = OnError;

    int header = 0;
    if (!JpegReadHeaderFrame(cinfo.get(), &state, file.get(), &header))
        throw PdfException(PDF_ERR_INVALID, "%s", state.message);
    if (header != JPEG_HEADER_OK || cinfo->data_precision != 8)
        throw PdfException(PDF_ERR_INVALID, "error: unsupported format.");
    PdfColorSpace colorSpace;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        colorSpace = PDF_COLOR_SPACE_DEVICE_GRAY;
        break;
    case JCS_YCbCr:
        colorSpace = PDF_COLOR_SPACE_DEVICE_RGB;
        break;
    case JCS_YCCK:
        colorSpace = PDF_COLOR_SPACE_DEVICE_CMYK;
        break;
    default:
        throw PdfException(PDF_ERR_INVALID, "error: unsupported format.");
    }
    if (!JpegStartFrame(cinfo.get(), &state))
        throw PdfException(PDF_ERR_INVALID, "%s", state.message);

    width_ = static_cast<int>(cinfo->image_width);
    height_ = static_cast<int>(cinfo->image_height);
    bitsPerComponent_ = 8;
    AddFilter(PDF_STREAM_FILTER_DCT_DECODE);
    colorSpace_ = colorSpace;
    if (cinfo->jpeg_color_space == JCS_YCCK) {
        // Adobe writes YCCK inverted; the decoder's output needs flipping back.
        PdfArray* decode = new PdfArray(GetXref());
        AddElement("Decode", decode);
        for (int i = 0; i < 4; i++) {
            decode->Add(new PdfNumber(1));
            decode->Add(new PdfNumber(0));
        }
    }
    cinfo.reset();

    // The bytes go in unchanged: readers decode them.
    errno = 0;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw PdfException(PDF_ERR_FILE, "ERROR: PdfJpegImage cannot read %s (errno %d).", path, ErrnoOrEIO());
    PdfMemStream* data = GetData();
    unsigned char buffer[1024];
    for (;;) {
        errno = 0;
        size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got > 0)
            data->Write(buffer, static_cast<int>(got));
        if (got < sizeof buffer) {
            if (std::ferror(file.get()))
                throw PdfException(PDF_ERR_FILE, "ERROR: PdfJpegImage cannot read %s (errno %d).", path,
                                   ErrnoOrEIO());
            break;
        }
    }
    loaded_ = true;
}
