/*
 * Registers the `version` command through a static object built before main() starts, so the
 * dispatcher finds it; stray arguments are refused with exit code 2 before anything reaches
 * standard output.
 */
#include <iostream>

#include "command.h"
#include "core/common/version.h"

namespace corvale::cli {
namespace {

const CommandRegistrar registrar{Command{
    "version", "Print the program version.",
    "Usage: corvale version\n\nPrints the version of Corvale Studio (the VERSION file).\n",
    [](const std::vector<std::string>& args) {
        if (!args.empty()) {
            std::cerr << "corvale version: takes no arguments.\n";
            return kExitUsage;
        }
        std::cout << get_version() << "\n";
        return kExitOk;
    }}};

}  // namespace
}  // namespace corvale::cli
