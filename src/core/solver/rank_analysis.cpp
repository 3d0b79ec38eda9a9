#include "core/solver/rank_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseQR>

#include "core/solver/least_squares.h"

namespace corvale::solver {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// The cut-off is this many times the estimated norm of the Jacobian's error:
// the estimate is a typical size, not a bound.
constexpr double kErrorSafety = 10.0;

using Triplet = Eigen::Triplet<double>;
using SparseMatrix = Eigen::SparseMatrix<double>;

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

}  // namespace

JacobianEstimate estimate_jacobian(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& r0,
                                   const std::vector<bool>& penalised, const std::vector<double>& lower,
                                   const std::vector<double>& upper) {
    const auto rows = static_cast<Eigen::Index>(r0.size());
    const auto cols = static_cast<Eigen::Index>(x.size());
    struct Entry {
        int row;
        int col;
        double value;
        double error;
        double step;
    };
    std::vector<Entry> entries;
    std::vector<double> xp = x;

    for (const EquationBlock& b : system.blocks()) {
        if (b.size == 0) continue;
        bool any = false;
        for (int i = 0; i < b.size; ++i) any = any || !penalised[static_cast<std::size_t>(b.offset + i)];
        if (!any) continue;
        std::vector<double> near(static_cast<std::size_t>(b.size)), far(near), back(near);
        for (int e : b.edges) {
            for (int c = 0; c < 3; ++c) {
                const std::size_t k = 3 * static_cast<std::size_t>(e) + c;
                // Evaluates the block with x[k] moved by `delta`; the step actually taken, or 0 when the
                // point lies outside the bounds or the block cannot be evaluated there.
                const auto at = [&](double delta, std::vector<double>& out) {
                    const double moved = x[k] + delta;
                    if (moved < lower[k] || moved > upper[k]) return 0.0;
                    xp[k] = moved;
                    const bool ok = system.evaluate_jacobian_block(b, xp.data(), out.data());
                    xp[k] = x[k];
                    return ok && all_finite(out) ? moved - x[k] : 0.0;
                };
                // Steps h and 2h on one side (the side of the least-squares Jacobian, the other one where
                // that cannot be evaluated). Both differences see the same branch of a kink (min, max,
                // floors), and their disagreement measures truncation and the noise of the property calls.
                // A step that leaves every property call of the block unchanged (answered from the
                // last call) moves the residuals by plain arithmetic: one difference, whose error is
                // the rounding floor below, will do.
                double step = difference_step(x[k], lower[k], upper[k]);
                double h1 = 0.0, h2 = 0.0;
                bool arithmetic = false;
                for (int attempt = 0; attempt < 2 && h2 == 0.0 && !arithmetic; ++attempt, step = -step) {
                    const long calls = system.property_calls();
                    h1 = at(step, near);
                    arithmetic = h1 != 0.0 && system.property_calls() == calls;
                    h2 = h1 != 0.0 && !arithmetic ? at(2.0 * step, far) : 0.0;
                }
                if (h1 == 0.0 && h2 == 0.0) {
                    // Neither side: try a single step either way before giving up.
                    h1 = at(step, near);
                    if (h1 == 0.0) h1 = at(-step, near);
                }
                // A kink can leave the block flat on the side of the step while it moves on the other
                // (a mixer's min() of equal inlet pressures: neither inlet moves the outlet upwards, both
                // move it downwards). The mean of the two one-sided slopes, an element of the generalized
                // Jacobian, keeps a level that both inlets share from looking fixed.
                bool flat = h1 != 0.0;
                for (int i = 0; i < b.size && flat; ++i) {
                    const auto row = static_cast<std::size_t>(b.offset + i);
                    flat = penalised[row] || near[i] == r0[row];
                }
                double h_back = 0.0;
                if (flat) h_back = at(-h1, back);
                for (int i = 0; i < b.size; ++i) {
                    const auto row = static_cast<std::size_t>(b.offset + i);
                    if (penalised[row] || h1 == 0.0) continue;
                    if (h_back != 0.0) {
                        const double slope = 0.5 * (back[i] - r0[row]) / h_back;
                        entries.push_back({static_cast<int>(row), static_cast<int>(k), slope, 0.0, std::abs(h_back)});
                        continue;
                    }
                    const double d1 = (near[i] - r0[row]) / h1;
                    if (h2 == 0.0) {
                        // Arithmetic only: truncation of the order of the rounding floor; otherwise a
                        // single difference of a property call, trusted to about sqrt(eps).
                        const double error = arithmetic ? 0.0 : std::sqrt(kEps) * std::abs(d1);
                        entries.push_back({static_cast<int>(row), static_cast<int>(k), d1, error, std::abs(h1)});
                        continue;
                    }
                    const double d2 = (far[i] - r0[row]) / h2;
                    entries.push_back({static_cast<int>(row), static_cast<int>(k), 2.0 * d1 - d2, std::abs(d1 - d2),
                                       std::abs(h1)});
                }
            }
        }
    }

    // Rounding of the residual itself: a few ulps of the largest term it
    // sums, divided by the step.
    std::vector<double> magnitude(static_cast<std::size_t>(rows), 0.0);
    for (std::size_t i = 0; i < r0.size(); ++i) magnitude[i] = std::abs(r0[i]);
    for (const Entry& e : entries) magnitude[e.row] += std::abs(e.value * x[e.col]);
    std::vector<Triplet> values, errors;
    for (const Entry& e : entries) {
        if (e.value == 0.0 && e.error == 0.0) continue;  // the equation does not read this unknown
        values.emplace_back(e.row, e.col, e.value);
        errors.emplace_back(e.row, e.col, e.error + 4.0 * kEps * magnitude[e.row] / e.step);
    }
    JacobianEstimate out;
    out.value.resize(rows, cols);
    out.error.resize(rows, cols);
    out.value.setFromTriplets(values.begin(), values.end());
    out.error.setFromTriplets(errors.begin(), errors.end());
    return out;
}

