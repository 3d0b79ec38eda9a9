// Component figures, cycle summaries and the results CSV.
#include <gtest/gtest.h>

#include <cmath>

#include "core/common/version.h"
#include "core/solver/loop_system.h"
#include "core/solver/results_csv.h"
#include "core/solver/solve_result.h"
#include "solver_test_support.h"

namespace corvale {
namespace {

// Builds a result with only heat and work set. Heat is positive when the component takes it up,
// and work is positive when it delivers it. The id comes from the kind, so two figures of one kind
// share an id.
ComponentResult figures(const std::string& kind, double heat, double work) {
    ComponentResult r{"id_" + kind, kind, kind};
    r.heat_kW = heat;
    r.work_kW = work;
    return r;
}

// The position is appended to the key, so two figures of one kind stay separate entries, such as
// id_Pump0 and id_Pump1, instead of one replacing the other.
OrderedMap<ComponentResult> results(std::initializer_list<ComponentResult> list) {
    OrderedMap<ComponentResult> out;
    int i = 0;
    for (const auto& r : list) out.set(r.component_id + std::to_string(i++), r);
    return out;
}

TEST(Summary, PowerAndRefrigerationCycles) {
    // The figures form a closed balance: 3000 kW in less 2020 kW rejected equals 1000 kW gross
    // less 20 kW for the pump, which is 980 kW net.
    const Summary power = summarize_components(results({figures("Boiler", 3000, 0), figures("Turbine", 0, 1000),
                                                         figures("Pump", 0, -20), figures("Condenser", -2020, 0),
                                                         figures("Recuperator", -500, 0)}));
    // Comparing the whole key list also fixes the order of the entries, and shows that a cycle
    // without an Evaporator gets no refrigeration_COP.
    EXPECT_EQ(power.keys(), (std::vector<std::string>{"heat_input_kW", "heat_rejected_kW", "gross_work_kW",
                                                     "parasitic_work_kW", "net_work_kW", "thermal_efficiency"}));
    EXPECT_EQ(power.at("heat_input_kW"), 3000.0);
    EXPECT_EQ(power.at("heat_rejected_kW"), 2020.0);  // the recuperator's 500 kW stays inside
    EXPECT_EQ(power.at("gross_work_kW"), 1000.0);
    EXPECT_EQ(power.at("parasitic_work_kW"), 20.0);
    EXPECT_EQ(power.at("net_work_kW"), 980.0);
    EXPECT_DOUBLE_EQ(power.at("thermal_efficiency"), 980.0 / 3000.0);

    const Summary fridge = summarize_components(
        results({figures("Compressor", 0, -20), figures("Evaporator", 80, 0), figures("Condenser", -100, 0)}));
    EXPECT_EQ(fridge.at("net_work_kW"), -20.0);
    // Net work over heat input, −20 / 80, so a cycle that consumes work reports a negative
    // efficiency. The COP below is the 80 kW of the Evaporator over the 20 kW put in.
    EXPECT_DOUBLE_EQ(fridge.at("thermal_efficiency"), -0.25);
    EXPECT_DOUBLE_EQ(fridge.at("refrigeration_COP"), 4.0);

    // Heat taken up by a Heater is not refrigeration.
    EXPECT_FALSE(summarize_components(results({figures("Compressor", 0, -20), figures("Heater", 80, 0)}))
                     .contains("refrigeration_COP"));
    // Without heat input the ratio has no value. The key is still present and holds NaN, not zero.
    EXPECT_TRUE(std::isnan(summarize_components(results({figures("Pump", 0, -5)})).at("thermal_efficiency")));
}

TEST(Summary, CombinedSumsAndRecomputesEfficiency) {
    OrderedMap<Summary> loops;
    EXPECT_TRUE(combine_summaries(loops).empty());
    loops.set("A", summarize_components(results({figures("Boiler", 3000, 0), figures("Turbine", 0, 1000),
                                                 figures("Condenser", -2000, 0)})));
    loops.set("B", summarize_components(
                       results({figures("Compressor", 0, -20), figures("Evaporator", 80, 0), figures("Condenser", -100, 0)})));
    const Summary combined = combine_summaries(loops);
    EXPECT_EQ(combined.at("heat_input_kW"), 3080.0);
    EXPECT_EQ(combined.at("net_work_kW"), 980.0);
    // The efficiency is taken from the summed figures, (1000 − 20) / (3000 + 80), and is not an
    // average of the two loops' own values, 1/3 and −0.25.
    EXPECT_DOUBLE_EQ(combined.at("thermal_efficiency"), 980.0 / 3080.0);
    // Loop B has a COP of its own, but it is not carried into the combined summary.
    EXPECT_FALSE(combined.contains("refrigeration_COP"));
}

TEST(ComponentFigures, NozzlePipeAndBend) {
    using namespace testing_support;
    Project p = open_chain();
    // A reference into the project, so the later changes of kind and properties act on the same
    // component and its id stays valid for the lookups. Each change is followed by a new
    // LoopSystem.
    Component& pipe = p.components[1];
    set(pipe, {{"minor_loss_K", 2.0}, {"heat_loss_kW", 5.0}});
    solver::LoopSystem sys(p, std::nullopt, nullptr, fake_fluid());
    // The vector holds P, h and mass flow for the inlet state, then the same three for the outlet.
    // Here 500 − 490 gives the 10 kPa drop, and 2 · (297.5 − 300) agrees with the 5 kW heat loss.
    auto r = sys.component_results({500.0, 300.0, 2.0, 490.0, 297.5, 2.0});
    const ComponentResult& pr = r.at(pipe.id);
    EXPECT_EQ(pr.minor_loss_K, 2.0);  // reported in "Specified" mode too
    // Both fields must be empty, not NaN: the CSV writes an empty field as a blank and NaN as
    // "nan".
    EXPECT_FALSE(pr.reynolds || pr.friction_factor);
    EXPECT_EQ(pr.heat_kW, -5.0);
    EXPECT_EQ(pr.pressure_drop_kPa, 10.0);

    pipe.kind = "Nozzle";
    pipe.properties = {{"inlet_velocity_m_s", 0.0}};
    solver::LoopSystem nozzle(p, std::nullopt, nullptr, fake_fluid());
    r = nozzle.component_results({500.0, 300.0, 2.0, 100.0, 250.0, 2.0});
    // From rest, V = sqrt(2 · 50 kJ/kg · 1000 J/kJ), about 316.2 m/s.
    EXPECT_NEAR(*r.at(pipe.id).velocity_out_m_s, std::sqrt(100000.0), 1e-9);  // 50 kJ/kg drop
    r = nozzle.component_results({500.0, 300.0, 2.0, 100.0, 310.0, 2.0});
    // The 10 kJ/kg rise would put −20000 under the square root, so the velocity must stop at zero
    // instead of becoming NaN.
    EXPECT_EQ(*r.at(pipe.id).velocity_out_m_s, 0.0);  // a rise beyond the inlet kinetic energy

    pipe.kind = "Bend";
    pipe.properties = {{"loss_model", "Specified K"}, {"minor_loss_K", 0.3}};
    solver::LoopSystem bend(p, std::nullopt, nullptr, fake_fluid());
    r = bend.component_results({500.0, 300.0, 2.0, 499.0, 300.0, 2.0});
    EXPECT_EQ(r.at(pipe.id).minor_loss_K, 0.3);
    EXPECT_FALSE(r.at(pipe.id).reynolds || r.at(pipe.id).friction_factor);
}

TEST(StateRow, FourteenFieldsInOrder) {
    StateResult s{"st_1", "State 1", "Pump", "Boiler", 100.0, 20.0, 84.0, 0.3, 998.0, 0.001, std::nullopt, 1.5,
                  "liquid", "Loop 1"};
    const Row row = s.to_row();
    EXPECT_EQ(row.keys(), (std::vector<std::string>{"connection_id", "name", "from_name", "to_name", "P_kPa", "T_C",
                                                   "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3", "v_m3_kg", "x", "mdot_kg_s",
                                                   "phase", "loop_name"}));
    // A missing quality keeps its place in the row as an empty value, so the number of fields does
    // not depend on the phase.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row.at("x")));
    EXPECT_EQ(std::get<double>(row.at("mdot_kg_s")), 1.5);
}

// The result is filled in by hand and nothing is solved, so the expected text depends only on the
// writer and the project's own data.
TEST(ResultsCsv, LayoutQuotingAndNumberForms) {
    Project p;
    p.title = "Plant, \"A\"";
    p.loops[0].mass_flow_kg_s = 1.5;
    const std::string pump = p.add_component("Pump", 0, 0).id;
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    r.states.set("st_1", StateResult{"st_1", "State 1", "Pump 1", "Pump 1", 100.0, 2.5e-05, 84.0, 0.3, 998.0, 0.001,
                                     0.5, 1.5, "twophase", "Loop 1"});
    ComponentResult c{pump, "Pump 1", "Pump"};
    c.work_kW = -2.0;
    // Reynolds is NaN while the friction factor and K stay unset, so one row covers both forms:
    // "nan" for the first and blanks for the others.
    c.reynolds = std::nan("");
    r.components.set(pump, c);
    r.loop_names.set(p.loops[0].id, "Loop 1");
    r.loop_summaries.set(p.loops[0].id, Summary{{"net_work_kW", -2.0}, {"thermal_efficiency", std::nan("")}});
    r.summary = r.loop_summaries.at(p.loops[0].id);

    // The match covers the whole text, including the CRLF line ends. The title holds a comma and
    // quotes, so it is wrapped in quotes and its inner quotes are doubled. Whole numbers keep ".0"
    // in the tables. With a single loop, no Combined rows appear.
    const std::string expected =
        "Corvale Studio results," + get_version() + "\r\n" +
        "Project,\"Plant, \"\"A\"\"\"\r\n"
        "Status,Fully constrained\r\n"
        "Loop,Loop 1,Water,1.5 kg/s\r\n"
        "\r\n"
        "STATES\r\n"
        "State,Loop,From,To,P [kPa],T [C],h [kJ/kg],s [kJ/kg-K],x,mdot [kg/s],Phase\r\n"
        "State 1,Loop 1,Pump 1,Pump 1,100.0,2.5e-05,84.0,0.3,0.5,1.5,twophase\r\n"
        "\r\n"
        "COMPONENTS\r\n"
        "Component,Type,Loop,Q [kW],W [kW],dP [kPa],V-out [m/s],Re,f,K\r\n"
        "Pump 1,Pump,Loop 1,0.0,-2.0,0.0,,nan,,\r\n"
        "\r\n"
        "SUMMARY\r\n"
        "Loop 1,net_work_kW,-2.0\r\n"
        "Loop 1,thermal_efficiency,nan\r\n";
    EXPECT_EQ(results_csv_text(p, r, "Corvale Studio"), expected);

    // A second loop summary adds the combined rows.
    r.loop_names.set("loop_2", "Loop 2");
    r.loop_summaries.set("loop_2", Summary{{"net_work_kW", 3.0}});
    r.summary = Summary{{"net_work_kW", 1.0}};
    const std::string text = results_csv_text(p, r, "Corvale Studio");
    // Searching for both lines as one string also checks that the Combined rows come directly
    // after the last loop's rows.
    EXPECT_NE(text.find("Loop 2,net_work_kW,3.0\r\nCombined,net_work_kW,1.0\r\n"), std::string::npos);

    // Two loops of one name keep their own rows, told apart by id.
    r.loop_names.set("loop_2", "Loop 1");
    // Both loops get their id appended, not only the second, so neither row is left with the bare
    // shared name.
    const std::string same_names = results_csv_text(p, r, "Corvale Studio");
    EXPECT_NE(same_names.find("Loop 1 (" + p.loops[0].id + "),net_work_kW,-2.0\r\n"), std::string::npos) << same_names;
    EXPECT_NE(same_names.find("Loop 1 (loop_2),net_work_kW,3.0\r\n"), std::string::npos) << same_names;
}

// Six significant digits without trailing zeros, as with printf's %g: 0.0001 stays in plain form
// while 1e-05 and 1234567 switch to an exponent. This is why the tables, which print 1.0, need a
// different number form.
TEST(ResultsCsv, GeneralFormatOfMassFlows) {
    const std::pair<double, const char*> cases[] = {{1.5, "1.5"}, {1.0, "1"}, {0.0001, "0.0001"}, {1e-05, "1e-05"},
                                                    {1234567.0, "1.23457e+06"}, {12.3456789, "12.3457"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(format_general(v), text);
}

}  // namespace
}  // namespace corvale
