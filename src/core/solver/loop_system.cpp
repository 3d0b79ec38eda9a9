#include "core/solver/loop_system.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/properties/fluids.h"
#include "core/solver/hydraulics.h"
#include "core/solver/network_solver.h"
#include "core/solver/property_values.h"

namespace corvale::solver {
namespace {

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

bool constraint_key_recognised(const std::string& key) {
    return key == "P_kPa" || key == "h_kJ_kg" || key == "T_C" || key == "s_kJ_kgK" || key == "x" ||
           key == "mdot_kg_s";
}

bool has_constraints(const Connection& c) { return c.constraints.is_object() && !c.constraints.empty(); }

std::pair<int, int> port_counts(const std::string& kind) {
    const KindDefinition& def = kind_definition(kind);
    return {def.inputs, def.outputs};
}

using Quantity = EquationRow::Quantity;

// What each residual of a component's block measures, in block order.
std::vector<EquationRow> component_rows(const Component& c, int size) {
    const KindModel model = kind_definition(c.kind).model;
    const auto row = [&](Quantity q, const std::string& what, const char* setting = "") {
        return EquationRow{q, c.name + " " + what, setting};
    };
    std::vector<EquationRow> rows;
    switch (model) {
        case KindModel::Source:
            rows = {row(Quantity::Pressure, "outlet pressure", "P_out_kPa"),
                    row(Quantity::Enthalpy, "outlet temperature", "T_out_C"),
                    row(Quantity::MassFlow, "mass flow", "mass_flow_kg_s")};
            break;
        case KindModel::Recuperator:
            rows = {row(Quantity::MassFlow, "hot-side mass balance"), row(Quantity::MassFlow, "cold-side mass balance"),
                    row(Quantity::Pressure, "hot-side pressure drop", "hot_pressure_drop_kPa"),
                    row(Quantity::Pressure, "cold-side pressure drop", "cold_pressure_drop_kPa"),
                    row(Quantity::Enthalpy, "hot-side duty", "effectiveness"),
                    row(Quantity::Enthalpy, "cold-side duty", "effectiveness")};
            break;
        case KindModel::Mixer:
            rows = {row(Quantity::MassFlow, "mass balance"),
                    row(Quantity::Pressure, "outlet pressure", "pressure_drop_kPa"),
                    row(Quantity::Enthalpy, "energy balance")};
            break;
        case KindModel::Splitter:
            rows = {row(Quantity::MassFlow, "split fraction (outlet 1)", "split_fraction"),
                    row(Quantity::MassFlow, "split fraction (outlet 2)", "split_fraction"),
                    row(Quantity::Pressure, "pressure drop (outlet 1)", "pressure_drop_kPa"),
                    row(Quantity::Pressure, "pressure drop (outlet 2)", "pressure_drop_kPa"),
                    row(Quantity::Enthalpy, "enthalpy (outlet 1)"), row(Quantity::Enthalpy, "enthalpy (outlet 2)")};
            break;
        case KindModel::Sink:
        case KindModel::Heater:
        case KindModel::Cooler:
        case KindModel::HeatExchanger:
        case KindModel::Expander:
        case KindModel::Compressor:
        case KindModel::Throttle:
        case KindModel::Pipe:
        case KindModel::Bend:
        case KindModel::Decorative: {
            std::string energy = "energy balance";
            const char* energy_setting = "";
            if (outlet_by_mode(model)) {
                std::string mode = "Temperature";
                try {
                    mode = prop_text(c.properties, "outlet_mode", "Temperature");
                } catch (const std::exception&) {
                }
                if (mode == "Duty") {
                    energy = "duty";
                    energy_setting = "duty_kW";
                } else if (mode == "Quality" && model != KindModel::HeatExchanger) {
                    energy = "outlet quality";
                    energy_setting = "outlet_quality";
                } else {
                    energy = "outlet temperature";
                    energy_setting = "T_out_C";
                }
            } else if (model == KindModel::Expander || model == KindModel::Compressor) {
                energy = "isentropic efficiency";
                energy_setting = "eta_isentropic";
            }
            const char* pressure_setting = sets_outlet_pressure(model) ? "P_out_kPa"
                                           : model == KindModel::Bend  ? "minor_loss_K"
                                           : model == KindModel::Sink || model == KindModel::Decorative
                                               ? ""
                                               : "pressure_drop_kPa";
            rows = {row(Quantity::MassFlow, "mass balance"),
                    row(Quantity::Pressure, sets_outlet_pressure(model) ? "outlet pressure" : "pressure drop",
                        pressure_setting),
                    row(Quantity::Enthalpy, energy, energy_setting)};
            if (size > 3) rows.push_back(row(Quantity::MassFlow, "fixed mass flow", "mass_flow_kg_s"));
            break;
        }
    }
    rows.resize(static_cast<std::size_t>(size), row(Quantity::Pressure, "equation"));
    return rows;
}

// Writes residual k of a block as (difference / scale) and its scale.
struct RowWriter {
    double* out;
    double* units;
    void put(int k, double difference, double scale) {
        out[k] = difference / scale;
        if (units) units[k] = scale;
    }
};

// One inlet, one outlet: mass balance, a pressure equation and an enthalpy
// equation (and a heater's optional fixed mass flow). A kind the catalogue
// lacks passes its inlet state through.
void single_stream_equations(const Component& c, const KindDefinition& def, const FluidBackend& be,
                             const std::vector<int>& in, const std::vector<int>& outl, const double* x, RowWriter& w) {
    if (in.size() != 1 || outl.size() != 1)
        throw InvalidValueError("a " + c.kind + " needs exactly one inlet and one outlet stream");
    const Value& props = c.properties;
    const EquationFallbacks& fb = def.fallbacks;
    const int i = in[0], o = outl[0];
    const double Pi = x[3 * i], hi = x[3 * i + 1], mi = x[3 * i + 2];
    const double Po = x[3 * o], ho = x[3 * o + 1], mo = x[3 * o + 2];
    const ThermoState si = be.state_ph(std::max(Pi, 0.05), hi);
    const double flow = std::max(std::abs(mi), 1e-08);
    double pressure_difference = 0.0, pressure_scale = 1.0;
    double target_h = hi;

    const auto set_pressure = [&](double pset) {
        pressure_difference = Po - pset;
        pressure_scale = p_scale(pset);
    };
    const auto drop_pressure = [&](double dp) {
        pressure_difference = Po - (Pi - dp);
        pressure_scale = p_scale(Pi);
    };
    const auto isentropic_h = [&](double pset) { return be.h_ps(pset, si.s_kJ_kgK); };
    const auto outlet_pressure = [&] { return std::max(0.05, prop_real(props, "P_out_kPa", fb.P_out_kPa)); };

    switch (def.model) {
        case KindModel::Heater:
        case KindModel::Cooler:
        case KindModel::HeatExchanger: {
            drop_pressure(std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa)));
            const std::string mode = prop_text(props, "outlet_mode", fb.outlet_mode);
            const double p_out = std::max(Po, 0.05);
            if (def.model == KindModel::HeatExchanger) {
                target_h = mode == "Duty" ? hi + prop_real(props, "duty_kW", fb.duty_kW) / flow
                                          : be.h_pt(p_out, prop_real(props, "T_out_C", fb.T_out_C));
            } else if (mode == "Duty") {
                target_h = def.model == KindModel::Heater ? hi + prop_real(props, "efficiency", fb.efficiency) *
                                                                     prop_real(props, "duty_kW", fb.duty_kW) / flow
                                                          : hi - prop_real(props, "duty_kW", fb.duty_kW) / flow;
            } else if (mode == "Quality") {
                target_h = be.h_px(p_out, prop_real(props, "outlet_quality", fb.outlet_quality));
            } else {
                target_h = be.h_pt(p_out, prop_real(props, "T_out_C", fb.T_out_C));
            }
            break;
        }
        case KindModel::Expander: {
            const double pset = outlet_pressure();
            set_pressure(pset);
            const double eta = prop_real(props, "eta_isentropic", fb.eta_isentropic);
            target_h = hi - eta * (hi - isentropic_h(pset));
            break;
        }
        case KindModel::Compressor: {
            const double pset = outlet_pressure();
            set_pressure(pset);
            const double eta = prop_real(props, "eta_isentropic", fb.eta_isentropic);
            target_h = hi + (isentropic_h(pset) - hi) / eta;
            break;
        }
        case KindModel::Throttle:
            set_pressure(outlet_pressure());
            break;
        case KindModel::Pipe: {
            drop_pressure(pipe_drop(be, Pi, hi, mi, props).value);
            const double q_loss = std::max(0.0, prop_real(props, "heat_loss_kW", fb.heat_loss_kW));
            const double dz = prop_real_or_zero(props, "elevation_change_m");
            target_h = hi - q_loss / flow - G_M_S2 * dz / 1000.0;
            break;
        }
        case KindModel::Bend:
            drop_pressure(bend_drop(be, Pi, hi, mi, props));
            break;
        case KindModel::Source:
        case KindModel::Sink:
        case KindModel::Recuperator:
        case KindModel::Mixer:
        case KindModel::Splitter:
        case KindModel::Decorative:
            drop_pressure(0.0);
            break;
    }
    w.put(0, mo - mi, m_scale(mi));
    w.put(1, pressure_difference, pressure_scale);
    w.put(2, ho - target_h, h_scale(target_h));
    if (def.model == KindModel::Heater) {
        const double mset = prop_real_or_zero(props, "mass_flow_kg_s");
        if (mset > 0.0) w.put(3, mi - mset, m_scale(mset));
    }
}

}  // namespace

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
        for (const Connection& c : project.connections)
            if (ids.count(c.from_component) && ids.count(c.to_component)) connections_.push_back(c);
    } else {
        components_ = project.components;
        connections_ = project.connections;
        if (project.loops.size() == 1) loop_ = project.loops.front();
    }
    std::erase_if(components_, [](const Component& c) { return is_decorative(c.kind); });
    if (loop_) backend_.emplace(backend ? std::move(backend) : get_backend(loop_->fluid));

    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        edge_index_[c.id] = static_cast<int>(i);
        incoming_[{c.to_component, c.to_port}] = static_cast<int>(i);
        outgoing_[{c.from_component, c.from_port}] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < components_.size(); ++i) comp_by_id_[components_[i].id] = static_cast<int>(i);

    const bool open = std::any_of(components_.begin(), components_.end(),
                                  [](const Component& c) { return is_boundary(kind_definition(c.kind).model); });
    const bool mdot_constrained = std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) {
        if (!c.constraints.is_object()) return false;
        const auto it = c.constraints.find("mdot_kg_s");
        return it != c.constraints.end() && !it->is_null();
    });
    apply_loop_mass_flow_ = loop_ && !connections_.empty() && !open && !mdot_constrained;
}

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

int LoopSystem::expected_component_equations(const Component& component) {
    switch (kind_definition(component.kind).model) {
        case KindModel::Sink:
            return 0;
        case KindModel::Splitter:
        case KindModel::Recuperator:
            return 6;
        case KindModel::Heater: {
            double fixed = 0.0;
            try {
                fixed = prop_real_or_zero(component.properties, "mass_flow_kg_s");
            } catch (const std::exception&) {
                // An unreadable value makes the block fail; its length stays that of "no fixed flow".
            }
            return fixed > 0.0 ? 4 : 3;
        }
        case KindModel::Source:
        case KindModel::Mixer:
        case KindModel::Cooler:
        case KindModel::HeatExchanger:
        case KindModel::Expander:
        case KindModel::Compressor:
        case KindModel::Throttle:
        case KindModel::Pipe:
        case KindModel::Bend:
        case KindModel::Decorative:
            return 3;
    }
    return 3;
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

const std::vector<EquationBlock>& LoopSystem::blocks() {
    if (blocks_) return *blocks_;
    std::vector<EquationBlock> blocks;
    std::vector<EquationRow> rows;
    int offset = 0;
    const auto add = [&](EquationBlock b) {
        std::sort(b.edges.begin(), b.edges.end());
        b.edges.erase(std::unique(b.edges.begin(), b.edges.end()), b.edges.end());
        b.offset = offset;
        offset += b.size;
        blocks.push_back(std::move(b));
    };
    for (std::size_t i = 0; i < components_.size(); ++i) {
        const auto [in, out] = component_edges(components_[i]);
        EquationBlock b{EquationBlock::Type::Component, static_cast<int>(i), in, expected_component_equations(components_[i]), 0};
        b.edges.insert(b.edges.end(), out.begin(), out.end());
        const auto labels = component_rows(components_[i], b.size);
        rows.insert(rows.end(), labels.begin(), labels.end());
        add(std::move(b));
    }
    if (apply_loop_mass_flow_) {
        rows.push_back({Quantity::MassFlow, loop_->name + " mass flow"});
        add({EquationBlock::Type::LoopMassFlow, 0, {0}, 1, 0});
    }
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        if (!has_constraints(c)) continue;
        int size = 0;
        for (const auto& [key, value] : c.constraints.items()) {
            bool counted = constraint_key_recognised(key);
            if (!counted) {
                // An unreadable value of an unknown key still earns its penalty.
                try {
                    to_real(value, key);
                } catch (const std::exception&) {
                    counted = true;
                }
            }
            if (!counted) continue;
            ++size;
            const Quantity q = key == "P_kPa" ? Quantity::Pressure : key == "mdot_kg_s" ? Quantity::MassFlow
                                                                                       : Quantity::Enthalpy;
            rows.push_back({q, c.name + " constraint " + key});
        }
        add({EquationBlock::Type::Constraint, static_cast<int>(i), {static_cast<int>(i)}, size, 0});
    }
    blocks_ = std::move(blocks);
    rows_ = std::move(rows);
    return *blocks_;
}

