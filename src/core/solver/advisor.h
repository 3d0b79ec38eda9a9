#pragma once
// The model advisor: turns an "Underconstrained" or "Overconstrained /
// inconsistent" verdict into named items the user can act on, and checks
// candidate repairs by solving edited copies of the project.
//
// Diagnosis (`diagnose`, run by the solver for an unsuccessful loop, from the
// Jacobian and residuals it already has):
// - Free quantities: the null space of the Jacobian (rows and columns scaled
//   to unit length, unknowns then measured relative to their own size, so a
//   pressure level that drags a few enthalpies along still reads as a
//   pressure level). The null space is peeled one dimension at a time: the
//   unknown that moves most is pinned, and every unknown that pinning fixes
//   forms one item, so one missing input is one item.
// - Conflicts: equations that miss their target by more than the solver's
//   tolerance, grouped when they share a stream; each group names its inputs
//   (stream constraints, component settings, the loop's mass flow) and the
//   balances that link them.
// Each item carries candidate edits; none is offered before it is checked.
//
// Checking (`suggest_fixes`): for every item, each candidate is applied to a
// clone of the project and the item's loop is solved again; a candidate is
// kept as a suggestion when the item is gone and the loop has no more items
// than before. Only unsuccessful results are searched, at most
// kMaxTriesPerItem candidates per item.
//
// Cost: diagnosis forms a dense copy of the scaled Jacobian and its SVD, so
// loops above kMaxDiagnosedUnknowns unknowns get no free-quantity items.

#include <vector>

#include "core/solver/advice.h"
#include "core/solver/loop_system.h"
#include "core/solver/network_solver.h"
#include "core/solver/rank_analysis.h"

namespace corvale {

inline constexpr int kMaxDiagnosedUnknowns = 1500;
inline constexpr int kMaxTriesPerItem = 4;

// Fills the suggestions and attempts of every item of an unsuccessful
// `result` of solving `project`. Does nothing for a successful result.
// CalculationCancelled propagates.
void suggest_fixes(const Project& project, SolveResult& result, const SolverOptions& options = {},
                   CalculationControl* control = nullptr);

namespace solver {

// Advice items of one loop at the final point x: `res` and `units` are the
// residuals and their scales, `penalised` flags equations that could not be
// evaluated, `rank` the rank decision with its Jacobian.
std::vector<AdviceItem> diagnose(LoopSystem& system, const std::vector<double>& x, const std::vector<double>& res,
                                 const std::vector<double>& units, const std::vector<bool>& penalised,
                                 const RankAnalysis& rank, const SolverOptions& options);

}  // namespace solver
}  // namespace corvale
