// Connection items: straight wires, lead-outs, detours, badges and the
// fall-backs for streams whose ends have no item or no such port.

#include <QGraphicsSceneHoverEvent>
#include <QPainter>

#include "diagram_test_support.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"

namespace corvale::diagram {
namespace {

using testing::add;

// True when every segment is horizontal or vertical within 1e-5. A route of fewer than two points
// passes as well, so the tests check the route's size before they rely on this.
bool axis_aligned(const routing::Route& r) {
    for (qsizetype i = 0; i + 1 < r.size(); ++i) {
        const QPointF d = r[i + 1] - r[i];
        if (std::abs(d.x()) > 1e-5 && std::abs(d.y()) > 1e-5) return false;
    }
    return true;
}

// True when no segment of `r` runs through the inside of `box`.
bool avoids(const routing::Route& r, const QRectF& box) {
    // Each segment is tested against this one box. An empty route also counts as avoiding it.
    for (qsizetype i = 0; i + 1 < r.size(); ++i)
        if (!routing::segment_clear(r[i], r[i + 1], {box})) return false;
    return true;
}

// An editor with two components and, after connect(), one wire between them. The ids are kept so
// that tests can find the end items again. Further components have to be added before connect(),
// which renders the scene and so routes around what is there.
struct Wired {
    DiagramEditor editor;
    std::string from;
    std::string to;
    // Null until connect() has run. The item belongs to the editor's scene, so the pointer is not
    // to be deleted.
    ConnectionItem* wire = nullptr;

