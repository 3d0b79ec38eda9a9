// Initial guess and component figures of a loop.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <queue>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/solver/loop_system.h"
#include "core/model/property_values.h"

namespace corvale::solver {
namespace {

using Opt = std::optional<double>;

}  // namespace

// Components in the order the flow reaches them: each after every component
// that feeds it, the lowest listing place first among those ready, and where
// a closed loop leaves none ready, the lowest listing place not yet taken.
// A listing in flow order keeps its order; any other listing of the same
// network gives the same order as far as the flow decides it.
std::vector<std::size_t> LoopSystem::flow_order() const {
    const std::size_t n = components_.size();
    std::vector<std::vector<std::size_t>> downstream(n);
    std::vector<int> waiting(n, 0);
    for (const Connection& c : connections_) {
        const auto from = comp_by_id_.find(c.from_component);
        const auto to = comp_by_id_.find(c.to_component);
        if (from == comp_by_id_.end() || to == comp_by_id_.end()) continue;
        downstream[static_cast<std::size_t>(from->second)].push_back(static_cast<std::size_t>(to->second));
        ++waiting[static_cast<std::size_t>(to->second)];
    }
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (waiting[i] == 0) ready.push(i);
    std::vector<bool> placed(n, false);
    std::vector<std::size_t> order;
    order.reserve(n);
    std::size_t first_open = 0;
    while (order.size() < n) {
        std::size_t next;
        if (!ready.empty()) {
            next = ready.top();
            ready.pop();
            if (placed[next]) continue;
        } else {
            while (placed[first_open]) ++first_open;
            next = first_open;
        }
        placed[next] = true;
        order.push_back(next);
        for (const std::size_t d : downstream[next])
            if (--waiting[d] == 0 && !placed[d]) ready.push(d);
    }
    return order;
}

std::vector<double> LoopSystem::initial_guess() {
    report("Initial guess");
    check_cancelled();
    const FluidBackend& be = *backend_;

    const double default_m = std::max(loop_ ? loop_->mass_flow_kg_s : 1.0, 1e-08);
    double default_h = 500.0;
    try {
        default_h = be.h_pt(100.0, 50.0);
    } catch (const std::exception&) {
        // No liquid state at 100 kPa and 50 °C for this fluid: streams start
        // at 500 kJ/kg until the components propagate better values.
    }

    std::vector<double> x(3 * connections_.size());
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        check_cancelled();
        x[3 * i] = 100.0;
        x[3 * i + 1] = default_h;
        x[3 * i + 2] = default_m;
    }
    GuessState state(x, default_h);

    for (const Component& c : components_) {
        check_cancelled();
        try {
            const auto [in, out] = component_edges(c);
            const KindDefinition& def = kind_definition(c.kind);
            def.model->seed(GuessView{c, def, be, in, out, state});
        } catch (const std::exception&) {
            // An unreadable setting leaves the default start values.
        }
    }

    // Each component's model works out its outlets from its inlets. A sweep
    // that changes nothing would repeat itself in every later sweep: stopping
    // there gives the same guess.
    bool changed = state.take_changed();
    const std::vector<std::size_t> order = flow_order();
    for (int sweep = 0; sweep < 12; ++sweep) {
        if (sweep > 0 && !changed) break;
        for (const std::size_t index : order) {
            const Component& c = components_[index];
            check_cancelled();
            tick();
            const KindDefinition& def = kind_definition(c.kind);
            if (def.model->boundary()) continue;
            try {
                const auto [in, out] = component_edges(c);
                def.model->propagate(GuessView{c, def, be, in, out, state});
            } catch (const std::exception&) {
                // Skipped for this sweep; its outlet keeps its values.
            }
        }
        changed = state.take_changed();
    }

    for (std::size_t i = 0; i < connections_.size(); ++i) {
        check_cancelled();
        const Connection& c = connections_[i];
        if (!c.constraints.is_object() || c.constraints.empty()) continue;
        const Value& k = c.constraints;
        const auto get = [&](const char* key) -> Opt {
            const auto it = k.find(key);
            if (it == k.end()) return std::nullopt;
            return to_real(*it, key);
        };
        try {
            const int e = static_cast<int>(i);
            const double p = get("P_kPa").value_or(x[3 * i]);
            const double m = get("mdot_kg_s").value_or(x[3 * i + 2]);
            double h = x[3 * i + 1];
            try {
                if (const Opt v = get("h_kJ_kg"))
                    h = *v;
                else if (const Opt t = get("T_C"))
                    h = be.h_pt(p, *t);
                else if (const Opt s = get("s_kJ_kgK"))
                    h = be.h_ps(p, *s);
                else if (const Opt q = get("x"))
                    h = be.h_px(p, *q);
            } catch (const std::exception&) {
                // The property model has no state there: the propagated enthalpy stays.
            }
            state.set(e, p, h, m);
        } catch (const std::exception&) {
            // Unreadable constraint values leave the stream as propagated.
        }
    }
    return x;
}

OrderedMap<ComponentResult> LoopSystem::component_results(const std::vector<double>& x) {
    const FluidBackend& be = *backend_;
    OrderedMap<ComponentResult> results;
    for (const Component& c : components_) {
        check_cancelled();
        ComponentResult r{c.id, c.name, c.kind};
        const auto [in, out] = component_edges(c);
        const KindDefinition& def = kind_definition(c.kind);
        ComponentFigures f;
        def.model->figures(ComponentView{c, def, be, in, out, x.data()}, f);
        r.heat_kW = f.heat_kW;
        r.work_kW = f.work_kW;
        r.pressure_drop_kPa = f.pressure_drop_kPa;
        r.velocity_out_m_s = f.velocity_out_m_s;
        r.reynolds = f.reynolds;
        r.friction_factor = f.friction_factor;
        r.minor_loss_K = f.minor_loss_K;
        results.set(c.id, std::move(r));
    }
    return results;
}

}  // namespace corvale::solver
