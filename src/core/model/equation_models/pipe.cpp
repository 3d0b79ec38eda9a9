// Pipe: a hydraulic pressure change (a specified drop, or Darcy-Weisbach
// friction with fittings) plus static head; heat loss and g·Δz in the energy
// balance.
#include <algorithm>
#include <limits>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

std::optional<std::string> text_of(const Value& values, const char* key) {
    if (!values.is_object()) return std::nullopt;
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : std::string("\x01");  // never a model name
}

class Pipe final : public EquationModel {
public:
    std::string_view name() const override { return "Pipe"; }

    std::map<std::string, InactiveReason> inactive_fields(const Value& values) const override {
        auto inactive = EquationModel::inactive_fields(values);
        if (text_of(values, "pressure_model") == "Darcy-Weisbach") {
            inactive.emplace("pressure_drop_kPa", InactiveReason::PressureModel);
        } else {
            for (const char* key : {"length_m", "diameter_m", "roughness_m", "minor_loss_K"})
                inactive.emplace(key, InactiveReason::PressureModel);
        }
        return inactive;
    }

    std::vector<RowSpec> rows(const Value& props) const override {
        // Darcy-Weisbach: the drop follows from the geometry, led by the length.
        if (text_of(props, "pressure_model") == "Darcy-Weisbach")
            return single_stream_rows("pressure drop from geometry", "length_m", "energy balance", "");
        return single_stream_rows("pressure drop", "pressure_drop_kPa", "energy balance", "");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const Value& props = v.props();
        const double dp = pipe_drop(v.backend, s.Pi, s.hi, s.mi, props).value;
        const double q_loss = std::max(0.0, prop_real(props, "heat_loss_kW", v.fallbacks().heat_loss_kW));
        const double dz = prop_real_or_zero(props, "elevation_change_m");
        const double target_h = s.hi - q_loss / s.flow - G_M_S2 * dz / 1000.0;
        put_single_stream(w, s, s.Po - (s.Pi - dp), p_scale(s.Pi), target_h);
    }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        const Value& props = v.props();
        const EquationFallbacks& fb = v.fallbacks();
        double dp = prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa);
        if (prop_text(props, "pressure_model", fb.pressure_model) == "Darcy-Weisbach")
            dp = pipe_drop(v.backend, s->pi, s->hi, s->mi, props).value;
        s->po = std::max(0.05, s->pi - dp);
        s->ho = s->hi;
        finish_single_guess(v, *s);
    }

    // Re, f and K besides the pressure drop; the heat loss as heat leaving
    // the stream. A failing inlet state is not caught here: the solve ends
    // with "Solver error".
    void figures(const ComponentView& v, ComponentFigures& f) const override {
        EquationModel::figures(v, f);
        if (v.in.size() != 1 || v.out.empty()) return;
        const int i = v.in[0];
        const FlowLoss loss = pipe_drop(v.backend, v.P(i), v.H(i), v.M(i), v.props());
        f.reynolds = finite_or_none(loss.reynolds);
        f.friction_factor = finite_or_none(loss.friction_factor);
        const double k = prop_real_or_zero(v.props(), "minor_loss_K");
        if (k > 0.0) f.minor_loss_K = k;
        const double q_loss = std::max(0.0, prop_real_or_zero(v.props(), "heat_loss_kW"));
        if (q_loss > 0.0) f.heat_kW = -q_loss;
    }

    // Adiabatic while its heat loss is zero.
    bool adiabatic(const Value& props) const override {
        try {
            return prop_real_or_zero(props, "heat_loss_kW") <= 0.0;
        } catch (const InvalidValueError&) {
            return true;
        }
    }

    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override { check_roughness(v, out); }
};

}  // namespace

const EquationModel& pipe() {
    static const Pipe model;
    return model;
}

}  // namespace corvale::equation_models
