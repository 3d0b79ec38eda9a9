// Expander: expands a stream to a set outlet pressure with an isentropic
// efficiency, ho = hi − η·(hi − hs). Turbine and Nozzle.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Mirrors the compressor's structure, but efficiency multiplies the ideal enthalpy change instead
// of dividing it. The formula appears in both equations and propagate, and the two must stay in
// step so that the guess starts near the solution.
class Expander final : public EquationModel {
public:
    std::string_view name() const override { return "Expander"; }

    std::vector<RowSpec> rows(const Value&) const override {
        return single_stream_rows("outlet pressure", "P_out_kPa", "isentropic efficiency", "eta_isentropic");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const EquationFallbacks& fb = v.fallbacks();
        // The floor keeps h_ps at a positive pressure, and the pressure residual uses the same
        // floored value, so both equations aim at one outlet pressure.
        const double pset = std::max(0.05, prop_real(v.props(), "P_out_kPa", fb.P_out_kPa));
        const double eta = prop_real(v.props(), "eta_isentropic", fb.eta_isentropic);
        // With hi = 3200, hs = 2400 and eta = 0.85 the target is 3200 - 0.85 * 800 = 2520 kJ/kg; a
        // lower efficiency leaves more enthalpy in the outlet.
        const double target_h = s.hi - eta * (s.hi - v.backend.h_ps(pset, s.si.s_kJ_kgK));
        put_single_stream(w, s, s.Po - pset, p_scale(pset), target_h);
    }

    std::vector<std::string> outlet_settings(const std::string&) const override { return {"P_out_kPa"}; }
    bool sets_outlet_pressure() const override { return true; }

    // Supplies a pressure and no enthalpy or flow; propagate finds those once the inlet guess is
    // known.
    void seed(const GuessView& v) const override {
        v.state.set(v.out[0], prop_real(v.props(), "P_out_kPa", v.fallbacks().guess_P_out_kPa), std::nullopt,
                    std::nullopt);
    }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const double eta = prop_real(v.props(), "eta_isentropic", v.fallbacks().eta_isentropic);
        // The guess carries no entropy, so it is looked up here from the inlet pressure and
        // enthalpy.
        s->ho = s->hi - eta * (s->hi - v.backend.h_ps(s->po, v.backend.state_ph(s->pi, s->hi).s_kJ_kgK));
        finish_single_guess(v, *s);
    }

    bool adiabatic(const Value&) const override { return true; }
    std::string entropy_hint(const Component& c) const override { return "its outlet pressure P_out_kPa" + p_out_text(c); }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        // Runs before the direction test, so feed and exhaust wetness warnings come first in the
        // list.
        check_feed(v, out);
        const DirectionFacts d = direction_facts(v);
        if (!d.applies) return;
        const std::string& name = v.component.name;
        switch (v.kind.direction) {
            case DeviceDirection::Accelerates:
                if (d.rises)
                    warn(out, "direction",
                         name + " raises the pressure " + d.pressures + "; a nozzle expands the stream." + d.likely);
                break;
            case DeviceDirection::Expands:
                // Negative work means the device consumes power. The tolerance keeps rounding
                // noise around zero from counting, and the sign is flipped for the text: work of
                // -12 prints as "consumes 12 kW".
                if (d.rises || d.work < -d.wtol) {
                    std::string what = name + (d.rises ? " raises the pressure " + d.pressures : " runs " + d.pressures);
                    if (d.work < -d.wtol) what += (d.rises ? " and consumes " : " but consumes ") + fig(-d.work, 4) + " kW";
                    warn(out, "direction",
                         what + "; a turbine lowers the pressure and delivers work." +
                             (d.rises ? d.likely : " Check its isentropic efficiency."));
                }
                break;
            case DeviceDirection::None:
            case DeviceDirection::Compresses:
            case DeviceDirection::Throttles:
            case DeviceDirection::Decelerates:
                break;
        }
    }
};

}  // namespace

const EquationModel& expander() {
    static const Expander model;
    return model;
}

}  // namespace corvale::equation_models
