// Randomly wired models (any kind, any port, settings from sensible to absurd)
// must always end in one of the solver's statuses: no crash, no escaping
// failure, no hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/model/catalogue.h"
#include "core/solver/network_solver.h"
#include "solver_test_support.h"

namespace corvale {
namespace {

const std::set<std::string> kStatuses = {"Fully constrained", "Underconstrained", "Overconstrained / inconsistent",
                                         "Incomplete topology", "Invalid input", "Solver error"};

Project random_project(std::mt19937& rng, bool wild_values) {
    std::vector<std::string> kinds = COMPONENT_SPECS.kinds();
    std::erase(kinds, "Source");
    std::erase(kinds, "Sink");
    std::uniform_int_distribution<std::size_t> pick_kind(0, kinds.size() - 1);
    std::uniform_int_distribution<int> count(1, 7);
    std::uniform_int_distribution<int> port(0, 2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Project p;
    const int n = count(rng);
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back(p.add_component(kinds[pick_kind(rng)], i, 0).id);
    for (const std::string& id : ids) {
        Component& c = p.component(id);
        for (auto& [key, value] : c.properties.items()) {
            if (!value.is_number() || unit(rng) > 0.3) continue;
            if (wild_values) {
                const double choices[] = {0.0, -1.0, 1e9, 1e-9, 0.5, 1.0, 2000.0};
                value = choices[std::uniform_int_distribution<int>(0, 6)(rng)];
            } else {
                value = value.get<double>() * (0.5 + unit(rng));
            }
        }
    }
    // Pair every outlet with an inlet at random (self-loops included), close
    // what is left with Sources and Sinks, so that most models reach the
    // numerics; now and then break a port to keep the topology path busy.
    std::vector<std::pair<std::string, int>> outlets, inlets;
    for (const std::string& id : ids) {
        const ComponentSpec& spec = COMPONENT_SPECS.at(p.component(id).kind);
        for (int o = 0; o < spec.outputs; ++o) outlets.emplace_back(id, o);
        for (int q = 0; q < spec.inputs; ++q) inlets.emplace_back(id, q);
    }
    std::shuffle(outlets.begin(), outlets.end(), rng);
    std::shuffle(inlets.begin(), inlets.end(), rng);
    while (outlets.size() < inlets.size()) {
        const std::string src = p.add_component("Source", 0, 1).id;
        outlets.emplace_back(src, 0);
    }
    while (inlets.size() < outlets.size()) {
        const std::string sink = p.add_component("Sink", 0, 2).id;
        inlets.emplace_back(sink, 0);
    }
    for (std::size_t i = 0; i < outlets.size(); ++i) {
        // Bypass the model's own checks: the solver must cope with anything.
        Connection c;
        c.id = "st_r" + std::to_string(i);
        c.name = "State " + std::to_string(i + 1);
        c.from_component = outlets[i].first;
        c.from_port = outlets[i].second;
        c.to_component = inlets[i].first;
        c.to_port = inlets[i].second;
        if (unit(rng) < 0.03) c.to_port = port(rng) + 1;
        if (unit(rng) < 0.15) c.constraints = {{"P_kPa", 100.0 + 900.0 * unit(rng)}};
        if (unit(rng) < 0.1) c.constraints["T_C"] = 20.0 + 400.0 * unit(rng);
        p.connections.push_back(c);
    }
    return p;
}

TEST(RandomModels, AlwaysEndInAStatusOnTheTestFluid) {
    std::mt19937 rng(20261215);
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) {
        const Project p = random_project(rng, i % 2 == 1);
        SolveResult r;
        ASSERT_NO_THROW(r = NetworkSolver(p, nullptr, SolverOptions{JacobianMode::Local, testing_support::fake_fluid()})
                                .solve())
            << "model " << i;
        EXPECT_TRUE(kStatuses.count(to_text(r.status))) << "model " << i << ": " << r.status << " / " << r.message;
        EXPECT_EQ(r.success, r.status == SolveStatus::FullyConstrained) << "model " << i;
        ++seen[to_text(r.status)];
    }
    // The generator must keep reaching the numerics, not only the early checks.
    for (const char* status : {"Fully constrained", "Underconstrained", "Overconstrained / inconsistent"})
        EXPECT_GT(seen[status], 0) << status;
}

TEST(RandomModels, AlwaysEndInAStatusOnWater) {
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        const Project p = random_project(rng, i % 2 == 1);
        SolveResult r;
        ASSERT_NO_THROW(r = NetworkSolver(p).solve()) << "model " << i;
        EXPECT_TRUE(kStatuses.count(to_text(r.status))) << "model " << i << ": " << r.status << " / " << r.message;
    }
}

}  // namespace
}  // namespace corvale
