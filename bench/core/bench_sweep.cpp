// Sweep throughput: a 50-point sweep of the ideal Rankine example's boiler
// outlet temperature (one full solve of a fresh clone per point), 200 points
// on one and two worker threads, the engine's overhead per point without the
// solve, and the CSV text of a large result.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "core/analysis/sweep.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

SweepParameter boiler_outlet(const Project& project) {
    for (const auto& p : discover_parameters(project))
        if (p.label == "Boiler: Outlet temperature") return p;
    throw std::logic_error("T1 has no boiler outlet temperature");
}

void BM_SweepT1BoilerOutlet50(benchmark::State& state) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SweepParameter parameter = boiler_outlet(t1);
    const auto values = linspace(350.0, 600.0, 50);
    std::size_t solved = 0;
    for (auto _ : state) {
        const SweepResult result = run_sweep(t1, parameter, values);
        solved = result.success_count();
        benchmark::DoNotOptimize(result.points.data());
    }
    if (solved != values.size()) state.SkipWithError("not every point solved");
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepT1BoilerOutlet50)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 200 points of the same sweep on 1 and 2 worker threads (wall time: the
// figure a user waits for).
void BM_SweepT1BoilerOutlet200(benchmark::State& state) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SweepParameter parameter = boiler_outlet(t1);
    const auto values = linspace(350.0, 600.0, 200);
    const SweepOptions options{.jobs = static_cast<unsigned>(state.range(0))};
    std::size_t solved = 0;
    for (auto _ : state) {
        const SweepResult result = run_sweep(t1, parameter, values, {}, nullptr, options);
        solved = result.success_count();
        benchmark::DoNotOptimize(result.points.data());
    }
    if (solved != values.size()) state.SkipWithError("not every point solved");
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepT1BoilerOutlet200)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

// The engine's own share of a point: clone, apply, extract, with the solve
// replaced by a stored result of the same project.
void BM_SweepOverheadT1(benchmark::State& state) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SweepParameter parameter = boiler_outlet(t1);
    const auto values = linspace(350.0, 600.0, 50);
    const SolveResult stored = NetworkSolver(t1).solve();
    const auto outputs = discover_outputs(t1);
    for (auto _ : state) {
        const SweepResult result = run_sweep(t1, parameter, values, outputs, nullptr,
                                             [&](const Project&, CalculationControl*) { return stored; });
        benchmark::DoNotOptimize(result.points.data());
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepOverheadT1)->Unit(benchmark::kMillisecond);

void BM_SweepCsv(benchmark::State& state) {
    SweepResult result;
    result.parameter = {"loop", "loop_0", "mass_flow_kg_s", "Loop 1: mass flow", "kg/s"};
    result.outputs = default_outputs();
    result.requested_count = static_cast<std::size_t>(state.range(0));
    for (long i = 0; i < state.range(0); ++i) {
        SweepPoint point{0.1 * static_cast<double>(i), true, "Fully constrained", {}, ""};
        for (const auto& o : result.outputs) point.outputs[o.key()] = std::sqrt(static_cast<double>(i) + 0.3);
        result.points.push_back(std::move(point));
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string csv = sweep_to_csv(result);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SweepCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale
