// Cycle curves and domes on the property diagrams, checked against solved
// examples and hand-computed points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/plotting/plot_curves.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

constexpr int kInterior = PROCESS_SAMPLES - 1;  // 23 points inside every process path

SolveResult solved(const Project& project) {
    NetworkSolver solver(project);
    SolveResult result = solver.solve();
    EXPECT_TRUE(result.success) << result.message;
    return result;
}

const Component& component_named(const Project& p, const std::string& name) {
    for (const Component& c : p.components)
        if (c.name == name) return c;
    throw LookupError("no component " + name);
}

const Connection& stream_into(const Project& p, const std::string& component_id) {
    for (const Connection& c : p.connections)
        if (c.to_component == component_id) return c;
    throw LookupError("no stream into " + component_id);
}

const Connection& stream_out_of(const Project& p, const std::string& component_id) {
    for (const Connection& c : p.connections)
        if (c.from_component == component_id) return c;
    throw LookupError("no stream out of " + component_id);
}

// Position of a state's point in a curve's polyline, searched from `from` on.
std::size_t index_of(const std::vector<PlotPoint>& points, const PlotPoint& p, std::size_t from = 0) {
    return static_cast<std::size_t>(std::find(points.begin() + static_cast<std::ptrdiff_t>(from), points.end(), p) -
                                    points.begin());
}

// The drawn line of a curve: its segments joined where one starts at the end
// of the one before (a simple loop is one line around the cycle).
std::vector<PlotPoint> polyline(const PlotCurve& c) {
    std::vector<PlotPoint> points;
    for (const PlotSegment& s : c.segments) {
        auto from = s.points.begin();
        if (!points.empty() && points.back() == s.points.front()) ++from;
        points.insert(points.end(), from, s.points.end());
    }
    return points;
}

// --- axes and single states ------------------------------------------------

