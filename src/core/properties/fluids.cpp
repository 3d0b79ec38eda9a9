/*
 * Chooses a property backend from a fluid name and builds the name list for the selector.
 * get_backend refuses mixture names first, then tries CoolProp under the translated name, and
 * turns to the built-in models when that fails. If neither serves, the error text depends on
 * whether the library itself was missing. available_fluids sorts CoolProp's list or falls back to
 * the built-in names, and get_backend quotes its result to tell the user what is left to choose
 * from.
 */
#include "core/properties/fluids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/common/errors.h"
#include "core/properties/approx_water_backend.h"
#include "core/properties/constant_property_backends.h"
#include "core/properties/coolprop_backend.h"

namespace corvale {

namespace {

// A fluid name quoted as the user-facing messages quote it:
// single quotes unless the name holds a single quote and no double quote;
// backslashes and control characters escaped.
std::string quoted_name(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        // Compared as unsigned, so the bytes of a UTF-8 letter, 0x80 and up, are copied as they
        // stand; where char is signed they would be negative and be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            // Room for a backslash, an x, two hex digits and the terminating zero.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

std::vector<std::string> fallback_names() {
    return {FALLBACK_FLUIDS.begin(), FALLBACK_FLUIDS.end()};
}

FluidBackendPtr fallback_backend(const std::string& fluid) {
    // Matched exactly against the user-facing name, not the CoolProp alias: "Carbon Dioxide" finds
    // a model here, "CO2" does not. The names must stay in step with FALLBACK_FLUIDS, which the
    // messages list.
    if (fluid == "Water") return std::make_shared<ApproxWaterBackend>();
    if (fluid == "Air") return std::make_shared<IdealGasBackend>(fluid, 1.005, 0.28705, 1.82e-05);
    if (fluid == "Nitrogen") return std::make_shared<IdealGasBackend>(fluid, 1.04, 0.2968, 1.76e-05);
    if (fluid == "Helium") return std::make_shared<IdealGasBackend>(fluid, 5.193, 2.077, 1.96e-05);
    if (fluid == "Carbon Dioxide") return std::make_shared<IdealGasBackend>(fluid, 0.846, 0.1889, 1.48e-05);
    if (fluid == "Sodium") return std::make_shared<IncompressibleLiquidBackend>(fluid, 1.27, 850.0, 0.0003);
    return nullptr;
}

std::string casefolded(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string coolprop_fluid_name(std::string_view fluid) {
    for (const auto& [name, alias] : FLUID_ALIASES) {
        if (name == fluid) return std::string(alias);
    }
    return std::string(fluid);
}

std::optional<std::string> fluid_name_problem(const std::string& fluid) {
    // A name holding "::" skips this check and is left for CoolProp to judge, so R32&R125 is
    // refused here while HEOS::R32&R125 goes on.
    if (fluid.find("::") == std::string::npos && fluid.find_first_of("&[]") != std::string::npos)
        return "Unrecognized fluid " + quoted_name(fluid) +
               ": Corvale Studio solves pure fluids only, and this names a mixture (fluids joined by '&', mole "
               "fractions in [ ]). Choose one pure fluid.";
    return std::nullopt;
}

FluidBackendPtr get_backend(const std::string& fluid) {
    if (auto problem = fluid_name_problem(fluid)) throw InvalidValueError(*problem);
    bool library_missing = false;
    std::optional<std::string> coolprop_failure;
    try {
        // Building the backend is itself the test of whether CoolProp knows the fluid. A failure
        // is kept as text, because a built-in model may still serve; if none does, it travels with
        // the final error.
        return std::make_shared<CoolPropBackend>(coolprop_fluid_name(fluid));
    } catch (const CoolPropUnavailableError& e) {
        library_missing = true;
        coolprop_failure = e.what();
    } catch (const std::exception& e) {
        coolprop_failure = e.what();
    }
    if (auto backend = fallback_backend(fluid)) return backend;
    if (library_missing) {
        throw InvalidValueError("Unrecognized fluid " + quoted_name(fluid) +
                                    ". Without CoolProp installed, Corvale Studio only has built-in property "
                                    "models for: " +
                                    joined(available_fluids()) +
                                    ". Install CoolProp for real-fluid coverage of other fluids, or choose one "
                                    "of the supported fluid names above.",
                                coolprop_failure);
    }
    throw InvalidValueError("Unrecognized fluid " + quoted_name(fluid) +
                                ": CoolProp does not have a model for it, and it is not one of the built-in "
                                "fallback fluids (" +
                                joined(fallback_names()) + ").",
                            coolprop_failure);
}

std::vector<std::string> available_fluids() {
    try {
        std::vector<std::string> names = coolprop_fluids_list();
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(names.size());
        // std::move only passes a reference; the name is moved when the pair is built, after
        // casefolded has made its copy, so the key is complete whatever the argument order.
        for (auto& n : names) keyed.emplace_back(casefolded(n), std::move(n));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        out.reserve(keyed.size() + 1);
        for (auto& [key, n] : keyed) out.push_back(std::move(n));
        // Added after the sort, so it ends the list, unless CoolProp's list already holds it at
        // its sorted place.
        if (std::find(out.begin(), out.end(), "Sodium") == out.end()) out.emplace_back("Sodium");
        return out;
    } catch (...) {
        return fallback_names();
    }
}

}  // namespace corvale
