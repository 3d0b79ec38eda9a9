// Cost of the model advisor on T4, the largest verified example (9 streams,
// 27 unknowns): a sound T4 (solve, physics checks, and a fix search that
// returns at once) against Solve/T4 of bench_solver, and two broken T4s
// solved with their diagnosis, then with every candidate repair checked.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "core/model/catalogue.h"
#include "core/model/examples.h"
#include "core/solver/advisor.h"
#include "core/solver/network_solver.h"

namespace {

using corvale::NetworkSolver;
using corvale::Project;

corvale::Component& named(Project& p, const std::string& name) {
    for (corvale::Component& c : p.components)
        if (c.name == name) return c;
    throw std::logic_error("no component " + name);
}

// Both turbines and both pumps become loss-free pipes: the pressure level is free.
Project t4_pressure_free() {
    Project p = corvale::examples::build_t4_regenerative_rankine();
    for (const char* name : {"HP Turbine", "LP Turbine", "Condensate Pump", "Feed Pump"}) {
        corvale::Component& c = named(p, name);
        c.kind = "Pipe";
        c.properties = corvale::COMPONENT_SPECS.at("Pipe").defaults;
        c.properties["pressure_drop_kPa"] = 0.0;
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
