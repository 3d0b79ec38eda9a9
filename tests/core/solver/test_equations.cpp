// Residual layout, equation values at hand-made trial points, penalties and
// the initial guess, on a constant-property test fluid whose numbers can be
// worked out by hand (h = 4·T + P/1000).
#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <limits>

#include "core/solver/least_squares.h"
#include "core/solver/rank_analysis.h"
#include "core/solver/loop_system.h"
#include "core/solver/network_solver.h"
#include "solver_test_support.h"

namespace corvale::solver {
namespace {

using testing_support::closed_rankine;
using testing_support::fake_fluid;
using testing_support::FakeFluid;
using testing_support::open_chain;

std::vector<double> uniform(int streams, double P, double h, double m) {
    std::vector<double> x;
    for (int i = 0; i < streams; ++i) x.insert(x.end(), {P, h, m});
    return x;
}

LoopSystem system_for(const Project& p, std::shared_ptr<FakeFluid> fluid = fake_fluid()) {
    return LoopSystem(p, std::nullopt, nullptr, std::move(fluid));
}

TEST(Residuals, ClosedLoopLayoutAndValues) {
    const Project p = closed_rankine(1.0);
    LoopSystem sys = system_for(p);
    EXPECT_TRUE(sys.applies_loop_mass_flow());
    const std::vector<double> r = sys.residuals(uniform(4, 1000.0, 500.0, 1.5));
    ASSERT_EQ(r.size(), 13u);  // 4 components × 3 + the loop mass flow
    // Boiler: mass, pressure (no drop), enthalpy towards h_pt(1000, 480) = 1921.
    EXPECT_DOUBLE_EQ(r[0], 0.0);
    EXPECT_DOUBLE_EQ(r[1], 0.0);
    EXPECT_DOUBLE_EQ(r[2], (500.0 - 1921.0) / 1921.0);
    // Turbine to 10 kPa, η 0.85: T_in 124.75 °C, isentropic h 499.01, target 499.1585.
    EXPECT_DOUBLE_EQ(r[4], (1000.0 - 10.0) / 1000.0);
    EXPECT_NEAR(r[5], (500.0 - 499.1585) / 1000.0, 1e-12);
    // Condenser in quality mode, x 0: h_px(1000, 0) = 1.
    EXPECT_DOUBLE_EQ(r[8], (500.0 - 1.0) / 1000.0);
    // Last: the loop mass-flow equation on the first stream.
    EXPECT_DOUBLE_EQ(r[12], 0.5);
}

TEST(Residuals, LoopMassFlowEquationAppliesOnlyToClosedUnconstrainedLoops) {
    Project closed = closed_rankine();
    EXPECT_TRUE(system_for(closed).applies_loop_mass_flow());

    Project constrained = closed_rankine();
    constrained.connections[2].constraints = {{"mdot_kg_s", 2.0}};
    EXPECT_FALSE(system_for(constrained).applies_loop_mass_flow());

    Project null_constraint = closed_rankine();
    null_constraint.connections[2].constraints = {{"mdot_kg_s", nullptr}};
    EXPECT_TRUE(system_for(null_constraint).applies_loop_mass_flow());

    EXPECT_FALSE(system_for(open_chain()).applies_loop_mass_flow());
}

TEST(Residuals, BlockLengthsFollowKindAndSettings) {
    struct Case {
        const char* kind;
        Value props;
        int expected;
    } cases[] = {
        {"Source", {}, 3},
        {"Sink", {}, 0},
        {"Mixer", {}, 3},
        {"Splitter", {}, 6},
        {"Recuperator", {}, 6},
        {"Boiler", {{"mass_flow_kg_s", 0.0}}, 3},
        {"Boiler", {{"mass_flow_kg_s", 2.0}}, 4},
        {"Evaporator", {{"mass_flow_kg_s", nullptr}}, 3},
        {"Heater", {{"mass_flow_kg_s", "1.5"}}, 4},
        {"Cooler", {{"mass_flow_kg_s", 2.0}}, 3},
        {"Pipe", {}, 3},
    };
    for (const auto& c : cases) {
        Component comp;
        comp.kind = c.kind;
        comp.properties = c.props;
        EXPECT_EQ(LoopSystem::expected_component_equations(comp), c.expected) << c.kind << " " << c.props.dump();
    }
}

TEST(Residuals, FixedHeaterMassFlowAddsAFourthEquation) {
    Project p = closed_rankine();
    testing_support::set(p.components[0], {{"mass_flow_kg_s", 2.0}});
    LoopSystem sys = system_for(p);
    const std::vector<double> r = sys.residuals(uniform(4, 1000.0, 500.0, 1.5));
    ASSERT_EQ(r.size(), 14u);
    EXPECT_DOUBLE_EQ(r[3], (1.5 - 2.0) / 2.0);
}

TEST(Residuals, ConstraintsFollowMapOrderAndIgnoreUnknownKeys) {
    Project p = open_chain();
    p.connections[1].constraints = {{"T_C", 25.0}, {"colour", 3.0}, {"P_kPa", 100.0}, {"mdot_kg_s", 4.0}};
    LoopSystem sys = system_for(p);
    const std::vector<double> r = sys.residuals(uniform(2, 200.0, 150.0, 2.0));
    ASSERT_EQ(r.size(), 9u);  // Source 3, Pipe 3, Sink 0, three recognised keys
    const double ht = 4.0 * 25.0 + 0.2;
    EXPECT_DOUBLE_EQ(r[6], (150.0 - ht) / 1000.0);
    EXPECT_DOUBLE_EQ(r[7], (200.0 - 100.0) / 1000.0);
    EXPECT_DOUBLE_EQ(r[8], (2.0 - 4.0) / 4.0);
}

TEST(Residuals, FailuresBecomeFixedCountsOfPenalties) {
    auto fluid = fake_fluid();
    fluid->fail_state_above_h = 1000.0;
    Project p = closed_rankine();
    p.connections[3].constraints = {{"x", 0.5}, {"P_kPa", "not a number"}};
    LoopSystem sys = system_for(p, fluid);
    std::vector<double> x = uniform(4, 1000.0, 500.0, 1.0);
    x[3 * 0 + 1] = 2000.0;  // the turbine's inlet state cannot be evaluated
    const std::vector<double> r = sys.residuals(x);
    ASSERT_EQ(r.size(), 15u);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(r[i], kPenaltyResidual) << i;
    EXPECT_NE(r[2], kPenaltyResidual);  // the boiler reads the failing stream only as an outlet
    EXPECT_EQ(r[14], kPenaltyResidual);  // unreadable constraint value
    ASSERT_EQ(sys.last_component_errors().size(), 1u);
    EXPECT_EQ(sys.last_component_errors().at(p.components[1].id),
              "Turbine 1 (Turbine): InvalidValueError: state out of range");

    // The next evaluation starts with a clean record.
    sys.residuals(uniform(4, 1000.0, 500.0, 1.0));
    EXPECT_TRUE(sys.last_component_errors().empty());
}

TEST(Residuals, UnreadablePropertyFailsOnlyItsComponent) {
    Project p = closed_rankine();
    p.components[3].properties["eta_isentropic"] = "fast";
    LoopSystem sys = system_for(p);
    const std::vector<double> r = sys.residuals(uniform(4, 1000.0, 500.0, 1.0));
    for (int i = 9; i < 12; ++i) EXPECT_EQ(r[i], kPenaltyResidual);
    EXPECT_NE(r[0], kPenaltyResidual);
    EXPECT_NE(sys.last_component_errors().at(p.components[3].id).find("Pump 1 (Pump): InvalidValueError:"),
              std::string::npos);
}

TEST(Residuals, EquationTargetsOfSingleStreamKinds) {
    // One component between a Source and a Sink; x puts inlet at (500 kPa,
    // 300 kJ/kg, 2 kg/s) and outlet at (400, 250, 2); residual 3..5 of the
    // vector belong to the component.
    struct Case {
        const char* kind;
        Value props;
        double pressure_residual;
        double target_h;
    } cases[] = {
        {"Heat Exchanger", {{"outlet_mode", "Duty"}, {"duty_kW", -500.0}, {"pressure_drop_kPa", 0.0}}, (400.0 - 500.0) / 1000.0,
         300.0 - 250.0},
        {"Cooler", {{"outlet_mode", "Duty"}, {"duty_kW", 100.0}, {"pressure_drop_kPa", 100.0}}, 0.0, 300.0 - 50.0},
        {"Boiler", {{"outlet_mode", "Duty"}, {"duty_kW", 100.0}, {"efficiency", 0.5}}, -0.1, 300.0 + 25.0},
        {"Evaporator", {{"outlet_mode", "Quality"}, {"outlet_quality", 0.5}}, -0.1, 4.0 * 50.0 + 0.4},
        {"Throttle", {{"P_out_kPa", 400.0}}, 0.0, 300.0},
        // Inlet at 74.875 °C; the isentropic outlet at 400 kPa is 299.5 + 0.4.
        {"Turbine", {{"P_out_kPa", 400.0}, {"eta_isentropic", 1.0}}, 0.0, 299.9},
        {"Pump", {{"P_out_kPa", 400.0}, {"eta_isentropic", 0.5}}, 0.0, 300.0 + 2.0 * (299.9 - 300.0)},
        {"Nozzle", {{"P_out_kPa", 250.0}, {"eta_isentropic", 0.5}}, 0.15, 300.0 - 0.5 * (300.0 - 299.75)},
        // A 10 m riser: the pressure balance also loses ρ·g·Δz = 98.0665 kPa,
        // the energy balance g·Δz = 0.0980665 kJ/kg.
        {"Pipe", {{"pressure_drop_kPa", 100.0}, {"heat_loss_kW", 20.0}, {"elevation_change_m", 10.0}},
         (400.0 - (500.0 - 100.0 - 98.0665)) / 1000.0, 300.0 - 10.0 - 0.0980665},
    };
    for (const auto& c : cases) {
        Project p = open_chain();
        Component& pipe = p.components[1];
        pipe.kind = c.kind;
        pipe.properties = c.props;
        LoopSystem sys = system_for(p);
        const std::vector<double> r = sys.residuals({500.0, 300.0, 2.0, 400.0, 250.0, 2.0});
        EXPECT_NEAR(r[4], c.pressure_residual, 1e-12) << c.kind;
        EXPECT_NEAR(r[5], (250.0 - c.target_h) / std::max(1000.0, std::abs(c.target_h)), 1e-12) << c.kind;
    }
}

TEST(Residuals, SettingsMissingFromAFileTakeTheEquationFallbacks) {
    // A component whose file lacks its settings is solved with each key's
    // fall-back, which is not always the catalogue default: a Boiler without
    // T_out_C heads for 300 °C although a new Boiler starts at 500 °C.
    // Same trial point as above: inlet (500 kPa, 300 kJ/kg), outlet (400, 250).
    struct Case {
        const char* kind;
        Value explicit_fallbacks;
        double target_h;  // NaN: not worked out by hand
    } cases[] = {
        {"Boiler", {{"outlet_mode", "Temperature"}, {"T_out_C", 300.0}, {"pressure_drop_kPa", 0.0}}, 4.0 * 300.0 + 0.4},
        {"Heater", {{"outlet_mode", "Temperature"}, {"T_out_C", 300.0}}, 4.0 * 300.0 + 0.4},
        {"Evaporator", {{"T_out_C", 300.0}}, 4.0 * 300.0 + 0.4},
        {"Condenser", {{"outlet_mode", "Temperature"}, {"T_out_C", 30.0}}, 4.0 * 30.0 + 0.4},
        {"Cooler", {{"T_out_C", 30.0}}, 4.0 * 30.0 + 0.4},
        {"Heat Exchanger", {{"T_out_C", 200.0}, {"pressure_drop_kPa", 0.0}}, 4.0 * 200.0 + 0.4},
        {"Turbine", {{"P_out_kPa", 10.0}, {"eta_isentropic", 0.88}}, NAN},
        {"Pump", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.82}}, NAN},
        {"Compressor", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.82}}, NAN},
        {"Throttle", {{"P_out_kPa", 100.0}}, 300.0},
        {"Nozzle", {{"P_out_kPa", 100.0}, {"eta_isentropic", 0.9}, {"inlet_velocity_m_s", 0.0}}, NAN},
        {"Diffuser", {{"P_out_kPa", 300.0}, {"eta_isentropic", 0.9}}, NAN},
        {"Pipe", {{"pressure_model", "Specified"}, {"pressure_drop_kPa", 0.0}, {"heat_loss_kW", 0.0}}, 300.0},
    };
    const std::vector<double> x = {500.0, 300.0, 2.0, 400.0, 250.0, 2.0};
    for (const auto& c : cases) {
        Project p = open_chain();
        p.components[1].kind = c.kind;
        p.components[1].properties = Value::object();
        const std::vector<double> missing = system_for(p).residuals(x);
        p.components[1].properties = c.explicit_fallbacks;
        EXPECT_EQ(missing, system_for(p).residuals(x)) << c.kind;
        if (!std::isnan(c.target_h)) {
            EXPECT_NEAR(missing[5], (250.0 - c.target_h) / std::max(1000.0, std::abs(c.target_h)), 1e-12) << c.kind;
        }
    }
}

