/*
 * Supplies the values a sweep visits and the means to read its finished points back as plot data.
 * SweepOutput::key joins source, id and field into the string under which a point's figures are
 * stored, and series looks figures up by that same string.
 */
#include "core/analysis/sweep.h"

#include <cmath>

#include "core/common/errors.h"

namespace corvale {

std::vector<double> linspace(double start, double stop, double num) {
    if (!std::isfinite(num)) throw InvalidValueError("The number of sweep points must be a finite number.");
    const double truncated = std::trunc(num);
    if (truncated <= 0.0) return {};
    // One point has no interval, and the step below would divide by n - 1 = 0.
    if (truncated == 1.0) return {start};
    // Checked before the cast, since converting a double beyond the integer's range is undefined.
    if (truncated > static_cast<double>(std::vector<double>().max_size()))
        throw InvalidValueError("Too many sweep points requested.");
    const auto n = static_cast<std::size_t>(truncated);
    const double step = (stop - start) / static_cast<double>(n - 1);
    std::vector<double> values;
    values.reserve(n);
    // Multiplying by the index avoids accumulating rounding error: 0 to 10 in 5 points has step
    // 2.5 and gives 0, 2.5, 5, 7.5, 10.
    for (std::size_t i = 0; i < n; ++i) values.push_back(start + step * static_cast<double>(i));
    return values;
}

std::string SweepOutput::key() const { return source + ":" + ref_id + ":" + field; }

std::size_t SweepResult::success_count() const {
    std::size_t n = 0;
    for (const auto& point : points) n += point.success ? 1 : 0;
    return n;
}

std::vector<std::pair<double, double>> SweepResult::series(const SweepOutput& output) const {
    const std::string key = output.key();
    std::vector<std::pair<double, double>> pairs;
    for (const auto& point : points) {
        if (!point.success) continue;
        auto it = point.outputs.find(key);
        if (it == point.outputs.end() || std::isnan(it->second)) continue;
        pairs.emplace_back(point.value, it->second);
    }
    return pairs;
}

std::vector<SweepOutput> default_outputs(const Project*) {
    return {
        {"summary", "", "net_work_kW", "Net work", "kW"},
        {"summary", "", "thermal_efficiency", "Thermal efficiency", ""},
        {"summary", "", "refrigeration_COP", "Refrigeration COP", ""},
        {"summary", "", "heat_input_kW", "Heat input", "kW"},
        {"summary", "", "heat_rejected_kW", "Heat rejected", "kW"},
        {"summary", "", "gross_work_kW", "Gross work", "kW"},
        {"summary", "", "parasitic_work_kW", "Parasitic work", "kW"},
    };
}

}  // namespace corvale
