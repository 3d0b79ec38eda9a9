/*
 * Appends records to a single string, so the order of the calls is the order of the rows in the
 * text. The project supplies the titles and the order of loops and components, while the figures
 * come from the solve result, matched by component id. Nothing is computed here: figures are only
 * formatted, and a failed solve is written in full below its note.
 */
#include "core/solver/results_csv.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/common/csv.h"
#include "core/common/pyfloat.h"
#include "core/common/version.h"

namespace corvale {
namespace {

std::string number(double v) { return format_real(v); }
std::string optional_number(const std::optional<double>& v) { return v ? format_real(*v) : std::string(); }

void row(std::string& out, const std::vector<std::string>& fields) { out += csv_record(fields); }

}  // namespace

// Non-finite values are answered first because the spelling printf gives them varies between C
// libraries. Otherwise 0.1234567 becomes "0.123457" and 1234567 becomes "1.23457e+06".
std::string format_general(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string results_csv_text(const Project& project, const SolveResult& result, const std::string& app_full_name) {
    std::string out;
    if (!result.success) row(out, {UNSOLVED_VALUES_NOTE});
    row(out, {app_full_name + " results", get_version()});
    row(out, {"Project", project.title});
    row(out, {"Status", to_text(result.status)});
    for (const Loop& loop : project.loops)
        row(out, {"Loop", loop.name, loop.fluid, format_general(loop.mass_flow_kg_s) + " kg/s"});
    out += "\r\n";
    row(out, {"STATES"});
    row(out, {"State", "Loop", "From", "To", "P [kPa]", "T [C]", "h [kJ/kg]", "s [kJ/kg-K]", "x", "mdot [kg/s]",
              "Phase"});
    for (const auto& [id, s] : result.states)
        row(out, {s.name, s.loop_name, s.from_name, s.to_name, number(s.P_kPa), number(s.T_C), number(s.h_kJ_kg),
                  number(s.s_kJ_kgK), optional_number(s.x), number(s.mdot_kg_s), s.phase});
    out += "\r\n";
    row(out, {"COMPONENTS"});
    row(out, {"Component", "Type", "Loop", "Q [kW]", "W [kW]", "dP [kPa]", "V-out [m/s]", "Re", "f", "K"});
    for (const Component& c : project.components) {
        const ComponentResult* r = result.components.find(c.id);
        if (!r) continue;
        // Stays empty when no loop of the project has the component's loop id; the row is still
        // written.
        std::string loop_name;
        for (const Loop& loop : project.loops)
            if (loop.id == c.loop_id) {
                loop_name = loop.name;
                break;
            }
        row(out, {r->name, r->kind, loop_name, number(r->heat_kW), number(r->work_kW), number(r->pressure_drop_kPa),
                  optional_number(r->velocity_out_m_s), optional_number(r->reynolds),
                  optional_number(r->friction_factor), optional_number(r->minor_loss_K)});
    }
    out += "\r\n";
    row(out, {"SUMMARY"});
    // Holds a title for each id in loop_summaries, so the at() below cannot miss.
    const OrderedMap<std::string> titles = loop_summary_titles(result);
    for (const auto& [loop, summary] : result.loop_summaries)
        for (const auto& [key, value] : summary) row(out, {titles.at(loop), key, number(value)});
    // The combined figures are written as stored in the result, not added up here.
    if (result.loop_summaries.size() > 1)
        for (const auto& [key, value] : result.summary) row(out, {"Combined", key, number(value)});
    return out;
}

}  // namespace corvale
