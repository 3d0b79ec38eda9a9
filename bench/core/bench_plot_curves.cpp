// Curves of the P-h diagram of the two-loop example C2 (Rankine on water and
// refrigeration on R134a): build_curves with both saturation domes, once with
// the domes computed afresh every time (first opening of a diagram) and once
// with the domes remembered (every later opening). The painting is measured
// with the plot widget.

#include <benchmark/benchmark.h>

#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/plotting/plot_curves.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

struct SolvedC2 {
    Project project = examples::build_c2_two_loop_project();
    SolveResult result = NetworkSolver(project).solve();
};

void run(benchmark::State& state, bool cold_domes) {
    const SolvedC2 c2;
    if (!c2.result.success) {
        state.SkipWithError("C2 did not solve");
        return;
    }
    std::size_t points = 0;
    for (auto _ : state) {
        if (cold_domes) clear_saturation_dome_cache();
        const auto curves = build_curves(c2.project, c2.result, "Ph");
        points = 0;
        for (const PlotCurve& c : curves) {
            points += c.saturation.size();
            for (const PlotSegment& s : c.segments) points += s.points.size();
        }
        benchmark::DoNotOptimize(curves.data());
    }
    state.counters["points"] = static_cast<double>(points);
}

void BM_CurvesC2PhDomesComputed(benchmark::State& state) { run(state, true); }
void BM_CurvesC2PhDomesRemembered(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_CurvesC2PhDomesComputed)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_CurvesC2PhDomesRemembered)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvale
