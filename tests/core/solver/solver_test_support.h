#pragma once
// Shared fixtures of the solver tests: small projects and a configurable
// constant-property fluid whose calls can be made to fail.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/common/errors.h"
#include "core/model/project.h"
#include "core/properties/fluid_backend.h"

namespace corvale::testing_support {

// Liquid with h = cp·T + P/ρ and constant ρ, μ (the same closed forms as an
// incompressible model), with switches that make chosen calls fail or return
// NaN. Quality: h_px gives cp·(100·x) + P/ρ, a fictitious but smooth rule.
struct FakeFluid final : FluidBackend {
    double cp = 4.0, rho = 1000.0, mu = 1e-3;
    bool fail_h_pt = false;
    bool fail_state_ph = false;
    bool nan_states = false;
    double fail_state_above_h = std::numeric_limits<double>::infinity();
    BoundsHint bounds{0.05, 100000.0, -1000.0, 10000.0};

    BackendKind kind() const override { return BackendKind::IncompressibleLiquid; }
    std::string name() const override { return "Fake / Liquid"; }
    std::string accuracy_note() const override { return "Test fluid."; }
    ThermoState state_ph(double P, double h) const override {
        if (fail_state_ph || h > fail_state_above_h) throw InvalidValueError("state out of range");
        const double t = nan_states ? std::nan("") : (h - P / rho) / cp;
        return ThermoState{P, t, h, cp * std::log(std::max(t + 273.15, 1.0) / 273.15), rho, 1.0 / rho, {}, "liquid", mu};
    }
    double h_pt(double P, double T) const override {
        if (fail_h_pt) throw InvalidValueError("h_pt refused");
        return cp * T + P / rho;
    }
    double h_ps(double P, double s) const override { return cp * (273.15 * std::exp(s / cp) - 273.15) + P / rho; }
    double h_px(double P, double x) const override { return cp * 100.0 * x + P / rho; }
    BoundsHint bounds_hint() const override { return bounds; }
};

inline std::shared_ptr<FakeFluid> fake_fluid() { return std::make_shared<FakeFluid>(); }

// Sets component properties in one call: set(c, {{"P_out_kPa", 500.0}}).
inline void set(Component& c, const Value& values) {
    for (const auto& [k, v] : values.items()) c.properties[k] = v;
}

// Boiler -> Turbine -> Condenser -> Pump -> Boiler on water, no constraints.
inline Project closed_rankine(double mass_flow = 1.0) {
    ProjectInit init;
    init.title = "Rankine";
    init.mass_flow_kg_s = mass_flow;
    Project p(init);
    // References into the component list do not survive the next add_component.
    const std::string b = p.add_component("Boiler", 0, 0).id;
    set(p.component(b), {{"T_out_C", 480.0}});
    const std::string t = p.add_component("Turbine", 1, 0).id;
    set(p.component(t), {{"P_out_kPa", 10.0}, {"eta_isentropic", 0.85}});
    const std::string c = p.add_component("Condenser", 2, 0).id;
    const std::string q = p.add_component("Pump", 3, 0).id;
    set(p.component(q), {{"P_out_kPa", 8000.0}});
    p.add_connection(b, 0, t, 0);
    p.add_connection(t, 0, c, 0);
    p.add_connection(c, 0, q, 0);
    p.add_connection(q, 0, b, 0);
    return p;
}

// Source -> Pipe ("Specified", 10 kPa) -> Sink.
inline Project open_chain(const std::string& fluid = "Water") {
    ProjectInit init;
    init.title = "Chain";
    init.fluid = fluid;
    Project p(init);
    const std::string s = p.add_component("Source", 0, 0).id;
    set(p.component(s), {{"P_out_kPa", 500.0}, {"T_out_C", 30.0}, {"mass_flow_kg_s", 2.0}});
    const std::string q = p.add_component("Pipe", 1, 0).id;
    set(p.component(q), {{"pressure_model", "Specified"}, {"pressure_drop_kPa", 10.0}});
    const std::string k = p.add_component("Sink", 2, 0).id;
    p.add_connection(s, 0, q, 0);
    p.add_connection(q, 0, k, 0);
    return p;
}

}  // namespace corvale::testing_support
