/*
 * Turns the final state of an unsuccessful solve into advice and checks the repairs it proposes.
 * diagnose finds the unknowns the equations leave free from the null space of the Jacobian, then
 * the contradictory inputs from the residuals, and attaches candidate edits where it can.
 * suggest_fixes runs on the finished items: it applies candidates to a clone of the project,
 * solves that and promotes the ones that work. The diagnosis relies on the layout of the unknowns,
 * three per stream: index 3s is the pressure of stream s, 3s+1 its enthalpy and 3s+2 its mass
 * flow.
 */
#include "core/solver/advisor.h"

#include "core/common/pyfloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include <Eigen/Dense>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/model/catalogue.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/property_values.h"

namespace corvale {

const char* to_text(AdviceItem::Kind kind) {
    switch (kind) {
        case AdviceItem::Kind::FreePressure: return "free_pressure";
        case AdviceItem::Kind::FreeEnthalpy: return "free_enthalpy";
        case AdviceItem::Kind::FreeMassFlow: return "free_mass_flow";
        case AdviceItem::Kind::FreeOther: return "free_other";
        case AdviceItem::Kind::Conflict: return "conflict";
    }
    return "";
}

const char* target_text(ModelEdit::Target target) {
    switch (target) {
        case ModelEdit::Target::ComponentProperty: return "component";
        case ModelEdit::Target::StreamConstraint: return "stream";
        case ModelEdit::Target::LoopMassFlow: return "loop";
    }
    return "";
}

const char* action_text(const ModelEdit& edit) { return edit.value ? "set" : "remove"; }

// An edit that throws leaves the earlier ones applied, so a caller that needs all or nothing has
// to work on a copy, as solve_edited does.
void apply_edits(Project& project, const std::vector<ModelEdit>& edits) {
    for (const ModelEdit& e : edits) {
        switch (e.target) {
            case ModelEdit::Target::ComponentProperty: {
                Component& c = project.component(e.id);
                if (e.value) c.properties[e.key] = *e.value;
                else if (c.properties.is_object()) c.properties.erase(e.key);
                break;
            }
            case ModelEdit::Target::StreamConstraint: {
                Connection& c = project.connection(e.id);
                // Constraints that are not yet an object are replaced by an empty one, so that
                // setting and removing a key both have an object to act on.
                if (!c.constraints.is_object()) c.constraints = Value::object();
                if (e.value) c.constraints[e.key] = *e.value;
                else c.constraints.erase(e.key);
                break;
            }
            case ModelEdit::Target::LoopMassFlow:
                // An edit without a value changes nothing here, and its loop id is not even looked
                // up: a nominal mass flow can be replaced but not removed.
                if (e.value) project.loop(e.id).mass_flow_kg_s = as_real(*e.value, "mass_flow_kg_s");
                break;
        }
    }
}

namespace solver {
namespace {

using Quantity = EquationRow::Quantity;

// Four significant digits, the form the user would type.
double rounded(double v) {
    // Going through text gives the double nearest to the short decimal, so exact() prints it back
    // short: 101.3249 becomes 101.3, and 123456 becomes 1.235e+05, which is 123500.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return std::strtod(buf, nullptr);
}

// For figures that are only read, such as the size of a miss. Values that go into an edit are
// printed with exact() instead, so that text and edit agree.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

// A value as the user would type it back: every digit it has, none more, so
// that a repair typed from its text is the repair that was checked and two
// inputs that differ read differently.
std::string exact(double v) { return format_number(v); }

const char* unit_of(Quantity q) {
    switch (q) {
        case Quantity::Pressure: return "kPa";
        case Quantity::Enthalpy: return "kJ/kg";
        case Quantity::MassFlow: return "kg/s";
    }
    return "";
}

// Serves in conflicts both as the threshold for a missed equation and as the divisor that makes
// misses in kPa, kJ/kg and kg/s comparable.
double tolerance_of(Quantity q, const SolverOptions& o) {
    switch (q) {
        case Quantity::Pressure: return o.pressure_tolerance_kPa;
        case Quantity::Enthalpy: return o.enthalpy_tolerance_kJ_kg;
        case Quantity::MassFlow: return o.mass_flow_tolerance_kg_s;
    }
    return 0.0;
}

const EquationModel& model_of(const Component& c) { return *kind_definition(c.kind).model; }

// Whether the component's outlet constraint offers `mode`.
bool offers_mode(const Component& c, const std::string& mode) {
    // A kind without a specification, or without an outlet_mode field, offers no mode, so the
    // answer is false and not an error.
    const ComponentSpec* spec = COMPONENT_SPECS.find(c.kind);
    const FieldSpec* field = spec ? spec->field("outlet_mode") : nullptr;
    return field && std::find(field->choices.begin(), field->choices.end(), mode) != field->choices.end();
}

// Fits a field label into the middle of a sentence. Only a leading ASCII capital changes; empty
// text and other first characters pass through.
std::string lowercase_first(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Three names give "A, B and C". Eight names with six shown give "A, B, C, D, E, F and 2 more":
// the "and" inside the loop is used only when the last name is itself shown.
std::string list_names(const std::vector<std::string>& names, std::size_t shown = 6) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

// The user input behind one residual, when there is one.
struct RowInput {
    // While false, the row counts as a balance: conflicts lists it under equations and builds no
    // repair from it.
    bool is_input = false;
    // Tells inputs apart when several rows come from the same one, and becomes the item's input
    // key, by which still_there recognises a conflict after an edit.
    std::string identity;  // "constraint:{id}:{key}", "component:{id}:{key}", "loop:{id}:mass_flow_kg_s"
    std::string label;     // "State 2 constraint P_kPa = 500", "Pump 1 outlet pressure P_out_kPa = 1000"
    ModelEdit::Target target = ModelEdit::Target::ComponentProperty;
    std::string id, key;
    // Empty for a text value or a setting left at its default. A constraint without a number
    // cannot lend its value to a component or to the loop's mass flow.
    std::optional<double> value;
    int stream = -1;  // the stream the input sets
};

std::string value_text(const Value& v) {
    if (v.is_number()) return exact(v.get<double>());
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// Finds the equation block whose range holds the row, then the place k of the row inside it: a
// block with offset 4 and size 3 covers rows 4 to 6, so row 5 gives k = 1. The block type decides
// how k leads back to a user input. A row outside the blocks, or one with no input behind it,
// comes back with is_input false.
RowInput describe_row(LoopSystem& system, int row) {
    RowInput in;
    const auto& blocks = system.blocks();
    const auto& labels = system.rows();
    const EquationBlock* block = nullptr;
    for (const EquationBlock& b : blocks)
        if (row >= b.offset && row < b.offset + b.size) block = &b;
    if (!block) return in;
    const int k = row - block->offset;
    in.label = labels[static_cast<std::size_t>(row)].label;
    switch (block->type) {
        case EquationBlock::Type::LoopMassFlow: {
            // The braces below fill RowInput in declaration order, so a new field in the struct
            // must be matched here. The stream is given as 0, but conflicts does not compare
            // streams for this target.
            const Loop& loop = *system.loop();
            in = {true, "loop:" + loop.id + ":mass_flow_kg_s", loop.name + " nominal mass flow = " +
                                                                   exact(loop.mass_flow_kg_s) + " kg/s",
                  ModelEdit::Target::LoopMassFlow, loop.id, "mass_flow_kg_s", loop.mass_flow_kg_s, 0};
            return in;
        }
        case EquationBlock::Type::Constraint: {
            const Connection& c = system.connections()[static_cast<std::size_t>(block->index)];
            // The rows are listed again from the connection and matched by position, which holds
            // only while constraint_rows gives them in the order the system used to build the
            // block. A position past the end is reported as no input.
            const std::vector<ConstraintRow> rows = constraint_rows(c);
            if (k >= static_cast<int>(rows.size())) return in;
            const std::string& key = rows[static_cast<std::size_t>(k)].key;
            const Value& value = *rows[static_cast<std::size_t>(k)].value;
            in.is_input = true;
            in.identity = "constraint:" + c.id + ":" + key;
            in.label = c.name + " constraint " + key + " = " + value_text(value);
            in.target = ModelEdit::Target::StreamConstraint;
            in.id = c.id;
            in.key = key;
            if (value.is_number()) in.value = value.get<double>();
            in.stream = block->index;
            return in;
        }
        case EquationBlock::Type::Component: {
            const Component& c = system.components()[static_cast<std::size_t>(block->index)];
            const std::string& key = labels[static_cast<std::size_t>(row)].setting;
            // A row without a setting is a balance of the component, such as one linking its
            // streams, and not something the user typed.
            if (key.empty()) return in;
            // A setting the component's mode leaves unused is no input the
            // user can act on: the row is shown as the balance it is.
            if (inactive_component_fields(c.kind, c.properties).count(key) != 0) return in;
            in.is_input = true;
            in.identity = "component:" + c.id + ":" + key;
            const auto it = c.properties.is_object() ? c.properties.find(key) : c.properties.end();
            const bool present = c.properties.is_object() && it != c.properties.end();
            // The key and value are added to the row's own label, as in "Pump 1 outlet pressure"
            // followed by "P_out_kPa = 1000". A missing property is marked as default and leaves
            // value empty.
            in.label += " " + key + (present ? " = " + value_text(*it) : " (default)");
            in.target = ModelEdit::Target::ComponentProperty;
            in.id = c.id;
            in.key = key;
            if (present && it->is_number()) in.value = it->get<double>();
            try {
                const auto [inl, outl] = system.component_edges(c);
                // The stream matters later: conflicts offers a component setting the value of a
                // constraint only if both act on the same stream. The first inlet or outlet stands
                // for the component, and -1 matches no constraint.
                if (model_of(c).setting_fixes_inlet(key)) in.stream = inl.empty() ? -1 : inl[0];
                else in.stream = outl.empty() ? -1 : outl[0];
            } catch (const LookupError&) {
                // A port without a stream: the input names no stream (stream -1).
            }
            return in;
        }
    }
    return in;
}

// Equations that miss their target beyond the tolerance, grouped when they
// share an unknown.
std::vector<AdviceItem> conflicts(LoopSystem& system, const std::vector<double>& res, const std::vector<double>& units,
                                  const std::vector<bool>& penalised, const RankAnalysis& rank,
                                  const SolverOptions& options) {
    const auto& labels = system.rows();
    std::vector<int> off;
    for (std::size_t i = 0; i < res.size() && i < labels.size(); ++i) {
        if (penalised[i]) continue;
        // Residuals are scaled; multiplying by the row's unit gives the miss in physical terms, so
        // a residual of 0.02 with a unit of 100 is a miss of 2.
        const double mismatch = std::abs(res[i] * units[i]);
        // Written as a negated comparison so that a NaN residual, which fails any comparison,
        // counts as a missed equation.
        if (!(mismatch <= tolerance_of(labels[i].quantity, options))) off.push_back(static_cast<int>(i));
    }
    if (off.empty()) return {};
    // Maps a row number back to its place in off, since the grouping below works on places in off
    // and the Jacobian gives row numbers.
    std::map<int, int> position;
    for (std::size_t i = 0; i < off.size(); ++i) position[off[i]] = static_cast<int>(i);
    std::vector<int> parent(off.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find lookup: follows parents to the root of a group and shortens the path on the way,
    // so later lookups take fewer steps.
    const auto find = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    std::vector<std::set<int>> columns(off.size());
    const auto& jac = rank.jacobian.value;
    // Walks the Jacobian column by column, one column per unknown, and joins the missed rows that
    // meet in it to the first one found there. If rows 4 and 7 share one unknown and rows 7 and 9
    // another, all three end in one group although 4 and 9 share none. Rows that hold their
    // tolerance are skipped and link nothing.
    for (Eigen::Index j = 0; j < jac.outerSize(); ++j) {
        int first = -1;
        for (Eigen::SparseMatrix<double>::InnerIterator it(jac, j); it; ++it) {
            const auto p = position.find(static_cast<int>(it.row()));
            if (p == position.end()) continue;
            columns[p->second].insert(static_cast<int>(j));
            if (first < 0) first = p->second;
            else parent[find(p->second)] = find(first);
        }
    }
    std::map<int, std::vector<int>> groups;  // root -> positions in `off`, in row order
    for (std::size_t i = 0; i < off.size(); ++i) groups[find(static_cast<int>(i))].push_back(static_cast<int>(i));

    std::vector<std::vector<int>> ordered;
    for (auto& [root, members] : groups) ordered.push_back(members);
    // The map is ordered by root, which depends on how the groups were joined. Sorting by first
    // member puts the items in row order; each group is already ascending, so front() is its
    // lowest row.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });

    const Loop& loop = *system.loop();
    const auto& connections = system.connections();
    std::vector<AdviceItem> items;
    for (const auto& members : ordered) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::Conflict;
        item.loop_id = loop.id;
        item.loop_name = loop.name;
        std::set<int> streams;
        std::vector<RowInput> inputs;
        double worst = 0.0;
        std::string worst_text;
        for (int p : members) {
            const int row = off[static_cast<std::size_t>(p)];
            // Three unknowns per stream: column 7 belongs to stream 2. The set drops repeats and
            // keeps the streams in order.
            for (int col : columns[static_cast<std::size_t>(p)]) streams.insert(col / 3);
            const RowInput in = describe_row(system, row);
            const Quantity q = labels[static_cast<std::size_t>(row)].quantity;
            const double miss = res[static_cast<std::size_t>(row)] * units[static_cast<std::size_t>(row)];
            // The worst miss is the largest in multiples of its own tolerance, not in plain
            // numbers: 2 kPa at a tolerance of 0.1 is 20 times over and outranks 5 kJ/kg at a
            // tolerance of 1.
            if (std::abs(miss) / tolerance_of(q, options) > worst) {
                worst = std::abs(miss) / tolerance_of(q, options);
                worst_text = num(std::abs(miss)) + " " + unit_of(q);
            }
            // An input behind several rows is listed once. Its further rows go to neither list,
            // because the second branch takes balances only.
            if (in.is_input && std::none_of(inputs.begin(), inputs.end(),
                                            [&](const RowInput& o) { return o.identity == in.identity; })) {
                inputs.push_back(in);
                item.inputs.push_back(in.label);
                item.input_keys.push_back(in.identity);
            } else if (!in.is_input) {
                item.equations.push_back(labels[static_cast<std::size_t>(row)].label);
            }
        }
        for (int s : streams) {
            item.streams.push_back(connections[static_cast<std::size_t>(s)].id);
            item.stream_names.push_back(connections[static_cast<std::size_t>(s)].name);
        }
        // A finished text reads like "These inputs of Loop 1 cannot hold together: A and B (linked
        // through C); the worst misses by 2 kPa." A group without an input names its equations
        // here instead, and then the linking part is left out.
        if (!item.inputs.empty()) {
            item.text = (item.inputs.size() > 1 ? "These inputs of " + loop.name + " cannot hold together: "
                                                : "This input of " + loop.name + " cannot be met: ") +
                        list_names(item.inputs, 8);
        } else {
            item.text = "These equations of " + loop.name + " cannot hold together: " + list_names(item.equations, 8);
        }
        if (!item.equations.empty() && !item.inputs.empty())
            item.text += " (linked through " + list_names(item.equations, 4) + ")";
        item.text += "; the worst misses by " + worst_text + ".";

        // Candidates: drop a stream constraint, or give a component setting the value a constraint of the
        // same quantity on the same stream asks for.
        for (const RowInput& in : inputs) {
            // Removals are added before the value changes below. The order counts, because
            // suggest_fixes stops after kMaxTriesPerItem candidates.
            if (in.target != ModelEdit::Target::StreamConstraint) continue;
            const std::string& name = connections[static_cast<std::size_t>(in.stream)].name;
            item.candidates.push_back({"Remove the " + in.key + " constraint of " + name + ".",
                                       {{ModelEdit::Target::StreamConstraint, in.id, in.key, std::nullopt}}});
        }
        for (const RowInput& in : inputs) {
            if (in.target == ModelEdit::Target::StreamConstraint) continue;
            // The stream quantity that this setting fixes, as a constraint key. An empty key means
            // no constraint can be compared with the setting, so it gets no repair of this kind.
            const std::string wanted =
                in.target == ModelEdit::Target::LoopMassFlow ? "mdot_kg_s" : stream_key_of_setting(in.key);
            if (wanted.empty()) continue;
            for (const RowInput& other : inputs) {
                if (other.target != ModelEdit::Target::StreamConstraint || other.key != wanted || !other.value) continue;
                // A component setting is paired only with a constraint on the stream it sets. The
                // loop's mass flow may take its value from a mass-flow constraint on any stream in
                // the group.
                if (in.target != ModelEdit::Target::LoopMassFlow && other.stream != in.stream) continue;
                const double v = *other.value;
                std::string owner = "the nominal mass flow of " + loop.name, unit = "kg/s";
                if (in.target == ModelEdit::Target::ComponentProperty) {
                    for (const Component& c : system.components()) {
                        if (c.id != in.id) continue;
                        const ComponentSpec* spec = COMPONENT_SPECS.find(c.kind);
                        const FieldSpec* field = spec ? spec->field(in.key) : nullptr;
                        owner = "the " + (field ? lowercase_first(field->label) : in.key) + " (" + in.key + ") of " +
                                c.name;
                        unit = field ? field->unit : "";
                    }
                }
                // The constraint wins and the setting gives way: with P_kPa = 500 on a stream and
                // a pump setting of 1000 kPa for the same stream, the edit sets the pump to 500.
                // The value is passed on unrounded, so the two inputs then agree to the last
                // digit.
                item.candidates.push_back({"Set " + owner + " to " + exact(v) + (unit.empty() ? "" : " " + unit) +
                                               " (the value of the " + other.key +
                                               " constraint of " +
                                               connections[static_cast<std::size_t>(other.stream)].name + ").",
                                           {{in.target, in.id, in.key, Value(v)}}});
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

// What the advice on one free quantity reads: the streams it moves, and the
// first of them (with its pressure and enthalpy at the final point).
struct FreeStreams {
    // The reference members point at data held by free_quantities or by the system, some of it
    // local to one pass of its loop, so a FreeStreams must not be kept beyond that pass.
    LoopSystem& system;
    const std::vector<double>& x;
    const Loop& loop;
    const std::vector<Connection>& connections;
    const std::vector<Component>& components;
    const std::map<std::string, const Component*>& by_id;  // component that feeds / is fed by each stream
    const std::vector<int>& streams;
    bool whole;          // every stream of the loop
    const std::string& where;
    const Connection& s0;
    double P0, h0;
};

// A value the search was pressed against (the floor of its box, the edge of
// the fluid's range) says where the iteration stopped, not what the model
// needs: no repair is built from it.
bool pressure_at_edge(const LoopSystem& system, double P) {
    const CountingBackend* be = system.backend();
    if (be == nullptr) return false;
    const std::optional<FluidLimits> limits = be->limits();
    // The margin is 1 percent above the floor of the search box: with a floor of 0.05 kPa,
    // pressures up to 0.0505 kPa count as the edge. A pressure below the fluid's own minimum
    // counts too.
    return P <= be->bounds_hint().P_min_kPa * 1.01 || (limits && P < limits->P_min_kPa);
}

bool temperature_at_edge(const LoopSystem& system, double T) {
    const CountingBackend* be = system.backend();
    const std::optional<FluidLimits> limits = be ? be->limits() : std::nullopt;
    // Within half a degree of either limit: for a range of 0 to 100 °C, that is 0.5 and below or
    // 99.5 and above. Without stated limits no temperature is at the edge.
    return limits && (T <= limits->T_min_C + 0.5 || T >= limits->T_max_C - 0.5);
}

void free_pressure(const FreeStreams& f, AdviceItem& item) {
    const Loop& loop = f.loop;
    const bool whole = f.whole;
    const std::string& where = f.where;
    const Connection& s0 = f.s0;
    const double P0 = f.P0;
        item.text = (whole ? "The pressure level of " + loop.name + " is not fixed"
                           : "The pressure" + where + " is not fixed") +
                    ": no component or stream sets a pressure" + (whole ? "" : " there") + ".";
        // Rounded before the edge test, so the test sees the very value that would be offered. At
        // the edge the item keeps its text but gets no candidate.
        const double v = rounded(P0);
        if (pressure_at_edge(f.system, v)) return;
        item.candidates.push_back({"Set a pressure constraint P_kPa = " + exact(v) + " kPa on " + s0.name + ".",
                                   {{ModelEdit::Target::StreamConstraint, s0.id, "P_kPa", Value(v)}}});
}

void free_mass_flow(const FreeStreams& f, AdviceItem& item) {
    LoopSystem& system = f.system;
    const Loop& loop = f.loop;
    const bool whole = f.whole;
    const std::string& where = f.where;
    const Connection& s0 = f.s0;
    const auto& connections = f.connections;
    const auto& components = f.components;
    const auto& by_id = f.by_id;
    const auto& streams = f.streams;
        item.text = (whole ? "The mass flow of " + loop.name + " is not fixed"
                           : "The mass flow" + where + " is not fixed") +
                    ": no Source, fixed heater mass flow or stream mass-flow constraint sets it";
        std::vector<std::string> open;
        for (const Component& c : components)
            if (model_of(c).boundary()) open.push_back(c.name);
        // Explains why the nominal flow the user sees in the loop does not help: it is mentioned
        // only if the system does not impose it and boundary components are present to name as the
        // reason.
        if (!system.applies_loop_mass_flow() && !open.empty())
            item.text += ", and the loop's nominal mass flow (" + exact(loop.mass_flow_kg_s) +
                         " kg/s) is not imposed because the loop holds " + list_names(open) +
                         " (a Source or Sink belongs in a loop of its own)";
        item.text += ".";
        // The proposed value is the loop's nominal mass flow, an input, and not the figure in x,
        // which nothing determines when the mass flow is free.
        const double v = loop.mass_flow_kg_s;
        item.candidates.push_back({"Set a mass-flow constraint mdot_kg_s = " + exact(v) + " kg/s on " + s0.name + ".",
                                   {{ModelEdit::Target::StreamConstraint, s0.id, "mdot_kg_s", Value(v)}}});
        for (int s : streams) {
            const auto it = by_id.find(connections[static_cast<std::size_t>(s)].to_component);
            // Looks at the component each free stream flows into, and takes the first that accepts
            // an optional fixed mass flow. One such offer is enough, hence the break below.
            if (it == by_id.end() || !model_of(*it->second).optional_fixed_mass_flow()) continue;
            item.candidates.push_back({"Set the optional fixed mass flow of " + it->second->name + " to " + exact(v) +
                                           " kg/s.",
                                       {{ModelEdit::Target::ComponentProperty, it->second->id, "mass_flow_kg_s",
                                         Value(v)}}});
            break;
        }
}

void free_enthalpy(const FreeStreams& f, AdviceItem& item) {
    LoopSystem& system = f.system;
    const auto& x = f.x;
    const Loop& loop = f.loop;
    const bool whole = f.whole;
    const std::string& where = f.where;
    const Connection& s0 = f.s0;
    const double P0 = f.P0, h0 = f.h0;
    const auto& connections = f.connections;
    const auto& by_id = f.by_id;
    const auto& streams = f.streams;
    const CountingBackend* backend = system.backend();
        std::vector<const Component*> duty;
        for (int s : streams) {
            const auto it = by_id.find(connections[static_cast<std::size_t>(s)].from_component);
            if (it == by_id.end()) continue;
            const Component& c = *it->second;
            if (!model_of(c).outlet_by_mode()) continue;
            // A component without a stored mode counts as running on "Temperature", so only an
            // explicit "Duty" puts it on the list. Looking at from_component picks devices whose
            // outlet is one of the free streams.
            const std::string mode = prop_text(c.properties, "outlet_mode", "Temperature");
            if (mode == "Duty") duty.push_back(&c);
        }
        item.text = (whole ? "The enthalpy level of " + loop.name + " is not fixed"
                           : "The enthalpy" + where + " is not fixed") +
                    ": no component or stream sets a temperature, quality or enthalpy" + (whole ? "" : " there");
        if (!duty.empty()) {
            std::vector<std::string> names;
            for (const Component* c : duty) names.push_back(c->name);
            item.text += " (" + list_names(names) + (duty.size() > 1 ? " run" : " runs") + " on a set duty)";
        }
        item.text += ".";
        // A device switched from its duty to the outlet state it reaches now.
        for (const Component* c : duty) {
            // At most two devices are offered; the constraint on the first stream is worked out
            // after them in any case.
            if (item.candidates.size() >= 2) break;
            try {
                const auto [inl, outl] = system.component_edges(*c);
                // at() throws when the component has no outlet stream, and the handler below then
                // passes over this device, as it does when the state cannot be evaluated.
                const std::size_t o = static_cast<std::size_t>(outl.at(0));
                const ThermoState st = backend->state_ph(std::max(x[3 * o], 0.05), x[3 * o + 1]);
                // In the two-phase region temperature follows from pressure and cannot fix the
                // enthalpy, so a state with a quality is held by quality and a single-phase one by
                // temperature. A two-phase outlet on a device without a Quality mode gets no
                // candidate.
                if (st.x && offers_mode(*c, "Quality")) {
                    const double q_out = std::round(std::clamp(*st.x, 0.0, 1.0) * 1000.0) / 1000.0;
                    // Mode and value travel as two edits of one suggestion; the quality alone
                    // would not take effect while the device is still in Duty mode.
                    item.candidates.push_back(
                        {"Set " + c->name + " to \"Quality\" mode with outlet quality " + exact(q_out) + ".",
                         {{ModelEdit::Target::ComponentProperty, c->id, "outlet_mode", Value("Quality")},
                          {ModelEdit::Target::ComponentProperty, c->id, "outlet_quality", Value(q_out)}}});
                } else if (!st.x && !temperature_at_edge(system, st.T_C)) {
                    const double t = rounded(st.T_C);
                    item.candidates.push_back(
                        {"Set " + c->name + " to \"Temperature\" mode with outlet temperature " + exact(t) + " °C.",
                         {{ModelEdit::Target::ComponentProperty, c->id, "outlet_mode", Value("Temperature")},
                          {ModelEdit::Target::ComponentProperty, c->id, "T_out_C", Value(t)}}});
                }
            } catch (const std::exception&) {
                // No state at its outlet: this device offers no repair.
            }
        }
        // The same choice between quality and temperature for a constraint on the first free
        // stream. Quality is kept to three decimals within 0 to 1, so 0.73249 is offered as 0.732.
        try {
            const ThermoState st = backend->state_ph(std::max(P0, 0.05), h0);
            if (st.x) {
                const double q_out = std::round(std::clamp(*st.x, 0.0, 1.0) * 1000.0) / 1000.0;
                item.candidates.push_back({"Set a quality constraint x = " + exact(q_out) + " on " + s0.name + ".",
                                           {{ModelEdit::Target::StreamConstraint, s0.id, "x", Value(q_out)}}});
            } else if (!temperature_at_edge(system, st.T_C)) {
                const double t = rounded(st.T_C);
                item.candidates.push_back({"Set a temperature constraint T_C = " + exact(t) + " °C on " + s0.name + ".",
                                           {{ModelEdit::Target::StreamConstraint, s0.id, "T_C", Value(t)}}});
            }
        } catch (const std::exception&) {
            // No state could be evaluated, so neither temperature nor quality is known. The
            // enthalpy itself is still at hand from the final point and is offered directly.
            const double v = rounded(h0);
            item.candidates.push_back({"Set an enthalpy constraint h_kJ_kg = " + exact(v) + " kJ/kg on " + s0.name + ".",
                                       {{ModelEdit::Target::StreamConstraint, s0.id, "h_kJ_kg", Value(v)}}});
        }
}

// Free quantities from the null space of the Jacobian.
std::vector<AdviceItem> free_quantities(LoopSystem& system, const std::vector<double>& x, const RankAnalysis& rank) {
    const int n = system.unknown_count();
    // The number of independent free directions: 12 unknowns and a rank of 10 leave 2. No free
    // direction, too many unknowns for the dense decomposition below, or penalty rows in the
    // analysis end the search with no items.
    const int k = n - rank.rank;
    if (k <= 0 || n == 0 || n > kMaxDiagnosedUnknowns || rank.penalty_rows > 0) return {};
    Eigen::MatrixXd a = Eigen::MatrixXd(rank.jacobian.value);
    Eigen::VectorXd column_scale = Eigen::VectorXd::Ones(n);
    for (int j = 0; j < n; ++j) {
        // Scales each column to length 1, so that an unknown's unit does not decide how much it
        // weighs. A zero column, an unknown in no equation, keeps the factor 1, which avoids a
        // division by zero.
        const double norm = a.col(j).norm();
        if (norm > 0.0) column_scale(j) = 1.0 / norm;
    }
    a = a * column_scale.asDiagonal();
    // Scaling a row leaves the null space as it is, so unlike the column scaling this step needs
    // no undoing.
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        const double norm = a.row(i).norm();
        if (norm > 0.0) a.row(i) /= norm;
    }
    // With no equations the whole space is free; one zero row gives the decomposition a matrix to
    // work on and leads to that answer.
    if (a.rows() == 0) a = Eigen::MatrixXd::Zero(1, n);
    // Singular values come in falling order, so the last k columns of V span the null space. The
    // full V is needed: with fewer rows than unknowns, the thin form lacks some of those columns.
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    // Null vectors in physical units, then relative to each unknown's size.
    Eigen::MatrixXd basis = column_scale.asDiagonal() * svd.matrixV().rightCols(k);
    for (int i = 0; i < n; ++i) {
        const int q = i % 3;
        // Movements are measured relative to the unknown's size, with a floor so that values near
        // zero do not blow up: an enthalpy of 2 kJ/kg is divided by 100, a pressure of 500 kPa by
        // 500.
        const double floor = q == 0 ? 100.0 : q == 1 ? 100.0 : 0.01;
        basis.row(i) /= std::max(std::abs(x[static_cast<std::size_t>(i)]), floor);
    }
    // The scaling above spoils orthonormality, and this restores it. Row norms then depend on the
    // null space alone and not on the vectors chosen to span it, which makes them comparable
    // between unknowns.
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(basis);
    basis = qr.householderQ() * Eigen::MatrixXd::Identity(n, k);

    constexpr double kFree = 1e-3;   // row norm of an unknown the null space moves
    constexpr double kFixed = 0.05;  // fraction of its movement left once fixed
    const int priority[3] = {1, 2, 0};  // pressure, enthalpy, mass flow: mass flow first, then pressure
    std::vector<std::pair<int, std::vector<int>>> groups;  // (representative unknown, unknowns it fixes)
    // Each pass picks the unknown that moves most, holds it fixed and continues with the null
    // space that is left, one dimension smaller. One pick therefore stands for one input the user
    // has to add.
    for (int remaining = k; remaining > 0; --remaining) {
        Eigen::VectorXd norms = basis.rowwise().norm();
        const double best = norms.maxCoeff();
        if (!(best > kFree)) break;
        int pick = -1;
        for (int i = 0; i < n; ++i) {
            // Unknowns within 1 percent of the largest movement count as tied. Among them mass
            // flow goes before pressure and pressure before enthalpy, and the lowest index wins
            // within a quantity.
            if (norms(i) < 0.99 * best) continue;
            if (pick < 0 || priority[i % 3] < priority[pick % 3]) pick = i;
        }
        // The direction in the null space that moves the picked unknown. The first column of the
        // Householder Q is this vector up to sign and the others are orthogonal to it, so the
        // basis built from those others leaves the picked unknown still.
        const Eigen::VectorXd v = basis.row(pick).transpose().normalized();
        Eigen::MatrixXd next;
        if (remaining > 1) {
            Eigen::HouseholderQR<Eigen::MatrixXd> h(v);
            const Eigen::MatrixXd q = h.householderQ();
            next = basis * q.rightCols(remaining - 1);
        } else {
            next = Eigen::MatrixXd::Zero(n, 0);
        }
        std::vector<int> fixed;
        for (int i = 0; i < n; ++i) {
            if (!(norms(i) > kFree)) continue;
            const double left = next.cols() > 0 ? next.row(i).norm() : 0.0;
            // An unknown belongs to the pick if holding the pick nearly stops it: movement falling
            // from 0.4 to 0.01 is under the limit of 0.02 and counts, a fall to 0.1 does not. In
            // the last pass nothing is left to move, so each unknown that still moved is taken.
            if (left < kFixed * norms(i)) fixed.push_back(i);
        }
        groups.emplace_back(pick, std::move(fixed));
        basis = std::move(next);
    }

    const Loop& loop = *system.loop();
    const auto& connections = system.connections();
    const auto& components = system.components();
    // Component that feeds / is fed by each stream.
    std::map<std::string, const Component*> by_id;
    for (const Component& c : components) by_id[c.id] = &c;

    std::vector<AdviceItem> items;
    for (const auto& [pick, fixed] : groups) {
        AdviceItem item;
        item.loop_id = loop.id;
        item.loop_name = loop.name;
        const int q = pick % 3;
        item.kind = q == 0 ? AdviceItem::Kind::FreePressure : q == 1 ? AdviceItem::Kind::FreeEnthalpy
                                                                    : AdviceItem::Kind::FreeMassFlow;
        std::vector<int> streams;
        // Holding one pressure may also settle enthalpies or flows, but the item names only
        // streams of the picked quantity.
        for (int i : fixed)
            if (i % 3 == q) streams.push_back(i / 3);
        // The picked stream is put in if the threshold left it out, so the list has at least one
        // entry and front() below is valid.
        if (std::find(streams.begin(), streams.end(), pick / 3) == streams.end()) streams.insert(streams.begin(), pick / 3);
        std::sort(streams.begin(), streams.end());
        for (int s : streams) {
            item.streams.push_back(connections[static_cast<std::size_t>(s)].id);
            item.stream_names.push_back(connections[static_cast<std::size_t>(s)].name);
        }
        // Each stream appears at most once in the list, so equal sizes mean the whole loop is
        // affected.
        const bool whole = streams.size() == connections.size();
        const std::string where = whole ? " of " + loop.name : " of " + list_names(item.stream_names) + " in " + loop.name;
        const int first = streams.front();
        const Connection& s0 = connections[static_cast<std::size_t>(first)];
        const double P0 = x[3 * static_cast<std::size_t>(first)], h0 = x[3 * static_cast<std::size_t>(first) + 1];

        FreeStreams f{system, x, loop, connections, components, by_id, streams, whole, where, s0, P0, h0};
        if (q == 0) free_pressure(f, item);
        else if (q == 2) free_mass_flow(f, item);
        else free_enthalpy(f, item);
        items.push_back(std::move(item));
    }
    const int traced = static_cast<int>(groups.size());
    // The search stops early when no unknown moves noticeably any more. The difference is reported
    // as a count: 3 free directions with 2 groups give "1 further degree(s) of freedom".
    if (traced < k) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::FreeOther;
        item.loop_id = loop.id;
        item.loop_name = loop.name;
        item.text = std::to_string(k - traced) + " further degree(s) of freedom of " + loop.name +
                    " could not be traced to a stream's pressure, enthalpy or mass flow.";
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<AdviceItem> diagnose(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& res,
                                 const std::vector<double>& units, const std::vector<bool>& penalised,
                                 const RankAnalysis& rank, const SolverOptions& options) {
    // Free quantities come before conflicts in the result. One loop can have both, too few inputs
    // in one place and contradictory ones in another, so the second search runs whatever the first
    // one found.
    std::vector<AdviceItem> items = free_quantities(system, x, rank);
    system.check_cancelled();
    std::vector<AdviceItem> more = conflicts(system, res, units, penalised, rank, options);
    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return items;
}

}  // namespace solver

namespace {

bool overlaps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const std::string& s : a)
        if (std::find(b.begin(), b.end(), s) != b.end()) return true;
    return false;
}

// Whether `item` (or one like it) is still among `now`.
bool still_there(const AdviceItem& item, const std::vector<AdviceItem>& now) {
    for (const AdviceItem& other : now) {
        // One shared stream or input key is enough to count as the same problem. If streams 1 and
        // 2 were free and only 2 still is, the item is still there. A conflict made of balances
        // alone has no input keys and is compared by its streams.
        if (other.kind != item.kind || other.loop_id != item.loop_id) continue;
        if (item.kind == AdviceItem::Kind::Conflict) {
            // Another conflict may touch the same streams; the inputs tell them apart.
            if (item.input_keys.empty() ? overlaps(item.streams, other.streams)
                                        : overlaps(item.input_keys, other.input_keys))
                return true;
        } else if (item.kind == AdviceItem::Kind::FreeOther || overlaps(item.streams, other.streams)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// Solves `loop_id` of a copy of `project` with `edits` applied.
SolveResult solve_edited(const Project& project, const std::string& loop_id, const std::vector<ModelEdit>& edits,
                         const SolverOptions& options, CalculationControl* control) {
    // The edits go to a clone, so the user's project stays as it is even if applying them throws
    // halfway.
    Project copy = project.clone();
    apply_edits(copy, edits);
    NetworkSolver solver(copy, loop_id, control, options);
    SolveResult again = solver.solve();
    if (again.status == SolveStatus::Cancelled) throw CalculationCancelled();
    return again;
}

}  // namespace

void suggest_fixes(const Project& project, SolveResult& result, const SolverOptions& options,
                   CalculationControl* control) {
    if (result.success) return;
    // A repair that works solves in a few iterations; one that creeps along
    // is no repair, and the search for repairs must not outlast the verdict.
    SolverOptions repair_options = options;
    // Caps and not fixed values: a stall limit of 30 becomes 10, while one of 5 stays 5.
    repair_options.stall_iterations = std::min(options.stall_iterations, 10);
    repair_options.min_trial_evaluations = std::min(options.min_trial_evaluations, 100);
    repair_options.trial_evaluations_per_unknown = std::min(options.trial_evaluations_per_unknown, 5);
    // Counted before any repair is tried. An edit counts as a partial step only if it leaves fewer
    // items in the loop than this number.
    std::map<std::string, int> items_per_loop;
    for (const AdviceItem& item : result.advice) ++items_per_loop[item.loop_id];
    // Per item, the first edit that removed the item without completing the
    // model: a step that other items' steps may complete.
    std::vector<std::optional<Suggestion>> partial(result.advice.size());
    for (std::size_t i = 0; i < result.advice.size(); ++i) {
        AdviceItem& item = result.advice[i];
        int tries = 0;
        for (const Suggestion& candidate : item.candidates) {
            // Candidates are tried in the order the diagnosis added them, and those beyond the
            // limit are neither solved nor recorded.
            if (tries++ >= kMaxTriesPerItem) break;
            if (control) control->check_cancelled();
            FixAttempt attempt{candidate, "", false};
            // An edit that cannot be applied or solved is an outcome of that one attempt: its
            // message is recorded and the next candidate still gets its turn.
            try {
                const SolveResult again = solve_edited(project, item.loop_id, candidate.edits, repair_options, control);
                attempt.outcome = to_text(again.status);
                // Only a model that then solves is repaired: a new conflict
                // or a verdict that merely changed is no repair.
                attempt.resolves = again.success;
                const bool no_conflict = std::none_of(again.advice.begin(), again.advice.end(), [](const AdviceItem& a) {
                    return a.kind == AdviceItem::Kind::Conflict;
                });
                // A partial step has to remove its own item, bring in no conflict and shorten the
                // list. In a loop missing a pressure and an enthalpy, setting the pressure leaves
                // one item of two and qualifies. The first such candidate of an item is kept.
                // Conflicts are excluded: only free quantities are completed by adding inputs.
                if (!again.success && !partial[i] && item.kind != AdviceItem::Kind::Conflict &&
                    again.status == SolveStatus::Underconstrained && no_conflict && !still_there(item, again.advice) &&
                    static_cast<int>(again.advice.size()) < items_per_loop[item.loop_id])
                    partial[i] = candidate;
            } catch (const std::exception& e) {
                attempt.outcome = std::string("Not applicable: ") + e.what();
            }
            item.tried.push_back(attempt);
        }
        for (const FixAttempt& a : item.tried)
            if (a.resolves) item.suggestions.push_back(a.fix);
    }

    // Several inputs missing from one loop: no single edit completes it, but
    // one step per item together may. They are offered only if they do.
    std::map<std::string, std::vector<std::size_t>> steps_per_loop;
    // An item that already has a working repair of its own needs no companion and is left out of
    // the joint attempt.
    for (std::size_t i = 0; i < result.advice.size(); ++i)
        if (partial[i] && result.advice[i].suggestions.empty()) steps_per_loop[result.advice[i].loop_id].push_back(i);
    for (const auto& [loop_id, steps] : steps_per_loop) {
        // A single step was already solved alone and did not complete the model, so trying it
        // again would give nothing new.
        if (steps.size() < 2) continue;
        if (control) control->check_cancelled();
        std::vector<ModelEdit> all;
        // The steps are joined in item order and solved as one set of edits; either the whole set
        // completes the model or none of it is offered.
        for (std::size_t i : steps) all.insert(all.end(), partial[i]->edits.begin(), partial[i]->edits.end());
        try {
            const SolveResult again = solve_edited(project, loop_id, all, repair_options, control);
            if (!again.success) continue;
            for (std::size_t i : steps) {
                // The attempt is found again by its sentence, since tried holds copies of the
                // candidates. This has to compare with the original text, before the closing
                // remark is added to the copy below.
                for (FixAttempt& t : result.advice[i].tried)
                    if (t.fix.text == partial[i]->text) t.resolves_together = true;
                Suggestion together = *partial[i];
                together.text += " Together with the other suggestions for " + result.advice[i].loop_name +
                                 ", this completes the model.";
                result.advice[i].suggestions.push_back(std::move(together));
            }
        } catch (const std::exception&) {
            // The steps do not combine: nothing is offered.
        }
    }
}

}  // namespace corvale
