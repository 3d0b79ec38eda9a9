#pragma once
// Parametric sweep: vary one numeric input of a project over a list of
// values, solve an independent clone of the project at every value and record
// chosen result figures. The physics is entirely NetworkSolver's; this file
// only describes the sweep, runs it and writes its CSV form.
//
// Units are those of the model: the parameter value is written into the
// project as it stands (kPa, °C, kg/s, ...), outputs are read from the solve
// result as they stand (kW, fractions, ...).

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvale {

class Project;
class CalculationControl;
struct SolveResult;

// "No value" throughout the sweep records.
inline constexpr double SWEEP_NAN = std::numeric_limits<double>::quiet_NaN();

// One sweepable input of a project.
struct SweepParameter {
    std::string target;     // "component", "connection" or "loop"
    std::string target_id;  // id of that component, connection or loop
    std::string key;        // property key, constraint key or loop field ("mass_flow_kg_s")
    std::string label;      // shown to the user
    std::string unit;       // may be empty

    // Writes `value` as a real into `project`. InvalidValueError
    // "Unknown sweep target: {target}" for any other target; LookupError for an
    // id the project does not hold; InvalidValueError for a loop field other
    // than mass_flow_kg_s.
    void apply(Project& project, double value) const;

    // The input's present value as a real; nullopt when the id or key is
    // missing or the stored value is not a number (texts, booleans).
    std::optional<double> current_value(const Project& project) const;

    bool operator==(const SweepParameter&) const = default;
};

// One figure recorded at every sweep point.
struct SweepOutput {
    std::string source;  // "summary", "state" (StateResult of connection ref_id) or
                         // "component" (ComponentResult of component ref_id)
    std::string ref_id;  // empty for summary outputs
    std::string field;   // summary key or result field name ("T_C", "work_kW")
    std::string label;
    std::string unit;

    // "{source}:{ref_id}:{field}", e.g. "summary::net_work_kW". Identifies the
    // output in SweepPoint::outputs.
    std::string key() const;

    // The figure from a solve result; SWEEP_NAN when `result` is null or not
    // successful, when the figure is missing or has no value (an absent vapour
    // quality), for a text field and for an unknown source.
    double extract(const SolveResult* result) const;

    bool operator==(const SweepOutput&) const = default;
};

struct SweepPoint {
    double value = SWEEP_NAN;  // parameter value
    bool success = false;
    std::string status;
    std::map<std::string, double> outputs;  // SweepOutput::key() -> figure, SWEEP_NAN for none
    std::string message;
};

struct SweepResult {
    SweepParameter parameter;
    std::vector<SweepOutput> outputs;
    std::vector<SweepPoint> points;  // finished points only, in value order
    bool cancelled = false;
    std::optional<std::size_t> requested_count;

    std::size_t success_count() const;

    // (parameter value, output value) of every successful point whose figure
    // for `output` is a number; failed points and missing figures are skipped
    // so that a plot never shows a gap as zero.
    std::vector<std::pair<double, double>> series(const SweepOutput& output) const;
};

// `num` is truncated towards zero; n <= 0 gives nothing, n == 1 gives
// {start}, otherwise start + i*(stop-start)/(n-1) for i = 0..n-1 (the last
// value computed like the others). InvalidValueError for a non-finite `num`.
std::vector<double> linspace(double start, double stop, double num);

// The sweepable inputs of `project`, in this order: every loop's mass flow;
// every numeric (non-boolean) property of every component, labelled from the
// catalogue; every numeric constraint of every connection.
std::vector<SweepParameter> discover_parameters(const Project& project);

// Why sweeping `parameter` would change nothing: a component property that
// the component's current mode leaves unused (the inactive-field rule of
// input_checks.h). Names the setting that would use it, e.g.
//   Boiler: Heat duty [kW] (duty_kW) is not used while its Outlet constraint is "Temperature"; it is used when the Outlet constraint is "Duty".
// nullopt for an input that is used (and for loop and stream inputs).
std::optional<std::string> unused_parameter_reason(const Project& project, const SweepParameter& parameter);

// discover_parameters without the inputs unused_parameter_reason refuses:
// what the sweep dialog and `corvale sweep` offer.
std::vector<SweepParameter> sweepable_parameters(const Project& project);

// The seven summary figures (net work, thermal efficiency, refrigeration COP,
// heat input, heat rejected, gross work, parasitic work). `project` is unused.
std::vector<SweepOutput> default_outputs(const Project* project = nullptr);

// Every figure a sweep can record for `project`: the default outputs, then for
// every connection its state figures, then for every physical component its
// heat, work and pressure drop (and the velocity, Reynolds number, friction
// factor and loss coefficient where the kind reports them).
std::vector<SweepOutput> discover_outputs(const Project& project);

// Solves one prepared clone under `control` (which may be null). The default
// runs NetworkSolver. Failures other than CalculationCancelled become
// "Solver error" points.
using SweepPointSolver = std::function<SolveResult(const Project& clone, CalculationControl* control)>;

// Runs the sweep synchronously on the calling thread. `base` is never
// modified; each value is applied to a fresh clone. Empty `outputs` means the
// default outputs. With a control, progress "Sweep" (completed, total) is
// reported before the first point and after every point, and cancellation
// ends the run with `cancelled` set and the finished points kept; the point
// under way when the cancellation arrived is not recorded. Never raises
// CalculationCancelled; other failures of the control's receiver propagate.
SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs = {}, CalculationControl* control = nullptr);
SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs, CalculationControl* control,
                      const SweepPointSolver& solve_point);

// How run_sweep spreads its points over threads.
struct SweepOptions {
    // Worker threads solving points at once: 0 means one per hardware thread;
    // 1 solves every point on the calling thread, as the overloads above do.
    // Never more workers than points.
    unsigned jobs = 0;
    // Replaces the NetworkSolver solve of a point when set (see
    // SweepPointSolver); with several workers it is called from all of them at
    // once and must allow that.
    SweepPointSolver solve_point{};
};

// The number of workers `options` asks for: jobs, or the hardware threads
// (at least 1) when jobs is 0.
unsigned sweep_workers(const SweepOptions& options);

// The same sweep on a pool of worker threads. Every worker takes the next
// unsolved value, solves its own clone of `base` (so it has its own property
// backends) and files the point under the value's position: the result is
// the sequential one, point for point, bit for bit. The calling thread only
// waits and reports: every progress report (phase "Sweep", completed, total,
// completed counting up one by one) reaches the control's receiver on the
// calling thread, as in the sequential run; the solver's own progress within
// a point is not forwarded. Cancelling the control stops every worker at its
// next check; the result keeps every point finished before that (in value
// order, so with gaps where a point was interrupted) and is marked cancelled.
// A failure of the receiver stops the workers and propagates once they have
// ended; nothing thrown on a worker escapes it.
SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs, CalculationControl* control, const SweepOptions& options);

// The `index`-th (0-based) of `count` contiguous, nearly equal slices of
// `values` (the first size % count slices one longer), for running one sweep
// as several independent jobs. InvalidValueError unless index < count.
std::vector<double> sweep_shard(const std::vector<double>& values, std::size_t index, std::size_t count);

// The CSV text of a result (CR LF endings, minimal quoting, reals in their
// shortest round-trip form). A cancelled result starts with the record
// "# Sweep cancelled: {n} of {requested} requested points completed".
std::string sweep_to_csv(const SweepResult& result);
// The same without the header record, for every slice of a sharded sweep but
// the first: the slices' texts in order, the first with its header, make the
// text of the whole sweep.
std::string sweep_to_csv_rows(const SweepResult& result);

}  // namespace corvale
