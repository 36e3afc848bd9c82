// consumer OUT.pdf IMAGE.png IMAGE.jpg [VERSION]: writes the sample document; with VERSION,
// first checks that the library's header gives that version.
#include <cstdio>
#include <cstring>

#include "sample_writer.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: consumer OUT.pdf IMAGE.png IMAGE.jpg [VERSION]\n");
        return 2;
    }
    if (argc > 4 && std::strcmp(argv[4], SampleLibraryVersion()) != 0) {
        std::fprintf(stderr, "consumer: the library's header gives %s, its package %s\n",
                     SampleLibraryVersion(), argv[4]);
        return 1;
    }
    return WriteSamplePdf(argv[1], argv[2], argv[3]);
}
