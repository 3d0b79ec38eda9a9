/*
 * Exercises the in-memory Project: its ids and defaults, the editing calls for loops, components
 * and connections, and cloning. The tests build a small project, change it through its methods or
 * public fields, and compare names, ids and error texts. Much of what they hold fixed is the bond
 * between the lists: components belong to a loop, streams join components of one loop, and
 * deleting an owner takes its dependents along. Ids serve as the lasting handles, since names may
 * change or repeat.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/common/errors.h"
#include "core/common/version.h"
#include "core/model/project.h"

namespace corvale {
namespace {

// Gives the names in list order, so one comparison checks both the naming and the order of a list.
std::vector<std::string> names_of(const std::vector<Connection>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.name);
    return out;
}

std::vector<std::string> names_of(const std::vector<Component>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// Returns the exception's text so that a test can compare the exact wording. A call that does not
// throw gives "(no failure)", which equals none of the expected messages.
template <typename F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ProjectIds, PrefixAndTenLowercaseHexDigitsAllDifferent) {
    std::set<std::string> seen;
    const std::regex form("(loop|cmp|st)_[0-9a-f]{10}");
    for (const char* prefix : {"loop", "cmp", "st"})
        for (int i = 0; i < 200; ++i) {
            const auto id = new_id(prefix);
            EXPECT_TRUE(std::regex_match(id, form)) << id;
            // One set spans all three prefixes, and insert reports false for an id already seen,
            // so a repeat anywhere among the 600 ids fails.
            EXPECT_TRUE(seen.insert(id).second) << id;
        }
}

TEST(ProjectConstruction, NewProjectHasOneActiveWaterLoopAndVersionMetadata) {
    Project p;
    // An ASSERT, because the lines below index loops[0] and must not run on an empty list.
    ASSERT_EQ(p.loops.size(), 1u);
    EXPECT_EQ(p.loops[0].name, "Loop 1");
    EXPECT_EQ(p.loops[0].fluid, "Water");
    EXPECT_EQ(p.loops[0].mass_flow_kg_s, 1.0);
    EXPECT_EQ(p.active_loop_id, p.loops[0].id);
    EXPECT_EQ(p.title, "Untitled Thermo-Fluid System");
    EXPECT_EQ(p.metadata, Value({{"version", get_version()}}));
    EXPECT_EQ(p.fluid(), "Water");
}

TEST(ProjectConstruction, GivenValuesAndStrayComponentsJoinTheActiveLoop) {
    ProjectInit init;
    // The second loop is the active one, so a fallback that simply took the first loop would show
    // up below.
    init.loops = {Loop{"loop_a", "A", "Water", 2.0}, Loop{"loop_b", "B", "R134a", 0.1}};
    init.active_loop_id = "loop_b";
    init.metadata = Value::object();
    // One component names a loop that does not exist, one names none, and one names a real loop
    // that is not active. Only the first two may be moved to the active loop.
    Component stray{"cmp_1", "Pump", "P", 0, 0, Value::object(), "loop_gone", 0.0};
    Component none{"cmp_2", "Pump", "Q", 0, 0, Value::object(), "", 0.0};
    Component kept{"cmp_3", "Pump", "R", 0, 0, Value::object(), "loop_a", 0.0};
    init.components = {stray, none, kept};
    Project p(std::move(init));
    EXPECT_EQ(p.components[0].loop_id, "loop_b");
    EXPECT_EQ(p.components[1].loop_id, "loop_b");
    EXPECT_EQ(p.components[2].loop_id, "loop_a");
    EXPECT_TRUE(p.metadata.empty()) << "an empty metadata map stays empty";
    EXPECT_EQ(p.fluid(), "R134a");

    // With no loops given, the fluid and mass flow shape the single loop that the constructor
    // makes.
    ProjectInit fluid_only;
    fluid_only.fluid = "Helium";
    fluid_only.mass_flow_kg_s = 4.0;
    Project q(std::move(fluid_only));
    EXPECT_EQ(q.loops[0].fluid, "Helium");
    EXPECT_EQ(q.loops[0].mass_flow_kg_s, 4.0);
}

TEST(ProjectLoops, AddDeleteAndActiveLoop) {
    Project p;
    const std::string first = p.loops[0].id;
    Loop& second = p.add_loop();
    EXPECT_EQ(second.name, "Loop 2");
    // The id is copied as a string because it stays usable while loops are added and deleted; the
    // same is done for the components below.
    const std::string second_id = second.id;
    EXPECT_EQ(p.active_loop_id, second_id);
    p.set_fluid("R134a");
    EXPECT_EQ(p.loop(second_id).fluid, "R134a");
    EXPECT_EQ(p.loop(first).fluid, "Water") << "the fluid alias writes only the active loop";

    const std::string third_id = p.add_loop("Brine", "INCOMP::MEG-30", 2.5).id;
    auto& pump = p.add_component("Pump", 0, 0, std::nullopt, third_id);
    auto pump_id = pump.id;
    auto& cooler = p.add_component("Cooler", 0, 0, std::nullopt, third_id);
    auto cooler_id = cooler.id;
    auto& other = p.add_component("Pump", 0, 0, std::nullopt, first);
    auto other_id = other.id;
    p.add_connection(pump_id, 0, cooler_id, 0);
    EXPECT_EQ(p.components_in_loop(third_id).size(), 2u);

    // Two of the three components sit in this loop, so they go with it, and so does the stream
    // between them. The pump in the first loop must stay.
    p.delete_loop(third_id);  // the active one
    EXPECT_EQ(p.active_loop_id, first) << "the first remaining loop becomes active";
    EXPECT_EQ(p.components.size(), 1u);
    EXPECT_EQ(p.components[0].id, other_id);
    EXPECT_TRUE(p.connections.empty());
    EXPECT_THROW(p.loop(third_id), LookupError);

    p.delete_loop("loop_unknown");  // names nothing: no failure
    EXPECT_EQ(p.loops.size(), 2u);

    // Only "Loop 2" is left after this. The count suggests 1 + 1 = 2, which is taken, so the next
    // free number, 3, is used.
    p.delete_loop(first);
    EXPECT_EQ(p.add_loop().name, "Loop 3") << "the count's name is taken by the remaining loop";
}

TEST(ProjectLoops, NewLoopNamesNeverRepeatAnExistingName) {
    Project p;  // Loop 1
    const std::string second = p.add_loop().id;
    p.add_loop();  // Loop 3
    p.delete_loop(second);
    // Loops 1 and 3 remain, so the count suggests "Loop 3"; that is taken and 4 follows. With
    // three loops the next suggestion is 4, taken again, which gives 5.
    EXPECT_EQ(p.add_loop().name, "Loop 4");
    EXPECT_EQ(p.add_loop().name, "Loop 5");
    EXPECT_EQ(p.add_loop("Loop 1").name, "Loop 1") << "a name the caller gives is kept as given";
}

TEST(ProjectLoops, DeletingTheLastLoopIsRefusedAndChangesNothing) {
    Project p;
    p.add_component("Pump", 0, 0);
    // The full dictionary is the snapshot, so a refusal that had already dropped the pump or
    // switched the active loop would be noticed.
    const auto before = p.to_dict();
    EXPECT_EQ(message_of([&] { p.delete_loop(p.loops[0].id); }), "A project must keep at least one fluid loop.");
    EXPECT_THROW(p.delete_loop(p.loops[0].id), InvalidValueError);
    EXPECT_EQ(p.to_dict(), before);
}

TEST(ProjectComponents, NamesCountTheKindAndDefaultsAreCopied) {
    Project p;
    p.add_component("Pump", 0, 0);
    auto pump2 = p.add_component("Pump", 10, 20).id;
    p.add_component("Pump", 0, 0);
    EXPECT_EQ(names_of(p.components), (std::vector<std::string>{"Pump 1", "Pump 2", "Pump 3"}));
    p.remove_component(pump2);
    // Two pumps are left, so the next is number 3 although a "Pump 3" exists. Unlike loop names,
    // component names may repeat; the ids tell them apart.
    EXPECT_EQ(p.add_component("Pump", 0, 0).name, "Pump 3");
    EXPECT_EQ(p.add_component("Pump", 0, 0, "").name, "Pump 4") << "an empty name counts as absent";
    EXPECT_EQ(p.add_component("Pump", 0, 0, "Feed Pump").name, "Feed Pump");

    Component& boiler = p.add_component("Boiler", 1.5, 2.5);
    EXPECT_EQ(boiler.x, 1.5);
    EXPECT_EQ(boiler.rotation, 0.0);
    EXPECT_EQ(boiler.loop_id, p.active_loop_id);
    // Changes this boiler through the returned reference. The next boiler must still start at 500.
    boiler.properties["T_out_C"] = 111.0;
    EXPECT_EQ(p.add_component("Boiler", 0, 0).properties.at("T_out_C"), 500.0) << "defaults are copied, not shared";

    EXPECT_THROW(p.add_component("Widget", 0, 0), LookupError);
    EXPECT_THROW(p.component("cmp_missing"), LookupError);
    EXPECT_THROW(p.connection("st_missing"), LookupError);
    const auto count = p.components.size();
    // Removing an unknown id does nothing, whereas looking one up throws, as the checks above
    // show.
    p.remove_component("cmp_missing");
    EXPECT_EQ(p.components.size(), count);
}

// Gives each test a new project with three components in the same loop, so that a refused
// connection is due to the ports or to a loop the test itself adds.
class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        a = p.add_component("Splitter", 0, 0).id;
        b = p.add_component("Mixer", 0, 0).id;
        c = p.add_component("Pump", 0, 0).id;
    }
    Project p;
    std::string a, b, c;
};

TEST_F(ConnectionFixture, OccupiedPortsAreRefusedWhicheverEndIsTaken) {
    const std::string occupied = "This port already has a stream. Disconnect it first, or use a Mixer or Splitter.";
    p.add_connection(a, 0, b, 0);
    // Each refused call reuses one taken end and pairs it with a free one, so both ends have to be
    // checked separately.
    EXPECT_EQ(message_of([&] { p.add_connection(a, 0, b, 1); }), occupied) << "outlet taken";
    EXPECT_EQ(message_of([&] { p.add_connection(c, 0, b, 0); }), occupied) << "inlet taken";
    EXPECT_EQ(p.connections.size(), 1u);
    EXPECT_NO_THROW(p.add_connection(a, 1, b, 1));
    // Outlet 0 and inlet 0 of one component are different ports, so this stream occupies both
    // without a clash. It also shows that the refused call above did not claim the outlet of c.
    EXPECT_NO_THROW(p.add_connection(c, 0, c, 0)) << "a self connection is left to the solver's checks";
    EXPECT_THROW(p.add_connection("cmp_missing", 0, c, 0), LookupError);
}

TEST_F(ConnectionFixture, CrossLoopStreamsAreRefused) {
    // add_loop makes the new loop active, which is why the next component lands there and not
    // beside a, b and c.
    const auto other_loop = p.add_loop().id;
    const auto d = p.add_component("Pump", 0, 0).id;
    EXPECT_EQ(p.component(d).loop_id, other_loop);
    try {
        p.add_connection(a, 0, d, 0);
        FAIL() << "cross-loop stream accepted";
    } catch (const CrossLoopConnectionError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot connect streams across fluid loops - a stream keeps one working fluid. Exchange energy "
                     "between loops with a recuperator side or matched heat duties instead.");
    }
    EXPECT_THROW(p.add_connection(d, 0, a, 0), InvalidValueError) << "also an invalid-value failure";
    EXPECT_TRUE(p.connections.empty());
}

TEST_F(ConnectionFixture, StateNamesFollowPositionsButKeepUserNames) {
    const auto s1 = p.add_connection(a, 0, b, 0).id;
    auto& s2 = p.add_connection(a, 1, b, 1);
    s2.name = "Feed";
    p.add_connection(b, 0, c, 0);
    EXPECT_EQ(names_of(p.connections), (std::vector<std::string>{"State 1", "Feed", "State 3"}));

    // The copy is taken before any removal, so both ways of losing a stream start from the same
    // three.
    Project by_component = p;
    p.remove_connection(s1);
    // Removing a stream renumbers the automatic names by position: "State 3" is now second and
    // becomes "State 2". "Feed" keeps its name but still counts as a position.
    EXPECT_EQ(names_of(p.connections), (std::vector<std::string>{"Feed", "State 2"}));

    // This takes away both streams that leave a. The survivor is first in the list, yet keeps
    // "State 3".
    by_component.remove_component(a);
    EXPECT_EQ(names_of(by_component.connections), (std::vector<std::string>{"State 3"})) << "no renumbering";

    // An empty name counts as automatic and is filled in from the position.
    p.connections[1].name = "";
    p.connections[0].name = "Stateless";
    p.renumber_states();
    EXPECT_EQ(names_of(p.connections), (std::vector<std::string>{"Stateless", "State 2"}))
        << "only 'State ' with the space marks an automatic name";
    p.remove_connection("st_missing");
    EXPECT_EQ(p.connections.size(), 2u);
}

TEST(ProjectClone, IsADeepIndependentCopyWithTheSameIds) {
    Project p;
    auto a = p.add_component("Pump", 1, 2).id;
    auto b = p.add_component("Boiler", 3, 4).id;
    auto& s = p.add_connection(a, 0, b, 0);
    s.constraints["P_kPa"] = 500.0;
    // A list inside a map inside the metadata: a copy that shared any inner level would fail the
    // edits below.
    p.metadata["nested"] = Value::object({{"k", Value::array({1, 2.5})}});
    Project copy = p.clone();
    EXPECT_EQ(copy.to_dict(), p.to_dict());
    EXPECT_EQ(copy.components, p.components);
    EXPECT_EQ(copy.connections, p.connections);
    EXPECT_EQ(copy.loops, p.loops);

    copy.component(a).properties["P_out_kPa"] = 1.0;
    copy.connections[0].constraints["P_kPa"] = 1.0;
    copy.metadata["nested"]["k"][0] = 9;
    copy.set_fluid("R134a");
    EXPECT_EQ(p.component(a).properties.at("P_out_kPa"), 1000.0);
    EXPECT_EQ(p.connections[0].constraints.at("P_kPa"), 500.0);
    EXPECT_EQ(p.metadata["nested"]["k"][0], 1);
    EXPECT_EQ(p.fluid(), "Water");
}

TEST(ProjectClone, FailsTheStructuralChecksLikeLoading) {
    Project p;
    // The field is set directly and nothing objects at that point; the check comes when clone
    // rebuilds the project.
    p.add_component("Pump", 0, 0).x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(message_of([&] { p.clone(); }), "Component position and rotation must be finite numbers.");
}

}  // namespace
}  // namespace corvale