TEST(AxisDefinition, EachDiagramKindAndUnknownKeysAsPh) {
    struct Case {
        std::string key;
        AxisDefinition expected;
    };
    const AxisDefinition ph{"P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", false, true};
    const std::vector<Case> cases{
        {"Ts", {"T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]", false, false}},
        {"Pv", {"P-v Diagram", "Specific volume, v [m^3/kg]", "Pressure, P [kPa]", true, true}},
        {"Hs", {"h-s (Mollier) Diagram", "Entropy, s [kJ/(kg-K)]", "Enthalpy, h [kJ/kg]", false, false}},
        {"Ph", ph},
        {"ts", ph},
        {"", ph},
        {"Mollier", ph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key '" + c.key + "'");
        EXPECT_EQ(axis_definition(c.key), c.expected);
    }
    EXPECT_EQ(normalized_plot_type("Pv"), "Pv");
    EXPECT_EQ(normalized_plot_type("XY"), "Ph");
}

TEST(StateXY, CoordinatesPerDiagramWithLogAxesClamped) {
    StateResult state;
    state.P_kPa = 800.0;
    state.T_C = 170.4;
    state.h_kJ_kg = 2768.3;
    state.s_kJ_kgK = 6.66;
    state.v_m3_kg = 0.2404;
    StateResult empty;  // P = 0, v = 0
    ThermoState thermo{800.0, 170.4, 2768.3, 6.66, 4.16, 0.2404, 1.0, "twophase", 1e-5};

    struct Case {
        std::string plot_type;
        PlotPoint state, empty;
    };
    const std::vector<Case> cases{
        {"Ts", {6.66, 170.4}, {0.0, 0.0}},
        {"Pv", {0.2404, 800.0}, {1e-15, 1e-12}},
        {"Hs", {6.66, 2768.3}, {0.0, 0.0}},
        {"Ph", {2768.3, 800.0}, {0.0, 1e-12}},
        {"anything", {2768.3, 800.0}, {0.0, 1e-12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plot_type);
        EXPECT_EQ(state_xy(state, c.plot_type), c.state);
        EXPECT_EQ(state_xy(thermo, c.plot_type), c.state);
        EXPECT_EQ(state_xy(empty, c.plot_type), c.empty);
    }
}

// --- saturation dome ---------------------------------------------------------

class SaturationDome : public ::testing::Test {
protected:
    void SetUp() override {
        if (!coolprop_available()) GTEST_SKIP() << "built without CoolProp";
    }
};

TEST_F(SaturationDome, WaterOnTsRunsFromTriplePointOverTheCriticalPoint) {
    const double t_crit = 647.096;  // water, K
    const double t_triple = 273.16;
    ASSERT_NEAR(coolprop_props_si("Tcrit", "Water"), t_crit, 1e-9);
    ASSERT_NEAR(coolprop_props_si("Ttriple", "Water"), t_triple, 1e-9);

    const auto dome = saturation_dome("Ts", "Water");
    ASSERT_GE(dome.size(), 7u);
    ASSERT_EQ(dome.size() % 2, 1u);  // 2k - 1 points
    const std::size_t k = (dome.size() + 1) / 2;
    EXPECT_LE(k, 180u);
    EXPECT_GE(k, 170u) << "most of the 180 temperatures should give a valid pair";

    const PlotPoint apex = dome[k - 1];
    EXPECT_NEAR(apex.y, t_crit * 0.999998 - 273.15, 1e-9);
    EXPECT_NEAR(apex.x, 4.407, 0.02);  // critical entropy of water, kJ/(kg K)
    for (const PlotPoint& p : dome) EXPECT_LE(p.y, apex.y + 1e-9);

    const double lo = t_triple + std::max(0.02, 2e-05 * t_crit) - 273.15;
    EXPECT_NEAR(dome.front().y, lo, 1e-9);
    EXPECT_NEAR(dome.back().y, lo, 1e-9);
    EXPECT_NEAR(dome.front().x, 0.0, 0.01);   // saturated liquid near 0.01 degC
    EXPECT_NEAR(dome.back().x, 9.155, 0.01);  // saturated vapour near 0.01 degC

    // Liquid branch up, vapour branch down, mirror temperatures.
    for (std::size_t i = 0; i + 1 < k; ++i) {
        EXPECT_LT(dome[i].y, dome[i + 1].y);
        EXPECT_DOUBLE_EQ(dome[i].y, dome[dome.size() - 1 - i].y);
        EXPECT_LT(dome[i].x, dome[dome.size() - 1 - i].x);
    }
}

TEST_F(SaturationDome, EveryDiagramKindHasAClosedDomeOfDrawablePoints) {
    for (const std::string kind : {"Ts", "Pv", "Hs", "Ph"}) {
        SCOPED_TRACE(kind);
        const auto dome = saturation_dome(kind, "Water");
        ASSERT_GE(dome.size(), 7u);
        const auto axes = axis_definition(kind);
        for (const PlotPoint& p : dome) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            if (axes.log_x) {
                ASSERT_GT(p.x, 0.0);
            }
            if (axes.log_y) {
                ASSERT_GT(p.y, 0.0);
            }
        }
    }
    // On P-h the apex sits at the critical pressure of water (22064 kPa).
    const auto ph = saturation_dome("Ph", "Water");
    EXPECT_NEAR(ph[ph.size() / 2].y, 22064.0, 5.0);
    EXPECT_NEAR(ph[ph.size() / 2].x, 2084.3, 10.0);
}

TEST_F(SaturationDome, NegativeEnthalpiesStayOnTheLinearEnthalpyAxis) {
    // Saturated liquid nitrogen has h < 0 over the lower part of its dome in
    // CoolProp's reference state; the enthalpy axis is linear, so those points
    // belong to the P-h dome just as they do to the T-s dome.
    const auto ts = saturation_dome("Ts", "Nitrogen");
    const auto ph = saturation_dome("Ph", "Nitrogen");
    ASSERT_FALSE(ts.empty());
    ASSERT_LT(ph.front().x, 0.0);
    EXPECT_EQ(ph.size(), ts.size());
}

TEST_F(SaturationDome, FluidNamesAndFluidsWithoutDome) {
    EXPECT_EQ(saturation_dome("Ts", "Carbon Dioxide"), saturation_dome("Ts", "CO2"));
    EXPECT_EQ(saturation_dome("Ts", "CarbonDioxide"), saturation_dome("Ts", "CO2"));
    EXPECT_FALSE(saturation_dome("Ts", "CO2").empty());
    // Sodium has only a built-in model; the other name is unknown everywhere.
    EXPECT_TRUE(saturation_dome("Ts", "Sodium").empty());
    EXPECT_TRUE(saturation_dome("Ph", "NoSuchFluid").empty());
    // A cached dome is the computed one.
    const auto first = saturation_dome("Pv", "R134a");
    clear_saturation_dome_cache();
    EXPECT_EQ(saturation_dome("Pv", "R134a"), first);
}

TEST_F(SaturationDome, NoDomeWhileCoolPropCannotBeLoaded) {
    ASSERT_FALSE(saturation_dome("Ts", "Water").empty());  // remembered from now on
    detail::set_coolprop_disabled_for_testing(true);
    const auto dome = saturation_dome("Ts", "Water");
    detail::set_coolprop_disabled_for_testing(false);
    EXPECT_TRUE(dome.empty());
}

// --- process paths -------------------------------------------------------------

// State (P, h) -> a state whose P-h point is (h, P): makes the path formulas visible.
struct EchoBackend final : FluidBackend {
    bool fail_below_P = false;
    BackendKind kind() const override { return BackendKind::IncompressibleLiquid; }
    std::string name() const override { return "Echo"; }
    std::string accuracy_note() const override { return ""; }
    ThermoState state_ph(double P, double h) const override {
        if (fail_below_P && P < 50.0) throw InvalidValueError("out of range");
        return ThermoState{P, 0.0, h, 0.0, 1.0, 1.0, {}, "liquid", 0.0};
    }
    double h_pt(double, double) const override { return 0.0; }
    double h_ps(double, double) const override { return 0.0; }
    double h_px(double, double) const override { return 0.0; }
};

StateResult state_at(double P, double h) {
    StateResult s;
    s.P_kPa = P;
    s.h_kJ_kg = h;
    return s;
}

TEST(ProcessPath, PressureAndEnthalpyAlongEachKindOfComponent) {
    EchoBackend echo;
    const StateResult a = state_at(1000.0, 250.0);
    const StateResult b = state_at(100.0, 400.0);
    auto linear = [](double from, double to, double f) { return from + (to - from) * f; };
    auto geometric = [](double from, double to, double f) { return from * std::pow(to / from, f); };
    struct Case {
        std::string kind;
        bool geometric_pressure;
        bool constant_enthalpy;
    };
    const std::vector<Case> cases{
        {"Boiler", false, false},  {"Pipe", false, false},    {"Bend", false, false},
        {"Recuperator", false, false}, {"Heat Exchanger", false, false}, {"Throttle", true, true},
        {"Turbine", true, false},  {"Compressor", true, false}, {"Nozzle", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto points = detail::process_interior_points(&echo, c.kind, a, b, "Ph");
        ASSERT_EQ(points.size(), static_cast<std::size_t>(kInterior));
        for (int i = 1; i <= kInterior; ++i) {
            const double f = i / 24.0;
            const PlotPoint& p = points[static_cast<std::size_t>(i - 1)];
            EXPECT_NEAR(p.y, c.geometric_pressure ? geometric(1000.0, 100.0, f) : linear(1000.0, 100.0, f), 1e-9);
            EXPECT_NEAR(p.x, c.constant_enthalpy ? 250.0 : linear(250.0, 400.0, f), 1e-9);
        }
    }
    for (const std::string kind : {"Mixer", "Splitter", "Source", "Sink", "Smiley Face"}) {
        EXPECT_TRUE(detail::process_interior_points(&echo, kind, a, b, "Ph").empty()) << kind;
    }
}

TEST(ProcessPath, StraightSegmentWhenThePathCannotBeEvaluated) {
    EchoBackend echo;
    const StateResult a = state_at(1000.0, 250.0);
    EXPECT_TRUE(detail::process_interior_points(nullptr, "Pipe", a, state_at(900.0, 250.0), "Ph").empty());
    EXPECT_TRUE(detail::process_interior_points(&echo, "Throttle", a, state_at(0.0, 250.0), "Ph").empty());
    EXPECT_TRUE(detail::process_interior_points(&echo, "Pump", state_at(-5.0, 1.0), a, "Ph").empty());
    EXPECT_TRUE(detail::process_interior_points(&echo, "Pipe", a, state_at(std::nan(""), 250.0), "Ph").empty());
    // One failing evaluation on the way drops the whole path.
    EchoBackend failing;
    failing.fail_below_P = true;
    EXPECT_TRUE(detail::process_interior_points(&failing, "Throttle", a, state_at(10.0, 250.0), "Ph").empty());
    EXPECT_EQ(detail::process_interior_points(&failing, "Throttle", a, state_at(60.0, 250.0), "Ph").size(),
              static_cast<std::size_t>(kInterior));
    // Pressures along a path never fall below 0.05 kPa.
    const auto deep = detail::process_interior_points(&echo, "Throttle", a, state_at(1e-4, 250.0), "Ph");
    ASSERT_EQ(deep.size(), static_cast<std::size_t>(kInterior));
    EXPECT_EQ(deep.back().y, 0.05);
}

// --- stream order ----------------------------------------------------------------

std::vector<std::string> names_of(const std::vector<const Connection*>& connections) {
    std::vector<std::string> out;
    for (const Connection* c : connections) out.push_back(c->name);
    return out;
}

TEST(StreamOrder, SplitterBranchFollowsTheMainWalk) {
    const Project t4 = examples::build_t4_regenerative_rankine();
    // Boiler -> HP -> split -(first outlet)-> FWH -> feed pump -> boiler, then
    // the extraction branch in project order.
    const std::vector<std::string> expected{"State 1", "State 2", "State 3", "State 8", "State 9",
                                            "State 4", "State 5", "State 6", "State 7"};
    EXPECT_EQ(names_of(ordered_connections(t4)), expected);
}

TEST(StreamOrder, StartsAtSourceOrChainStartAndSkipsUnconnectedComponents) {
    // Loop 1: a closed cycle whose streams are listed out of stream order,
    // with a decorative component (no ports) listed first. Loop 2:
    // Source -> Pipe -> Sink listed backwards.
    Project p;
    p.add_component("Smiley Face", 0, 0);
    const std::string pump = p.add_component("Pump", 0, 0).id;
    const std::string boiler = p.add_component("Boiler", 0, 0).id;
    const std::string turbine = p.add_component("Turbine", 0, 0).id;
    p.add_connection(boiler, 0, turbine, 0);  // State 1
    p.add_connection(pump, 0, boiler, 0);     // State 2
    p.add_connection(turbine, 0, pump, 0);    // State 3
    const std::string loop2 = p.add_loop("Line").id;
    const std::string sink = p.add_component("Sink", 0, 0, std::nullopt, loop2).id;
    const std::string pipe = p.add_component("Pipe", 0, 0, std::nullopt, loop2).id;
    const std::string source = p.add_component("Source", 0, 0, std::nullopt, loop2).id;
    p.add_connection(pipe, 0, sink, 0);    // State 4
    p.add_connection(source, 0, pipe, 0);  // State 5
    // A stream across the loops (a damaged file) belongs to no loop: last.
    Connection stray;
    stray.id = "st_stray";
    stray.name = "Stray";
    stray.from_component = turbine;
    stray.to_component = sink;
    p.connections.insert(p.connections.begin(), stray);

    // The cycle has no chain start: the walk begins at its first stream's
    // upstream component, not at the unconnected component listed first.
    EXPECT_EQ(names_of(ordered_connections(p)),
              (std::vector<std::string>{"State 1", "State 3", "State 2", "State 5", "State 4", "Stray"}));

    // A chain start that is not a Source.
    Project chain;
    const std::string a = chain.add_component("Pump", 0, 0).id;
    const std::string b = chain.add_component("Heater", 0, 0).id;
    const std::string first = chain.add_component("Pipe", 0, 0).id;
    chain.add_connection(b, 0, a, 0);      // State 1
    chain.add_connection(first, 0, b, 0);  // State 2
    EXPECT_EQ(names_of(ordered_connections(chain)), (std::vector<std::string>{"State 2", "State 1"}));
    EXPECT_TRUE(detail::ordered_subset({}, {}).empty());
}

// --- curves of solved examples ---------------------------------------------------

TEST(BuildCurves, ClosedRankineCycleJoinsEveryStateByItsProcess) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SolveResult result = solved(t1);
    for (const std::string kind : {"Ts", "Pv", "Hs", "Ph"}) {
        SCOPED_TRACE(kind);
        const auto curves = build_curves(t1, result, kind);
        ASSERT_EQ(curves.size(), 1u);
        const PlotCurve& c = curves[0];
        EXPECT_EQ(c.name, t1.loops[0].name + " - Water");
        EXPECT_TRUE(c.closed);
        ASSERT_EQ(c.states.size(), 4u);
        EXPECT_EQ(c.labels, (std::vector<std::string>{"State 1", "State 2", "State 3", "State 4"}));
        // Boiler, turbine, condenser and pump paths, back to the first state.
        EXPECT_TRUE(c.cycle.empty());
        ASSERT_EQ(c.segments.size(), 4u);
        const std::vector<PlotPoint> line = polyline(c);
        ASSERT_EQ(line.size(), 1 + 4 * (kInterior + 1u));
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.states[i], state_xy(result.states.at(t1.connections[i].id), kind));
            EXPECT_EQ(line[i * (kInterior + 1)], c.states[i]);
        }
        EXPECT_EQ(line.back(), c.states.front());
        EXPECT_EQ(c.saturation, saturation_dome(kind, "Water"));
        if (coolprop_available()) {
            EXPECT_FALSE(c.saturation.empty());
        }
    }
}

