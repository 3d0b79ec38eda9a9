#pragma once
// Rank of the equations of a loop at a point, decided so that neither rounding
// nor equations that cannot be evaluated decide it.
//
// Two counts are combined:
// - the structural rank: the largest matching between equations and unknowns
//   in the incidence (which unknowns each equation depends on). It is exact
//   for the pattern and an upper bound of the true rank.
// - the numerical rank of the Jacobian of the equations that could be
//   evaluated, from differences per equation block. Each entry comes with an
//   estimate of its error (the disagreement of differences over one and two
//   steps plus the rounding of the residual); after scaling
//   every column and row to unit length, pivots of a sparse rank-revealing QR
//   factorisation below a cut-off derived from that error are taken as zero.
//
// An equation block that cannot be evaluated (penalty residuals) counts with
// its streams in the structural rank and at most its number of equations in
// the numerical one: the rank is
//   min(structural, numerical of the evaluable rows + penalty rows, unknowns).
// Nothing here forms or decomposes a dense Jacobian; cost and memory grow with
// the number of Jacobian entries.

#include <vector>

#include <Eigen/SparseCore>

#include "core/solver/loop_system.h"

namespace corvale::solver {

struct JacobianEstimate {
    Eigen::SparseMatrix<double> value;  // rows = equations, columns = unknowns
    Eigen::SparseMatrix<double> error;  // estimated absolute error of each entry (same pattern)
};

struct RankAnalysis {
    int structural_rank = 0;
    int numerical_rank = 0;   // of the evaluable equations
    int penalty_rows = 0;     // equations that could not be evaluated at the point
    double cutoff = 0.0;      // pivot cut-off of the scaled Jacobian
    int rank = 0;             // the combined rank above
    JacobianEstimate jacobian;  // the Jacobian the ranks were taken from
};

// Difference Jacobian of every equation at x, block by block: two steps h and
// 2h on one side (forward unless that leaves [lower, upper] or cannot be
// evaluated), extrapolated to second order; the disagreement of the two
// differences is the entry's error estimate. Both steps lie on the same side
// of a kink (min, max, floors), which a central difference would straddle.
// Where a step leaves the whole block unchanged, the other side is tried too
// and the column gets half that slope (the mean of the one-sided slopes): at
// a mixer whose inlet pressures are equal, min() is flat upwards in each
// inlet, and one-sided slopes of zero would make a free pressure level look
// fixed.
// Rows flagged in `penalised` are left empty. `r0` are the residuals at x.
JacobianEstimate estimate_jacobian(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& r0,
                                   const std::vector<bool>& penalised, const std::vector<double>& lower,
                                   const std::vector<double>& upper);

// Maximum matching of rows to columns over the stored (non-zero) entries.
int structural_rank(const Eigen::SparseMatrix<double>& pattern);

// Rank of `value` with pivots below the cut-off derived from `error` taken as
// zero. `cutoff` receives the cut-off in the scaled matrix.
int numerical_rank(const Eigen::SparseMatrix<double>& value, const Eigen::SparseMatrix<double>& error,
                   double* cutoff = nullptr);

RankAnalysis analyse_rank(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& r0,
                          const std::vector<bool>& penalised, const std::vector<double>& lower,
                          const std::vector<double>& upper);

}  // namespace corvale::solver
