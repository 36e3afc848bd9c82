// Fuzz target: PdfJpegImage loading arbitrary bytes from a file, then the image registered in a
// document and the document written.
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
    g_file = fuzzsupport::MakeDrive() + "/image.jpg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::WriteWhole(g_file, data, size))
        std::abort();
    PdfDoc doc;
    doc.CreateDocument();
    std::unique_ptr<PdfJpegImage> image(new PdfJpegImage(&doc));
    try {
        image->LoadFromFile(g_file.c_str());
        doc.AddXObject(image.release(), nullptr);
        PdfMemStream out(65536);
        doc.WriteToStream(out);
    } catch (const PdfException&) {
    }
    return 0;
}
