// Fuzz target: arbitrary bytes read as a Type 1 font program by PdfType1FontDef::Load (with
// fixed metrics), checked against the sections found by a plain search of the whole input,
// then measured with, copied and embedded in a written document.
#include "FontFuzz.h"
#include "FontSamples.h"

#include <algorithm>

namespace {
std::string g_afm;
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string drive = fuzzsupport::MakeDrive();
    g_afm = drive + "/metrics.afm";
    g_file = drive + "/font.t1";
    std::string afm = fontsamples::Afm();
    if (!fuzzsupport::WriteWhole(g_afm, reinterpret_cast<const uint8_t*>(afm.data()), afm.size()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::WriteWhole(g_file, data, size))
        std::abort();
    std::unique_ptr<PdfType1FontDef> def(new PdfType1FontDef());
    try {
        def->Load(g_afm.c_str(), g_file.c_str());
    } catch (const PdfException& e) {
        std::fprintf(stderr, "font fuzz: a readable font file was refused: %s\n", e.what());
        std::abort();
    }

    // The bytes are stored unchanged.
    PdfMemStream* stored = def->GetFontFile();
    FONT_FUZZ_CHECK(stored != nullptr && stored->GetSize() == int(size));
    PdfMemStream whole(int(std::max<size_t>(size, 1)));
    stored->WriteToStream(&whole, nullptr);
    int length = 0;
    const unsigned char* bytes = whole.GetBlock(0, &length);
    FONT_FUZZ_CHECK(size == 0 || (length == int(size) && std::memcmp(bytes, data, size) == 0));

    // The clear text ends one byte past the first "eexec"; the binary section ends 520 bytes
    // before the first "cleartomark" behind it; the trailer is the rest.
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t eexec = input.find("eexec");
    int length1 = eexec == std::string::npos ? 0 : int(std::min(eexec + 6, size));
    size_t mark = eexec == std::string::npos ? std::string::npos : input.find("cleartomark", size_t(length1));
    int length2 = mark == std::string::npos ? 0 : std::max(0, int(mark) - length1 - 520);
    FONT_FUZZ_CHECK(def->GetLength1() == length1);
    FONT_FUZZ_CHECK(def->GetLength2() == length2);
    FONT_FUZZ_CHECK(def->GetLength3() == int(size) - length1 - length2);

    fontfuzz::UseDefinition(std::move(def));
    return 0;
}
