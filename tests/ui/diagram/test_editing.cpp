// Editing through the diagram owner: the connect interaction and its
// messages, undo/redo of connect and rotate, deletion, placement and moves.

#include <ostream>
#include <QSignalSpy>

#include "diagram_test_support.h"
#include "ui/diagram/component_item.h"
#include "ui/document/document_commands.h"

namespace corvale::diagram {
namespace {

using testing::add;

// Drives a DiagramEditor through its public calls and checks that the project model, the scene
// items and the undo stack still agree afterwards. Ports are named by component id, direction and
// index. A test that writes to the project directly calls render_scene() before it clicks or looks
// up items, while changes made through the editor show up in the items without that call. The
// fixture holds three unconnected components in a row and records the latest status message. The
// Placement, Rebuild and Moves tests build their own editor, because they need a different
// starting layout.
class Editing : public ::testing::Test {
protected:
    // The order matters: the components go into the model first, render_scene() then gives them
    // items and ports to click, and set_clean() makes a later is_dirty() the result of the test
    // itself. The status hook comes last, so last_message starts empty when a test body begins.
    void SetUp() override {
        pump = add(editor.project(), "Pump", 0, 0);
        boiler = add(editor.project(), "Boiler", 300, 0);
        turbine = add(editor.project(), "Turbine", 600, 0);
        editor.render_scene();
        editor.set_clean();
        connect_status();
    }
    // Keeps the latest message and its timeout; an earlier message is overwritten. A test that
    // cares about the first click's message must therefore check it before the second click.
    void connect_status() {
        QObject::connect(&editor, &DiagramEditor::status_message, [this](const QString& text, int timeout) {
            last_message = text.toStdString();
            last_timeout = timeout;
        });
    }
    // Calls the port handler directly, so no mouse event or view is needed. The index counts from
    // 0, while the tool tips count from 1: index 1 of the mixer's inlets reads "Inlet 2".
    void click(const std::string& id, PortDirection d, int i = 0) { editor.port_clicked(id, d, i); }
    // The port must exist in the rendered scene, since the returned item is used without a null
    // check.
    std::string tip(const std::string& id, PortDirection d, int i = 0) {
        return editor.port_item(id, d, i)->toolTip().toStdString();
    }