    Wired(const char* from_kind, QPointF from_at, const char* to_kind, QPointF to_at, double from_rot = 0,
          double to_rot = 0) {
        Project& p = editor.project();
        from = add(p, from_kind, from_at.x(), from_at.y());
        to = add(p, to_kind, to_at.x(), to_at.y());
        // The rotations go into the model before anything is rendered, so the first route already
        // sees the turned ports.
        p.component(from).rotation = from_rot;
        p.component(to).rotation = to_rot;
    }
    ConnectionItem* connect(int from_port = 0, int to_port = 0) {
        const std::string id = editor.project().add_connection(from, from_port, to, to_port).id;
        // The wire's item is looked up after rendering, which creates it from the new connection.
        editor.render_scene();
        wire = editor.connection_items().find(id);
        return wire;
    }
    ComponentItem* item(const std::string& id) { return editor.component_items().find(id); }
};

TEST(ConnectionItems, FacingPortsWithNothingBetweenGetOneStraightWire) {
    Wired w("Pump", {0, 0}, "Turbine", {300, 0});
    ConnectionItem* wire = w.connect();
    // The outlet is at 0 + 67 and the inlet at 300 - 67 = 233. The anchor checked below is the
    // midpoint, (67 + 233) / 2 = 150.
    EXPECT_EQ(wire->route_points(), (routing::Route{{67, 0}, {233, 0}}));
    ASSERT_TRUE(wire->anchor());
    EXPECT_EQ(*wire->anchor(), QPointF(150, 0));
    EXPECT_EQ(*wire->flow_direction(), QPointF(1, 0));
    // Side 1 is the preferred side: above a wire that runs to the right, with a gap of 8 between
    // badge and wire.
    EXPECT_EQ(wire->badge_side(), 1);
    const QRectF badge = wire->badge_rect();
    EXPECT_NEAR(badge.center().x(), 150.0, 1e-9);
    EXPECT_LT(badge.bottom(), 0.0);  // above the wire
    EXPECT_NEAR(badge.bottom(), -8.0, 1e-9);
    EXPECT_EQ(wire->zValue(), 5.0);
}

TEST(ConnectionItems, ThirdComponentBetweenIsPassedAroundWithStraightLeadOuts) {
    Wired w("Pump", {0, 0}, "Turbine", {600, 0});
    const std::string middle = add(w.editor.project(), "Boiler", 300, 0);
    ConnectionItem* wire = w.connect();
    const routing::Route& r = wire->route_points();
    ASSERT_GE(r.size(), 4);
    EXPECT_EQ(r[0], QPointF(67, 0));
    // The wire leaves the outlet straight for 28 units, 67 + 28 = 95, before it may bend. It
    // reaches the inlet at 600 - 67 = 533 the same way, from 533 - 28 = 505.
    EXPECT_EQ(r[1], QPointF(95, 0));
    EXPECT_EQ(r[r.size() - 2], QPointF(505, 0));
    EXPECT_EQ(r.back(), QPointF(533, 0));
    EXPECT_TRUE(axis_aligned(r));
    ComponentItem* m = w.item(middle);
    EXPECT_TRUE(avoids(r, m->body_scene_rect()));
    // The label rectangle is relative to the item, so it is moved to the item's position before it
    // is compared with the scene route.
    EXPECT_TRUE(avoids(r, m->upright_label_rect().translated(m->pos())));
}

TEST(ConnectionItems, OutletFacingAwayLeavesForwardWithoutCrossingItsBody) {
    Wired w("Pump", {300, 0}, "Turbine", {0, 0});
    ConnectionItem* wire = w.connect();
    const routing::Route& r = wire->route_points();
    ASSERT_GE(r.size(), 3);
    EXPECT_EQ(r[0], QPointF(367, 0));
    // The outlet points away from the target, yet the first 28 units still run forward, from 367
    // to 395. Turning back at once would cut through the Pump's own body.
    EXPECT_EQ(r[1], QPointF(395, 0));
    EXPECT_EQ(r.back(), QPointF(-67, 0));
    EXPECT_EQ(r[r.size() - 2], QPointF(-95, 0));
    EXPECT_TRUE(axis_aligned(r));
    EXPECT_TRUE(avoids(r, w.item(w.from)->body_scene_rect()));
    EXPECT_TRUE(avoids(r, w.item(w.to)->body_scene_rect()));
}

TEST(ConnectionItems, VerticalWireCarriesItsBadgeToTheRight) {
    // Rotated by 90 degrees, outlets point down and inlets up.
    Wired w("Pump", {0, 0}, "Turbine", {0, 400}, 90, 90);
    ConnectionItem* wire = w.connect();
    const routing::Route& r = wire->route_points();
    // Turning by 90 degrees takes the outlet from (67, 0) to (0, 67) and the inlet from (-67, 0)
    // to (0, -67), which is y 333 for the Turbine at 400.
    EXPECT_EQ(r, (routing::Route{{0, 67}, {0, 333}}));
    EXPECT_EQ(*wire->flow_direction(), QPointF(0, 1));
    // Side 1 is relative to the flow: for direction (x, y) it points to (y, -x). Flow (1, 0) gives
    // (0, -1), which is up, and flow (0, 1) gives (1, 0), which is right.
    EXPECT_EQ(wire->badge_side(), 1);
    EXPECT_NEAR(wire->badge_rect().left(), 9.0, 1e-9);
}

TEST(ConnectionItems, BadgeMovesOffABodyAboveTheWire) {
    Wired w("Pump", {0, 0}, "Turbine", {400, 0});
    // Centred over the wire's midpoint at x 200, where the badge would otherwise go.
    const std::string above = add(w.editor.project(), "Pump", 200, -70);
    ConnectionItem* wire = w.connect();
    EXPECT_EQ(wire->route_points().size(), 2);  // the body above does not block the wire
    const QRectF badge = wire->badge_rect();
    EXPECT_FALSE(badge.intersects(w.item(above)->body_obstacle_rect()));
    // Checks the two end components too, since a badge pushed aside could land on their bodies or
    // labels.
    for (const auto& [id, item] : w.editor.component_items()) {
        EXPECT_FALSE(badge.intersects(item->body_scene_rect())) << id;
        EXPECT_FALSE(badge.intersects(item->label_obstacle_rect())) << id;
    }
}

TEST(ConnectionItems, BadgeAvoidsEarlierBadgesAndWires) {
    Wired w("Pump", {0, 0}, "Turbine", {300, 0});
    ConnectionItem* wire = w.connect();
    const QRectF first_choice = wire->badge_rect();
    // an earlier badge on the preferred place pushes this one elsewhere
    const BadgeRects earlier_badges{first_choice};
    // No wires are passed here, so the earlier badge is the one thing that can push this badge
    // away. The check below also asks for 4 units of clearance.
    wire->update_path(nullptr, &earlier_badges);
    EXPECT_FALSE(wire->badge_rect().intersects(first_choice.adjusted(-4, -4, 4, 4)));
    // so does an earlier wire running where the badge would sit (it does
    // not block this wire, which stays straight: 10 apart costs nothing)
    const double y = first_choice.center().y();
    // Runs through the centre of the preferred badge place, from x 100 to 200.
    const routing::Routes earlier_wires{{{100, y}, {200, y}}};
    wire->update_path(&earlier_wires);
    EXPECT_EQ(wire->route_points().size(), 2);
    // The wire is widened to a strip 6 high, because QRectF reports no intersection for a
    // rectangle without height and the check could never fail.
    EXPECT_FALSE(wire->badge_rect().intersects(QRectF(100, y - 3, 100, 6)));
}

TEST(ConnectionItems, MissingPortIsDrawnToTheComponentCentre) {
    Wired w("Pump", {0, 0}, "Turbine", {300, 0});
    // A Pump has no outlet with index 4, so the wire starts at the component's origin while the
    // other end still meets its port at 233.
    ConnectionItem* wire = w.connect(/*from_port=*/4, /*to_port=*/0);
    const routing::Route& r = wire->route_points();
    ASSERT_GE(r.size(), 2);
    EXPECT_EQ(r.front(), QPointF(0, 0));
    EXPECT_EQ(r.back(), QPointF(233, 0));
    EXPECT_TRUE(axis_aligned(r));
}

TEST(ConnectionItems, EndWithoutItemKeepsTheWireUnroutedAndInvisible) {
    DiagramEditor editor;
    Project& p = editor.project();
    const std::string a = add(p, "Pump", 0, 0);
    const std::string face = add(p, "Smiley Face", 300, 0);  // decorative: no item
    // The connections are put into the list directly, bypassing add_connection. The first ends at
    // a component that has no item, the second starts at an id that no component has.
    p.connections.push_back(Connection{"st_0000000001", a, 0, face, 0, "State 1"});
    p.connections.push_back(Connection{"st_0000000002", "cmp_missing", 0, a, 0, "State 2"});
    editor.render_scene();
    EXPECT_EQ(editor.component_items().size(), 1u);
    // Both streams still get an item. It has an empty route and no anchor, and painting it must
    // leave the image untouched.
    ASSERT_EQ(editor.connection_items().size(), 2u);
    for (const auto& [id, wire] : editor.connection_items()) {
        EXPECT_TRUE(wire->route_points().empty()) << id;
        EXPECT_FALSE(wire->anchor()) << id;
        QImage image(50, 50, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        wire->paint(&painter, nullptr, nullptr);
        painter.end();
        EXPECT_EQ(image, [] {
            QImage blank(50, 50, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }());
    }
}

TEST(ConnectionItems, PenFollowsSelectionAndHover) {
    Wired w("Pump", {0, 0}, "Turbine", {300, 0});
    ConnectionItem* wire = w.connect();
    EXPECT_EQ(wire->pen().color(), QColor("#4a5c68"));
    EXPECT_DOUBLE_EQ(wire->pen().widthF(), 2.0);
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    w.editor.scene()->sendEvent(wire, &enter);
    EXPECT_EQ(wire->pen().color(), QColor("#2d3e4b"));
    EXPECT_DOUBLE_EQ(wire->pen().widthF(), 2.6);
    // No leave event was sent, so the wire is hovered and selected at once; the selection's pen
    // has to win.
    wire->setSelected(true);
    EXPECT_EQ(wire->pen().color(), QColor("#1261a0"));
    EXPECT_DOUBLE_EQ(wire->pen().widthF(), 3.0);
    w.editor.reroute_connections();  // routing keeps the state's pen
    EXPECT_EQ(wire->pen().color(), QColor("#1261a0"));
}

TEST(ConnectionItems, BoundingRectCoversWireAndBadge) {
    Wired w("Pump", {0, 0}, "Turbine", {300, 0});
    ConnectionItem* wire = w.connect();
    const QRectF bounds = wire->boundingRect();
    EXPECT_TRUE(bounds.contains(wire->badge_rect()));
    // The wire spans x 67 to 233 at y 0, so this asks for 7 units on each side. Qt repaints by the
    // bounding rectangle, and anything drawn outside it could leave traces behind.
    EXPECT_TRUE(bounds.contains(QRectF(60, -7, 180, 14)));
}

}  // namespace
}  // namespace corvale::diagram

namespace corvale::diagram {
namespace {

TEST(ConnectionItems, OnlyTheStrokedWireAndItsBadgeAreHitNotTheAreaItsBendsEnclose) {
    // Outlet to an inlet behind it: the wire runs around in a loop of bends.
    Wired w("Pump", {0, 0}, "Turbine", {0, 250});
    ConnectionItem* wire = w.connect();
    const routing::Route& r = wire->route_points();
    ASSERT_GE(r.size(), 4);
    const QPainterPath hit = wire->shape();
    // The midpoint of each segment must be hit, so no part of the route is missing from the shape.
    for (qsizetype i = 0; i + 1 < r.size(); ++i) {
        const QPointF mid = (r[i] + r[i + 1]) / 2.0;
        EXPECT_TRUE(hit.contains(mid)) << "segment " << i;
    }
    // The middle of the area the route encloses is empty space.
    QRectF bounds;
    // Each point becomes a tiny rectangle because united() ignores null rectangles, and a plain
    // point would add nothing to the bounds.
    for (const QPointF& p : r) bounds = bounds.united(QRectF(p, QSizeF(0.01, 0.01)));
    const QPointF inside = bounds.center() + QPointF(0, 20);
    EXPECT_FALSE(hit.contains(inside));
    // Asks the scene as well, since its item lookup by point is what decides which item a click
    // reaches.
    for (QGraphicsItem* item : w.editor.scene()->items(inside)) EXPECT_NE(item, wire);
    ASSERT_TRUE(wire->anchor());
    EXPECT_TRUE(hit.contains(wire->badge_rect().center()));
}

}  // namespace
}  // namespace corvale::diagram
