#pragma once
// Bounded nonlinear least squares over the residual blocks of a LoopSystem
// (Ceres trust region, Levenberg–Marquardt with Jacobi column scaling; sparse
// normal equations through SuiteSparse for large networks).
//
// The iteration runs until the residuals reach the rounding level of the
// equations (every scaled residual below SolverOptions::converged_residual)
// or stops making progress (relative cost change below cost_tolerance, step
// below step_tolerance relative to x), or until its budget of trial points
// is spent or it stalls (the cost falling by less than stall_cost_fraction
// over stall_iterations iterations), neither of which counts as converged. There is no
// gradient test: an absolute gradient test stops early on equations whose
// scaled derivatives are small.
//
// Derivatives are two-point forward differences with step
// sqrt(machine epsilon)·max(1, |x|), reversed where the forward point would
// leave the bounds. In JacobianMode::Local each residual block is
// differenced alone over the streams it reads; in JacobianMode::Dense every
// unknown costs one full residual evaluation.

#include <string>
#include <vector>

#include "core/solver/loop_system.h"
#include "core/solver/network_solver.h"

namespace corvale::solver {

struct LeastSquaresOutcome {
    bool ran = false;             // false: the solver refused to start (see `failure`)
    std::string failure;          // why it refused
    std::vector<double> x;        // final iterate (the start when it refused)
    int trial_evaluations = 0;    // residual evaluations of trial steps
    bool converged = false;       // a tolerance was met (not the evaluation cap)
    bool capped = false;          // stopped at the trial budget
    bool stalled = false;         // stopped making progress (treated as a minimum, not converged)
    int budget = 0;               // the trial budget of this run
    std::string stop_reason;      // "converged", "no progress", "evaluation limit (4000)", "stalled", ...
    std::vector<SolverIteration> iterations;  // `loop` left empty
};

// Minimises ½·Σr² from x0 within [lower, upper]. Refuses (ran = false) when x0
// lies outside the bounds or the residuals at x0 are not finite.
// CalculationCancelled and failures of the progress receiver propagate.
LeastSquaresOutcome solve_bounded_least_squares(LoopSystem& system, const std::vector<double>& x0,
                                                const std::vector<double>& lower, const std::vector<double>& upper,
                                                const SolverOptions& options);

// The trial budget of a loop of `unknowns` unknowns.
int trial_budget(const SolverOptions& options, std::size_t unknowns);

// Forward-difference step for x within [lower, upper].
double difference_step(double x, double lower, double upper);

}  // namespace corvale::solver