namespace {

// Maximum matching of rows to columns over the stored entries; returns the
// row matched to each column (-1 where none is).
std::vector<int> maximum_matching(const SparseMatrix& pattern) {
    const auto m = static_cast<int>(pattern.rows());
    const auto n = static_cast<int>(pattern.cols());
    std::vector<std::vector<int>> adjacent(static_cast<std::size_t>(m));
    for (int j = 0; j < n; ++j)
        for (SparseMatrix::InnerIterator it(pattern, j); it; ++it) adjacent[static_cast<std::size_t>(it.row())].push_back(j);

    // Hopcroft–Karp, after a greedy start.
    std::vector<int> row_match(static_cast<std::size_t>(m), -1), col_match(static_cast<std::size_t>(n), -1);
    int matched = 0;
    for (int u = 0; u < m; ++u) {
        for (int v : adjacent[u]) {
            if (col_match[v] < 0) {
                row_match[u] = v;
                col_match[v] = u;
                ++matched;
                break;
            }
        }
    }
    constexpr int kInfinite = std::numeric_limits<int>::max();
    std::vector<int> layer(static_cast<std::size_t>(m));
    std::vector<std::size_t> next(static_cast<std::size_t>(m));
    const auto layered = [&] {
        std::queue<int> queue;
        for (int u = 0; u < m; ++u) {
            layer[u] = row_match[u] < 0 ? 0 : kInfinite;
            if (row_match[u] < 0) queue.push(u);
        }
        bool free_column = false;
        while (!queue.empty()) {
            const int u = queue.front();
            queue.pop();
            for (int v : adjacent[u]) {
                const int w = col_match[v];
                if (w < 0) {
                    free_column = true;
                } else if (layer[w] == kInfinite) {
                    layer[w] = layer[u] + 1;
                    queue.push(w);
                }
            }
        }
        return free_column;
    };
    // Iterative depth-first search along the layers (paths can be as long as
    // the network).
    const auto augment = [&](int root) {
        std::vector<int> path{root};
        while (!path.empty()) {
            const int u = path.back();
            if (next[u] == adjacent[u].size()) {
                layer[u] = kInfinite;
                path.pop_back();
                continue;
            }
            const int v = adjacent[u][next[u]++];
            const int w = col_match[v];
            if (w < 0) {
                // Flip the path: each row on it takes the column it tried last.
                for (const int r : path) {
                    const int c = adjacent[r][next[r] - 1];
                    row_match[r] = c;
                    col_match[c] = r;
                }
                return true;
            }
            if (layer[w] == layer[u] + 1) path.push_back(w);
        }
        return false;
    };
    while (layered()) {
        std::fill(next.begin(), next.end(), 0);
        for (int u = 0; u < m; ++u)
            if (row_match[u] < 0 && augment(u)) ++matched;
    }
    return col_match;
}

}  // namespace

int structural_rank(const SparseMatrix& pattern) {
    const std::vector<int> col_match = maximum_matching(pattern);
    return static_cast<int>(std::count_if(col_match.begin(), col_match.end(), [](int r) { return r >= 0; }));
}

