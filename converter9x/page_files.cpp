// The readiness test of page files and the end marker.
#include "Kestin9x.h"

int page_file_ready(const char* name)
{
    // An exclusive open fails while the page producer (or anyone) still has the file open, so
    // a page that is being written is never taken half-made. CreateFile takes the whole name;
    // the 16-bit-era OpenFile would stop at 128 characters.
    HANDLE file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    return 1;
}
