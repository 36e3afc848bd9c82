// page-producer sample: writes N distinct sample page bitmaps (BMP), the way a printer driver
// hands them to the converters. Each page shows its number in large digits, an arrow pointing
// to the top edge, a frame and a shape and colours that change from page to page.
//
// The converters mirror every bitmap top to bottom, so the rows are stored the other way
// round from a normal BMP: the first row in the file is the top of the page. The page then
// reads upright in the PDF (and upside down in an ordinary image viewer).
#include "PageProducer.h"

#include "win32.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

const char kSampleUsage[] =
    "--out DIR --pages N [--width W --height H --bpp 24|8|1]\n"
    "      writes N distinct sample page bitmaps DIR/page-0001.bmp ... and prints their paths";

struct Rgb {
    uint8_t r, g, b;
};

// A top-down RGB canvas.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    void set(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            pixels_[size_t(y) * width_ + x] = c;
    }
    Rgb get(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    void fill_rect(int x0, int y0, int x1, int y1, Rgb c)
    {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, width_);
        y1 = std::min(y1, height_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels_[size_t(y) * width_ + x] = c;
    }

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

Rgb from_hsv(double hue, double saturation, double value)
{
    double c = value * saturation;
    double h = std::fmod(hue, 360.0) / 60.0;
    double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) { r = c; g = x; }
    else if (h < 2) { r = x; g = c; }
    else if (h < 3) { g = c; b = x; }
    else if (h < 4) { g = x; b = c; }
    else if (h < 5) { r = x; b = c; }
    else { r = c; b = x; }
    double m = value - c;
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return Rgb{byte(r + m), byte(g + m), byte(b + m)};
}

// Digits of a 5 x 7 dot font, one row a byte, the high of five bits on the left.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// The number in dots of the given size, centred on (cx, cy).
void draw_number(Canvas& canvas, long number, int dot, int cx, int cy, Rgb ink)
{
    std::string digits = std::to_string(number);
    int advance = 6 * dot;
    int textWidth = int(digits.size()) * advance - dot;
    int left = cx - textWidth / 2;
    int top = cy - 7 * dot / 2;
    for (size_t i = 0; i < digits.size(); ++i) {
        const uint8_t* glyph = kDigits[digits[i] - '0'];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph[row] & (0x10 >> col)) {
                    int x = left + int(i) * advance + col * dot;
                    int y = top + row * dot;
                    canvas.fill_rect(x, y, x + dot, y + dot, ink);
                }
    }
}

// An arrow near the top edge pointing up: the page's orientation at a glance.
void draw_up_arrow(Canvas& canvas, int cx, int top, int size, Rgb ink)
{
    for (int y = 0; y < size; ++y) {
        int half = y / 2;
        canvas.fill_rect(cx - half, top + y, cx + half + 1, top + y + 1, ink);
    }
    canvas.fill_rect(cx - size / 8, top + size, cx + size / 8 + 1, top + 2 * size, ink);
}

// One of four shapes, chosen by the page number.
void draw_shape(Canvas& canvas, long page, int cx, int cy, int radius, Rgb ink)
{
    int kind = int(page % 4);
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x) {
            bool inside = false;
            switch (kind) {
            case 0: inside = x * x + y * y <= radius * radius; break;          // disc
            case 1: inside = true; break;                                      // square
            case 2: inside = std::abs(x) + std::abs(y) <= radius; break;       // diamond
            default: inside = 2 * std::abs(x) <= y + radius; break;          // triangle
            }
            if (inside)
                canvas.set(cx + x, cy + y, ink);
        }
}

