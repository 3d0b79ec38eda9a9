// Component items: port layout and tool tips, label placement, hit shape,
// drag blocking and the context menu.

#include <ostream>
#include <QGraphicsSceneContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "diagram_test_support.h"
#include "ui/diagram/component_item.h"

namespace corvale::diagram {
namespace {

using testing::add;

// One row of the port table: a component kind and the port centres it must have, in item
// coordinates. The position in each list is the port index, so the list lengths also state how
// many ports the kind has.
struct PortCase {
    const char* kind;
    std::vector<QPointF> inlets;
    std::vector<QPointF> outlets;
};

// GoogleTest prints a failing parameter through this operator, found by argument-dependent lookup
// because it shares the namespace of PortCase. Without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& os, const PortCase& c) { return os << c.kind; }

class PortLayout : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortLayout, PortsSitOnTheStemColumn) {
    const PortCase c = GetParam();
    DiagramEditor editor;
    const std::string id = add(editor.project(), c.kind, 100.0, 50.0);
    editor.render_scene();
    ComponentItem* item = editor.component_items().find(id);
    ASSERT_NE(item, nullptr);
    // The loops below walk the expected ports, so a surplus port would escape them. The total
    // catches it: a Mixer must have 2 + 1 = 3.
    ASSERT_EQ(item->ports().size(), c.inlets.size() + c.outlets.size());
    for (std::size_t i = 0; i < c.inlets.size(); ++i) {
        PortItem* p = item->port(PortDirection::In, static_cast<int>(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pos(), c.inlets[i]) << "inlet " << i;
        // With no rotation, the scene position is the local one plus the component's position: the
        // Source outlet at (67, 0) lands on (167, 50).
        EXPECT_EQ(p->scene_pos(), c.inlets[i] + QPointF(100.0, 50.0));
    }
    for (std::size_t i = 0; i < c.outlets.size(); ++i) {
        PortItem* p = item->port(PortDirection::Out, static_cast<int>(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pos(), c.outlets[i]) << "outlet " << i;
    }
}

// Inlets sit at x -67 and outlets at x 67, with pairs at y -9 and 9. The Bend breaks the pattern:
// its outlet is at (0, 44), on the underside.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PortLayout,
    ::testing::Values(PortCase{"Source", {}, {{67, 0}}}, PortCase{"Sink", {{-67, 0}}, {}},
                      PortCase{"Mixer", {{-67, -9}, {-67, 9}}, {{67, 0}}},
                      PortCase{"Splitter", {{-67, 0}}, {{67, -9}, {67, 9}}},
                      PortCase{"Recuperator", {{-67, -9}, {-67, 9}}, {{67, -9}, {67, 9}}},
                      PortCase{"Bend", {{-67, 0}}, {{0, 44}}}, PortCase{"Pump", {{-67, 0}}, {{67, 0}}},
                      PortCase{"Heat Exchanger", {{-67, 0}}, {{67, 0}}}),
    [](const auto& case_info) {
        // GoogleTest allows no spaces in a parameter name, so "Heat Exchanger" becomes
        // "HeatExchanger".
        std::string n = case_info.param.kind;
        std::erase(n, ' ');
        return n;
    });

TEST(PortLayoutRule, SpacingAndDegenerateCounts) {
    // Counts of zero and below give an empty list rather than an error.
    EXPECT_TRUE(port_local_positions("Pump", PortDirection::In, 0).empty());
    EXPECT_TRUE(port_local_positions("Pump", PortDirection::In, -1).empty());
    // Ports are 18 apart and centred on y 0, so port i of n sits at (i - (n - 1) / 2) * 18. For
    // three ports this gives -18, 0 and 18; for two, -9 and 9.
    EXPECT_EQ(port_local_positions("Pump", PortDirection::Out, 3),
              (std::vector<QPointF>{{67, -18}, {67, 0}, {67, 18}}));
    // the Bend has a single outlet position whatever the count
    EXPECT_EQ(port_local_positions("Bend", PortDirection::Out, 2), (std::vector<QPointF>{{0, 44}}));
}

TEST(PortItems, ToolTipsFollowOccupancy) {
    DiagramEditor editor;
    Project& p = editor.project();
    const std::string s1 = add(p, "Source", 0, 0);
    const std::string s2 = add(p, "Source", 0, 200);
    const std::string pump = add(p, "Pump", 300, 200);
    const std::string mixer = add(p, "Mixer", 300, 0);
    const std::string sink = add(p, "Sink", 600, 200);
    // The expected state numbers follow the order of these calls: s1 to mixer is State 1, s2 to
    // pump State 2, pump to sink State 3. The mixer's second inlet and its outlet stay open to
    // cover the "available" text.
    p.add_connection(s1, 0, mixer, 0);
    p.add_connection(s2, 0, pump, 0);
    p.add_connection(pump, 0, sink, 0);
    editor.render_scene();
    // Port indices count from 0 while the tool tips count from 1, so index 0 reads as "Outlet 1".
    const auto tip = [&](const std::string& id, PortDirection d, int i) {
        return editor.port_item(id, d, i)->toolTip().toStdString();
    };
    EXPECT_EQ(tip(pump, PortDirection::Out, 0), "Outlet 1: State 3 (connected)");
    EXPECT_EQ(tip(mixer, PortDirection::In, 0), "Inlet 1: State 1 (connected)");
    EXPECT_EQ(tip(mixer, PortDirection::In, 1), "Inlet 2: available");
    EXPECT_EQ(tip(mixer, PortDirection::Out, 0), "Outlet 1: available");
    // an item without an owner shows the bare port label
    ComponentItem loose(nullptr, p.component(pump));
    EXPECT_EQ(loose.port(PortDirection::Out, 0)->toolTip(), "Outlet 1");
}

TEST(PortItems, StylesForInletOutletHoverAndPending) {
    DiagramEditor editor;
    const std::string id = add(editor.project(), "Pump", 0, 0);
    editor.render_scene();
    PortItem* in = editor.port_item(id, PortDirection::In, 0);
    PortItem* out = editor.port_item(id, PortDirection::Out, 0);
    EXPECT_EQ(in->brush().color(), QColor("#ffffff"));
    EXPECT_EQ(out->brush().color(), QColor("#2076b5"));
    EXPECT_EQ(out->pen().color(), QColor("#32434f"));
    EXPECT_DOUBLE_EQ(out->pen().widthF(), 1.4);
    EXPECT_DOUBLE_EQ(out->scale(), 1.0);
    EXPECT_EQ(out->zValue(), 30.0);
    EXPECT_EQ(out->rect(), QRectF(-5, -5, 10, 10));

    // The hover events go straight to the item through the scene, so the test needs neither a view
    // nor a real pointer.
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    editor.scene()->sendEvent(out, &enter);
    EXPECT_EQ(out->pen().color(), QColor("#d93636"));
    EXPECT_DOUBLE_EQ(out->pen().widthF(), 2.2);
    EXPECT_DOUBLE_EQ(out->scale(), 1.4);

    // The port is still hovered here. The pending colours must win over the hover colours, while
    // the growth to 1.4 comes from hovering and remains.
    out->set_pending(true);
    editor.scene()->sendEvent(out, &enter);
    // a pending outlet stays yellow while hovered and still grows
    EXPECT_EQ(out->brush().color(), QColor("#ffd166"));
    EXPECT_EQ(out->pen().color(), QColor("#c77800"));
    EXPECT_DOUBLE_EQ(out->scale(), 1.4);
    // Leaving ends the hover part alone: the scale returns to 1.0, but the pending fill stays
    // until set_pending changes it.
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    editor.scene()->sendEvent(out, &leave);
    EXPECT_DOUBLE_EQ(out->scale(), 1.0);
    EXPECT_EQ(out->brush().color(), QColor("#ffd166"));
}

// Expected geometry for one rotation, in degrees. The label rectangle is relative to the
// component's origin but keeps the screen's axes, so it does not turn with the body.
struct LabelCase {
    double rotation;
    QRectF label;
    QPointF outlet_offset;  // scene offset of outlet 1 from the origin
};

// The rotation is enough to tell the rows apart in a failure message.
std::ostream& operator<<(std::ostream& os, const LabelCase& c) { return os << c.rotation; }

class LabelPlacement : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelPlacement, LabelStaysUprightBesideOrAboveTheBody) {
    const LabelCase c = GetParam();
    DiagramEditor editor;
    Component& comp = editor.project().add_component("Pump", 200, 100);
    // This writes through the reference into the project's own component, and it comes before
    // render_scene so that the item is built with the rotation.
    comp.rotation = c.rotation;
    editor.render_scene();
    ComponentItem* item = editor.component_items().find(comp.id);
    // The first rectangle is relative to the origin, the second is in scene coordinates with a
    // margin of 3. At 0 degrees the label's left edge at -78 becomes -78 + 200 - 3 = 119, and its
    // top at -62 becomes 35.
    EXPECT_EQ(item->upright_label_rect(), c.label);
    EXPECT_EQ(item->label_obstacle_rect(), c.label.translated(200, 100).adjusted(-3, -3, 3, 3));
    const QPointF outlet = item->port_scene_pos(PortDirection::Out, 0) - QPointF(200, 100);
    // Compared with a tolerance because turning a point by trigonometry can leave tiny rounding
    // errors, which an exact comparison might reject.
    EXPECT_NEAR(outlet.x(), c.outlet_offset.x(), 1e-9);
    EXPECT_NEAR(outlet.y(), c.outlet_offset.y(), 1e-9);
    // the label is inside both the bounding rectangle and the hit shape
    const QRectF label_in_item = QTransform().rotate(-c.rotation).mapRect(c.label);
    // boundingRect and shape use item coordinates, which turn with the body, so the upright label
    // is turned back first. At 90 degrees the label at x 48 to 204, y -9 to 9 becomes x -9 to 9, y
    // -204 to -48 in the item.
    EXPECT_TRUE(item->boundingRect().contains(label_in_item));
    EXPECT_TRUE(item->shape().contains(label_in_item.center()));
    EXPECT_TRUE(item->shape().contains(QPointF(57, 0)));   // body grown by 4
    // below the body as seen on screen: neither body nor label
    EXPECT_FALSE(item->shape().contains(QTransform().rotate(-c.rotation).map(QPointF(-70, 45))));
    // the body obstacle is the rotated body's scene box grown by 13
    const QRectF body = QTransform().rotate(c.rotation).mapRect(BODY_LOCAL_RECT).translated(200, 100);
    // This obstacle is an upright box in the scene even for a turned body, which is why the
    // expected box comes from mapRect. One left and one bottom edge are enough to show the margin
    // and the translation.
    const QRectF obstacle = item->body_obstacle_rect();
    EXPECT_NEAR(obstacle.left(), body.left() - 13, 1e-9);
    EXPECT_NEAR(obstacle.bottom(), body.bottom() + 13, 1e-9);
}

// At 0 and 180 degrees the label lies above the body, at 90 and 270 to its right. The outlet does
// turn: its offset (67, 0) becomes (0, 67) at 90 degrees, since y grows downwards.
INSTANTIATE_TEST_SUITE_P(Rotations, LabelPlacement,
                         ::testing::Values(LabelCase{0, QRectF(-78, -62, 156, 18), {67, 0}},
                                           LabelCase{90, QRectF(48, -9, 156, 18), {0, 67}},
                                           LabelCase{180, QRectF(-78, -62, 156, 18), {-67, 0}},
                                           LabelCase{270, QRectF(48, -9, 156, 18), {0, -67}}),
                         [](const auto& case_info) { return "Deg" + std::to_string(static_cast<int>(case_info.param.rotation)); });

TEST(ComponentItems, MissingPortFallsBackToTheOrigin) {
    DiagramEditor editor;
    const std::string id = add(editor.project(), "Pump", 40, 30);
    editor.render_scene();
    ComponentItem* item = editor.component_items().find(id);
    // A Pump has one outlet, so index 3 is past the end, and -1 is below the range. Both give the
    // item's origin, so a caller gets a usable point instead of a failure.
    EXPECT_EQ(item->port_scene_pos(PortDirection::Out, 3), QPointF(40, 30));
    EXPECT_EQ(item->port_scene_pos(PortDirection::In, -1), QPointF(40, 30));
}

TEST(ComponentItems, LongNameIsElidedWithinTheLabelBox) {
    DiagramEditor editor;
    // Eighty wide letters cannot fit the 156 units of the label box, so the text has to be
    // shortened.
    const std::string id = add(editor.project(), "Pump", 0, 0, std::string(80, 'W'));
    editor.render_scene();
    ComponentItem* item = editor.component_items().find(id);
    // The item is painted straight into an image, with its origin moved to pixel (200, 100). One
    // unit is one pixel, so item x is image x minus 200. The background must be white for the
    // darkness test below to work.
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(200, 100);
    item->paint(&painter, nullptr, nullptr);
    painter.end();
    // text pixels of the label rows (y -62 .. -44) stay within x -78 .. 78
    int left = 400;
    int right = -1;
    // Scanning just the label rows keeps the body and the ports out of the measurement. A
    // lightness below 160 counts as text.
    for (int y = 100 - 62; y < 100 - 44; ++y)
        for (int x = 0; x < 400; ++x)
            if (image.pixelColor(x, y).lightness() < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // right keeps its start value of -1 when no dark pixel is found. Stopping here prevents the
    // checks below from judging start values.
    ASSERT_GE(right, 0);
    EXPECT_GE(left - 200, -78);
    EXPECT_LE(right - 200, 78);
    EXPECT_GT(right - left, 100);  // drawn, not dropped
}

TEST(ComponentItems, ItemWhoseComponentLeftTheModelStillPaintsAndMoves) {
    DiagramEditor editor;
    const std::string id = add(editor.project(), "Pump", 0, 0, "Old Pump");
    editor.render_scene();
    ComponentItem* item = editor.component_items().find(id);
    // From here on the item's id no longer exists in the project, while the item itself is still
    // in the scene. Painting and moving must both cope with that state.
    editor.project().components.clear();  // a panel removed it; no rebuild yet
    QImage image(200, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.translate(100, 100);
    EXPECT_NO_THROW(item->paint(&painter, nullptr, nullptr));
    painter.end();
    EXPECT_NO_THROW(item->setPos(50, 0));
    // component() still answers with the last known data, so the name survives the removal from
    // the model.
    EXPECT_EQ(item->component().name, "Old Pump");
}

TEST(ComponentItems, ProgramMovesAreNeverRefusedAndReachTheModelAsOneMove) {
    DiagramEditor editor;
    Project& p = editor.project();
    const std::string a = add(p, "Pump", 0, 0);
    const std::string b = add(p, "Pump", 10, 5);  // overlapping, as a file may hold
    editor.render_scene();
    EXPECT_EQ(editor.component_items().find(b)->pos(), QPointF(10, 5));
    // The two bodies overlap heavily here. The overlap check is meant for drags with a held
    // button, so a position set by code is accepted as it is.
    editor.component_items().find(a)->setPos(12, 4);  // onto b, no button held
    EXPECT_EQ(editor.component_items().find(a)->pos(), QPointF(12, 4));
    // Ends the move: it becomes one undo entry, and the model then holds the item's position.
    editor.drag_finished();
    EXPECT_EQ(editor.undo_stack()->undoText(), "Move component");
    EXPECT_EQ(p.component(a).x, 12.0);
    EXPECT_EQ(p.component(a).y, 4.0);
}

class DragTest : public ::testing::Test {
protected:
    // The mouse tests need a shown window with a fixed size, because scene points are turned into
    // viewport pixels. The assertion ends the setup if the window never appears.
    void SetUp() override {
        view = std::make_unique<SystemView>(editor.scene());
        editor.set_view(view.get());
        view->resize(900, 500);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        // A failed assertion can end a test between press and release. The button state belongs to
        // the whole application, so a button left down would make later moves by code look like
        // drags.
        if (QApplication::mouseButtons() != Qt::NoButton) QTest::mouseRelease(view->viewport(), Qt::LeftButton);
    }
    QPoint at(const QPointF& scene_point) const { return view->mapFromScene(scene_point); }
    // Presses on `from`, moves through `path` (scene points), returns the item position after each move.
    std::vector<QPointF> drag(ComponentItem* item, QPointF from, const std::vector<QPointF>& path) {
        std::vector<QPointF> positions;
        // The item moves by the distance between the pointer and `from`: pressing at (0, 10) and
        // moving to (20, 10) puts an item from (0, 0) at (20, 0).
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(from));
        for (const QPointF& q : path) {
            QTest::mouseMove(view->viewport(), at(q));
            positions.push_back(item->pos());
        }
        // The release happens at the last path point, so `path` must not be empty.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(path.back()));
        return positions;
    }

    // The editor is declared before the view, so the view is destroyed first, while the scene it
    // shows still exists.
    DiagramEditor editor;
    std::unique_ptr<SystemView> view;
};

TEST_F(DragTest, FitViewShowsEveryItemWithItsMarginAndKeepsTheWheelZoom) {
    const QTransform before = view->transform();
    editor.fit_view();  // empty canvas: nothing happens
    EXPECT_EQ(view->transform(), before);
    // The two pumps are 5200 apart and the view is 900 wide, so the scale has to fall to about 900
    // / 5200 = 0.17, under the limit of 0.2 checked below.
    add(editor.project(), "Pump", -1400, 0);
    add(editor.project(), "Pump", 3800, 900);
    editor.render_scene();
    editor.fit_view();
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    EXPECT_TRUE(visible.adjusted(-1, -1, 1, 1).contains(editor.fit_rect()));
    EXPECT_LT(view->transform().m11(), 0.2);  // below the wheel's limit: fitting is not a wheel step
    // zoom() tracks the wheel's factor apart from the view's transform, so fitting changes the
    // transform and leaves this at 1.
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
}

TEST_F(DragTest, DragOntoAnotherBodyStopsAtTheLastAllowedPosition) {
    const std::string a = add(editor.project(), "Pump", 0, 0);
    const std::string b = add(editor.project(), "Pump", 300, 0);
    editor.render_scene();
    // Brings the whole path, x 0 to 260, into the viewport, since mouse events are sent at
    // viewport pixels.
    view->centerOn(150, 0);
    ComponentItem* item = editor.component_items().find(a);
    // bodies are 110 wide: at x 192 they overlap by 2 (allowed), at 193 by 3 (refused)
    const auto positions = drag(item, {0, 10}, {{20, 10}, {192, 10}, {193, 10}, {260, 10}});
    EXPECT_EQ(positions[0], QPointF(20, 0));
    EXPECT_EQ(positions[1], QPointF(192, 0));
    // A refused move leaves the item at the last accepted place; it neither jumps back to the
    // start nor slides along the other body.
    EXPECT_EQ(positions[2], QPointF(192, 0));
    EXPECT_EQ(positions[3], QPointF(192, 0));
    EXPECT_EQ(editor.project().component(a).x, 192.0);
    EXPECT_EQ(editor.component_items().find(b)->pos(), QPointF(300, 0));
    EXPECT_TRUE(editor.is_dirty());
    EXPECT_EQ(editor.undo_stack()->count(), 1);  // the whole drag is one step
}

TEST_F(DragTest, SelectedComponentsMoveTogetherWithoutBlockingEachOther) {
    const std::string a = add(editor.project(), "Pump", 0, 0);
    const std::string b = add(editor.project(), "Pump", 120, 0);
    editor.render_scene();
    view->centerOn(100, 0);
    ComponentItem* ia = editor.component_items().find(a);
    ComponentItem* ib = editor.component_items().find(b);
    ia->setSelected(true);
    ib->setSelected(true);
    // pressing on a selected item keeps the selection; a moves first onto b's old place
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at({0, 10}));
    // Moving a to x 50 leaves it 70 from b's old place at 120, an overlap of 40 that would be
    // refused if b counted as an obstacle. Items moving along must therefore be left out of the
    // check.
    QTest::mouseMove(view->viewport(), at({50, 10}));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at({50, 10}));
    EXPECT_EQ(ia->pos(), QPointF(50, 0));
    EXPECT_EQ(ib->pos(), QPointF(170, 0));
}

