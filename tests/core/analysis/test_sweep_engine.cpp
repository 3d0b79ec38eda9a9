// The sweep engine against hand-made projects and a scripted solver:
// parameter discovery, writing and reading parameters, reading outputs from a
// solve result, and the run loop with failures, progress and cancellation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/sweep.h"
#include "core/common/errors.h"
#include "core/control/calculation_control.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/solver/solve_result.h"

namespace corvale {
namespace {

// Boiler -> Turbine with one stream, plus odd property values a file may hold.
class SmallProject : public ::testing::Test {
protected:
    // The test ids are copied out as strings at once, and every later lookup in the derived tests
    // goes through them. The boiler gets only extra keys here, so its catalogue inputs, such as
    // T_out_C, keep their defaults.
    void SetUp() override {
        boiler = project.add_component("Boiler", 0, 0, std::string("Boiler")).id;
        turbine = project.add_component("Turbine", 200, 0, std::string("Turbine")).id;
        stream = project.add_connection(boiler, 0, turbine, 0).id;
        auto& props = project.component(boiler).properties;
        // A boolean and a text must be skipped by discovery and read back as no value, while the
        // integer count does count as a number. It is stored as an integer on purpose, so that a
        // later write of a real can be told apart.
        props["flag"] = true;
        props["count"] = 3;
        props["note"] = "text";
        auto& c = project.connection(stream).constraints;
        // Of the three constraints only this one is numeric, so the stream contributes exactly one
        // entry to the discovered parameters.
        c["P_kPa"] = 100.0;
        c["on"] = false;
        c["label"] = "x";
    }

    // A kind the catalogue does not know (files refuse it, but the record can
    // hold it): its numeric properties are still offered, labelled by key.
    void add_unknown_kind() {
        // The record is built by hand and pushed straight into the component list instead of going
        // through add_component. The id must match the one in the expected table of the discovery
        // test.
        Component odd;
        odd.id = "cmp_00000000aa";
        odd.kind = "Mystery";
        odd.name = "Widget";
        odd.properties = Value::object();
        odd.properties["k"] = 2.0;
        // The component joins the project's first loop, the same one whose mass flow heads the
        // discovered list.
        odd.loop_id = project.loops.front().id;
        project.components.push_back(odd);
    }

    Project project;
    std::string boiler, turbine, stream;
};

// Order matters as much as content. The loop comes first, then components in the order they were
// added, then streams; within the boiler the catalogue inputs precede the extra key count. Outlet
// temperature and heat input are both listed, so discovery does not filter by the current outlet
// mode.
TEST_F(SmallProject, DiscoversLoopThenComponentThenStreamInputs) {
    add_unknown_kind();
    const auto params = discover_parameters(project);
    struct Expected {
        std::string target, id, key, label, unit;
    };
    const std::string loop = project.loops.front().id;
    const std::vector<Expected> expected{
        {"loop", loop, "mass_flow_kg_s", "Loop 1: mass flow", "kg/s"},
        {"component", boiler, "pressure_drop_kPa", "Boiler: Pressure drop", "kPa"},
        {"component", boiler, "T_out_C", "Boiler: Outlet temperature", "°C"},
        {"component", boiler, "duty_kW", "Boiler: Heat input", "kW"},
        {"component", boiler, "outlet_quality", "Boiler: Outlet quality", "0 to 1"},
        {"component", boiler, "efficiency", "Boiler: Thermal efficiency", "0 to 1"},
        {"component", boiler, "mass_flow_kg_s", "Boiler: Optional fixed mass flow", "kg/s"},
        {"component", boiler, "count", "Boiler: count", ""},  // not in the catalogue: key as label
        {"component", turbine, "P_out_kPa", "Turbine: Outlet pressure", "kPa"},
        {"component", turbine, "eta_isentropic", "Turbine: Isentropic efficiency", "0 to 1"},
        {"component", "cmp_00000000aa", "k", "Widget: k", ""},  // unknown kind
        {"connection", stream, "P_kPa", "State 1: P_kPa", ""},
    };
    // This has to be a fatal check, because the loop below indexes expected with positions taken
    // from params and would run past its end if discovery returned more entries.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        EXPECT_EQ(params[i].target, expected[i].target);
        EXPECT_EQ(params[i].target_id, expected[i].id);
        EXPECT_EQ(params[i].key, expected[i].key);
        EXPECT_EQ(params[i].label, expected[i].label);
        EXPECT_EQ(params[i].unit, expected[i].unit);
    }
}

TEST(DiscoverParameters, IdealRankineExampleOffersItsNumericInputs) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const auto params = discover_parameters(t1);
    // Loop mass flow, Boiler 6, Turbine 2, Condenser 4, Pump 2; no stream constraints.
    ASSERT_EQ(params.size(), 15u);
    // Positions follow from the discovery order: 0 is the loop, 1 the boiler's pressure drop and 2
    // its outlet temperature. The pump's second input is the last of the 15.
    EXPECT_EQ(params[0].label, "Loop 1: mass flow");
    EXPECT_EQ(params[0].current_value(t1), 1.2);
    EXPECT_EQ(params[2].label, "Boiler: Outlet temperature");
    EXPECT_EQ(params[2].current_value(t1), 480.0);
    EXPECT_EQ(params.back().label, "Pump: Isentropic efficiency");
    for (const auto& p : params) EXPECT_NE(p.target, "connection");
}

