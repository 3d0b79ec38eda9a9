// The solve driver: classification, input and topology verdicts, multi-loop
// splitting and merging, cancellation, and bad models that must end in a
// status instead of a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

#include "core/control/calculation_control.h"
#include "core/solver/least_squares.h"
#include "core/solver/network_solver.h"
#include "solver_test_support.h"

namespace corvale {
namespace {

using testing_support::closed_rankine;
using testing_support::fake_fluid;
using testing_support::open_chain;
using testing_support::set;

// Builds a solver for the whole project, runs it once and returns the result by value, so tests
// that need the solver's statistics create their own NetworkSolver. A null control means the run
// cannot be cancelled and reports no progress to the test. Invalid input comes back as a status,
// but an exception from the constructor passes straight through.
SolveResult solve(const Project& p, CalculationControl* control = nullptr, SolverOptions options = {}) {
    return NetworkSolver(p, control, options).solve();
}

// A second loop (Pipe ring in a closed loop) added to `p`.
std::string add_ring_loop(Project& p, const std::string& fluid, bool decorative_only = false) {
    // Ids are kept as string copies and components are looked up again through them, so no
    // reference into the project is held while more parts are added to it.
    const std::string loop = p.add_loop("Loop 2", fluid).id;
    // The decorative variant has no streams and nothing to solve. It exists to show that such a
    // loop is left out of the merged result.
    if (decorative_only) {
        p.add_component("Smiley Face", 0, 0, std::nullopt, loop);
        return loop;
    }
    const std::string a = p.add_component("Pipe", 0, 5, "Ring A", loop).id;
    const std::string b = p.add_component("Pipe", 1, 5, "Ring B", loop).id;
    // Going round a ring has to lead back to the starting pressure, so only a zero total drop is
    // consistent. With zero drops the ring fails solely because its pressure and enthalpy levels
    // are free, which is the failure the callers want.
    p.component(a).properties["pressure_drop_kPa"] = 0.0;
    p.component(b).properties["pressure_drop_kPa"] = 0.0;
    p.add_connection(a, 0, b, 0);
    p.add_connection(b, 0, a, 0);
    return loop;
}

// There are three unknowns per stream, so 4 streams give 12. With 13 equations and rank 12, one
// equation is redundant; because the residual is still at rounding level it counts as consistent,
// and 13 - 12 = 1 is the number quoted in the message.
TEST(Classification, ClosedRankineIsFullyConstrainedWithOneRedundantEquation) {
    const SolveResult r = solve(closed_rankine());
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.unknown_count, 12);
    EXPECT_EQ(r.equation_count, 13);
    EXPECT_EQ(r.jacobian_rank, 12);
    EXPECT_EQ(r.message, "Solved with 1 consistent redundant constraint(s).");
    EXPECT_LE(r.residual_rms, 1e-13);  // converged to the rounding level
    EXPECT_TRUE(r.issues.empty());
    EXPECT_EQ(r.states.size(), 4u);
    EXPECT_EQ(r.backend_name, "CoolProp / Water");
    ASSERT_EQ(r.loop_summaries.size(), 1u);
    // With a single loop name in use the title is the bare name. When two loops share a name the
    // id is appended, as the duplicate-name test further down expects.
    EXPECT_EQ(loop_summary_titles(r).begin()->second, "Loop 1");
    // The keys are compared as a vector, so their order is checked along with their names.
    EXPECT_EQ(r.summary.keys(), (std::vector<std::string>{"heat_input_kW", "heat_rejected_kW", "gross_work_kW",
                                                         "parasitic_work_kW", "net_work_kW", "thermal_efficiency"}));
    // Energy closes around the loop: heat in − heat out = net work.
    EXPECT_NEAR(r.summary.at("heat_input_kW") - r.summary.at("heat_rejected_kW"), r.summary.at("net_work_kW"), 1e-6);
}

// Two streams give 2 x 3 = 6 unknowns, matched by 6 independent equations. The Source sets 500 kPa
// and 30 °C, the pipe takes off 10 kPa to leave 490 kPa and passes the enthalpy on unchanged.
TEST(Classification, OpenChainIsExactlyDetermined) {
    const Project p = open_chain();
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_EQ(r.unknown_count, 6);
    EXPECT_EQ(r.equation_count, 6);
    EXPECT_EQ(r.jacobian_rank, 6);
    EXPECT_EQ(r.message, "All thermodynamic states are uniquely determined.");
    const StateResult* in = r.states.find(p.connections[0].id);
    const StateResult* out = r.states.find(p.connections[1].id);
    // Fatal on purpose: both pointers are dereferenced in the lines that follow, and find gives
    // null for an unknown stream.
    ASSERT_TRUE(in && out);
    EXPECT_NEAR(in->P_kPa, 500.0, 1e-9);
    EXPECT_NEAR(in->T_C, 30.0, 1e-6);
    EXPECT_NEAR(out->P_kPa, 490.0, 1e-9);
    EXPECT_NEAR(out->h_kJ_kg, in->h_kJ_kg, 1e-9);
    EXPECT_EQ(out->mdot_kg_s, 2.0);
    EXPECT_EQ(out->from_name, "Pipe 1");
    EXPECT_EQ(out->to_name, "Sink 1");
    EXPECT_EQ(out->loop_name, "Loop 1");
    EXPECT_NEAR(r.components.at(p.components[1].id).pressure_drop_kPa, 10.0, 1e-9);
}

// The status depends on rank before it depends on the residual. A rank below the number of
// unknowns is underconstrained; full rank with a residual that cannot vanish is inconsistent; full
// rank with a vanishing residual is solved, redundant equations or not.
TEST(Classification, VerdictsOfUnderAndOverConstrainedModels) {
    struct Case {
        const char* name;
        std::function<Project()> build;
        const char* status;
        const char* message;
    } cases[] = {
        {"pipe ring: pressure and enthalpy levels free",
         [] {
             Project p;
             const std::string a = p.add_component("Pipe", 0, 0).id;
             const std::string b = p.add_component("Pipe", 1, 0).id;
             // The ring has 6 unknowns and 7 equations but only rank 4, hence the 2 degrees of
             // freedom in the message. Counting equations alone would wrongly suggest too many
             // constraints.
             p.component(a).properties["pressure_drop_kPa"] = 0.0;
             p.component(b).properties["pressure_drop_kPa"] = 0.0;
             p.add_connection(a, 0, b, 0);
             p.add_connection(b, 0, a, 0);
             return p;
         },
         "Underconstrained",
         "The model has 2 unresolved degree(s) of freedom. Add independent boundary or component constraints."},
        {"outlet pressure contradicts the pipe drop",
         [] {
             Project p = open_chain();
             // The Source and the pipe already determine 500 - 10 = 490 kPa here, so asking for
             // 300 kPa contradicts them without lowering the rank.
             p.connections[1].constraints = {{"P_kPa", 300.0}};
             return p;
         },
         "Overconstrained / inconsistent",
         "The equations are fully ranked but cannot be satisfied simultaneously. Remove or revise conflicting "
         "constraints."},
        {"consistent redundant outlet pressure",
         [] {
             Project p = open_chain();
             // The same extra constraint as in the row above, but at the value the chain delivers
             // anyway. It adds one equation and no new information, so the solve still succeeds.
             p.connections[1].constraints = {{"P_kPa", 490.0}};
             return p;
         },
         "Fully constrained", "Solved with 1 consistent redundant constraint(s)."},
    };
    for (const auto& c : cases) {
        const SolveResult r = solve(c.build());
        EXPECT_EQ(std::string(to_text(r.status)), c.status) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.success, std::string(c.status) == "Fully constrained") << c.name;
        if (!r.success) {
            ASSERT_FALSE(r.issues.empty()) << c.name;
            // A failed solve repeats its message as the first issue, so a reader of the issue list
            // alone still sees the verdict.
            EXPECT_EQ(r.issues.front(), c.message) << c.name;
            EXPECT_FALSE(r.states.empty()) << c.name << ": results of the last iterate are kept";
        }
    }
}

