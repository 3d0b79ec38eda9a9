// Throttle: isenthalpic expansion to a set outlet pressure.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Holds the outlet at a set pressure while enthalpy passes through unchanged. The initial guess is
// built in two parts: seed puts the pressure on the outlet, and propagate later carries the
// enthalpy and flow across from the inlet. equations then states the same two conditions, plus the
// mass balance, through the single-stream helpers.
class Throttle final : public EquationModel {
public:
    std::string_view name() const override { return "Throttle"; }

    std::vector<RowSpec> rows(const Value&) const override {
        return single_stream_rows("outlet pressure", "P_out_kPa", "energy balance", "");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        // A setting of zero or below acts as 0.05 kPa, so the target and its scale stay positive.
        const double pset = std::max(0.05, prop_real(v.props(), "P_out_kPa", v.fallbacks().P_out_kPa));
        // The residual ignores the inlet pressure, so a solution may have the outlet above the
        // inlet; check reports that case.
        put_single_stream(w, s, s.Po - pset, p_scale(pset), s.hi);
    }

    std::vector<std::string> outlet_settings(const std::string&) const override { return {"P_out_kPa"}; }
    bool sets_outlet_pressure() const override { return true; }

    void seed(const GuessView& v) const override {
        // Just the pressure is known here; the two nullopt arguments supply no enthalpy or flow.
        v.state.set(v.out[0], prop_real(v.props(), "P_out_kPa", v.fallbacks().guess_P_out_kPa), std::nullopt,
                    std::nullopt);
    }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        // s->po is not touched: it keeps the outlet pressure single_guess read, which is how the
        // seeded value survives this step.
        s->ho = s->hi;
        finish_single_guess(v, *s);
    }

    bool adiabatic(const Value&) const override { return true; }
    std::string entropy_hint(const Component& c) const override { return "its outlet pressure P_out_kPa" + p_out_text(c); }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        const DirectionFacts d = direction_facts(v);
        // direction_facts sets applies for a complete solution with one inlet and one outlet, so
        // other cases give no warning.
        if (d.applies && v.kind.direction == DeviceDirection::Throttles && d.rises)
            warn(out, "direction",
                 v.component.name + " raises the pressure " + d.pressures + "; a throttle can only lower it." +
                     d.likely);
    }
};

}  // namespace

const EquationModel& throttle() {
    static const Throttle model;
    return model;
}

}  // namespace corvale::equation_models
