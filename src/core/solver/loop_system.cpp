/*
 * Turns a set of connected components into a square-bracketed system of scaled residuals that a
 * solver can drive to zero. The constructor fixes the scope and builds port lookup maps; blocks()
 * then lays out the equations once and caches the layout, and residuals() walks that layout and
 * writes each block at its offset. A block that cannot be evaluated yields penalty values instead
 * of ending the solve. validate_topology() belongs before any of this, because the layout throws
 * on a port without a stream. Evaluation also needs a loop, since the property backend exists only
 * with one.
 */
#include "core/solver/loop_system.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/properties/fluids.h"
#include "core/model/hydraulics.h"
#include "core/solver/network_solver.h"
#include "core/model/property_values.h"

namespace corvale::solver {
namespace {

// The first match wins, so a derived class has to be tested before its base: std::out_of_range and
// std::domain_error both derive from std::logic_error and would otherwise be reported as
// LogicError.
std::string failure_type_name(const std::exception& e) {
    if (dynamic_cast<const CrossLoopConnectionError*>(&e)) return "CrossLoopConnectionError";
    if (dynamic_cast<const InvalidValueError*>(&e)) return "InvalidValueError";
    if (dynamic_cast<const LookupError*>(&e)) return "LookupError";
    if (dynamic_cast<const CorvaleError*>(&e)) return "CorvaleError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "OutOfRange";
    if (dynamic_cast<const std::domain_error*>(&e)) return "DomainError";
    if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
    if (dynamic_cast<const std::logic_error*>(&e)) return "LogicError";
    return "Error";
}

bool has_constraints(const Connection& c) { return c.constraints.is_object() && !c.constraints.empty(); }

std::pair<int, int> port_counts(const std::string& kind) {
    const KindDefinition& def = kind_definition(kind);
    return {def.inputs, def.outputs};
}

}  // namespace

// evaluate_constraints() calls this again at every evaluation and numbers its residuals by
// position, so the result must keep the same length and order as when blocks() sized the block.
std::vector<ConstraintRow> constraint_rows(const Connection& c) {
    std::vector<ConstraintRow> rows;
    if (!c.constraints.is_object()) return rows;
    for (const auto& [key, value] : c.constraints.items()) {
        const bool recognised = key == "P_kPa" || key == "h_kJ_kg" || key == "T_C" || key == "s_kJ_kgK" ||
                                key == "x" || key == "mdot_kg_s";
        if (!recognised) {
            // An unreadable value of an unknown key still earns its penalty.
            try {
                to_real(value, key);
                // The value reads as a number, so the unknown key adds no row.
                continue;
            } catch (const InvalidValueError&) {
            }
        }
        // Temperature, entropy and quality count as enthalpy rows because evaluate_constraints()
        // converts each to a target enthalpy and compares that with the stream's h.
        const RowQuantity q = key == "P_kPa"       ? RowQuantity::Pressure
                              : key == "mdot_kg_s" ? RowQuantity::MassFlow
                                                   : RowQuantity::Enthalpy;
        // The row points into the connection's own constraint map, so it must not outlive the
        // connection or a change to that map.
        rows.push_back({key, &value, q});
    }
    return rows;
}

LoopSystem::LoopSystem(const Project& project, const std::optional<std::string>& loop_id,
                       CalculationControl* control, FluidBackendPtr backend)
    : control_(control) {
    if (loop_id) {
        loop_ = project.loop(*loop_id);
        std::set<std::string> ids;
        for (const Component* c : project.components_in_loop(*loop_id)) {
            components_.push_back(*c);
            ids.insert(c->id);
        }
        // A stream with only one end in the loop is left out, along with its three unknowns.
        for (const Connection& c : project.connections)
            if (ids.count(c.from_component) && ids.count(c.to_component)) connections_.push_back(c);
    } else {
        components_ = project.components;
        connections_ = project.connections;
        // With no loop or several, loop_ stays empty and no backend is created; such a system
        // serves for topology checks but not for evaluation.
        if (project.loops.size() == 1) loop_ = project.loops.front();
    }
    // Must come before comp_by_id_ is filled, since that map stores positions in components_. A
    // stream attached to a removed component stays in connections_ and is reported by
    // validate_topology().
    std::erase_if(components_, [](const Component& c) { return is_decorative(c.kind); });
    if (loop_) backend_.emplace(backend ? std::move(backend) : get_backend(loop_->fluid));

    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        // Ports map to stream indices, the same indices that place a stream's unknowns at 3i to
        // 3i+2. If two streams name one port, the later index replaces the earlier.
        incoming_[{c.to_component, c.to_port}] = static_cast<int>(i);
        outgoing_[{c.from_component, c.from_port}] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < components_.size(); ++i) comp_by_id_[components_[i].id] = static_cast<int>(i);

