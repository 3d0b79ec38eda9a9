/*
 * Shared helpers for the equation models, in three groups that follow a solve. single_stream reads
 * the current unknowns and put_single_stream writes their residuals, in the row order that
 * single_stream_rows labels. single_guess and finish_single_guess do the matching read and write
 * on the starting guess. The remaining helpers examine a solved component and append worded
 * warnings, and they leave the solution unchanged.
 */
#include "core/model/equation_models/model_support.h"

#include <algorithm>
#include <cmath>

namespace corvale::equation_models {

// Throws on a wrong stream count, since the equations cannot be written without one inlet and one
// outlet. single_guess and the checks return quietly in the same case.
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
    // The floor applies to this lookup alone. s.Pi keeps its raw value, so the pressure residual
    // still sees a trial pressure that is too low.
    s.si = v.backend.state_ph(std::max(s.Pi, 0.05), s.hi);
    // A divisor for duties, never zero and never negative; the mass balance uses the signed s.mi
    // instead.
    s.flow = std::max(std::abs(s.mi), 1e-08);
    return s;
}

// Indices 0, 1 and 2 match the mass, pressure and enthalpy order of single_stream_rows, so the two
// must change together. The caller gives the pressure residual ready made, because some models set
// a pressure and others a drop.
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

// The row labels are built from the properties alone, without a component view to supply
// fallbacks, so the default mode is spelled out here.
std::string row_mode(const Value& props) { return prop_text(props, "outlet_mode", "Temperature"); }

// Returns nothing unless there is one inlet and one outlet, which lets propagate skip the
// component. po and ho start as the outlet's present guess, and callers overwrite what they can
// work out.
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

// Passes the inlet flow on as the outlet flow, since a single stream neither gains nor loses mass.
void finish_single_guess(const GuessView& v, const SingleGuess& s) { v.state.set(s.o, s.po, s.ho, s.mi); }

