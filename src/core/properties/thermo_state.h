#pragma once
// The thermodynamic state record every property backend returns.
// Units: pressure kPa, temperature °C, enthalpy kJ/kg, entropy kJ/(kg·K),
// density kg/m³, specific volume m³/kg, dynamic viscosity Pa·s.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvale {

struct ThermoState {
    double P_kPa = 0.0;
    double T_C = 0.0;
    double h_kJ_kg = 0.0;
    double s_kJ_kgK = 0.0;
    double rho_kg_m3 = 0.0;
    double v_m3_kg = 0.0;
    // Vapour quality 0..1; absent for single-phase and supercritical states and
    // for the constant-property models.
    std::optional<double> x;
    // The backend's own phase words ("two-phase", "gas", "liquid", "twophase"...).
    std::string phase;
    double mu_Pa_s = 0.0;

    // One value of as_dict(): empty (an absent quality), a number or a text.
    using Value = std::variant<std::monostate, double, std::string>;

    // The fields as (name, value) pairs in declaration order, keyed by the field
    // names above ("P_kPa", "T_C", ..., "x", "phase", "mu_Pa_s").
    std::vector<std::pair<std::string, Value>> as_dict() const;

    bool operator==(const ThermoState&) const = default;
};

}  // namespace corvale