// Each case pairs an input with a piece of the expected sentence. The first case spells the
// sentence out from its start, with label, unit and key; the others check only the part that
// varies, through a substring search.
TEST(UnusedParameters, AnInputTheCurrentModeLeavesUnusedNamesTheSettingThatWouldUseIt) {
    Project p;
    // Creates a component and then overwrites the given properties, leaving the remaining ones at
    // their defaults. The lambda's return type is deduced as a plain string, so the caller holds a
    // copy of the id rather than a reference into the project.
    auto add = [&](const char* kind, const char* name, Value props) {
        Component& c = p.add_component(kind, 0, 0, std::string(name));
        for (const auto& [key, value] : props.items()) c.properties[key] = value;
        return c.id;
    };
    const std::string boiler = add("Boiler", "Boiler", {{"outlet_mode", "Temperature"}});
    const std::string condenser = add("Condenser", "Condenser", {{"outlet_mode", "Quality"}});
    const std::string pipe = add("Pipe", "Line", {{"pressure_model", "Specified"}});
    const std::string bend = add("Bend", "Elbow", {{"loss_model", "Specified K"}});
    const std::string exchanger = add("Heat Exchanger", "HX", {{"outlet_mode", "Temperature"}});
    struct Case {
        std::string id, key;
        const char* reason;  // nullptr: used
    };
    const std::vector<Case> cases{
        {boiler, "duty_kW",
         "Boiler: Heat input [kW] (duty_kW) is not used while its outlet constraint is \"Temperature\"; it is used "
         "when the outlet constraint is \"Duty\"."},
        {boiler, "outlet_quality", "it is used when the outlet constraint is \"Quality\"."},
        {boiler, "T_out_C", nullptr},
        {boiler, "pressure_drop_kPa", nullptr},
        {condenser, "T_out_C", "while its outlet constraint is \"Quality\"; it is used when the outlet constraint is "
                               "\"Temperature\"."},
        {condenser, "outlet_quality", nullptr},
        {pipe, "length_m", "it is used when the pressure-loss model is \"Darcy-Weisbach\"."},
        {pipe, "pressure_drop_kPa", nullptr},
        {bend, "angle_deg", "it is used when the loss model is \"Computed from geometry\"."},
        {bend, "minor_loss_K", nullptr},
        {exchanger, "effectiveness", "is not used by a Heat Exchanger's equations"},
    };
    // The list is taken once, since nothing below changes the project. Each case is then checked
    // both ways: an input has a reason for being unused exactly when it is left out of this list.
    const std::vector<SweepParameter> offered = sweepable_parameters(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Label and unit stay empty, yet the first case expects "Heat input [kW]" in the message.
        // The wording therefore has to be looked up from the component and key, not copied from
        // the parameter.
        const SweepParameter param{"component", c.id, c.key, "", ""};
        const auto reason = unused_parameter_reason(p, param);
        const bool is_offered = std::any_of(offered.begin(), offered.end(), [&](const SweepParameter& o) {
            return o.target_id == c.id && o.key == c.key;
        });
        if (c.reason == nullptr) {
            // Dereferencing the optional is fine here: the streamed text is evaluated only when
            // the check fails, and it fails only when a reason is present.
            EXPECT_FALSE(reason) << *reason;
            EXPECT_TRUE(is_offered);
        } else {
            // Fatal on purpose, because the next line dereferences the optional without a further
            // test.
            ASSERT_TRUE(reason);
            EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
            EXPECT_FALSE(is_offered);
        }
    }
    // Loop and stream inputs always act.
    EXPECT_FALSE(unused_parameter_reason(p, {"loop", p.loops.front().id, "mass_flow_kg_s", "", ""}));
    // The id matches no stream, and the call must still answer with no reason rather than throw.
    EXPECT_FALSE(unused_parameter_reason(p, {"connection", "st_missing", "P_kPa", "", ""}));
}

TEST_F(SmallProject, ApplyWritesRealsIntoTheRightPlace) {
    struct Case {
        SweepParameter parameter;
        double value;
    };
    const std::vector<Case> cases{
        {{"component", boiler, "T_out_C", "", ""}, 512.5},
        {{"component", boiler, "count", "", ""}, 7.0},
        {{"connection", stream, "P_kPa", "", ""}, 250.0},
        {{"connection", stream, "T_C", "", ""}, 30.0},  // a new constraint key is added
        {{"loop", project.loops.front().id, "mass_flow_kg_s", "", ""}, 4.25},
    };
    // Every case writes into its own clone, so no write can influence the next case and the
    // fixture's project stays available for comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter.target + " " + c.parameter.key);
        Project copy = project.clone();
        c.parameter.apply(copy, c.value);
        EXPECT_EQ(c.parameter.current_value(copy), c.value);
        // This works only while each case value differs from what the fixture holds, for example
        // 7.0 against a count of 3. For T_C the source has no such constraint, and an empty
        // optional compares unequal to 30.0.
        EXPECT_NE(c.parameter.current_value(project), c.value);  // the source is untouched
    }
    Project copy = project.clone();
    SweepParameter{"component", boiler, "count", "", ""}.apply(copy, 7.0);
    // The fixture stored the integer 3, and 7.0 is a whole number, so comparing values alone would
    // not notice a write that kept the integer type.
    EXPECT_TRUE(copy.component(boiler).properties["count"].is_number_float());
}

TEST_F(SmallProject, ApplyRefusesUnknownTargetsAndIds) {
    // A try block is used because the message is checked as well as the type. The failure after
    // the call catches the case where nothing is thrown; an exception of another type escapes and
    // fails the test.
    try {
        SweepParameter{"pipe", boiler, "T_out_C", "", ""}.apply(project, 1.0);
        ADD_FAILURE() << "an unknown target was accepted";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown sweep target: pipe");
    }
    // The parentheses around the braced list are needed: the preprocessor splits macro arguments
    // at commas inside braces, but not at commas inside parentheses.
    EXPECT_THROW(SweepParameter({"component", "cmp_missing", "T_out_C", "", ""}).apply(project, 1.0), LookupError);
    EXPECT_THROW(SweepParameter({"connection", "st_missing", "P_kPa", "", ""}).apply(project, 1.0), LookupError);
    EXPECT_THROW(SweepParameter({"loop", "loop_missing", "mass_flow_kg_s", "", ""}).apply(project, 1.0),
                 LookupError);
    // The loop exists here and only the key is unsuitable, which is reported as an invalid value,
    // unlike the missing ids above, which are lookup errors.
    EXPECT_THROW(SweepParameter({"loop", project.loops.front().id, "fluid", "", ""}).apply(project, 1.0),
                 InvalidValueError);
}

TEST_F(SmallProject, CurrentValueIsAbsentForAnythingButANumber) {
    // The cases cover every way to have no number: a missing element, a missing key, a text, a
    // boolean and an unknown target. Reading must give an empty optional for all of them, where
    // apply throws for an unknown target or id.
    const std::vector<SweepParameter> absent{
        {"component", "cmp_missing", "T_out_C", "", ""}, {"component", boiler, "missing", "", ""},
        {"component", boiler, "note", "", ""},           {"component", boiler, "flag", "", ""},
        {"component", boiler, "outlet_mode", "", ""},    {"connection", stream, "on", "", ""},
        {"connection", stream, "label", "", ""},         {"connection", "st_missing", "P_kPa", "", ""},
        {"loop", "loop_missing", "mass_flow_kg_s", "", ""}, {"loop", project.loops.front().id, "fluid", "", ""},
        {"weird", boiler, "T_out_C", "", ""}};
    for (const auto& p : absent) EXPECT_FALSE(p.current_value(project).has_value()) << p.target << " " << p.key;
    // Counterpart to the absent cases: the stored integer 3 is a number and comes back as the real
    // 3.0.
    EXPECT_EQ(SweepParameter({"component", boiler, "count", "", ""}).current_value(project), 3.0);
}

// ---- reading outputs --------------------------------------------------------

SolveResult solved_result() {
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    r.summary.set(kNetWork, 980.0);
    // The key is present but holds NaN, while refrigeration_COP is never set. Extraction must
    // treat both as no value.
    r.summary.set(kThermalEfficiency, std::nan(""));
    StateResult s;
    s.connection_id = "st_1";
    s.name = "State 1";
    s.T_C = 480.0;
    s.P_kPa = 8000.0;
    s.phase = "supercritical";
    r.states.set("st_1", s);
    // The same record is reused, so st_2 keeps the temperature, pressure and phase set for st_1
    // and differs only in its id and the added quality. The quality must not show up in st_1,
    // which was stored before.
    s.connection_id = "st_2";
    s.x = 0.8;
    r.states.set("st_2", s);
    ComponentResult c;
    c.component_id = "cmp_1";
    c.kind = "Turbine";
    // Only the work is set. The untouched heat_kW is expected to read as 0.0, whereas the pipe's
    // untouched friction_factor is expected to read as no value.
    c.work_kW = 1500.0;
    r.components.set("cmp_1", c);
    ComponentResult pipe;
    pipe.component_id = "cmp_2";
    pipe.kind = "Pipe";
    pipe.reynolds = 1.5e5;
    r.components.set("cmp_2", pipe);
    return r;
}

TEST(SweepOutputExtract, ReadsEachSourceAndGivesNanForNoValue) {
    const SolveResult r = solved_result();
    struct Case {
        SweepOutput output;
        double expected;  // NaN: no value
    };
    const double none = SWEEP_NAN;
    const std::vector<Case> cases{
        {{"summary", "", "net_work_kW", "", ""}, 980.0},
        {{"summary", "", "refrigeration_COP", "", ""}, none},  // missing key
        {{"summary", "", "thermal_efficiency", "", ""}, none},
        {{"state", "st_1", "T_C", "", ""}, 480.0},
        {{"state", "st_1", "P_kPa", "", ""}, 8000.0},
        {{"state", "st_1", "x", "", ""}, none},  // no quality outside the dome
        {{"state", "st_2", "x", "", ""}, 0.8},
        {{"state", "st_1", "phase", "", ""}, none},  // text field
        {{"state", "st_1", "nonsense", "", ""}, none},
        {{"state", "st_9", "T_C", "", ""}, none},  // no state for that stream
        {{"component", "cmp_1", "work_kW", "", ""}, 1500.0},
        {{"component", "cmp_1", "heat_kW", "", ""}, 0.0},
        {{"component", "cmp_2", "reynolds", "", ""}, 1.5e5},
        {{"component", "cmp_2", "friction_factor", "", ""}, none},
        {{"component", "cmp_9", "work_kW", "", ""}, none},
        {{"loop", "", "net_work_kW", "", ""}, none},  // unknown source
    };
    for (const auto& c : cases) {
        const double v = c.output.extract(&r);
        // NaN never compares equal to itself, so the cases without a value need their own check
        // instead of EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << c.output.key() << " gave " << v;
        else
            EXPECT_EQ(v, c.expected) << c.output.key();
    }

    // The copy keeps all its figures and changes only the success flag and status. A case that
    // gave 980.0 above must now give NaN, so stale figures of a failed solve cannot reach an
    // output.
    SolveResult failed = r;
    failed.success = false;
    failed.status = SolveStatus::Underconstrained;
    for (const auto& c : cases) {
        EXPECT_TRUE(std::isnan(c.output.extract(&failed))) << c.output.key();
        EXPECT_TRUE(std::isnan(c.output.extract(nullptr))) << c.output.key();
    }
}

// ---- the run loop with a scripted solver -----------------------------------

class ScriptedSweep : public SmallProject {
protected:
    SweepParameter t_out() const { return {"component", boiler, "T_out_C", "Boiler: Outlet temperature", "°C"}; }

    // A solver that reports the value it finds in its clone as net work.
    SolveResult echo(const Project& clone) {
        // Records what was really written into the clone, in call order, so tests can check both
        // the value and the sequence. The vector has no lock, so this helper suits only sweeps
        // that call the solver from one thread at a time.
        seen.push_back(clone.component(boiler).properties.at("T_out_C").get<double>());
        SolveResult r;
        r.success = true;
        r.status = SolveStatus::FullyConstrained;
        r.message = "ok";
        // Doubling keeps the output distinct from the swept value: a point at 400 must report 800,
        // so mixing up the two would be noticed.
        r.summary.set(kNetWork, seen.back() * 2);
        return r;
    }

    SolveResult cancelled_result() {
        SolveResult r;
        r.status = SolveStatus::Cancelled;
        r.message = "Calculation cancelled; no results were applied.";
        return r;
    }

    std::vector<double> seen;
    const SweepOutput net{"summary", "", "net_work_kW", "Net work", "kW"};
};

TEST_F(ScriptedSweep, EachPointSolvesAFreshCloneWithItsValue) {
    const auto result = run_sweep(project, t_out(), {400, 450, 550}, {net}, nullptr,
                                  [&](const Project& clone, CalculationControl*) { return echo(clone); });
    // Comparing the whole vector proves that each value was solved once and in the given order;
    // the output checks below then use the same positions.
    EXPECT_EQ(seen, (std::vector<double>{400, 450, 550}));
    ASSERT_EQ(result.points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(result.points[i].success);
        EXPECT_EQ(result.points[i].status, "Fully constrained");
        EXPECT_EQ(result.points[i].message, "ok");
        EXPECT_EQ(result.points[i].outputs.at(net.key()), seen[i] * 2);
    }
    // The fixture never sets this property, so the swept values must have gone into the clones
    // only. Had the last point leaked into the source, 550 would be found here.
    EXPECT_EQ(project.component(boiler).properties.at("T_out_C").get<double>(), 500.0);  // catalogue default kept
    EXPECT_EQ(result.requested_count, 3u);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.success_count(), 3u);
}

TEST_F(ScriptedSweep, FailuresAreContainedInTheirPoint) {
    const auto result = run_sweep(project, t_out(), {1, 2, 3}, {net}, nullptr,
                                  [&](const Project& clone, CalculationControl*) -> SolveResult {
                                      // Exact comparison with a real is reliable here because
                                      // small whole numbers are represented exactly. Point 1
                                      // succeeds, point 2 throws and point 3 returns an
                                      // unconverged result.
                                      if (clone.component(boiler).properties.at("T_out_C") == 2.0)
                                          throw InvalidValueError("Unknown fluid: Unobtainium");
                                      if (clone.component(boiler).properties.at("T_out_C") == 3.0) {
                                          // The echoed result holds a net work of 6, yet the
                                          // output of this point must be NaN because the success
                                          // flag is cleared afterwards.
                                          SolveResult r = echo(clone);  // carries figures, but did not converge
                                          r.success = false;
                                          r.status = SolveStatus::Underconstrained;
                                          r.message = "The model has 1 unresolved degree(s) of freedom.";
                                          return r;
                                      }
                                      return echo(clone);
                                  });
    ASSERT_EQ(result.points.size(), 3u);
    EXPECT_TRUE(result.points[0].success);
    EXPECT_FALSE(result.points[1].success);
    EXPECT_EQ(result.points[1].status, "Solver error");
    EXPECT_EQ(result.points[1].message, "Unknown fluid: Unobtainium");
    // A failed point still carries an entry for every requested output, so looking it up with at
    // does not throw.
    EXPECT_TRUE(std::isnan(result.points[1].outputs.at(net.key())));
    EXPECT_EQ(result.points[2].status, "Underconstrained");
    EXPECT_EQ(result.points[2].message, "The model has 1 unresolved degree(s) of freedom.");
    EXPECT_TRUE(std::isnan(result.points[2].outputs.at(net.key())));
    EXPECT_FALSE(result.cancelled);
}