    const bool open = std::any_of(components_.begin(), components_.end(),
                                  [](const Component& c) { return kind_definition(c.kind).model->boundary(); });
    const bool mdot_constrained = std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) {
        if (!c.constraints.is_object()) return false;
        const auto it = c.constraints.find("mdot_kg_s");
        return it != c.constraints.end() && !it->is_null();
    });
    // The loop's nominal flow becomes an equation only in a closed loop where nothing else sets
    // the flow level. A boundary component or a non-null mdot_kg_s constraint switches it off, so
    // the flow is not prescribed twice.
    apply_loop_mass_flow_ = loop_ && !connections_.empty() && !open && !mdot_constrained;
}

// Clearing progress_reported_ makes the next evaluation report at once. The block layout and the
// backend's property call count are kept.
void LoopSystem::reset_counters() {
    evaluations_ = 0;
    local_block_evaluations_ = 0;
    progress_reported_ = false;
}

std::vector<std::string> LoopSystem::validate_topology() {
    if (components_.empty()) return {"Add at least one component."};
    if (connections_.empty()) return {"Add at least one state connection."};
    std::vector<std::string> issues;
    for (const Connection& c : connections_) {
        check_cancelled();
        const auto from = comp_by_id_.find(c.from_component);
        const auto to = comp_by_id_.find(c.to_component);
        if (from == comp_by_id_.end() || to == comp_by_id_.end()) {
            issues.push_back(c.name + " references a missing component.");
            // The port checks below index components_ through both lookups, so they cannot run
            // when either one failed.
            continue;
        }
        if (c.from_port < 0 || c.from_port >= port_counts(components_[from->second].kind).second)
            issues.push_back(c.name + " uses an invalid outlet port.");
        if (c.to_port < 0 || c.to_port >= port_counts(components_[to->second].kind).first)
            issues.push_back(c.name + " uses an invalid inlet port.");
    }
    for (const Component& comp : components_) {
        check_cancelled();
        const auto [inputs, outputs] = port_counts(comp.kind);
        for (int p = 0; p < inputs; ++p)
            if (!incoming_.count({comp.id, p}))
                issues.push_back(comp.name + ": inlet " + std::to_string(p + 1) + " is not connected.");
        for (int p = 0; p < outputs; ++p)
            if (!outgoing_.count({comp.id, p}))
                issues.push_back(comp.name + ": outlet " + std::to_string(p + 1) + " is not connected.");
    }
    return issues;
}

// Uses the same rows() call as blocks(), so the count agrees with the block's size and may depend
// on the component's settings.
int LoopSystem::expected_component_equations(const Component& component) {
    return static_cast<int>(kind_definition(component.kind).model->rows(component.properties).size());
}

std::pair<std::vector<int>, std::vector<int>> LoopSystem::component_edges(const Component& component) const {
    const auto [inputs, outputs] = port_counts(component.kind);
    std::pair<std::vector<int>, std::vector<int>> edges;
    for (int p = 0; p < inputs; ++p) {
        const auto it = incoming_.find({component.id, p});
        if (it == incoming_.end())
            throw LookupError(component.name + ": inlet " + std::to_string(p + 1) + " is not connected.");
        edges.first.push_back(it->second);
    }
    for (int p = 0; p < outputs; ++p) {
        const auto it = outgoing_.find({component.id, p});
        if (it == outgoing_.end())
            throw LookupError(component.name + ": outlet " + std::to_string(p + 1) + " is not connected.");
        edges.second.push_back(it->second);
    }
    return edges;
}

