// Solve time, residual evaluations and property calls of every verified
// example and sample, and T4 solved with a dense forward-difference Jacobian
// (one full residual evaluation per unknown) to show what differencing each
// equation block over its own streams saves.
#include <benchmark/benchmark.h>

#include <string>

#include "core/model/examples.h"
#include "core/solver/network_solver.h"

namespace {

using corvale::JacobianMode;
using corvale::NetworkSolver;
using corvale::Project;
using corvale::SolverOptions;

// T4 with a contradictory constraint on its first stream: the iteration runs
// to the least-squares minimum (about 30 trial points) before the verdict
// "Overconstrained / inconsistent", so Jacobians dominate the cost.
Project t4_inconsistent() {
    Project p = corvale::examples::build_t4_regenerative_rankine();
    p.connections.front().constraints = {{"T_C", 350.0}, {"P_kPa", 5000.0}};
    return p;
}

void solve_example(benchmark::State& state, std::function<Project()> build, JacobianMode mode,
                   bool expect_success = true) {
    const Project project = build();
    corvale::SolverStatistics stats;
    bool solved = true;
    for (auto _ : state) {
        NetworkSolver solver(project, nullptr, SolverOptions{mode, nullptr});
        const corvale::SolveResult result = solver.solve();
        benchmark::DoNotOptimize(result.residual_rms);
        solved = solved && result.success;
        stats = solver.statistics();
    }
    if (solved != expect_success) state.SkipWithError("unexpected verdict");
    state.counters["residual_evals"] = static_cast<double>(stats.residual_evaluations);
    state.counters["block_evals"] = static_cast<double>(stats.local_block_evaluations);
    state.counters["property_calls"] = static_cast<double>(stats.property_calls);
}

const bool registered = [] {
    for (const auto& example : corvale::examples::examples())
        benchmark::RegisterBenchmark(("Solve/" + example.example_id).c_str(), solve_example, example.build,
                                     JacobianMode::Local, true)
            ->Unit(benchmark::kMillisecond);
    for (const auto& sample : corvale::examples::samples())
        benchmark::RegisterBenchmark(("Solve/sample_" + sample.sample_id).c_str(), solve_example, sample.build,
                                     JacobianMode::Local, true)
            ->Unit(benchmark::kMillisecond);
    const auto* t4 = corvale::examples::find_example("T4");
    benchmark::RegisterBenchmark("Solve/T4_dense_jacobian", solve_example, t4->build, JacobianMode::Dense, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Solve/T4_inconsistent", solve_example, t4_inconsistent, JacobianMode::Local, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Solve/T4_inconsistent_dense_jacobian", solve_example, t4_inconsistent,
                                 JacobianMode::Dense, false)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