const std::vector<EquationRow>& LoopSystem::rows() {
    blocks();
    return rows_;
}

void LoopSystem::begin_evaluation() {
    check_cancelled();
    ++evaluations_;
    if (control_) {
        const auto now = std::chrono::steady_clock::now();
        if (!progress_reported_ || now - last_progress_at_ >= std::chrono::milliseconds(100)) {
            report("Solving");
            progress_reported_ = true;
        }
    }
}

void LoopSystem::tick() {
    if (!control_ || phase_.empty()) return;
    if (std::chrono::steady_clock::now() - last_progress_at_ >= std::chrono::milliseconds(100)) report(phase_);
}

std::vector<double> LoopSystem::residuals(const std::vector<double>& x, std::vector<double>* units,
                                          std::vector<bool>* penalised) {
    if (x.size() != static_cast<std::size_t>(unknown_count()))
        throw InvalidValueError("The unknown vector must hold 3 values per stream.");
    begin_evaluation();
    last_component_errors_ = {};
    const auto& all = blocks();
    const auto n = static_cast<std::size_t>(equation_count());
    std::vector<double> r(n);
    if (units) units->assign(n, 1.0);
    if (penalised) penalised->assign(n, false);
    for (const EquationBlock& b : all) {
        const bool ok = evaluate_block(b, x.data(), r.data() + b.offset, &last_component_errors_,
                                       units ? units->data() + b.offset : nullptr);
        if (!ok && penalised)
            for (int i = 0; i < b.size; ++i)
                (*penalised)[static_cast<std::size_t>(b.offset + i)] = r[static_cast<std::size_t>(b.offset + i)] ==
                                                                       kPenaltyResidual;
    }
    check_cancelled();
    return r;
}

