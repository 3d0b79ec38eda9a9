#pragma once
// Real-fluid properties from the CoolProp C++ library, linked into the program.
//
// Values are exactly those of CoolProp's PropsSI/PhaseSI for the fluid string.
// One CoolProp state object per backend serves a whole state_ph (one flash).
// A backend is meant for one thread at a time; calls on one instance from
// several threads are still safe (a per-backend mutex serialises them), and
// backends on different threads run in parallel with no lock in common. Each
// backend remembers its last results per operation (exact inputs only), so a
// repeated call costs no flash; the answers are the same either way. Only
// fluid names reach CoolProp: a name may carry the default "HEOS::" prefix
// (evaluated call by call through PropsSI/PhaseSI as given), but every other
// backend ("REFPROP::", "INCOMP::", tables such as "BICUBIC&HEOS::") is
// refused as an unknown fluid before CoolProp sees it.
//
// CoolProp's fluid library is loaded once per process, on the first call that
// needs it; concurrent first calls wait for that one load. A program built
// without CoolProp (no CORVALE_COOLPROP_DIR at configure time) compiles the
// same interface, and every call reports the library as not loadable.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/properties/fluid_backend.h"

namespace corvale {

// The CoolProp library cannot be loaded (the program was built without it, or
// its fluid library fails to load). Raised by CoolPropBackend construction and
// by coolprop_fluids_list(); get_backend() turns it into a fallback.
class CoolPropUnavailableError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

class CoolPropBackend final : public FluidBackend {
public:
    // Throws CoolPropUnavailableError when the library cannot be loaded, and
    // InvalidValueError "CoolProp does not recognize fluid name '{fluid}'."
    // (cause: CoolProp's message) when it does not know the fluid.
    explicit CoolPropBackend(std::string fluid);
    ~CoolPropBackend() override;
    CoolPropBackend(const CoolPropBackend&) = delete;
    CoolPropBackend& operator=(const CoolPropBackend&) = delete;

    BackendKind kind() const override { return BackendKind::CoolProp; }
    std::string name() const override;  // "CoolProp / {fluid}"
    std::string accuracy_note() const override;
    // Pressure sent to CoolProp as max(P, 1e-06) kPa; the state reports the
    // input pressure. Temperature, entropy and density failures propagate as
    // InvalidValueError; viscosity falls back to 1e-05 Pa·s and phase to
    // "unknown". Quality only inside the dome (clamped within 1e-07).
    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;  // x clamped to [0, 1]
    // ((0.01, max(100000, 5·Pcrit)), (-30000, 30000))
    BoundsHint bounds_hint() const override;
    // The fluid's Tmin, Tmax, triple-point pressure, pmax and critical point.
    std::optional<FluidLimits> limits() const override { return limits_; }
    // Flashes (and enthalpy evaluations) that reached CoolProp; requests
    // answered from the backend's recent results are not counted.
    std::optional<long> evaluation_count() const override;

    const std::string& fluid() const { return fluid_; }
    double critical_pressure_kPa() const { return p_crit_kPa_; }
    double critical_temperature_C() const { return t_crit_C_; }

private:
    struct Impl;
    std::string fluid_;
    double p_crit_kPa_ = 0.0;
    double t_crit_C_ = 0.0;
    std::optional<FluidLimits> limits_;
    std::unique_ptr<Impl> impl_;
};

// Start-up report of the CoolProp library (loads it on first call). A program
// that wants the load off its interface thread calls coolprop_available()
// once from a worker thread at start-up. Concurrent first calls wait for the
// one load.
struct CoolPropLoadInfo {
    bool available = false;
    std::string version;   // CoolProp's version when available
    std::string error;     // why it is unavailable
    double load_ms = 0.0;  // the one-time load of CoolProp's fluid library
};
const CoolPropLoadInfo& coolprop_load_info();
bool coolprop_available();

// Seconds the calling thread has spent in (or waiting for) the one-time load
// of the CoolProp library, over the thread's life; 0 on every thread that
// found it loaded. Lets a calculation report its own time without the start-up.
double coolprop_startup_seconds_on_this_thread();

// CoolProp's own fluid list, unsorted. Throws CoolPropUnavailableError.
std::vector<std::string> coolprop_fluids_list();

// CoolProp's high-level functions as they are, in SI units (Pa, K, J/kg...),
// for code that needs CoolProp directly (diagnostics, tests). Failures:
// InvalidValueError with CoolProp's message; CoolPropUnavailableError without
// the library.
double coolprop_props_si(const std::string& output, const std::string& name1, double value1,
                         const std::string& name2, double value2, const std::string& fluid);
double coolprop_props_si(const std::string& output, const std::string& fluid);  // constants: "Pcrit", "Ttriple"...
std::string coolprop_phase_si(const std::string& name1, double value1, const std::string& name2, double value2,
                              const std::string& fluid);

// Saturated liquid (quality 0) and saturated vapour (quality 1) at each given
// temperature (K), for the saturation dome of the property diagrams. The values
// are those of PropsSI("P"/"Smass"/"Dmass"/"Hmass", "T", T, "Q", q, fluid) but
// computed on one CoolProp state object. A point whose query fails holds NaN
// in every field. Units of the result: kPa, kJ/(kg·K), kg/m³, kJ/kg.
// Throws CoolPropUnavailableError without the library; InvalidValueError when
// CoolProp does not know the fluid.
struct SaturationSample {
    struct Point {
        double P_kPa, s_kJ_kgK, rho_kg_m3, h_kJ_kg;
    };
    double T_K;
    Point liquid;
    Point vapour;
};
std::vector<SaturationSample> coolprop_saturation_table(const std::string& fluid,
                                                        const std::vector<double>& temperatures_K);

namespace detail {
// Test hook: while set, the library counts as not loadable.
void set_coolprop_disabled_for_testing(bool disabled);

}  // namespace detail

}  // namespace corvale
