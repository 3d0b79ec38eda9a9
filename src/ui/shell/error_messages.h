#pragma once
// The explanation of a failed solve shown in the Results tab: a reference
// code, what failed, the likely cause and the action, a reassurance, and
// the solver's own issue lines as technical detail, then the advisor's items
// with their checked suggestions.

#include <string>

#include "core/solver/solve_result.h"

namespace corvale::shell {

inline constexpr const char* DEFAULT_CODE = "BM-SOLVE-000";

// Lines joined by "\n", no trailing line feed. For unsuccessful results.
std::string format_solve_failure(const SolveResult& result);

}  // namespace corvale::shell
