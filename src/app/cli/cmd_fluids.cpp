#include <iostream>

#include "command.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale::cli {
namespace {

const CommandRegistrar registrar{Command{
    "fluids", "List the fluid names a loop can use.",
    "Usage: corvale fluids\n\n"
    "Prints the fluid names offered for a loop, one per line: CoolProp's fluids\n"
    "(sorted, case-insensitive) and Sodium, or only the built-in models when\n"
    "CoolProp cannot be loaded (a note on standard error says why).\n",
    [](const std::vector<std::string>& args) {
        if (!args.empty()) {
            std::cerr << "corvale fluids: takes no arguments.\n";
            return kExitUsage;
        }
        if (!coolprop_available()) {
            std::cerr << "corvale fluids: CoolProp is not available, built-in models only ("
                      << coolprop_load_info().error << ")\n";
        }
        for (const auto& name : available_fluids()) std::cout << name << "\n";
        return kExitOk;
    }}};

}  // namespace
}  // namespace corvale::cli
