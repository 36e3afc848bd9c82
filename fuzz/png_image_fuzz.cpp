// Fuzz target: PdfPngImage loading arbitrary bytes from a file, then the image registered in a
// document and the document written, so that its data goes through the Flate writer too.
#include "FuzzSupport.h"

#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfImages.h"
#include "PdfStreams.h"

#include <memory>

namespace {
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_file = fuzzsupport::MakeDrive() + "/image.png";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::WriteWhole(g_file, data, size))
        std::abort();
    PdfDoc doc;
    doc.CreateDocument();
    std::unique_ptr<PdfPngImage> image(new PdfPngImage(&doc));
    try {
        image->LoadFromFile(g_file.c_str());
        image->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        doc.AddXObject(image.release(), nullptr);
        PdfMemStream out(65536);
        doc.WriteToStream(out);
    } catch (const PdfException&) {
    }
    return 0;
}