TEST(Classification, StreamConstraintsCanReplaceComponentSettings) {
    // The iteration (not the initial guess) must find this: the boiler's
    // outlet temperature is far from the stream's own constraint until solved.
    Project p = open_chain();
    p.connections[0].constraints = {{"T_C", 30.0}};  // redundant with the Source
    // A drop of 25 kPa in place of the fixture's 10 moves the outlet to 500 - 25 = 475 kPa, which
    // shows that the edited setting reaches the result while the redundant temperature does no
    // harm.
    p.components[1].properties["pressure_drop_kPa"] = 25.0;
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_NEAR(r.states.find(p.connections[1].id)->P_kPa, 475.0, 1e-6);
}

// An unusable number ends the run before any iteration, and the text names the place (loop,
// component with property label, or stream with constraint key) followed by the reason. The bad
// value is never clamped to the nearest permitted one.
TEST(InvalidInput, FirstFailingCheckBecomesTheVerdict) {
    struct Case {
        const char* name;
        std::function<void(Project&)> edit;
        const char* message;
    } cases[] = {
        {"loop mass flow 0", [](Project& p) { p.loops[0].mass_flow_kg_s = 0.0; },
         "Loop 'Loop 1' mass flow: Pressure, stream mass flow, and diameter must be positive."},
        {"pump efficiency", [](Project& p) { p.components[3].properties["eta_isentropic"] = 1.5; },
         "Pump 1: Isentropic efficiency: Efficiency must be greater than 0 and at most 1."},
        {"stream pressure below the floor", [](Project& p) { p.connections[0].constraints = {{"P_kPa", 0.01}}; },
         "State 1 constraint P_kPa: This solver supports supplied pressures of at least 0.05 kPa; lower pressures "
         "cannot be silently replaced."},
        {"non-finite property", [](Project& p) { p.components[0].properties["T_out_C"] = std::nan(""); },
         "Boiler 1: Outlet temperature: Enter a finite number."},
        {"non-finite loop flow", [](Project& p) { p.loops[0].mass_flow_kg_s = std::nan(""); },
         "Loop 'Loop 1' mass flow: Enter a finite number."},
        {"non-finite stream constraint",
         [](Project& p) { p.connections[0].constraints = {{"T_C", std::numeric_limits<double>::infinity()}}; },
         "State 1 constraint T_C: Enter a finite number."},
    };
    for (const auto& c : cases) {
        // A new project for each row keeps one bad value from carrying over into the next, so the
        // message can only come from the row's own edit.
        Project p = closed_rankine();
        c.edit(p);
        const SolveResult r = solve(p);
        EXPECT_EQ(r.status, SolveStatus::InvalidInput) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        // Comparing with a one-element vector also proves that checking stopped at the first
        // failure and that no later findings were appended.
        EXPECT_EQ(r.issues, std::vector<std::string>{c.message}) << c.name;
        // The backend name is filled in even though nothing was solved, because the loop's fluid
        // is resolved without looking at the faulty value.
        EXPECT_EQ(r.backend_name, "CoolProp / Water") << c.name;
    }
    // The loop's flow is checked even where a Source sets the flow.
    Project chain = open_chain();
    chain.loops[0].mass_flow_kg_s = -1.0;
    EXPECT_EQ(solve(chain).status, SolveStatus::InvalidInput);
}

