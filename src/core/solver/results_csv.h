#pragma once
// The results CSV of a solved project: UTF-8 without byte-order mark,
// comma-separated, a field quoted only when it holds a comma, a quote or a
// line break (inner quotes doubled), every row ending in CR LF. Numbers in
// their shortest round-trip form ("2.5", "2.5e-05", "100.0"), non-finite
// values as "nan"/"inf", absent optional values as empty fields.
//
// Rows: "{app} results" and the version; "Project", title; "Status", status;
// one "Loop" row per loop; an empty row; "STATES", header and one row per
// state; an empty row; "COMPONENTS", header and one row per component with a
// result (project order); an empty row; "SUMMARY" and one row per loop summary
// entry, then "Combined" rows when there is more than one loop summary.

#include <string>

#include "core/model/project.h"
#include "core/solver/solve_result.h"

namespace corvale {

// `app_full_name` is the visible product name ("Corvale Studio").
std::string results_csv_text(const Project& project, const SolveResult& result, const std::string& app_full_name);

// One CSV field as written above. A text that a spreadsheet would run as a
// formula (it starts with =, +, -, @, a tab or CR and is not a number) is
// written with a leading apostrophe.
std::string csv_field(const std::string& text);

// Python's format(value, "g"): six significant digits, trailing zeros removed.
std::string format_general(double value);

}  // namespace corvale