TEST(Residuals, JunctionsFollowTheLowerInletAndClampTheirSettings) {
    // Two Sources into a Mixer, then a Splitter to two Sinks.
    Project p;
    const std::string a = p.add_component("Source", 0, 0).id;
    const std::string b = p.add_component("Source", 0, 1).id;
    const std::string mix = p.add_component("Mixer", 1, 0).id;
    const std::string split = p.add_component("Splitter", 2, 0).id;
    testing_support::set(p.component(split), {{"split_fraction", 1.4}, {"pressure_drop_kPa", -5.0}});
    const std::string s1 = p.add_component("Sink", 3, 0).id;
    const std::string s2 = p.add_component("Sink", 3, 1).id;
    p.add_connection(a, 0, mix, 0);
    p.add_connection(b, 0, mix, 1);
    p.add_connection(mix, 0, split, 0);
    p.add_connection(split, 0, s1, 0);
    p.add_connection(split, 1, s2, 0);
    LoopSystem sys = system_for(p);
    const std::vector<double> x = {500.0, 100.0, 1.0,  300.0, 200.0, 3.0,  300.0, 175.0, 4.0,
                                   300.0, 175.0, 4.0, 300.0, 175.0, 0.0};
    const std::vector<double> r = sys.residuals(x);
    ASSERT_EQ(r.size(), 3u + 3u + 3u + 6u);
    // Mixer: flows add up, the outlet follows the 300 kPa inlet, and the
    // enthalpy flows balance (175·4 = 100·1 + 200·3).
    EXPECT_DOUBLE_EQ(r[6], 0.0);
    EXPECT_DOUBLE_EQ(r[7], 0.0);
    EXPECT_DOUBLE_EQ(r[8], 0.0);
    // Splitter with its fraction clamped to 1 and its negative loss to 0:
    // everything goes to outlet 1, at the inlet pressure.
    for (int i = 9; i < 15; ++i) EXPECT_DOUBLE_EQ(r[i], 0.0) << i;
}

