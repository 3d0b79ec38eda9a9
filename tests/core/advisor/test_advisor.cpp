// The model advisor on examples broken the way users break them: each
// variant's advice must name its fault, and its first suggestion, applied,
// must solve the model again. Physically impossible variants solve but must
// carry a warning naming the device. Built-in property models unless the
// fluid needs CoolProp.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/common/pyfloat.h"
#include "core/model/catalogue.h"
#include "core/model/examples.h"
#include "core/properties/approx_water_backend.h"
#include "core/properties/constant_property_backends.h"
#include "core/properties/fluids.h"
#include "core/solver/advisor.h"
#include "core/solver/loop_system.h"
#include "core/solver/network_solver.h"
#include "core/solver/physics_checks.h"
#include "../solver/solver_test_support.h"

namespace corvale {
namespace {

bool coolprop_available() {
    try {
        return get_backend("R134a")->kind() == BackendKind::CoolProp;
    } catch (const std::exception&) {
        return false;
    }
}

enum class Fluid { BuiltInWater, BuiltInAir, Real };

SolverOptions options_for(Fluid fluid) {
    SolverOptions o;
    if (fluid == Fluid::BuiltInWater) o.backend = std::make_shared<ApproxWaterBackend>();
    if (fluid == Fluid::BuiltInAir) o.backend = std::make_shared<IdealGasBackend>("Air", 1.005, 0.28705, 1.82e-05);
    return o;
}

Component& named(Project& p, const std::string& name) {
    for (Component& c : p.components)
        if (c.name == name) return c;
    throw std::logic_error("no component " + name);
}

Connection& stream(Project& p, const std::string& name) {
    for (Connection& c : p.connections)
        if (c.name == name) return c;
    throw std::logic_error("no stream " + name);
}

// The component becomes a loss-free Pipe: the pressure passes straight through.
void make_pass_through(Project& p, const std::string& name) {
    Component& c = named(p, name);
    c.kind = "Pipe";
    c.properties = COMPONENT_SPECS.at("Pipe").defaults;
    c.properties["pressure_drop_kPa"] = 0.0;
}

void set(Component& c, const Value& values) {
    for (const auto& [k, v] : values.items()) c.properties[k] = v;
}

// --- Broken variants ---------------------------------------------------------

// T1 whose Turbine and Pump became pass-through pipes: nothing sets a pressure.
Project t1_without_pressure_setters() {
    Project p = examples::build_t1_ideal_rankine();
    make_pass_through(p, "Turbine");
    make_pass_through(p, "Pump");
    return p;
}

// T4 whose turbines and pumps became pass-through pipes: the open feedwater
// heater (a Mixer) then sees equal inlet pressures, where its min() has a kink
// that must not hide the free pressure level.
Project t4_without_pressure_setters() {
    Project p = examples::build_t4_regenerative_rankine();
    for (const char* name : {"HP Turbine", "LP Turbine", "Condensate Pump", "Feed Pump"}) make_pass_through(p, name);
    return p;
}

// T1 as a ring of a Duty boiler, a throttle, a Duty condenser and a pipe with
// balanced duties: every enthalpy difference is set, the level is not.
Project t1_duty_ring() {
    Project p = examples::build_t1_ideal_rankine();
    set(named(p, "Boiler"), {{"outlet_mode", "Duty"}, {"duty_kW", 1500.0}});
    set(named(p, "Condenser"), {{"outlet_mode", "Duty"}, {"duty_kW", 1500.0}});
    Component& t = named(p, "Turbine");
    t.kind = "Throttle";
    t.properties = Value{{"P_out_kPa", 8.0}};
    make_pass_through(p, "Pump");
    return p;
}

// T1 with a Source -> Sink pair in its loop: the loop's nominal flow is no
// longer imposed and nothing else sets the ring's flow.
Project t1_with_detached_pair() {
    Project p = examples::build_t1_ideal_rankine();
    const std::string s = p.add_component("Source", 0, 3).id;
    set(p.component(s), {{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 1.0}});
    const std::string k = p.add_component("Sink", 1, 3).id;
    p.add_connection(s, 0, k, 0);
    return p;
}

// T1 with a pressure constraint on the pump's outlet stream that is not the
// pump's outlet pressure (8000 kPa).
Project t1_pressure_constraint_against_pump() {
    Project p = examples::build_t1_ideal_rankine();
    stream(p, "State 4").constraints = {{"P_kPa", 5000.0}};
    return p;
}

// T1 whose pump is asked for 8000.01 kPa by the stream it feeds, against
// its own 8000 kPa: a difference that shows only with every digit.
Project t1_pump_pressure_off_by_a_hundredth() {
    Project p = examples::build_t1_ideal_rankine();
    stream(p, "State 4").constraints = {{"P_kPa", 8000.01}};
    return p;
}

// T1 with two different mass-flow constraints on one loop.
Project t1_two_mass_flows() {
    Project p = examples::build_t1_ideal_rankine();
    stream(p, "State 1").constraints = {{"mdot_kg_s", 1.2}};
    stream(p, "State 3").constraints = {{"mdot_kg_s", 2.0}};
    return p;
}

// C2 whose refrigerant loop lost its compressor and valve; the steam loop is sound.
Project c2_second_loop_without_pressure_setters() {
    Project p = examples::build_c2_two_loop_project();
    make_pass_through(p, "Compressor");
    make_pass_through(p, "TXV");
    return p;
}

struct BrokenCase {
    std::string name;
    std::function<Project()> build;
    Fluid fluid;
    std::string status;
    AdviceItem::Kind kind;     // of the first item
    std::string loop;          // of the first item
    std::string text;          // in the first item's text
    std::string suggestion;    // in its first suggestion's text
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::string describe(const SolveResult& r) {
    std::string out = std::string(to_text(r.status)) + ": " + r.message;
    for (const AdviceItem& a : r.advice) {
        out += "\n  [" + std::string(to_text(a.kind)) + "] " + a.text;
        for (const FixAttempt& t : a.tried)
            out += "\n    tried " + t.fix.text + " -> " + t.outcome + (t.resolves ? " (resolves)" : "");
    }
    for (const std::string& i : r.issues) out += "\n  issue: " + i;
    return out;
}

class BrokenVariant : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenVariant, AdviceNamesTheFaultAndTheFirstSuggestionRepairsIt) {
    const BrokenCase& c = GetParam();
    if (c.fluid == Fluid::Real && !coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const SolverOptions options = options_for(c.fluid);
    Project project = c.build();
    SolveResult r = NetworkSolver(project, nullptr, options).solve();
    ASSERT_EQ(to_text(r.status), c.status) << describe(r);
    suggest_fixes(project, r, options);
    ASSERT_FALSE(r.advice.empty()) << describe(r);
    const AdviceItem& item = r.advice.front();
    EXPECT_EQ(item.kind, c.kind) << describe(r);
    EXPECT_EQ(item.loop_name, c.loop);
    EXPECT_NE(item.text.find(c.text), std::string::npos) << describe(r);
    ASSERT_FALSE(item.suggestions.empty()) << describe(r);
    EXPECT_NE(item.suggestions.front().text.find(c.suggestion), std::string::npos) << describe(r);
    // Every offered suggestion was tried and resolved the item.
    for (const Suggestion& s : item.suggestions) {
        bool offered_after_success = false;
        for (const FixAttempt& t : item.tried) offered_after_success |= t.fix.text == s.text && t.resolves;
        EXPECT_TRUE(offered_after_success) << s.text;
    }

    // Every suggestion of every item, applied as its data says (with its
    // companions where it says it needs them), solves the model, and its
    // text shows each value it sets with every digit the edit uses.
    const std::string together = "Together with the other suggestions";
    for (const AdviceItem& a : r.advice) {
        for (const Suggestion& s : a.suggestions) {
            std::vector<ModelEdit> edits = s.edits;
            if (s.text.find(together) != std::string::npos)
                for (const AdviceItem& other : r.advice)
                    if (&other != &a && other.loop_id == a.loop_id && !other.suggestions.empty())
                        for (const Suggestion& o : other.suggestions)
                            if (o.text.find(together) != std::string::npos) {
                                edits.insert(edits.end(), o.edits.begin(), o.edits.end());
                                break;
                            }
            for (const ModelEdit& e : s.edits) {
                if (!e.value || !e.value->is_number()) continue;
                const std::string shown = format_number(e.value->get<double>());
                EXPECT_NE(s.text.find(" " + shown), std::string::npos) << s.text << " sets " << shown;
            }
            Project repaired = project.clone();
            apply_edits(repaired, edits);
            const SolveResult fixed = NetworkSolver(repaired, nullptr, options).solve();
            EXPECT_EQ(fixed.status, SolveStatus::FullyConstrained) << s.text << "\n" << describe(fixed);
            EXPECT_TRUE(fixed.advice.empty());
        }
    }
}

std::vector<BrokenCase> broken_cases() {
    using K = AdviceItem::Kind;
    return {
        {"T1_turbine_and_pump_made_pass_through", t1_without_pressure_setters, Fluid::BuiltInWater,
         "Underconstrained", K::FreePressure, "Loop 1",
         "The pressure level of Loop 1 is not fixed: no component or stream sets a pressure.",
         "Set a pressure constraint P_kPa = "},
        {"T4_turbines_and_pumps_made_pass_through", t4_without_pressure_setters, Fluid::BuiltInWater,
         "Underconstrained", K::FreePressure, "Loop 1",
         "The pressure level of Loop 1 is not fixed: no component or stream sets a pressure.",
         "Set a pressure constraint P_kPa = "},
        {"T1_duty_ring", t1_duty_ring, Fluid::BuiltInWater, "Underconstrained", K::FreeEnthalpy, "Loop 1",
         "The enthalpy level of Loop 1 is not fixed: no component or stream sets a temperature, quality or "
         "enthalpy (Boiler and Condenser run on a set duty).",
         "Set Boiler to \""},
        {"T1_detached_source_sink_pair", t1_with_detached_pair, Fluid::BuiltInWater, "Underconstrained",
         K::FreeMassFlow, "Loop 1",
         "The mass flow of State 1, State 2, State 3 and State 4 in Loop 1 is not fixed: no Source, fixed heater "
         "mass flow or stream mass-flow constraint sets it, and the loop's nominal mass flow (1.2 kg/s) is not "
         "imposed because the loop holds Source 1 and Sink 1",
         "Set a mass-flow constraint mdot_kg_s = 1.2 kg/s on State 1."},
        {"T1_stream_pressure_against_pump", t1_pressure_constraint_against_pump, Fluid::BuiltInWater,
         "Overconstrained / inconsistent", K::Conflict, "Loop 1",
         "These inputs of Loop 1 cannot hold together: Pump outlet pressure P_out_kPa = 8000 and State 4 "
         "constraint P_kPa = 5000",
         "Remove the P_kPa constraint of State 4."},
        {"T1_pump_pressure_off_by_a_hundredth", t1_pump_pressure_off_by_a_hundredth, Fluid::BuiltInWater,
         "Overconstrained / inconsistent", K::Conflict, "Loop 1",
         "Pump outlet pressure P_out_kPa = 8000 and State 4 constraint P_kPa = 8000.01",
         "Remove the P_kPa constraint of State 4."},
        {"T1_two_mass_flow_constraints", t1_two_mass_flows, Fluid::BuiltInWater, "Overconstrained / inconsistent",
         K::Conflict, "Loop 1", "State 1 constraint mdot_kg_s = 1.2", "Remove the mdot_kg_s constraint of State 1."},
        {"C2_second_loop_without_pressure_setters", c2_second_loop_without_pressure_setters, Fluid::Real,
         "Underconstrained", K::FreePressure, "Refrigerant Loop",
         "The pressure level of Refrigerant Loop is not fixed", "Set a pressure constraint P_kPa = "},
    };
}

INSTANTIATE_TEST_SUITE_P(Examples, BrokenVariant, ::testing::ValuesIn(broken_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

TEST(Advice, TwoMassFlowConstraintsAreNamedTogetherWithTheBalancesBetweenThem) {
    const SolverOptions options = options_for(Fluid::BuiltInWater);
    const SolveResult r = NetworkSolver(t1_two_mass_flows(), nullptr, options).solve();
    ASSERT_EQ(r.advice.size(), 1u) << describe(r);
    const AdviceItem& item = r.advice.front();
    EXPECT_EQ(item.inputs, (std::vector<std::string>{"State 1 constraint mdot_kg_s = 1.2",
                                                    "State 3 constraint mdot_kg_s = 2"}));
    EXPECT_FALSE(item.equations.empty());
    for (const std::string& e : item.equations) EXPECT_NE(e.find("mass balance"), std::string::npos) << e;
}

TEST(Advice, OnlyTheBrokenLoopOfATwoLoopProjectIsAdvised) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const SolveResult r = NetworkSolver(c2_second_loop_without_pressure_setters()).solve();
    ASSERT_EQ(r.advice.size(), 1u) << describe(r);
    EXPECT_EQ(r.advice.front().loop_name, "Refrigerant Loop");
    EXPECT_EQ(r.advice.front().stream_names.size(), 4u);
}

TEST(Advice, SoundExamplesGetNoAdviceAndNoWarnings) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    for (const auto& spec : examples::EXAMPLES) {
        Project p = spec.build();
        SolveResult r = NetworkSolver(p).solve();
        EXPECT_TRUE(r.success) << spec.example_id << ": " << describe(r);
        suggest_fixes(p, r);
        EXPECT_TRUE(r.advice.empty()) << spec.example_id;
        for (const PhysicsWarning& w : r.warnings) ADD_FAILURE() << spec.example_id << ": " << w.text;
    }
}

// Random single-stream rings and chains on the test fluid, settings scaled at
// random: whatever the verdict, an "Underconstrained" or "Overconstrained /
// inconsistent" loop whose equations could all be evaluated gets at least one
// item, a success gets none, and the fix search never throws.
TEST(Advice, EveryUnsuccessfulVerdictOfRandomModelsIsExplained) {
    std::mt19937 rng(15);
    const std::vector<std::string> kinds = {"Boiler", "Heater", "Cooler", "Condenser", "Turbine", "Pump",
                                            "Compressor", "Throttle", "Pipe", "Bend", "Heat Exchanger"};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<std::string, int> seen;
    for (int i = 0; i < 60; ++i) {
        Project p;
        const int n = std::uniform_int_distribution<int>(2, 5)(rng);
        const bool closed = unit(rng) < 0.7;
        std::vector<std::string> ids;
        if (!closed) ids.push_back(p.add_component("Source", 0, 1).id);
        for (int k = 0; k < n; ++k) {
            Component& c = p.add_component(kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(rng)],
                                           k, 0);
            for (auto& [key, value] : c.properties.items())
                if (value.is_number() && key != "eta_isentropic" && key != "efficiency" && unit(rng) < 0.4)
                    value = value.get<double>() * (0.5 + unit(rng));
            if (c.properties.contains("outlet_mode") && unit(rng) < 0.4) c.properties["outlet_mode"] = "Duty";
            ids.push_back(c.id);
        }
        if (!closed) ids.push_back(p.add_component("Sink", 0, 2).id);
        for (std::size_t k = 0; k + 1 < ids.size(); ++k) p.add_connection(ids[k], 0, ids[k + 1], 0);
        if (closed) p.add_connection(ids.back(), 0, ids.front(), 0);
        for (Connection& c : p.connections) {
            if (unit(rng) < 0.15) c.constraints["P_kPa"] = 100.0 + 900.0 * unit(rng);
            if (unit(rng) < 0.1) c.constraints["mdot_kg_s"] = 0.5 + unit(rng);
        }
        const SolverOptions options{JacobianMode::Local, testing_support::fake_fluid()};
        SolveResult r = NetworkSolver(p, nullptr, options).solve();
        ASSERT_NO_THROW(suggest_fixes(p, r, options)) << "model " << i;
        ++seen[to_text(r.status)];
        const bool evaluable = std::none_of(r.issues.begin(), r.issues.end(), [](const std::string& s) {
            return s.rfind("Invalid", 0) == 0;
        });
        if (r.success) {
            EXPECT_TRUE(r.advice.empty()) << "model " << i;
        }
        if ((r.status == SolveStatus::Underconstrained || r.status == SolveStatus::Inconsistent) && evaluable) {
            EXPECT_FALSE(r.advice.empty()) << "model " << i << ": " << describe(r);
        }
        for (const AdviceItem& a : r.advice)
            for (const FixAttempt& t : a.tried)
                EXPECT_FALSE(t.outcome.empty()) << "model " << i << ": " << t.fix.text;
    }
    for (const char* status : {"Fully constrained", "Underconstrained", "Overconstrained / inconsistent"})
        EXPECT_GT(seen[status], 0) << status;
}

// --- Physically impossible variants -------------------------------------------

struct ImpossibleCase {
    std::string name;
    std::function<Project()> build;
    Fluid fluid;
    std::string component;
    std::string check;
    std::string text;
};

void PrintTo(const ImpossibleCase& c, std::ostream* os) { *os << c.name; }

class ImpossibleVariant : public ::testing::TestWithParam<ImpossibleCase> {};

TEST_P(ImpossibleVariant, SolvesButWarnsAboutTheDevice) {
    const ImpossibleCase& c = GetParam();
    const SolveResult r = NetworkSolver(c.build(), nullptr, options_for(c.fluid)).solve();
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << describe(r);
    EXPECT_TRUE(r.advice.empty());
    std::string all;
    bool found = false;
    for (const PhysicsWarning& w : r.warnings) {
        all += "\n  " + w.check + ": " + w.text;
        found |= w.component_name == c.component && w.check == c.check && w.text.find(c.text) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no " << c.check << " warning for " << c.component << " with '" << c.text << "' in" << all;
}

std::vector<ImpossibleCase> impossible_cases() {
    // T1 with a throttle instead of the turbine, set above the boiler pressure.
    const auto throttle_up = [] {
        Project p = examples::build_t1_ideal_rankine();
        Component& t = named(p, "Turbine");
        t.kind = "Throttle";
        t.properties = Value{{"P_out_kPa", 9000.0}};
        return p;
    };
    // T1 whose turbine outlet pressure is above its inlet (8000 kPa): the
    // turbine runs up and the pump, from 9000 back to 8000 kPa, runs down.
    const auto turbine_up = [] {
        Project p = examples::build_t1_ideal_rankine();
        set(named(p, "Turbine"), {{"P_out_kPa", 9000.0}});
        return p;
    };
    // T8 whose compressor delivers less than the intake's 100 kPa.
    const auto compressor_down = [] {
        Project p = examples::build_t8_open_brayton();
        set(named(p, "Compressor"), {{"P_out_kPa", 80.0}});
        return p;
    };
    const auto roughness = [] {
        Project p = examples::build_f1_water_transfer_line();
        set(named(p, "Branch DN80"), {{"pressure_model", "Specified"}, {"roughness_m", 0.5}, {"diameter_m", 0.08}});
        return p;
    };
    const auto dead_branch = [] {
        Project p = examples::build_t4_regenerative_rankine();
        set(named(p, "Extraction Split"), {{"split_fraction", 1.0}});
        return p;
    };
    // One T1, T4 or T5 input changed so that the cycle still solves, but a
    // device runs against its role or takes in what it cannot handle.
    const auto example_with = [](Project (*build)(), const char* device, Value settings) {
        return [build, device, settings] {
            Project p = build();
            Component& c = named(p, device);
            for (const auto& [key, value] : settings.items()) c.properties[key] = value;
            return p;
        };
    };
    const auto t1_with = [&](const char* device, Value settings) {
        return example_with(examples::build_t1_ideal_rankine, device, std::move(settings));
    };
    const auto t5_with = [&](const char* device, Value settings) {
        return example_with(examples::build_t5_vcr_r134a, device, std::move(settings));
    };
    const auto fwh_inlets_apart = [] {
        Project p = examples::build_t4_regenerative_rankine();
        set(named(p, "Condensate Pump"), {{"P_out_kPa", 900.0}});
        return p;
    };
    return {
        {"condenser_heats", t1_with("Condenser", {{"outlet_mode", "Temperature"}, {"T_out_C", 200.0}}), Fluid::Real,
         "Condenser", "heat_direction",
         "a condenser removes heat. Likely wrong input: its outlet temperature T_out_C (200 °C) is above the inlet "
         "temperature"},
        {"boiler_cools", t1_with("Boiler", {{"outlet_mode", "Duty"}, {"duty_kW", -50.0}}), Fluid::Real, "Boiler",
         "heat_direction", "a boiler adds heat. Likely wrong input: its duty duty_kW (-50 kW) is negative."},
        {"evaporator_rejects_heat", t5_with("Evaporator", {{"T_out_C", -40.0}}), Fluid::Real, "Evaporator",
         "heat_direction", "Evaporator takes"},
        {"compressor_fed_liquid", t5_with("Evaporator", {{"T_out_C", -40.0}}), Fluid::Real, "Compressor", "feed",
         "Compressor is fed liquid"},
        {"compressor_fed_wet_vapour", t5_with("Evaporator", {{"outlet_mode", "Quality"}, {"outlet_quality", 0.9}}),
         Fluid::Real, "Compressor", "feed", "Compressor is fed wet vapour (State 1, quality 0.9 at"},
        {"pump_fed_two_phase", t1_with("Condenser", {{"outlet_quality", 0.3}}), Fluid::Real, "Pump", "feed",
         "Pump is fed a two-phase mixture (State 3, quality 0.3 at 8 kPa"},
        {"turbine_fed_liquid", t1_with("Boiler", {{"T_out_C", 100.0}}), Fluid::Real, "Turbine", "feed",
         "Turbine is fed liquid (State 1 at 8000 kPa and 100 °C); a turbine expands vapour."},
        {"turbine_exhaust_too_wet", t1_with("Boiler", {{"outlet_mode", "Quality"}, {"outlet_quality", 1.0}}),
         Fluid::Real, "Turbine", "exhaust_wetness", "wetter than the limit of 0.75 (25 % moisture)"},
        {"mixer_inlets_at_different_pressures", fwh_inlets_apart, Fluid::Real, "Open FWH", "mixer_pressure",
         "State 7 at 900 kPa, State 3 at 800 kPa), so State 7 is throttled by 100 kPa to mix."},
        {"throttle_up", throttle_up, Fluid::BuiltInWater, "Turbine", "direction",
         "raises the pressure from 8000 to 9000 kPa; a throttle can only lower it. Likely wrong input: its outlet "
         "pressure P_out_kPa (9000 kPa) is above the inlet pressure (8000 kPa)."},
        {"throttle_up_entropy", throttle_up, Fluid::BuiltInWater, "Turbine", "entropy", "entropy falls from"},
        {"turbine_up", turbine_up, Fluid::BuiltInWater, "Turbine", "direction",
         "Turbine raises the pressure from 8000 to 9000 kPa and consumes"},
        {"pump_down", turbine_up, Fluid::BuiltInWater, "Pump", "direction",
         "Pump lowers the pressure from 9000 to 8000 kPa and produces"},
        {"compressor_down", compressor_down, Fluid::BuiltInAir, "Compressor", "direction",
         "Compressor lowers the pressure from 100 to 80 kPa"},
        {"compressor_down_turbine_up", compressor_down, Fluid::BuiltInAir, "Turbine", "direction",
         "raises the pressure from 55 to 102 kPa"},
        {"pipe_roughness_beyond_diameter", roughness, Fluid::BuiltInWater, "Branch DN80", "roughness",
         "roughness 0.5 m exceeds its diameter 0.08 m"},
        {"split_fraction_one", dead_branch, Fluid::BuiltInWater, "Extraction Split", "flow_at_bound",
         "its mass flow is held at the solver's lower bound of 1e-09 kg/s, so nothing flows there. Likely wrong "
         "input: Extraction Split's split_fraction."},
    };
}

INSTANTIATE_TEST_SUITE_P(Examples, ImpossibleVariant, ::testing::ValuesIn(impossible_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

// The equations keep a recuperator's outlets inside its inlet temperatures,
// so the crossing check is fed solved states made up for it: the hot side
// leaves colder than the cold side enters, and the cold side leaves hotter
// than the hot side enters.
TEST(PhysicsWarnings, RecuperatorOutletsCrossingTheOtherInletAreNamed) {
    Project p;
    const std::string hot = p.add_component("Source", 0, 0).id;
    const std::string cold = p.add_component("Source", 0, 1).id;
    const std::string r = p.add_component("Recuperator", 1, 0, std::string("SLHX")).id;
    const std::string a = p.add_component("Sink", 2, 0).id;
    const std::string b = p.add_component("Sink", 2, 1).id;
    p.add_connection(hot, 0, r, 0);
    p.add_connection(cold, 0, r, 1);
    p.add_connection(r, 0, a, 0);
    p.add_connection(r, 1, b, 0);
    solver::LoopSystem system(p, std::nullopt, nullptr, std::make_shared<ApproxWaterBackend>());
    SolveResult result;
    result.success = true;
    result.status = SolveStatus::FullyConstrained;
    const double T[] = {80.0, 20.0, 10.0, 90.0};  // hot in, cold in, hot out, cold out
    for (std::size_t i = 0; i < 4; ++i) {
        StateResult s;
        s.connection_id = p.connections[i].id;
        s.P_kPa = 200.0;
        s.T_C = T[i];
        s.h_kJ_kg = 4.186 * T[i];
        s.s_kJ_kgK = 1.0;  // equal entropies: no entropy warning
        s.mdot_kg_s = 1.0;
        result.states.set(s.connection_id, s);
    }
    const auto warnings = solver::check_physics(system, result, kMassFlowLowerBound_kg_s);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].check, "temperature_cross");
    EXPECT_EQ(warnings[0].component_name, "SLHX");
    EXPECT_NE(warnings[0].text.find("the hot outlet leaves at 10 °C, below the cold inlet at 20 °C"), std::string::npos)
        << warnings[0].text;
    EXPECT_NE(warnings[1].text.find("the cold outlet leaves at 90 °C, above the hot inlet at 80 °C"), std::string::npos)
        << warnings[1].text;
}

// The figures quoted for a throttle run backwards, with real water.
TEST(PhysicsWarnings, ThrottleRaisingThePressureOfSteamShowsTheEntropyFall) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    Project p;
    const std::string s = p.add_component("Source", 0, 0).id;
    set(p.component(s), {{"P_out_kPa", 100.0}, {"T_out_C", 150.0}, {"mass_flow_kg_s", 1.0}});
    const std::string t = p.add_component("Throttle", 1, 0).id;
    set(p.component(t), {{"P_out_kPa", 200.0}});
    const std::string k = p.add_component("Sink", 2, 0).id;
    p.add_connection(s, 0, t, 0);
    p.add_connection(t, 0, k, 0);
    const SolveResult r = NetworkSolver(p).solve();
    ASSERT_TRUE(r.success) << describe(r);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].check, "entropy");
    EXPECT_NE(r.warnings[0].text.find("entropy falls from 7.6148 to 7.2987 kJ/(kg·K)"), std::string::npos)
        << r.warnings[0].text;
    EXPECT_EQ(r.warnings[1].text,
              "Throttle 1 raises the pressure from 100 to 200 kPa; a throttle can only lower it. Likely wrong input: "
              "its outlet pressure P_out_kPa (200 kPa) is above the inlet pressure (100 kPa).");
}

}  // namespace
}  // namespace corvale
