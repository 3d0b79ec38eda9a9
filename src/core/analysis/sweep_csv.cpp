/*
 * Turns a sweep result into CSV text, one record per finished point. Both public functions go
 * through sweep_csv_text and differ only in whether the header record is written. Header and rows
 * follow the order of result.outputs, which keeps the columns aligned.
 */
#include <cmath>

#include "core/analysis/sweep.h"
#include "core/common/csv.h"
#include "core/common/pyfloat.h"

namespace corvale {

namespace {

std::string with_unit(const std::string& label, const std::string& unit) {
    return unit.empty() ? label : label + " [" + unit + "]";
}

}  // namespace

namespace {

std::string sweep_csv_text(const SweepResult& result, bool with_header) {
    std::string text;
    // Depends on the result alone, so both forms carry this record ahead of everything else.
    if (result.cancelled) {
        const std::string n = std::to_string(result.points.size());
        text += csv_record({result.requested_count
                                ? "# Sweep cancelled: " + n + " of " + std::to_string(*result.requested_count) +
                                      " requested points completed"
                                : "# Sweep cancelled: " + n + " points (requested count unavailable) completed"});
    }

    std::vector<std::string> header{with_unit(result.parameter.label, result.parameter.unit), "success", "status"};
    for (const auto& output : result.outputs) header.push_back(with_unit(output.label, output.unit));
    if (with_header) text += csv_record(header);

    // Built once, because key() assembles a new string on each call and every row needs them all.
    std::vector<std::string> keys;
    keys.reserve(result.outputs.size());
    for (const auto& output : result.outputs) keys.push_back(output.key());

    for (const auto& point : result.points) {
        std::vector<std::string> record{format_real(point.value), point.success ? "True" : "False", point.status};
        for (const auto& key : keys) {
            auto it = point.outputs.find(key);
            // A missing figure and a NaN both become an empty cell, which keeps later columns in
            // place.
            const bool none = it == point.outputs.end() || std::isnan(it->second);
            record.push_back(none ? std::string() : format_real(it->second));
        }
        text += csv_record(record);
    }
    return text;
}

}  // namespace

std::string sweep_to_csv(const SweepResult& result) { return sweep_csv_text(result, true); }

std::string sweep_to_csv_rows(const SweepResult& result) { return sweep_csv_text(result, false); }

}  // namespace corvale
