// page-producer: the printing side's stand-in. Each command lives in its own source file and
// registers itself with PAGE_PRODUCER_COMMAND; main.cpp only dispatches by name. Commands get
// their arguments after the command name and return the exit code; on failure they print one
// line through producer_fail and return non-zero.
#ifndef KESTIN_TOOLS_PAGE_PRODUCER_H
#define KESTIN_TOOLS_PAGE_PRODUCER_H

#include <map>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

typedef std::vector<std::string> ProducerArgs;
typedef int (*ProducerRun)(const ProducerArgs& args);

struct ProducerCommand {
    const char* name;
    const char* usage;  // the argument synopsis shown after the name
    ProducerRun run;
};

// Every registered command, sorted by name.
std::vector<ProducerCommand> producer_commands();

// Adds a command at start-up; use through PAGE_PRODUCER_COMMAND.
struct ProducerRegistration {
    ProducerRegistration(const char* name, const char* usage, ProducerRun run);
};
#define PAGE_PRODUCER_COMMAND(id, name, usage, run) \
    static const ProducerRegistration producer_registration_##id(name, usage, run)

// Prints "page-producer: <message>" as one line to standard error and returns 1.
int producer_fail(const std::string& message);

// Command-line options of the form "--name value" and "--flag"; everything else is positional.
struct ProducerOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    // The value of name as a decimal integer within [min, max]; fallback when absent. False,
    // with the reason in *error, when it is not such a number.
    bool integer(const std::string& name, long fallback, long min, long max, long* out,
                 std::string* error) const;
};

// Parses args: names in valueNames take the next argument, names in flagNames stand alone;
// any other "--..." is an error. False with the reason in *error.
bool producer_parse_options(const ProducerArgs& args, const std::set<std::string>& valueNames,
                            const std::set<std::string>& flagNames, ProducerOptions* out,
                            std::string* error);

// A failure of a command: its message is the one line producer_fail prints.
struct ProducerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole file; ProducerFailure when it cannot be read.
std::string producer_read_file(const std::string& path);

// A converter's current folder is not ours: Windows paths (drive letter or leading
// separator) and host absolute paths go as they are, a relative host path is made absolute.
std::string producer_absolute_path(const std::string& path);

// The converters' temporary PDFs ("qvtemp<n>.pdf") now in the drive's root folder. A PDF that
// could not be moved to its output path stays there as one of them.
std::set<std::string> producer_root_pdfs();
// The converters' temporary PDFs in the drive's root folder that are not in before.
std::vector<std::string> producer_new_root_pdfs(const std::set<std::string>& before);
// Where the job's PDF stays when it could not be moved to its output path (the path was
// taken, the disk was full), for "the new PDF stays ...":
// "as C:\qvtemp<n>.pdf" for the one temporary PDF that is new since before, else "in the
// drive's root folder".
std::string producer_kept_pdf(const std::set<std::string>& before);

#endif  // KESTIN_TOOLS_PAGE_PRODUCER_H