TEST_F(ScriptedSweep, UnknownTargetFailsEveryPointWithItsMessage) {
    const SweepParameter bogus{"valve", boiler, "T_out_C", "Bogus", ""};
    int solves = 0;
    const auto result = run_sweep(project, bogus, {1, 2}, {}, nullptr, [&](const Project& clone, CalculationControl*) {
        ++solves;
        return echo(clone);
    });
    // The unknown target is refused when the value is written into the clone, before any solve, so
    // the scripted solver is never called while both points are still recorded.
    EXPECT_EQ(solves, 0);
    ASSERT_EQ(result.points.size(), 2u);
    EXPECT_EQ(result.outputs.size(), 7u);  // empty outputs mean the defaults
    for (const auto& p : result.points) {
        EXPECT_EQ(p.status, "Solver error");
        EXPECT_EQ(p.message, "Unknown sweep target: valve");
        EXPECT_EQ(p.outputs.size(), 7u);
    }
}

TEST_F(ScriptedSweep, NoValuesGiveAnEmptyFinishedResult) {
    std::vector<CalculationProgress> reports;
    CalculationControl control([&](const CalculationProgress& p) { reports.push_back(p); });
    // No solver is passed, and none is needed, since there is no point to solve. The receiver
    // still gets one report, 0 of 0.
    const auto result = run_sweep(project, t_out(), {}, {net}, &control);
    EXPECT_TRUE(result.points.empty());
    EXPECT_EQ(result.requested_count, 0u);
    EXPECT_FALSE(result.cancelled);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (CalculationProgress{"Sweep", 0, 0, std::nullopt}));
}

TEST_F(ScriptedSweep, ReportsProgressBeforeAndAfterEveryPoint) {
    std::vector<CalculationProgress> reports;
    CalculationControl control([&](const CalculationProgress& p) { reports.push_back(p); });
    run_sweep(project, t_out(), {1, 2, 3}, {net}, &control,
              [&](const Project& clone, CalculationControl* c) {
                  EXPECT_EQ(c, &control);  // the solver runs under the sweep's control
                  return echo(clone);
              });
    // Three points give four reports: 0 of 3 before the first solve, then one after each point.
    const std::vector<CalculationProgress> expected{
        {"Sweep", 0, 3, std::nullopt}, {"Sweep", 1, 3, std::nullopt},
        {"Sweep", 2, 3, std::nullopt}, {"Sweep", 3, 3, std::nullopt}};
    EXPECT_EQ(reports, expected);
}

// How the third of five points ends when the user cancels while it runs.
enum class Interruption { SolverReportsCancelled, SolverFailsAfterCancel, SolverThrowsCancelled };

// The fixture already derives from the test base class, so only the parameter interface is added.
// TestWithParam would bring in a second copy of that base.
class CancelThirdPoint : public ScriptedSweep, public ::testing::WithParamInterface<Interruption> {};