// The issue lists are compared whole, so order and completeness both count. Stream problems come
// before unconnected component ports, and the two "Add at least one" findings stand alone instead
// of being followed by a list of open ports.
TEST(Topology, IssuesInOrder) {
    struct Case {
        const char* name;
        std::function<Project()> build;
        std::vector<std::string> issues;
    } cases[] = {
        {"only decorative components",
         [] {
             Project p;
             // A decoration does not count as a component here, so this project is treated as if
             // it were empty.
             p.add_component("Smiley Face", 0, 0);
             return p;
         },
         {"Add at least one component."}},
        {"components without streams",
         [] {
             Project p;
             p.add_component("Pump", 0, 0);
             p.add_component("Mixer", 1, 0);
             return p;
         },
         {"Add at least one state connection."}},
        {"mixer with one inlet, pump fed on port 1",
         [] {
             Project p;
             const std::string src = p.add_component("Source", 0, 0).id;
             const std::string mix = p.add_component("Mixer", 1, 0).id;
             const std::string pump = p.add_component("Pump", 2, 0).id;
             const std::string sink = p.add_component("Sink", 3, 0).id;
             p.add_connection(src, 0, mix, 0);
             // Ports are counted from 0 in code and from 1 in messages. The Mixer's unused port 1
             // is therefore reported as "inlet 2". Feeding the Pump on port 1 gives two findings:
             // the stream uses a port the Pump does not have, and the Pump's real inlet, port 0,
             // stays open.
             p.add_connection(mix, 0, pump, 1);
             p.add_connection(pump, 0, sink, 0);
             return p;
         },
         {"State 2 uses an invalid inlet port.", "Mixer 1: inlet 2 is not connected.",
          "Pump 1: inlet 1 is not connected."}},
        {"stream into a decorative component and an outlet port beyond the kind",
         [] {
             Project p;
             const std::string src = p.add_component("Source", 0, 0).id;
             const std::string smiley = p.add_component("Smiley Face", 1, 0).id;
             const std::string sink = p.add_component("Sink", 2, 0).id;
             // A decoration is no valid stream end, so this stream is reported exactly like one
             // whose component id does not exist.
             p.add_connection(src, 0, smiley, 0);
             // The Sink gets no finding of its own: its inlet is taken by this stream, even though
             // the stream's outlet port is invalid.
             p.add_connection(src, 3, sink, 0);
             return p;
         },
         {"State 1 references a missing component.", "State 2 uses an invalid outlet port."}},
    };
    for (const auto& c : cases) {
        const SolveResult r = solve(c.build());
        EXPECT_EQ(r.status, SolveStatus::IncompleteTopology) << c.name;
        EXPECT_EQ(r.message, "Connect every required port before solving.") << c.name;
        EXPECT_EQ(r.issues, c.issues) << c.name;
    }
}

// Connections are checked across the whole project before it is split into loops, since a stream
// between two loops belongs to neither of them alone. No loop has been solved at that point, which
// is why the backend name is empty.
TEST(MultiLoop, CrossingStreamsAndMissingEndsAreListed) {
    Project p = closed_rankine();
    add_ring_loop(p, "Water");
    Connection across;
    across.id = "st_across";
    across.name = "Bridge";
    across.from_component = p.components[0].id;
    across.from_port = 0;
    // The closed Rankine project holds components 0 to 3, so index 4 is the first pipe of the ring
    // just added, and the stream runs from Loop 1 into Loop 2.
    across.to_component = p.components[4].id;
    across.to_port = 0;
    p.connections.push_back(across);
    Connection dangling = across;
    // Apart from its id and name, the copy differs only in its target. With one end unknown, a
    // loop crossing cannot be judged, so the stream yields just the finding about the component.
    dangling.id = "st_dangling";
    dangling.name = "Loose";
    dangling.to_component = "cmp_gone";
    p.connections.push_back(dangling);
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::IncompleteTopology);
    EXPECT_EQ(r.message, "Fix the listed connection problems before solving.");
    EXPECT_EQ(r.issues, (std::vector<std::string>{
                            "Bridge crosses fluid-loop boundaries - a stream keeps one working fluid.",
                            "Loose references a missing component."}));
    EXPECT_EQ(r.backend_name, "");
}

TEST(MultiLoop, DecorativeSecondLoopLeavesTheFirstLoopResultUnchanged) {
    Project one = closed_rankine();
    // The copy is taken before the second loop is added, so both projects share ids and values and
    // differ only in the decorative loop.
    Project two = one;
    add_ring_loop(two, "Water", /*decorative_only=*/true);
    const SolveResult a = solve(one), b = solve(two);
    EXPECT_EQ(b.status, SolveStatus::FullyConstrained);
    // With only one loop left to solve, the result keeps the one-loop form: no "All 2 fluid loops
    // solved." message and no loop name in front of the backend.
    EXPECT_EQ(b.message, a.message);
    EXPECT_EQ(b.backend_name, a.backend_name);
    EXPECT_EQ(b.summary, a.summary);
}

