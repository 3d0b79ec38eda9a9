/*
 * Builds the bundled example and sample projects afresh and compares them with figures written out
 * by hand. Each build hands out new ids, so without_ids renumbers them in the project's text
 * before two builds are compared. One test runs over all builders, a parameterised suite pins
 * title, fluid, flow and size of each example, and the later tests find components by name to
 * check wiring, loops, positions and properties. Checks that index loops, components or
 * connections depend on the order in which the project holds them.
 */
#include <gtest/gtest.h>

#include "core/model/catalogue.h"
#include "core/model/examples.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale::examples {
namespace {

// The file form with every id replaced by its first-appearance number, so two
// builds compare equal exactly when they differ only in ids.
std::string without_ids(const Project& p) {
    std::string text = project_text(p);
    std::map<std::string, std::string> seen;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // The opening quote is part of each prefix, so only a string that begins like an id
        // matches, not the same letters in the middle of a title or note.
        for (const char* prefix : {"\"loop_", "\"cmp_", "\"st_"}) {
            const std::string pre(prefix);
            if (text.compare(i, pre.size(), pre) == 0) {
                // The search starts after the opening quote and so finds the closing one; the id
                // is cut out with both quotes.
                const auto end = text.find('"', i + 1);
                const std::string id = text.substr(i, end - i + 1);
                // The number is taken before the insertion, so the first id becomes "#0" and the
                // next new one "#1". For an id already seen, emplace leaves the old entry, so
                // every reference to it gets the same number and the wiring stays comparable.
                auto [it, inserted] = seen.emplace(id, "\"#" + std::to_string(seen.size()) + "\"");
                out += it->second;
                i = end + 1;
                replaced = true;
                break;
            }
        }
        // Each pass consumes either a whole id or one character, so the loop always moves on and
        // other text is copied unchanged.
        if (!replaced) out += text[i++];
    }
    return out;
}

std::vector<std::string> ids_of(const std::vector<ExampleSpec>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.example_id);
    return out;
}

TEST(Examples, MenuOrderAndCategories) {
    // The order is the menu's own, not numeric: T7 and T8 come before T5 and T6.
    EXPECT_EQ(ids_of(EXAMPLES), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T7", "T8", "T5", "T6", "T9", "F1",
                                                         "F2", "F3", "F4", "C1", "C2"}));
    // This is the examples namespace's categories, which hides the catalogue function of the same
    // name.
    EXPECT_EQ(categories(), (std::vector<std::string>{"Power Cycles", "Refrigeration & Heat Pumps",
                                                      "Hydraulics & Flow Devices", "Combined Systems"}));
    EXPECT_EQ(find_example("T8")->category, "Power Cycles");
    EXPECT_EQ(find_example("T7")->title, "Recuperated Helium Brayton");
    EXPECT_EQ(find_example("X1"), nullptr);
    // Stops on a wrong size because the next line reads the second entry.
    ASSERT_EQ(samples().size(), 3u);
    EXPECT_EQ(samples()[1].menu_title, "Rankine Cycle");
}

TEST(Examples, EveryBuildIsValidAndRepeatableUpToIds) {
    std::vector<std::pair<std::string, std::function<Project()>>> builders;
    for (const auto& e : EXAMPLES) builders.emplace_back(e.example_id, e.build);
    for (const auto& s : samples()) builders.emplace_back(s.sample_id, s.build);
    for (const auto& [id, build] : builders) {
        SCOPED_TRACE(id);
        const Project a = build();
        const Project b = build();
        // Shows that ids really change between builds; the next comparison would otherwise not
        // need without_ids.
        EXPECT_NE(a.loops[0].id, b.loops[0].id);
        EXPECT_EQ(without_ids(a), without_ids(b));
        for (const auto& c : a.components) {
            // The registry lookup sits inside the check, so a kind that is not registered is
            // reported as a failure for this component too.
            EXPECT_NO_THROW(validate_component_inputs(c, COMPONENT_SPECS.at(c.kind))) << c.name;
            EXPECT_EQ(c.loop_id.empty(), false);
        }
        // Streams are named by position from 1, and the count runs on across loops: in the
        // two-loop project the last is State 8.
        for (std::size_t i = 0; i < a.connections.size(); ++i)
            EXPECT_EQ(a.connections[i].name, "State " + std::to_string(i + 1));
        EXPECT_NO_THROW(a.clone());
    }
}

