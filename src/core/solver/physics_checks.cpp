#include "core/solver/physics_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "core/model/component_kinds.h"
#include "core/solver/property_values.h"

namespace corvale::solver {
namespace {

std::string lowercase(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::string fig(double v, int digits = 5) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

std::string p_out_text(const Component& c) {
    try {
        if (c.properties.is_object() && c.properties.contains("P_out_kPa"))
            return " (" + fig(to_real(c.properties.at("P_out_kPa"), "P_out_kPa")) + " kPa)";
    } catch (const std::exception&) {
    }
    return "";
}

}  // namespace

std::vector<PhysicsWarning> check_physics(const LoopSystem& system, const SolveResult& result,
                                          double mass_flow_lower_bound_kg_s) {
    std::vector<PhysicsWarning> out;
    const auto& connections = system.connections();
    const std::string loop_name = system.loop() ? system.loop()->name : std::string();
    std::map<std::string, const StateResult*> states;
    for (const auto& [id, s] : result.states) states.emplace(id, &s);
    std::map<std::string, const ComponentResult*> figures_of;
    for (const auto& [id, f] : result.components) figures_of.emplace(id, &f);
    std::map<std::string, const Component*> component_of;
    for (const Component& c : system.components()) component_of.emplace(c.id, &c);
    const auto state = [&](int edge) -> const StateResult* {
        const auto it = states.find(connections[static_cast<std::size_t>(edge)].id);
        return it == states.end() ? nullptr : it->second;
    };
    const auto warn = [&](const Component& c, const char* check, std::string text) {
        out.push_back({check, c.id, c.name, loop_name, std::move(text)});
    };

    for (const Component& c : system.components()) {
        std::vector<int> in, outl;
        try {
            std::tie(in, outl) = system.component_edges(c);
        } catch (const std::exception&) {
            continue;
        }
        std::vector<const StateResult*> si, so;
        bool complete = true;
        for (int e : in) complete = complete && (si.emplace_back(state(e)) != nullptr);
        for (int e : outl) complete = complete && (so.emplace_back(state(e)) != nullptr);
        const KindDefinition& kind = kind_definition(c.kind);

        if (complete && kind.adiabatic && !(si.empty() && so.empty())) {
            bool adiabatic = true;
            if (kind.model == KindModel::Pipe) {
                try {
                    adiabatic = prop_real_or_zero(c.properties, "heat_loss_kW") <= 0.0;
                } catch (const std::exception&) {
                }
            }
            double generation = 0.0, magnitude = 0.0;
            for (const StateResult* s : so) {
                generation += s->mdot_kg_s * s->s_kJ_kgK;
                magnitude += std::abs(s->mdot_kg_s * s->s_kJ_kgK);
            }
            for (const StateResult* s : si) {
                generation -= s->mdot_kg_s * s->s_kJ_kgK;
                magnitude += std::abs(s->mdot_kg_s * s->s_kJ_kgK);
            }
            if (adiabatic && generation < -(1e-6 * magnitude + 1e-9)) {
                std::string figures;
                if (si.size() == 1 && so.size() == 1)
                    figures = "entropy falls from " + fig(si[0]->s_kJ_kgK) + " to " + fig(so[0]->s_kJ_kgK) +
                              " kJ/(kg·K)";
                else
                    figures = "the streams leave with less entropy than they bring";
                std::string likely = "check its inputs and the direction of its streams";
                if (kind.direction != DeviceDirection::None) likely = "its outlet pressure P_out_kPa" + p_out_text(c);
                else if (kind.model == KindModel::Recuperator) likely = "the hot and cold inlets may be swapped (hot inlet is inlet 1)";
                warn(c, "entropy",
                     c.name + ": " + figures + " (entropy generation " + fig(generation, 4) +
                         " kW/K) although the device is adiabatic. Likely wrong input: " + likely + ".");
            }
        }

        if (complete && kind.direction != DeviceDirection::None && si.size() == 1 && so.size() == 1) {
            const double pi = si[0]->P_kPa, po = so[0]->P_kPa;
            const double ptol = 1e-6 * std::max(std::abs(pi), std::abs(po)) + 1e-6;
            const bool rises = po > pi + ptol, falls = po < pi - ptol;
            const auto found = figures_of.find(c.id);
            const ComponentResult* figures = found == figures_of.end() ? nullptr : found->second;
            const double work = figures ? figures->work_kW : 0.0;
            const double wtol = 1e-9 + 1e-9 * std::abs(si[0]->mdot_kg_s * si[0]->h_kJ_kg);
            const std::string pressures = "from " + fig(pi) + " to " + fig(po) + " kPa";
            const std::string likely = " Likely wrong input: its outlet pressure P_out_kPa" + p_out_text(c) + " is " +
                                       (rises ? "above" : "below") + " the inlet pressure (" + fig(pi) + " kPa).";
            switch (kind.direction) {
                case DeviceDirection::Throttles:
                    if (rises) warn(c, "direction", c.name + " raises the pressure " + pressures +
                                                        "; a throttle can only lower it." + likely);
                    break;
                case DeviceDirection::Accelerates:
                    if (rises) warn(c, "direction", c.name + " raises the pressure " + pressures +
                                                        "; a nozzle expands the stream." + likely);
                    break;
                case DeviceDirection::Decelerates:
                    if (falls) warn(c, "direction", c.name + " lowers the pressure " + pressures +
                                                        "; a diffuser compresses the stream." + likely);
                    break;
                case DeviceDirection::Compresses:
                    if (falls || work > wtol) {
                        std::string what = c.name + (falls ? " lowers the pressure " + pressures : " runs " + pressures);
                        if (work > wtol) what += (falls ? " and produces " : " but produces ") + fig(work, 4) + " kW";
                        warn(c, "direction", what + "; a " + lowercase(kind.name) +
                                                 " raises the pressure and takes work." +
                                                 (falls ? likely : " Check its isentropic efficiency."));
                    }
                    break;
                case DeviceDirection::Expands:
                    if (rises || work < -wtol) {
                        std::string what = c.name + (rises ? " raises the pressure " + pressures : " runs " + pressures);
                        if (work < -wtol) what += (rises ? " and consumes " : " but consumes ") + fig(-work, 4) + " kW";
                        warn(c, "direction", what + "; a turbine lowers the pressure and delivers work." +
                                                 (rises ? likely : " Check its isentropic efficiency."));
                    }
                    break;
                case DeviceDirection::None: break;
            }
        }

        if (complete && kind.model == KindModel::Recuperator && si.size() == 2 && so.size() == 2) {
            const double hot_in = si[0]->T_C, cold_in = si[1]->T_C, hot_out = so[0]->T_C, cold_out = so[1]->T_C;
            constexpr double kTol = 1e-3;  // K
            if (hot_out < cold_in - kTol)
                warn(c, "temperature_cross",
                     c.name + ": the hot outlet leaves at " + fig(hot_out) + " °C, below the cold inlet at " +
                         fig(cold_in) + " °C. Likely wrong input: its effectiveness or pressure drops, or the hot "
                         "and cold inlets are swapped (hot inlet is inlet 1).");
            if (cold_out > hot_in + kTol)
                warn(c, "temperature_cross",
                     c.name + ": the cold outlet leaves at " + fig(cold_out) + " °C, above the hot inlet at " +
                         fig(hot_in) + " °C. Likely wrong input: its effectiveness or pressure drops, or the hot "
                         "and cold inlets are swapped (hot inlet is inlet 1).");
        }

        if (kind.model == KindModel::Pipe || kind.model == KindModel::Bend) {
            try {
                const double roughness = prop_real(c.properties, "roughness_m", 0.0);
                const double diameter = prop_real(c.properties, "diameter_m", 0.05);
                if (roughness > diameter)
                    warn(c, "roughness",
                         c.name + ": its roughness " + fig(roughness) + " m exceeds its diameter " + fig(diameter) +
                             " m. Likely wrong input: roughness_m (a value in millimetres entered as metres?).");
            } catch (const std::exception&) {
            }
        }
    }

    // Streams whose flow sits on the solver's lower bound.
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const StateResult* s = state(static_cast<int>(i));
        if (!s || s->mdot_kg_s > mass_flow_lower_bound_kg_s * (1.0 + 1e-6)) continue;
        const Connection& conn = connections[i];
        const auto found = component_of.find(conn.from_component);
        const Component* from = found == component_of.end() ? nullptr : found->second;
        std::string likely = "a mass-flow input upstream of it";
        const KindModel from_model = from ? kind_definition(from->kind).model : KindModel::Decorative;
        if (from_model == KindModel::Splitter) likely = from->name + "'s split_fraction";
        else if (from_model == KindModel::Source) likely = from->name + "'s mass_flow_kg_s";
        PhysicsWarning w{"flow_at_bound", from ? from->id : std::string(), from ? from->name : std::string(),
                         loop_name,
                         conn.name + " (" + s->from_name + " -> " + s->to_name + "): its mass flow is held at the "
                         "solver's lower bound of " + fig(mass_flow_lower_bound_kg_s) + " kg/s, so nothing flows "
                         "there. Likely wrong input: " + likely + "."};
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace corvale::solver
