/*
 * Turns solve results into the forms that callers show or store: status texts, flat rows, and
 * summaries of heat and work. Component figures are signed, positive for heat taken up and work
 * delivered, and the summaries split them into separate non-negative totals. Loop summaries come
 * from the components, and the combined summary is then built from the loop summaries alone.
 */
#include "core/solver/solve_result.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "core/model/component_kinds.h"

namespace corvale {

const char* to_text(SolveStatus status) {
    switch (status) {
        case SolveStatus::FullyConstrained: return kStatusFullyConstrained;
        case SolveStatus::Underconstrained: return kStatusUnderconstrained;
        case SolveStatus::Inconsistent: return kStatusInconsistent;
        case SolveStatus::IncompleteTopology: return kStatusIncompleteTopology;
        case SolveStatus::InvalidInput: return kStatusInvalidInput;
        case SolveStatus::SolverError: return kStatusSolverError;
        case SolveStatus::Cancelled: return kStatusCancelled;
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return kStatusSolverError;
}

// Compares with the output of to_text, so the match is exact, including case. A status left out of
// this list would still print but could not be read back.
std::optional<SolveStatus> status_from_text(const std::string& text) {
    for (SolveStatus s : {SolveStatus::FullyConstrained, SolveStatus::Underconstrained, SolveStatus::Inconsistent,
                          SolveStatus::IncompleteTopology, SolveStatus::InvalidInput, SolveStatus::SolverError,
                          SolveStatus::Cancelled})
        if (text == to_text(s)) return s;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, SolveStatus status) { return out << to_text(status); }

// The x key is set even when there is no value, with an empty RowValue, so each row has the same
// keys.
Row StateResult::to_row() const {
    Row row;
    row.set("connection_id", connection_id);
    row.set("name", name);
    row.set("from_name", from_name);
    row.set("to_name", to_name);
    row.set("P_kPa", P_kPa);
    row.set("T_C", T_C);
    row.set("h_kJ_kg", h_kJ_kg);
    row.set("s_kJ_kgK", s_kJ_kgK);
    row.set("rho_kg_m3", rho_kg_m3);
    row.set("v_m3_kg", v_m3_kg);
    row.set("x", x ? RowValue{*x} : RowValue{});
    row.set("mdot_kg_s", mdot_kg_s);
    row.set("phase", phase);
    row.set("loop_name", loop_name);
    return row;
}

namespace {
// NaN marks an efficiency that has no meaning because heat input is zero, negative or negligible.
// A negative net is let through: -2 over 10 gives -0.2.
double efficiency(double net, double heat_input) {
    return heat_input > 1e-12 ? net / heat_input : std::numeric_limits<double>::quiet_NaN();
}
}  // namespace

// Splits by the sign of each component before adding, so a pump does not hide in the turbine's
// figure: work of 100 and -2 gives gross 100, parasitic 2 and net 98. With 280 of heat taken up,
// the efficiency is 0.35.
Summary summarize_components(const OrderedMap<ComponentResult>& components) {
    double heat_in = 0.0, heat_out = 0.0, gross = 0.0, parasitic = 0.0, evaporator_heat = 0.0;
    for (const auto& [id, r] : components) {
        const KindDefinition& def = kind_definition(r.kind);
        // Heat that stays in the loop would raise both heat totals and so lower the efficiency.
        if (!def.heat_stays_in_loop) {
            heat_in += std::max(0.0, r.heat_kW);
            heat_out -= std::min(0.0, r.heat_kW);
        }
        gross += std::max(0.0, r.work_kW);
        parasitic -= std::min(0.0, r.work_kW);
        // Counted apart from heat_in, and regardless of heat_stays_in_loop.
        if (def.refrigeration_duty) evaporator_heat += std::max(0.0, r.heat_kW);
    }
    const double net = gross - parasitic;
    Summary s;
    s.set(kHeatInput, heat_in);
    s.set(kHeatRejected, heat_out);
    s.set(kGrossWork, gross);
    s.set(kParasiticWork, parasitic);
    s.set(kNetWork, net);
    s.set(kThermalEfficiency, efficiency(net, heat_in));
    // The key exists only when the loop consumes net work, so readers must allow for its absence.
    // Heat of 10 with work of -2.5 gives 4.
    if (net < 0.0 && parasitic > 1e-09 && evaporator_heat > 1e-09) s.set(kRefrigerationCOP, evaporator_heat / parasitic);
    return s;
}

// Two loops named "Main" with ids a and b become "Main (a)" and "Main (b)". Names are counted over
// all loop names, so a namesake without a summary also brings in the id.
OrderedMap<std::string> loop_summary_titles(const SolveResult& result) {
    std::map<std::string, int> uses;
    for (const auto& [id, name] : result.loop_names) ++uses[name];
    OrderedMap<std::string> titles;
    for (const auto& [id, summary] : result.loop_summaries) {
        const std::string* name = result.loop_names.find(id);
        if (name == nullptr)
            titles.set(id, id);
        else
            titles.set(id, uses[*name] > 1 ? *name + " (" + id + ")" : *name);
    }
    return titles;
}

Summary combine_summaries(const OrderedMap<Summary>& loop_summaries) {
    Summary s;
    if (loop_summaries.empty()) return s;
    for (const char* key : {kHeatInput, kHeatRejected, kGrossWork, kParasiticWork, kNetWork}) {
        double total = 0.0;
        for (const auto& [loop, summary] : loop_summaries) total += summary.get(key).value_or(0.0);
        s.set(key, total);
    }
    // Taken from the totals, not averaged: loops with net 30 of 100 and 60 of 300 give 90 / 400 =
    // 0.225, where the mean would be 0.25. No refrigeration COP is carried over.
    s.set(kThermalEfficiency, efficiency(s.at(kNetWork), s.at(kHeatInput)));
    return s;
}

}  // namespace corvale
