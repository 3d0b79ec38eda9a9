#pragma once
// The behaviour of one equation model: everything the program knows about
// the components that share it, in one object. A kind's definition
// (component_kinds.h) names its model; the input checks, the forms, the
// solver's equations, initial guess and figures, the rank diagnosis and the
// checks on solved results all ask the model and never compare kind names or
// models.
//
// Each model lives in a file of its own under equation_models/; its accessor
// is declared in component_kinds.h. Inlet/outlet notation in the comments:
// i = inlet 0, o = outlet 0.
//
// Unknown vector: 3 reals per stream, stream e at 3e (pressure kPa), 3e+1
// (specific enthalpy kJ/kg), 3e+2 (mass flow kg/s). Every residual is
// (value - target) / scale with a scale from p_scale, h_scale or m_scale.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/project.h"
#include "core/model/value.h"
#include "core/properties/fluid_backend.h"

namespace corvale {

struct KindDefinition;
struct EquationFallbacks;

// Residual scales: the larger of the floor and |v|.
inline double p_scale(double v = 0.0) { return std::max(1000.0, std::abs(v)); }
inline double h_scale(double v = 0.0) { return std::max(1000.0, std::abs(v)); }
inline double m_scale(double v = 0.0) { return std::max(1.0, std::abs(v)); }

// The quantity one equation row measures (its mismatch is in kPa, kJ/kg or kg/s).
enum class RowQuantity { Pressure, Enthalpy, MassFlow };

// One row of a component's equation block: what it measures and the
// component setting it enforces ("P_out_kPa", "duty_kW"); no setting for a
// balance that no single input controls.
struct RowSpec {
    RowQuantity quantity = RowQuantity::Pressure;
    std::string what;  // "outlet pressure"; the row's label is "{component name} {what}"
    std::string setting{};
};

// The stream constraint that asks of a stream what `setting` asks of the
// outlet it sets (P_out_kPa -> P_kPa, T_out_C -> T_C, outlet_quality -> x,
// mass_flow_kg_s -> mdot_kg_s); empty for a setting without one.
std::string stream_key_of_setting(const std::string& setting);

// Writes residual k of a block as (difference / scale) and its scale.
struct RowWriter {
    double* out;
    double* units;  // may be null
    void put(int k, double difference, double scale) {
        out[k] = difference / scale;
        if (units) units[k] = scale;
    }
};

// One component's streams in the unknown vector, in port order.
struct ComponentView {
    const Component& component;
    const KindDefinition& kind;
    const FluidBackend& backend;
    const std::vector<int>& in;
    const std::vector<int>& out;
    const double* x;

    double P(int e) const { return x[3 * e]; }
    double H(int e) const { return x[3 * e + 1]; }
    double M(int e) const { return x[3 * e + 2]; }
    const Value& props() const { return component.properties; }
    const EquationFallbacks& fallbacks() const;
};

// The initial guess being built: a component's step reads the current
// values and writes the streams it determines. Pressures are floored at
// 0.05 kPa, mass flows at 1e-08 kg/s; values that are not finite are ignored.
class GuessState {
public:
    GuessState(std::vector<double>& x, double default_h) : x_(x), default_h_(default_h) {}
    double P(int e) const { return x_[3 * std::size_t(e)]; }
    double H(int e) const { return x_[3 * std::size_t(e) + 1]; }
    double M(int e) const { return x_[3 * std::size_t(e) + 2]; }
    // Enthalpy of a stream nothing has set yet.
    double default_h() const { return default_h_; }
    void set(int edge, std::optional<double> p, std::optional<double> h, std::optional<double> m);
    // Whether a `set` changed a value since the last call.
    bool take_changed() { return std::exchange(changed_, false); }

private:
    void store(double& slot, double value) {
        if (slot != value) changed_ = true;
        slot = value;
    }
    std::vector<double>& x_;
    double default_h_;
    bool changed_ = false;
};

struct GuessView {
    const Component& component;
    const KindDefinition& kind;
    const FluidBackend& backend;
    const std::vector<int>& in;
    const std::vector<int>& out;
    GuessState& state;

