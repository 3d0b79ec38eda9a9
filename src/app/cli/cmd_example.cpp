/*
 * Looks up one built-in project by id and writes its file text to the named output. The output
 * target is checked first, then the verified examples are searched, then the samples, and the
 * first match is built, written and reported. The wrapper in the registrar turns the program's own
 * errors from these steps into a message and the usage exit code.
 */
#include <algorithm>
#include <cctype>
#include <iostream>

#include "args.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/model/project_file.h"
#include "output.h"

namespace corvale::cli {
namespace {

std::string lowered(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int run(const std::vector<std::string>& argv) {
    Args args(argv, {"o", "output"}, {});
    if (args.positional().size() != 1) throw UsageError("example: give exactly one example id (see 'corvale examples').");
    auto output = args.value("o");
    // The short form wins: --output is read only when -o is absent. An empty name from either is
    // refused on the next line.
    if (!output) output = args.value("output");
    if (!output || output->empty()) throw UsageError("example: give the output file with -o FILE.");

    check_output(*output);
    // With "-o -" the project goes to standard output and the note to standard error.
    std::ostream& note = is_stdout(*output) ? std::cerr : std::cout;
    const std::string wanted = lowered(args.positional().front());
    for (const auto& e : examples::EXAMPLES) {
        // Both sides are lowered, so "t1" finds the example stored as "T1".
        if (lowered(e.example_id) != wanted) continue;
        write_output(*output, project_text(e.build()));
        note << "Wrote " << e.example_id << " (" << e.title << ") to " << *output << "\n";
        return kExitOk;
    }
    for (const auto& s : examples::samples()) {
        // The stored sample id is compared as it stands against the lowered request, so "Rankine"
        // finds "rankine". A new sample needs a lower-case id to be found here.
        if (s.sample_id != wanted) continue;
        write_output(*output, project_text(s.build()));
        note << "Wrote sample '" << s.sample_id << "' (" << s.menu_title << ") to " << *output << "\n";
        return kExitOk;
    }
    std::cerr << "corvale example: unknown example '" << args.positional().front()
              << "'. Run 'corvale examples' for the list.\n";
    return kExitUsage;
}

const CommandRegistrar registrar{Command{
    "example", "Write a built-in example project to a file.",
    "Usage: corvale example ID -o FILE\n\n"
    "Writes the built-in example ID (T1 ... C2, or a sample: refrigeration, rankine,\n"
    "brayton) as a project file. The file is replaced atomically; missing folders\n"
    "are created. Ids are not case sensitive.\n\n"
    "Options:\n"
    "  -o, --output FILE   the project file to write (written exactly as named; a\n"
    "                      symbolic link is followed, a folder or a read-only file\n"
    "                      is refused); - or /dev/stdout writes to standard output,\n"
    "                      an existing device or named pipe is written as a stream\n"
    "\nExit status: 0 written, 2 unknown id, refused target or failed write.\n",
    [](const std::vector<std::string>& argv) {
        // UsageError derives from std::runtime_error and not from CorvaleError, so a wrong command
        // line passes through this handler to the caller.
        try {
            return run(argv);
        } catch (const CorvaleError& e) {
            std::cerr << "corvale example: " << e.what() << "\n";
            return kExitUsage;
        }
    }}};

}  // namespace
}  // namespace corvale::cli
