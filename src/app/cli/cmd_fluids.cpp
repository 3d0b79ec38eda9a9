/*
 * Prints the usable fluid names on standard output, one per line, and sends remarks about CoolProp
 * to standard error so that the list can be piped on unchanged. Whether CoolProp is available
 * decides which remark can appear, while the list itself comes from available_fluids in either
 * case.
 */
#include <iomanip>
#include <iostream>

#include "args.h"
#include "command.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale::cli {
namespace {

const CommandRegistrar registrar{Command{
    "fluids", "List the fluid names a loop can use.",
    "Usage: corvale fluids [--verbose]\n\n"
    "Prints the fluid names offered for a loop, one per line: CoolProp's fluids\n"
    "(sorted, case-insensitive) and Sodium, or only the built-in models when\n"
    "CoolProp cannot be loaded (a note on standard error says why).\n"
    "--verbose also reports on standard error which CoolProp is used and how\n"
    "long loading its fluid library took.\n",
    [](const std::vector<std::string>& argv) {
        const Args args(argv, {}, {"verbose"});
        if (!args.positional().empty()) {
            std::cerr << "corvale fluids: takes no arguments.\n";
            return kExitUsage;
        }
        if (args.flag("verbose") && coolprop_available()) {
            const CoolPropLoadInfo& info = coolprop_load_info();
            std::cerr << std::fixed << std::setprecision(1) << "CoolProp " << info.version
                      << " (built in; fluid library loaded in " << info.load_ms << " ms)\n";
        }
        // A missing CoolProp is not treated as a failure: the reason is noted, the list still
        // follows and the exit code is the one for success.
        if (!coolprop_available()) {
            std::cerr << "corvale fluids: CoolProp is not available, built-in models only ("
                      << coolprop_load_info().error << ")\n";
        }
        for (const auto& name : available_fluids()) std::cout << name << "\n";
        return kExitOk;
    }}};

}  // namespace
}  // namespace corvale::cli
