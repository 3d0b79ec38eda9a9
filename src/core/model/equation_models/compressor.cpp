// Compressor: raises a stream to a set outlet pressure with an isentropic
// efficiency, ho = hi + (hs − hi)/η. Pump, Compressor and Diffuser.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// The solver side (rows, equations) and the guess side (seed, propagate) use the same efficiency
// formula, so a change to it belongs in both equations and propagate. The class holds no data of
// its own; its inputs arrive through the view arguments.
class Compressor final : public EquationModel {
public:
    std::string_view name() const override { return "Compressor"; }

    std::vector<RowSpec> rows(const Value&) const override {
        return single_stream_rows("outlet pressure", "P_out_kPa", "isentropic efficiency", "eta_isentropic");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const EquationFallbacks& fb = v.fallbacks();
        // The 0.05 kPa floor keeps the property call below at a positive pressure: a setting of 0
        // is solved as 0.05.
        const double pset = std::max(0.05, prop_real(v.props(), "P_out_kPa", fb.P_out_kPa));
        const double eta = prop_real(v.props(), "eta_isentropic", fb.eta_isentropic);
        // The ideal outlet has the inlet entropy at pset, and dividing the ideal rise by eta
        // enlarges it. With hi = 400, hs = 430 and eta = 0.75 the target is 400 + 30 / 0.75 = 440
        // kJ/kg.
        const double target_h = s.hi + (v.backend.h_ps(pset, s.si.s_kJ_kgK) - s.hi) / eta;
        put_single_stream(w, s, s.Po - pset, p_scale(pset), target_h);
    }

    std::vector<std::string> outlet_settings(const std::string&) const override { return {"P_out_kPa"}; }
    bool sets_outlet_pressure() const override { return true; }

    void seed(const GuessView& v) const override {
        v.state.set(v.out[0], prop_real(v.props(), "P_out_kPa", v.fallbacks().guess_P_out_kPa), std::nullopt,
                    std::nullopt);
    }

    // Reads the outlet pressure from the guess state, where seed puts it, and works out the
    // enthalpy from it. Seeding therefore has to come first.
    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const double eta = prop_real(v.props(), "eta_isentropic", v.fallbacks().eta_isentropic);
        s->ho = s->hi + (v.backend.h_ps(s->po, v.backend.state_ph(s->pi, s->hi).s_kJ_kgK) - s->hi) / eta;
        finish_single_guess(v, *s);
    }

    bool adiabatic(const Value&) const override { return true; }
    std::string entropy_hint(const Component& c) const override { return "its outlet pressure P_out_kPa" + p_out_text(c); }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        check_feed(v, out);
        const DirectionFacts d = direction_facts(v);
        if (!d.applies) return;
        const std::string& name = v.component.name;
        switch (v.kind.direction) {
            // A diffuser is judged by pressure alone; its work is not tested.
            case DeviceDirection::Decelerates:
                if (d.falls)
                    warn(out, "direction",
                         name + " lowers the pressure " + d.pressures + "; a diffuser compresses the stream." + d.likely);
                break;
            case DeviceDirection::Compresses:
                // Positive work is work the stream delivers, the wrong sign here, so a falling
                // pressure or positive work is enough for a warning, and both together still give
                // one. If the pressure rises but work is 5 kW, the text says "runs from ... but
                // produces 5 kW".
                if (d.falls || d.work > d.wtol) {
                    std::string what = name + (d.falls ? " lowers the pressure " + d.pressures : " runs " + d.pressures);
                    if (d.work > d.wtol) what += (d.falls ? " and produces " : " but produces ") + fig(d.work, 4) + " kW";
                    warn(out, "direction",
                         what + "; a " + lowercase(v.kind.name) + " raises the pressure and takes work." +
                             (d.falls ? d.likely : " Check its isentropic efficiency."));
                }
                break;
            case DeviceDirection::None:
            case DeviceDirection::Expands:
            case DeviceDirection::Throttles:
            case DeviceDirection::Accelerates:
                break;
        }
    }
};

}  // namespace

const EquationModel& compressor() {
    static const Compressor model;
    return model;
}

}  // namespace corvale::equation_models
