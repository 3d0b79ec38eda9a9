// Source: an open-system inlet at a set pressure, temperature and mass flow.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Fixes the state of a single outlet from three settings: pressure, temperature and mass flow.
// equations holds the solver to that state through three residuals, and seed writes the same state
// into the initial guess, using the same fallbacks for absent settings. Enthalpy is the solved
// quantity, so both convert the temperature with h_pt at the set pressure.
class Source final : public EquationModel {
public:
    std::string_view name() const override { return "Source"; }

    void check_setting(const std::string& key, double number) const override {
        // Zero is rejected along with negative flows; other keys pass through unchecked.
        if (key == "mass_flow_kg_s" && number <= 0.0) throw InvalidValueError("Source mass flow must be positive.");
    }

    std::vector<RowSpec> rows(const Value&) const override {
        // The order matches the row indices 0 to 2 used in equations.
        return {{RowQuantity::Pressure, "outlet pressure", "P_out_kPa"},
                {RowQuantity::Enthalpy, "outlet temperature", "T_out_C"},
                {RowQuantity::MassFlow, "mass flow", "mass_flow_kg_s"}};
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const EquationFallbacks& fb = v.fallbacks();
        const int o = v.out[0];
        const double pset = prop_real(v.props(), "P_out_kPa", fb.P_out_kPa);
        // An exception from h_pt leaves this method, whereas seed catches it and carries on.
        const double hset = v.backend.h_pt(pset, prop_real(v.props(), "T_out_C", fb.T_out_C));
        // The floor keeps the target flow above zero even if a zero or negative setting gets this
        // far.
        const double mset = std::max(1e-12, prop_real(v.props(), "mass_flow_kg_s", fb.mass_flow_kg_s));
        w.put(0, v.P(o) - pset, p_scale(pset));
        w.put(1, v.H(o) - hset, h_scale(hset));
        w.put(2, v.M(o) - mset, m_scale(mset));
    }

    std::vector<std::string> outlet_settings(const std::string&) const override {
        return {"P_out_kPa", "T_out_C", "mass_flow_kg_s"};
    }
    bool boundary() const override { return true; }

    // The boundary state on the outlet; the default enthalpy when the
    // property model cannot give h(P, T).
    void seed(const GuessView& v) const override {
        const EquationFallbacks& fb = v.fallbacks();
        const double p = prop_real(v.props(), "P_out_kPa", fb.P_out_kPa);
        const double t = prop_real(v.props(), "T_out_C", fb.T_out_C);
        const double m = prop_real(v.props(), "mass_flow_kg_s", fb.mass_flow_kg_s);
        // Set before the try block, so h holds a usable value if h_pt throws; pressure and flow
        // are still written from the settings.
        double h = v.state.default_h();
        try {
            h = v.backend.h_pt(p, t);
        } catch (const std::exception&) {
            // The property model has no state there: the default enthalpy stays.
        }
        v.state.set(v.out[0], p, h, m);
    }

    std::string flow_setting() const override { return "mass_flow_kg_s"; }
};

}  // namespace

const EquationModel& source() {
    static const Source model;
    return model;
}

}  // namespace corvale::equation_models