TEST(BuildCurves, IsobarEndsAtTheSolvedStates) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SolveResult result = solved(t1);
    const Component& boiler = component_named(t1, "Boiler");
    const StateResult& in = result.states.at(stream_into(t1, boiler.id).id);
    const StateResult& out = result.states.at(stream_out_of(t1, boiler.id).id);
    const auto backend = get_backend("Water");

    for (const std::string kind : {"Ts", "Ph"}) {
        SCOPED_TRACE(kind);
        const std::vector<PlotPoint> line = polyline(build_curves(t1, result, kind).at(0));
        const std::size_t a = index_of(line, state_xy(in, kind));
        // The boiler's inlet is the last state: its path closes the cycle.
        const std::size_t b = index_of(line, state_xy(out, kind), a + 1);
        ASSERT_EQ(b, line.size() - 1);
        ASSERT_EQ(b - a, kInterior + 1u) << "the boiler's path lies between its inlet and outlet";
        // The path is the backend's isobar evaluated at those (P, h): its ends
        // coincide with the solved inlet and outlet.
        const PlotPoint at_in = state_xy(backend->state_ph(in.P_kPa, in.h_kJ_kg), kind);
        const PlotPoint at_out = state_xy(backend->state_ph(out.P_kPa, out.h_kJ_kg), kind);
        EXPECT_NEAR(at_in.x, line[a].x, 1e-6);
        EXPECT_NEAR(at_in.y, line[a].y, 1e-6);
        EXPECT_NEAR(at_out.x, line[b].x, 1e-6);
        EXPECT_NEAR(at_out.y, line[b].y, 1e-6);
        for (std::size_t i = a + 1; i < b; ++i) {
            const double f = static_cast<double>(i - a) / 24.0;
            const PlotPoint expected =
                state_xy(backend->state_ph(in.P_kPa + (out.P_kPa - in.P_kPa) * f,
                                           in.h_kJ_kg + (out.h_kJ_kg - in.h_kJ_kg) * f),
                         kind);
            EXPECT_NEAR(line[i].x, expected.x, 1e-9);
            EXPECT_NEAR(line[i].y, expected.y, 1e-9);
        }
    }
}

