// Running a sweep: one independent solve per value, results read back into
// the point records.

#include <exception>

#include "core/analysis/sweep.h"
#include "core/common/errors.h"
#include "core/control/calculation_control.h"
#include "core/model/project.h"
#include "core/solver/network_solver.h"
#include "core/solver/solve_result.h"

namespace corvale {

namespace {

constexpr const char* kSweepPhase = "Sweep";

double or_nan(const std::optional<double>& value) { return value ? *value : SWEEP_NAN; }

double state_figure(const StateResult& s, const std::string& field) {
    if (field == "P_kPa") return s.P_kPa;
    if (field == "T_C") return s.T_C;
    if (field == "h_kJ_kg") return s.h_kJ_kg;
    if (field == "s_kJ_kgK") return s.s_kJ_kgK;
    if (field == "rho_kg_m3") return s.rho_kg_m3;
    if (field == "v_m3_kg") return s.v_m3_kg;
    if (field == "x") return or_nan(s.x);
    if (field == "mdot_kg_s") return s.mdot_kg_s;
    return SWEEP_NAN;  // text fields and unknown names
}

double component_figure(const ComponentResult& c, const std::string& field) {
    if (field == "heat_kW") return c.heat_kW;
    if (field == "work_kW") return c.work_kW;
    if (field == "pressure_drop_kPa") return c.pressure_drop_kPa;
    if (field == "velocity_out_m_s") return or_nan(c.velocity_out_m_s);
    if (field == "reynolds") return or_nan(c.reynolds);
    if (field == "friction_factor") return or_nan(c.friction_factor);
    if (field == "minor_loss_K") return or_nan(c.minor_loss_K);
    return SWEEP_NAN;
}

SolveResult solve_with_network_solver(const Project& clone, CalculationControl* control) {
    NetworkSolver solver(clone, control);
    return solver.solve();
}

SweepPoint failed_point(double value, const std::vector<SweepOutput>& outputs, std::string message) {
    SweepPoint point{value, false, kStatusSolverError, {}, std::move(message)};
    for (const auto& output : outputs) point.outputs[output.key()] = SWEEP_NAN;
    return point;
}

}  // namespace

double SweepOutput::extract(const SolveResult* result) const {
    if (!result || !result->success) return SWEEP_NAN;
    if (source == "summary") {
        const double* v = result->summary.find(field);
        return v ? *v : SWEEP_NAN;
    }
    if (source == "state") {
        const StateResult* s = result->states.find(ref_id);
        return s ? state_figure(*s, field) : SWEEP_NAN;
    }
    if (source == "component") {
        const ComponentResult* c = result->components.find(ref_id);
        return c ? component_figure(*c, field) : SWEEP_NAN;
    }
    return SWEEP_NAN;
}

SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs, CalculationControl* control) {
    return run_sweep(base, parameter, values, std::move(outputs), control, solve_with_network_solver);
}

SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs, CalculationControl* control,
                      const SweepPointSolver& solve_point) {
    if (outputs.empty()) outputs = default_outputs(&base);
    SweepResult result;
    result.parameter = parameter;
    result.outputs = std::move(outputs);
    result.requested_count = values.size();
    const auto total = static_cast<long>(values.size());

    try {
        if (control) control->report(kSweepPhase, {.completed = 0, .total = total});
        for (const double value : values) {
            if (control) control->check_cancelled();
            SweepPoint point;
            try {
                Project clone = base.clone();
                parameter.apply(clone, value);
                const SolveResult solved = solve_point(clone, control);
                if (solved.status == SolveStatus::Cancelled) throw CalculationCancelled();
                if (control) control->check_cancelled();
                point = SweepPoint{value, solved.success, to_text(solved.status), {}, solved.message};
                for (const auto& output : result.outputs) point.outputs[output.key()] = output.extract(&solved);
            } catch (const CalculationCancelled&) {
                throw;
            } catch (const std::exception& e) {
                // A failure provoked by a cancellation counts as the cancellation.
                if (control) control->check_cancelled();
                point = failed_point(value, result.outputs, e.what());
            }
            result.points.push_back(std::move(point));
            if (control)
                control->report(kSweepPhase,
                                {.completed = static_cast<long>(result.points.size()), .total = total});
        }
    } catch (const CalculationCancelled&) {
        result.cancelled = true;
    }
    return result;
}

}  // namespace corvale
