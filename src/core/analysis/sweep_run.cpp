// Running a sweep: one independent solve per value, results read back into
// the point records; one point after another on the calling thread, or spread
// over a pool of worker threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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

const SweepPointSolver kNetworkSolve = solve_with_network_solver;

SweepPoint failed_point(double value, const std::vector<SweepOutput>& outputs, std::string message) {
    SweepPoint point{value, false, kStatusSolverError, {}, std::move(message)};
    for (const auto& output : outputs) point.outputs[output.key()] = SWEEP_NAN;
    return point;
}

// One point: a fresh clone with the value applied, solved and read back.
// Throws CalculationCancelled when the control is cancelled before, during or
// right after the solve; any other failure becomes a "Solver error" point.
SweepPoint solve_point_at(const Project& base, const SweepParameter& parameter, double value,
                          const std::vector<SweepOutput>& outputs, CalculationControl* control,
                          const SweepPointSolver& solve_point) {
    if (control) control->check_cancelled();
    try {
        Project clone = base.clone();
        parameter.apply(clone, value);
        const SolveResult solved = solve_point(clone, control);
        if (solved.status == SolveStatus::Cancelled) throw CalculationCancelled();
        if (control) control->check_cancelled();
        SweepPoint point{value, solved.success, to_text(solved.status), {}, solved.message};
        for (const auto& output : outputs) point.outputs[output.key()] = output.extract(&solved);
        return point;
    } catch (const std::exception& e) {
        // A failure provoked by a cancellation counts as the cancellation.
        if (control) control->check_cancelled();
        return failed_point(value, outputs, e.what());
    }
}

// The result before its first point: parameter, outputs (the project's
// default outputs when none are given) and requested count, after reporting
// 0 of N points. A cancellation noticed by that report marks it cancelled.
SweepResult start_sweep(const Project& base, const SweepParameter& parameter, std::size_t count,
                        std::vector<SweepOutput> outputs, CalculationControl* control) {
    if (outputs.empty()) outputs = default_outputs(&base);
    SweepResult result;
    result.parameter = parameter;
    result.outputs = std::move(outputs);
    result.requested_count = count;
    try {
        if (control) control->report(kSweepPhase, {.completed = 0, .total = static_cast<long>(count)});
    } catch (const CalculationCancelled&) {
        result.cancelled = true;
    }
    return result;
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
    SweepResult result = start_sweep(base, parameter, values.size(), std::move(outputs), control);
    if (result.cancelled) return result;
    const auto total = static_cast<long>(values.size());
    try {
        for (const double value : values) {
            result.points.push_back(solve_point_at(base, parameter, value, result.outputs, control, solve_point));
            if (control)
                control->report(kSweepPhase,
                                {.completed = static_cast<long>(result.points.size()), .total = total});
        }
    } catch (const CalculationCancelled&) {
        result.cancelled = true;
    }
    return result;
}

unsigned sweep_workers(const SweepOptions& options) {
    if (options.jobs > 0) return options.jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

SweepResult run_sweep(const Project& base, const SweepParameter& parameter, const std::vector<double>& values,
                      std::vector<SweepOutput> outputs, CalculationControl* control, const SweepOptions& options) {
    const SweepPointSolver& solve_point = options.solve_point ? options.solve_point : kNetworkSolve;
    const std::size_t workers = std::min<std::size_t>(sweep_workers(options), values.size());
    if (workers <= 1) return run_sweep(base, parameter, values, std::move(outputs), control, solve_point);

    SweepResult result = start_sweep(base, parameter, values.size(), std::move(outputs), control);
    if (result.cancelled) return result;
    const auto total = static_cast<long>(values.size());

    // Workers see the caller's cancellation through `pool`, and the caller
    // stops them through it when its receiver fails. `pool` has no receiver,
    // so the solvers on all workers may share it.
    CalculationControl pool(control);
    std::vector<std::optional<SweepPoint>> slots(values.size());
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards slots, finished, running, worker_failure
    std::condition_variable changed;
    std::size_t finished = 0;
    std::size_t running = 0;
    std::exception_ptr worker_failure;

    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < values.size() && !pool.cancelled(); i = next++) {
                SweepPoint point = solve_point_at(base, parameter, values[i], result.outputs, &pool, solve_point);
                std::lock_guard<std::mutex> lock(mutex);
                slots[i] = std::move(point);
                ++finished;
                changed.notify_all();
            }
        } catch (const CalculationCancelled&) {
            // The point under way is dropped; the others stop at their next check.
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!worker_failure) worker_failure = std::current_exception();
            pool.cancel();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = workers;
    }
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(mutex);
            running -= workers - w;  // fewer threads than asked for: the others share the points
            break;
        }
    }
    if (threads.empty()) work();  // no thread at all: this one does the work

    std::exception_ptr receiver_failure;
    long reported = 0;
    bool cancelled = false;
    for (;;) {
        std::size_t done;
        bool all_ended;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return finished > static_cast<std::size_t>(reported) || running == 0; });
            done = finished;
            all_ended = running == 0;
        }
        if (control && !receiver_failure && !cancelled) {
            try {
                while (reported < static_cast<long>(done))
                    control->report(kSweepPhase, {.completed = ++reported, .total = total});
            } catch (const CalculationCancelled&) {
                cancelled = true;
            } catch (...) {
                receiver_failure = std::current_exception();
                pool.cancel();
            }
        } else {
            reported = static_cast<long>(done);
        }
        if (all_ended) break;
    }
    for (auto& t : threads) t.join();

    if (receiver_failure) std::rethrow_exception(receiver_failure);
    if (worker_failure) std::rethrow_exception(worker_failure);
    for (auto& slot : slots)
        if (slot) result.points.push_back(std::move(*slot));
    // As in the sequential run: a cancellation noticed anywhere, even after
    // the last point, marks the result.
    result.cancelled = cancelled || (control && control->cancelled());
    return result;
}

std::vector<double> sweep_shard(const std::vector<double>& values, std::size_t index, std::size_t count) {
    if (count == 0 || index >= count)
        throw InvalidValueError("Slice " + std::to_string(index + 1) + " of " + std::to_string(count) +
                                " does not exist.");
    const std::size_t base_size = values.size() / count, longer = values.size() % count;
    const std::size_t begin = index * base_size + std::min(index, longer);
    const std::size_t end = begin + base_size + (index < longer ? 1 : 0);
    return {values.begin() + static_cast<std::ptrdiff_t>(begin), values.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace corvale