TEST(BuildCurves, ThrottleIsAnIsenthalpWithGeometricPressures) {
    const Project t5 = examples::build_t5_vcr_r134a();
    const SolveResult result = solved(t5);
    const Component& txv = component_named(t5, "TXV");
    const StateResult& in = result.states.at(stream_into(t5, txv.id).id);
    const StateResult& out = result.states.at(stream_out_of(t5, txv.id).id);
    ASSERT_NEAR(out.P_kPa, 240.0, 1e-6);

    const PlotCurve c = build_curves(t5, result, "Ph").at(0);
    EXPECT_EQ(c.name, t5.loops[0].name + " - R134a");
    const std::vector<PlotPoint> line = polyline(c);
    const std::size_t a = index_of(line, state_xy(in, "Ph"));
    ASSERT_LT(a + kInterior + 1, line.size());
    EXPECT_EQ(line[a + kInterior + 1], state_xy(out, "Ph"));
    const double ratio = std::pow(out.P_kPa / in.P_kPa, 1.0 / 24.0);
    for (std::size_t i = 1; i <= static_cast<std::size_t>(kInterior); ++i) {
        EXPECT_EQ(line[a + i].x, in.h_kJ_kg);
        EXPECT_NEAR(line[a + i].y / line[a + i - 1].y, ratio, 1e-12);
    }
    if (coolprop_available()) {
        EXPECT_FALSE(c.saturation.empty());
    }
}

TEST(BuildCurves, OpenLineFromSourceToSinkIsNotClosed) {
    const Project f1 = examples::build_f1_water_transfer_line();
    const SolveResult result = solved(f1);
    const PlotCurve c = build_curves(f1, result, "Ts").at(0);
    EXPECT_FALSE(c.closed);
    ASSERT_EQ(c.states.size(), 5u);
    // Pump, pipe, bend and pipe paths; nothing after the last state.
    const std::vector<PlotPoint> line = polyline(c);
    ASSERT_EQ(line.size(), 5 + 4u * kInterior);
    EXPECT_EQ(line.front(), c.states.front());
    EXPECT_EQ(line.back(), c.states.back());
    EXPECT_NE(line.back(), line.front());
}

// One drawn process: inlet state name, outlet state name, dashed.
using Drawn = std::tuple<std::string, std::string, bool>;

std::set<Drawn> drawn_processes(const std::vector<PlotCurve>& curves) {
    std::set<Drawn> drawn;
    for (const PlotCurve& c : curves)
        for (const PlotSegment& s : c.segments) drawn.emplace(s.from, s.to, s.dashed);
    return drawn;
}

// What each component does, read from the project: a device with as many
// inlets as outlets takes inlet k to outlet k, a mixer each inlet to its
// outlet (dashed), a splitter, source or sink nothing; only between states
// the result has.
std::set<Drawn> component_processes(const Project& p, const SolveResult& result) {
    std::set<Drawn> expected;
    for (const Component& component : p.components) {
        const std::string& kind = component.kind;
        for (const Connection& in : p.connections) {
            if (in.to_component != component.id) continue;
            for (const Connection& out : p.connections) {
                if (out.from_component != component.id) continue;
                const StateResult* a = result.states.find(in.id);
                const StateResult* b = result.states.find(out.id);
                if (a == nullptr || b == nullptr) continue;
                if (kind == "Mixer") expected.emplace(a->name, b->name, true);
                else if (kind != "Splitter" && in.to_port == out.from_port) expected.emplace(a->name, b->name, false);
            }
        }
    }
    return expected;
}

