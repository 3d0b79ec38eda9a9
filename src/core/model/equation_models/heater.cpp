// Heater: a single stream heated to a set outlet temperature or quality, or
// by a set duty times a thermal efficiency; optionally with a fixed mass flow.
// Boiler, Evaporator and Heater.
#include <algorithm>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

// The optional fixed mass flow; an unreadable value counts as none here (the
// equations then fail on it).
double fixed_flow_or_zero(const Value& props) {
    try {
        return prop_real_or_zero(props, "mass_flow_kg_s");
    } catch (const InvalidValueError&) {
        return 0.0;
    }
}

// Has three equations, or four when a positive mass flow is set. rows and equations decide on the
// fourth by the same test, greater than zero, and must keep doing so, or the row list and the
// written residuals would differ in number.
class Heater final : public EquationModel {
public:
    std::string_view name() const override { return "Heater"; }

    std::vector<RowSpec> rows(const Value& props) const override {
        const std::string mode = row_mode(props);
        std::vector<RowSpec> rows = mode == "Duty"      ? single_stream_rows("pressure drop", "pressure_drop_kPa", "duty", "duty_kW")
                                    : mode == "Quality" ? single_stream_rows("pressure drop", "pressure_drop_kPa",
                                                                             "outlet quality", "outlet_quality")
                                                        : single_stream_rows("pressure drop", "pressure_drop_kPa",
                                                                             "outlet temperature", "T_out_C");
        // Has to be appended last: equations writes this residual at index 3, after the three
        // common rows. Zero or a negative value means no fixed flow.
        if (fixed_flow_or_zero(props) > 0.0) rows.push_back({RowQuantity::MassFlow, "fixed mass flow", "mass_flow_kg_s"});
        return rows;
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        const double dp = std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        const double p_out = std::max(s.Po, 0.05);
        double target_h = s.hi;
        // Only the efficient share of the duty reaches the stream: 1000 kW at efficiency 0.9 and 2
        // kg/s raises the enthalpy by 0.9 * 1000 / 2 = 450 kJ/kg.
        if (mode == "Duty")
            target_h = s.hi + prop_real(props, "efficiency", fb.efficiency) * prop_real(props, "duty_kW", fb.duty_kW) / s.flow;
        else if (mode == "Quality")
            target_h = v.backend.h_px(p_out, prop_real(props, "outlet_quality", fb.outlet_quality));
        else
            target_h = v.backend.h_pt(p_out, prop_real(props, "T_out_C", fb.T_out_C));
        // Writes rows 0 to 2 and leaves index 3 free for the optional flow row.
        put_single_stream(w, s, s.Po - (s.Pi - dp), p_scale(s.Pi), target_h);
        // Read without the catch used by rows, so an unreadable flow raises its error here instead
        // of being dropped.
        const double mset = prop_real_or_zero(props, "mass_flow_kg_s");
        // The residual compares the signed inlet flow, not the floored s.flow: with mi = 4.8 and
        // mset = 5 it is -0.2 kg/s before scaling.
        if (mset > 0.0) w.put(3, s.mi - mset, m_scale(mset));
    }

    // The fixed flow acts on the inlet stream's flow, whereas the other settings act on the
    // outlet.
    bool setting_fixes_inlet(const std::string& setting) const override { return setting == "mass_flow_kg_s"; }
    std::vector<std::string> outlet_settings(const std::string& mode) const override {
        if (mode == "Temperature") return {"T_out_C"};
        if (mode == "Quality") return {"outlet_quality"};
        return {};
    }
    bool outlet_by_mode() const override { return true; }
    bool optional_fixed_mass_flow() const override { return true; }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        // Set first because the temperature and quality cases look up the enthalpy at this
        // pressure.
        s->po = std::max(0.05, s->pi - prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
        const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
        if (mode == "Temperature")
            s->ho = v.backend.h_pt(s->po, prop_real(props, "T_out_C", fb.T_out_C));
        else if (mode == "Quality")
            s->ho = v.backend.h_px(s->po, prop_real(props, "outlet_quality", fb.outlet_quality));
        else
            s->ho = s->hi + prop_real(props, "efficiency", fb.efficiency) * prop_real(props, "duty_kW", fb.duty_kW) /
                                std::max(s->mi, 1e-08);
        const double fixed = prop_real_or_zero(props, "mass_flow_kg_s");
        // The fixed flow is written to the inlet guess here, as finish_single_guess writes only
        // the outlet. Changing s->mi as well carries the same flow to the outlet, so the guess
        // starts with the mass balance met.
        if (fixed > 0.0) {
            s->mi = fixed;
            v.state.set(s->i, std::nullopt, std::nullopt, fixed);
        }
        finish_single_guess(v, *s);
    }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override {
        // Applies in each outlet mode, because it judges the solved enthalpies and uses the mode
        // just to word the likely cause.
        check_heat_direction(v, /*adds_heat=*/true, out);
    }
};

}  // namespace

const EquationModel& heater() {
    static const Heater model;
    return model;
}

}  // namespace corvale::equation_models
