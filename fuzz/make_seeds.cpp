// Writes the seed corpora of the fuzz targets: make_seeds DIR fills DIR/<target>/ with small
// valid (and a few nearly valid) inputs, all made here: command lines, exchange blocks, PNG and
// JPEG files from the test suite's writers, BMP page bitmaps from FreeImage and by hand, and
// Type 1 font metrics and programs of our own.
#include "FontSamples.h"
#include "ImageFixtures.h"

#include "exchange.h"

#include <FreeImage.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// Root folder taken from the command line; main sets it before any writer runs, and every target
// folder and scratch file is formed under it.
std::string g_root;

// Writes one seed as g_root/target/name and makes the target folder on first use. The mkdir result
// is not checked, so a folder that already exists is fine. A failed open or a short write ends the
// whole program with status 1.
void Put(const std::string& target, const std::string& name, const std::string& bytes)
{
    std::string folder = g_root + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

// Reads the whole file in 64 KiB pieces. A file that cannot be opened gives an empty string rather
// than an error, so a failed FreeImage save below yields an empty seed.
std::string Read(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

void CommandLines()
{
    // Each pair is a seed's file name and the command-line text after the program name, with its
    // fields separated by tabs.
    const std::pair<const char*, std::string> lines[] = {
        {"plain", "job1\tC:\\out.pdf\t300\t600\t1"},
        {"colour", "doc\t/tmp/out.pdf\t72\t0\t2"},
        {"leading_blanks", " \t\x01job\tC:\\x.pdf\t300\t0\t0"},
        {"extra_fields", "j\tC:\\x.pdf\t+300\t-600\t 2dpi\textra\tmore"},
        {"few_fields", "job\tC:\\x.pdf"},
        {"climbing", "..\\job\tC:\\x.pdf\t300\t0\t2"},
        {"long", std::string(127, 'n') + "\t" + std::string(120, 'p') + "\t300\t0\t2"},
        {"huge_numbers", "job\tout\t99999999999\t-99999999999\t2147483648"},
    };
    for (const auto& line : lines)
        Put("command_line", line.first, line.second);
}

// Builds one exchange block as raw bytes. The block is zeroed first, so unused parameter slots and
// padding are 0. Status defaults to EXEC, and the result is exactly sizeof(ExchangeBlock) bytes,
// so blocks can be joined into one input that the target cuts back into slices.
std::string Block(const char16_t* command,
                  const std::vector<std::pair<std::u16string, std::u16string>>& params,
                  const char16_t* status = u"EXEC")
{
    ExchangeBlock block;
    std::memset(&block, 0, sizeof block);
    exchange_set_field(block.status, EXCHANGE_WORD_UNITS, status);
    exchange_set_field(block.command, EXCHANGE_WORD_UNITS, command);
    for (const auto& param : params)
        exchange_add_param(&block, param.first.c_str(), param.second.c_str());
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// A CREATEPAGE block with a fixed path, size and orientation; between seeds, only the depth, the
// colour mode and the two resolutions vary.
std::string Page(const char16_t* bpp, const char16_t* mode, const char16_t* resol = u"100",
                 const char16_t* appresol = u"0")
{
    return Block(u"CREATEPAGE", {{u"BMP_PATH", u"C:\\jobs\\page.bmp"},
                                 {u"BMP_WIDTH", u"200"},
                                 {u"BMP_HEIGHT", u"300"},
                                 {u"BMP_BPP", bpp},
                                 {u"BMP_RESOL", resol},
                                 {u"BMP_APPRESOL", appresol},
                                 {u"BMP_ISCOLOR", mode},
                                 {u"BMP_ORIENT", u"1"}});
}

void ExchangeBlocks()
{
    // start and end are reused so that joined seeds read as a job. For example, job_colour is
    // start, two pages and end: four blocks, which is the most the target takes from one input.
    const std::string start = Block(u"STARTDOC", {{u"PDF_PATH", u"C:\\out.pdf"}});
    const std::string end = Block(u"ENDDOC", {});
    Put("exchange_block", "startdoc", start);
    Put("exchange_block", "job_colour", start + Page(u"24", u"2") + Page(u"24", u"2") + end);
    Put("exchange_block", "job_grey", start + Page(u"8", u"0", u" 300dpi", u"600") + end);
    // The stub page preparation refuses a record of 7 bits per pixel and fails one of 13, so this
    // job reaches both of the worker's answers.
    Put("exchange_block", "job_refused_and_failed", start + Page(u"7", u"1") + Page(u"13", u"2") + end);
    Put("exchange_block", "restart", start + Page(u"24", u"2") + start + end);
    Put("exchange_block", "quit", Block(u"QUIT", {}));
    Put("exchange_block", "unknown", Block(u"PRINT", {{u"PDF_PATH", u"C:\\x.pdf"}}));
    // Status DONE instead of EXEC: the target's status check skips such a block before it is read.
    Put("exchange_block", "answered", Block(u"STARTDOC", {{u"PDF_PATH", u"C:\\x.pdf"}}, u"DONE"));
    // Only 150 bytes, shorter than one block, so the target writes a short exchange file.
    Put("exchange_block", "short", start.substr(0, 150));
    std::string counted = Block(u"STARTDOC", {{u"PDF_PATH", u"C:\\x.pdf"}});
    int32_t many = 25;
    // Overwrites four bytes at offset 144 with the int32 value 25, in host byte order.
    std::memcpy(&counted[144], &many, 4);
    Put("exchange_block", "count_25", counted);
    std::string unended = start;
    // Every second byte over 584 bytes, starting at offset 148, becomes 'A'.
    for (size_t i = 148; i < 148 + 584; i += 2)
        unended[i] = 'A';  // a name and a value without their 0 units
    Put("exchange_block", "unended", unended + end);
}

void PngFiles()
{
    using imagefixtures::PngSpec;
    const std::pair<const char*, PngSpec> specs[] = {
        {"grey8", {5, 3, PNG_COLOR_TYPE_GRAY, 8, false, 0}},
        {"grey1_interlaced", {9, 7, PNG_COLOR_TYPE_GRAY, 1, true, 0}},
        {"grey16", {4, 4, PNG_COLOR_TYPE_GRAY, 16, false, 0}},
        {"grey_alpha", {3, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0}},
        {"rgb8", {6, 4, PNG_COLOR_TYPE_RGB, 8, false, 0}},
        {"rgb16_interlaced", {5, 5, PNG_COLOR_TYPE_RGB, 16, true, 0}},
        {"rgba", {4, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0}},
        {"palette4", {7, 3, PNG_COLOR_TYPE_PALETTE, 4, false, 5}},
        {"palette8_interlaced", {8, 8, PNG_COLOR_TYPE_PALETTE, 8, true, 0}},
    };
    for (const auto& spec : specs) {
        // One scratch path is reused. Each writer call overwrites it, and the seed is the file
        // bytes the writer returns; main removes the scratch file at the end.
        std::string path = g_root + "/scratch.png";
        Put("png_image", spec.first, imagefixtures::WritePng(path, spec.second).file);
    }
}

void JpegFiles()
{
    using imagefixtures::JpegKind;
    using imagefixtures::JpegSpec;
    const std::pair<const char*, JpegSpec> specs[] = {
        {"grey", {8, 8, JpegKind::Grey, false, 75}},
        {"ycbcr", {17, 9, JpegKind::YCbCr, false, 50}},
        {"ycbcr_progressive", {16, 16, JpegKind::YCbCr, true, 90}},
        {"rgb", {8, 5, JpegKind::Rgb, false, 75}},
        {"cmyk", {9, 9, JpegKind::Cmyk, false, 75}},
        {"ycck", {8, 8, JpegKind::Ycck, true, 60}},
    };
    for (const auto& spec : specs) {
        std::string path = g_root + "/scratch.jpg";
        Put("jpeg_image", spec.first, imagefixtures::WriteJpeg(path, spec.second).file);
    }
}

// A BMP of FreeImage's making at the given depth (RLE when asked, for 8 and 4 bits).
std::string FreeImageBmp(int bpp, int flags)
{
    // A 7 by 5 colour source. For example, pixel x=6, y=4 gets red 216 and green 240, and blue 20
    // because x+y is even. The FI_RGBA_* offsets keep the channels right whatever FreeImage's byte
    // order is.
    FIBITMAP* colour = FreeImage_Allocate(7, 5, 24);
    for (unsigned y = 0; y < 5; ++y) {
        BYTE* line = FreeImage_GetScanLine(colour, int(y));
        for (unsigned x = 0; x < 7; ++x) {
            line[3 * x + FI_RGBA_RED] = BYTE(x * 36);
            line[3 * x + FI_RGBA_GREEN] = BYTE(y * 60);
            line[3 * x + FI_RGBA_BLUE] = BYTE((x + y) % 2 ? 200 : 20);
        }
    }
    FIBITMAP* bitmap = nullptr;
    // Each depth is derived from the same 24-bit source. Depths 15 and 16 differ only in 555
    // versus 565 packing, and 1 bit comes from a threshold at 128.
    switch (bpp) {
    case 32: bitmap = FreeImage_ConvertTo32Bits(colour); break;
    case 24: bitmap = FreeImage_Clone(colour); break;
    case 16: bitmap = FreeImage_ConvertTo16Bits565(colour); break;
    case 15: bitmap = FreeImage_ConvertTo16Bits555(colour); break;
    case 8: bitmap = FreeImage_ConvertTo8Bits(colour); break;
    case 4: bitmap = FreeImage_ConvertTo4Bits(colour); break;
    case 1: bitmap = FreeImage_Threshold(colour, 128); break;
    }
    std::string path = g_root + "/scratch.bmp";
    // flags goes straight to the save, so BMP_SAVE_RLE asks for the run-length form.
    FreeImage_Save(FIF_BMP, bitmap, path.c_str(), flags);
    FreeImage_Unload(bitmap);
    FreeImage_Unload(colour);
    return Read(path);
}

// A 4-bit BMP whose palette holds the darkest greys, index i of grey i: FreeImage's scaling
// takes it for a plain grey ramp.
std::string DarkGreysBmp()
{
    FIBITMAP* bitmap = FreeImage_Allocate(7, 5, 4);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 7; ++x) {
            // The index cycles through the palette; for example, x=6, y=4 gives 22 mod 16 = 6.
            BYTE index = BYTE((x * 3 + y) % 16);
            FreeImage_SetPixelIndex(bitmap, x, y, &index);
        }
    std::string path = g_root + "/scratch.bmp";
    FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    return Read(path);
}

// A 24-bit BMP written by hand with the given info-header size and row order.
std::string HandBmp(uint32_t infoSize, int32_t width, int32_t height)
{
    // Rows are padded to 4 bytes, and a negative height counts by its size. For width 5 and height
    // -3: 15 bytes round up to 16, times 3 rows is 48, so a 40-byte header gives a file of
    // 14+40+48 = 102 bytes.
    const uint32_t rows = (uint32_t(width) * 3 + 3) / 4 * 4 * uint32_t(height < 0 ? -height : height);
    std::string file(14 + infoSize + rows, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    // File size at offset 2 and pixel-data offset at 10, both little-endian through put.
    put(2, uint32_t(file.size()), 4);
    put(10, 14 + infoSize, 4);
    put(14, infoSize, 4);
    // A 12-byte header keeps width, height, planes and depth as 2-byte fields. Every other size
    // gets 4-byte width and height, and the rest of its header stays zero. A negative height is
    // stored in two's complement, so -3 becomes 0xFFFFFFFD and the rows read top-down.
    if (infoSize == 12) {
        put(18, uint32_t(width), 2);
        put(20, uint32_t(height), 2);
        put(22, 1, 2);
        put(24, 24, 2);
    } else {
        put(18, uint32_t(width), 4);
        put(22, uint32_t(height), 4);
        put(26, 1, 2);
        put(28, 24, 2);
    }
    for (size_t i = 14 + infoSize; i < file.size(); ++i)
        file[i] = char(i * 37);
    return file;
}

void PageBitmaps()
{
    const std::pair<const char*, std::string> bitmaps[] = {
        {"bgr24", FreeImageBmp(24, 0)},
        {"bgra32", FreeImageBmp(32, 0)},
        {"rgb565", FreeImageBmp(16, 0)},
        {"rgb555", FreeImageBmp(15, 0)},
        {"palette8", FreeImageBmp(8, 0)},
        {"palette8_rle", FreeImageBmp(8, BMP_SAVE_RLE)},
        {"palette4", FreeImageBmp(4, 0)},
        {"palette4_dark_greys", DarkGreysBmp()},
        {"mono1", FreeImageBmp(1, 0)},
        {"top_down", HandBmp(40, 5, -3)},
        {"os2_core", HandBmp(12, 4, 2)},
        {"v5_header", HandBmp(124, 3, 3)},
    };
    // The first byte picks resolution (bits 0-1), enlargement (2-3), colour mode (4-5) and
    // kestin9x's rules (6).
    const std::pair<const char*, char> choices[] = {
        {"plain_colour", 0x20}, {"repeated_twice", 0x14}, {"bicubic_three", 0x0D}, {"grey_9x", 0x42},
    };
    // Each of the 12 bitmaps is paired with each of the 4 choices, giving 48 seeds, and the choice
    // byte is prepended as the input's first byte. As page_image_fuzz reads it, 0x0D gives 100
    // dpi, enlargement 3 and mode 0, while 0x42 gives 150 dpi, no enlargement, mode 0 and
    // kestin9x's rules.
    for (const auto& bitmap : bitmaps)
        for (const auto& choice : choices)
            Put("page_image", std::string(bitmap.first) + "_" + choice.first, choice.second + bitmap.second);
}

// Replaces the first occurrence of what in text.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    // When what is absent, the text comes back unchanged, so a seed built on a missing marker
    // equals its source.
    size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

void AfmFiles()
{
    using fontsamples::Afm;
    const std::string afm = Afm();
    // A substr up to a find that fails gets npos, which keeps the whole text rather than cutting
    // it.
    const std::pair<const char*, std::string> files[] = {
        {"full", afm},
        {"crlf", Afm("\r\n")},
        // Fixed pitch, upright, font-specific codes; the count above the lines ends early.
        {"fixed_symbol", Replaced(Replaced(Replaced(Replaced(afm, "IsFixedPitch false", "IsFixedPitch true"),
                                                    "ItalicAngle -12.5", "ItalicAngle 0"),
                                           "AdobeStandardEncoding", "FontSpecific"),
                                  "StartCharMetrics 6", "StartCharMetrics 40")},
        {"count_zero", Replaced(afm, "StartCharMetrics 6", "StartCharMetrics 0")},
        {"ends_in_metrics", afm.substr(0, afm.find("C 97"))},
        {"bad_metrics_line", Replaced(afm, "C 66 ;", "X 66 ;")},
        {"no_metrics", afm.substr(0, afm.find("StartCharMetrics"))},
        {"long_tokens", Replaced(Replaced(afm, "N space", "N space" + std::string(200, 's')),
                                 "FontBBox -50", "FontBBox -50000000000000")},
        {"not_afm", "EndFontMetrics\n"},
    };
    for (const auto& file : files)
        Put("afm", file.first, file.second);
}

void FontPrograms()
{
    using fontsamples::Form;
    using fontsamples::Program;
    const std::string hex = Program(Form::Hex);
    // eexec_at_end stops just after the marker, so font_file_fuzz clamps its clear-text length to
    // the file size. For tiny, eexec sits at 0, so min(6, 5) = 5, and with no cleartomark the
    // other two lengths are 0. no_eexec swaps in a word of the same length.
    const std::pair<const char*, std::string> files[] = {
        {"hex", hex},
        {"binary", Program(Form::Binary)},
        {"segmented", Program(Form::Segmented)},
        // Long enough that the markers come in later reads of the reader's window.
        {"hex_long", Program(Form::Hex, 3000)},
        {"binary_long", Program(Form::Binary, 2500)},
        {"no_eexec", Replaced(hex, "eexec", "exec ")},
        {"no_cleartomark", hex.substr(0, hex.find("cleartomark"))},
        {"eexec_at_end", hex.substr(0, hex.find("eexec") + 5)},
        {"tiny", "eexec"},
    };
    for (const auto& file : files)
        Put("font_file", file.first, file.second);
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes exactly one argument, the output root; anything else ends with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    g_root = argv[1];
    // The result is not checked, so an existing root is reused and seeds of the same names are
    // overwritten.
    mkdir(g_root.c_str(), 0755);
    CommandLines();
    ExchangeBlocks();
    PngFiles();
    JpegFiles();
    PageBitmaps();
    AfmFiles();
    FontPrograms();
    // The scratch files sit in the root, not in any target folder, so they never become seeds;
    // removing one that was never made has no effect.
    std::remove((g_root + "/scratch.png").c_str());
    std::remove((g_root + "/scratch.jpg").c_str());
    std::remove((g_root + "/scratch.bmp").c_str());
    return 0;
}
