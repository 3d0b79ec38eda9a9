// Bend: an adiabatic fitting with a minor-loss pressure drop K·ρ·V²/2, K set
// directly or computed from the bend's geometry.
#include <algorithm>
#include <limits>

#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

class Bend final : public EquationModel {
public:
    std::string_view name() const override { return "Bend"; }

    // The diameter stays active in both loss models (the loss uses the velocity).
    std::map<std::string, InactiveReason> inactive_fields(const Value& values) const override {
        auto inactive = EquationModel::inactive_fields(values);
        const bool computed = values.is_object() && values.contains("loss_model") &&
                              values.at("loss_model").is_string() &&
                              values.at("loss_model").get<std::string>() == "Computed from geometry";
        if (computed) {
            inactive.emplace("minor_loss_K", InactiveReason::LossModel);
        } else {
            inactive.emplace("angle_deg", InactiveReason::LossModel);
            inactive.emplace("roughness_m", InactiveReason::LossModel);
        }
        return inactive;
    }

    void check_setting(const std::string& key, double number) const override {
        if (key == "angle_deg" && !(number > 0.0 && number <= 180.0))
            throw InvalidValueError("Bend angle must be greater than 0 and at most 180 degrees.");
    }

    std::vector<RowSpec> rows(const Value& props) const override {
        // Computed from geometry: the loss coefficient follows from the angle.
        if (prop_text(props, "loss_model", "") == "Computed from geometry")
            return single_stream_rows("pressure drop from geometry", "angle_deg", "energy balance", "");
        return single_stream_rows("pressure drop", "minor_loss_K", "energy balance", "");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        const double dp = bend_drop(v.backend, s.Pi, s.hi, s.mi, v.props());
        put_single_stream(w, s, s.Po - (s.Pi - dp), p_scale(s.Pi), s.hi);
    }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        double dp = prop_real(v.props(), "pressure_drop_kPa", v.fallbacks().pressure_drop_kPa);
        dp = bend_drop(v.backend, s->pi, s->hi, s->mi, v.props());
        s->po = std::max(0.05, s->pi - dp);
        s->ho = s->hi;
        finish_single_guess(v, *s);
    }

    // K, Re and f besides the pressure drop; all absent when K cannot be
    // evaluated.
    void figures(const ComponentView& v, ComponentFigures& f) const override {
        EquationModel::figures(v, f);
        if (v.in.size() != 1 || v.out.empty()) return;
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        const int i = v.in[0];
        FlowLoss k{kNaN, kNaN, kNaN};
        try {
            k = bend_K(v.backend, v.P(i), v.H(i), v.M(i), v.props());
        } catch (const std::exception&) {
            // No inlet state or an unreadable setting: the figures stay absent.
        }
        f.minor_loss_K = finite_or_none(k.value);
        f.reynolds = finite_or_none(k.reynolds);
        f.friction_factor = finite_or_none(k.friction_factor);
    }

    bool adiabatic(const Value&) const override { return true; }
    void check(const SolvedView& v, std::vector<ModelWarning>& out) const override { check_roughness(v, out); }
};

}  // namespace

const EquationModel& bend() {
    static const Bend model;
    return model;
}

}  // namespace corvale::equation_models
