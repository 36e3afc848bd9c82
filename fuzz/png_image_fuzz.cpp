// Fuzz target: PdfPngImage loading arbitrary bytes from a file, then the image registered in a
// document and the document written, so that its data goes through the Flate writer too.
#include "FuzzSupport.h"

#include "PdfImages.h"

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
    fuzzsupport::LoadImageAndWrite<PdfPngImage>(g_file, data, size, PDF_STREAM_FILTER_FLATE_DECODE);
    return 0;
}
