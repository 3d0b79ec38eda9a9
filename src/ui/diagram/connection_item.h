#pragma once
// Canvas item of one stream: an orthogonal wire from its outlet port to its
// inlet port with rounded corners, an arrowhead showing the flow direction
// and a rounded badge carrying the stream's name. The route, arrow and badge
// are derived geometry: update_path recomputes them from the component items'
// current ports, and the item keeps nothing else of its own.

#include <QGraphicsPathItem>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <functional>
#include <optional>
#include <string>

#include "ui/diagram/diagram_owner.h"
#include "ui/diagram/wire_layout.h"

namespace corvale::diagram {

inline constexpr double CONNECTION_Z = 5.0;
// Widest stream name a badge shows; longer names end in an ellipsis (the
// tool tip keeps the whole name).
inline constexpr double BADGE_TEXT_MAX_WIDTH = 96.0;

class ConnectionItem final : public QGraphicsPathItem {
public:
    // `connection` must be in owner->project(); the item keeps a copy of its
    // ends and name, refreshed from the model on every update_path.
    ConnectionItem(DiagramOwner* owner, const Connection& connection);

    const std::string& connection_id() const { return connection_.id; }
    const Connection& connection() const { return connection_; }

    // Routes the wire. `routes` and `badges` are the wires and badge
    // rectangles already placed in this pass (absent: none). When either end
    // component has no item, nothing changes (the previous route stays).
    void update_path(const routing::Routes* routes = nullptr, const BadgeRects* badges = nullptr);

    // The two halves of update_path. `route` lays the wire among `routes`
    // and returns false (changing nothing) when an end has no item.
    // `place_badge` puts the arrow and badge on the current route where they
    // collide least with bodies, labels, `badges` and the segments of
    // `routes`. The owner's full re-routing first routes every wire, then
    // places every badge knowing all other wires, so a badge also keeps off
    // wires laid after it.
    bool route(const routing::Routes& routes);
    void place_badge(const routing::Routes& routes, const BadgeRects& badges);

    // The wire's part of a layout pass, read from the model and the end
    // items now (the item's copy of its connection is refreshed).
    // `body_index` maps a component id to its body's index in the pass.
    WireRequest layout_request(const std::function<int(const std::string&)>& body_index);
    // Takes the route and badge computed for this wire in a pass.
    void apply_geometry(const WireGeometry& geometry, const QSizeF& badge_size);

    // Scene points of the last route (outlet first); empty until routed.
    const routing::Route& route_points() const { return route_points_; }
    std::optional<QPointF> anchor() const { return anchor_; }
    std::optional<QPointF> flow_direction() const { return flow_dir_; }
    int badge_side() const { return badge_side_; }
    // The badge rectangle for the current anchor, direction and side.
    QRectF badge_rect() const;
    // Scene rectangle of everything the item paints (wire, arrow, badge).
    QRectF drawn_scene_rect() const;
    // The name as the badge shows it (elided when too wide).
    QString badge_text() const;
    // Lines drawn under the badge (solved figures in a report picture);
    // empty: none. Set before routing: the lines count as part of the badge.
    void set_caption(const QStringList& lines);
    // Lines added under the stream's name in its tooltip (solved figures);
    // empty: the name alone.
    void set_result_tip(const QString& text);
    const QStringList& caption() const { return caption_; }

    QRectF boundingRect() const override;
    // Hit area: the stroked wire (a few pixels either side of the line, not
    // the area its bends enclose) and the badge.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void set_pen();
    void set_route(const routing::Route& route);
    QString full_name() const;
    QSizeF measure_badge() const;  // badge width and height for the current name and caption
    routing::Obstacles obstacles() const;

    DiagramOwner* owner_;
    Connection connection_;
    routing::Route route_points_;
    bool hovered_ = false;
    std::optional<QPointF> anchor_;
    std::optional<QPointF> flow_dir_;
    int badge_side_ = 1;
    QSizeF badge_size_;  // measured at the last placement
    // The last measurement and the name it was made for (the caption
    // clears it): measuring text is the dearest part of a pass snapshot.
    mutable std::optional<std::pair<QString, QSizeF>> measured_;
    QStringList caption_;
    QString result_tip_;
};

}  // namespace corvale::diagram
