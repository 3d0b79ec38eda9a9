#pragma once
// The one interface through which every physical calculation obtains fluid
// properties. All inputs and outputs are in engineering units: pressure kPa,
// temperature °C, enthalpy kJ/kg, entropy kJ/(kg·K).
//
// Ownership and threads: backends are shared objects handed out as
// std::shared_ptr<const FluidBackend> by get_backend() (fluids.h). Every public
// operation is const and may be called from several threads at once on the
// same instance (the CoolProp backend serialises its own calls internally,
// with no lock shared between instances).
// Backends do not validate their inputs; out-of-range states of the real-fluid
// backend fail with InvalidValueError carrying CoolProp's message.

#include <memory>
#include <optional>
#include <string>

#include "core/properties/thermo_state.h"

namespace corvale {

// Lets callers tell the backends apart without dynamic_cast (the panels
// disable quality for the constant-property kinds; the parameter editor uses
// the approximate water model's saturation temperature).
enum class BackendKind {
    CoolProp,              // CoolPropBackend (coolprop_backend.h)
    ApproxWater,           // ApproxWaterBackend (approx_water_backend.h)
    IdealGas,              // IdealGasBackend (constant_property_backends.h)
    IncompressibleLiquid,  // IncompressibleLiquidBackend (constant_property_backends.h)
};

// The class name of a backend kind, as reports name the chosen property model
// ("CoolPropBackend", "ApproxWaterBackend", "IdealGasBackend",
// "IncompressibleLiquidBackend").
constexpr const char* backend_type_name(BackendKind kind) {
    switch (kind) {
        case BackendKind::CoolProp: return "CoolPropBackend";
        case BackendKind::ApproxWater: return "ApproxWaterBackend";
        case BackendKind::IdealGas: return "IdealGasBackend";
        case BackendKind::IncompressibleLiquid: return "IncompressibleLiquidBackend";
    }
    return "FluidBackend";
}

// The solver's search box: lower and upper bounds of every pressure unknown
// (kPa) and every enthalpy unknown (kJ/kg).
struct BoundsHint {
    double P_min_kPa = 0.05;
    double P_max_kPa = 100000.0;
    double h_min_kJ_kg = -1000.0;
    double h_max_kJ_kg = 10000.0;

    bool operator==(const BoundsHint&) const = default;
};

// The range a fluid's property model covers, for messages that say which
// limit an input crosses. Temperatures in °C, pressures in kPa.
struct FluidLimits {
    double T_min_C = 0.0;
    double T_max_C = 0.0;
    double P_min_kPa = 0.0;  // the triple-point pressure where the model has one
    double P_max_kPa = 0.0;
    std::optional<double> P_crit_kPa{};  // absent for models without a vapour dome
    std::optional<double> T_crit_C{};
};

class FluidBackend {
public:
    virtual ~FluidBackend() = default;

    virtual BackendKind kind() const = 0;
    // Name of the property model shown to users, e.g. "CoolProp / Water".
    virtual std::string name() const = 0;
    // One sentence on the model's fidelity.
    virtual std::string accuracy_note() const = 0;

    // State at a pressure and an enthalpy: the state evaluation the solver uses.
    virtual ThermoState state_ph(double P_kPa, double h_kJ_kg) const = 0;
    // Enthalpy (kJ/kg) at a pressure and a temperature.
    virtual double h_pt(double P_kPa, double T_C) const = 0;
    // Enthalpy (kJ/kg) at a pressure and an entropy (isentropic outlets).
    virtual double h_ps(double P_kPa, double s_kJ_kgK) const = 0;
    // Enthalpy (kJ/kg) at a pressure and a vapour quality. The constant-property
    // models fail with InvalidValueError (quality is undefined for them).
    virtual double h_px(double P_kPa, double x) const = 0;
    // State at a pressure and a temperature: always state_ph(P, h_pt(P, T)).
    ThermoState state_pt(double P_kPa, double T_C) const { return state_ph(P_kPa, h_pt(P_kPa, T_C)); }
    // Search box for the solver; the default is ((0.05, 100000), (-1000, 10000)).
    virtual BoundsHint bounds_hint() const { return BoundsHint{}; }
    // The range of the model's fluid, where it states one.
    virtual std::optional<FluidLimits> limits() const { return std::nullopt; }
    // Evaluations so far that reached the property library (CoolProp
    // flashes); a request answered from the backend's memory of recent
    // results is not one. nullopt for models that compute every request.
    virtual std::optional<long> evaluation_count() const { return std::nullopt; }
};

using FluidBackendPtr = std::shared_ptr<const FluidBackend>;

}  // namespace corvale