// Offsets are running sums of block sizes. Components with 3 and 2 rows, a loop mass-flow row and
// a stream with 2 constraints start at 0, 3, 5 and 6, giving 8 equations. Layout and labels are
// built in locals and stored together at the end, so an exception from component_edges() leaves no
// half-built cache.
const std::vector<EquationBlock>& LoopSystem::blocks() {
    if (blocks_) return *blocks_;
    std::vector<EquationBlock> blocks;
    std::vector<EquationRow> rows;
    int offset = 0;
    const auto add = [&](EquationBlock b) {
        // std::unique drops only adjacent repeats, hence the sort. A stream that leaves and
        // re-enters the same component, as in {4, 1, 4}, becomes {1, 4} and is perturbed once per
        // unknown.
        std::sort(b.edges.begin(), b.edges.end());
        b.edges.erase(std::unique(b.edges.begin(), b.edges.end()), b.edges.end());
        b.offset = offset;
        offset += b.size;
        blocks.push_back(std::move(b));
    };
    for (std::size_t i = 0; i < components_.size(); ++i) {
        const auto [in, out] = component_edges(components_[i]);
        const Component& c = components_[i];
        const std::vector<RowSpec> specs = kind_definition(c.kind).model->rows(c.properties);
        // The final 0 is a placeholder; add() sets the real offset.
        EquationBlock b{EquationBlock::Type::Component, static_cast<int>(i), in, static_cast<int>(specs.size()), 0};
        b.edges.insert(b.edges.end(), out.begin(), out.end());
        for (const RowSpec& spec : specs) rows.push_back({spec.quantity, c.name + " " + spec.what, spec.setting});
        add(std::move(b));
    }
    if (apply_loop_mass_flow_) {
        rows.push_back({RowQuantity::MassFlow, loop_->name + " mass flow"});
        // Edge 0 matches evaluate_block(), which reads x[2], the mass flow of the first stream.
        // The constructor enables this row only when there is at least one stream.
        add({EquationBlock::Type::LoopMassFlow, 0, {0}, 1, 0});
    }
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        if (!has_constraints(c)) continue;
        const std::vector<ConstraintRow> constrained = constraint_rows(c);
        for (const ConstraintRow& row : constrained) rows.push_back({row.quantity, c.name + " constraint " + row.key});
        // The size can be 0 when the stream has only ignored keys; the next block then starts at
        // the same offset.
        add({EquationBlock::Type::Constraint, static_cast<int>(i), {static_cast<int>(i)},
             static_cast<int>(constrained.size()), 0});
    }
    blocks_ = std::move(blocks);
    rows_ = std::move(rows);
    return *blocks_;
}

const std::vector<EquationRow>& LoopSystem::rows() {
    // Called for its side effect: it fills rows_ on first use.
    blocks();
    return rows_;
}

void LoopSystem::begin_evaluation() {
    check_cancelled();
    ++evaluations_;
    if (control_) {
        const auto now = std::chrono::steady_clock::now();
        // The first evaluation after a reset reports immediately, later ones at most every 100 ms.
        // report() restarts that interval, which tick() shares.
        if (!progress_reported_ || now - last_progress_at_ >= std::chrono::milliseconds(100)) {
            report("Solving");
            progress_reported_ = true;
        }
    }
}

void LoopSystem::tick() {
    // phase_ is empty until something has been reported, so there is nothing to repeat yet.
    if (!control_ || phase_.empty()) return;
    if (std::chrono::steady_clock::now() - last_progress_at_ >= std::chrono::milliseconds(100)) report(phase_);
}

std::vector<double> LoopSystem::residuals(const std::vector<double>& x, std::vector<double>* units,
                                          std::vector<bool>* penalised) {
    if (x.size() != static_cast<std::size_t>(unknown_count()))
        throw InvalidValueError("The unknown vector must hold 3 values per stream.");
    begin_evaluation();
    // Errors describe the latest full evaluation only, so those from an earlier x are dropped
    // first.
    last_component_errors_ = {};
    const auto& all = blocks();
    const auto n = static_cast<std::size_t>(equation_count());
    std::vector<double> r(n);
    if (units) units->assign(n, 1.0);
    if (penalised) penalised->assign(n, false);
    for (const EquationBlock& b : all) {
        const bool ok = evaluate_block(b, x.data(), r.data() + b.offset, &last_component_errors_,
                                       units ? units->data() + b.offset : nullptr);
        // In a constraint block one row can fail while its neighbours hold real residuals, so a
        // failed block is not flagged wholesale. Each entry is compared with penalty_, which was
        // stored unchanged, making exact equality reliable for finding it.
        if (!ok && penalised)
            for (int i = 0; i < b.size; ++i)
                (*penalised)[static_cast<std::size_t>(b.offset + i)] = r[static_cast<std::size_t>(b.offset + i)] ==
                                                                       penalty_;
    }
    check_cancelled();
    return r;
}

