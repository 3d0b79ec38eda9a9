#include "core/model/equation_models/model_support.h"

#include <algorithm>
#include <cmath>

namespace corvale::equation_models {

SingleStream single_stream(const ComponentView& v) {
    if (v.in.size() != 1 || v.out.size() != 1)
        throw InvalidValueError("a " + v.component.kind + " needs exactly one inlet and one outlet stream");
    SingleStream s;
    s.i = v.in[0];
    s.o = v.out[0];
    s.Pi = v.P(s.i);
    s.hi = v.H(s.i);
    s.mi = v.M(s.i);
    s.Po = v.P(s.o);
    s.ho = v.H(s.o);
    s.mo = v.M(s.o);
    s.si = v.backend.state_ph(std::max(s.Pi, 0.05), s.hi);
    s.flow = std::max(std::abs(s.mi), 1e-08);
    return s;
}

void put_single_stream(RowWriter& w, const SingleStream& s, double pressure_difference, double pressure_scale,
                       double target_h) {
    w.put(0, s.mo - s.mi, m_scale(s.mi));
    w.put(1, pressure_difference, pressure_scale);
    w.put(2, s.ho - target_h, h_scale(target_h));
}

std::vector<RowSpec> single_stream_rows(const std::string& pressure_what, const std::string& pressure_setting,
                                        const std::string& energy_what, const std::string& energy_setting) {
    return {{RowQuantity::MassFlow, "mass balance"},
            {RowQuantity::Pressure, pressure_what, pressure_setting},
            {RowQuantity::Enthalpy, energy_what, energy_setting}};
}

std::string row_mode(const Value& props) { return prop_text(props, "outlet_mode", "Temperature"); }

std::optional<SingleGuess> single_guess(const GuessView& v) {
    if (v.in.size() != 1 || v.out.size() != 1) return std::nullopt;
    SingleGuess s;
    s.i = v.in[0];
    s.o = v.out[0];
    s.pi = v.state.P(s.i);
    s.hi = v.state.H(s.i);
    s.mi = v.state.M(s.i);
    s.po = v.state.P(s.o);
    s.ho = v.state.H(s.o);
    return s;
}

void finish_single_guess(const GuessView& v, const SingleGuess& s) { v.state.set(s.o, s.po, s.ho, s.mi); }

std::string fig(double v, int digits) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

std::string lowercase(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::string p_out_text(const Component& c) {
    try {
        if (c.properties.is_object() && c.properties.contains("P_out_kPa"))
            return " (" + fig(to_real(c.properties.at("P_out_kPa"), "P_out_kPa")) + " kPa)";
    } catch (const InvalidValueError&) {
    }
    return "";
}

DirectionFacts direction_facts(const SolvedView& v) {
    DirectionFacts d;
    if (!v.complete || v.in.size() != 1 || v.out.size() != 1) return d;
    d.applies = true;
    const double pi = v.in[0].P_kPa, po = v.out[0].P_kPa;
    const double ptol = 1e-6 * std::max(std::abs(pi), std::abs(po)) + 1e-6;
    d.rises = po > pi + ptol;
    d.falls = po < pi - ptol;
    d.work = v.work_kW;
    d.wtol = 1e-9 + 1e-9 * std::abs(v.in[0].mdot_kg_s * v.in[0].h_kJ_kg);
    d.pressures = "from " + fig(pi) + " to " + fig(po) + " kPa";
    d.likely = " Likely wrong input: its outlet pressure P_out_kPa" + p_out_text(v.component) + " is " +
               (d.rises ? "above" : "below") + " the inlet pressure (" + fig(pi) + " kPa).";
    return d;
}

void warn(std::vector<ModelWarning>& out, const char* check, std::string text) {
    out.push_back({check, std::move(text)});
}

void check_roughness(const SolvedView& v, std::vector<ModelWarning>& out) {
    const Component& c = v.component;
    try {
        const double roughness = prop_real(c.properties, "roughness_m", 0.0);
        const double diameter = prop_real(c.properties, "diameter_m", 0.05);
        if (roughness > diameter)
            warn(out, "roughness",
                 c.name + ": its roughness " + fig(roughness) + " m exceeds its diameter " + fig(diameter) +
                     " m. Likely wrong input: roughness_m (a value in millimetres entered as metres?).");
    } catch (const InvalidValueError&) {
    }
}

std::optional<double> finite_or_none(double v) { return std::isfinite(v) ? Opt{v} : std::nullopt; }

}  // namespace corvale::equation_models