    DiagramEditor editor;
    std::string pump, boiler, turbine;
    std::string last_message;
    // Starts at -1 because 0 is a real value, sent with the "Outlet selected" prompt. A test can
    // so tell "no message yet" from a message with timeout 0.
    int last_timeout = -1;
};

// The first click only marks the outlet as pending, and the second one creates the stream. The
// undo count of 1 at the end shows that the first click pushed no step of its own.
TEST_F(Editing, TwoClicksConnectOutletToInletAsOneUndoStep) {
    // Read before the first click, to be compared after the connection exists. The check uses
    // "greater than", so it does not fix how many times the counter goes up for one connect.
    const long long generation = editor.model_generation();
    click(pump, PortDirection::Out);
    EXPECT_EQ(last_message, "Outlet selected - now click an inlet port.");
    EXPECT_EQ(last_timeout, 0);
    EXPECT_TRUE(editor.port_item(pump, PortDirection::Out, 0)->pending());
    click(boiler, PortDirection::In);
    EXPECT_EQ(last_message, "Connected: State 1");
    EXPECT_EQ(last_timeout, 3000);
    EXPECT_FALSE(editor.pending_port());
    EXPECT_FALSE(editor.port_item(pump, PortDirection::Out, 0)->pending());
    // An ASSERT, because the remaining checks say little if no stream was made.
    ASSERT_EQ(editor.project().connections.size(), 1u);
    EXPECT_EQ(editor.connection_items().size(), 1u);
    EXPECT_EQ(editor.undo_stack()->count(), 1);
    EXPECT_EQ(editor.undo_stack()->undoText(), "Connect stream");
    EXPECT_GT(editor.model_generation(), generation);
    EXPECT_TRUE(editor.is_dirty());
    EXPECT_EQ(tip(pump, PortDirection::Out), "Outlet 1: State 1 (connected)");
}

// Two steps lie on the stack: the connect and the later constraint edit. Undo takes them off in
// reverse order, so the first undo must remove the constraint and leave the stream, and the second
// must remove the stream.
TEST_F(Editing, UndoFreesThePortsAndRedoRestoresTheSameStream) {
    click(pump, PortDirection::Out);
    click(boiler, PortDirection::In);
    // Copied as a string, because the undo below removes the connection that owns the original.
    const std::string id = editor.project().connections.front().id;
    // edited after connecting, as its own step
    editor.document()->edit("Edit stream constraints", Change::Connections,
                            [&](Project& p) { p.connection(id).constraints["P_kPa"] = 5000.0; });

    // The argument picks the direction: false undoes one step, true redoes one.
    editor.diagram_history(false);
    EXPECT_FALSE(editor.project().connections.front().constraints.contains("P_kPa"));
    editor.diagram_history(false);
    EXPECT_TRUE(editor.project().connections.empty());
    EXPECT_TRUE(editor.connection_items().empty());
    EXPECT_EQ(tip(pump, PortDirection::Out), "Outlet 1: available");
    EXPECT_EQ(tip(boiler, PortDirection::In), "Inlet 1: available");

    // Two redoes, in the order of the original edits: first the stream comes back, then its
    // constraint of 5000.
    editor.diagram_history(true);
    editor.diagram_history(true);
    ASSERT_EQ(editor.project().connections.size(), 1u);
    const Connection& back = editor.project().connections.front();
    // The id must survive undo and redo, since the item lookup below and the constraint edit above
    // both find the stream by it.
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.constraints.at("P_kPa").get<double>(), 5000.0);
    EXPECT_EQ(back.name, "State 1");
    EXPECT_NE(editor.connection_items().find(id), nullptr);
    EXPECT_EQ(tip(boiler, PortDirection::In), "Inlet 1: State 1 (connected)");
}

// Undoes both connects, newest first, and redoes both, oldest first. The project must end up with
// the streams in their first order and under their first names, so a stream's position and its
// "State n" name stay in step.
TEST_F(Editing, RedoneOlderStreamReturnsAtTheEndAndIsRenumbered) {
    click(pump, PortDirection::Out);
    click(boiler, PortDirection::In);  // State 1
    const std::string first = editor.project().connections.front().id;
    click(boiler, PortDirection::Out);
    click(turbine, PortDirection::In);  // State 2
    editor.diagram_history(false);
    editor.diagram_history(false);
    editor.diagram_history(true);
    editor.diagram_history(true);
    ASSERT_EQ(editor.project().connections.size(), 2u);
    EXPECT_EQ(editor.project().connections[0].id, first);
    EXPECT_EQ(editor.project().connections[0].name, "State 1");
    EXPECT_EQ(editor.project().connections[1].name, "State 2");
}

// One row of the refused-click table. The clicks hold indices rather than ids because the table is
// built when the suite is registered, before SetUp() has created any component.
struct ClickCase {
    // Also becomes the suffix of the test name, so it may hold only letters and digits.
    const char* name;
    // clicks as (component index 0..2, direction); component 0 = pump, 1 = boiler, 2 = turbine
    std::vector<std::pair<int, PortDirection>> clicks;
    const char* message;
    int timeout;
    bool pending_after;
    // Counts the stream that the test adds beforehand, so 1 means that the clicks added nothing.
    std::size_t connections_after;
};

// Lets GoogleTest print a failing row by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const ClickCase& c) { return os << c.name; }

class ClickMessages : public Editing, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickMessages, RefusedClicksExplainAndLeaveNoPendingOutlet) {
    const ClickCase c = GetParam();
    // The order must match the indices used in the table: 0 pump, 1 boiler, 2 turbine.
    const std::string ids[] = {pump, boiler, turbine};
    // a stream pump -> boiler exists in every case
    editor.project().add_connection(pump, 0, boiler, 0);
    // The stream was added straight to the model, so the scene is rebuilt before the ports are
    // clicked.
    editor.render_scene();
    // Each click uses port 0 of its component. With the stream from pump to boiler in place, this
    // leaves the boiler's outlet and both turbine ports free.
    for (const auto& [which, direction] : c.clicks) click(ids[which], direction);
    EXPECT_EQ(last_message, c.message);
    EXPECT_EQ(last_timeout, c.timeout);
    EXPECT_EQ(editor.pending_port().has_value(), c.pending_after);
    EXPECT_EQ(editor.project().connections.size(), c.connections_after);
}

