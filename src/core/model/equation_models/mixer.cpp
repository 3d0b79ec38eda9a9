// Mixer: inlets 0 and 1 join into outlet 0, adiabatic, at the lower inlet
// pressure less an outlet loss.
#include <algorithm>
#include <cmath>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

class Mixer final : public EquationModel {
public:
    std::string_view name() const override { return "Mixer"; }

    std::vector<RowSpec> rows(const Value&) const override {
        return {{RowQuantity::MassFlow, "mass balance"},
                {RowQuantity::Pressure, "outlet pressure", "pressure_drop_kPa"},
                {RowQuantity::Enthalpy, "energy balance"}};
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const int a = v.in[0], b = v.in[1], o = v.out[0];
        const double dp = std::max(0.0, prop_real(v.props(), "pressure_drop_kPa", v.fallbacks().pressure_drop_kPa));
        const double target_p = std::min(v.P(a), v.P(b)) - dp;
        w.put(0, v.M(o) - v.M(a) - v.M(b), m_scale(v.M(o)));
        w.put(1, v.P(o) - target_p, p_scale(target_p));
        // Per kg/s of outlet flow, so that the mismatch reads in kJ/kg.
        w.out[2] = (v.H(o) * v.M(o) - v.H(a) * v.M(a) - v.H(b) * v.M(b)) / std::max(1000.0, std::abs(v.H(o) * v.M(o)));
        if (w.units) w.units[2] = std::max(1000.0, std::abs(v.H(o) * v.M(o))) / std::max(std::abs(v.M(o)), 1e-08);
    }

    void propagate(const GuessView& v) const override {
        const GuessState& x = v.state;
        const int a = v.in[0], b = v.in[1];
        const double m = x.M(a) + x.M(b);
        const double p = std::min(x.P(a), x.P(b)) - prop_real(v.props(), "pressure_drop_kPa", v.fallbacks().pressure_drop_kPa);
        const double h = (x.H(a) * x.M(a) + x.H(b) * x.M(b)) / std::max(m, 1e-08);
        v.state.set(v.out[0], p, h, m);
    }

    bool adiabatic(const Value&) const override { return true; }

    // Inlets at different pressures: the outlet takes the lower one, so the
    // higher inlet is throttled into the mix (a loss the model does not hide).
    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        if (!v.complete || v.in.size() != 2) return;
        const PortState& a = v.in[0];
        const PortState& b = v.in[1];
        const double gap = std::abs(a.P_kPa - b.P_kPa);
        if (!(gap > std::max(0.5, 1e-3 * std::max(a.P_kPa, b.P_kPa)))) return;
        const PortState& high = a.P_kPa > b.P_kPa ? a : b;
        const PortState& low = a.P_kPa > b.P_kPa ? b : a;
        warn(out, "mixer_pressure",
             v.component.name + ": its inlets arrive at different pressures (" + high.name + " at " +
                 fig(high.P_kPa, 5) + " kPa, " + low.name + " at " + fig(low.P_kPa, 5) + " kPa), so " + high.name +
                 " is throttled by " + fig(gap, 4) + " kPa to mix. Likely wrong input: the outlet pressure set "
                 "upstream of " + high.name + " or of " + low.name + " (in a feedwater heater both should match).");
    }
};

}  // namespace

const EquationModel& mixer() {
    static const Mixer model;
    return model;
}

}  // namespace corvale::equation_models
