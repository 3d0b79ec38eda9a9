#pragma once
// Bounded nonlinear least squares over the residual blocks of a LoopSystem
// (Ceres trust region, Levenberg–Marquardt with Jacobi column scaling; sparse
// normal equations through SuiteSparse for large networks).
//
// The iteration runs until the residuals reach the rounding level of the
// equations (every scaled residual below kConvergedResidual) or stops making
// progress (relative cost change below kCostTolerance, step below
// kStepTolerance relative to x). There is no gradient test: an absolute
// gradient test stops early on equations whose scaled derivatives are small.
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

inline constexpr int kMaxTrialEvaluations = 4000;
inline constexpr double kConvergedResidual = 1e-13;
inline constexpr double kCostTolerance = 1e-12;
inline constexpr double kStepTolerance = 1e-14;
// Up to this many unknowns the trust-region steps use a dense QR
// factorisation; above it, sparse normal equations.
inline constexpr int kDenseLinearAlgebraLimit = 300;

struct LeastSquaresOutcome {
    bool ran = false;             // false: the solver refused to start (see `failure`)
    std::string failure;          // why it refused
    std::vector<double> x;        // final iterate (the start when it refused)
    int trial_evaluations = 0;    // residual evaluations of trial steps
    std::string report;           // one-line report of the minimiser
};

// Minimises ½·Σr² from x0 within [lower, upper]. Refuses (ran = false) when x0
// lies outside the bounds or the residuals at x0 are not finite.
// CalculationCancelled and failures of the progress receiver propagate.
LeastSquaresOutcome solve_bounded_least_squares(LoopSystem& system, const std::vector<double>& x0,
                                                const std::vector<double>& lower, const std::vector<double>& upper,
                                                JacobianMode mode);

// Forward-difference step for x within [lower, upper].
double difference_step(double x, double lower, double upper);

}  // namespace corvale::solver
