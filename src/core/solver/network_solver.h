#pragma once
// The network solver: finds the pressure, enthalpy and mass flow of every
// stream of a project so that every component balance, the loop mass-flow
// equation and every stream constraint hold, then classifies the outcome and
// derives stream, component and cycle results.
//
//   NetworkSolver solver(project.clone(), &control);   // whole project
//   SolveResult result = solver.solve();                // never throws for a bad model
//
// Unknown vector layout: 3 reals per connection in scope, in connection order:
// x[3i] = pressure (kPa), x[3i+1] = specific enthalpy (kJ/kg), x[3i+2] = mass
// flow (kg/s).
//
// Residual vector layout (its length is the equation count and never changes
// between evaluations): one block per component in scope, in component order
// (Source 3, Sink 0, Mixer 3, Splitter and Recuperator 6, Boiler/Heater/
// Evaporator 4 with a fixed mass flow > 0 else 3, every other kind 3); then the
// loop mass-flow equation of a closed loop, when it applies; then one residual
// per recognised key of each constrained connection (connections in order,
// keys in map order). A block that cannot be evaluated is filled with the
// constant penalty kPenaltyResidual.
//
// Threads: a solver is created and used on one thread. The control (not
// owned; it must outlive the solver) may be cancelled from any thread.
//
// Every tunable of the iteration is a field of SolverOptions; the summary of
// a solve (SolverStatistics) keeps the history of every iteration.
//
// Verdict: the rank of the equations at the final point decides
// "Underconstrained" (see rank_analysis.h: a structural count combined with a
// numerical rank whose cut-off follows the error of the difference Jacobian;
// equations that cannot be evaluated count at most once each); a model of full
// rank is solved when every equation holds within the tolerances of
// SolverOptions and every stream has a fluid state. Otherwise it is
// "Overconstrained / inconsistent", with the conflicting inputs or the stream
// without a state named in the issues.
//
// Construction fails with InvalidValueError for an unknown fluid of a
// single-loop solver (a multi-loop solve turns that into a "Solver error"
// result). `solve` itself never throws: a cancelled solve returns the
// "Cancelled" result, and any other failure (for instance a Pipe whose solved
// inlet state the property model cannot evaluate while its figures are
// derived) becomes a "Solver error" result carrying the failure's message.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/hydraulics.h"  // G_M_S2
#include "core/properties/fluid_backend.h"
#include "core/solver/solve_result.h"

namespace corvale {

class Project;
class CalculationControl;

inline constexpr double kPenaltyResidual = 10000.0;   // default residual of an equation that cannot be evaluated
inline constexpr double kMassFlowLowerBound_kg_s = 1e-09;  // lower bound of every stream's mass flow
// The largest project the solver takes on: solve time and memory grow about
// linearly, to roughly 20 s and 200 MB at this size on water.
inline constexpr std::size_t kMaxSolvedComponents = 20000;

// How the Jacobian of the least-squares problem is estimated.
enum class JacobianMode {
    Local,  // per equation block, perturbing only the streams the block touches (default)
    Dense,  // one full residual evaluation per unknown (reference for benchmarks)
};

struct SolverOptions {
    JacobianMode jacobian = JacobianMode::Local;
    // Property model used for every loop instead of get_backend(loop fluid)
    // (test doubles, tools). Null: chosen by each loop's fluid.
    FluidBackendPtr backend;
    // How far an equation may miss its target at the solution, in physical
    // units, for the model still to count as solved: redundant inputs that
    // disagree by more are reported as inconsistent, naming the two worst.
    double pressure_tolerance_kPa = 1e-3;    // 1 Pa
    double enthalpy_tolerance_kJ_kg = 1e-3;  // 1 J/kg (the mixer's energy balance per kg/s of outlet flow)
    double mass_flow_tolerance_kg_s = 1e-6;  // 1 g/ks

