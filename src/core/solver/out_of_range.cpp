/*
 * Probes the final point of a solve for the device that pushes its own outlet out of the property
 * model's range. Walking in flow order, it passes over devices whose inlets are already out of
 * range, then reruns a device's seed and propagate steps on a copy of the unknown vector whose
 * outlet pressures and enthalpies are blanked to NaN. An outlet that the step fills in but the
 * backend cannot evaluate, or a step that fails with InvalidValueError, makes the device a
 * suspect. A chain of cases then words the message from the model's limits and the device's active
 * settings; some cases drop the suspect and let the walk go on.
 */
#include "core/solver/out_of_range.h"

#include <cmath>

#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/model/equation_models/model_support.h"
#include "core/model/input_checks.h"

namespace corvale::solver {
namespace {

std::string fig(double v, int digits = 6) { return equation_models::fig(v, digits); }

// The backend reports a missing state by throwing, so the call is made only for its success; the
// state itself is discarded.
bool evaluable(const FluidBackend& be, double P, double h) {
    try {
        be.state_ph(P, h);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Takes T in °C. An empty result means the model gives no enthalpy there, and callers then leave
// out the comparison that needed it.
std::optional<double> enthalpy_at(const FluidBackend& be, double P, double T) {
    try {
        return be.h_pt(P, T);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "Reactor Heater's duty duty_kW = 30000 kW": the setting of `c` that fixes
// `quantity` of its outlet in its present mode, with its value.
std::string setting_text(const Component& c, RowQuantity quantity) {
    const KindDefinition& def = kind_definition(c.kind);
    const std::set<std::string> unused = inactive_component_fields(c.kind, c.properties);
    for (const RowSpec& row : def.model->rows(c.properties)) {
        // A setting that is inactive in the present mode may still hold a stale value, so it must
        // not be blamed. Rows without a setting name have nothing to show the user.
        if (row.quantity != quantity || row.setting.empty() || unused.count(row.setting) != 0) continue;
        std::string text = c.name + "'s " + row.what + " " + row.setting;
        // A setting that is missing or not a number is still named, just without a figure.
        const auto it = c.properties.is_object() ? c.properties.find(row.setting) : c.properties.end();
        if (it != c.properties.end() && it->is_number()) {
            text += " = " + format_number(it->get<double>());
            // A unit text containing a space is left out, so only single-word units follow the
            // number.
            for (const FieldSpec& f : def.fields)
                if (f.key == row.setting && !f.unit.empty() && f.unit.find(' ') == std::string::npos)
                    text += " " + f.unit;
        }
        return text;
    }
    // Reached when no active row fixes this quantity; the message then still points at the device.
    return c.name + "'s settings";
}

// An endpoint id that matches no component in scope leaves that name empty in the text.
std::string stream_text(const LoopSystem& system, int edge) {
    const Connection& conn = system.connections()[static_cast<std::size_t>(edge)];
    std::string to;
    for (const Component& c : system.components())
        if (c.id == conn.to_component) to = c.name;
    std::string from;
    for (const Component& c : system.components())
        if (c.id == conn.from_component) from = c.name;
    return conn.name + " (" + from + " -> " + to + ")";
}

}  // namespace

std::optional<OutOfRange> out_of_range_cause(LoopSystem& system, const std::vector<double>& x) {
    const CountingBackend* be = system.backend();
    if (be == nullptr) return std::nullopt;
    const std::optional<FluidLimits> limits = be->limits();
    const std::string model = (system.loop() ? system.loop()->fluid : std::string("the fluid")) + "'s property model";
    // Flow order matters because the first device that qualifies ends the search: a later device
    // may only be passing on what happened upstream of it.
    for (const std::size_t index : system.flow_order()) {
        const Component& c = system.components()[index];
        const KindDefinition& def = kind_definition(c.kind);
        if (def.decorative()) continue;
        std::vector<int> in, out;
        try {
            // A component whose edges cannot be listed is skipped, since its step could not be
            // run.
            std::tie(in, out) = system.component_edges(c);
        } catch (const std::exception&) {
            continue;
        }
        if (out.empty()) continue;
        // Inlets inside the range the model states (some models still
        // evaluate a little beyond it).
        bool inlets_sound = true;
        // A device without inlets, such as a source, keeps inlets_sound true and is therefore
        // judged on its settings alone. Without stated limits, being evaluable is enough.
        for (int e : in) {
            try {
                const ThermoState st = be->state_ph(x[3 * e], x[3 * e + 1]);
                if (limits)
                    inlets_sound = inlets_sound && st.T_C >= limits->T_min_C - 1e-6 &&
                                   st.T_C <= limits->T_max_C + 1e-6 && x[3 * e] >= limits->P_min_kPa;
            } catch (const std::exception&) {
                inlets_sound = false;
            }
        }
        if (!inlets_sound) continue;  // the cause lies upstream

        // The device's own step: its outlets from its inlets and settings.
        // Outlets start unknown, so that one the step leaves alone is told
        // from one it sets to the final point's value.
        std::vector<double> y = x;
        // Only pressure and enthalpy are blanked; the mass flow stays. For edge 2 this clears y[6]
        // and y[7] and keeps y[8].
        for (int e : out) {
            y[3 * static_cast<std::size_t>(e)] = std::nan("");
            y[3 * static_cast<std::size_t>(e) + 1] = std::nan("");
        }
        // The state writes through to y, which is why the outcome of the step is read back from y
        // below.
        GuessState state(y, 0.0);
        bool failed = false;
        try {
            // Seeding comes first, and a boundary kind gets nothing more. Other kinds then carry
            // their inlet values to their outlets.
            def.model->seed(GuessView{c, def, *be, in, out, state});
            if (!def.model->boundary()) def.model->propagate(GuessView{c, def, *be, in, out, state});
        } catch (const InvalidValueError&) {
            // Only this error type counts as evidence against the device. Any other exception says
            // nothing about the fluid's range, so the device is passed over.
            failed = true;  // the property model has no such state
        } catch (const std::exception&) {
            continue;
        }
        int bad = -1;
        for (int e : out) {
            const std::size_t k = 3 * static_cast<std::size_t>(e);
            // An outlet with a NaN left in it was not fully set by the step and is not held
            // against the device.
            const bool set = !std::isnan(y[k]) && !std::isnan(y[k + 1]);
            if (set && !evaluable(*be, y[k], y[k + 1])) {
                bad = e;
                break;
            }
        }
        // When the step failed before producing an outlet that can be judged, the first outlet
        // stands in so that the message has a stream to name.
        if (bad < 0 && failed) bad = out.front();
        if (bad < 0) continue;

        const std::size_t k = 3 * static_cast<std::size_t>(bad);
        const bool step_known = !std::isnan(y[k]) && !std::isnan(y[k + 1]);
        // Values the step left unset fall back to the solver's final point, so the comparisons
        // below never see a NaN from y.
        const double P = std::isnan(y[k]) ? x[k] : y[k];
        const double h = std::isnan(y[k + 1]) ? x[k + 1] : y[k + 1];
        // Without inlets P_in equals P, so the pressure message below cannot speak of a drop and
        // says that the setting puts it there.
        const double P_in = in.empty() ? P : x[3 * static_cast<std::size_t>(in.front())];
        const std::string stream = stream_text(system, bad);
        const std::set<std::string> unused = inactive_component_fields(c.kind, c.properties);
        // Gives a value only for a numeric setting that is active in the present mode, so a
        // leftover quality or temperature cannot select the wrong case below.
        const auto number = [&](const char* key) -> std::optional<double> {
            if (unused.count(key) != 0 || !c.properties.is_object()) return std::nullopt;
            const auto it = c.properties.find(key);
            if (it == c.properties.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        std::string message;
        const std::optional<double> quality = number("outlet_quality");
        const std::optional<double> t_set = number("T_out_C");
        // The outlet pressure a quality is asked at: the inlet's less the
        // device's drop (the step itself fails before it sets one).
        const double P_quality = failed && !in.empty() ? P_in - number("pressure_drop_kPa").value_or(0.0) : P;
        // The order of the cases matters: pressure limits are ruled out before the enthalpy
        // limits, because those are evaluated at P and mean little at a pressure the model does
        // not cover.
        if (limits && limits->P_crit_kPa && quality && P_quality >= *limits->P_crit_kPa) {
            message = c.name + "'s outlet quality outlet_quality = " + fig(*quality) +
                      " needs a pressure below the critical pressure of " + model + " (" +
                      fig(*limits->P_crit_kPa) + " kPa), but " + stream + " lies above it (" + fig(P_quality) +
                      " kPa where the search stopped): above the critical pressure there is no liquid-vapour "
                      "mixture. Set an outlet temperature instead, or lower the pressure.";
        } else if (limits && P < limits->P_min_kPa && !def.model->sets_outlet_pressure() && !in.empty() &&
                   P_in < 2.0 * limits->P_min_kPa) {
            // Anything below twice the minimum counts as at the floor: with a minimum of 0.6 kPa,
            // an inlet at 1 kPa is under 1.2 kPa and the device is passed over.
            continue;  // an inlet already at the floor: the search was pressed there, the device did not do it
        } else if (limits && P < limits->P_min_kPa) {
            // At the floor P is a clamp and not the computed outlet, so no figure is quoted. With
            // 100 kPa at the inlet, P = 0.4 kPa reads as a drop of 99.6 kPa, while P = 0.05 kPa
            // reads as losing more than 100 kPa.
            message = stream + ": the pressure would " + (P <= 0.05 + 1e-9 ? "fall" : "be " + fig(P) + " kPa,") +
                      " below the lowest pressure " + model +
                      " covers (" + fig(limits->P_min_kPa) + " kPa, the triple point); ";
            // The starting-estimate step stops pressures at a floor of 0.05 kPa.
            if (P < P_in && !def.model->sets_outlet_pressure())
                message += c.name + (P <= 0.05 + 1e-9 ? " loses more than the " + fig(P_in) + " kPa at its inlet ("
                                                      : " needs a drop of " + fig(P_in - P) + " kPa from the " +
                                                            fig(P_in) + " kPa at its inlet (") +
                           setting_text(c, RowQuantity::Pressure) +
                           "). Raise the pressure upstream or reduce the drop.";
            else
                message += setting_text(c, RowQuantity::Pressure) + " sets it there.";
        } else if (limits && P > limits->P_max_kPa) {
            message = stream + ": " + fig(P) + " kPa is above the highest pressure " + model + " covers (" +
                      fig(limits->P_max_kPa) + " kPa); " + setting_text(c, RowQuantity::Pressure) +
                      " drives it there.";
        } else if (limits && t_set && (*t_set < limits->T_min_C || *t_set > limits->T_max_C)) {
            // Compares the setting itself with the limits, so this case also works when the step
            // failed and left no enthalpy to compare.
            const bool low = *t_set < limits->T_min_C;
            message = stream + ": " + fig(*t_set) + " °C is " + (low ? "below the lowest" : "above the highest") +
                      " temperature " + model + " covers (" + fig(low ? limits->T_min_C : limits->T_max_C) +
                      " °C); " + setting_text(c, RowQuantity::Enthalpy) + " sets it there.";
        } else if (limits) {
            // Evaluated a hair inside each limit, so that rounding at the very edge does not make
            // the model refuse the point.
            const std::optional<double> h_hot = enthalpy_at(*be, P, limits->T_max_C - 1e-6);
            const std::optional<double> h_cold = enthalpy_at(*be, P, limits->T_min_C + 1e-6);
            const std::string because = setting_text(c, RowQuantity::Enthalpy) + " drives it there.";
            // Where a free level or a contradiction has pressed the search
            // against the edge of the range, a small step tips the outlet
            // over it; that says nothing of the device. Its step must carry
            // the outlet well past the limit: a quarter of it beyond.
            const double h_in = in.empty() ? h : x[3 * static_cast<std::size_t>(in.front()) + 1];
            const double step = std::abs(h - h_in);
            // From 3000 to 3400 kJ/kg the step is 400, so the outlet must lie at least 100 beyond
            // the limit: a limit of 3350 leaves 50 and the device is passed over, a limit of 3300
            // leaves 100 and it is named. A device without inlets has no step to measure and
            // always passes.
            const auto clearly = [&](double beyond) { return in.empty() || beyond >= 0.25 * step; };
            if (h_hot && h > *h_hot && !clearly(h - *h_hot)) continue;
            if (h_cold && h < *h_cold && !clearly(*h_cold - h)) continue;
            if (h_hot && h > *h_hot) {
                // Beyond the model there is no temperature to read: estimated
                // from the heat capacity at the limit.
                std::string about;
                // Extends the average slope of the last 10 °C. With a limit of 1000 °C, 5000 kJ/kg
                // there and 4950 at 990 °C, the slope is 5 kJ/kg per °C, so 5100 kJ/kg reads as
                // about 1020 °C. If enthalpy does not rise over that span, the estimate is left
                // out, which also avoids dividing by zero.
                if (const auto h_below = enthalpy_at(*be, P, limits->T_max_C - 10.0); h_below && *h_hot > *h_below)
                    about = "about " + fig(limits->T_max_C + (h - *h_hot) / ((*h_hot - *h_below) / 10.0), 4) + " °C, ";
                message = stream + " would reach " + about + fig(h, 6) + " kJ/kg at " + fig(P) +
                          " kPa, above the highest temperature " + model + " covers (" + fig(limits->T_max_C) +
                          " °C); " + because;
            } else if (h_cold && h < *h_cold) {
                message = stream + " would need " + fig(h, 6) + " kJ/kg at " + fig(P) +
                          " kPa, below what the lowest temperature " + model + " covers (" +
                          fig(limits->T_min_C) + " °C) gives (" + fig(*h_cold, 6) + " kJ/kg); " + because;
            }
        }
        // Covers a model that states no limits, and an outlet within the stated limits that still
        // cannot be evaluated.
        if (message.empty() && step_known) {
            message = stream + " would be at " + fig(P) + " kPa and " + fig(h, 6) + " kJ/kg, a state " + model +
                      " cannot evaluate; " + setting_text(c, RowQuantity::Enthalpy) + " drives it there.";
        } else if (message.empty()) {
            // The step itself failed: the device's outlet from its inlet has no state in the model.
            std::string from;
            if (!in.empty()) {
                const std::size_t i = 3 * static_cast<std::size_t>(in.front());
                try {
                    // If the inlet temperature cannot be read, the exception leaves the phrase
                    // empty and the sentence still holds together.
                    from = " from its inlet at " + fig(x[i]) + " kPa and " + fig(be->state_ph(x[i], x[i + 1]).T_C, 4) +
                           " °C";
                } catch (const std::exception&) {
                }
            }
            // With no outlet values to go by, the setting blamed follows the kind: its pressure
            // setting if it sets the outlet pressure, otherwise the one that fixes its enthalpy.
            message = stream + ": " + c.name + "'s outlet" + from + " lies outside what " + model + " covers; " +
                      setting_text(c, def.model->sets_outlet_pressure() ? RowQuantity::Pressure : RowQuantity::Enthalpy) +
                      " drives it there.";
        }
        return OutOfRange{message, c.name, system.connections()[static_cast<std::size_t>(bad)].name};
    }
    // No device's own step accounts for the final point, so the caller gets no cause from here.
    return std::nullopt;
}

}  // namespace corvale::solver
