// A consumer sees the library only through its installed name.
#include <kestin/Pdf.h>

#include <cstdio>
#include <cstring>

#include "sample_writer.h"

namespace {

// A page the image's size in points, the image filling it under a framed band.
void AddImagePage(PdfDoc& doc, PdfImage* image)
{
    doc.AddXObject(image, nullptr);
    PdfPage* page = doc.AddPage();
    int width = image->GetWidth();
    int height = image->GetHeight();
    // The page is 20 points taller than the image, which leaves a band below it; a 100 by 80 image
    // gives a 100 by 100 page.
    page->SetSize(width, height + 20);
    PdfContents* contents = page->GetContents();
    // GSave and GRestore keep the image's scaling out of the band's rectangle, which is drawn
    // afterwards in plain page units.
    contents->GSave();
    // This maps the unit square onto width by height points with its origin raised 20 points, so
    // the image fills the page above the band.
    contents->Concat(width, 0, 0, height, 0, 20);
    contents->ExecuteXObject(image);
    contents->GRestore();
    contents->SetRGBStroke(0.2, 0.2, 0.6);
    // The frame is inset 2 points on every side of the 20-point band: from (2, 2), width - 4 wide
    // and 16 tall.
    contents->Rectangle(2, 2, width - 4, 16);
    contents->Stroke();
}

template <class Image>
void AddLoadedImagePage(PdfDoc& doc, const char* path)
{
    Image* image = new Image(&doc);
    // If loading throws, the image has not yet been handed to the document, so it is deleted here
    // before the exception goes on.
    try {
        image->LoadFromFile(path);
    } catch (...) {
        delete image;
        throw;
    }
    AddImagePage(doc, image);
}

}  // namespace

const char* SampleLibraryVersion()
{
    return KESTIN_VERSION;
}

int WriteSamplePdf(const char* out, const char* png, const char* jpeg)
{
    char parts[32];
    // This rebuilds the version string from its three parts (1, 4 and 2 give "1.4.2") and fails
    // with 1 when the result differs from KESTIN_VERSION.
    std::snprintf(parts, sizeof parts, "%d.%d.%d", KESTIN_VERSION_MAJOR, KESTIN_VERSION_MINOR,
                  KESTIN_VERSION_PATCH);
    if (std::strcmp(parts, KESTIN_VERSION) != 0) {
        std::fprintf(stderr, "consumer: KESTIN_VERSION %s, but its parts give %s\n", KESTIN_VERSION, parts);
        return 1;
    }
    try {
        PdfDoc doc;
        doc.CreateDocument();
        doc.GetInfo()->SetTitle("Written by a program that uses the installed library");
        AddLoadedImagePage<PdfPngImage>(doc, png);
        AddLoadedImagePage<PdfJpegImage>(doc, jpeg);
        doc.WriteToFile(out);
    } catch (const PdfException& e) {
        std::fprintf(stderr, "consumer: %s (%d)\n", e.what(), e.GetCode());
        return 1;
    }
    return 0;
}