    const Value& props() const { return component.properties; }
    const EquationFallbacks& fallbacks() const;
};

// The figures of a component result (signs as in solve_result.h).
struct ComponentFigures {
    double heat_kW = 0.0;
    double work_kW = 0.0;
    double pressure_drop_kPa = 0.0;
    std::optional<double> velocity_out_m_s;
    std::optional<double> reynolds;
    std::optional<double> friction_factor;
    std::optional<double> minor_loss_K;
};

// A solved stream at one port.
struct PortState {
    double P_kPa = 0.0;
    double T_C = 0.0;
    double h_kJ_kg = 0.0;
    double s_kJ_kgK = 0.0;
    double mdot_kg_s = 0.0;
    std::optional<double> x{};  // vapour quality inside the two-phase region
    std::string phase{};        // the property model's phase text ("liquid", "gas", "twophase", ...)
    std::string name{};         // the stream's name ("State 3")
    std::string from_name{};    // the component it comes from
};

// What the checks on a solved component see. `in` and `out` hold every port
// when `complete`, else nothing.
struct SolvedView {
    const Component& component;
    const KindDefinition& kind;
    bool complete = false;
    std::vector<PortState> in;
    std::vector<PortState> out;
    double work_kW = 0.0;  // from the component's figures (0 when it has none)
};

struct ModelWarning {
    std::string check;  // "direction", "temperature_cross", "roughness"
    std::string text;
};

// Why a field takes no part in the equations at present.
enum class InactiveReason {
    OutletMode,     // the outlet constraint selects another of T_out_C, duty_kW, outlet_quality
    PressureModel,  // the pipe's pressure-loss model does not use it
    LossModel,      // the bend's loss model does not use it
    Documentation,  // stored for documentation only
};

class EquationModel {
public:
    virtual ~EquationModel() = default;
    // A short name for messages and tests ("Heater").
    virtual std::string_view name() const = 0;

    // ---- Inputs (no property calls)

    // Fields that the current modes leave unused, with the reason. `values`:
    // the component's values over its kind's defaults. Every model applies
    // the outlet-constraint rule when the values hold `outlet_mode`: of
    // T_out_C, duty_kW and outlet_quality, those the mode does not select
    // (all three for a mode that is no mode).
    virtual std::map<std::string, InactiveReason> inactive_fields(const Value& values) const;
    // Refuses a number of an active field that passed its key's range rule
    // but not this model's (InvalidValueError with the message for the user).
    virtual void check_setting(const std::string& key, double number) const;

    // ---- Equations

    // The rows of the component's block, in residual order; their number is
    // the block's length (it depends on the settings, never on the streams).
    virtual std::vector<RowSpec> rows(const Value& props) const = 0;
    // Writes the residuals of the rows. Property failures and unreadable
    // settings throw; the caller turns them into penalty residuals.
    virtual void equations(const ComponentView& v, RowWriter& w) const = 0;
    // Whether the stream that `setting` fixes is the component's inlet 0
    // (else outlet 0).
    virtual bool setting_fixes_inlet(const std::string& setting) const;
    // Settings that fix a value of outlet 0 under the current `outlet_mode`
    // text `mode` (empty when the component has none, or it is no text).
    virtual std::vector<std::string> outlet_settings(const std::string& mode) const;

    // An open-system boundary (Source, Sink): its loop needs no loop mass
    // flow, and the initial guess does not propagate through it.
    virtual bool boundary() const { return false; }
    // No physics: dropped before the equations are counted.
    virtual bool decorative() const { return false; }
    // Its outlet is fixed by `outlet_mode` (temperature, duty or quality).
    virtual bool outlet_by_mode() const { return false; }
    // Its equations fix the outlet pressure at `P_out_kPa`.
    virtual bool sets_outlet_pressure() const { return false; }
    // It has an optional fixed mass flow (`mass_flow_kg_s`, 0 = free) of its inlet.
    virtual bool optional_fixed_mass_flow() const { return false; }

    // ---- Initial guess

    // Values written before anything propagates (a boundary state, a set
    // outlet pressure).
    virtual void seed(const GuessView& v) const;
    // The outlets from the inlets, once per sweep over the components.
    // Throws when a setting or a property call fails (the component is then
    // skipped for that sweep).
    virtual void propagate(const GuessView& v) const;

    // ---- Results

    // The figures at the solution. The default: for one inlet and an outlet,
    // inlet minus outlet pressure (towards outlet 0) and the figures the
    // kind's `figures` names among heat, work and outlet velocity.
    virtual void figures(const ComponentView& v, ComponentFigures& f) const;

    // ---- Checks on solved results

    // No heat crosses its boundary (with these settings).
    virtual bool adiabatic(const Value& props) const;
    // The likely wrong input when its entropy falls although it is adiabatic.
    virtual std::string entropy_hint(const Component& c) const;
    // Its own checks: a device run against its direction, temperatures that
    // cross, a roughness beyond the diameter.
    virtual void check(const SolvedView& v, std::vector<ModelWarning>& out) const;
    // The setting to name when a stream it feeds sits at the mass-flow
    // lower bound; empty for "a mass-flow input upstream of it".
    virtual std::string flow_setting() const { return {}; }
};

}  // namespace corvale
