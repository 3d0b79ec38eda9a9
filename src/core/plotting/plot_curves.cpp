/*
 * Turns a project and its solved states into drawable curves for one of four thermodynamic
 * diagrams, with axis texts and the saturation dome. build_curves works loop by loop: it orders
 * the streams, keeps those with a finite point, pairs inlet with outlet streams at each component
 * and fills the segment between them with intermediate states from the fluid backend. When fluid
 * properties fail, the dome is left empty and segments become straight lines. Saturation tables
 * live in one mutex-guarded cache shared by all calls; the diagram is not part of its key because
 * the same samples serve all four.
 */
#include "core/plotting/plot_curves.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/model/component_kinds.h"
#include "core/model/project.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"
#include "core/properties/thermo_state.h"
#include "core/solver/solve_result.h"

namespace corvale {

namespace {

enum class Diagram { Ts, Pv, Hs, Ph };

// An unknown text falls through to Ph. The public functions that take a plot type resolve it here,
// so they agree on that default.
Diagram diagram_of(const std::string& plot_type) {
    if (plot_type == "Ts") return Diagram::Ts;
    if (plot_type == "Pv") return Diagram::Pv;
    if (plot_type == "Hs") return Diagram::Hs;
    return Diagram::Ph;
}

constexpr double kMinPressure = 1e-12;  // kPa, lowest pressure on a log axis
constexpr double kMinVolume = 1e-15;    // m³/kg, lowest volume on a log axis
constexpr double kMinPathPressure = 0.05;  // kPa, lowest pressure of a process path

// Works for StateResult and ThermoState alike: both carry these five fields.
template <typename State>
PlotPoint point_of(const State& s, Diagram diagram) {
    switch (diagram) {
        case Diagram::Ts: return {s.s_kJ_kgK, s.T_C};
        // The floors keep zero or negative values drawable on a log axis. The argument order
        // matters: std::max(NaN, floor) returns NaN, which finite() later rejects, while the
        // reverse order would turn NaN into a plausible point at the floor.
        case Diagram::Pv: return {std::max(s.v_m3_kg, kMinVolume), std::max(s.P_kPa, kMinPressure)};
        case Diagram::Hs: return {s.s_kJ_kgK, s.h_kJ_kg};
        case Diagram::Ph: break;
    }
    return {s.h_kJ_kg, std::max(s.P_kPa, kMinPressure)};
}

bool finite(const PlotPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// --- saturation dome ------------------------------------------------------

std::string dome_fluid_name(const std::string& fluid) {
    // Both spellings end up under one name, so they also share one cache entry.
    if (fluid == "Carbon Dioxide" || fluid == "CarbonDioxide") return "CO2";
    return fluid;
}

// The saturated liquid and vapour along the dome's temperatures; empty when
// the fluid has no usable two-phase range. Throws CoolPropUnavailableError.
std::vector<SaturationSample> compute_saturation_table(const std::string& fluid, int n) {
    double t_triple = 0.0;
    double t_crit = 0.0;
    // An unavailable library is passed on, so the cache stores nothing and a later call can try
    // again. Other failures become an empty table, which the cache does remember.
    try {
        t_triple = coolprop_props_si("Ttriple", fluid);
        t_crit = coolprop_props_si("Tcrit", fluid);
    } catch (const CoolPropUnavailableError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
    if (!std::isfinite(t_triple) || !std::isfinite(t_crit) || !(t_crit > t_triple)) return {};
    // Both ends stay slightly inside the two-phase range. The relative margin exceeds 0.02 K only
    // when the critical temperature is above 1000 K; at the top, a critical temperature of 647 K
    // leaves a gap of about 0.0013 K.
    const double lo = t_triple + std::max(0.02, 2e-05 * t_crit);
    const double hi = t_crit * 0.999998;
    std::vector<double> temperatures(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / (n - 1);
        // Cosine spacing crowds the samples towards both ends, where the dome's top needs them to
        // look round. With n = 5 the fractions of the range are 0, 0.146, 0.5, 0.854 and 1. n must
        // be at least 2, or the division above is by zero; saturation_dome asks for 40 or more.
        temperatures[static_cast<std::size_t>(i)] = lo + (hi - lo) * (0.5 - 0.5 * std::cos(std::numbers::pi * u));
    }
    try {
        return coolprop_saturation_table(fluid, temperatures);
    } catch (const CoolPropUnavailableError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

// Tables are handed out as shared pointers to const data, so one that a caller is still reading
// survives a clear() from another thread.
class SaturationCache {
public:
    // The table for (fluid, n), computed once. Throws CoolPropUnavailableError
    // (nothing is remembered then).
    std::shared_ptr<const std::vector<SaturationSample>> table(const std::string& fluid, int n) {
        const auto key = std::make_pair(fluid, n);
        {
            // The inner scope releases the lock before the slow computation. Without it the second
            // lock below would deadlock, as std::mutex is not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = tables_.find(key); it != tables_.end()) return it->second;
        }
        // Computed outside the lock: two threads may both compute a table; the
        // results are equal and the first one stored wins.
        auto computed = std::make_shared<const std::vector<SaturationSample>>(compute_saturation_table(fluid, n));
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace leaves an existing entry alone and returns it, so threads that raced for the
        // same key end up sharing one table.
        return tables_.emplace(key, std::move(computed)).first->second;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        tables_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::shared_ptr<const std::vector<SaturationSample>>> tables_;
};

SaturationCache& saturation_cache() {
    // A function-local static is initialised once even when several threads arrive together.
    static SaturationCache cache;
    return cache;
}

bool log_x(Diagram diagram) { return diagram == Diagram::Pv; }
bool log_y(Diagram diagram) { return diagram == Diagram::Pv || diagram == Diagram::Ph; }

// The diagram point of a saturated state; false when it cannot be drawn: a
// coordinate must be finite, and positive on a logarithmic axis.
bool dome_point(const SaturationSample::Point& q, double T_K, Diagram diagram, PlotPoint& out) {
    // Unlike point_of, nothing is raised to a floor here: a point that does not fit the axis is
    // dropped, so the dome shows no false corner.
    switch (diagram) {
        case Diagram::Ts: out = {q.s_kJ_kgK, T_K - 273.15}; break;
        // A density of zero gives an infinite volume, which the finite check below refuses.
        case Diagram::Pv: out = {1.0 / q.rho_kg_m3, q.P_kPa}; break;
        case Diagram::Hs: out = {q.s_kJ_kgK, q.h_kJ_kg}; break;
        case Diagram::Ph: out = {q.h_kJ_kg, q.P_kPa}; break;
    }
    if (!finite(out)) return false;
    if (log_x(diagram) && !(out.x > 0.0)) return false;
    if (log_y(diagram) && !(out.y > 0.0)) return false;
    return true;
}

}  // namespace

std::string normalized_plot_type(const std::string& plot_type) {
    switch (diagram_of(plot_type)) {
        case Diagram::Ts: return "Ts";
        case Diagram::Pv: return "Pv";
        case Diagram::Hs: return "Hs";
        case Diagram::Ph: break;
    }
    return "Ph";
}

// The log flags come from log_x and log_y, the same functions dome_point filters with, so an axis
// and the points drawn on it cannot disagree about being logarithmic.
AxisDefinition axis_definition(const std::string& plot_type) {
    switch (diagram_of(plot_type)) {
        case Diagram::Ts:
            return {"T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]", false, false};
        case Diagram::Pv:
            return {"P-v Diagram", "Specific volume, v [m^3/kg]", "Pressure, P [kPa]", log_x(Diagram::Pv),
                    log_y(Diagram::Pv)};
        case Diagram::Hs:
            return {"h-s (Mollier) Diagram", "Entropy, s [kJ/(kg-K)]", "Enthalpy, h [kJ/kg]", false, false};
        case Diagram::Ph: break;
    }
    return {"P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", log_x(Diagram::Ph), log_y(Diagram::Ph)};
}

PlotPoint state_xy(const StateResult& state, const std::string& plot_type) {
    return point_of(state, diagram_of(plot_type));
}

PlotPoint state_xy(const ThermoState& state, const std::string& plot_type) {
    return point_of(state, diagram_of(plot_type));
}

// The result is one open line: up the liquid branch from the coldest sample to the apex, then down
// the vapour branch back to the coldest.
std::vector<PlotPoint> saturation_dome(const std::string& plot_type, const std::string& fluid, int sample_count) {
    std::shared_ptr<const std::vector<SaturationSample>> table;
    try {
        if (!coolprop_available()) return {};
        // Small requests are raised to 40 before the lookup, so asking for 10 or for 40 samples
        // uses the same cache entry.
        table = saturation_cache().table(dome_fluid_name(fluid), std::max(40, sample_count));
    } catch (const std::exception&) {
        return {};
    }
    const Diagram diagram = diagram_of(plot_type);
    std::vector<PlotPoint> liquid;
    std::vector<PlotPoint> vapour;
    liquid.reserve(table->size());
    vapour.reserve(table->size());
    for (const SaturationSample& sample : *table) {
        PlotPoint l;
        PlotPoint v;
        // A temperature is kept only if both phases can be drawn. This keeps the two branches
        // equally long and matched by index, which the apex below relies on when it averages their
        // last points.
        if (dome_point(sample.liquid, sample.T_K, diagram, l) && dome_point(sample.vapour, sample.T_K, diagram, v)) {
            liquid.push_back(l);
            vapour.push_back(v);
        }
    }
    if (liquid.size() < 4) return {};
    // CoolProp defines no quality at the critical point: both branches end at
    // their common apex.
    const PlotPoint apex{(liquid.back().x + vapour.back().x) / 2.0, (liquid.back().y + vapour.back().y) / 2.0};
    // The midpoint of the two hottest samples replaces the liquid one; the vapour one is skipped
    // when its branch is added.
    liquid.back() = apex;
    std::vector<PlotPoint> dome = std::move(liquid);
    // Walks the vapour branch backwards from its second-hottest point. With 40 usable temperatures
    // the dome has 40 + 39 = 79 points.
    dome.insert(dome.end(), std::next(vapour.rbegin()), vapour.rend());
    return dome;
}

void clear_saturation_dome_cache() { saturation_cache().clear(); }

// --- stream order ---------------------------------------------------------

namespace detail {

// Follows the flow from a start component, taking the first unused outgoing stream each time, then
// adds whatever the walk missed in list order, so each given stream appears exactly once. For A to
// B, B to C, B to D, C to E, the walk takes A-B, B-C, C-E and then B-D is appended.
std::vector<const Connection*> ordered_subset(const std::vector<const Component*>& components,
                                              const std::vector<const Connection*>& connections) {
    if (connections.empty()) return {};
    std::unordered_map<std::string, std::vector<std::size_t>> outgoing;
    std::set<std::string> entered;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        // Indices are stored in ascending order, so at a branch the stream listed first is
        // followed.
        outgoing[connections[i]->from_component].push_back(i);
        entered.insert(connections[i]->to_component);
    }
    // Only a component with an outgoing stream can start the walk: an
    // unconnected component (a decorative one, say) listed first would
    // otherwise leave every stream in list order.
    auto has_outgoing = [&](const Component* c) { return outgoing.count(c->id) != 0; };
    std::string start;
    for (const Component* c : components) {
        const KindDefinition& def = kind_definition(c->kind);
        if (def.model->boundary() && def.inputs == 0 && has_outgoing(c)) {  // a source
            start = c->id;
            break;
        }
    }
    // With no source, prefer a component that nothing flows into, so that an open chain is walked
    // from its head instead of from the middle.
    if (start.empty()) {
        for (const Component* c : components) {
            if (!entered.count(c->id) && has_outgoing(c)) {
                start = c->id;
                break;
            }
        }
    }
    // In a closed loop every component is entered, so the walk begins where the first listed
    // stream leaves.
    if (start.empty()) start = connections.front()->from_component;

    std::vector<bool> taken(connections.size(), false);
    std::vector<const Connection*> ordered;
    ordered.reserve(connections.size());
    std::string current = start;
    for (;;) {
        const auto it = outgoing.find(current);
        if (it == outgoing.end()) break;
        const auto next = std::find_if(it->second.begin(), it->second.end(), [&](std::size_t i) { return !taken[i]; });
        if (next == it->second.end()) break;
        // Each pass uses up one stream, so the walk ends even when it runs into a cycle that never
        // returns to the start.
        taken[*next] = true;
        ordered.push_back(connections[*next]);
        current = connections[*next]->to_component;
        // One full turn is enough; further branches leaving the start are picked up by the loop
        // below.
        if (current == start) break;
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (!taken[i]) ordered.push_back(connections[i]);
    }
    return ordered;
}

// Gives the points strictly between two states, without the states themselves: 4 samples yield the
// fractions 0.25, 0.5 and 0.75. The result is all or nothing, and an empty one makes the caller
// draw a straight segment.
std::vector<PlotPoint> process_interior_points(const FluidBackend* backend, const std::string& kind,
                                               const StateResult& a, const StateResult& b,
                                               const std::string& plot_type, int samples) {
    if (backend == nullptr || samples < 2) return {};
    const ProcessPath path = kind_definition(kind).path;
    if (path == ProcessPath::None) return {};
    const bool isobaric = path == ProcessPath::Isobaric;
    const bool throttle = path == ProcessPath::Isenthalpic;
    const double pa = a.P_kPa;
    const double pb = b.P_kPa;
    const double ha = a.h_kJ_kg;
    const double hb = b.h_kJ_kg;
    // The pressure ratio below is raised to a power, which needs positive, finite pressures. The
    // negated comparisons also reject NaN.
    if (!(pa > 0.0) || !(pb > 0.0) || !std::isfinite(pa) || !std::isfinite(pb)) return {};
    const Diagram diagram = diagram_of(plot_type);
    std::vector<PlotPoint> points;
    points.reserve(static_cast<std::size_t>(samples - 1));
    try {
        for (int i = 1; i < samples; ++i) {
            const double f = static_cast<double>(i) / samples;
            // An isobaric path may still lose some pressure, which is spread evenly. Other paths
            // step by equal ratios, which are equal distances on a log axis: from 100 to 1600 kPa
            // the middle point is 400 kPa, not 850.
            const double p = isobaric ? pa + (pb - pa) * f : pa * std::pow(pb / pa, f);
            // A throttle holds the inlet enthalpy at every interior point, even if the solved
            // outlet enthalpy differs slightly.
            const double h = throttle ? ha : ha + (hb - ha) * f;
            const PlotPoint point = point_of(backend->state_ph(std::max(p, kMinPathPressure), h), diagram);
            // A single undrawable point discards the whole path, since joining its neighbours
            // would suggest a shape that was not computed.
            if (!finite(point)) return {};
            points.push_back(point);
        }
    } catch (const std::exception&) {
        return {};
    }
    return points;
}

}  // namespace detail

namespace {

// Holds pointers, not copies, so it must not be used after the project's components or connections
// change.
struct LoopParts {
    std::vector<const Component*> components;
    std::vector<const Connection*> connections;  // both ends in the loop, project order
};

LoopParts loop_parts(const Project& project, const Loop& loop) {
    LoopParts parts;
    parts.components = project.components_in_loop(loop.id);
    std::set<std::string> ids;
    for (const Component* c : parts.components) ids.insert(c->id);
    for (const Connection& c : project.connections) {
        // A stream that crosses between loops belongs to neither and is therefore absent from both
        // curves.
        if (ids.count(c.from_component) && ids.count(c.to_component)) parts.connections.push_back(&c);
    }
    return parts;
}

}  // namespace

// Lists each stream of the project once: loop by loop in flow order, then those no loop claimed,
// such as streams between loops, in project order.
std::vector<const Connection*> ordered_connections(const Project& project) {
    std::vector<const Connection*> ordered;
    // Guards against listing a stream twice and tells the last pass which ones are left.
    std::set<const Connection*> appended;
    for (const Loop& loop : project.loops) {
        const LoopParts parts = loop_parts(project, loop);
        for (const Connection* c : detail::ordered_subset(parts.components, parts.connections)) {
            if (appended.insert(c).second) ordered.push_back(c);
        }
    }
    for (const Connection& c : project.connections) {
        if (appended.insert(&c).second) ordered.push_back(&c);
    }
    return ordered;
}

namespace {

// The streams at each port of the loop's components.
struct PortStreams {
    std::vector<std::vector<const Connection*>> inlets;   // by inlet port
    std::vector<std::vector<const Connection*>> outlets;  // by outlet port
};

// The (inlet, outlet) stream pairs a component of `kind` draws, given the
// streams at its ports: inlet k to outlet k when it has as many inlets as
// outlets; every inlet to outlet 0 (dashed) when it has more inlets (a
// mixer); nothing when it has more outlets (a splitter) or no inlet or outlet.
struct Process {
    const Connection* in;
    const Connection* out;
    bool dashed;
};

// A kind with two inlets and two outlets pairs the stream at inlet 1 with outlet 1, solid. One
// with two inlets and one outlet pairs it with outlet 0, dashed. Called once per inlet stream, so
// a mixer gets its lines over several calls.
std::vector<Process> processes_from(const KindDefinition& kind, const PortStreams& ports, const Connection* inlet) {
    std::vector<Process> found;
    if (kind.inputs <= 0 || kind.outputs <= 0 || kind.inputs < kind.outputs) return found;
    const bool mixing = kind.inputs > kind.outputs;
    const auto port = static_cast<std::size_t>(inlet->to_port);
    const std::size_t out_port = mixing ? 0 : port;
    // A negative port number has become a huge unsigned value by now, so this check refuses it as
    // well.
    if (port >= ports.inlets.size() || out_port >= ports.outlets.size()) return found;
    for (const Connection* out : ports.outlets[out_port]) found.push_back({inlet, out, mixing});
    return found;
}

}  // namespace

// Loops without components or without any drawable state add no curve, so a curve's position need
// not match its loop's position in the project.
std::vector<PlotCurve> build_curves(const Project& project, const SolveResult& result, const std::string& plot_type) {
    std::vector<PlotCurve> curves;
    for (const Loop& loop : project.loops) {
        const LoopParts parts = loop_parts(project, loop);
        if (parts.components.empty()) continue;

        // kept holds the drawable streams in walk order and drives the output; state_of holds the
        // same pairs for finding an outlet's state by its stream.
        std::vector<std::pair<const Connection*, const StateResult*>> kept;
        std::unordered_map<const Connection*, const StateResult*> state_of;
        for (const Connection* c : detail::ordered_subset(parts.components, parts.connections)) {
            const StateResult* state = result.states.find(c->id);
            // A state that has no point on this diagram is left out like a
            // missing one: the painter never sees NaN.
            if (state != nullptr && finite(state_xy(*state, plot_type))) {
                kept.emplace_back(c, state);
                state_of.emplace(c, state);
            }
        }
        if (kept.empty()) continue;

        std::unordered_map<std::string, const Component*> by_id;
        std::unordered_map<std::string, PortStreams> ports;
        bool has_boundary = false;
        for (const Component* c : parts.components) {
            by_id.emplace(c->id, c);
            const KindDefinition& kind = kind_definition(c->kind);
            has_boundary = has_boundary || kind.model->boundary();
            PortStreams& p = ports[c->id];
            // The port lists get their size from the kind before any stream is filed, so that a
            // port number beyond the kind's range can be recognised and ignored below.
            p.inlets.resize(static_cast<std::size_t>(std::max(kind.inputs, 0)));
            p.outlets.resize(static_cast<std::size_t>(std::max(kind.outputs, 0)));
        }
        // Files all of the loop's streams, including those without a drawable state; these are
        // skipped later when their state is looked up.
        for (const Connection* c : parts.connections) {
            PortStreams& to = ports[c->to_component];
            if (c->to_port >= 0 && static_cast<std::size_t>(c->to_port) < to.inlets.size())
                to.inlets[static_cast<std::size_t>(c->to_port)].push_back(c);
            PortStreams& from = ports[c->from_component];
            if (c->from_port >= 0 && static_cast<std::size_t>(c->from_port) < from.outlets.size())
                from.outlets[static_cast<std::size_t>(c->from_port)].push_back(c);
        }

        PlotCurve curve;
        curve.name = loop.name + " - " + loop.fluid;
        // Two states cannot enclose an area, and a loop with a boundary component is an open path,
        // so neither is marked closed.
        curve.closed = kept.size() > 2 && !has_boundary;

        FluidBackendPtr backend;
        try {
            backend = get_backend(loop.fluid);
        } catch (const std::exception&) {
            backend = nullptr;  // straight segments between the states
        }

        // Each process once, when the walk reaches its inlet stream.
        for (const auto& [inlet, state_in] : kept) {
            const auto component = by_id.find(inlet->to_component);
            if (component == by_id.end()) continue;
            const std::string& kind = component->second->kind;
            for (const Process& process : processes_from(kind_definition(kind), ports[inlet->to_component], inlet)) {
                const auto out = state_of.find(process.out);
                // A process whose outlet has no drawable state gets no segment, though its inlet
                // still appears among the curve's states.
                if (out == state_of.end()) continue;
                const StateResult& a = *state_in;
                const StateResult& b = *out->second;
                PlotSegment segment;
                segment.dashed = process.dashed;
                segment.from = a.name;
                segment.to = b.name;
                segment.points.push_back(state_xy(a, plot_type));
                // Dashed mixing lines stay straight even with a backend: they link each inlet to
                // the mixed outlet and do not trace a process path.
                if (backend && !process.dashed) {
                    const auto interior = detail::process_interior_points(backend.get(), kind, a, b, plot_type);
                    segment.points.insert(segment.points.end(), interior.begin(), interior.end());
                }
                segment.points.push_back(state_xy(b, plot_type));
                curve.segments.push_back(std::move(segment));
            }
        }
        // Points and labels are added together, so entry i of one describes entry i of the other.
        for (const auto& [conn, state] : kept) {
            curve.states.push_back(state_xy(*state, plot_type));
            curve.labels.push_back(state->name);
        }
        // Loops with the same fluid each get their own copy of the dome points, built from the one
        // cached table.
        curve.saturation = saturation_dome(plot_type, loop.fluid);
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace corvale
