/*
 * Fits the unknowns of one loop to its equations as a bounded nonlinear least-squares problem,
 * using Ceres with Levenberg-Marquardt steps and finite-difference derivatives. Starts that are
 * out of bounds, not finite or already solved are settled without the minimiser; otherwise the
 * unknowns are scaled and the equations wrapped as one cost per equation block, or as a single
 * dense cost. The cost functions and the iteration callback communicate through one SolveContext:
 * evaluations write the working point, the trial count and any caught exception there, and the
 * callback reads them to decide whether to go on. After the run the context and the Ceres summary
 * together determine the outcome.
 */
#include "core/solver/least_squares.h"

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include <ceres/ceres.h>

namespace corvale::solver {
namespace {

// About 1.49e-8, the usual relative step for forward differences: a smaller one loses digits to
// rounding, a larger one adds curvature error.
const double kSqrtEps = std::sqrt(std::numeric_limits<double>::epsilon());

bool all_finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// State shared by the cost functions of one solve. Ceres is not told about
// C++ exceptions: a cost function that meets one stores it, answers false and
// the iteration callback stops the run; the exception is rethrown afterwards.
struct SolveContext {
    LoopSystem& system;
    const std::vector<double>& lower;
    const std::vector<double>& upper;
    std::vector<double> scratch;  // full unknown vector; blocks read only their own streams
    // The minimiser works on x / scale, with a power of two per unknown near
    // its starting magnitude, so that its variables are of order 1 (its
    // gradient and step tests compare against |x|) and x is recovered exactly.
    std::vector<double> scale;
    const SolverOptions& options;
    std::exception_ptr error;
    // Counts full evaluations made without a Jacobian, which is how Ceres tries a step; derivative
    // work is not charged to the budget.
    int trial_evaluations = 0;
    int budget = 0;
    // Both flags mark stops that Ceres reports as USER_SUCCESS, the same code as real convergence,
    // so they are the only way to tell the three apart.
    bool capped = false;
    bool stalled = false;
    std::vector<SolverIteration> iterations;
};

// Cost of one equation block that depends only on the streams in its edges, so a Jacobian column
// needs just this block re-evaluated rather than the whole system. Context and block are held by
// reference and must outlive the Ceres problem.
class BlockCost final : public ceres::CostFunction {
public:
    BlockCost(SolveContext& ctx, const EquationBlock& block, bool first) : ctx_(ctx), block_(block), first_(first) {
        set_num_residuals(block.size);
        // One parameter block of three unknowns per edge. The pointers given to AddResidualBlock
        // must follow the same order as the edges, and Ceres rejects a repeated one.
        for (std::size_t i = 0; i < block.edges.size(); ++i) mutable_parameter_block_sizes()->push_back(3);
    }

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
        if (ctx_.error) return false;
        try {
            std::vector<double>& x = ctx_.scratch;
            for (std::size_t j = 0; j < block_.edges.size(); ++j)
                for (int c = 0; c < 3; ++c) {
                    // Unknowns lie three per stream: component 1 of edge 4 is x[13].
                    const std::size_t k = 3 * static_cast<std::size_t>(block_.edges[j]) + c;
                    x[k] = parameters[j][c] * ctx_.scale[k];
                }
            if (first_) {
                // The first block starts every full evaluation of the problem.
                ctx_.system.begin_evaluation();
                if (!jacobians) ++ctx_.trial_evaluations;
            }
            ctx_.system.evaluate_block(block_, x.data(), residuals, nullptr);
            // Returning false without storing an error marks only this point as unusable, so the
            // minimiser can try a shorter step.
            if (!all_finite(residuals, block_.size)) return false;
            if (jacobians) differentiate(x, residuals, jacobians);
            return true;
        } catch (...) {
            ctx_.error = std::current_exception();
            return false;
        }
    }

private:
    // Fills the row-major Jacobian by one-sided differences from r0, the residuals at x. If a step
    // gives a non-finite residual, the same step is tried in the opposite direction; if that fails
    // too, the column stays zero and the block appears not to depend on that unknown.
    void differentiate(std::vector<double>& x, const double* r0, double** jacobians) const {
        std::vector<double> r(static_cast<std::size_t>(block_.size));
        for (std::size_t j = 0; j < block_.edges.size(); ++j) {
            // Ceres passes null for a parameter block whose derivatives it does not want.
            if (!jacobians[j]) continue;
            for (int c = 0; c < 3; ++c) {
                const std::size_t k = 3 * static_cast<std::size_t>(block_.edges[j]) + c;
                const double original = x[k];
                double step = difference_step(original, ctx_.lower[k], ctx_.upper[k]);
                bool ok = false;
                for (int attempt = 0; attempt < 2 && !ok; ++attempt, step = -step) {
                    x[k] = original + step;
                    // Rounding in the sum means x seldom moves by exactly step, so the quotient
                    // uses the move that really took place.
                    const double dx = x[k] - original;
                    ctx_.system.count_local_block_evaluation();
                    ctx_.system.evaluate_block(block_, x.data(), r.data(), nullptr);
                    ok = all_finite(r.data(), block_.size);
                    // Multiplying by the scale is the chain rule: x = u · scale, and Ceres wants
                    // the derivative with respect to u.
                    for (int i = 0; i < block_.size; ++i)
                        jacobians[j][i * 3 + c] = ok ? (r[i] - r0[i]) / dx * ctx_.scale[k] : 0.0;
                }
                // The next column must start from the unperturbed point, because x is the shared
                // scratch vector.
                x[k] = original;
            }
        }
    }