PlotPoint state_named(const SolveResult& result, const std::string& name, const std::string& kind) {
    for (const auto& [id, st] : result.states)
        if (st.name == name) return state_xy(st, kind);
    throw LookupError("no state " + name);
}

TEST(BuildCurves, RegenerativeCycleDrawsTheBoilerAndNoLineTheCycleDoesNotRun) {
    const Project t4 = examples::build_t4_regenerative_rankine();
    const SolveResult result = solved(t4);
    const PlotCurve c = build_curves(t4, result, "Ts").at(0);
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.labels, (std::vector<std::string>{"State 1", "State 2", "State 3", "State 8", "State 9", "State 4",
                                                  "State 5", "State 6", "State 7"}));
    const std::set<Drawn> drawn = drawn_processes({c});
    EXPECT_TRUE(drawn.count({"State 9", "State 1", false})) << "the boiler heats the feed water";
    for (const auto& [from, to, dashed] : drawn) {
        EXPECT_FALSE(from == "State 7" && to == "State 1");
        EXPECT_FALSE(from == "State 9" && to == "State 4");
    }
    // The boiler's isobar, with its interior points.
    for (const PlotSegment& s : c.segments)
        if (s.from == "State 9") {
            EXPECT_EQ(s.points.size(), 2 + static_cast<std::size_t>(kInterior));
        }
}