TEST_P(CancelThirdPoint, KeepsTwoPointsAndMarksTheResult) {
    CalculationControl control;
    int calls = 0;
    const auto result = run_sweep(project, t_out(), {1, 2, 3, 4, 5}, {net}, &control,
                                  [&](const Project& clone, CalculationControl* c) -> SolveResult {
                                      // Calls one and two finish normally. The third requests
                                      // cancellation first and then ends in the way under test, so
                                      // the control is already cancelled when the sweep sees the
                                      // outcome.
                                      if (++calls < 3) return echo(clone);
                                      c->cancel();
                                      switch (GetParam()) {
                                          case Interruption::SolverReportsCancelled:
                                              return cancelled_result();
                                          case Interruption::SolverFailsAfterCancel:
                                              // Without the cancellation this ordinary exception
                                              // would be kept as a "Solver error" point. After it,
                                              // the point must be dropped and the sweep marked as
                                              // cancelled.
                                              throw std::runtime_error("property call interrupted");
                                          case Interruption::SolverThrowsCancelled:
                                              throw CalculationCancelled();
                                      }
                                      // No listed enumerator reaches this line; it gives the
                                      // lambda a return value on the path after the switch.
                                      return echo(clone);
                                  });
    // Exactly three calls means points 4 and 5 were never started. The interrupted third point is
    // not kept either, which leaves two of five.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.points.size(), 2u);
    EXPECT_EQ(result.points[1].value, 2.0);
    EXPECT_EQ(result.requested_count, 5u);
    const std::string csv = sweep_to_csv(result);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the note must be the first line of the text.
    EXPECT_EQ(csv.rfind("# Sweep cancelled: 2 of 5 requested points completed\r\n", 0), 0u) << csv;
}

// Runs the test once for each way of ending; a new enumerator must be added here as well as to the
// switch to be covered.
INSTANTIATE_TEST_SUITE_P(Ways, CancelThirdPoint,
                         ::testing::Values(Interruption::SolverReportsCancelled,
                                           Interruption::SolverFailsAfterCancel,
                                           Interruption::SolverThrowsCancelled));

TEST_F(ScriptedSweep, CancelledStatusWithoutControlStillEndsTheSweep) {
    int calls = 0;
    const auto result = run_sweep(project, t_out(), {1, 2, 3}, {net}, nullptr,
                                  [&](const Project& clone, CalculationControl*) {
                                      // With no control to ask, the returned status is the only
                                      // sign of cancellation, and it must stop the sweep before
                                      // the third value.
                                      return ++calls == 2 ? cancelled_result() : echo(clone);
                                  });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.points.size(), 1u);
}

TEST_F(ScriptedSweep, CancelAfterTheLastPointStillMarksTheResult) {
    // The receiver needs the control it belongs to, which does not exist yet when the lambda is
    // written. The pointer is filled in after construction and must be set before the sweep starts
    // reporting.
    CalculationControl* self = nullptr;
    CalculationControl control([&](const CalculationProgress& p) {
        // The count reaches 3 only in the report after the last point, so no work is left to skip:
        // all three points stay and the result is still marked cancelled.
        if (p.completed == 3) self->cancel();
    });
    self = &control;
    const auto result = run_sweep(project, t_out(), {1, 2, 3}, {net}, &control,
                                  [&](const Project& clone, CalculationControl*) { return echo(clone); });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.points.size(), 3u);
}

TEST_F(ScriptedSweep, CancelBeforeStartGivesNoPoints) {
    CalculationControl control;
    control.cancel();
    const auto result = run_sweep(project, t_out(), {1, 2}, {net}, &control,
                                  [&](const Project& clone, CalculationControl*) { return echo(clone); });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.points.empty());
    // The solver never ran, not even for the first value, so a request made beforehand is honoured
    // before any solve.
    EXPECT_TRUE(seen.empty());
}

TEST_F(ScriptedSweep, FailingProgressReceiverEndsTheRun) {
    CalculationControl control([](const CalculationProgress& p) {
        // The report after the first point throws from the receiver, not the solver. Such a
        // failure does not belong to any point, so it must leave run_sweep instead of being stored
        // as a failed point.
        if (p.completed == 1) throw std::runtime_error("display gone");
    });
    EXPECT_THROW(run_sweep(project, t_out(), {1, 2}, {net}, &control,
                           [&](const Project& clone, CalculationControl*) { return echo(clone); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace corvale