// Opens the context menu of `item` and answers it with `keys` once it shows.
void context_menu(SystemView& view, ComponentItem* item, std::vector<Qt::Key> keys) {
    // The timer is set before the event is sent, because the open menu holds up the code below. It
    // fires inside the menu's event loop, where the popup is active and can take the keys.
    QTimer::singleShot(0, [keys] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) return;
        for (Qt::Key k : keys) QTest::keyClick(popup, k);
    });
    // Aims 10 below the item's origin, a point on its body.
    const QPoint pos = view.mapFromScene(item->scenePos() + QPointF(0, 10));
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
    // sendEvent returns after the event has been handled, so callers can check the menu's effect
    // at once.
    QApplication::sendEvent(view.viewport(), &event);
}

TEST_F(DragTest, ContextMenuSelectsTheItemOrKeepsTheSelectionAndActs) {
    Project& p = editor.project();
    const std::string a = add(p, "Pump", 0, 0);
    const std::string b = add(p, "Pump", 200, 0);
    const std::string c = add(p, "Pump", 400, 0);
    editor.render_scene();
    view->centerOn(200, 0);
    auto* ia = editor.component_items().find(a);
    auto* ib = editor.component_items().find(b);
    auto* ic = editor.component_items().find(c);
    ia->setSelected(true);
    ib->setSelected(true);

    // right-clicking an unselected item selects it alone; closing the menu does nothing
    context_menu(*view, ic, {Qt::Key_Escape});
    EXPECT_FALSE(ia->isSelected());
    EXPECT_TRUE(ic->isSelected());
    EXPECT_EQ(editor.undo_stack()->count(), 0);

    // right-clicking one item of a selection keeps it: "Rotate left" turns both
    ia->setSelected(true);
    // a and c are selected now. Two steps down reach the second entry, and turning left from 0
    // wraps to 270 instead of giving -90. Both turns share one undo step.
    context_menu(*view, ia, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    EXPECT_EQ(p.component(a).rotation, 270.0);
    EXPECT_EQ(p.component(c).rotation, 270.0);
    EXPECT_EQ(p.component(b).rotation, 0.0);
    EXPECT_EQ(editor.undo_stack()->count(), 1);

    // "Delete" removes the whole selection (the scene is rebuilt under the menu)
    context_menu(*view, editor.component_items().find(a), {Qt::Key_Up, Qt::Key_Return});
    // Up with no entry highlighted goes to the last one, "Delete". The selection of a and c
    // outlived the rotation, so both disappear and b remains.
    ASSERT_EQ(p.components.size(), 1u);
    EXPECT_EQ(p.components.front().id, b);
    EXPECT_EQ(editor.component_items().size(), 1u);
}

}  // namespace
}  // namespace corvale::diagram
