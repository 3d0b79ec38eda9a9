#pragma once
// Cycle curves for the property diagrams (T-s, P-v, P-h, h-s): turns a
// project and its solve result into one curve per fluid loop, with the process
// of every component from its inlet states to its outlet states, the state
// markers and the saturation dome of the loop's fluid. Plain computations with
// no display; the plot widget only paints what these functions return.
//
// Diagram kinds are passed as a key (`plot_type`): "Ts", "Pv", "Hs" or "Ph".
// Any other key is treated as "Ph".
//
// Coordinates are in the units of the results: T in °C, s in kJ/(kg·K),
// h in kJ/kg, P in kPa, v in m³/kg. On logarithmic axes values are clamped to
// be positive (P >= 1e-12, v >= 1e-15), so a point handed to the painter is
// always drawable; points that cannot be computed are left out, never NaN.
//
// Threads: every function may be called from any thread. The saturation
// domes are remembered per fluid (one small table per fluid, guarded by a
// mutex); the answer is the same as a fresh computation.

#include <string>
#include <vector>

namespace corvale {

class Project;
struct Component;
struct Connection;
struct SolveResult;
struct StateResult;
struct ThermoState;
class FluidBackend;

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PlotPoint&) const = default;
};

// What one component does to one stream on a diagram: the line from an
// inlet state to an outlet state.
struct PlotSegment {
    std::vector<PlotPoint> points;  // the inlet state, the process path, the outlet state
    bool dashed = false;            // a mixing: no path of its own, drawn as a dashed line
    std::string from;               // name of the inlet state
    std::string to;                 // name of the outlet state
    bool operator==(const PlotSegment&) const = default;
};

// One fluid loop on one diagram, or one line of a sweep plot.
struct PlotCurve {
    std::string name;                 // legend text "{loop name} - {loop fluid}"
    std::vector<PlotPoint> cycle;     // a plain polyline (sweep plots); empty on property diagrams
    std::vector<PlotSegment> segments;  // property diagrams: one per component process, in
                                        // stream order; a segment that starts where the one
                                        // before ends continues its line
    std::vector<PlotPoint> states;    // one marker per state, first state not repeated; none
                                      // when empty
    std::vector<std::string> labels;  // state names, parallel to `states`
    bool closed = false;              // a closed cycle (three or more states, no source or sink)
    std::vector<PlotPoint> saturation;  // dome polyline, liquid side up to the apex and down
                                        // the vapour side; empty when there is none
};

struct AxisDefinition {
    std::string title;    // "T-s Diagram"
    std::string x_label;  // "Entropy, s [kJ/(kg-K)]"
    std::string y_label;  // "Temperature, T [deg C]"
    bool log_x = false;
    bool log_y = false;
    bool operator==(const AxisDefinition&) const = default;
};

inline constexpr int DOME_SAMPLE_COUNT = 180;  // temperatures along the dome
inline constexpr int PROCESS_SAMPLES = 24;     // a process path has PROCESS_SAMPLES - 1 interior points

// "Ts", "Pv" or "Hs" as given; "Ph" for every other key.
std::string normalized_plot_type(const std::string& plot_type);

// Title, axis labels and axis scales of a diagram kind.
AxisDefinition axis_definition(const std::string& plot_type);

// The diagram point of one state: T-s (s, T), P-v (max(v, 1e-15), max(P, 1e-12)),
// h-s (s, h), P-h (h, max(P, 1e-12)).
PlotPoint state_xy(const StateResult& state, const std::string& plot_type);
PlotPoint state_xy(const ThermoState& state, const std::string& plot_type);

// The saturation dome of `fluid` (a loop's fluid name; "Carbon Dioxide" and
// "CarbonDioxide" mean CoolProp's "CO2") on a diagram: max(40, sample_count)
// temperatures from Ttriple + max(0.02, 2e-5·Tcrit) to 0.999998·Tcrit, cosine
// spaced towards both ends; the liquid branch up to the apex (the midpoint of
// the two highest points) and the vapour branch back down. Always from
// CoolProp, whatever model solved the loop. Empty when CoolProp is not
// loaded, does not know the fluid, has no two-phase region for it, or fewer
// than 4 temperatures give a valid pair of points. Never throws.
std::vector<PlotPoint> saturation_dome(const std::string& plot_type, const std::string& fluid,
                                       int sample_count = DOME_SAMPLE_COUNT);

// Forgets the remembered domes (benchmarks of the cold path; tests).
void clear_saturation_dome_cache();

// Every connection of the project in stream order, loop by loop (loops in
// project order), then the connections not in any one loop, in project order.
// Pointers point into project.connections.
std::vector<const Connection*> ordered_connections(const Project& project);

// One curve per loop that has components and at least one solved state, in
// loop order; possibly empty. Each component draws its own processes, from
// each inlet state to its outlet state: a component with as many inlets as
// outlets joins inlet k to outlet k along its kind's path (a recuperator's two
// sides, every one-in-one-out device); a mixer (more inlets than outlets)
// draws a dashed straight line from each inlet to its outlet; a splitter (more
// outlets than inlets), a source and a sink draw nothing. No line joins two
// states that no component joins. Segments follow the streams: those of the
// component entered by the first stream of the walk (detail::ordered_subset)
// first, so a simple loop is one unbroken line around the cycle.
// Never throws for a bad model or result: states the result lacks (or whose
// point is not finite) are left out with the processes that touch them, a
// fluid with no property model gives straight segments, a fluid without a
// dome an empty `saturation`.
std::vector<PlotCurve> build_curves(const Project& project, const SolveResult& result,
                                    const std::string& plot_type);

namespace detail {

// The connections in stream order: a walk from the start component (the first
// "Source" with an outgoing stream, else the first component with an outgoing
// stream that no stream enters, else the first stream's upstream component),
// at each component along its first outgoing stream not yet taken, until it
// returns to the start or finds no way on; then every stream not walked, in
// the given order. At a splitter the walk takes the outlet stream listed
// first; the other branch follows after the walk.
std::vector<const Connection*> ordered_subset(const std::vector<const Component*>& components,
                                              const std::vector<const Connection*>& connections);

// Interior points (end states excluded) of the process of a component of
// `kind` from state a to state b, at f = i / samples for i = 1 .. samples - 1,
// by the kind's process path (component_kinds.h):
//   isobaric (heat exchangers, pipes, bends): P and h linear in f;
//   isenthalpic (throttle): h constant, P geometric (Pa·(Pb/Pa)^f);
//   machine (pumps, compressors, turbines, nozzles, diffusers): P geometric, h linear;
// pressures not below 0.05 kPa. Other kinds, a null backend, an end pressure
// <= 0, or any evaluation that fails or gives a non-finite point: no points.
std::vector<PlotPoint> process_interior_points(const FluidBackend* backend, const std::string& kind,
                                               const StateResult& a, const StateResult& b,
                                               const std::string& plot_type, int samples = PROCESS_SAMPLES);

}  // namespace detail

}  // namespace corvale
