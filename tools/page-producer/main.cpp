// page-producer: dispatches to the command named by the first argument.
#include "PageProducer.h"

#include "win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace {

// A function-local static is built on first call, so registrations made by static objects in other
// files before main still find the vector ready.
std::vector<ProducerCommand>& registry()
{
    static std::vector<ProducerCommand> commands;
    return commands;
}

void print_usage(std::FILE* out)
{
    std::fprintf(out, "usage:\n");
    // Usage lines come out sorted by command name, whatever order the commands registered in.
    for (const ProducerCommand& command : producer_commands())
        std::fprintf(out, "  page-producer %s %s\n", command.name, command.usage);
}

}  // namespace

ProducerRegistration::ProducerRegistration(const char* name, const char* usage, ProducerRun run)
{
    // Duplicate names are both kept; main runs whichever one sorts first.
    registry().push_back(ProducerCommand{name, usage, run});
}

std::vector<ProducerCommand> producer_commands()
{
    // Sorts a copy, so the registry keeps registration order; names compare byte by byte as
    // std::string.
    std::vector<ProducerCommand> commands = registry();
    std::sort(commands.begin(), commands.end(), [](const ProducerCommand& a, const ProducerCommand& b) {
        return std::string(a.name) < b.name;
    });
    return commands;
}

int producer_fail(const std::string& message)
{
    std::string line = message;
    // Flattens the message to one stderr line, e.g. "a\nb" prints as "a b"; returning 1 lets a
    // caller return this call directly.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "page-producer: %s\n", line.c_str());
    return 1;
}

bool ProducerOptions::integer(const std::string& name, long fallback, long min, long max,
                              long* out, std::string* error) const
{
    auto it = values.find(name);
    // An absent option yields the fallback without checking it against min and max.
    if (it == values.end()) {
        *out = fallback;
        return true;
    }
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters ("12x" leaves end at 'x'), overflow (strtol sets
    // errno) and values outside min..max; leading blanks and a sign are still accepted.
    if (end == text || *end != '\0' || errno != 0 || value < min || value > max) {
        *error = "--" + name + " wants a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", not \"" + it->second + "\"";
        return false;
    }
    *out = value;
    return true;
}

std::string producer_read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ProducerFailure("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only bad() counts as failure: an empty file leaves in unharmed and returns an empty string.
    if (in.bad())
        throw ProducerFailure("cannot read " + path);
    return bytes.str();
}

std::string producer_absolute_path(const std::string& path)
{
    // Anything with ':' as its second character, or starting with a backslash, is taken as an
    // absolute Windows path and returned unchanged.
    bool windows = (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
    if (windows || path.empty() || path[0] == '/')
        return path;
    char here[4096];
    if (!getcwd(here, sizeof here))
        throw ProducerFailure("cannot read the current folder");
    // E.g. "out.pdf" with current folder /home/x gives "/home/x/out.pdf".
    return std::string(here) + "/" + path;
}

std::set<std::string> producer_root_pdfs()
{
    std::set<std::string> names;
    const std::string root = platform_host_path("C:\\");
    // An empty host path means the drive root has no mapping, so the result is an empty set.
    if (DIR* folder = root.empty() ? nullptr : opendir(root.c_str())) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // "qvtemp" plus ".pdf" is 10 characters, so size > 10 demands at least one character
            // between, e.g. "qvtemp1.pdf".
            if (name.size() > 10 && name.compare(0, 6, "qvtemp") == 0 &&
                name.compare(name.size() - 4, 4, ".pdf") == 0)
                names.insert(name);
        }
        closedir(folder);
    }
    return names;
}

std::vector<std::string> producer_new_root_pdfs(const std::set<std::string>& before)
{
    std::vector<std::string> added;
    for (const std::string& name : producer_root_pdfs())
        if (before.count(name) == 0)
            added.push_back(name);
    return added;
}

std::string producer_kept_pdf(const std::set<std::string>& before)
{
    std::vector<std::string> added = producer_new_root_pdfs(before);
    // Only exactly one new file is named, as "as C:\qvtemp1.pdf"; none or several give the general
    // phrase.
    return added.size() == 1 ? "as C:\\" + added[0] : "in the drive's root folder";
}

bool producer_parse_options(const ProducerArgs& args, const std::set<std::string>& valueNames,
                            const std::set<std::string>& flagNames, ProducerOptions* out,
                            std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--", including "-" and "-x", is positional; a bare "--"
        // becomes an empty option name.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            out->positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        // Flags are checked first, so a name in both sets acts as a flag.
        if (flagNames.count(name)) {
            out->flags.insert(name);
        } else if (valueNames.count(name)) {
            if (i + 1 >= args.size()) {
                *error = arg + " wants a value";
                return false;
            }
            // The next argument is always taken as the value, even if it starts with "--"; a
            // repeated option keeps its last value.
            out->values[name] = args[++i];
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    // A copy past a file-size limit is a failed write with its line, as in the converters.
    platform_survive_file_size_limit();
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(stdout);
        return 0;
    }
    for (const ProducerCommand& command : producer_commands()) {
        if (name == command.name)
            return command.run(ProducerArgs(argv + 2, argv + argc));
    }
    return producer_fail("unknown command \"" + name + "\" (try --help)");
}
