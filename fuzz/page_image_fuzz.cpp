// Fuzz target: the page preparation from an arbitrary page bitmap, header checks included, with
// every file in a private drive. The first input byte picks the resolution, the enlargement,
// the colour mode and whose rules apply (kestin's or kestin9x's); the rest is the page file.
#include "FuzzSupport.h"

#include "PageImage.h"

#include <FreeImage.h>

#include <algorithm>

namespace {

std::string g_drive;

// Pages whose prepared image would pass this many bytes at 32 bits are not tried: a small file
// may claim a big compressed bitmap within the converters' 1 GiB, which only costs time here.
constexpr uint64_t kMaxTriedBytes = uint64_t(16) << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_drive = fuzzsupport::MakeDrive();
    FreeImage_Initialise(FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const uint8_t* bitmap = data + 1;
    const size_t length = size - 1;
    static const int kResolutions[] = {72, 100, 150, 300};
    const int resolution = kResolutions[choice & 3];
    const int ratio = (choice >> 2) & 3;  // 0: none, else the target is ratio times higher
    const int modes[] = {0, 1, 2, 2};
    const int mode = modes[(choice >> 4) & 3];
    const PageRules& rules = (choice & 0x40) ? kKestin9xPageRules : kKestinPageRules;

    PageBitmapHeader header;
    const char* why = nullptr;
    if (read_page_bitmap_header(bitmap, length, length, &header, &why)) {
        const uint64_t n = uint64_t(std::max(ratio, 1));
        if (uint64_t(header.width) * header.height * 4 * n * n > kMaxTriedBytes)
            return 0;
    }
    const std::string page = g_drive + "/page.bmp";
    if (!fuzzsupport::WriteWhole(page, bitmap, length))
        std::abort();

    PageImageA record = {};
    record.resolution = resolution;
    record.app_resolution = ratio ? resolution * ratio : 0;
    record.color_mode = mode;
    std::strcpy(record.path, "C:\\page.bmp");
    PageReport report = prepare_page_image_checked(&record, INVALID_HANDLE_VALUE, rules);
    if (report.outcome != PageOutcome::prepared && report.why == nullptr)
        std::abort();
    // Whatever was kept or prepared goes before the next input.
    fuzzsupport::ClearFolder(g_drive);
    return 0;
}
