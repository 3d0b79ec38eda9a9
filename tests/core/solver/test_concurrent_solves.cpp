// Several threads solving different examples at once, each with its own
// solver and property backends (as the sweep workers and the interface thread
// do): every result equals the one-at-a-time result bit for bit.

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

std::string hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// Every figure of a result, reals in exact hexadecimal form (names, not ids:
// each build of an example draws new ids).
std::string fingerprint(const SolveResult& r) {
    std::string out = std::string(to_text(r.status)) + "|" + r.message + "|" + r.backend_name + "\n";
    for (const auto& [id, s] : r.states)
        out += s.name + " " + hex(s.P_kPa) + " " + hex(s.T_C) + " " + hex(s.h_kJ_kg) + " " + hex(s.s_kJ_kgK) + " " +
               hex(s.rho_kg_m3) + " " + (s.x ? hex(*s.x) : "-") + " " + hex(s.mdot_kg_s) + " " + s.phase + "\n";
    for (const auto& [id, c] : r.components)
        out += c.name + " " + hex(c.heat_kW) + " " + hex(c.work_kW) + " " + hex(c.pressure_drop_kPa) + "\n";
    for (const auto& [key, v] : r.summary) out += key + " " + hex(v) + "\n";
    out += hex(r.residual_rms) + " " + std::to_string(r.jacobian_rank) + "\n";
    return out;
}

TEST(ConcurrentSolves, DifferentExamplesOnSeveralThreadsMatchOneAtATime) {
    // Water, R134a, helium, air and CO2 loops, and the two-loop project.
    const std::vector<std::string> ids = {"T1", "T4", "T5", "T7", "T8", "T9", "C2"};
    std::vector<std::string> alone;
    for (const auto& id : ids) alone.push_back(fingerprint(NetworkSolver(examples::find_example(id)->build()).solve()));

    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<std::string>> together;
        for (const auto& id : ids)
            together.push_back(std::async(std::launch::async, [id] {
                return fingerprint(NetworkSolver(examples::find_example(id)->build()).solve());
            }));
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(together[i].get(), alone[i]) << ids[i];
    }
}

TEST(ConcurrentSolves, StatisticsSeparateRequestsFromEvaluations) {
    NetworkSolver solver(examples::find_example("T1")->build());
    const SolveResult result = solver.solve();
    ASSERT_TRUE(result.success);
    const SolverStatistics& stats = solver.statistics();
    EXPECT_GT(stats.property_flashes, 0);
    if (result.backend_name.rfind("CoolProp", 0) == 0) {
        // The solver repeats most of its calls (finite differences); the
        // backend answers those from its memory.
        EXPECT_LT(stats.property_flashes, stats.property_calls);
    } else {
        EXPECT_EQ(stats.property_flashes, stats.property_calls);
    }
    EXPECT_GE(stats.startup_seconds, 0.0);
    EXPECT_GT(stats.seconds, 0.0);
}

}  // namespace
}  // namespace corvale
