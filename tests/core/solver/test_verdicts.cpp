// Verdicts on models built to sit on the edges of the classification: a free
// flow or enthalpy level that only rounding can hide, a component that cannot
// be evaluated at the final point, small contradictions between inputs, and a
// state that leaves the property model's range.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/model/examples.h"
#include "core/properties/fluid_backend.h"
#include "core/properties/fluids.h"
#include "core/solver/network_solver.h"
#include "solver_test_support.h"

namespace corvale {
namespace {

using testing_support::open_chain;
using testing_support::set;

bool coolprop_available() {
    try {
        return get_backend("Nitrogen")->kind() == BackendKind::CoolProp;
    } catch (const std::exception&) {
        return false;
    }
}

std::string status_text(const SolveResult& r) { return to_text(r.status); }

Component& named(Project& p, const std::string& name) {
    for (Component& c : p.components)
        if (c.name == name) return c;
    throw std::logic_error("no component " + name);
}

// T1 with a Source -> Sink pair in the same loop: the loop has a Source, so
// the ring's flow level is set by nothing.
Project t1_with_detached_pair(double loop_mass_flow) {
    Project p = examples::build_t1_ideal_rankine();
    p.loops.front().mass_flow_kg_s = loop_mass_flow;
    const std::string s = p.add_component("Source", 0, 3).id;
    const std::string k = p.add_component("Sink", 1, 3).id;
    p.add_connection(s, 0, k, 0);
    return p;
}

// Heater -> Throttle -> Cooler -> Pipe ring with equal duties in and out:
// every enthalpy difference is fixed, the enthalpy level is not.
Project duty_ring(const std::string& fluid) {
    ProjectInit init;
    init.title = "Duty ring";
    init.fluid = fluid;
    init.mass_flow_kg_s = 1.0;
    Project p(init);
    const std::string h = p.add_component("Heater", 0, 0).id;
    set(p.component(h), {{"outlet_mode", "Duty"}, {"duty_kW", 100.0}, {"efficiency", 1.0}, {"pressure_drop_kPa", 10.0}});
    const std::string t = p.add_component("Throttle", 1, 0).id;
    set(p.component(t), {{"P_out_kPa", 500.0}});
    const std::string c = p.add_component("Cooler", 2, 0).id;
    set(p.component(c), {{"outlet_mode", "Duty"}, {"duty_kW", 100.0}, {"pressure_drop_kPa", 10.0}});
    const std::string q = p.add_component("Pipe", 3, 0).id;
    set(p.component(q), {{"pressure_model", "Specified"}, {"pressure_drop_kPa", 5.0}});
    p.add_connection(h, 0, t, 0);
    p.add_connection(t, 0, c, 0);
    p.add_connection(c, 0, q, 0);
    p.add_connection(q, 0, h, 0);
    return p;
}

// T1 whose condenser loses more pressure than the turbine leaves.
Project t1_impossible_condenser() {
    Project p = examples::build_t1_ideal_rankine();
    set(named(p, "Condenser"), {{"pressure_drop_kPa", 20.0}});
    return p;
}

// T1 with its turbine outlet pressure (8 kPa) also given on the stream that
// leaves the turbine, off by `offset_kPa`.
Project t1_with_turbine_outlet_pressure(double offset_kPa) {
    Project p = examples::build_t1_ideal_rankine();
    p.connections[1].constraints = {{"P_kPa", 8.0 + offset_kPa}};
    return p;
}

// Source (100 kPa, 25 °C, 1 kg/s) -> Condenser taking 2082 kW -> Sink: the
// outlet enthalpy (about -1977 kJ/kg) lies outside the fluid's range.
Project over_duty_condenser() {
    ProjectInit init;
    init.title = "Over-duty condenser";
    init.fluid = "Water";
    Project p(init);
    const std::string s = p.add_component("Source", 0, 0).id;
    set(p.component(s), {{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 1.0}});
    const std::string c = p.add_component("Condenser", 1, 0).id;
    set(p.component(c), {{"outlet_mode", "Duty"}, {"duty_kW", 2082.0}, {"pressure_drop_kPa", 0.0}});
    const std::string k = p.add_component("Sink", 2, 0).id;
    p.add_connection(s, 0, c, 0);
    p.add_connection(c, 0, k, 0);
    return p;
}

// Closed Helium Brayton loop on duties: Compressor (350 -> 1400 kPa, 0.85),
// Heater on a duty, Turbine (-> 350 kPa, 0.9), Cooler on a duty, 4 kg/s.
// With 9073 kW in and 6604 kW out its one root lies near 40 °C at the
// compressor inlet and 750 °C at the turbine inlet; a start propagated from
// the duties alone lies outside the fluid's range.
Project helium_brayton_on_duties(double heater_kW, double cooler_kW) {
    ProjectInit init;
    init.title = "Helium Brayton on duties";
    init.fluid = "Helium";
    init.mass_flow_kg_s = 4.0;
    Project p(init);
    const std::string c = p.add_component("Compressor", 0, 0).id;
    set(p.component(c), {{"P_out_kPa", 1400.0}, {"eta_isentropic", 0.85}});
    const std::string h = p.add_component("Heater", 1, 0).id;
    set(p.component(h), {{"outlet_mode", "Duty"}, {"duty_kW", heater_kW}, {"efficiency", 1.0}, {"pressure_drop_kPa", 0.0}});
    const std::string t = p.add_component("Turbine", 2, 0).id;
    set(p.component(t), {{"P_out_kPa", 350.0}, {"eta_isentropic", 0.9}});
    const std::string k = p.add_component("Cooler", 3, 0).id;
    set(p.component(k), {{"outlet_mode", "Duty"}, {"duty_kW", cooler_kW}, {"pressure_drop_kPa", 0.0}});
    p.add_connection(c, 0, h, 0);
    p.add_connection(h, 0, t, 0);
    p.add_connection(t, 0, k, 0);
    p.add_connection(k, 0, c, 0);
    return p;
}

// The same loop whose heater is asked for 60000 kW and whose cooler holds
// 40 °C: the turbine inlet would lie far beyond the fluid model's 2000 K.
Project helium_heater_beyond_range() {
    Project p = helium_brayton_on_duties(60000.0, 0.0);
    set(named(p, "Cooler 1"), {{"outlet_mode", "Temperature"}, {"T_out_C", 40.0}});
    return p;
}

// Source of water at 300 kPa and -5 °C feeding a pump into a sink.
Project water_below_freezing() {
    ProjectInit init;
    init.title = "Ice";
    init.fluid = "Water";
    Project p(init);
    const std::string s = p.add_component("Source", 0, 0).id;
    set(p.component(s), {{"P_out_kPa", 300.0}, {"T_out_C", -5.0}, {"mass_flow_kg_s", 2.0}});
    const std::string q = p.add_component("Pump", 1, 0).id;
    set(p.component(q), {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.8}});
    const std::string k = p.add_component("Sink", 2, 0).id;
    p.add_connection(s, 0, q, 0);
    p.add_connection(q, 0, k, 0);
    return p;
}

Project t1_with(const std::string& device, std::vector<std::pair<std::string, Value>> settings) {
    Project p = examples::build_t1_ideal_rankine();
    Component& c = named(p, device);
    for (auto& [key, value] : settings) c.properties[key] = value;
    return p;
}

Project riser_with_weak_pump() {
    Project p = examples::build_f3_elevation_riser();
    set(named(p, "Booster Pump"), {{"P_out_kPa", 300.0}});
    return p;
}

struct VerdictCase {
    std::string name;
    std::function<Project()> build;
    std::string status;
    std::string message;  // empty: not checked
};

std::string underconstrained(int dof) {
    return "The model has " + std::to_string(dof) +
           " unresolved degree(s) of freedom. Add independent boundary or component constraints.";
}

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, MatchesTheModel) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const VerdictCase& c = GetParam();
    const SolveResult r = NetworkSolver(c.build()).solve();
    // The property library's own words stay in the details, never in the verdict.
    EXPECT_EQ(r.message.find("CoolProp"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("flash"), std::string::npos) << r.message;
    std::string issues;
    for (const auto& i : r.issues) issues += "\n  " + i;
    EXPECT_EQ(status_text(r), c.status) << r.message << issues;
    if (!c.message.empty()) {
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(r.success, c.status == "Fully constrained");
}

std::vector<VerdictCase> verdict_cases() {
    std::vector<VerdictCase> cases;
    for (double m : {0.5, 0.75, 1.0, 1.25, 1.5})
        cases.push_back({"T1_detached_pair_mass_flow_" + std::to_string(static_cast<int>(m * 100)),
                         [m] { return t1_with_detached_pair(m); }, "Underconstrained", underconstrained(1)});
    for (const char* fluid : {"Helium", "Water", "Nitrogen"})
        cases.push_back({std::string("duty_ring_") + fluid, [fluid] { return duty_ring(fluid); }, "Underconstrained",
                         underconstrained(1)});
    cases.push_back({"condenser_drop_beyond_turbine_outlet", t1_impossible_condenser, "Invalid input",
                     "State 3 (Condenser -> Pump): the pressure would fall below the lowest pressure Water's property "
                     "model covers (0.611655 kPa, the triple point); Condenser loses more than the 8 kPa at its inlet "
                     "(Condenser's pressure drop pressure_drop_kPa = 20 kPa). Raise the pressure upstream or reduce "
                     "the drop."});
    cases.push_back({"turbine_outlet_pressure_contradicted_by_0_1_kPa",
                     [] { return t1_with_turbine_outlet_pressure(0.1); }, "Overconstrained / inconsistent", ""});
    cases.push_back({"turbine_outlet_pressure_repeated", [] { return t1_with_turbine_outlet_pressure(0.0); },
                     "Fully constrained", "Solved with 2 consistent redundant constraint(s)."});
    cases.push_back({"condenser_duty_beyond_inlet_enthalpy", over_duty_condenser, "Invalid input", ""});
    // A start outside the fluid's range is no verdict: the loop is solved
    // again from its duty devices' outlet temperatures.
    cases.push_back({"helium_brayton_on_duties", [] { return helium_brayton_on_duties(9073.0, 6604.0); },
                     "Fully constrained", "Solved with 1 consistent redundant constraint(s)."});
    // Inputs that take a stream outside the fluid's model, named as such.
    cases.push_back({"helium_heater_beyond_range", helium_heater_beyond_range, "Invalid input", ""});
    cases.push_back({"water_source_below_freezing", water_below_freezing, "Invalid input",
                     "State 1 (Source 1 -> Pump 1): -5 °C is below the lowest temperature Water's property model "
                     "covers (0.01 °C); Source 1's outlet temperature T_out_C = -5 °C sets it there."});
    cases.push_back({"turbine_below_triple_point", [] { return t1_with("Turbine", {{"P_out_kPa", 0.3}}); },
                     "Invalid input",
                     "State 2 (Turbine -> Condenser): the pressure would be 0.3 kPa, below the lowest pressure Water's "
                     "property model covers (0.611655 kPa, the triple point); Turbine's outlet pressure P_out_kPa = "
                     "0.3 kPa sets it there."});
    cases.push_back({"pump_too_weak_for_riser", riser_with_weak_pump, "Invalid input", ""});
    cases.push_back({"saturated_vapour_above_critical_pressure",
                     [] {
                         Project p = t1_with("Boiler", {{"outlet_mode", "Quality"}, {"outlet_quality", 1.0}});
                         set(named(p, "Pump"), {{"P_out_kPa", 25000.0}});
                         return p;
                     },
                     "Invalid input", ""});
    // A contradiction comes first, even where a level is also free.
    cases.push_back({"unbalanced_duty_ring_with_free_level",
                     [] {
                         Project p = duty_ring("Water");
                         set(named(p, "Cooler 1"), {{"duty_kW", 50.0}});
                         return p;
                     },
                     "Overconstrained / inconsistent", ""});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CraftedModels, Verdict, ::testing::ValuesIn(verdict_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

TEST(VerdictDetail, ContradictingInputsAreNamed) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const SolveResult r = NetworkSolver(t1_with_turbine_outlet_pressure(0.1)).solve();
    ASSERT_EQ(r.status, SolveStatus::Inconsistent);
    ASSERT_GE(r.issues.size(), 2u);
    EXPECT_NE(r.issues[1].find("State 2 constraint P_kPa"), std::string::npos) << r.issues[1];
    EXPECT_NE(r.issues[1].find("Turbine outlet pressure"), std::string::npos) << r.issues[1];
}

TEST(VerdictDetail, SmallDisagreementWithinOnePascalIsConsistent) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const SolveResult r = NetworkSolver(t1_with_turbine_outlet_pressure(0.0005)).solve();
    EXPECT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
}

TEST(VerdictDetail, OverDutyCondenserNamesTheStateTheLimitAndTheDuty) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const Project p = over_duty_condenser();
    const SolveResult r = NetworkSolver(p).solve();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.status, SolveStatus::InvalidInput);
    EXPECT_EQ(r.message,
              "State 2 (Condenser 1 -> Sink 1) would need -1977.08 kJ/kg at 100 kPa, below what the lowest "
              "temperature Water's property model covers (0.01 °C) gives (0.101863 kJ/kg); Condenser 1's duty "
              "duty_kW = 2082 kW drives it there.");
    EXPECT_FALSE(r.states.contains(p.connections[1].id));
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[1].rfind("Invalid state - State 2 (Condenser 1 -> Sink 1) at P = 100", 0), 0u) << r.issues[1];
    EXPECT_NE(r.issues[1].find("h = -1977"), std::string::npos) << r.issues[1];
}

}  // namespace
}  // namespace corvale