// Passes no error map, so probing a shifted x leaves last_component_errors() as the last
// residuals() call set it. `out` starts at the block's own first residual, not at its offset in
// the full vector.
bool LoopSystem::evaluate_jacobian_block(const EquationBlock& block, const double* x, double* out) {
    count_local_block_evaluation();
    return evaluate_block(block, x, out, nullptr);
}

bool LoopSystem::evaluate_block(const EquationBlock& block, const double* x, double* out,
                                OrderedMap<std::string>* errors, double* units) {
    switch (block.type) {
        case EquationBlock::Type::Component: {
            // Kept outside the try, so that a cancellation raised here is not turned into a
            // penalty.
            check_cancelled();
            const Component& c = components_[static_cast<std::size_t>(block.index)];
            try {
                evaluate_component(c, x, out, units);
            } catch (const std::exception& e) {
                if (errors) errors->set(c.id, c.name + " (" + c.kind + "): " + failure_type_name(e) + ": " + e.what());
                // The model may have written some rows before throwing. Overwriting the whole
                // block keeps partial results from mixing with penalties, and a unit of 1 replaces
                // any scale already written.
                std::fill(out, out + block.size, penalty_);
                if (units) std::fill(units, units + block.size, 1.0);
                return false;
            }
            return true;
        }
        case EquationBlock::Type::LoopMassFlow: {
            const double target = loop_->mass_flow_kg_s;
            RowWriter{out, units}.put(0, x[2] - target, m_scale(target));
            return true;
        }
        case EquationBlock::Type::Constraint:
            return evaluate_constraints(block.index, x, out, units);
    }
    return true;
}

// Each constraint succeeds or fails alone: an unreadable T_C puts a penalty in its own row while a
// P_kPa row beside it keeps its real mismatch. Failures are not recorded by name, only signalled
// by the return value.
bool LoopSystem::evaluate_constraints(int connection_index, const double* x, double* out, double* units) {
    check_cancelled();
    const Connection& c = connections_[static_cast<std::size_t>(connection_index)];
    const double P = x[3 * connection_index], h = x[3 * connection_index + 1], m = x[3 * connection_index + 2];
    const FluidBackend& be = *backend_;
    RowWriter w{out, units};
    bool ok = true;
    int k = 0;
    for (const ConstraintRow& row : constraint_rows(c)) {
        check_cancelled();
        const std::string& key = row.key;
        try {
            const double v = to_real(*row.value, key);
            if (key == "P_kPa") {
                w.put(k, P - v, p_scale(v));
            } else if (key == "h_kJ_kg") {
                w.put(k, h - v, h_scale(v));
            } else if (key == "T_C") {
                // The target enthalpy follows the current pressure, so this row depends on both P
                // and h. The floor keeps property calls at positive pressure: at P = -3 the lookup
                // uses 0.05 kPa, while a P_kPa row still sees -3.
                const double ht = be.h_pt(std::max(P, 0.05), v);
                w.put(k, h - ht, h_scale(ht));
            } else if (key == "s_kJ_kgK") {
                const double ht = be.h_ps(std::max(P, 0.05), v);
                w.put(k, h - ht, h_scale(ht));
            } else if (key == "x") {
                const double ht = be.h_px(std::max(P, 0.05), v);
                w.put(k, h - ht, h_scale(ht));
            } else {
                // Only mdot_kg_s gets here. An unknown key has a row only because its value is
                // unreadable, so to_real() throws before the key is compared.
                w.put(k, m - v, m_scale(v));
            }
        } catch (const std::exception&) {
            if (units) units[k] = 1.0;
            out[k] = penalty_;
            ok = false;
        }
        // Advances after a failure too, keeping later rows at the positions blocks() labelled.
        ++k;
    }
    return ok;
}

// The model must write its rows in the order its rows() lists them, because blocks() takes labels
// and size from there. It receives the full unknown vector and finds its streams through the
// port-ordered indices.
void LoopSystem::evaluate_component(const Component& c, const double* x, double* out, double* units) {
    RowWriter w{out, units};
    const auto [in, outl] = component_edges(c);
    const KindDefinition& def = kind_definition(c.kind);
    def.model->equations(ComponentView{c, def, *backend_, in, outl, x}, w);
}

}  // namespace corvale::solver
