// The floor of the side-by-side comparison: what converting a page costs at the very least,
// FreeImage loading the page bitmap and saving it as the page image (JPEG, or an 8-bit PNG),
// one page at a time, with nothing else around it.
//   compare_floor jpeg|png OUTDIR BMP...
#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "jpeg") != 0 && std::strcmp(argv[1], "png") != 0)) {
        std::fprintf(stderr, "usage: compare_floor jpeg|png OUTDIR BMP...\n");
        return 2;
    }
    const bool jpeg = std::strcmp(argv[1], "jpeg") == 0;
    for (int i = 3; i < argc; ++i) {
        FIBITMAP* page = FreeImage_Load(FIF_BMP, argv[i], 0);
        if (!page) {
            std::fprintf(stderr, "compare_floor: cannot load %s\n", argv[i]);
            return 1;
        }
        std::string out = std::string(argv[2]) + "/page-" + std::to_string(i - 2) + (jpeg ? ".jpg" : ".png");
        FIBITMAP* saved = jpeg ? page : FreeImage_ConvertTo8Bits(page);
        bool ok = saved && FreeImage_Save(jpeg ? FIF_JPEG : FIF_PNG, saved, out.c_str(), 0);
        if (saved != page)
            FreeImage_Unload(saved);
        FreeImage_Unload(page);
        if (!ok) {
            std::fprintf(stderr, "compare_floor: cannot save %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