struct ShapeCase {
    const char* id;
    const char* title;
    const char* fluid;
    double mass_flow;
    std::size_t components;
    std::size_t connections;
};

class ExampleShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ExampleShape, TitleFluidFlowAndSize) {
    const auto& c = GetParam();
    const Project p = find_example(c.id)->build();
    EXPECT_EQ(p.title, c.title);
    // Only the first loop is compared. The C2 row therefore gives the steam loop's fluid and flow,
    // while its component and connection counts cover both loops.
    EXPECT_EQ(p.loops[0].fluid, c.fluid);
    EXPECT_EQ(p.loops[0].mass_flow_kg_s, c.mass_flow);
    EXPECT_EQ(p.components.size(), c.components);
    EXPECT_EQ(p.connections.size(), c.connections);
    EXPECT_TRUE(p.notes.rfind(std::string("Hand-verified system ") + c.id + ":", 0) == 0) << p.notes;
}

// Stream counts follow the layout: a plain closed cycle has as many as components, T4's splitter
// adds one (8 and 9), and the open T8 has one fewer (5 and 4). The generator names cases by id,
// which works because ids hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    All, ExampleShape,
    ::testing::Values(ShapeCase{"T1", "Ideal Rankine Cycle (verified T1)", "Water", 1.2, 4, 4},
                      ShapeCase{"T2", "Superheated Rankine with Losses (verified T2)", "Water", 35.0, 4, 4},
                      ShapeCase{"T3", "Reheat Rankine Cycle (verified T3)", "Water", 15.0, 6, 6},
                      ShapeCase{"T4", "Regenerative Rankine, Open FWH (verified T4)", "Water", 20.0, 8, 9},
                      ShapeCase{"T5", "Vapor-Compression Refrigeration (verified T5)", "R134a", 0.045, 4, 4},
                      ShapeCase{"T6", "Refrigeration with Suction-Line HX (verified T6)", "R134a", 0.05, 5, 6},
                      ShapeCase{"T7", "Recuperated Helium Brayton (verified T7)", "Helium", 4.0, 5, 6},
                      ShapeCase{"T8", "Open Brayton Gas Turbine (verified T8)", "Air", 12.0, 5, 4},
                      ShapeCase{"T9", "Transcritical CO2 Heat Pump (verified T9)", "CO2", 0.5, 4, 4},
                      ShapeCase{"F1", "Pumped Transfer Line, Turbulent (verified F1)", "Water", 12.0, 6, 5},
                      ShapeCase{"F2", "Laminar Capillary Line (verified F2)", "Water", 0.005, 3, 2},
                      ShapeCase{"F3", "Pumped Riser and Downcomer (verified F3)", "Water", 6.0, 5, 4},
                      ShapeCase{"F4", "Steam Nozzle and Diffuser Train (verified F4)", "Water", 3.0, 4, 3},
                      ShapeCase{"C1", "Steam Plant with Real Piping (verified C1)", "Water", 8.0, 6, 6},
                      ShapeCase{"C2", "Two Loops: Rankine + Refrigeration (verified C2)", "Water", 3.0, 8, 8}),
    [](const auto& case_info) { return std::string(case_info.param.id); });

// Returns a reference into the project, so the project must outlive its use. nth counts from 0
// among components of the same name and is lowered only on a name match: 1 skips the first match
// and returns the second.
const Component& named(const Project& p, const std::string& name, std::size_t nth = 0) {
    for (const auto& c : p.components)
        if (c.name == name && nth-- == 0) return c;
    // Throwing makes a renamed component fail the test with its name, since there is no valid
    // reference to return.
    throw std::runtime_error("no component " + name);
}