Canvas render_page(long page, int width, int height)
{
    Canvas canvas(width, height);
    int unit = std::max(1, std::min(width, height) / 100);
    Rgb paper = from_hsv(double(page * 67 % 360), 0.18, 1.0);
    Rgb frame = from_hsv(double(page * 67 % 360), 0.9, 0.35);
    Rgb shape = from_hsv(double((page * 137 + 180) % 360), 0.9, 0.55);
    Rgb ink{0, 0, 0};
    canvas.fill_rect(0, 0, width, height, paper);
    // The frame, then a band across the top third of the page so that top and bottom differ.
    canvas.fill_rect(0, 0, width, 2 * unit, frame);
    canvas.fill_rect(0, height - 2 * unit, width, height, frame);
    canvas.fill_rect(0, 0, 2 * unit, height, frame);
    canvas.fill_rect(width - 2 * unit, 0, width, height, frame);
    draw_up_arrow(canvas, width / 2, 4 * unit, std::max(3, 8 * unit), ink);
    int dot = std::max(1, std::min(width / (6 * 4 + 2), height / 3 / 7));
    draw_number(canvas, page, dot, width / 2, height * 2 / 5, ink);
    int radius = std::max(2, std::min(width, height) / 8);
    draw_shape(canvas, page, width / 2, height * 4 / 5, radius, shape);
    // As many small squares in the bottom left corner as the page's place in a run of five.
    for (int i = 0; i <= int((page - 1) % 5); ++i)
        canvas.fill_rect(4 * unit + i * 4 * unit, height - 7 * unit, 7 * unit + i * 4 * unit,
                         height - 4 * unit, frame);
    return canvas;
}

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
typedef std::unique_ptr<FIBITMAP, BitmapUnloader> Bitmap;

// The canvas as a bitmap whose first stored row is the canvas's top row.
Bitmap to_bitmap(const Canvas& canvas, int bpp)
{
    Bitmap colour(FreeImage_Allocate(canvas.width(), canvas.height(), 24));
    if (!colour)
        return nullptr;
    for (int y = 0; y < canvas.height(); ++y) {
        BYTE* line = FreeImage_GetScanLine(colour.get(), y);
        for (int x = 0; x < canvas.width(); ++x) {
            Rgb c = canvas.get(x, y);
            line[3 * x + FI_RGBA_RED] = c.r;
            line[3 * x + FI_RGBA_GREEN] = c.g;
            line[3 * x + FI_RGBA_BLUE] = c.b;
        }
    }
    if (bpp == 24)
        return colour;
    if (bpp == 8)
        return Bitmap(FreeImage_ColorQuantize(colour.get(), FIQ_WUQUANT));
    return Bitmap(FreeImage_Threshold(colour.get(), 160));
}

int run_sample(const ProducerArgs& args)
{
    ProducerOptions options;
    std::string error;
    if (!producer_parse_options(args, {"out", "pages", "width", "height", "bpp"}, {}, &options, &error))
        return producer_fail("sample: " + error);
    if (!options.positional.empty())
        return producer_fail("sample: unexpected argument \"" + options.positional[0] + "\"");
    if (!options.has("out") || !options.has("pages"))
        return producer_fail("sample: --out DIR and --pages N are required");
    long pages = 0, width = 0, height = 0, bpp = 0;
    if (!options.integer("pages", 0, 1, 4096, &pages, &error) ||
        !options.integer("width", 2480, 8, 20000, &width, &error) ||
        !options.integer("height", 3508, 8, 20000, &height, &error) ||
        !options.integer("bpp", 24, 1, 24, &bpp, &error))
        return producer_fail("sample: " + error);
    if (bpp != 24 && bpp != 8 && bpp != 1)
        return producer_fail("sample: --bpp takes 24, 8 or 1, not " + std::to_string(bpp));

    // The folder as the converters see it: a Windows path maps into the drive.
    std::string folder = platform_host_path(options.values["out"].c_str());
    if (folder.empty())
        return producer_fail("sample: the folder \"" + options.values["out"] + "\" has no place on the drive");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        return producer_fail("sample: cannot make the folder " + folder + ": " + ec.message());

    for (long page = 1; page <= pages; ++page) {
        Bitmap bitmap = to_bitmap(render_page(page, int(width), int(height)), int(bpp));
        if (!bitmap)
            return producer_fail("sample: out of memory for a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " page");
        char name[32];
        std::snprintf(name, sizeof name, "page-%04ld.bmp", page);
        std::string path = folder + "/" + name;
        if (!FreeImage_Save(FIF_BMP, bitmap.get(), path.c_str(), 0))
            return producer_fail("sample: cannot write " + path);
        std::printf("%s\n", path.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : producer_fail("sample: cannot write the list of pages");
}

}  // namespace

PAGE_PRODUCER_COMMAND(sample, "sample", kSampleUsage, run_sample);