// Merging adds up sizes and keeps the first failing loop's verdict with the loop's name in front.
// The totals are 4 + 2 = 6 states, 12 + 6 = 18 unknowns and 13 + 7 = 20 equations. Results of the
// loop that did solve stay in the merged result.
TEST(MultiLoop, MergesLoopsAndReportsTheFirstFailure) {
    Project p = closed_rankine();
    add_ring_loop(p, "Water");  // the ring is underconstrained
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::Underconstrained);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message,
              "Loop 2: The model has 2 unresolved degree(s) of freedom. Add independent boundary or component "
              "constraints.");
    EXPECT_EQ(r.states.size(), 6u);  // both loops' states
    EXPECT_EQ(r.unknown_count, 18);
    EXPECT_EQ(r.equation_count, 13 + 7);
    EXPECT_EQ(r.backend_name, "Loop 1: CoolProp / Water | Loop 2: CoolProp / Water");
    // Both loops supply the same note, and it appears once. Differing notes are joined with a
    // space, as the next test shows.
    EXPECT_EQ(r.backend_note, "Real-fluid properties from CoolProp.");
    ASSERT_FALSE(r.issues.empty());
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test.
    EXPECT_EQ(r.issues.front().rfind("Loop 2: ", 0), 0u);
    EXPECT_EQ(r.loop_summaries.size(), 2u);
    // Combined heat and work are sums; the efficiency is recomputed.
    EXPECT_NEAR(r.summary.at("net_work_kW"),
                r.loop_summaries.at(p.loops[0].id).at("net_work_kW") +
                    r.loop_summaries.at(p.loops[1].id).at("net_work_kW"),
                1e-9);
    EXPECT_FALSE(r.summary.contains("refrigeration_COP"));
}

// A second fluid brings its own property model into the same project. Success needs both loops
// solved, and the message then gives the number of loops instead of one loop's wording.
TEST(MultiLoop, TwoGoodLoopsSolveTogether) {
    Project p = closed_rankine();
    const std::string loop = p.add_loop("Sodium Loop", "Sodium").id;
    const std::string src = p.add_component("Source", 0, 5, std::nullopt, loop).id;
    const std::string sink = p.add_component("Sink", 1, 5, std::nullopt, loop).id;
    p.add_connection(src, 0, sink, 0);
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained);
    EXPECT_EQ(r.message, "All 2 fluid loops solved.");
    EXPECT_EQ(r.backend_name, "Loop 1: CoolProp / Water | Sodium Loop: Incompressible / Sodium");
    EXPECT_EQ(r.backend_note, "Real-fluid properties from CoolProp. Constant-property incompressible-liquid model.");
}

// Loop figures are keyed by id, not by name. Keyed by name, the second "Loop 1" would overwrite
// the first and the sum check below would fail.
TEST(MultiLoop, TwoLoopsOfOneNameKeepTheirOwnFigures) {
    Project p = closed_rankine();
    const Project other = closed_rankine(2.0);
    p.loops.push_back(other.loops[0]);  // named "Loop 1" as well
    p.components.insert(p.components.end(), other.components.begin(), other.components.end());
    p.connections.insert(p.connections.end(), other.connections.begin(), other.connections.end());
    p.renumber_states();
    const Project reread = Project::from_dict(p.to_dict());  // such files open as they are
    // The solve uses the reread project while the lookups below use the ids of p, so the test also
    // depends on ids surviving the round trip through the dictionary.
    const SolveResult r = solve(reread);
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    ASSERT_EQ(r.loop_summaries.size(), 2u);
    const double first = r.loop_summaries.at(p.loops[0].id).at("net_work_kW");
    const double second = r.loop_summaries.at(p.loops[1].id).at("net_work_kW");
    // Doubling the fixture's argument doubles the net work, so swapped or shared figures would
    // show up. The tolerance is scaled by the first figure, because the size of the work depends
    // on the fixture.
    EXPECT_NEAR(second, 2.0 * first, 1e-6 * std::abs(first)) << "each loop keeps its own figures";
    EXPECT_NEAR(r.summary.at("net_work_kW"), first + second, 1e-6 * std::abs(first));
    const OrderedMap<std::string> titles = loop_summary_titles(r);
    EXPECT_EQ(titles.at(p.loops[0].id), "Loop 1 (" + p.loops[0].id + ")");
    EXPECT_EQ(titles.at(p.loops[1].id), "Loop 1 (" + p.loops[1].id + ")");
}

// With several loops, the solver for the whole project can be constructed even if one fluid is
// unknown. The error appears when that loop is handled, and becomes a status with the loop's name
// in front.
TEST(MultiLoop, UnknownFluidInTheSecondLoopIsASolverError) {
    Project p = closed_rankine();
    add_ring_loop(p, "Unobtainium");
    const SolveResult r = solve(p);
    EXPECT_EQ(r.status, SolveStatus::SolverError);
    EXPECT_EQ(r.message.rfind("Loop 2: Unrecognized fluid 'Unobtainium'", 0), 0u) << r.message;
    EXPECT_EQ(r.issues, std::vector<std::string>{r.message});

    // A one-loop project fails at construction instead.
    Project single = closed_rankine();
    single.loops[0].fluid = "Unobtainium";
    // The braces matter: NetworkSolver(single) as a statement would declare a new variable called
    // single instead of constructing a solver from the project.
    EXPECT_THROW(NetworkSolver{single}, InvalidValueError);
}

