// Cost of long networks, listed in flow order and against it:
//   PipeChain  a Source, N Darcy-Weisbach water pipes and a Sink (3N + 6
//              unknowns);
//   PipeRing   a closed water loop of a pump, a cooler and N - 2 pipes.
// Time per solve, residual evaluations and the process's peak resident
// memory. Peak memory only grows within one process, so measure one size per
// run:
//   corvale_bench_core --benchmark_filter='PipeChain/pipes:2000/reversed:0'
// tools/scaling_table.sh runs every size in its own process and prints the
// table with the growth exponents.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "core/model/project.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

// Appends `count` Darcy-Weisbach water pipes (DN100) in a row after the
// component `from`; returns the last one's id.
std::string append_pipes(Project& p, std::string from, int count, double length_m, double minor_loss_K) {
    for (int i = 0; i < count; ++i) {
        const std::string pipe = p.add_component("Pipe", static_cast<int>(p.components.size()), 0).id;
        p.component(pipe).properties.update(Value{{"pressure_model", "Darcy-Weisbach"},
                                                  {"length_m", length_m},
                                                  {"diameter_m", 0.1},
                                                  {"roughness_m", 4.5e-05},
                                                  {"minor_loss_K", minor_loss_K}});
        p.add_connection(from, 0, pipe, 0);
        from = pipe;
    }
    return from;
}

// A water project of 5 kg/s, empty.
Project water_project(const char* title) {
    ProjectInit init;
    init.title = title;
    init.fluid = "Water";
    init.mass_flow_kg_s = 5.0;
    return Project(init);
}

// `reversed`: components listed from the Sink back to the Source, against
// the flow; time and work must not depend on the listing order.
Project pipe_chain(int pipes, bool reversed = false) {
    Project p = water_project("Pipe chain");
    std::string previous = p.add_component("Source", 0, 0).id;
    p.component(previous).properties.update(
        Value{{"P_out_kPa", 20000.0}, {"T_out_C", 40.0}, {"mass_flow_kg_s", 5.0}});
    previous = append_pipes(p, previous, pipes, 20.0, 0.5);
    const std::string sink = p.add_component("Sink", pipes + 1, 0).id;
    p.add_connection(previous, 0, sink, 0);
    if (reversed) std::reverse(p.components.begin(), p.components.end());
    return p;
}

// `reversed` as above.
Project pipe_ring(int components, bool reversed = false) {
    Project p = water_project("Pipe ring");
    const std::string pump = p.add_component("Pump", 0, 0).id;
    p.component(pump).properties.update(Value{{"P_out_kPa", 2000.0}, {"eta_isentropic", 0.8}});
    const std::string cooler = p.add_component("Cooler", 1, 0).id;
    p.component(cooler).properties.update(
        Value{{"outlet_mode", "Temperature"}, {"T_out_C", 40.0}, {"pressure_drop_kPa", 10.0}});
    p.add_connection(pump, 0, cooler, 0);
    p.add_connection(append_pipes(p, cooler, components - 2, 2.0, 0.0), 0, pump, 0);
    if (reversed) std::reverse(p.components.begin(), p.components.end());
    return p;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

void solve_and_count(benchmark::State& state, const Project& project) {
    bool solved = true;
    std::string verdict;
    long evaluations = 0, property_calls = 0;
    for (auto _ : state) {
        NetworkSolver solver(project);
        const SolveResult result = solver.solve();
        benchmark::DoNotOptimize(result.residual_rms);
        solved = solved && result.success;
        verdict = to_text(result.status) + (": " + result.message);
        for (const auto& i : result.issues) verdict += " | " + i;
        evaluations = solver.statistics().residual_evaluations;
        property_calls = solver.statistics().property_calls;
    }
    if (!solved) state.SkipWithError(("the chain did not solve: " + verdict).c_str());
    state.counters["residual_evals"] = static_cast<double>(evaluations);
    state.counters["property_calls"] = static_cast<double>(property_calls);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_PipeChain(benchmark::State& state) {
    solve_and_count(state, pipe_chain(static_cast<int>(state.range(0)), state.range(1) != 0));
}

void BM_PipeRing(benchmark::State& state) {
    solve_and_count(state, pipe_ring(static_cast<int>(state.range(0)), state.range(1) != 0));
}
BENCHMARK(BM_PipeChain)
    ->Name("PipeChain")
    ->ArgNames({"pipes", "reversed"})
    ->ArgsProduct({{200, 1000, 2000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_PipeRing)
    ->Name("PipeRing")
    ->ArgNames({"components", "reversed"})
    ->ArgsProduct({{200, 1000, 2000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace corvale
