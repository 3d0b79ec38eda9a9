// Cooler: a single stream cooled to a set outlet temperature or quality, or
// by a set duty removed. Condenser and Cooler.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// The outlet mode picks the energy equation, while the mass and pressure equations stay the same.
// The label chosen in rows has to agree with the target chosen in equations, or a residual would
// be reported under the wrong setting.
class Cooler final : public EquationModel {
public:
    std::string_view name() const override { return "Cooler"; }

    std::vector<RowSpec> rows(const Value& props) const override {
        const std::string mode = row_mode(props);
        if (mode == "Duty") return single_stream_rows("pressure drop", "pressure_drop_kPa", "duty", "duty_kW");
        if (mode == "Quality")
            return single_stream_rows("pressure drop", "pressure_drop_kPa", "outlet quality", "outlet_quality");
        return single_stream_rows("pressure drop", "pressure_drop_kPa", "outlet temperature", "T_out_C");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // A negative pressure drop counts as zero, so this equation cannot raise the pressure.
        const double dp = std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        // The target enthalpy is taken at the current outlet pressure unknown, not at Pi - dp; the
        // floor covers trial values at or below zero.
        const double p_out = std::max(s.Po, 0.05);
        double target_h = s.hi;
        // Duty is heat removed, hence the minus sign: 100 kW at 2 kg/s lowers the enthalpy by 50
        // kJ/kg.
        if (mode == "Duty")
            target_h = s.hi - prop_real(props, "duty_kW", fb.duty_kW) / s.flow;
        else if (mode == "Quality")
            target_h = v.backend.h_px(p_out, prop_real(props, "outlet_quality", fb.outlet_quality));
        else
            target_h = v.backend.h_pt(p_out, prop_real(props, "T_out_C", fb.T_out_C));
        // The pressure residual is zero when Po equals Pi - dp. With Pi = 200, dp = 10 and Po =
        // 195 it is 195 - 190 = 5 kPa before scaling.
        put_single_stream(w, s, s.Po - (s.Pi - dp), p_scale(s.Pi), target_h);
    }

    // Duty mode returns an empty list because a duty fixes a change in enthalpy, not an outlet
    // state.
    std::vector<std::string> outlet_settings(const std::string& mode) const override {
        if (mode == "Temperature") return {"T_out_C"};
        if (mode == "Quality") return {"outlet_quality"};
        return {};
    }
    bool outlet_by_mode() const override { return true; }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // The outlet pressure must be set before the enthalpy, since the temperature and quality
        // cases below evaluate the fluid at it.
        s->po = std::max(0.05, s->pi - prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        if (mode == "Temperature")
            s->ho = v.backend.h_pt(s->po, prop_real(props, "T_out_C", fb.T_out_C));
        else if (mode == "Quality")
            s->ho = v.backend.h_px(s->po, prop_real(props, "outlet_quality", fb.outlet_quality));
        else
            s->ho = s->hi - prop_real(props, "duty_kW", fb.duty_kW) / std::max(s->mi, 1e-08);
        finish_single_guess(v, *s);
    }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        check_heat_direction(v, /*adds_heat=*/false, out);
    }
};

}  // namespace

// The single instance is built on the first call and lives until the program ends, so callers may
// keep the reference.
const EquationModel& cooler() {
    static const Cooler model;
    return model;
}

}  // namespace corvale::equation_models