int numerical_rank(const SparseMatrix& value, const SparseMatrix& error, double* cutoff) {
    if (cutoff) *cutoff = 0.0;
    if (value.rows() == 0 || value.cols() == 0) return 0;
    SparseMatrix a = value;
    SparseMatrix e = error;
    a.makeCompressed();
    e.makeCompressed();

    Eigen::VectorXd column_scale = Eigen::VectorXd::Ones(a.cols());
    for (Eigen::Index j = 0; j < a.cols(); ++j) {
        const double norm = a.col(j).norm();
        if (norm > 0.0) column_scale(j) = 1.0 / norm;
    }
    a = a * column_scale.asDiagonal();
    e = e * column_scale.asDiagonal();
    Eigen::VectorXd row_norm_sq = Eigen::VectorXd::Zero(a.rows());
    for (Eigen::Index j = 0; j < a.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(a, j); it; ++it) row_norm_sq(it.row()) += it.value() * it.value();
    Eigen::VectorXd row_scale = Eigen::VectorXd::Ones(a.rows());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        if (row_norm_sq(i) > 0.0) row_scale(i) = 1.0 / std::sqrt(row_norm_sq(i));
    a = row_scale.asDiagonal() * a;
    e = row_scale.asDiagonal() * e;

    // ||E||₂ ≤ sqrt(||E||₁·||E||∞), a bound that stays sharp for sparse E.
    Eigen::VectorXd row_sums = Eigen::VectorXd::Zero(e.rows());
    double column_sum_max = 0.0;
    for (Eigen::Index j = 0; j < e.outerSize(); ++j) {
        double sum = 0.0;
        for (SparseMatrix::InnerIterator it(e, j); it; ++it) {
            sum += std::abs(it.value());
            row_sums(it.row()) += std::abs(it.value());
        }
        column_sum_max = std::max(column_sum_max, sum);
    }
    const double error_norm = std::sqrt(column_sum_max * (row_sums.size() ? row_sums.maxCoeff() : 0.0));
    const double floor = 100.0 * static_cast<double>(std::max(a.rows(), a.cols())) * kEps;
    const double tol = kErrorSafety * error_norm + floor;
    if (cutoff) *cutoff = tol;

    // The sparse QR takes the k-th row as the pivot row of the k-th column, so
    // its fill depends on the row order as much as on the column order. The
    // columns go in a fill-reducing order, those without a row of their own
    // in a maximum matching last, and each row at the place of the column it
    // is matched to, the unmatched rows after them: a chain or a ring then
    // fills in linearly, whatever order the model lists its parts in.
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> fill_reducing;
    Eigen::COLAMDOrdering<int>()(a, fill_reducing);
    SparseMatrix ordered = a * fill_reducing;
    std::vector<int> col_match = maximum_matching(ordered);
    const auto cols = static_cast<int>(a.cols());
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> matched_first(cols);
    int place = 0;
    for (int j = 0; j < cols; ++j)
        if (col_match[static_cast<std::size_t>(j)] >= 0) matched_first.indices()(j) = place++;
    for (int j = 0; j < cols; ++j)
        if (col_match[static_cast<std::size_t>(j)] < 0) matched_first.indices()(j) = place++;
    ordered = ordered * matched_first;
    std::vector<Eigen::Index> key(static_cast<std::size_t>(a.rows()), -1);
    for (int j = 0; j < cols; ++j)
        if (const int row = col_match[static_cast<std::size_t>(j)]; row >= 0)
            key[static_cast<std::size_t>(row)] = matched_first.indices()(j);
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        if (key[static_cast<std::size_t>(i)] < 0) key[static_cast<std::size_t>(i)] = a.cols() + i;
    std::vector<int> by_key(static_cast<std::size_t>(a.rows()));
    std::iota(by_key.begin(), by_key.end(), 0);
    std::sort(by_key.begin(), by_key.end(), [&](int x, int y) { return key[static_cast<std::size_t>(x)] < key[static_cast<std::size_t>(y)]; });
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> rows(static_cast<int>(a.rows()));
    for (int k = 0; k < static_cast<int>(by_key.size()); ++k) rows.indices()(by_key[static_cast<std::size_t>(k)]) = k;
    ordered = rows * ordered;
    ordered.makeCompressed();
    Eigen::SparseQR<SparseMatrix, Eigen::NaturalOrdering<int>> qr;
    qr.setPivotThreshold(tol);
    qr.compute(ordered);
    if (qr.info() != Eigen::Success) return 0;
    return static_cast<int>(qr.rank());
}

RankAnalysis analyse_rank(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& r0,
                          const std::vector<bool>& penalised, const std::vector<double>& lower,
                          const std::vector<double>& upper) {
    RankAnalysis out;
    JacobianEstimate jac = estimate_jacobian(system, x, r0, penalised, lower, upper);

    std::vector<Triplet> pattern;
    for (Eigen::Index j = 0; j < jac.value.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(jac.value, j); it; ++it)
            pattern.emplace_back(static_cast<int>(it.row()), static_cast<int>(j), 1.0);
    for (const EquationBlock& b : system.blocks()) {
        for (int i = 0; i < b.size; ++i) {
            const int row = b.offset + i;
            if (!penalised[static_cast<std::size_t>(row)]) continue;
            ++out.penalty_rows;
            for (int e : b.edges)
                for (int c = 0; c < 3; ++c) pattern.emplace_back(row, 3 * e + c, 1.0);
        }
    }
    SparseMatrix incidence(jac.value.rows(), jac.value.cols());
    incidence.setFromTriplets(pattern.begin(), pattern.end());
    out.structural_rank = structural_rank(incidence);
    system.check_cancelled();
    out.numerical_rank = numerical_rank(jac.value, jac.error, &out.cutoff);
    out.rank = std::min({out.structural_rank, out.numerical_rank + out.penalty_rows, system.unknown_count()});
    out.jacobian = std::move(jac);
    return out;
}

}  // namespace corvale::solver