TEST(Residuals, ScalesHaveTheirFloors) {
    EXPECT_EQ(p_scale(250.0), 1000.0);
    EXPECT_EQ(p_scale(-4000.0), 4000.0);
    EXPECT_EQ(h_scale(), 1000.0);
    EXPECT_EQ(m_scale(0.2), 1.0);
    EXPECT_EQ(m_scale(-3.0), 3.0);
}

TEST(Scope, OneLoopOfTwoIgnoresTheOtherLoop) {
    Project p = closed_rankine();
    const std::string first = p.loops[0].id;
    const std::string loop2 = p.add_loop("Loop 2").id;
    const std::string src = p.add_component("Source", 0, 5, std::nullopt, loop2).id;
    const std::string mix = p.add_component("Mixer", 1, 5, std::nullopt, loop2).id;  // inlet 2 open
    p.add_connection(src, 0, mix, 0);
    LoopSystem sys(p, first, nullptr, fake_fluid());
    EXPECT_EQ(sys.unknown_count(), 12);
    EXPECT_EQ(sys.components().size(), 4u);
    EXPECT_TRUE(sys.validate_topology().empty());
    EXPECT_TRUE(sys.applies_loop_mass_flow());  // the other loop's Source does not count
    LoopSystem other(p, loop2, nullptr, fake_fluid());
    EXPECT_EQ(other.validate_topology(),
              (std::vector<std::string>{"Mixer 1: inlet 2 is not connected.", "Mixer 1: outlet 1 is not connected."}));
}