bool LoopSystem::evaluate_jacobian_block(const EquationBlock& block, const double* x, double* out) {
    count_local_block_evaluation();
    return evaluate_block(block, x, out, nullptr);
}

bool LoopSystem::evaluate_block(const EquationBlock& block, const double* x, double* out,
                                OrderedMap<std::string>* errors, double* units) {
    switch (block.type) {
        case EquationBlock::Type::Component: {
            check_cancelled();
            const Component& c = components_[static_cast<std::size_t>(block.index)];
            try {
                evaluate_component(c, x, out, units);
            } catch (const CalculationCancelled&) {
                throw;
            } catch (const std::exception& e) {
                if (errors) errors->set(c.id, c.name + " (" + c.kind + "): " + failure_type_name(e) + ": " + e.what());
                std::fill(out, out + block.size, kPenaltyResidual);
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

bool LoopSystem::evaluate_constraints(int connection_index, const double* x, double* out, double* units) {
    check_cancelled();
    const Connection& c = connections_[static_cast<std::size_t>(connection_index)];
    const double P = x[3 * connection_index], h = x[3 * connection_index + 1], m = x[3 * connection_index + 2];
    const FluidBackend& be = *backend_;
    RowWriter w{out, units};
    bool ok = true;
    int k = 0;
    for (const auto& [key, value] : c.constraints.items()) {
        check_cancelled();
        try {
            const double v = to_real(value, key);
            if (key == "P_kPa") {
                w.put(k++, P - v, p_scale(v));
            } else if (key == "h_kJ_kg") {
                w.put(k++, h - v, h_scale(v));
            } else if (key == "T_C") {
                const double ht = be.h_pt(std::max(P, 0.05), v);
                w.put(k++, h - ht, h_scale(ht));
            } else if (key == "s_kJ_kgK") {
                const double ht = be.h_ps(std::max(P, 0.05), v);
                w.put(k++, h - ht, h_scale(ht));
            } else if (key == "x") {
                const double ht = be.h_px(std::max(P, 0.05), v);
                w.put(k++, h - ht, h_scale(ht));
            } else if (key == "mdot_kg_s") {
                w.put(k++, m - v, m_scale(v));
            }
        } catch (const CalculationCancelled&) {
            throw;
        } catch (const std::exception&) {
            if (units) units[k] = 1.0;
            out[k++] = kPenaltyResidual;
            ok = false;
        }
    }
    return ok;
}

void LoopSystem::evaluate_component(const Component& c, const double* x, double* out, double* units) {
    RowWriter w{out, units};
    const auto [in, outl] = component_edges(c);
    const Value& props = c.properties;
    const FluidBackend& be = *backend_;
    const auto P = [&](int edge) { return x[3 * edge]; };
    const auto H = [&](int edge) { return x[3 * edge + 1]; };
    const auto M = [&](int edge) { return x[3 * edge + 2]; };
    const KindDefinition& def = kind_definition(c.kind);
    const EquationFallbacks& fb = def.fallbacks;

    switch (def.model) {
        case KindModel::Sink:
            return;
        case KindModel::Source: {
            const int o = outl[0];
            const double pset = prop_real(props, "P_out_kPa", fb.P_out_kPa);
            const double hset = be.h_pt(pset, prop_real(props, "T_out_C", fb.T_out_C));
            const double mset = std::max(1e-12, prop_real(props, "mass_flow_kg_s", fb.mass_flow_kg_s));
            w.put(0, P(o) - pset, p_scale(pset));
            w.put(1, H(o) - hset, h_scale(hset));
            w.put(2, M(o) - mset, m_scale(mset));
            return;
        }
        case KindModel::Recuperator: {
            const int hi = in[0], ci = in[1], ho = outl[0], co = outl[1];
            const double dp_hot = std::max(0.0, prop_real(props, "hot_pressure_drop_kPa", fb.hot_pressure_drop_kPa));
            const double dp_cold =
                std::max(0.0, prop_real(props, "cold_pressure_drop_kPa", fb.cold_pressure_drop_kPa));
            const double q = recuperator_duty(be, P(hi), H(hi), M(hi), P(ci), H(ci), M(ci), props);
            const double hot_target = H(hi) - q / std::max(std::abs(M(hi)), 1e-08);
            const double cold_target = H(ci) + q / std::max(std::abs(M(ci)), 1e-08);
            w.put(0, M(ho) - M(hi), m_scale(M(hi)));
            w.put(1, M(co) - M(ci), m_scale(M(ci)));
            w.put(2, P(ho) - (P(hi) - dp_hot), p_scale(P(hi)));
            w.put(3, P(co) - (P(ci) - dp_cold), p_scale(P(ci)));
            w.put(4, H(ho) - hot_target, h_scale(hot_target));
            w.put(5, H(co) - cold_target, h_scale(cold_target));
            return;
        }
        case KindModel::Mixer: {
            const int a = in[0], b = in[1], o = outl[0];
            const double dp = std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
            const double target_p = std::min(P(a), P(b)) - dp;
            w.put(0, M(o) - M(a) - M(b), m_scale(M(o)));
            w.put(1, P(o) - target_p, p_scale(target_p));
            // Per kg/s of outlet flow, so that the mismatch reads in kJ/kg.
            out[2] = (H(o) * M(o) - H(a) * M(a) - H(b) * M(b)) / std::max(1000.0, std::abs(H(o) * M(o)));
            if (units) units[2] = std::max(1000.0, std::abs(H(o) * M(o))) / std::max(std::abs(M(o)), 1e-08);
            return;
        }
        case KindModel::Splitter: {
            const int i = in[0], o1 = outl[0], o2 = outl[1];
            const double frac = std::clamp(prop_real(props, "split_fraction", fb.split_fraction), 0.0, 1.0);
            const double dp = std::max(0.0, prop_real(props, "pressure_drop_kPa", fb.pressure_drop_kPa));
            w.put(0, M(o1) - frac * M(i), m_scale(M(i)));
            w.put(1, M(o2) - (1.0 - frac) * M(i), m_scale(M(i)));
            w.put(2, P(o1) - (P(i) - dp), p_scale(P(i)));
            w.put(3, P(o2) - (P(i) - dp), p_scale(P(i)));
            w.put(4, H(o1) - H(i), h_scale(H(i)));
            w.put(5, H(o2) - H(i), h_scale(H(i)));
            return;
        }
        case KindModel::Heater:
        case KindModel::Cooler:
        case KindModel::HeatExchanger:
        case KindModel::Expander:
        case KindModel::Compressor:
        case KindModel::Throttle:
        case KindModel::Pipe:
        case KindModel::Bend:
        case KindModel::Decorative:
            single_stream_equations(c, def, be, in, outl, x, w);
            return;
    }
}

}  // namespace corvale::solver
