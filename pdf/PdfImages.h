// Image XObjects loaded from files. PdfPngImage decodes a PNG with libpng and
// keeps the sample rows as its stream data; PdfJpegImage reads only a JPEG's
// header and keeps the file's bytes unchanged, marked DCTDecode. The creator
// deletes an image until it is registered with its document, which then owns it.
#ifndef PDF_IMAGES_H
#define PDF_IMAGES_H

#include <cstddef>
#include <cstdio>

#include "PdfXObject.h"

struct png_struct_def;
struct png_info_def;
struct jpeg_common_struct;

// Samples go out raw unless AddFilter(PDF_STREAM_FILTER_FLATE_DECODE): a 100-dpi text page 2740 KB, else 24 KB.
class PdfPngImage : public PdfImage {
public:
    explicit PdfPngImage(PdfDoc* doc);
    ~PdfPngImage() override;

    // Loads the PNG at the 8-bit path: rows top to bottom, 16-bit samples cut
    // to 8, alpha dropped, palettes and small depths kept packed. Raises
    // PdfException on failure; the image is then not loaded.
    void LoadFromFile(const char* path);
    // Empties the data, the size and the palette (and its ColorSpace array).
    void FreeData();
    bool IsValid() const override { return loaded_; }

    // The palette as red, green, blue bytes; NULL without palette.
    const unsigned char* GetPalette() const { return palette_; }
    int GetPaletteCount() const { return paletteCount_; }

private:
    std::FILE* OpenImageFile(const char* path);
    void ReadPalette(png_struct_def* png, png_info_def* info);
    void FreePalette();
    // libpng's read, error and warning functions; they never return to libpng
    // on failure but jump back to the frame that called it.
    static void ReadData(png_struct_def* png, unsigned char* data, size_t length);
    static void OnError(png_struct_def* png, const char* message);

    bool loaded_;
    unsigned char* palette_;
    int paletteCount_;
};

class PdfJpegImage : public PdfImage {
public:
    explicit PdfJpegImage(PdfDoc* doc);
    ~PdfJpegImage() override;

    // Reads the header of the JPEG at the 8-bit path (grey, YCbCr or YCCK,
    // 8 bits) and copies the file's bytes as the data, marked DCTDecode.
    // Raises PdfException on failure; the image is then not loaded.
    void LoadFromFile(const char* path);
    // Empties the data and the size.
    void FreeData();
    bool IsValid() const override { return loaded_; }

private:
    // libjpeg's error exit; jumps back to the frame that called libjpeg.
    static void OnError(jpeg_common_struct* cinfo);

    bool loaded_;
};

#endif
