// Fuzz target: PdfJpegImage loading arbitrary bytes from a file, then the image registered in a
// document and the document written.
#include "FuzzSupport.h"

#include "PdfImages.h"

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
    fuzzsupport::LoadImageAndWrite<PdfJpegImage>(g_file, data, size);
    return 0;
}