    // The least-squares iteration of each loop (least_squares.h).
    // Trial points (not counting Jacobian estimates) after which the iteration
    // stops; stopping there never counts as converged. The budget of a loop
    // grows with its size: trial_evaluations_per_unknown per unknown, at
    // least min_trial_evaluations, at most max_trial_evaluations.
    int max_trial_evaluations = 4000;
    int min_trial_evaluations = 200;
    int trial_evaluations_per_unknown = 10;
    // Stalled: the cost fell by less than this fraction over the last
    // stall_iterations iterations. The run stops there, not converged.
    int stall_iterations = 30;
    double stall_cost_fraction = 1e-3;
    // Converged: every scaled residual at most this.
    double converged_residual = 1e-13;
    // No progress: relative change of the cost, and step relative to x, below these.
    double cost_tolerance = 1e-12;
    double step_tolerance = 1e-14;
    // Up to this many unknowns the steps use a dense QR factorisation, above
    // it sparse normal equations (JacobianMode::Dense always dense).
    int dense_linear_algebra_limit = 300;
    // Residual written for an equation that cannot be evaluated at a point.
    double penalty_residual = kPenaltyResidual;
};

// One iteration of a loop's least-squares solve.
struct SolverIteration {
    std::string loop;          // the loop's name
    int iteration = 0;         // 0 is the starting point
    double cost = 0.0;         // ½·Σr² of the scaled residuals
    double step_norm = 0.0;    // of the step taken (0 for a rejected step and the start)
    long evaluations = 0;      // residual evaluations so far in this loop
    double seconds = 0.0;      // since the iteration began
};

// Statistics of the latest solve beyond those in SolveResult.
struct SolverStatistics {
    long residual_evaluations = 0;  // full residual-vector evaluations (trial points, Jacobian points, final)
    long local_block_evaluations = 0;  // extra single-block evaluations made for local Jacobians
    long property_calls = 0;        // requests to the fluid property model
    long property_flashes = 0;      // requests that reached it (CoolProp flashes; the rest came from
                                    // the backend's memory of recent results)
    double seconds = 0.0;           // wall time of `solve`, less the property library's start-up
    double startup_seconds = 0.0;   // property library start-up waited for by construction or `solve`
    // Whether every loop's iteration converged (reached the residual, cost or
    // step tolerance, or needed no step). False when one stopped at the
    // evaluation cap, failed or never ran.
    bool converged = false;
    // Why each loop's iteration stopped, "{loop}: {reason}" joined with "; ".
    std::string stop_reason;
    std::vector<SolverIteration> iterations;  // every loop's, in solve order
};

class NetworkSolver {
public:
    // Whole-project solver. With exactly one loop in the project it solves that
    // loop directly; with several it solves each populated loop and merges.
    explicit NetworkSolver(const Project& project, CalculationControl* control = nullptr,
                           SolverOptions options = {});
    // Single-loop solver for the loop with id `loop_id` (LookupError if none).
    NetworkSolver(const Project& project, const std::string& loop_id, CalculationControl* control = nullptr,
                  SolverOptions options = {});
    ~NetworkSolver();
    NetworkSolver(const NetworkSolver&) = delete;
    NetworkSolver& operator=(const NetworkSolver&) = delete;

    // Runs the whole solve. Model problems, failing least squares and
    // cancellation all end in a result (see the status texts in solve_result.h).
    SolveResult solve();

    // Topology problems of the scope, in order; empty when complete.
    std::vector<std::string> validate_topology();

    // The residual vector at `x` (layout above). Counts as one evaluation.
    // Needs a single-loop solver (InvalidValueError otherwise) and a complete
    // topology (LookupError naming the first port without a stream otherwise).
    std::vector<double> residuals(const std::vector<double>& x);

    // Starting point of the iteration (layout above).
    std::vector<double> initial_guess();

    int unknown_count() const;
    // Whether the loop's nominal mass flow is imposed as an equation.
    bool applies_loop_mass_flow() const;
    // Failure texts of the latest residual evaluation, component id -> text
    // "{name} ({kind}): {failure type}: {message}", in component order.
    const OrderedMap<std::string>& last_component_errors() const;
    const SolverStatistics& statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvale
