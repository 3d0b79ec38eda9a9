// Heat exchanger represented by one stream: a set outlet temperature, or a
// signed duty (positive adds heat). Its effectiveness is documentation only.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// Either sign of duty is a valid input here, so unlike the heater and cooler this class has no
// check on the direction of heat.
class HeatExchanger final : public EquationModel {
public:
    std::string_view name() const override { return "Heat Exchanger"; }

    std::map<std::string, InactiveReason> inactive_fields(const Value& values) const override {
        // Starts from the base class's result and adds to it. Since emplace does not overwrite, a
        // reason the base already gave for effectiveness would stand.
        auto inactive = EquationModel::inactive_fields(values);
        inactive.emplace("effectiveness", InactiveReason::Documentation);  // the equations do not use it
        return inactive;
    }

    std::vector<RowSpec> rows(const Value& props) const override {
        // A mode other than Duty is labelled as an outlet temperature, the same split that
        // equations and propagate make.
        if (row_mode(props) == "Duty") return single_stream_rows("pressure drop", "pressure_drop_kPa", "duty", "duty_kW");
        return single_stream_rows("pressure drop", "pressure_drop_kPa", "outlet temperature", "T_out_C");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // Negative drops are treated as zero, so the outlet is never asked to exceed the inlet
        // pressure.
        const double dp = std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        const double p_out = std::max(s.Po, 0.05);
        // The duty is added with its own sign: -50 kW at 2 kg/s gives a target 25 kJ/kg below the
        // inlet. Dividing by s.flow, which has a floor, avoids a division by zero at no flow.
        const double target_h = mode == "Duty" ? s.hi + prop_real(props, "duty_kW", fb.duty_kW) / s.flow
                                               : v.backend.h_pt(p_out, prop_real(props, "T_out_C", fb.T_out_C));
        put_single_stream(w, s, s.Po - (s.Pi - dp), p_scale(s.Pi), target_h);
    }

    std::vector<std::string> outlet_settings(const std::string& mode) const override {
        if (mode == "Temperature") return {"T_out_C"};
        return {};
    }
    bool outlet_by_mode() const override { return true; }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // Comes before the enthalpy because the temperature case evaluates the fluid at this
        // pressure; the floor keeps it positive when the drop exceeds the inlet pressure.
        s->po = std::max(0.05, s->pi - prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        s->ho = mode == "Duty" ? s->hi + prop_real(props, "duty_kW", fb.duty_kW) / std::max(s->mi, 1e-08)
                               : v.backend.h_pt(s->po, prop_real(props, "T_out_C", fb.T_out_C));
        finish_single_guess(v, *s);
    }
};

}  // namespace

// Built on the first call, then shared by later callers; this works because the model stores
// nothing between calls.
const EquationModel& heat_exchanger() {
    static const HeatExchanger model;
    return model;
}

}  // namespace corvale::equation_models
