// Splitter: the inlet divides into outlet 0 (the split fraction) and outlet 1
// (the rest), both at the inlet pressure less an outlet loss.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Divides one inlet stream between two outlets by a fraction, leaving enthalpy unchanged and
// applying one pressure loss to both branches. equations states this as six residuals, and
// propagate writes the same relations directly into the initial guess. Outlet 0 takes the fraction
// and outlet 1 the remainder, so swapping the outlet connections swaps the flows.
class Splitter final : public EquationModel {
public:
    std::string_view name() const override { return "Splitter"; }

    std::vector<RowSpec> rows(const Value&) const override {
        // The labels count outlets from 1 while the code counts from 0: "outlet 1" is v.out[0].
        return {{RowQuantity::MassFlow, "split fraction (outlet 1)", "split_fraction"},
                {RowQuantity::MassFlow, "split fraction (outlet 2)", "split_fraction"},
                {RowQuantity::Pressure, "pressure drop (outlet 1)", "pressure_drop_kPa"},
                {RowQuantity::Pressure, "pressure drop (outlet 2)", "pressure_drop_kPa"},
                {RowQuantity::Enthalpy, "enthalpy (outlet 1)"},
                {RowQuantity::Enthalpy, "enthalpy (outlet 2)"}};
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const EquationFallbacks& fb = v.fallbacks();
        const int i = v.in[0], o1 = v.out[0], o2 = v.out[1];
        // Clamping keeps both branch flows in the direction of the inlet flow: a setting of 1.2
        // acts as 1.0 and leaves outlet 1 with nothing.
        const double frac = std::clamp(prop_real(v.props(), "split_fraction", fb.split_fraction), 0.0, 1.0);
        const double dp = std::max(0.0, prop_real(v.props(), "pressure_drop_kPa", fb.pressure_drop_kPa));
        // There is no separate mass balance row, because these two add up to one. With fraction
        // 0.18 and 20 kg/s in, the targets are 3.6 and 16.4 kg/s.
        w.put(0, v.M(o1) - frac * v.M(i), m_scale(v.M(i)));
        w.put(1, v.M(o2) - (1.0 - frac) * v.M(i), m_scale(v.M(i)));
        w.put(2, v.P(o1) - (v.P(i) - dp), p_scale(v.P(i)));
        w.put(3, v.P(o2) - (v.P(i) - dp), p_scale(v.P(i)));
        w.put(4, v.H(o1) - v.H(i), h_scale(v.H(i)));
        w.put(5, v.H(o2) - v.H(i), h_scale(v.H(i)));
    }

    void propagate(const GuessView& v) const override {
        const EquationFallbacks& fb = v.fallbacks();
        const double f = prop_real(v.props(), "split_fraction", fb.split_fraction);
        const double dp = prop_real(v.props(), "pressure_drop_kPa", fb.pressure_drop_kPa);
        const int i = v.in[0];
        // The inlet is read once before either outlet is written, so both branches start from the
        // same values.
        const double pi = v.state.P(i), hi = v.state.H(i), mi = v.state.M(i);
        v.state.set(v.out[0], pi - dp, hi, f * mi);
        v.state.set(v.out[1], pi - dp, hi, (1.0 - f) * mi);
    }

    bool adiabatic(const Value&) const override { return true; }
    std::string flow_setting() const override { return "split_fraction"; }
};

}  // namespace

const EquationModel& splitter() {
    static const Splitter model;
    return model;
}

}  // namespace corvale::equation_models
