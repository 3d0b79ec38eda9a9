#pragma once
// Result tables and summaries: the stream state table, the component table
// and the summary page of a SolveResult, and the number format they share.
// Every builder makes fresh widgets and keeps no state. For a solve that did
// not succeed the figures are where the solver stopped: table cells and cycle
// figures are drawn in grey, and the cycle figures never in the "metric"
// style of an answer.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/model/project.h"
#include "core/solver/solve_result.h"

class QTableWidget;
class QWidget;

namespace corvale::shell {

// "-" for an absent or non-finite value; exponent form with four decimals
// for |v| >= 100000 or 0 < |v| < 0.0001 ("1.2346e+05"); otherwise `digits`
// significant digits without trailing zeros ("101.325", "0", "-0").
QString clean_number(std::optional<double> value, int digits = 6);
// The same for a text holding a number ("3.5"); "-" when it holds none.
QString clean_number(const QString& text, int digits = 6);

// "heat_input_kW" -> "Heat Input [kW]", "refrigeration_COP" -> "Refrigeration COP".
QString summary_label(const std::string& key);

QTableWidget* build_state_table(const SolveResult& result, QWidget* parent = nullptr);
// Rows follow `components` (the project's order); components without a
// result get none.
QTableWidget* build_component_table(const SolveResult& result, const std::vector<Component>& components,
                                    QWidget* parent = nullptr);
QWidget* build_summary_widget(const SolveResult& result, const Project& project, QWidget* parent = nullptr);

}  // namespace corvale::shell