TEST(InitialGuess, SeedsPropagatesAndOverlaysConstraints) {
    Project chain = open_chain();
    LoopSystem sys = system_for(chain);
    std::vector<double> x = sys.initial_guess();
    ASSERT_EQ(x.size(), 6u);
    const double h_source = 4.0 * 30.0 + 0.5;
    EXPECT_EQ(std::vector<double>(x.begin(), x.begin() + 3), (std::vector<double>{500.0, h_source, 2.0}));
    EXPECT_EQ(std::vector<double>(x.begin() + 3, x.end()), (std::vector<double>{490.0, h_source, 2.0}));

    // Enthalpy wins over temperature whatever the key order; pressure first.
    chain.connections[1].constraints = {{"T_C", 30.0}, {"h_kJ_kg", 200.0}, {"P_kPa", 300.0}};
    x = system_for(chain).initial_guess();
    EXPECT_EQ(x[3], 300.0);
    EXPECT_EQ(x[4], 200.0);
    chain.connections[1].constraints = {{"P_kPa", 300.0}, {"T_C", 30.0}};
    x = system_for(chain).initial_guess();
    EXPECT_DOUBLE_EQ(x[4], 4.0 * 30.0 + 0.3);

    // A Source with no flow seeds the floor, not zero.
    Project still = open_chain();
    still.components[0].properties["mass_flow_kg_s"] = 0.0;
    x = system_for(still).initial_guess();
    EXPECT_EQ(x[2], 1e-08);
}

