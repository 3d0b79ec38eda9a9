#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/properties/fluids.h"

namespace corvale::cli {
namespace {

constexpr const char* kUsage =
    "Usage: corvale props FLUID --P kPa (--h kJ/kg | --T degC | --s kJ/kgK | --x quality)\n"
    "\n"
    "Prints the fluid state at a pressure and one more property, exactly as the\n"
    "property model used by the solver gives it, with the model's name, so a\n"
    "point can be checked by hand. FLUID is a name from 'corvale fluids'.\n"
    "\n"
    "  --P kPa       pressure\n"
    "  --h kJ/kg     specific enthalpy\n"
    "  --T degC      temperature\n"
    "  --s kJ/kgK    specific entropy\n"
    "  --x quality   vapour quality, 0 to 1 (not for ideal gases and liquids)\n"
    "\n"
    "Numbers are printed with every significant digit. Exit code 2 for an\n"
    "unknown fluid, a missing or non-finite value, or a state the model cannot\n"
    "evaluate.\n";

std::string value_text(const ThermoState::Value& v) {
    if (std::holds_alternative<double>(v)) return format_real(std::get<double>(v));
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    return "none";
}

int run(const std::vector<std::string>& argv) {
    const Args args(argv, {"P", "h", "T", "s", "x"}, {});
    if (args.positional().size() != 1) {
        std::cerr << "corvale props: give exactly one fluid name (see 'corvale props --help').\n";
        return kExitUsage;
    }
    const std::string& fluid = args.positional()[0];
    const std::optional<double> P = args.number("P");
    if (!P) {
        std::cerr << "corvale props: --P (kPa) is required.\n";
        return kExitUsage;
    }
    const char* second = nullptr;
    double value = 0.0;
    for (const char* key : {"h", "T", "s", "x"}) {
        if (const auto v = args.number(key)) {
            if (second) {
                std::cerr << "corvale props: give only one of --h, --T, --s, --x.\n";
                return kExitUsage;
            }
            second = key;
            value = *v;
        }
    }
    if (!second) {
        std::cerr << "corvale props: one of --h, --T, --s, --x is required.\n";
        return kExitUsage;
    }

    FluidBackendPtr backend;
    try {
        backend = get_backend(fluid);
    } catch (const CorvaleError& e) {
        std::cerr << "corvale props: " << e.what() << "\n";
        if (e.cause()) std::cerr << "  (" << *e.cause() << ")\n";
        return kExitUsage;
    }
    try {
        const std::string key = second;
        double h = value;
        if (key == "T") h = backend->h_pt(*P, value);
        if (key == "s") h = backend->h_ps(*P, value);
        if (key == "x") h = backend->h_px(*P, value);
        const ThermoState state = backend->state_ph(*P, h);
        std::cout << "fluid: " << fluid << "\n"
                  << "backend: " << backend->name() << "\n"
                  << "note: " << backend->accuracy_note() << "\n";
        for (const auto& [name, v] : state.as_dict()) std::cout << name << ": " << value_text(v) << "\n";
        return kExitOk;
    } catch (const CorvaleError& e) {
        std::cerr << "corvale props: " << backend->name() << " cannot evaluate P = " << format_real(*P)
                  << " kPa, " << second << " = " << format_real(value) << ": " << e.what() << "\n";
        return kExitUsage;
    }
}

const CommandRegistrar registrar{Command{"props", "Print a fluid state from the property model.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
