// The command line of kestin9x and the names it gives to the job's files.
#include "Kestin9x.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The six characters isspace accepts in the C locale: the space and codes 9 to 13 (tab, line feed,
// vertical tab, form feed, carriage return).
bool is_c_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atoi's reading, saturating instead of overflowing.
int32_t read_number(const char* text, size_t length)
{
    // Only the first length characters are read, so a field ends at its TAB without being copied
    // or terminated.
    size_t i = 0;
    while (i < length && is_c_space(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping the magnitude at 2147483648 keeps value small while any number of digits
        // follows, and lets "-2147483648" come out as INT32_MIN exactly.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Example: "99999999999" stops growing at 2147483648 and becomes 2147483647; with a minus sign
    // it becomes -2147483648.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

bool copy_field(char* dst, size_t size, const char* text, size_t length)
{
    // A field needs room for its 0, so it fails when length equals size; dst is left untouched
    // then.
    if (length >= size)
        return false;
    std::memcpy(dst, text, length);
    dst[length] = 0;
    return true;
}

bool fits(int length)
{
    // snprintf returns a negative number on an encoding error, and otherwise the whole length it
    // wanted, so anything above 259 means the buffer holds a cut name.
    return length >= 0 && static_cast<size_t>(length) <= kMaxFileName;
}

}  // namespace

bool job_name_acceptable(const char* job)
{
    size_t length = std::strlen(job);
    if (length == 0 || length > kMaxJobName)
        return false;
    // No separator, no drive and no climbing: the name stays inside the Temp folder.
    return std::strpbrk(job, "\\/:") == nullptr && std::strstr(job, "..") == nullptr;
}

bool parse_command_line(const char* commandLine, Kestin9xCommandLine* out, const char** why)
{
    const char* reason = nullptr;
    const char* line = commandLine ? commandLine : "";
    // The cast keeps bytes 128 to 255 from counting as blanks, which as signed chars would compare
    // below ' '.
    while (*line != 0 && static_cast<unsigned char>(*line) <= ' ')
        ++line;
    // Cleared first so that a missing number field reads as 0.
    std::memset(out, 0, sizeof *out);

    const size_t total = std::strlen(line);
    if (total > kMaxCommandLine)
        reason = "the command line is longer than 259 characters";

    // Up to five fields, each up to the next TAB; what follows the fifth is ignored.
    const char* field[5] = {};
    size_t length[5] = {};
    int count = 0;
    // Example: "doc\tout.pdf\t300" gives count 3: "doc" (3), "out.pdf" (7) and "300" (3); a line
    // without a TAB is one field.
    for (const char* at = line; !reason && count < 5;) {
        const char* tab = std::strchr(at, '\t');
        field[count] = at;
        length[count] = tab ? size_t(tab - at) : std::strlen(at);
        ++count;
        if (!tab)
            break;
        at = tab + 1;
    }

    if (!reason) {
        // Tested before the copy so an overlong name gets its own reason; an empty name passes
        // copy_field and is caught by job_name_acceptable.
        if (length[0] > kMaxJobName)
            reason = "the job name is longer than 127 characters";
        else if (!copy_field(out->job, sizeof out->job, field[0], length[0]) ||
                 !job_name_acceptable(out->job))
            reason = "the job name is empty or holds \"\\\", \"/\", \":\" or \"..\"";
        else if (count < 2 || length[1] == 0)
            reason = "the command line names no output path";
        else if (!copy_field(out->output, sizeof out->output, field[1], length[1]))
            reason = "the output path is longer than 259 characters";
    }
    if (reason) {
        // A refused line leaves no half-filled fields behind.
        std::memset(out, 0, sizeof *out);
        if (why)
            *why = reason;
        return false;
    }
    out->resolution = count > 2 ? read_number(field[2], length[2]) : 0;
    out->app_resolution = count > 3 ? read_number(field[3], length[3]) : 0;
    out->color_mode = count > 4 ? read_number(field[4], length[4]) : 0;
    return true;
}

bool format_page_file_name(char* name, const char* windowsDirectory, const char* job, int n)
{
    // snprintf writes at most MAX_PATH characters with the 0, so name always ends in a 0.
    int length = std::snprintf(name, MAX_PATH, "%s\\Temp\\%s.%d", windowsDirectory, job, n);
    if (!fits(length)) {
        name[0] = 0;
        return false;
    }
    return true;
}

bool format_end_marker_name(char* name, const char* windowsDirectory, const char* job)
{
    int length = std::snprintf(name, MAX_PATH, "%s\\Temp\\%s.END", windowsDirectory, job);
    if (!fits(length)) {
        name[0] = 0;
        return false;
    }
    return true;
}