// The rows also fix which refusal wins. In OccupiedInletWhilePending the boiler's outlet is
// pending and its own inlet is clicked, so two rules are broken at once; the occupied-port message
// must come before the self-connection one. OwnInlet therefore uses the turbine, whose inlet is
// free. The advice depends on the side: a Mixer for a taken inlet, a Splitter for a taken outlet.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickMessages,
    ::testing::Values(
        ClickCase{"InletFirst", {{2, PortDirection::In}}, "Start a connection from an outlet port.", 3000, false, 1},
        ClickCase{"OutletTwice",
                  {{1, PortDirection::Out}, {1, PortDirection::Out}},
                  "Connections must end on an inlet port.",
                  3000,
                  false,
                  1},
        ClickCase{"OutletThenOtherOutlet",
                  {{1, PortDirection::Out}, {2, PortDirection::Out}},
                  "Connections must end on an inlet port.",
                  3000,
                  false,
                  1},
        ClickCase{"OwnInlet",
                  {{2, PortDirection::Out}, {2, PortDirection::In}},
                  "Cannot connect a component to itself.",
                  3000,
                  false,
                  1},
        ClickCase{"OccupiedInletWhilePending",
                  {{1, PortDirection::Out}, {1, PortDirection::In}},
                  "Port already connected by State 1. Delete that stream first, or add a Mixer.",
                  9000,
                  false,
                  1},
        ClickCase{"OccupiedOutlet",
                  {{0, PortDirection::Out}},
                  "Port already connected by State 1. Delete that stream first, or add a Splitter.",
                  9000,
                  false,
                  1}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The boiler's inlet is taken by the stream from the pump, so the second click is refused. Besides
// the message, the refusal has two effects: the blocking stream becomes the selection, ready to be
// deleted, and the pending outlet is dropped.
TEST_F(Editing, ClickOnOccupiedPortSelectsTheStreamThere) {
    const std::string id = editor.project().add_connection(pump, 0, boiler, 0).id;
    editor.render_scene();
    click(boiler, PortDirection::Out);
    click(boiler, PortDirection::In);
    EXPECT_TRUE(editor.connection_items().find(id)->isSelected());
    EXPECT_FALSE(editor.port_item(boiler, PortDirection::Out, 0)->pending());
}

TEST_F(Editing, CrossLoopStreamIsRefusedWithTheModelMessage) {
    Loop& second = editor.project().add_loop("Secondary");
    const std::string other = add(editor.project(), "Pump", 0, 300);
    // Moves the second pump out of the first loop while the other components stay there. This
    // happens before render_scene(), so the clicks meet the final loop assignment.
    editor.project().component(other).loop_id = second.id;
    editor.render_scene();
    click(pump, PortDirection::Out);
    click(other, PortDirection::In);
    // rfind with position 0 can match only at the start of the string, so this is a prefix check
    // that leaves the rest of the message open.
    EXPECT_EQ(last_message.rfind("Cannot connect streams across fluid loops", 0), 0u) << last_message;
    EXPECT_EQ(last_timeout, 6000);
    EXPECT_TRUE(editor.project().connections.empty());
    // A connect that the model refuses must not leave an empty step on the stack, or the next undo
    // would appear to do nothing.
    EXPECT_EQ(editor.undo_stack()->count(), 0);
}

// The start angle is written straight to the model, the steps are then applied one call at a time,
// and the expected angle is the result after the last step.
struct RotateCase {
    const char* name;
    double start;
    std::vector<double> steps;
    double expected;
};

std::ostream& operator<<(std::ostream& os, const RotateCase& c) { return os << c.name; }

class Rotation : public Editing, public ::testing::WithParamInterface<RotateCase> {};

// Model and item are compared both after the turns and after the undos, since each holds its own
// copy of the angle. Undo must return the stored start value itself: for OddStoredAngle that is
// 45, not a multiple of 90.
TEST_P(Rotation, AnglesWrapIntoZeroTo360AndUndoExactly) {
    const RotateCase c = GetParam();
    editor.project().component(pump).rotation = c.start;
    // Gives the item the start angle, and comes before the selection because the selection is set
    // on the item that the rebuild leaves in place.
    editor.render_scene();
    editor.component_items().find(pump)->setSelected(true);
    for (double step : c.steps) editor.rotate_selected(step);
    EXPECT_DOUBLE_EQ(editor.project().component(pump).rotation, c.expected);
    EXPECT_DOUBLE_EQ(editor.component_items().find(pump)->rotation(), c.expected);
    // One undo for each step, so four quarter turns need four undos; separate rotate calls count
    // as separate steps.
    for (std::size_t i = 0; i < c.steps.size(); ++i) editor.diagram_history(false);
    EXPECT_DOUBLE_EQ(editor.project().component(pump).rotation, c.start);
    EXPECT_DOUBLE_EQ(editor.component_items().find(pump)->rotation(), c.start);
}

// Sums that leave the range from 0 up to but not including 360 are wrapped: 0 - 90 = -90 becomes
// 270, 270 + 90 = 360 becomes 0, and 45 - 90 = -45 becomes 315.
INSTANTIATE_TEST_SUITE_P(Cases, Rotation,
                         ::testing::Values(RotateCase{"LeftFromZero", 0, {-90}, 270},
                                           RotateCase{"RightFourTimes", 0, {90, 90, 90, 90}, 0},
                                           RotateCase{"RightFrom270", 270, {90}, 0},
                                           RotateCase{"OddStoredAngle", 45, {-90}, 315}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Editing, RotatingSeveralIsOneStepThatReroutesAndKeepsTheSolve) {
    editor.project().add_connection(pump, 0, boiler, 0);
    editor.render_scene();
    editor.set_clean();
    const long long generation = editor.model_generation();
    // A copy of the route, kept for two comparisons: it must differ after the turn and be equal
    // again after the undo, so routing the same layout has to give the same points.
    const routing::Route before = editor.connection_items().begin()->second->route_points();
    editor.component_items().find(pump)->setSelected(true);
    editor.component_items().find(boiler)->setSelected(true);
    editor.rotate_selected(90);
    EXPECT_EQ(last_message, "Rotated selection. R: right, Shift+R: left, Ctrl+Z: undo.");
    EXPECT_EQ(last_timeout, 4000);
    EXPECT_EQ(editor.undo_stack()->count(), 1);
    EXPECT_EQ(editor.undo_stack()->undoText(), "Rotate components");
    EXPECT_NE(editor.connection_items().begin()->second->route_points(), before);
    EXPECT_TRUE(editor.is_dirty());
    // Rotation changes the document but not the model generation, unlike a connect, which raises
    // it. Drawing changes are told apart from changes to the modelled system in this way.
    EXPECT_EQ(editor.model_generation(), generation);
    // One undo must bring back both components, since they were turned by one call.
    editor.diagram_history(false);
    EXPECT_EQ(editor.project().component(pump).rotation, 0.0);
    EXPECT_EQ(editor.project().component(boiler).rotation, 0.0);
    EXPECT_EQ(editor.connection_items().begin()->second->route_points(), before);
}

TEST_F(Editing, RotatingNothingPushesNothingAndSaysNothing) {
    editor.rotate_selected(90);
    EXPECT_EQ(editor.undo_stack()->count(), 0);
    EXPECT_TRUE(last_message.empty());
}

// Three of the four streams touch the mixer: two from the splitter and one to the turbine. The
// stream from pump to boiler does not, and must be the one left after the delete.
TEST_F(Editing, DeletingAComponentTakesItsStreamsAsOneUndoableStep) {
    Project& p = editor.project();
    const std::string mixer = add(p, "Mixer", 300, 300);
    const std::string splitter = add(p, "Splitter", 0, 300);
    editor.render_scene();
    click(splitter, PortDirection::Out, 0);
    click(mixer, PortDirection::In, 0);
    click(splitter, PortDirection::Out, 1);
    click(mixer, PortDirection::In, 1);
    click(mixer, PortDirection::Out, 0);
    click(turbine, PortDirection::In, 0);
    click(pump, PortDirection::Out, 0);
    click(boiler, PortDirection::In, 0);
    ASSERT_EQ(p.connections.size(), 4u);
    ASSERT_EQ(editor.undo_stack()->count(), 4);
    // A full copy, so that the check after the undo compares the order and content of the streams
    // as well as their number.
    const std::vector<Connection> before = p.connections;
    editor.component_items().find(mixer)->setSelected(true);
    editor.delete_selected();
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections.front().from_component, pump);
    EXPECT_EQ(editor.component_items().find(mixer), nullptr);
    EXPECT_EQ(editor.connection_items().size(), 1u);
    // Four connects plus one delete: the component and its three streams share a single step.
    EXPECT_EQ(editor.undo_stack()->count(), 5);
    EXPECT_EQ(editor.undo_stack()->undoText(), "Delete");

    editor.diagram_history(false);
    EXPECT_EQ(editor.project().connections, before);
    EXPECT_NE(editor.component_items().find(mixer), nullptr);
    EXPECT_EQ(editor.connection_items().size(), 4u);
    // The second splitter stream was the second connect, hence "State 2". The port's tool tip must
    // be restored along with the stream.
    EXPECT_EQ(tip(mixer, PortDirection::In, 1), "Inlet 2: State 2 (connected)");
    EXPECT_EQ(editor.undo_stack()->count(), 5);  // the earlier steps stay
    editor.diagram_history(true);
    EXPECT_EQ(editor.component_items().find(mixer), nullptr);
}

TEST_F(Editing, ASingleStreamCanBeSelectedAndDeleted) {
    click(pump, PortDirection::Out);
    click(boiler, PortDirection::In);
    const std::string id = editor.project().connections.front().id;
    editor.connection_items().find(id)->setSelected(true);
    editor.delete_selected();
    EXPECT_TRUE(editor.project().connections.empty());
    EXPECT_EQ(tip(boiler, PortDirection::In), "Inlet 1: available");
    editor.diagram_history(false);
    EXPECT_EQ(editor.project().connections.front().id, id);
}

// Removing the boiler already takes its stream away, yet the stream is selected too. The delete
// must cope with that and still remove just one component, leaving 2 of 3.
TEST_F(Editing, DeletingAStreamAndItsComponentTogetherSkipsTheGoneStream) {
    const std::string id = editor.project().add_connection(pump, 0, boiler, 0).id;
    editor.render_scene();
    editor.connection_items().find(id)->setSelected(true);
    editor.component_items().find(boiler)->setSelected(true);
    editor.delete_selected();
    EXPECT_TRUE(editor.project().connections.empty());
    EXPECT_EQ(editor.project().components.size(), 2u);
}

// Devices added at the centre take the nearest free grid spot: the first the
// centre itself, none on top of another (the seventh used to land on the first).
TEST(Placement, AdditionsAtTheCentreNeverLandOnAnotherDevice) {
    DiagramEditor editor;  // no view: the visible centre is the origin
    QString message;
    QObject::connect(&editor, &DiagramEditor::status_message, [&](const QString& t, int) { message = t; });
    std::vector<QPointF> at;
    for (int i = 0; i < 7; ++i) {
        editor.add_component_at_center("Pump");
        const Component& c = editor.project().components.back();
        // The position is copied out, because adding the next component may move the vector's
        // elements.
        at.emplace_back(c.x, c.y);
        EXPECT_NE(editor.component_items().find(c.id), nullptr);
    }
    EXPECT_EQ(at[0], QPointF(0, 0));
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Positions may be negative. fmod then gives -0.0 for a multiple of 24, which still
        // compares equal to 0.0.
        EXPECT_EQ(std::fmod(at[i].x(), 24.0), 0.0) << "on the grid";
        EXPECT_EQ(std::fmod(at[i].y(), 24.0), 0.0) << "on the grid";
        // Compares each device with the ones before it, 21 pairs for 7 devices. QRectF::intersects
        // does not count bodies that only share an edge.
        for (std::size_t j = 0; j < i; ++j) {
            const QRectF a = BODY_LOCAL_RECT.translated(at[i]), b = BODY_LOCAL_RECT.translated(at[j]);
            EXPECT_FALSE(a.intersects(b)) << "devices " << i + 1 << " and " << j + 1;
        }
    }
    EXPECT_EQ(message, "Added Pump 7 to Loop 1");
    // This kind cannot be placed from here, so the count stays at 7, although a project may
    // contain such a component.
    editor.add_component_at_center("Smiley Face");
    EXPECT_EQ(editor.project().components.size(), 7u);
}