// Digits are significant figures, not decimals: 101.325 with 4 gives 101.3, and 1234567 with 4
// gives 1.235e+06.
std::string fig(double v, int digits) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// Changes the letters A to Z and leaves other bytes alone, so accented UTF-8 text survives.
std::string lowercase(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// Returns an empty text if the setting is absent or unreadable, so that a warning can still be
// worded without the figure.
std::string p_out_text(const Component& c) {
    try {
        if (c.properties.is_object() && c.properties.contains("P_out_kPa"))
            return " (" + fig(to_real(c.properties.at("P_out_kPa"), "P_out_kPa")) + " kPa)";
    } catch (const InvalidValueError&) {
    }
    return "";
}

// For an unsolved component or a wrong stream count applies stays unset, and callers must test it
// before using the other facts.
DirectionFacts direction_facts(const SolvedView& v) {
    DirectionFacts d;
    if (!v.complete || v.in.size() != 1 || v.out.size() != 1) return d;
    d.applies = true;
    const double pi = v.in[0].P_kPa, po = v.out[0].P_kPa;
    // Relative plus absolute tolerance: between 100 and 500 kPa it is about 0.0005 kPa. Within it
    // the pressure counts as neither rising nor falling.
    const double ptol = 1e-6 * std::max(std::abs(pi), std::abs(po)) + 1e-6;
    d.rises = po > pi + ptol;
    d.falls = po < pi - ptol;
    d.work = v.work_kW;
    d.wtol = 1e-9 + 1e-9 * std::abs(v.in[0].mdot_kg_s * v.in[0].h_kJ_kg);
    d.pressures = "from " + fig(pi) + " to " + fig(po) + " kPa";
    // This sentence makes sense only if the pressure rises or falls; with equal pressures it would
    // still say "below". Callers therefore append it only after testing rises or falls.
    d.likely = " Likely wrong input: its outlet pressure P_out_kPa" + p_out_text(v.component) + " is " +
               (d.rises ? "above" : "below") + " the inlet pressure (" + fig(pi) + " kPa).";
    return d;
}

void warn(std::vector<ModelWarning>& out, const char* check, std::string text) {
    out.push_back({check, std::move(text)});
}

// A state that carries a quality is not counted as liquid, even at quality 0; check_feed tests
// such states by their quality.
bool is_liquid(const PortState& s) {
    return !s.x && (s.phase == "liquid" || s.phase == "supercritical_liquid");
}

bool is_vapour(const PortState& s) { return !s.x && (s.phase == "gas" || s.phase == "supercritical_gas"); }

void check_heat_direction(const SolvedView& v, bool adds_heat, std::vector<ModelWarning>& out) {
    if (!v.complete || v.in.size() != 1 || v.out.size() != 1) return;
    const PortState& i = v.in[0];
    const PortState& o = v.out[0];
    // Positive heat enters the stream: 2 kg/s going from 400 to 350 kJ/kg gives -100 kW, which is
    // a warning for a heater and correct for a cooler.
    const double heat = o.mdot_kg_s * (o.h_kJ_kg - i.h_kJ_kg);
    // Scaled by the inlet enthalpy flow so that solver rounding on a large stream does not raise a
    // warning.
    const double tol = 1e-6 * std::abs(i.mdot_kg_s * i.h_kJ_kg) + 1e-6;
    if (adds_heat ? heat >= -tol : heat <= tol) return;
    const Component& c = v.component;
    const std::string role = lowercase(v.kind.name);
    std::string text = c.name + (adds_heat ? " takes " + fig(-heat, 4) + " kW out of its stream"
                                           : " puts " + fig(heat, 4) + " kW into its stream") +
                       " (from " + fig(i.T_C, 4) + " to " + fig(o.T_C, 4) + " °C); a " + role +
                       (adds_heat ? " adds heat." : " removes heat.") + " Likely wrong input: ";
    const std::string mode = prop_text(c.properties, "outlet_mode", "Temperature");
    const std::string direction = adds_heat ? "below" : "above";
    // Each branch builds its whole sentence before appending it, so a setting that cannot be read
    // leaves the text ending at "Likely wrong input: " and the handler completes it.
    try {
        if (mode == "Duty") {
            text += "its duty duty_kW (" + fig(prop_real(c.properties, "duty_kW", 0.0), 5) + " kW)" +
                    (adds_heat ? " is negative." : " is negative: a cooler's duty is the heat it removes.");
        } else if (mode == "Quality") {
            text += "its outlet quality outlet_quality (" + fig(prop_real(c.properties, "outlet_quality", 0.0), 4) +
                    ") is " + direction + " the inlet's" + (i.x ? " (" + fig(*i.x, 4) + ")." : ".");
        } else {
            text += "its outlet temperature T_out_C (" + fig(prop_real(c.properties, "T_out_C", 0.0), 5) +
                    " °C) is " + direction + " the inlet temperature (" + fig(i.T_C, 5) + " °C).";
        }
    } catch (const InvalidValueError&) {
        text += "its outlet setting (" + mode + " mode).";
    }
    warn(out, "heat_direction", std::move(text));
}

// Judges the inlet by the phase the device kind needs; for steam devices it also judges the
// outlet. Kinds that accept any phase leave at once.
void check_feed(const SolvedView& v, std::vector<ModelWarning>& out) {
    if (!v.complete || v.in.size() != 1 || v.out.size() != 1 || v.kind.feed == FeedPhase::Any) return;
    const PortState& i = v.in[0];
    const PortState& o = v.out[0];
    const std::string& name = v.component.name;
    const std::string at = " at " + fig(i.P_kPa, 5) + " kPa and " + fig(i.T_C, 4) + " °C";
    const std::string upstream =
        "the outlet setting of " + (i.from_name.empty() ? "the device" : i.from_name) + ", which feeds " + i.name;
    switch (v.kind.feed) {
        case FeedPhase::Liquid:
            // Quality up to 0.001 passes as saturated liquid: 0.0005 is accepted, 0.02 is
            // reported.
            if (i.x && *i.x > 1e-3)
                warn(out, "feed", name + " is fed a two-phase mixture (" + i.name + ", quality " + fig(*i.x, 3) + at +
                                      "); a pump needs liquid. Likely wrong input: " + upstream +
                                      " (a condenser should leave saturated or subcooled liquid, quality 0).");
            else if (is_vapour(i))
                warn(out, "feed", name + " is fed vapour (" + i.name + at + "); a pump needs liquid. Likely wrong input: " +
                                      upstream + ".");
            break;
        case FeedPhase::Vapour:
            // The margin mirrors the liquid case: quality 0.9995 passes as saturated vapour, 0.95
            // is reported.
            if (i.x && *i.x < 1.0 - 1e-3)
                warn(out, "feed", name + " is fed wet vapour (" + i.name + ", quality " + fig(*i.x, 3) + at +
                                      "); liquid droplets damage a compressor. Likely wrong input: " + upstream +
                                      " (an evaporator should leave saturated or superheated vapour, quality 1).");
            else if (is_liquid(i))
                warn(out, "feed", name + " is fed liquid (" + i.name + at + "); a compressor needs vapour. Likely wrong "
                                      "input: " + upstream + ".");
            break;
        case FeedPhase::Steam:
            // The exhaust is tested only when the inlet passes, so a wet feed gives one warning
            // about its cause and not a second about the outlet it leads to.
            if (is_liquid(i) || (i.x && *i.x < TURBINE_EXHAUST_QUALITY_LIMIT))
                warn(out, "feed", name + " is fed " + (i.x ? "a mostly liquid mixture (" + i.name + ", quality " +
                                                                 fig(*i.x, 3)
                                                           : "liquid (" + i.name) +
                                      at + "); a turbine expands vapour. Likely wrong input: " + upstream +
                                      " (a boiler should leave vapour).");
            else if (o.x && *o.x < TURBINE_EXHAUST_QUALITY_LIMIT)
                warn(out, "exhaust_wetness",
                     name + " exhausts at quality " + fig(*o.x, 3) + " (" + o.name + "), wetter than the limit of " +
                         fig(TURBINE_EXHAUST_QUALITY_LIMIT, 3) + " (" + fig((1.0 - TURBINE_EXHAUST_QUALITY_LIMIT) * 100, 3) +
                         " % moisture) at which droplets erode the last blades. Likely wrong input: its outlet pressure "
                         "P_out_kPa" + p_out_text(v.component) + " is low for its inlet state, or the inlet needs more "
                         "superheat (or a reheat).");
            break;
        case FeedPhase::Any:
            break;
    }
}

// A roughness of 0.15 against a diameter of 0.05 is reported, while equal values pass. If either
// value cannot be read the comparison is skipped.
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

// Turns NaN and both infinities into an empty result, so callers have one case to test for a
// missing number.
std::optional<double> finite_or_none(double v) { return std::isfinite(v) ? Opt{v} : std::nullopt; }

}  // namespace corvale::equation_models
