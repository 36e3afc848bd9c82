// Fuzz target: arbitrary bytes read as AFM metrics by PdfType1FontDef::LoadAfm, then the
// definition, as far as the reader filled it, measured with, copied and used in a document.
#include "FontFuzz.h"

namespace {
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_file = fuzzsupport::MakeDrive() + "/metrics.afm";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::WriteWhole(g_file, data, size))
        std::abort();
    std::unique_ptr<PdfType1FontDef> def(new PdfType1FontDef());
    try {
        def->LoadAfm(g_file.c_str());
    } catch (const PdfException&) {
        // What was read before the refusal stays, and a caller may still use it.
    }
    fontfuzz::UseDefinition(std::move(def));
    return 0;
}