TEST(Examples, RegenerativeSplitterFeedsMixerSecondInletAndLpTurbine) {
    const Project p = build_t4_regenerative_rankine();
    const auto& split = named(p, "Extraction Split");
    EXPECT_EQ(split.properties.at("split_fraction"), 0.18);
    // Index 2 is State 3, as streams are numbered from 1 but indexed from 0.
    const auto& s3 = p.connections[2];
    EXPECT_EQ(s3.from_component, split.id);
    EXPECT_EQ(s3.from_port, 0);
    EXPECT_EQ(s3.to_component, named(p, "Open FWH").id);
    // Ports also count from 0, so this is the mixer's second inlet; State 7 below takes the first.
    // Swapping them would leave the stream count right but the wiring wrong.
    EXPECT_EQ(s3.to_port, 1);
    EXPECT_EQ(p.connections[3].from_port, 1);
    EXPECT_EQ(p.connections[3].to_component, named(p, "LP Turbine").id);
    EXPECT_EQ(p.connections[6].to_component, named(p, "Open FWH").id);
    EXPECT_EQ(p.connections[6].to_port, 0);
}

TEST(Examples, TwoLoopProjectKeepsEachLoopsComponentsAndStreams) {
    const Project p = build_c2_two_loop_project();
    ASSERT_EQ(p.loops.size(), 2u);
    EXPECT_EQ(p.loops[0].name, "Steam Loop");
    EXPECT_EQ(p.loops[1].name, "Refrigerant Loop");
    EXPECT_EQ(p.loops[1].fluid, "R134a");
    EXPECT_EQ(p.loops[1].mass_flow_kg_s, 0.06);
    // The loop added last is the one left active after the build.
    EXPECT_EQ(p.active_loop_id, p.loops[1].id);
    for (std::size_t i = 0; i < p.components.size(); ++i)
        EXPECT_EQ(p.components[i].loop_id, p.loops[i < 4 ? 0 : 1].id) << p.components[i].name;
    // No stream may join components of different loops.
    for (const auto& s : p.connections)
        EXPECT_EQ(p.component(s.from_component).loop_id, p.component(s.to_component).loop_id);
    EXPECT_EQ(p.connections.back().name, "State 8");
    // Grid positions start at 120 and step by 230, so column 4 lies at 1040.
    EXPECT_EQ(named(p, "R134a Condenser").x, 120.0 + 4 * 230.0);
}

TEST(Examples, GridAndAbsolutePositionsAndSpecialProperties) {
    const Project t6 = build_t6_vcr_with_slhx();
    // Rows start at 110 and step by 175, and may be fractional: row 0.5 lies at 197.5, and row 1.6
    // at 390.
    EXPECT_EQ(named(t6, "Suction-line HX").y, 110.0 + 0.5 * 175.0);
    // The temporary project lives until the end of this statement, long enough for the reference
    // to be read; keeping the reference would not be valid.
    EXPECT_EQ(named(build_t7_recuperated_brayton(), "Precooler").y, 110.0 + 1.6 * 175.0);
    const Project fridge = make_refrigeration_sample();
    EXPECT_EQ(named(fridge, "Expansion Valve").rotation, 180.0);
    EXPECT_EQ(named(fridge, "Expansion Valve").x, 280.0);
    EXPECT_EQ(fridge.loops[0].name, "Refrigerant Loop");
    const Project brayton = make_brayton_microreactor_sample();
    EXPECT_EQ(brayton.components[0].name, "Compressor");
    // Component order and stream order are independent: the compressor is listed first, but the
    // first stream leaves the reactor heat exchanger.
    EXPECT_EQ(brayton.connections[0].from_component, named(brayton, "Reactor Heat Exchanger").id);
    const Project t8 = build_t8_open_brayton();
    EXPECT_EQ(named(t8, "Combustor").properties.at("outlet_mode"), "Duty");
    EXPECT_EQ(named(t8, "Exhaust").properties, Value::object());
    const Project f3 = build_f3_elevation_riser();
    // Elevation change is outlet minus inlet, so a line running down has a negative value.
    EXPECT_EQ(named(f3, "Downcomer DN80 (-12 m)").properties.at("elevation_change_m"), -12.0);
    const Project c1 = build_c1_steam_plant_with_piping();
    EXPECT_EQ(named(c1, "Feed Line").properties.at("length_m"), 10.0) << "unlisted properties keep the defaults";
}

}  // namespace
}  // namespace corvale::examples