TEST(Cancellation, BeforeAndDuringSolvesReturnsTheCancelledResult) {
    CalculationControl before;
    before.cancel();
    SolveResult r = solve(closed_rankine(), &before);
    EXPECT_EQ(r.status, SolveStatus::Cancelled);
    EXPECT_EQ(r.message, "Calculation cancelled; no results were applied.");
    EXPECT_EQ(r.backend_name, "CoolProp / Water");
    EXPECT_TRUE(r.states.empty() && r.components.empty() && r.summary.empty());
    // Infinity marks that no residual was reached. A zero here could be mistaken for perfect
    // convergence.
    EXPECT_TRUE(std::isinf(r.residual_rms));

    // Cancelled from the progress receiver at the first "Solving" report.
    CalculationControl* self = nullptr;
    std::vector<std::string> phases;
    CalculationControl during([&](const CalculationProgress& p) {
        phases.push_back(p.phase);
        if (p.phase == "Solving") self->cancel();
    });
    // The receiver needs the address of the control that is constructed from it, so it captures
    // the pointer by reference and the pointer is set afterwards. This must happen before the
    // solve starts, since the receiver dereferences it.
    self = &during;
    r = solve(closed_rankine(), &during);
    EXPECT_EQ(r.status, SolveStatus::Cancelled);
    // The exact list shows that the request took effect at once: there is no second "Solving"
    // report and "Preparing results" is never reached.
    EXPECT_EQ(phases, (std::vector<std::string>{"Checking model", "Initial guess", "Solving"}));
}

TEST(Cancellation, EveryPhasePassesItThroughToTheCancelledResult) {
    // The guess, the residual guards and the result builders all catch
    // property failures; none of them may swallow a cancellation.
    for (const char* phase : {"Checking model", "Initial guess", "Solving", "Preparing results"}) {
        // A new control for each phase, so that a request made in one pass cannot end the next
        // pass early and hide a phase that ignores it.
        CalculationControl* self = nullptr;
        CalculationControl control([&](const CalculationProgress& p) {
            if (p.phase == phase) self->cancel();
        });
        self = &control;
        const SolveResult r = solve(closed_rankine(), &control);
        EXPECT_EQ(r.status, SolveStatus::Cancelled) << phase;
        // For "Preparing results" the iteration is already over, yet the finished solution is
        // still withheld: a cancelled run hands out no partial results.
        EXPECT_TRUE(r.states.empty() && r.components.empty()) << phase;
    }
}

TEST(Cancellation, RequestFromAnotherThreadStopsTheWorker) {
    // The worker's receiver waits, inside the iteration, until the main thread
    // has cancelled: the request must be seen across threads.
    std::atomic<bool> solving{false};
    CalculationControl* self = nullptr;
    CalculationControl control([&](const CalculationProgress& p) {
        // Earlier phases pass straight through. Waiting in one of them would hold the worker
        // before the iteration the test is about.
        if (p.phase != "Solving") return;
        // The flag is raised before the wait begins. In the opposite order the two threads would
        // wait for each other forever, as the main thread cancels only after seeing the flag.
        solving = true;
        while (!self->cancelled()) std::this_thread::yield();
    });
    self = &control;
    SolveResult r;
    std::thread worker([&] { r = solve(closed_rankine(), &control); });
    while (!solving) std::this_thread::yield();
    control.cancel();
    // The worker writes r without a lock. Joining first makes that write complete and visible
    // before the status is read below.
    worker.join();
    EXPECT_EQ(r.status, SolveStatus::Cancelled);
}

TEST(Cancellation, DuringTheSecondLoopCancelsTheWholeProject) {
    Project p = closed_rankine();
    add_ring_loop(p, "Water");
    // Counts the "Checking model" reports: the first is the project, the second Loop 1, the third
    // Loop 2. Cancelling at the third means Loop 1 has already been solved, so its states must be
    // dropped as well.
    int checks = 0;
    CalculationControl* self = nullptr;
    CalculationControl control([&](const CalculationProgress& progress) {
        // The project solve, loop 1 and loop 2 each start with "Checking model".
        if (progress.phase == "Checking model" && ++checks == 3) self->cancel();
    });
    self = &control;
    const SolveResult r = solve(p, &control);
    EXPECT_EQ(r.status, SolveStatus::Cancelled);
    // Unlike a cancelled one-loop project, which keeps its backend name, a cancelled multi-loop
    // project names none.
    EXPECT_EQ(r.backend_name, "");
    EXPECT_EQ(r.backend_note, "");
    EXPECT_TRUE(r.states.empty());
}

