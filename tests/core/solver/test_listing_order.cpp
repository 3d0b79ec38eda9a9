// The order in which a project lists its components is not part of the
// model: long chains and rings listed with the flow, against it or shuffled
// must reach the same verdict, the same states and the same amount of work.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/solver/network_solver.h"
#include "solver_test_support.h"

namespace corvale {
namespace {

using testing_support::set;

// Adds a pipe in column at, with settings shared by the chain and the ring. The callers take only
// the id from the returned reference, before they add the next component.
Component& pipe(Project& p, int at) {
    Component& c = p.add_component("Pipe", at, 0);
    set(c, {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 20.0}, {"diameter_m", 0.1}, {"minor_loss_K", 0.5}});
    return c;
}

// Source -> N pipes -> Sink.
Project chain(int pipes) {
    // The pipes join outlet 0 to inlet 0 one after another, with previous holding the id of the
    // last component added. chain(1000) gives 1002 components and 1001 connections.
    Project p;
    std::string previous = p.add_component("Source", 0, 0).id;
    set(p.component(previous), {{"P_out_kPa", 20000.0}, {"T_out_C", 40.0}, {"mass_flow_kg_s", 5.0}});
    for (int i = 0; i < pipes; ++i) {
        const std::string next = pipe(p, i + 1).id;
        p.add_connection(previous, 0, next, 0);
        previous = next;
    }
    p.add_connection(previous, 0, p.add_component("Sink", pipes + 1, 0).id, 0);
    return p;
}

// Pump -> Cooler -> N pipes -> back to the pump.
Project ring(int pipes) {
    ProjectInit init;
    // The ring has no Source to carry a mass flow, so the 5 kg/s is given to the project itself.
    init.mass_flow_kg_s = 5.0;
    Project p(init);
    const std::string pump = p.add_component("Pump", 0, 0).id;
    set(p.component(pump), {{"P_out_kPa", 2000.0}});
    const std::string cooler = p.add_component("Cooler", 1, 0).id;
    set(p.component(cooler), {{"outlet_mode", "Temperature"}, {"T_out_C", 40.0}});
    p.add_connection(pump, 0, cooler, 0);
    std::string previous = cooler;
    for (int i = 0; i < pipes; ++i) {
        const std::string next = pipe(p, i + 2).id;
        p.add_connection(previous, 0, next, 0);
        previous = next;
    }
    // This last connection closes the loop, so ring(1000) has as many connections as components:
    // 1002 of each.
    p.add_connection(previous, 0, pump, 0);
    return p;
}

// The reference run uses the order in which the components were added, which follows the flow. The
// reordered runs are compared with that run, not with known figures.
TEST(ListingOrder, LongNetworksSolveAlikeInAnyOrder) {
    struct Case {
        const char* name;
        Project project;
    } cases[] = {{"chain of 1000 pipes", chain(1000)}, {"ring of 1000 pipes", ring(1000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SolverOptions options{JacobianMode::Local, testing_support::fake_fluid()};
        // Kept as a named object because its statistics are read again for each reordered run
        // below.
        NetworkSolver listed_with_flow(c.project, nullptr, options);
        const SolveResult reference = listed_with_flow.solve();
        ASSERT_TRUE(reference.success) << reference.message;

        // Only the component list is reordered. The connections name their ends by id, so the copy
        // still describes the same network.
        Project reversed = c.project;
        std::reverse(reversed.components.begin(), reversed.components.end());
        Project shuffled = c.project;
        // The fixed seed makes the shuffle repeatable from run to run, so a failure can be
        // reproduced.
        std::shuffle(shuffled.components.begin(), shuffled.components.end(), std::mt19937(5));
        for (const auto& [order, project] : {std::pair{"reversed", &reversed}, std::pair{"shuffled", &shuffled}}) {
            SCOPED_TRACE(order);
            NetworkSolver solver(*project, nullptr, options);
            const SolveResult r = solver.solve();
            EXPECT_EQ(r.status, reference.status) << r.message;
            EXPECT_EQ(r.jacobian_rank, reference.jacobian_rank);
            EXPECT_EQ(solver.statistics().residual_evaluations, listed_with_flow.statistics().residual_evaluations);
            // Equal sizes here, together with the contains check on each reference id, prove that
            // both runs hold the same set of states.
            ASSERT_EQ(r.states.size(), reference.states.size());
            for (const auto& [id, state] : reference.states) {
                ASSERT_TRUE(r.states.contains(id)) << state.name;
                // The comparison is exact, with no tolerance: listing order may not change even
                // the rounding of a result.
                EXPECT_EQ(r.states.at(id).P_kPa, state.P_kPa) << state.name;
                EXPECT_EQ(r.states.at(id).h_kJ_kg, state.h_kJ_kg) << state.name;
                EXPECT_EQ(r.states.at(id).mdot_kg_s, state.mdot_kg_s) << state.name;
            }
        }
    }
}

}  // namespace
}  // namespace corvale

namespace corvale {
namespace {

// Beyond the largest project the solver takes on, the refusal comes at once
// and names the limit.
TEST(ProjectSize, TooManyComponentsAreRefusedUpFrontWithTheLimit) {
    Project p;
    // The bound is inclusive, so the project gets kMaxSolvedComponents + 1 components, the
    // smallest count that must be refused.
    for (std::size_t i = 0; i <= kMaxSolvedComponents; ++i) {
        Component c;
        c.id = "cmp_" + std::to_string(i);
        c.kind = "Pump";
        c.name = "Pump " + std::to_string(i + 1);
        // The components are built by hand instead of through add_component, so the id, name and
        // loop have to be filled in here.
        c.loop_id = p.loops.front().id;
        p.components.push_back(std::move(c));
    }
    NetworkSolver solver(p, nullptr, SolverOptions{JacobianMode::Local, testing_support::fake_fluid()});
    const SolveResult r = solver.solve();
    EXPECT_EQ(r.status, SolveStatus::InvalidInput);
    EXPECT_NE(r.message.find(std::to_string(kMaxSolvedComponents + 1) + " components"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("at most " + std::to_string(kMaxSolvedComponents)), std::string::npos) << r.message;
    // Zero residual evaluations show that the refusal comes before any numerical work.
    EXPECT_EQ(solver.statistics().residual_evaluations, 0);
}

}  // namespace
}  // namespace corvale