    SolveContext& ctx_;
    const EquationBlock& block_;
    bool first_;
};

// One residual block over every unknown: each Jacobian column costs a full
// residual evaluation. Kept as the reference the local blocks are measured
// against.
class DenseCost final : public ceres::CostFunction {
public:
    DenseCost(SolveContext& ctx, int equations, int connections) : ctx_(ctx) {
        set_num_residuals(equations);
        for (int i = 0; i < connections; ++i) mutable_parameter_block_sizes()->push_back(3);
    }

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
        if (ctx_.error) return false;
        try {
            std::vector<double>& x = ctx_.scratch;
            for (std::size_t k = 0; k < x.size(); ++k) x[k] = parameters[k / 3][k % 3] * ctx_.scale[k];
            if (!jacobians) ++ctx_.trial_evaluations;
            const std::vector<double> r0 = ctx_.system.residuals(x);
            std::copy(r0.begin(), r0.end(), residuals);
            if (!all_finite(residuals, num_residuals())) return false;
            if (jacobians) {
                for (std::size_t k = 0; k < x.size(); ++k) {
                    double* column = jacobians[k / 3];
                    if (!column) continue;
                    const double original = x[k];
                    x[k] = original + difference_step(original, ctx_.lower[k], ctx_.upper[k]);
                    const double dx = x[k] - original;
                    const std::vector<double> r = ctx_.system.residuals(x);
                    x[k] = original;
                    for (int i = 0; i < num_residuals(); ++i) {
                        const double d = (r[i] - r0[i]) / dx * ctx_.scale[k];
                        // Unlike the block version there is no second try: an entry that is not
                        // finite becomes zero on its own, and the rest of the column is kept.
                        column[i * 3 + k % 3] = std::isfinite(d) ? d : 0.0;
                    }
                }
            }
            return true;
        } catch (...) {
            ctx_.error = std::current_exception();
            return false;
        }
    }

private:
    SolveContext& ctx_;
};

// Records every iteration and ends the run: on a failure or cancellation,
// at the evaluation cap (the point reached is kept, but the run is not
// converged), or once every residual is below the converged level.
class StopCallback final : public ceres::IterationCallback {
public:
    explicit StopCallback(SolveContext& ctx) : ctx_(ctx) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        // A rejected step is logged with norm 0, since the point did not move.
        ctx_.iterations.push_back({{}, summary.iteration, summary.cost, summary.step_is_successful ? summary.step_norm : 0.0,
                                   ctx_.system.evaluations(), summary.cumulative_time_in_seconds});
        if (ctx_.error || ctx_.system.cancel_requested()) return ceres::SOLVER_ABORT;
        // Tested before the converged level, so a run that meets both in the same iteration counts
        // as capped.
        if (ctx_.trial_evaluations >= ctx_.budget) {
            ctx_.capped = true;
            return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
        }
        // cost = ½·Σr²: below ½·converged², every residual is below it.
        if (summary.cost <= 0.5 * ctx_.options.converged_residual * ctx_.options.converged_residual)
            return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
        // A run that creeps (a singular or inconsistent model far from any
        // solution) would otherwise spend its whole budget.
        costs_.push_back(summary.cost);
        const auto window = static_cast<std::size_t>(std::max(1, ctx_.options.stall_iterations));
        // Needs window + 1 costs, so that the latest can be compared with the one exactly window
        // iterations earlier. With a fraction of 0.01 and an earlier cost of 200, any cost above
        // 198 counts as stalled.
        if (costs_.size() > window &&
            costs_.back() > (1.0 - ctx_.options.stall_cost_fraction) * costs_[costs_.size() - 1 - window]) {
            ctx_.stalled = true;
            return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
        }
        return ceres::SOLVER_CONTINUE;
    }