// Reports are stored as copies and checked by position at the start and from the back at the end,
// because the number of "Solving" reports in between depends on the iteration.
TEST(Progress, PhasesInOrderWithEvaluationCounts) {
    std::vector<CalculationProgress> seen;
    CalculationControl control([&](const CalculationProgress& p) { seen.push_back(p); });
    const SolveResult r = solve(closed_rankine(), &control);
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained);
    // The fixed indices below need these entries, so a shorter list has to end the test here.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].phase, "Checking model");
    EXPECT_EQ(seen[0].evaluations, 0);
    EXPECT_EQ(seen[1].phase, "Initial guess");
    EXPECT_EQ(seen[2].phase, "Solving");
    EXPECT_EQ(seen[2].evaluations, 1);  // the first evaluation always reports
    EXPECT_EQ(seen.back().phase, "Preparing results");
    // The evaluation count is optional and is dereferenced for the comparison. It exceeds 1
    // because the iteration has evaluated more than its starting point.
    EXPECT_GT(*seen.back().evaluations, 1);
}

// Each row pairs a project with solver options, and some options inject a fake fluid that
// misbehaves in a chosen way. The status is compared as text and the message must not be empty, so
// even a hopeless model tells the user something.
TEST(BadModels, EndInAStatusNotACrash) {
    struct Case {
        const char* name;
        std::function<Project()> build;
        SolverOptions options;
        const char* status;
    } cases[] = {
        {"empty project", [] { return Project(); }, {}, "Incomplete topology"},
        {"component fed by itself, without losses: pressure and enthalpy levels free",
         [] {
             Project p;
             const std::string pipe = p.add_component("Pipe", 0, 0).id;
             // The pipe's outlet is its own inlet, so its pressure equation reads P = P - 0. That
             // holds at any level and leaves the level free.
             p.component(pipe).properties["pressure_drop_kPa"] = 0.0;
             p.add_connection(pipe, 0, pipe, 0);
             return p;
         },
         {}, "Underconstrained"},
        {"component fed by itself, losing pressure on every pass",
         [] {
             Project p;
             const std::string pipe = p.add_component("Pipe", 0, 0).id;
             // Here the same equation reads P = P - 10, which no pressure satisfies, so the
             // verdict changes from free levels to a contradiction.
             p.component(pipe).properties["pressure_drop_kPa"] = 10.0;
             p.add_connection(pipe, 0, pipe, 0);
             return p;
         },
         {}, "Overconstrained / inconsistent"},
        {"property model returns NaN states",
         [] { return closed_rankine(); },
         [] {
             // The lambda is called on the spot while the table is built, so the row stores a
             // finished options value. The fluid is created inside it, which keeps this row's flag
             // out of the other rows.
             auto f = fake_fluid();
             f->nan_states = true;
             return SolverOptions{JacobianMode::Local, f};
         }(),
         "Solver error"},
        // Equations that cannot be evaluated do not lower the rank: nothing can satisfy them.
        {"every state refused by the property model",
         [] { return closed_rankine(); },
         [] {
             auto f = fake_fluid();
             f->fail_state_ph = true;
             return SolverOptions{JacobianMode::Local, f};
         }(),
         "Overconstrained / inconsistent"},
        {"source far outside the fluid's range",
         [] {
             Project p = open_chain();
             p.components[0].properties["T_out_C"] = 50000.0;
             return p;
         },
         {}, "Solver error"},
        {"start outside the property model's box",
         [] { return open_chain(); },
         [] {
             auto f = fake_fluid();
             // The chain starts at the Source's 500 kPa, well above this 100 kPa limit, so the
             // starting point itself lies outside the box and the run ends as a solver error.
             f->bounds.P_max_kPa = 100.0;
             return SolverOptions{JacobianMode::Local, f};
         }(),
         "Solver error"},
    };
    for (const auto& c : cases) {
        const SolveResult r = solve(c.build(), nullptr, c.options);
        // The issues are gathered only for the failure text, since the status alone would not say
        // why a row went wrong.
        std::string issues;
        for (const auto& i : r.issues) issues += "\n  " + i;
        EXPECT_EQ(std::string(to_text(r.status)), c.status) << c.name << ": " << r.message << issues;
        EXPECT_FALSE(r.message.empty()) << c.name;
    }
}

// A property model that refuses each state leads to penalties instead of an exception, and the
// result then explains which streams and components were affected.
TEST(BadModels, PenalisedComponentsAreListedAsInvalidTrialStates) {
    auto f = fake_fluid();
    f->fail_state_ph = true;
    const SolveResult r = solve(closed_rankine(), nullptr, SolverOptions{JacobianMode::Local, f});
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.status, SolveStatus::Inconsistent);
    // The verdict, one per stream without a state, then one per failing component.
    ASSERT_EQ(r.issues.size(), 9u);
    // Only the beginning is compared, because the pressure that follows is wherever the iteration
    // ended.
    EXPECT_EQ(r.issues[1].rfind("Invalid state - State 1 (Boiler 1 -> Turbine 1) at P = ", 0), 0u) << r.issues[1];
    EXPECT_EQ(r.issues[5], "Invalid trial state - Boiler 1 (Boiler): InvalidValueError: state out of range");
    EXPECT_TRUE(r.states.empty());  // no state can be evaluated
}

TEST(JacobianModes, DenseAndLocalDifferencingAgree) {
    const SolveResult local = solve(closed_rankine());
    // The null fluid means that none is injected, so both runs use the loop's own property model
    // and differ only in how derivatives are formed. The two agree on status and rank exactly, and
    // on net work within a tolerance.
    const SolveResult dense = solve(closed_rankine(), nullptr, SolverOptions{JacobianMode::Dense, nullptr});
    EXPECT_EQ(dense.status, local.status);
    EXPECT_EQ(dense.jacobian_rank, local.jacobian_rank);
    EXPECT_NEAR(dense.summary.at("net_work_kW"), local.summary.at("net_work_kW"), 1e-6);
}

}  // namespace
}  // namespace corvale

