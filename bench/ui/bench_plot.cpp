// Opening a property diagram: building C2's P-h curves (both loops, domes
// from the cache after the first run) and painting them at 760 x 620, the
// work the results dialog does before it appears.

#include <benchmark/benchmark.h>

#include <QImage>

#include "core/model/examples.h"
#include "core/plotting/plot_curves.h"
#include "core/solver/network_solver.h"
#include "ui/plot/plot_widget.h"

namespace {

void BM_PhDiagramOfC2(benchmark::State& state) {
    const corvale::Project project = corvale::examples::build_c2_two_loop_project();
    const corvale::SolveResult result = corvale::NetworkSolver(project).solve();
    QImage image(760, 620, QImage::Format_ARGB32);
    for (auto _ : state) {
        auto curves = corvale::build_curves(project, result, "Ph");
        corvale::plot::CleanPlotWidget widget(std::move(curves), "C2 - P-h Diagram", "Enthalpy, h [kJ/kg]",
                                              "Pressure, P [kPa]", false, true);
        widget.resize(760, 620);
        widget.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PhDiagramOfC2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
