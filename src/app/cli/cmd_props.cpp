/*
 * Evaluates one fluid state from a pressure and exactly one further property. The options are
 * validated first, then the fluid's backend is fetched, the second property is converted to an
 * enthalpy, and the state is computed from pressure and enthalpy. A refusal at any of these steps
 * ends without a state being printed.
 */
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/model/input_checks.h"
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
    "Values are plain decimal numbers, checked as the solver checks them: a\n"
    "pressure of at least 0.05 kPa, a temperature above absolute zero, a quality\n"
    "from 0 to 1. Numbers are printed with every significant digit; a quality\n"
    "that does not apply prints as none. Exit code 2 for an unknown fluid, a\n"
    "missing or refused value, or a state the model cannot evaluate.\n";

// A non-finite figure shows as "-", as in the result tables; a quality that
// does not apply (single phase) stays "none".
std::string value_text(const ThermoState::Value& v) {
    // The variant is read in three cases: a number, a text, and whatever remains, which prints as
    // "none". A NaN is still a number here, so it prints as "-" and stays distinct from a value
    // that does not apply.
    if (std::holds_alternative<double>(v)) {
        const double d = std::get<double>(v);
        return std::isfinite(d) ? format_real(d) : "-";
    }
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    return "none";
}

// The option's value with the checks the solver applies to the same input
// (plain decimal numbers only, positive pressure of at least 0.05 kPa,
// temperature above absolute zero, quality from 0 to 1).
std::optional<double> checked_option(const Args& args, const std::string& name, const std::string& key) {
    // An absent option gives an empty result, while a present but bad one throws. The caller can
    // thus tell "not given" from "refused".
    const auto text = args.value(name);
    if (!text) return std::nullopt;
    try {
        return checked_number(key, *text);
    } catch (const InvalidValueError& e) {
        // The error is rethrown under the option's name as typed, since the internal key, such as
        // h_kJ_kg for --h, does not appear on the command line.
        throw UsageError("props: --" + name + ": " + e.what());
    }
}

int run(const std::vector<std::string>& argv) {
    const Args args(argv, {"P", "h", "T", "s", "x"}, {});
    if (args.positional().size() != 1) {
        std::cerr << "corvale props: give exactly one fluid name (see 'corvale props --help').\n";
        return kExitUsage;
    }
    const std::string& fluid = args.positional()[0];
    const std::optional<double> P = checked_option(args, "P", "P_kPa");
    if (!P) {
        std::cerr << "corvale props: --P (kPa) is required.\n";
        return kExitUsage;
    }
    const char* second = nullptr;
    double value = 0.0;
    // Each pair holds the option's name and the key under which checked_number checks it. The
    // option name is also what the conversion below compares against.
    const std::pair<const char*, const char*> keys[] = {{"h", "h_kJ_kg"}, {"T", "T_C"}, {"s", "s_kJ_kgK"}, {"x", "x"}};
    for (const auto& [key, field] : keys) {
        // The check runs before the test for a second property, so with "--h 100 --x 7" the
        // refused quality is reported rather than the conflict.
        if (const auto v = checked_option(args, key, field)) {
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
        // Held as a std::string so that the comparisons below compare the characters; comparing
        // the char pointers would compare addresses.
        const std::string key = second;
        // Without a match below, the value already is the enthalpy. For --P 100 --T 25, h becomes
        // h_pt(100, 25) and the state is then state_ph(100, h), so the four options end in the
        // same state call.
        double h = value;
        if (key == "T") h = backend->h_pt(*P, value);
        if (key == "s") h = backend->h_ps(*P, value);
        if (key == "x") h = backend->h_px(*P, value);
        const ThermoState state = backend->state_ph(*P, h);
        // Tested before the first line is printed, so a non-finite state leaves standard output
        // empty. The exception is thrown inside the try block so that it gets the same message as
        // a failure of the model itself.
        if (!std::isfinite(h) || !std::isfinite(state.T_C) || !std::isfinite(state.h_kJ_kg))
            throw InvalidValueError("no finite state");
        std::cout << "fluid: " << fluid << "\n"
                  << "backend: " << backend->name() << "\n"
                  << "note: " << backend->accuracy_note() << "\n";
        for (const auto& [name, v] : state.as_dict()) std::cout << name << ": " << value_text(v) << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        // The handler takes any standard exception, not just the program's own type, and repeats
        // the pressure and second property so that the refused point can be identified.
        std::cerr << "corvale props: " << backend->name() << " cannot evaluate P = " << format_real(*P)
                  << " kPa, " << second << " = " << format_real(value)
                  << ": the state lies outside what the property model covers (" << e.what() << ")\n";
        return kExitUsage;
    }
}

const CommandRegistrar registrar{Command{"props", "Print a fluid state from the property model.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