TEST(BuildCurves, SimpleLoopsAreOneUnbrokenLineInStreamOrder) {
    // The reheat cycle, the refrigeration cycle and the Rankine cycle: every
    // segment starts where the one before ends, and the last closes the loop.
    for (const Project& p : {examples::build_t1_ideal_rankine(), examples::build_t3_reheat_rankine(),
                             examples::build_t5_vcr_r134a()}) {
        SCOPED_TRACE(p.title);
        const PlotCurve c = build_curves(p, solved(p), "Ts").at(0);
        ASSERT_EQ(c.segments.size(), c.states.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const PlotSegment& next = c.segments[(i + 1) % c.segments.size()];
            EXPECT_EQ(c.segments[i].points.back(), next.points.front());
            EXPECT_EQ(c.segments[i].points.front(), c.states[i]);
            EXPECT_FALSE(c.segments[i].dashed);
        }
    }
}

TEST(BuildCurves, OneCurvePerLoopAndUnknownDiagramKeysDrawnAsPh) {
    const Project c2 = examples::build_c2_two_loop_project();
    const SolveResult result = solved(c2);
    const auto curves = build_curves(c2, result, "Ph");
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].name, "Steam Loop - Water");
    EXPECT_EQ(curves[1].name, "Refrigerant Loop - R134a");
    EXPECT_TRUE(curves[0].closed && curves[1].closed);
    EXPECT_EQ(curves[0].states.size(), 4u);
    EXPECT_EQ(curves[1].states.size(), 4u);
    if (coolprop_available()) {
        EXPECT_NE(curves[0].saturation, curves[1].saturation);
    }

    const auto unknown = build_curves(c2, result, "no such diagram");
    ASSERT_EQ(unknown.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(unknown[i].segments, curves[i].segments);
        EXPECT_EQ(unknown[i].saturation, curves[i].saturation);
    }
    // Nothing solved: no curves.
    EXPECT_TRUE(build_curves(c2, SolveResult{}, "Ph").empty());
}

TEST(BuildCurves, EveryExampleOnEveryDiagramDrawsExactlyItsComponentsProcesses) {
    for (const auto& example : examples::EXAMPLES) {
        SCOPED_TRACE(example.example_id);
        const Project project = example.build();
        const SolveResult result = solved(project);
        std::size_t streams = 0;
        for (const Loop& loop : project.loops)
            if (!project.components_in_loop(loop.id).empty()) ++streams;
        const std::set<Drawn> processes = component_processes(project, result);
        for (const std::string kind : {"Ts", "Pv", "Hs", "Ph"}) {
            SCOPED_TRACE(kind);
            const auto curves = build_curves(project, result, kind);
            EXPECT_EQ(curves.size(), streams);
            EXPECT_EQ(drawn_processes(curves), processes);
            const AxisDefinition axes = axis_definition(kind);
            std::size_t states = 0;
            for (const PlotCurve& c : curves) {
                states += c.states.size();
                ASSERT_EQ(c.labels.size(), c.states.size());
                EXPECT_TRUE(c.cycle.empty());
                std::vector<PlotPoint> drawn;
                for (const PlotSegment& s : c.segments) {
                    // Each line runs from its inlet state to its outlet state.
                    ASSERT_GE(s.points.size(), 2u);
                    EXPECT_EQ(s.points.front(), state_named(result, s.from, kind));
                    EXPECT_EQ(s.points.back(), state_named(result, s.to, kind));
                    if (s.dashed) {
                        EXPECT_EQ(s.points.size(), 2u) << "a mixing has no path of its own";
                    }
                    drawn.insert(drawn.end(), s.points.begin(), s.points.end());
                }
                for (const std::vector<PlotPoint>* points :
                     {static_cast<const std::vector<PlotPoint>*>(&drawn), &c.states, &c.saturation}) {
                    for (const PlotPoint& p : *points) {
                        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
                        ASSERT_TRUE(!axes.log_x || p.x > 0.0) << c.name;
                        ASSERT_TRUE(!axes.log_y || p.y > 0.0) << c.name;
                    }
                }
            }
            EXPECT_EQ(states, result.states.size()) << "every solved state is on the diagram";
        }
    }
}

