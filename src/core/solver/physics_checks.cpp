/*
 * Looks over a finished solve for results that satisfy the equations but are physically doubtful,
 * and returns them as warnings without changing the result. Stream and component results are first
 * indexed by id, so each device can be matched with the states at its ports. Each device whose
 * edges can be listed gets an entropy balance if it is adiabatic, then the checks of its own
 * equation model. A last pass over the connections reports streams whose mass flow rests on the
 * solver's lower bound.
 */
#include "core/solver/physics_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "core/model/component_kinds.h"

namespace corvale::solver {
namespace {

std::string fig(double v, int digits = 5) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// Filled by position, so the order here must follow the field order of PortState.
PortState port_state(const StateResult& s) {
    return {s.P_kPa, s.T_C, s.h_kJ_kg, s.s_kJ_kgK, s.mdot_kg_s, s.x, s.phase, s.name, s.from_name};
}

}  // namespace

std::vector<PhysicsWarning> check_physics(const LoopSystem& system, const SolveResult& result,
                                          double mass_flow_lower_bound_kg_s) {
    std::vector<PhysicsWarning> out;
    const auto& connections = system.connections();
    const std::string loop_name = system.loop() ? system.loop()->name : std::string();
    // These maps hold pointers into the result and the system, so both must outlive them; they are
    // local to this call.
    std::map<std::string, const StateResult*> states;
    for (const auto& [id, s] : result.states) states.emplace(id, &s);
    std::map<std::string, const ComponentResult*> figures_of;
    for (const auto& [id, f] : result.components) figures_of.emplace(id, &f);
    std::map<std::string, const Component*> component_of;
    for (const Component& c : system.components()) component_of.emplace(c.id, &c);
    // Returns null for a connection without a solved state, which callers must test.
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
        // Once one state is missing, the short-circuit stops further additions, so si and so may
        // be partial and are read only when complete is true.
        for (int e : in) complete = complete && (si.emplace_back(state(e)) != nullptr);
        for (int e : outl) complete = complete && (so.emplace_back(state(e)) != nullptr);
        const KindDefinition& kind = kind_definition(c.kind);
        const EquationModel& model = *kind.model;

        if (complete && model.adiabatic(c.properties) && !(si.empty() && so.empty())) {
            // Outlet entropy flow less inlet entropy flow, in kW/K. The magnitude adds up absolute
            // values, so it stays a usable scale for the tolerance even when the flows cancel.
            double generation = 0.0, magnitude = 0.0;
            for (const StateResult* s : so) {
                generation += s->mdot_kg_s * s->s_kJ_kgK;
                magnitude += std::abs(s->mdot_kg_s * s->s_kJ_kgK);
            }
            for (const StateResult* s : si) {
                generation -= s->mdot_kg_s * s->s_kJ_kgK;
                magnitude += std::abs(s->mdot_kg_s * s->s_kJ_kgK);
            }
            // An adiabatic device cannot destroy entropy, but rounding can show a tiny deficit.
            // For 10 kg/s going from 6.5 to 6.4 kJ/(kg·K), generation is -1 kW/K and the magnitude
            // 129, so the allowance is about 0.00013 and the warning is raised. The constant term
            // covers streams with almost no flow.
            if (generation < -(1e-6 * magnitude + 1e-9)) {
                std::string figures;
                if (si.size() == 1 && so.size() == 1)
                    figures = "entropy falls from " + fig(si[0]->s_kJ_kgK) + " to " + fig(so[0]->s_kJ_kgK) +
                              " kJ/(kg·K)";
                else
                    figures = "the streams leave with less entropy than they bring";
                warn(c, "entropy",
                     c.name + ": " + figures + " (entropy generation " + fig(generation, 4) +
                         " kW/K) although the device is adiabatic. Likely wrong input: " + model.entropy_hint(c) +
                         ".");
            }
        }

        // The model's check runs even for an incomplete device; it then gets empty port lists,
        // zero work and complete set to false, and has to cope with that.
        SolvedView solved{c, kind, complete, {}, {}, 0.0};
        if (complete) {
            for (const StateResult* s : si) solved.in.push_back(port_state(*s));
            for (const StateResult* s : so) solved.out.push_back(port_state(*s));
            const auto found = figures_of.find(c.id);
            solved.work_kW = found == figures_of.end() ? 0.0 : found->second->work_kW;
        }
        std::vector<ModelWarning> own;
        model.check(solved, own);
        for (ModelWarning& w : own) warn(c, w.check.c_str(), std::move(w.text));
    }

    // Streams whose flow sits on the solver's lower bound.
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const StateResult* s = state(static_cast<int>(i));
        // The small margin also catches a flow that rounding has left just above the bound.
        // Streams without a result are skipped.
        if (!s || s->mdot_kg_s > mass_flow_lower_bound_kg_s * (1.0 + 1e-6)) continue;
        const Connection& conn = connections[i];
        const auto found = component_of.find(conn.from_component);
        // Stays null when the upstream component is not in scope; the warning then carries an
        // empty id and name.
        const Component* from = found == component_of.end() ? nullptr : found->second;
        std::string likely = "a mass-flow input upstream of it";
        const std::string setting = from ? kind_definition(from->kind).model->flow_setting() : std::string();
        // The general wording gives way to the upstream device's own flow setting when its kind
        // has one.
        if (!setting.empty()) likely = from->name + "'s " + setting;
        PhysicsWarning w{"flow_at_bound", from ? from->id : std::string(), from ? from->name : std::string(),
                         loop_name,
                         conn.name + " (" + s->from_name + " -> " + s->to_name + "): its mass flow is held at the "
                         "solver's lower bound of " + fig(mass_flow_lower_bound_kg_s) + " kg/s, so nothing flows "
                         "there. Likely wrong input: " + likely + "."};
        // Added directly and not through warn, which needs a component and there may be none here.
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace corvale::solver