private:
    SolveContext& ctx_;
    std::vector<double> costs_;
};

// Why a run that started stopped.
std::string stop_reason_of(const ceres::Solver::Summary& summary, const SolveContext& ctx) {
    // The flags come before the termination type, which would report both cases as "converged".
    if (ctx.stalled) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "%g", ctx.options.stall_cost_fraction * 100.0);
        return std::string("stalled (the cost fell by less than ") + percent + "% in " +
               std::to_string(ctx.options.stall_iterations) + " iterations)";
    }
    if (ctx.capped) return "evaluation limit (" + std::to_string(ctx.budget) + ")";
    switch (summary.termination_type) {
        case ceres::CONVERGENCE:
            // Ceres' own cost or step tolerance ended the run, which says nothing about how small
            // the residuals are.
            return "no progress";
        case ceres::USER_SUCCESS:
            return "converged";
        case ceres::NO_CONVERGENCE:
            return "iteration limit";
        case ceres::FAILURE:
        case ceres::USER_FAILURE:
            return "failed: " + summary.message;
    }
    return summary.message;
}

}  // namespace

// Budget proportional to the number of unknowns, raised to the minimum and then cut to the
// maximum, so the maximum wins if the two conflict. With 20 per unknown, a minimum of 500 and a
// maximum of 5000, 10 unknowns get 500, 30 get 600 and 300 get 5000. Working in double keeps the
// product from overflowing an int.
int trial_budget(const SolverOptions& options, std::size_t unknowns) {
    const double scaled = static_cast<double>(options.trial_evaluations_per_unknown) * static_cast<double>(unknowns);
    const double budget = std::max(static_cast<double>(options.min_trial_evaluations), scaled);
    return static_cast<int>(std::min(budget, static_cast<double>(options.max_trial_evaluations)));
}

double difference_step(double x, double lower, double upper) {
    double step = kSqrtEps * (x >= 0.0 ? 1.0 : -1.0) * std::max(1.0, std::abs(x));
    if (x + step > upper || x + step < lower) step = -step;
    return step;
}

