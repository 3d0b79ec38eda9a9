// Recuperator: two streams of one fluid, hot side (inlet 0 → outlet 0) and
// cold side (inlet 1 → outlet 1), each with its own pressure drop; the duty
// is the effectiveness times the largest duty the inlet temperatures allow.
#include <algorithm>
#include <cmath>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Models a heat exchanger between two streams by passing one duty q from the hot side to the cold
// side. equations and propagate both take q from recuperator_duty at the two inlets: equations
// turns it into residuals for the solver, while propagate writes outlet values into the initial
// guess. figures and check read a state and report on it. Port order carries the meaning
// throughout, index 0 being hot and index 1 cold, and apart from check the methods index the ports
// without testing their count.
class Recuperator final : public EquationModel {
public:
    std::string_view name() const override { return "Recuperator"; }

    std::vector<RowSpec> rows(const Value&) const override {
        // A row's position here is the index equations passes to w.put, so the two must be
        // reordered together. The third field names the setting behind a row; the mass balances
        // have none.
        return {{RowQuantity::MassFlow, "hot-side mass balance"},
                {RowQuantity::MassFlow, "cold-side mass balance"},
                {RowQuantity::Pressure, "hot-side pressure drop", "hot_pressure_drop_kPa"},
                {RowQuantity::Pressure, "cold-side pressure drop", "cold_pressure_drop_kPa"},
                {RowQuantity::Enthalpy, "hot-side duty", "effectiveness"},
                {RowQuantity::Enthalpy, "cold-side duty", "effectiveness"}};
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // These are port indices, not enthalpies: hi and ci are the hot and cold inlets, ho and co
        // the matching outlets.
        const int hi = v.in[0], ci = v.in[1], ho = v.out[0], co = v.out[1];
        // A negative drop counts as zero, so the equations never ask a side to gain pressure.
        const double dp_hot = std::max(0.0, prop_real(props, "hot_pressure_drop_kPa", fb.hot_pressure_drop_kPa));
        const double dp_cold = std::max(0.0, prop_real(props, "cold_pressure_drop_kPa", fb.cold_pressure_drop_kPa));
        const double q = recuperator_duty(v.backend, v.P(hi), v.H(hi), v.M(hi), v.P(ci), v.H(ci), v.M(ci), props);
        // The same q leaves one side and enters the other, which keeps the energy balance closed.
        // With q = 100 kW, 2 kg/s hot and 4 kg/s cold, the hot enthalpy falls by 50 kJ/kg and the
        // cold one rises by 25. The 1e-08 floor keeps the division finite when a trial flow is
        // zero.
        const double hot_target = v.H(hi) - q / std::max(std::abs(v.M(hi)), 1e-08);
        const double cold_target = v.H(ci) + q / std::max(std::abs(v.M(ci)), 1e-08);
        w.put(0, v.M(ho) - v.M(hi), m_scale(v.M(hi)));
        w.put(1, v.M(co) - v.M(ci), m_scale(v.M(ci)));
        w.put(2, v.P(ho) - (v.P(hi) - dp_hot), p_scale(v.P(hi)));
        w.put(3, v.P(co) - (v.P(ci) - dp_cold), p_scale(v.P(ci)));
        w.put(4, v.H(ho) - hot_target, h_scale(hot_target));
        w.put(5, v.H(co) - cold_target, h_scale(cold_target));
    }

    // Both outlets from both inlets; when the duty cannot be worked out, the
    // effectiveness times the enthalpy difference of the inlets at the
    // smaller flow.
    void propagate(const GuessView& v) const override {
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        const GuessState& x = v.state;
        const int hi = v.in[0], ci = v.in[1];
        double q = 0.0;
        try {
            q = recuperator_duty(v.backend, x.P(hi), x.H(hi), x.M(hi), x.P(ci), x.H(ci), x.M(ci), props);
        } catch (const std::exception&) {
            // With effectiveness 0.5, flows of 2 and 3 kg/s and inlets 100 kJ/kg apart, q is 0.5 *
            // 2 * 100 = 100 kW. If the cold inlet has the higher enthalpy, q is zero and both
            // outlets start at their inlet enthalpies.
            const double eps = std::clamp(prop_real(props, "effectiveness", fb.effectiveness), 0.0, 1.0);
            q = eps * std::max(0.0, std::min(std::abs(x.M(hi)), std::abs(x.M(ci))) * (x.H(hi) - x.H(ci)));
        }
        // x refers to the live guess, so the inlet values are copied before the first set call
        // writes to it.
        const double phi = x.P(hi), hhi = x.H(hi), mhi = x.M(hi), pci = x.P(ci), hci = x.H(ci), mci = x.M(ci);
        v.state.set(v.out[0], phi - prop_real(props, "hot_pressure_drop_kPa", fb.hot_pressure_drop_kPa),
                    hhi - q / std::max(std::abs(mhi), 1e-08), mhi);
        v.state.set(v.out[1], pci - prop_real(props, "cold_pressure_drop_kPa", fb.cold_pressure_drop_kPa),
                    hci + q / std::max(std::abs(mci), 1e-08), mci);
    }

    // The hot side's heat (negative: what it gives up) and pressure drop.
    void figures(const ComponentView& v, ComponentFigures& f) const override {
        // Outlet minus inlet gives the sign: 2 kg/s losing 50 kJ/kg reports -100 kW. The pressure
        // figure is inlet minus outlet, so a loss is positive.
        f.heat_kW = v.M(v.in[0]) * (v.H(v.out[0]) - v.H(v.in[0]));
        f.pressure_drop_kPa = v.P(v.in[0]) - v.P(v.out[0]);
    }

    bool adiabatic(const Value&) const override { return true; }  // the heat passes between its own two streams
    std::string entropy_hint(const Component&) const override {
        return "the hot and cold inlets may be swapped (hot inlet is inlet 1)";
    }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        // This must come before the port reads below, which index two entries on each side.
        if (!v.complete || v.in.size() != 2 || v.out.size() != 2) return;
        const double hot_in = v.in[0].T_C, cold_in = v.in[1].T_C, hot_out = v.out[0].T_C, cold_out = v.out[1].T_C;
        // Crossings within a millikelvin stay silent, so solver residue at equal temperatures
        // raises no warning. Both tests below are independent and can each add a warning.
        constexpr double kTol = 1e-3;  // K
        const std::string& name = v.component.name;
        if (hot_out < cold_in - kTol)
            warn(out, "temperature_cross",
                 name + ": the hot outlet leaves at " + fig(hot_out) + " °C, below the cold inlet at " + fig(cold_in) +
                     " °C. Likely wrong input: its effectiveness or pressure drops, or the hot and cold inlets are "
                     "swapped (hot inlet is inlet 1).");
        if (cold_out > hot_in + kTol)
            warn(out, "temperature_cross",
                 name + ": the cold outlet leaves at " + fig(cold_out) + " °C, above the hot inlet at " + fig(hot_in) +
                     " °C. Likely wrong input: its effectiveness or pressure drops, or the hot and cold inlets are "
                     "swapped (hot inlet is inlet 1).");
    }
};

}  // namespace

const EquationModel& recuperator() {
    static const Recuperator model;
    return model;
}

}  // namespace corvale::equation_models