// --- fluids without a dome and results with gaps ------------------------------------

// Pump -> Heater -> Cooler -> Pump in one loop of the given fluid, with states
// written by hand (the curve builder needs only P, h and the plotted fields).
struct HandResult {
    Project project;
    SolveResult result;
};

HandResult hand_loop(const std::string& fluid) {
    ProjectInit init;
    init.fluid = fluid;
    HandResult r{Project(init), {}};
    Project& p = r.project;
    const std::string pump = p.add_component("Pump", 0, 0).id;
    const std::string heater = p.add_component("Heater", 0, 0).id;
    const std::string cooler = p.add_component("Cooler", 0, 0).id;
    p.add_connection(pump, 0, heater, 0);
    p.add_connection(heater, 0, cooler, 0);
    p.add_connection(cooler, 0, pump, 0);
    const double P[] = {500.0, 490.0, 100.0};
    const double T[] = {20.0, 200.0, 19.0};
    for (std::size_t i = 0; i < 3; ++i) {
        StateResult s;
        s.connection_id = p.connections[i].id;
        s.name = p.connections[i].name;
        s.P_kPa = P[i];
        s.T_C = T[i];
        s.h_kJ_kg = 1.3 * T[i] + P[i] / 900.0;
        s.s_kJ_kgK = 1.3 * std::log((T[i] + 273.15) / 273.15);
        s.v_m3_kg = 1.0 / 900.0;
        r.result.states.set(s.connection_id, s);
    }
    return r;
}

TEST(BuildCurves, BuiltInModelWithoutDomeStillDrawsProcessPaths) {
    // CoolProp does not know sodium: the built-in liquid model solves it and
    // there is no dome.
    const HandResult sodium = hand_loop("Sodium");
    const PlotCurve c = build_curves(sodium.project, sodium.result, "Ts").at(0);
    EXPECT_TRUE(c.saturation.empty());
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.name, "Loop 1 - Sodium");
    EXPECT_EQ(polyline(c).size(), 4 + 3u * kInterior);
}

TEST(BuildCurves, UnknownFluidAndNonFiniteStatesGiveStraightSegmentsWithoutGaps) {
    HandResult unknown = hand_loop("NoSuchFluid");
    PlotCurve c = build_curves(unknown.project, unknown.result, "Ph").at(0);
    EXPECT_TRUE(c.saturation.empty());
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(polyline(c).size(), 4u);  // no property model: states only
    EXPECT_EQ(polyline(c).back(), polyline(c).front());

    // A state the diagram cannot place is left out like a missing one; two
    // states are never a closed cycle.
    StateResult broken = unknown.result.states.at(unknown.project.connections[1].id);
    broken.s_kJ_kgK = std::numeric_limits<double>::quiet_NaN();
    unknown.result.states.set(broken.connection_id, broken);
    c = build_curves(unknown.project, unknown.result, "Ts").at(0);
    EXPECT_EQ(c.labels, (std::vector<std::string>{"State 1", "State 3"}));
    EXPECT_FALSE(c.closed);
    // Only the cooler joins two drawable states; no line passes the missing one.
    ASSERT_EQ(c.segments.size(), 1u);
    EXPECT_EQ(c.segments[0].from, "State 3");
    EXPECT_EQ(c.segments[0].to, "State 1");
    for (const PlotPoint& p : polyline(c)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // The P-h diagram does not need the entropy: all three stay.
    EXPECT_EQ(build_curves(unknown.project, unknown.result, "Ph").at(0).states.size(), 3u);
}

TEST(BuildCurves, LoopsWithoutComponentsOrStatesGiveNoCurve) {
    HandResult r = hand_loop("Water");
    r.project.add_loop("Empty", "R134a");
    EXPECT_EQ(build_curves(r.project, r.result, "Ts").size(), 1u);
    r.result.states = {};
    EXPECT_TRUE(build_curves(r.project, r.result, "Ts").empty());
}

}  // namespace
}  // namespace corvale
