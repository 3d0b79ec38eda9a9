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
    cases.push_back({"condenser_drop_beyond_turbine_outlet", t1_impossible_condenser,
                     "Overconstrained / inconsistent", ""});
    cases.push_back({"turbine_outlet_pressure_contradicted_by_0_1_kPa",
                     [] { return t1_with_turbine_outlet_pressure(0.1); }, "Overconstrained / inconsistent", ""});
    cases.push_back({"turbine_outlet_pressure_repeated", [] { return t1_with_turbine_outlet_pressure(0.0); },
                     "Fully constrained", "Solved with 2 consistent redundant constraint(s)."});
    cases.push_back({"condenser_duty_beyond_inlet_enthalpy", over_duty_condenser, "Overconstrained / inconsistent",
                     ""});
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

TEST(VerdictDetail, OverDutyCondenserNamesTheStateWithoutProperties) {
    if (!coolprop_available()) GTEST_SKIP() << "needs CoolProp";
    const Project p = over_duty_condenser();
    const SolveResult r = NetworkSolver(p).solve();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message,
              "The inputs lead to a state the property model cannot evaluate: State 2 (Condenser 1 -> Sink 1).");
    EXPECT_FALSE(r.states.contains(p.connections[1].id));
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[1].rfind("Invalid state - State 2 (Condenser 1 -> Sink 1) at P = 100", 0), 0u) << r.issues[1];
    EXPECT_NE(r.issues[1].find("h = -1977"), std::string::npos) << r.issues[1];
}

}  // namespace
}  // namespace corvale
