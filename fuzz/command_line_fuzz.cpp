// Fuzz target: kestin9x's command line. The input is the text after the program name; when it
// is accepted, the page-file and end-marker names are formed from it. What is accepted must
// keep the limits the run relies on.
#include "Kestin9x.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the command line ends at its first 0
    Kestin9xCommandLine fields;
    const char* why = nullptr;
    if (!parse_command_line(text.c_str(), &fields, &why)) {
        if (why == nullptr)
            std::abort();
        return 0;
    }
    // An accepted job name names files in the Temp folder only, and fits its bounds.
    size_t job = std::strlen(fields.job);
    if (job == 0 || job > kMaxJobName || !job_name_acceptable(fields.job) ||
        std::strpbrk(fields.job, "\\/:\t") != nullptr || std::strstr(fields.job, "..") != nullptr ||
        fields.output[0] == 0 || std::strlen(fields.output) > kMaxFileName)
        std::abort();
    char name[MAX_PATH];
    const char* windows = "C:\\WINDOWS";
    int number = fields.resolution;  // any int, as the page counter could reach
    for (int n : {1, number, fields.app_resolution}) {
        if (format_page_file_name(name, windows, fields.job, n)) {
            if (std::strlen(name) > kMaxFileName || std::strncmp(name, "C:\\WINDOWS\\Temp\\", 16) != 0)
                std::abort();
        } else if (name[0] != 0) {
            std::abort();
        }
    }
    if (format_end_marker_name(name, windows, fields.job) && std::strlen(name) > kMaxFileName)
        std::abort();
    return 0;
}