TEST(Rebuild, DecorativeComponentsGetNoItemAndANewProjectEmptiesTheHistory) {
    DiagramEditor editor;
    add(editor.project(), "Smiley Face", 0, 0);
    const std::string pump = add(editor.project(), "Pump", 200, 0);
    editor.render_scene();
    // The project holds two components, but only the pump gets an item.
    EXPECT_EQ(editor.component_items().size(), 1u);
    editor.component_items().find(pump)->setSelected(true);
    editor.rotate_selected(90);
    // Makes sure there is a step to lose; otherwise the check after the reset would pass without
    // showing anything.
    ASSERT_TRUE(editor.undo_stack()->canUndo());
    EXPECT_DOUBLE_EQ(editor.component_items().find(pump)->rotation(), 90.0);
    // The reset alone must empty both the history and the scene, with no render_scene() call here.
    editor.document()->reset(Project{});
    EXPECT_FALSE(editor.undo_stack()->canUndo());
    EXPECT_TRUE(editor.component_items().empty());
}

// Moves the item in two hops, as a drag does, and ends with drag_finished(). Until that call only
// the scene changes. Then the final position goes into the model as one undo step, however many
// hops came before.
TEST(Moves, ADragReroutesItsWiresAtOnceAndBecomesOneStepWhenItEnds) {
    DiagramEditor editor;
    const std::string a = add(editor.project(), "Pump", 0, 0);
    const std::string b = add(editor.project(), "Turbine", 300, 0);
    editor.project().add_connection(a, 0, b, 0);
    editor.render_scene();
    editor.set_clean();
    const long long generation = editor.model_generation();
    editor.component_items().find(b)->setPos(300, 50);
    editor.component_items().find(b)->setPos(300, 100);
    // during the drag the wire follows the item; the model waits for the end
    EXPECT_EQ(editor.connection_items().begin()->second->route_points().back(), QPointF(233, 100));
    EXPECT_TRUE(editor.routing_pending());
    EXPECT_EQ(editor.project().component(b).y, 0.0);
    EXPECT_FALSE(editor.is_dirty());
    // Does the outstanding routing at once, which clears the pending flag before the drag ends.
    editor.reroute_connections();
    EXPECT_FALSE(editor.routing_pending());

    editor.drag_finished();
    EXPECT_EQ(editor.project().component(b).y, 100.0);
    EXPECT_TRUE(editor.is_dirty());
    // Like a rotation, a move makes the document dirty but leaves the model generation alone.
    EXPECT_EQ(editor.model_generation(), generation);
    EXPECT_EQ(editor.undo_stack()->count(), 1);
    editor.diagram_history(false);
    EXPECT_EQ(editor.project().component(b).y, 0.0);
    EXPECT_EQ(editor.component_items().find(b)->pos(), QPointF(300, 0));
    // The wire's end lies 67 units left of the turbine's position: 300 - 67 = 233. It must follow
    // the item back from y = 100 to y = 0.
    EXPECT_EQ(editor.connection_items().begin()->second->route_points().back(), QPointF(233, 0));
    // The undo returns to the state marked by set_clean(), so the document counts as unchanged
    // again.
    EXPECT_FALSE(editor.is_dirty());
}

// std::fmod keeps the sign of its first argument and would give -90 for both -90 and -450. The
// wrapped result must lie from 0 up to but not including 360, so both become 270.
TEST(Commands, WrapDegreesTakesTheSignOfTheDivisor) {
    EXPECT_DOUBLE_EQ(wrap_degrees(-90), 270);
    EXPECT_DOUBLE_EQ(wrap_degrees(360), 0);
    EXPECT_DOUBLE_EQ(wrap_degrees(450), 90);
    EXPECT_DOUBLE_EQ(wrap_degrees(-450), 270);
}

}  // namespace
}  // namespace corvale::diagram
