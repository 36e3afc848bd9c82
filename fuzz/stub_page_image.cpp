// The page preparation as the exchange-block target sees it: no bitmap is read; a tiny
// prepared image (made once with FreeImage) is written under a temporary name, so the job
// functions do their whole work. The record's bits per pixel pick the outcome, so that the
// worker's answers to refused and failed pages are reached too: 7 refused, 13 failed.
#include "PageImage.h"
#include "paths.h"

#include <FreeImage.h>

#include <string>

namespace {

std::string Encoded(FREE_IMAGE_FORMAT format)
{
    FIBITMAP* bitmap = FreeImage_Allocate(2, 2, format == FIF_JPEG ? 24 : 8);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(format, bitmap, memory, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

}  // namespace

template <typename Char>
PageReport prepare_page_image_checked(BasicPageImage<Char>* image, HANDLE bitmap, const PageRules& rules)
{
    static const std::string jpeg = Encoded(FIF_JPEG);
    static const std::string png = Encoded(FIF_PNG);
    if (bitmap != INVALID_HANDLE_VALUE)
        CloseHandle(bitmap);
    if (image->bpp == 7)
        return PageReport{PageOutcome::refused, "refused by the stub", rules.keep_refused};
    if (image->bpp == 13)
        return PageReport{PageOutcome::failed, "failed by the stub", false};
    const bool colour = image->color_mode == kColorModeJpeg;
    Char name[MAX_PATH];
    HANDLE file = create_temp_file(rules.names == PreparedNameStyle::qvtemp ? "\\qvtemp" : "\\",
                                   colour ? ".jpg" : ".png", name, MAX_PATH);
    if (file == INVALID_HANDLE_VALUE)
        return PageReport{PageOutcome::failed, "no temporary name", false};
    const std::string& bytes = colour ? jpeg : png;
    DWORD done = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(file);
    path_copy(image->path, MAX_PATH, name);
    return PageReport{PageOutcome::prepared, nullptr, false};
}

template PageReport prepare_page_image_checked<WCHAR>(PageImageW*, HANDLE, const PageRules&);
