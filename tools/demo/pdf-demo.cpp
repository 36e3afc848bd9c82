// Writes a three-page PDF with the library alone: a PNG image page and a JPEG
// image page, from images this program draws and saves itself, each with a
// caption line saying what it shows, with a link from the first page to the
// second, a note and an outline, and a page of text laid out in a rectangle in
// an embedded URW Type 1 font, with lines of Japanese, Korean and Chinese in
// Type 0 fonts on poppler-data's CMaps (left out, and said so, when those files
// are missing). Given a second path, it also writes the same document
// password-protected, with passwords made afresh for each run; it prints the
// user password, never the owner's.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "FileCMap.h"
#include "Pdf.h"

namespace {

const int kWidth = 320;
const int kHeight = 200;

// A colour gradient with a dark band, so both pages can be told apart.
std::vector<unsigned char> Picture(int shift)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            bool band = (y / 20) % 4 == shift;
            p[0] = static_cast<unsigned char>(band ? 20 : x * 255 / kWidth);
            p[1] = static_cast<unsigned char>(band ? 20 : y * 255 / kHeight);
            p[2] = static_cast<unsigned char>(band ? 20 : 160);
        }
    return rgb;
}

bool SavePng(const std::string& path, const std::vector<unsigned char>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; y++)
        png_write_row(png, &rgb[static_cast<size_t>(y) * kWidth * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool SaveJpeg(const std::string& path, const std::vector<unsigned char>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

// One page the size of the image at 72 dpi x 2, the image filling it.
PdfPage* AddImagePage(PdfDoc& doc, PdfImage* image)
{
    doc.AddXObject(image, nullptr);
    PdfPage* page = doc.AddPage();
    int width = image->GetWidth() * 2;
    int height = image->GetHeight() * 2;
    page->SetSize(width, height);
    PdfContents* contents = page->GetContents();
    contents->GSave();
    contents->Concat(width, 0, 0, height, 0, 0);
    contents->ExecuteXObject(image);
    contents->GRestore();
    return page;
}

const char* const kFontAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* const kFontProgram = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

const char* const kText =
    "This page was written by the library alone. Its text is set in Nimbus Sans, a Type 1 font "
    "read from its AFM metrics and embedded whole from its font file.\r\r"
    "ShowTextInRect lays a text out line by line inside a rectangle: it measures each line in the "
    "current font and breaks it after the last space that fits, and it starts a new line at every "
    "CR, LF or CR LF. The walk ends when the next line would come closer to the bottom than the "
    "leading.\r\r"
    "Widths follow the encoding: WinAnsi gives the Euro sign \x80 at 0x80, and a text measured "
    "with TextWidth advances exactly as far as a reader draws it.";

// One line of multi-byte text: a label, poppler-data's CMap with its
// collection, a font name readers know for that collection, and the text in
// the CMap's encoding ("Hello, world").
struct CjkLine {
    const char* label;
    const char* collection;
    const char* cmap;
    const char* fontName;
    int asciiWidth;  // the width of the CMap's ASCII glyphs; 0: the default 1000
    const char* text;
};

const CjkLine kCjkLines[] = {
    {"Japanese (90ms-RKSJ-H)", "Adobe-Japan1", "90ms-RKSJ-H", "HeiseiMin-W3", 500,
     "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45"},
    {"Korean (KSC-EUC-H)", "Adobe-Korea1", "KSC-EUC-H", "HYSMyeongJo-Medium", 500,
     "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4, \xBC\xBC\xB0\xE8"},
    {"Chinese (GBK-EUC-H)", "Adobe-GB1", "GBK-EUC-H", "STSong-Light", 0,
     "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"},
};

// A CID font whose glyphs the reader supplies (no program is embedded): the
// metrics of a common ideographic face, every CID 1000 wide unless given
// otherwise.
class DemoCIDFontDef : public PdfCIDFontDef {
public:
    explicit DemoCIDFontDef(const char* fontName)
    {
        ReplaceString(&fontName_, fontName);
        ascent_ = 880;
        descent_ = -120;
        capHeight_ = 700;
        flags_ = 4;  // symbolic: the glyphs lie outside the standard Latin set
        fontBBox_ = PdfBox{0, -120, 1000, 880};
        stemV_ = 80;
    }
    void OnRegister() override {}
};

// The CIDs of the CMap's codes 0x20..0x7E get the width, one W entry per run
// of consecutive CIDs.
void AddAsciiWidths(PdfCIDFontDef& def, PdfCMap& cmap, int width)
{
    unsigned first = cmap.GetCID(0x20), last = first;
    for (uint16_t code = 0x21; code <= 0x7F; code++) {
        unsigned cid = code <= 0x7E ? cmap.GetCID(code) : 0;
        if (code <= 0x7E && cid == last + 1) {
            last = cid;
            continue;
        }
        def.AddWidthRange(static_cast<uint16_t>(first), static_cast<uint16_t>(last), width);
        first = last = cid;
    }
}

// The Japanese, Korean and Chinese lines from baseline y down, each text in a
// Type 0 font of its own; false, with nothing added, when a CMap cannot be
// read (poppler-data not installed).
bool AddCjkLines(PdfDoc& doc, PdfContents* contents, double y, std::string* missing)
{
    const int count = sizeof kCjkLines / sizeof kCjkLines[0];
    std::vector<std::unique_ptr<FileCMap>> cmaps;
    for (const CjkLine& line : kCjkLines) {
        cmaps.push_back(std::make_unique<FileCMap>());
        if (!cmaps.back()->LoadPoppler(line.collection, line.cmap)) {
            *missing = std::string(FileCMap::kCMapDir) + line.collection + "/" + line.cmap;
            return false;
        }
    }
    for (int i = 0; i < count; i++, y -= 22) {
        const CjkLine& line = kCjkLines[i];
        auto def = std::make_unique<DemoCIDFontDef>(line.fontName);
        if (line.asciiWidth != 0)
            AddAsciiWidths(*def, *cmaps[i], line.asciiWidth);
        doc.AddType0Font(def.get(), line.cmap, cmaps[i].get());
        def.release();  // the document owns both now
        cmaps[i].release();
        contents->SetFont("Sans", 12);
        contents->ShowTextAt(50, y, line.label);
        contents->SetFont(line.cmap, 14);
        contents->ShowTextAt(210, y, line.text);
    }
    return true;
}

// An A5 page: a title, a framed rectangle and the text laid out inside it,
// then the lines of multi-byte text below the frame. False when those were
// left out; missing then names the CMap that could not be read.
bool AddTextPage(PdfDoc& doc, std::string* missing)
{
    PdfType1FontDef* def = new PdfType1FontDef();
    try {
        def->Load(kFontAfm, kFontProgram);
    } catch (...) {
        delete def;
        throw;
    }
    doc.AddType1Font(def, "Sans", new PdfWinAnsiEncoding());
    PdfPage* page = doc.AddPage();
    page->SetSize(420, 595);
    PdfContents* contents = page->GetContents();
    contents->SetFont("Sans", 20);
    contents->ShowTextAt(50, 530, "A page of text");

    const double left = 50, bottom = 250, right = 370, top = 500;
    contents->SetGrayStroke(0.6);
    contents->Rectangle(left - 6, bottom, right - left + 12, top - bottom + 6);
    contents->Stroke();
    contents->SetFont("Sans", 12);
    contents->SetTextLeading(15);
    // The URW metrics give no ascender, so the first baseline is set one
    // size below the frame's top edge.
    contents->ShowTextInRect(kText, left, bottom, right, top - 12, 200);
    return AddCjkLines(doc, contents, bottom - 35, missing);
}

// A link over the top of the first page to the second, a note beside it, and
// a closed outline entry "Pictures" with one child per page.
void AddNavigation(PdfDoc& doc, PdfPage* first, PdfPage* second)
{
    PdfBox box = first->GetMediaBox();
    PdfDestination* toSecond = new PdfDestination(second, true);
    toSecond->SetFit();
    first->AddLink(0, box.top - 40, box.right, box.top, toSecond, PDF_HIGHLIGHT_OUTLINE);
    PdfTextAnnot* note = first->AddTextAnnot(10, 10, 30, 30);
    note->SetContents("The top band of this page links to the JPEG page.");
    note->SetIcon(PDF_TEXT_ICON_NOTE);

    PdfOutlineItem* pictures = new PdfOutlineItem(doc.GetCatalog()->GetOutlines());
    pictures->SetTitle("Pictures");
    PdfOutlineItem* png = new PdfOutlineItem(pictures);
    png->SetTitle("PNG page");
    png->SetDestination(new PdfDestination(first));
    PdfOutlineItem* jpeg = new PdfOutlineItem(pictures);
    jpeg->SetTitle("JPEG page");
    jpeg->SetDestination(toSecond);
    pictures->SetDestination(new PdfDestination(first));
}

// One line along the bottom of an image page, black on a white strip, saying what the
// page shows.
void AddCaption(PdfPage* page, const char* caption)
{
    PdfBox box = page->GetMediaBox();
    PdfContents* contents = page->GetContents();
    contents->SetGrayFill(1);
    contents->Rectangle(36, 0, box.right - 36, 20);
    contents->Fill();
    contents->SetGrayFill(0);
    contents->SetFont("Sans", 10);
    contents->ShowTextAt(42, 6, caption);
}

// The pages of the demo: the two saved images with their links and outline,
// and the page of text (false when its multi-byte lines were left out).
bool AddPages(PdfDoc& doc, const std::string& png, const std::string& jpeg, std::string* missing)
{
    auto* first = new PdfPngImage(&doc);
    try {
        first->LoadFromFile(png.c_str());
    } catch (...) {
        delete first;
        throw;
    }
    first->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    PdfPage* pngPage = AddImagePage(doc, first);

    auto* second = new PdfJpegImage(&doc);
    try {
        second->LoadFromFile(jpeg.c_str());
    } catch (...) {
        delete second;
        throw;
    }
    PdfPage* jpegPage = AddImagePage(doc, second);
    AddNavigation(doc, pngPage, jpegPage);
    bool complete = AddTextPage(doc, missing);
    // The captions are set in the text page's font, so they come once it is loaded.
    AddCaption(pngPage, "Page 1: a PNG image (320 x 200, RGB) decoded by PdfPngImage, its samples "
                        "stored FlateDecode");
    AddCaption(jpegPage, "Page 2: a JPEG image (320 x 200) embedded byte for byte by PdfJpegImage, "
                         "marked DCTDecode");
    return complete;
}

// A password of random letters and digits that are hard to misread.
std::string RandomPassword(size_t length)
{
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += kAlphabet[pick(random)];
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : "demo.pdf";
    std::string png = path + ".page1.png";
    std::string jpeg = path + ".page2.jpg";
    if (!SavePng(png, Picture(1)) || !SaveJpeg(jpeg, Picture(3))) {
        std::fprintf(stderr, "pdf-demo: cannot write the sample images next to %s\n", path.c_str());
        return 1;
    }
    std::string protectedPath = argc > 2 ? argv[2] : "";
    std::string userPassword = RandomPassword(8);
    try {
        PdfDoc doc;
        doc.CreateDocument();
        doc.GetInfo()->SetTitle("Library demo: a PNG page, a JPEG page and a page of text");
        std::string missing;
        if (!AddPages(doc, png, jpeg, &missing))
            std::fprintf(stderr,
                         "pdf-demo: the Japanese, Korean and Chinese lines are left out: poppler-data's CMap %s "
                         "cannot be read (make deps installs poppler-data)\n",
                         missing.c_str());
        doc.WriteToFile(path.c_str());

        if (!protectedPath.empty()) {
            // Opens with the user password; printing is all it allows.
            PdfDoc locked;
            locked.CreateDocument();
            locked.GetInfo()->SetTitle("Library demo, password-protected");
            AddPages(locked, png, jpeg, &missing);
            locked.SetPassword(RandomPassword(24).c_str(), userPassword.c_str());
            locked.SetPermission(PDF_PERMISSION_PRINT);
            locked.WriteToFile(protectedPath.c_str());
        }
    } catch (const PdfException& e) {
        std::fprintf(stderr, "pdf-demo: %s (%d)\n", e.what(), e.GetCode());
        return 1;
    }
    std::remove(png.c_str());
    std::remove(jpeg.c_str());
    std::printf("%s\n", path.c_str());
    if (!protectedPath.empty())
        std::printf("%s user password: %s\n", protectedPath.c_str(), userPassword.c_str());
    return 0;
}
