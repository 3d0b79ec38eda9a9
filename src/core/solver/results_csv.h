#pragma once
// The results CSV of a solved project: UTF-8 without byte-order mark, records
// as core/common/csv.h writes them (minimal quoting, CR LF). Numbers in
// their shortest round-trip form ("2.5", "2.5e-05", "100.0"), non-finite
// values as "nan"/"inf", absent optional values as empty fields.
//
// Rows: for a solve that did not succeed, first the one-field record
// UNSOLVED_VALUES_NOTE; "{app} results" and the version; "Project", title; "Status", status;
// one "Loop" row per loop; an empty row; "STATES", header and one row per
// state; an empty row; "COMPONENTS", header and one row per component with a
// result (project order); an empty row; "SUMMARY" and one row per loop summary
// entry, then "Combined" rows when there is more than one loop summary.

#include <string>

#include "core/model/project.h"
#include "core/solver/solve_result.h"

namespace corvale {

// What the figures of a solve that did not succeed are, in every place that
// shows them: the results tab's banner, `corvale solve`, the results CSV.
inline constexpr const char* UNSOLVED_VALUES_NOTE = "Values where the solver stopped; not a solution.";

// `app_full_name` is the visible product name ("Corvale Studio").
std::string results_csv_text(const Project& project, const SolveResult& result, const std::string& app_full_name);

// The "%g" form: six significant digits, trailing zeros removed.
std::string format_general(double value);

}  // namespace corvale
