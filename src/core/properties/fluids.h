#pragma once
// Fluid names offered to the user and selection of a property backend by name.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/properties/fluid_backend.h"

namespace corvale {

// User-facing fluid name -> CoolProp fluid string. Other names go to CoolProp
// unchanged.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> FLUID_ALIASES{{
    {"Carbon Dioxide", "CO2"},
    {"Water", "Water"},
    {"Air", "Air"},
    {"Nitrogen", "Nitrogen"},
    {"Helium", "Helium"},
}};

// Names that have a built-in model, in this order.
inline constexpr std::array<std::string_view, 6> FALLBACK_FLUIDS{
    "Water", "Air", "Nitrogen", "Helium", "Carbon Dioxide", "Sodium"};

// The CoolProp fluid string for a user-facing name.
std::string coolprop_fluid_name(std::string_view fluid);

// Why a fluid name can never be used, found from the name alone and at once:
// a mixture ("Methane[0.5]&Ethane[0.5]", "R32&R125") gets its message, which
// begins "Unrecognized fluid ". Nothing for any other name.
std::optional<std::string> fluid_name_problem(const std::string& fluid);

// A new backend for a fluid name (never cached): CoolProp when it knows the
// fluid, else the built-in model for one of FALLBACK_FLUIDS. Otherwise throws
// InvalidValueError with the user-facing "Unrecognized fluid ..." message.
FluidBackendPtr get_backend(const std::string& fluid);

// Fluids for the loop's selector: CoolProp's list sorted case-insensitively
// with "Sodium" last, or exactly FALLBACK_FLUIDS when CoolProp cannot be
// loaded. Never throws.
std::vector<std::string> available_fluids();

}  // namespace corvale
