// Cost of the model advisor on T4, the largest verified example (9 streams,
// 27 unknowns): a sound T4 (solve, physics checks, and a fix search that
// returns at once) against Solve/T4 of bench_solver, and three broken T4s
// (free flow level, free pressure level, two contradicting mass flows)
// solved with their diagnosis, then with every candidate repair checked.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "core/model/examples.h"
#include "core/solver/advisor.h"
#include "core/solver/network_solver.h"

namespace {

using corvale::NetworkSolver;
using corvale::Project;

// A Source -> Sink pair in the loop: the loop's nominal flow is no longer
// imposed, so the flow level of the cycle is free.
Project t4_detached_pair() {
    Project p = corvale::examples::build_t4_regenerative_rankine();
    const std::string s = p.add_component("Source", 0, 3).id;
    const std::string k = p.add_component("Sink", 1, 3).id;
    p.add_connection(s, 0, k, 0);
    return p;
}

// Both turbines and both pumps become loss-free pipes: the pressure level is
// free (the null-space path of the diagnosis).
Project t4_pressure_free() {
    Project p = corvale::examples::build_t4_regenerative_rankine();
    for (corvale::Component& c : p.components) {
        if (c.kind != "Turbine" && c.kind != "Pump") continue;
        c.kind = "Pipe";
        c.properties = corvale::Value{{"pressure_model", "Specified"}, {"pressure_drop_kPa", 0.0}};
    }
    return p;
}

// Two different mass-flow constraints on the main loop.
Project t4_two_mass_flows() {
    Project p = corvale::examples::build_t4_regenerative_rankine();
    p.connections[0].constraints = {{"mdot_kg_s", 20.0}};
    p.connections[1].constraints = {{"mdot_kg_s", 25.0}};
    return p;
}

void advise(benchmark::State& state, std::function<Project()> build, bool search, bool expect_success) {
    const Project project = build();
    std::size_t items = 0, suggestions = 0, tried = 0;
    bool success = true;
    for (auto _ : state) {
        corvale::SolveResult result = NetworkSolver(project).solve();
        if (search) corvale::suggest_fixes(project, result);
        benchmark::DoNotOptimize(result.advice.data());
        success = result.success;
        items = result.advice.size();
        suggestions = tried = 0;
        for (const auto& a : result.advice) {
            suggestions += a.suggestions.size();
            tried += a.tried.size();
        }
    }
    if (success != expect_success || (!expect_success && items == 0)) state.SkipWithError("unexpected verdict");
    state.counters["items"] = static_cast<double>(items);
    state.counters["tried"] = static_cast<double>(tried);
    state.counters["suggestions"] = static_cast<double>(suggestions);
}

const bool registered = [] {
    const auto t4 = corvale::examples::find_example("T4")->build;
    benchmark::RegisterBenchmark("Advice/T4_sound_solve_checks_and_search", advise, t4, true, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_flow_free_solve_and_diagnosis", advise, t4_detached_pair, false, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_flow_free_with_fix_search", advise, t4_detached_pair, true, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_pressure_free_solve_and_diagnosis", advise, t4_pressure_free, false, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_pressure_free_with_fix_search", advise, t4_pressure_free, true, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_two_mass_flows_solve_and_diagnosis", advise, t4_two_mass_flows, false,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Advice/T4_two_mass_flows_with_fix_search", advise, t4_two_mass_flows, true, false)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
