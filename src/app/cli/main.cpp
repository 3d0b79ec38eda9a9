// `corvale`: the headless companion of Corvale Studio for scripts. Every
// failure ends in a message on standard error and a non-zero exit code.

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "command.h"
#include "core/common/version.h"

namespace corvale::cli {

namespace {
// The list is a function-local static, so it is constructed on first use. Registrars in other
// source files may run before this file's own statics are initialised, and a namespace-scope
// vector might not exist yet at that point.
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}
}  // namespace

void register_command(Command command) {
    auto& list = registry();
    list.push_back(std::move(command));
    // Sorting after each insertion keeps the order by name whatever sequence the static registrars
    // run in.
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& commands() { return registry(); }

}  // namespace corvale::cli

namespace {

void print_help(std::ostream& out) {
    out << "Usage: corvale COMMAND [OPTIONS]\n\n"
           "Headless tool of Corvale Studio: check, solve and sweep project files from scripts.\n\n"
           "Commands:\n";
    for (const auto& c : corvale::cli::commands()) {
        // Pads names to a ten-character column: "version" has 7 characters and gets 3 spaces,
        // while a name of 10 or more still gets one.
        out << "  " << c.name << std::string(c.name.size() < 10 ? 10 - c.name.size() : 1, ' ') << c.summary << "\n";
    }
    out << "\nRun 'corvale COMMAND --help' for the options of one command.\n"
           "Options: --help, --version\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvale::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            print_help(std::cout);
            // The same help is printed in both cases, but a missing command counts as a usage
            // error, so a script that passes nothing sees 2 instead of 0.
            return args.empty() ? kExitUsage : kExitOk;
        }
        if (args[0] == "--version") {
            std::cout << "corvale " << corvale::get_version() << "\n";
            return kExitOk;
        }
        const auto& list = commands();
        auto it = std::find_if(list.begin(), list.end(), [&](const Command& c) { return c.name == args[0]; });
        if (it == list.end()) {
            std::cerr << "corvale: unknown command '" << args[0] << "'. Run 'corvale --help' for the list.\n";
            return kExitUsage;
        }
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // Help is looked for anywhere after the command name and before the command sees its
        // arguments, so `corvale version x --help` prints the usage and returns 0 although `x`
        // alone would be refused.
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
            std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
            std::cout << it->usage;
            if (!it->usage.empty() && it->usage.back() != '\n') std::cout << "\n";
            return kExitOk;
        }
        return it->run(rest);
    } catch (const UsageError& e) {
        std::cerr << "corvale: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // An escaped exception gives 2, which leaves 1 to commands that ran and answered "no".
        std::cerr << "corvale: " << e.what() << "\n";
        return kExitUsage;
    } catch (...) {
        std::cerr << "corvale: an unexpected failure stopped the command.\n";
        return kExitUsage;
    }
}