TEST(InitialGuess, DefaultEnthalpyWhenThePropertyModelRefuses) {
    auto fluid = fake_fluid();
    fluid->fail_h_pt = true;
    const std::vector<double> x = system_for(closed_rankine(), fluid).initial_guess();
    // Boiler outlets use h_pt and keep the default; pump/turbine outlets are
    // propagated from it.
    EXPECT_EQ(x[1], 500.0);
}

TEST(InitialGuess, FixedHeaterFlowRewritesItsInlet) {
    Project p = closed_rankine(1.0);
    testing_support::set(p.components[0], {{"mass_flow_kg_s", 3.0}});
    const std::vector<double> x = system_for(p).initial_guess();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[3 * i + 2], 3.0) << "stream " << i;
}

}  // namespace
}  // namespace corvale::solver


namespace corvale::solver {
namespace {

// n x n ring of differences (row i: x[i+1] - x[i]): structurally regular,
// numerically of rank n - 1 (the level is free), as the mass balances of a
// closed loop. `noise` perturbs every entry as a difference Jacobian would.
Eigen::SparseMatrix<double> ring(int n, double noise) {
    std::vector<Eigen::Triplet<double>> t;
    for (int i = 0; i < n; ++i) {
        t.emplace_back(i, i, -1.0 + noise * ((i % 3) - 1));
        t.emplace_back(i, (i + 1) % n, 1.0 + noise * ((i % 2) ? 1 : -1));
    }
    Eigen::SparseMatrix<double> m(n, n);
    m.setFromTriplets(t.begin(), t.end());
    return m;
}

Eigen::SparseMatrix<double> sparse(const Eigen::MatrixXd& d) { return d.sparseView(); }

// The same matrix with its rows and columns in a random order.
Eigen::SparseMatrix<double> shuffled(const Eigen::SparseMatrix<double>& m, unsigned seed) {
    std::mt19937 rng(seed);
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> rows(static_cast<int>(m.rows())),
        cols(static_cast<int>(m.cols()));
    rows.setIdentity();
    cols.setIdentity();
    std::shuffle(rows.indices().data(), rows.indices().data() + rows.size(), rng);
    std::shuffle(cols.indices().data(), cols.indices().data() + cols.size(), rng);
    return Eigen::SparseMatrix<double>(rows * m * cols);
}

TEST(RankDecision, StructuralRankIsTheLargestMatching) {
    EXPECT_EQ(structural_rank(Eigen::SparseMatrix<double>(0, 0)), 0);
    EXPECT_EQ(structural_rank(ring(2000, 0.0)), 2000);
    // Three equations reading only the first two unknowns.
    EXPECT_EQ(structural_rank(sparse((Eigen::MatrixXd(3, 3) << 1, 1, 0, 1, 0, 0, 0, 1, 0).finished())), 2);
    // A chain whose greedy matching must be undone along the whole chain.
    Eigen::MatrixXd chain = Eigen::MatrixXd::Zero(5, 5);
    for (int i = 0; i < 5; ++i) chain(i, i) = 1.0;
    for (int i = 0; i < 4; ++i) chain(i + 1, i) = 1.0;
    chain(0, 0) = 0.0;
    chain(0, 4) = 1.0;
    EXPECT_EQ(structural_rank(sparse(chain)), 5);
}

TEST(RankDecision, CutOffFollowsTheJacobianError) {
    struct Case {
        const char* name;
        Eigen::SparseMatrix<double> value;
        double error;  // uniform error estimate of every stored entry
        int rank;
    } cases[] = {
        {"empty", Eigen::SparseMatrix<double>(0, 0), 0.0, 0},
        {"exact ring", ring(6, 0.0), 0.0, 5},
        {"ring with difference noise", ring(6, 1e-8), 1e-8, 5},
        {"long ring with difference noise", ring(3000, 1e-8), 1e-8, 2999},
        {"long ring listed in any order", shuffled(ring(20000, 1e-8), 3), 1e-8, 19999},
        {"long open chain listed in any order", shuffled(ring(2000, 1e-8).topRows(1999), 4), 1e-8, 1999},
        {"long chain with a free column listed in any order", shuffled(ring(2000, 1e-8).bottomRows(1999), 5), 1e-8,
         1999},

        {"small but resolved", sparse((Eigen::MatrixXd(2, 2) << 1, 0, 0.5, 1e-4).finished()), 1e-10, 2},
        {"dependence hidden in the noise", sparse((Eigen::MatrixXd(2, 2) << 1, 1, 1, 1 + 1e-9).finished()), 1e-9, 1},
        {"repeated row", sparse((Eigen::MatrixXd(3, 2) << 1, 2, 1, 2, 0, 0).finished()), 0.0, 1},
        {"tall full rank", sparse((Eigen::MatrixXd(3, 2) << 1, 0, 0, 1, 1, 1).finished()), 1e-12, 2},
    };
    for (const auto& c : cases) {
        Eigen::SparseMatrix<double> error = c.value;
        for (int k = 0; k < error.outerSize(); ++k)
            for (Eigen::SparseMatrix<double>::InnerIterator it(error, k); it; ++it) it.valueRef() = c.error;
        EXPECT_EQ(numerical_rank(c.value, error), c.rank) << c.name;
    }
}

TEST(DifferenceStep, RelativeAndKeptInsideTheBounds) {
    const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
    EXPECT_DOUBLE_EQ(difference_step(0.5, 0.0, 10.0), root_eps);
    EXPECT_DOUBLE_EQ(difference_step(2000.0, 0.0, 1e5), 2000.0 * root_eps);
    EXPECT_DOUBLE_EQ(difference_step(-300.0, -1000.0, 1000.0), -300.0 * root_eps);
    EXPECT_DOUBLE_EQ(difference_step(10.0, 0.0, 10.0), -10.0 * root_eps);  // at the upper bound: step back
}

}  // namespace
}  // namespace corvale::solver