namespace corvale {
namespace {

// Source → Mixer → Heater (duty) → Splitter → Sink, with 60 % of the flow
// pumped back from the Splitter to the Mixer. Twelve guess sweeps leave the
// recycle unconverged, so the least-squares iteration has to finish the job.
// (Without the pump the recycle pressure would only have to lie below the
// feed pressure: a free level the rank check rightly reports.)
Project recycle_plant() {
    // The tests below pick parts by position, so the order of the add calls matters: component 2
    // is the Heater and 5 the Pump; stream 0 is the feed, 1 enters the Heater and 3 leaves for the
    // Sink.
    Project p;
    p.title = "Recycle";
    const std::string src = p.add_component("Source", 0, 0).id;
    set(p.component(src), {{"P_out_kPa", 300.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 2.0}});
    const std::string mix = p.add_component("Mixer", 1, 0).id;
    const std::string heater = p.add_component("Heater", 2, 0).id;
    set(p.component(heater), {{"outlet_mode", "Duty"}, {"duty_kW", 500.0}, {"efficiency", 0.8}});
    const std::string split = p.add_component("Splitter", 3, 0).id;
    set(p.component(split), {{"split_fraction", 0.4}});
    const std::string sink = p.add_component("Sink", 4, 0).id;
    const std::string pump = p.add_component("Pump", 3, 1).id;
    set(p.component(pump), {{"P_out_kPa", 400.0}, {"eta_isentropic", 0.7}});
    p.add_connection(src, 0, mix, 0);
    p.add_connection(mix, 0, heater, 0);
    p.add_connection(heater, 0, split, 0);
    p.add_connection(split, 0, sink, 0);
    // Splitter port 0 carries the split fraction of 0.4 to the Sink and port 1 the remaining 0.6
    // to the Pump. The flow m through the Heater thus obeys m = 2 + 0.6 m, giving 5 kg/s with 3
    // kg/s recycled.
    p.add_connection(split, 1, pump, 0);
    p.add_connection(pump, 0, mix, 1);
    return p;
}

TEST(Iteration, RecycleLoopClosesItsEnergyBalance) {
    const Project p = recycle_plant();
    const std::string heater = p.components[2].id, pump = p.components[5].id;
    // The solver is a named object here because its statistics are read after solve has filled
    // them.
    NetworkSolver solver(p);
    const SolveResult r = solver.solve();
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    EXPECT_GT(solver.statistics().residual_evaluations, 3);  // more than guess check, one Jacobian, final
    const StateResult& feed = r.states.at(p.connections[0].id);
    const StateResult& out = r.states.at(p.connections[3].id);
    const StateResult& loop = r.states.at(p.connections[1].id);
    EXPECT_NEAR(out.mdot_kg_s, 2.0, 1e-9);
    EXPECT_NEAR(loop.mdot_kg_s, 2.0 / 0.4, 1e-8);                  // 5 kg/s through the heater
    // The Mixer receives the feed at 300 kPa and the pumped recycle at 400 kPa, and its outlet
    // takes the lower of the two.
    EXPECT_NEAR(loop.P_kPa, 300.0, 1e-7);                            // the lower mixer inlet
    // The duty of 500 kW at an efficiency of 0.8 puts 500 x 0.8 = 400 kW into the fluid.
    EXPECT_NEAR(r.components.at(heater).heat_kW, 400.0, 1e-6);
    // Plant energy balance: heat plus pump work leave with the product stream.
    const double pump_work = r.components.at(pump).work_kW;
    // Work is counted as positive when the plant delivers it, so the Pump's figure is negative and
    // subtracting it in the balance below adds the pump's power to the 400 kW of heat.
    EXPECT_LT(pump_work, 0.0);
    EXPECT_NEAR(2.0 * (out.h_kJ_kg - feed.h_kJ_kg), 400.0 - pump_work, 1e-6);
}

// The summary keeps every iteration; an iteration stopped by the evaluation
// cap is not converged, and its point is not judged as a solution (nor are
// the inputs blamed for it).
TEST(Iteration, HistoryIsKeptAndTheEvaluationCapIsNeverConvergence) {
    const Project p = recycle_plant();
    NetworkSolver full(p);
    ASSERT_EQ(full.solve().status, SolveStatus::FullyConstrained);
    // This refers to data owned by the solver, so full must stay alive while the checks below read
    // it.
    const SolverStatistics& done = full.statistics();
    EXPECT_TRUE(done.converged);
    ASSERT_GE(done.iterations.size(), 2u);
    // Entry 0 describes the starting point, which is why comparing its cost with the last entry
    // measures the progress of the whole run.
    EXPECT_EQ(done.iterations.front().iteration, 0);
    EXPECT_EQ(done.iterations.front().loop, p.loops.front().name);
    EXPECT_LT(done.iterations.back().cost, done.iterations.front().cost);
    for (std::size_t i = 1; i < done.iterations.size(); ++i) {
        // Evaluations and seconds are running totals rather than amounts per iteration, so they
        // may stand still but never fall.
        EXPECT_GE(done.iterations[i].evaluations, done.iterations[i - 1].evaluations);
        EXPECT_GE(done.iterations[i].seconds, done.iterations[i - 1].seconds);
    }
    EXPECT_EQ(done.stop_reason.find("evaluation limit"), std::string::npos) << done.stop_reason;

    SolverOptions capped;
    // Lowering the ceiling alone is enough, because a ceiling below the floor wins when the trial
    // budget is worked out.
    capped.max_trial_evaluations = 1;
    NetworkSolver stopped(p, nullptr, capped);
    const SolveResult r = stopped.solve();
    EXPECT_FALSE(stopped.statistics().converged);
    EXPECT_NE(stopped.statistics().stop_reason.find("evaluation limit (1)"), std::string::npos)
        << stopped.statistics().stop_reason;
    EXPECT_FALSE(r.success);
    // A capped run is reported as a solver error and not as inconsistent, since a point reached by
    // stopping early says nothing about whether the equations can be satisfied.
    EXPECT_EQ(r.status, SolveStatus::SolverError) << r.message;
    EXPECT_EQ(r.message, "The solver stopped after 1 trial evaluations without converging.");
}

// The trial budget grows with the loop, between its floor and its ceiling.
TEST(Iteration, TheTrialBudgetScalesWithTheUnknowns) {
    SolverOptions o;
    // The budget is 10 per unknown, held between 200 and 4000. Twenty unknowns give 200, exactly
    // the floor, and 21 give the first larger value, 210; 400 reach the ceiling, and 30000 would
    // ask for 300000 but get 4000.
    o.min_trial_evaluations = 200;
    o.trial_evaluations_per_unknown = 10;
    o.max_trial_evaluations = 4000;
    const struct {
        std::size_t unknowns;
        int budget;
    } cases[] = {{0, 200}, {9, 200}, {20, 200}, {21, 210}, {150, 1500}, {400, 4000}, {30000, 4000}};
    for (const auto& c : cases) EXPECT_EQ(solver::trial_budget(o, c.unknowns), c.budget) << c.unknowns;
    o.max_trial_evaluations = 50;  // a ceiling below the floor wins
    // Nine unknowns ask for 90, the floor raises that to 200 and the ceiling then cuts it to 50,
    // so the ceiling has the last word.
    EXPECT_EQ(solver::trial_budget(o, 9), 50);
}

// A boiler feeding the hot side of a recuperator whose cold side is looped
// onto itself creeps towards no solution by a millionth of its cost per
// step: the run stops once it stalls, long before the budget, and the
// verdict is the one the whole budget gave.
TEST(Iteration, ACreepingRunStopsWhenItStalls) {
    Project p;
    const std::string boiler = p.add_component("Boiler", 0, 0).id;
    set(p.component(boiler), {{"outlet_mode", "Temperature"}, {"T_out_C", 274.0}, {"duty_kW", 1000.0}});
    const std::string recuperator = p.add_component("Recuperator", 1, 0).id;
    set(p.component(recuperator),
        {{"hot_pressure_drop_kPa", 11.7}, {"cold_pressure_drop_kPa", 7.6}, {"effectiveness", 0.61}});
    p.add_connection(recuperator, 0, boiler, 0).constraints = Value{{"T_C", 143.8}};
    p.add_connection(boiler, 0, recuperator, 0);
    // The cold side loses 7.6 kPa and feeds itself, so its pressure equation asks for P = P - 7.6
    // and the residual can never vanish. Without stall detection, tiny gains in cost would keep
    // the iteration going.
    p.add_connection(recuperator, 1, recuperator, 1);
    NetworkSolver solver(p);
    const SolveResult r = solver.solve();
    // Stopping on a stall still leads to a verdict on the model, unlike stopping at the evaluation
    // limit, which ends as a solver error.
    EXPECT_EQ(r.status, SolveStatus::Underconstrained) << r.message;
    EXPECT_NE(solver.statistics().stop_reason.find("stalled"), std::string::npos) << solver.statistics().stop_reason;
    EXPECT_LT(solver.statistics().residual_evaluations, 1000);
}

// The tunables of the iteration are options: a looser converged level ends
// the same solve sooner, and the penalty of an equation that cannot be
// evaluated is the one given.
TEST(Iteration, TunablesComeFromTheOptions) {
    const Project p = recycle_plant();
    NetworkSolver strict(p);
    strict.solve();
    SolverOptions loose;
    // Both stopping levels are loosened together, so the run can end early whichever of the two is
    // met first.
    loose.converged_residual = 1e-3;
    loose.cost_tolerance = 1e-3;
    NetworkSolver quick(p, nullptr, loose);
    quick.solve();
    EXPECT_LT(quick.statistics().iterations.size(), strict.statistics().iterations.size());

    Project bad = closed_rankine();
    set(bad.components[1], {{"eta_isentropic", "not a number"}});
    SolverOptions penalty;
    penalty.penalty_residual = 77.0;
    // The constructor taking a loop id gives direct access to that loop's starting guess and
    // residuals, so the penalty can be seen without running the iteration.
    NetworkSolver solver(bad, bad.loops.front().id, nullptr, penalty);
    const std::vector<double> r = solver.residuals(solver.initial_guess());
    // The search uses exact equality, so the penalty must arrive in the residual vector unscaled.
    // The line after it confirms that the default value is not used alongside the given one.
    EXPECT_NE(std::find(r.begin(), r.end(), 77.0), r.end());
    EXPECT_EQ(std::find(r.begin(), r.end(), kPenaltyResidual), r.end());
}

}  // namespace
}  // namespace corvale
