#pragma once
// Bounded nonlinear least squares over the residual blocks of a LoopSystem
// (Ceres trust region, Levenberg–Marquardt with Jacobi column scaling), and
// the finite-difference Jacobian used for the numerical rank.
//
// Derivatives are two-point forward differences with step
// sqrt(machine epsilon)·max(1, |x|), reversed where the forward point would
// leave the bounds. In JacobianMode::Local each residual block is
// differenced alone over the streams it reads; in JacobianMode::Dense every
// unknown costs one full residual evaluation.

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/solver/loop_system.h"
#include "core/solver/network_solver.h"

namespace corvale::solver {

inline constexpr int kMaxTrialEvaluations = 4000;
inline constexpr double kLeastSquaresTolerance = 1e-11;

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

// Jacobian of the residual vector at x (rows = equations in order, columns =
// unknowns in order). `r0` are the residuals at x.
Eigen::MatrixXd estimate_jacobian(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& r0,
                                  const std::vector<double>& lower, const std::vector<double>& upper,
                                  JacobianMode mode);

// Singular values greater than max(rows, cols)·eps·s_max·100; 0 for an empty
// matrix.
int numerical_rank(const Eigen::MatrixXd& jacobian);

// Forward-difference step for x within [lower, upper].
double difference_step(double x, double lower, double upper);

}  // namespace corvale::solver
