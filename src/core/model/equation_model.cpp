/*
 * Supplies the behaviour an equation model gets when it does not override a hook, plus the write
 * path for the initial guess. Most defaults do nothing or return a neutral answer, while the
 * outlet-mode rule and the single-inlet figures hold real logic that an override can call first
 * and extend, as Bend does. Guess values pass through one setter that filters, floors and records
 * changes.
 */
#include "core/model/equation_model.h"

#include <cmath>

#include "core/model/component_kinds.h"
#include "core/model/property_values.h"

namespace corvale {

std::string stream_key_of_setting(const std::string& setting) {
    if (setting == "P_out_kPa") return "P_kPa";
    if (setting == "T_out_C") return "T_C";
    if (setting == "outlet_quality") return "x";
    if (setting == "mass_flow_kg_s") return "mdot_kg_s";
    return {};
}

// Defined here because the header only forward-declares KindDefinition, and reading a member needs
// the full type.
const EquationFallbacks& ComponentView::fallbacks() const { return kind.fallbacks; }
const EquationFallbacks& GuessView::fallbacks() const { return kind.fallbacks; }

// An absent or non-finite value leaves its slot alone; the finite test must come first, since
// std::max would pass a NaN through. Flooring precedes the comparison in store, so setting -3 kPa
// twice stores 0.05 and reports no change the second time.
void GuessState::set(int edge, std::optional<double> p, std::optional<double> h, std::optional<double> m) {
    const auto e = std::size_t(edge);
    if (p && std::isfinite(*p)) store(x_[3 * e], std::max(*p, 0.05));
    if (h && std::isfinite(*h)) store(x_[3 * e + 1], *h);
    if (m && std::isfinite(*m)) store(x_[3 * e + 2], std::max(*m, 1e-08));
}

std::map<std::string, InactiveReason> EquationModel::inactive_fields(const Value& values) const {
    std::map<std::string, InactiveReason> inactive;
    if (!values.is_object()) return inactive;
    const auto it = values.find("outlet_mode");
    if (it == values.end()) return inactive;
    const std::string mode = it->is_string() ? it->get<std::string>() : std::string("\x01");  // never a mode name
    std::string selected;
    if (mode == "Temperature") selected = "T_out_C";
    else if (mode == "Duty") selected = "duty_kW";
    else if (mode == "Quality") selected = "outlet_quality";
    // With "Duty", T_out_C and outlet_quality are marked; an unknown mode leaves `selected` empty,
    // so no key matches it.
    for (const char* key : {"T_out_C", "duty_kW", "outlet_quality"})
        if (key != selected) inactive.emplace(key, InactiveReason::OutletMode);
    return inactive;
}

void EquationModel::check_setting(const std::string&, double) const {}

bool EquationModel::setting_fixes_inlet(const std::string&) const { return false; }

std::vector<std::string> EquationModel::outlet_settings(const std::string&) const { return {}; }

void EquationModel::seed(const GuessView&) const {}

void EquationModel::propagate(const GuessView&) const {}

void EquationModel::figures(const ComponentView& v, ComponentFigures& f) const {
    if (v.in.size() != 1 || v.out.empty()) return;
    const int i = v.in[0], o = v.out[0];
    const double pi = v.P(i), hi = v.H(i), mi = v.M(i), ho = v.H(o);
    f.pressure_drop_kPa = pi - v.P(o);
    switch (v.kind.figures) {
        case ResultFigures::Heat:
            f.heat_kW = mi * (ho - hi);
            break;
        case ResultFigures::WorkDelivered:
            f.work_kW = mi * (hi - ho);
            break;
        case ResultFigures::WorkAbsorbed:
            // Negative when the enthalpy rises: 2 kg/s gaining 50 kJ/kg gives -100 kW.
            f.work_kW = -mi * (ho - hi);
            break;
        case ResultFigures::OutletVelocity: {
            const double vin = prop_real(v.props(), "inlet_velocity_m_s", v.fallbacks().inlet_velocity_m_s);
            // 2000 is the 2 of V²/2 times 1000 J/kJ: 10 m/s and a 5 kJ/kg drop give sqrt(100 +
            // 10000), about 100.5 m/s. The clamp yields 0 when the enthalpy rise exceeds the inlet
            // kinetic energy.
            f.velocity_out_m_s = std::sqrt(std::max(0.0, vin * vin + 2000.0 * (hi - ho)));
            break;
        }
        case ResultFigures::None:
        case ResultFigures::PressureDrop:
        case ResultFigures::PipeHydraulics:      // the Pipe model adds these
        case ResultFigures::BendHydraulics:      // the Bend model adds these
        case ResultFigures::RecuperatorHotSide:  // the Recuperator model's own
            break;
    }
}

bool EquationModel::adiabatic(const Value&) const { return false; }

std::string EquationModel::entropy_hint(const Component&) const {
    return "check its inputs and the direction of its streams";
}

void EquationModel::check(const SolvedView&, std::vector<ModelWarning>&) const {}

}  // namespace corvale