// Expects lower and upper to be as long as x0, and x0 to hold three unknowns per connection.
// Exceptions from the system reach the caller, including those raised inside cost functions.
LeastSquaresOutcome solve_bounded_least_squares(LoopSystem& system, const std::vector<double>& x0,
                                                const std::vector<double>& lower, const std::vector<double>& upper,
                                                const SolverOptions& settings) {
    const JacobianMode mode = settings.jacobian;
    LeastSquaresOutcome out;
    out.x = x0;
    for (std::size_t k = 0; k < x0.size(); ++k) {
        // Written as a negated range test so that a NaN in the guess or in a bound is rejected as
        // well.
        if (!(lower[k] <= x0[k] && x0[k] <= upper[k])) {
            out.failure = "The initial guess lies outside the bounds of the property model.";
            return out;
        }
    }
    const std::vector<double> r0 = system.residuals(x0);
    if (!all_finite(r0.data(), static_cast<int>(r0.size()))) {
        out.failure = "Residuals are not finite in the initial point.";
        return out;
    }
    out.ran = true;
    out.converged = true;
    out.stop_reason = "converged at the start";
    if (r0.empty() || x0.empty()) return out;
    // A start that already satisfies every equation (a guess that propagated
    // the whole network) needs no Jacobian.
    if (std::all_of(r0.begin(), r0.end(), [&](double r) { return std::abs(r) <= settings.converged_residual; }))
        return out;
    out.converged = false;

    SolveContext ctx{system, lower, upper, x0, std::vector<double>(x0.size()), settings, nullptr, 0,
                     trial_budget(settings, x0.size()), false, false, {}};
    std::vector<double> u(x0.size());
    for (std::size_t k = 0; k < x0.size(); ++k) {
        // Magnitudes up to 1 keep scale 1; 500000 has log2 of about 18.93, which rounds to 19, so
        // the scale is 524288 and u starts near 0.954.
        ctx.scale[k] = std::exp2(std::round(std::log2(std::max(1.0, std::abs(x0[k])))));
        u[k] = x0[k] / ctx.scale[k];
    }
    ceres::Problem::Options problem_options;
    problem_options.cost_function_ownership = ceres::TAKE_OWNERSHIP;
    ceres::Problem problem(problem_options);
    const int connections = static_cast<int>(x0.size() / 3);
    // Every connection is registered, even one that no equation touches, because setting bounds on
    // an unknown parameter block is a fatal error in Ceres. The problem keeps pointers into u, so
    // u must not be resized.
    for (int i = 0; i < connections; ++i) problem.AddParameterBlock(u.data() + 3 * i, 3);

    if (mode == JacobianMode::Dense) {
        std::vector<double*> all;
        for (int i = 0; i < connections; ++i) all.push_back(u.data() + 3 * i);
        problem.AddResidualBlock(new DenseCost(ctx, static_cast<int>(r0.size()), connections), nullptr, all);
    } else {
        bool first = true;
        for (const EquationBlock& b : system.blocks()) {
            // Skipped before first is used up, so the mark goes to a block that is really
            // evaluated and begin_evaluation runs once per pass.
            if (b.size == 0) continue;
            std::vector<double*> params;
            for (int e : b.edges) params.push_back(u.data() + 3 * e);
            problem.AddResidualBlock(new BlockCost(ctx, b, first), nullptr, params);
            first = false;
        }
    }
    for (int i = 0; i < connections; ++i) {
        for (int c = 0; c < 3; ++c) {
            const std::size_t k = 3 * static_cast<std::size_t>(i) + c;
            // Bounds are divided by the same scale as u, so a start that passed the check above is
            // still feasible for Ceres.
            problem.SetParameterLowerBound(u.data() + 3 * i, c, lower[k] / ctx.scale[k]);
            problem.SetParameterUpperBound(u.data() + 3 * i, c, upper[k] / ctx.scale[k]);
        }
    }

    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    const bool dense = mode == JacobianMode::Dense || static_cast<int>(x0.size()) <= settings.dense_linear_algebra_limit;
    options.linear_solver_type = dense ? ceres::DENSE_QR : ceres::SPARSE_NORMAL_CHOLESKY;
    options.jacobi_scaling = true;
    options.function_tolerance = settings.cost_tolerance;
    options.parameter_tolerance = settings.step_tolerance;
    // Zero effectively turns the gradient test off; only an exactly zero gradient would trigger
    // it.
    options.gradient_tolerance = 0.0;
    options.max_num_iterations = ctx.budget;
    // Non-finite trial points shrink the trust region instead of ending the run.
    options.max_num_consecutive_invalid_steps = ctx.budget;
    // The cost functions share the scratch vector, the counters and the stored exception without
    // locks, and the first block has to run before the others.
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    StopCallback callback(ctx);
    options.callbacks.push_back(&callback);

    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Comes before any result is read: after an exception Ceres only reports a failed evaluation,
    // which would hide the real cause.
    if (ctx.error) std::rethrow_exception(ctx.error);
    system.check_cancelled();
    for (std::size_t k = 0; k < x0.size(); ++k) out.x[k] = u[k] * ctx.scale[k];
    out.trial_evaluations = ctx.trial_evaluations;
    out.capped = ctx.capped;
    out.stalled = ctx.stalled;
    out.budget = ctx.budget;
    // True also when Ceres stops on its own tolerances, so it means the minimiser came to rest,
    // not that each equation is met.
    out.converged = !ctx.capped && !ctx.stalled && (summary.termination_type == ceres::CONVERGENCE ||
                                    summary.termination_type == ceres::USER_SUCCESS);
    out.stop_reason = stop_reason_of(summary, ctx);
    out.iterations = std::move(ctx.iterations);
    // A failure before any step was accepted is reported as a run that never took place: the start
    // point is handed back with Ceres' message.
    if (summary.termination_type == ceres::FAILURE && summary.num_successful_steps == 0 &&
        summary.iterations.size() <= 1) {
        out.ran = false;
        out.converged = false;
        out.failure = summary.message;
        out.x = x0;
    }
    return out;
}

}  // namespace corvale::solver
