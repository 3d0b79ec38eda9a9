/*
 * Shows one stream on the canvas as a wire with an arrow and a name badge. Its geometry arrives by
 * two paths: update_path lays this wire by itself against the current items, while layout_request
 * hands out a snapshot and apply_geometry takes back the result of a whole pass. Both end in the
 * same fields, from which the bounding, hit and paint code work. The route has to be set before
 * the badge, because the badge is placed along it. Without an anchor there is neither arrow nor
 * badge.
 */
#include "ui/diagram/connection_item.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "ui/diagram/component_item.h"

namespace corvale::diagram {
namespace {

// Measuring, eliding and painting take the font from here; if they differed, the text would no
// longer fit the rectangle measured for it.
QFont badge_font() { return standard_font(7.5, QFont::Medium); }

// Equals the true length for a leg parallel to an axis: (0, -20) gives 20.
double manhattan(const QPointF& d) { return std::abs(d.x()) + std::abs(d.y()); }

}  // namespace

ConnectionItem::ConnectionItem(DiagramOwner* owner, const Connection& connection)
    : owner_(owner), connection_(connection) {
    setFlag(ItemIsSelectable, true);
    // Qt sends hover events to an item only on request; without this the hovered_ branch of
    // set_pen would not be reached.
    setAcceptHoverEvents(true);
    setZValue(CONNECTION_Z);
    set_pen();
}

QString ConnectionItem::full_name() const {
    return QString::fromStdString(connection_.name.empty() ? connection_.id : connection_.name);
}

QString ConnectionItem::badge_text() const {
    return QFontMetricsF(badge_font()).elidedText(full_name(), Qt::ElideRight, BADGE_TEXT_MAX_WIDTH);
}

// Drops the cached measurement, since its key is the name alone and would not reveal changed
// lines. badge_size_ keeps its value until the next placement.
void ConnectionItem::set_caption(const QStringList& lines) {
    prepareGeometryChange();
    caption_ = lines;
    measured_.reset();
}

void ConnectionItem::set_result_tip(const QString& text) {
    result_tip_ = text;
    setToolTip(result_tip_.isEmpty() ? full_name() : full_name() + "\n" + result_tip_);
}

void ConnectionItem::set_pen() {
    QPen pen;
    // Selection wins over hover. The width chosen here also enters drawn_scene_rect through pen().
    if (isSelected()) {
        pen = QPen(QColor("#1261a0"), 3.0);
    } else if (hovered_) {
        pen = QPen(QColor("#2d3e4b"), 2.6);
    } else {
        pen = QPen(QColor("#4a5c68"), 2.0);
    }
    setPen(pen);
}

QSizeF ConnectionItem::measure_badge() const {
    const QString name = full_name();
    // The name is compared on each call because a refresh of connection_ can rename the stream
    // without touching the cache.
    if (measured_ && measured_->first == name) return measured_->second;
    const QFontMetricsF metrics(badge_font());
    double width = metrics.horizontalAdvance(metrics.elidedText(name, Qt::ElideRight, BADGE_TEXT_MAX_WIDTH));
    // Caption lines are not elided, so a long one widens the badge beyond BADGE_TEXT_MAX_WIDTH.
    for (const QString& line : caption_) width = std::max(width, metrics.horizontalAdvance(line));
    // Padding is 8 at each side and 4 above and below; paint relies on the 4. Text 60 wide, a line
    // height of 12 and two caption lines give 76 by 3 * 12 + 8 = 44.
    const QSizeF size(width + 16.0, metrics.height() * (1 + caption_.size()) + 8.0);
    measured_ = std::pair{name, size};
    return size;
}

QRectF ConnectionItem::badge_rect() const {
    if (!anchor_) return {};
    return badge_rect_at(*anchor_, flow_dir_, badge_side_, badge_size_);
}

void ConnectionItem::update_path(const routing::Routes* routes_in, const BadgeRects* badges_in) {
    const routing::Routes no_routes;
    const BadgeRects no_badges;
    const routing::Routes& routes = routes_in != nullptr ? *routes_in : no_routes;
    // Without both end items no route was laid, so the badge stays where it was too.
    if (!route(routes)) return;
    place_badge(routes, badges_in != nullptr ? *badges_in : no_badges);
    set_pen();
}

// Leaves request.ends unset when either end has no item, which makes route give up; the previous
// route and the badge size are filled in either way.
WireRequest ConnectionItem::layout_request(const std::function<int(const std::string&)>& body_index) {
    WireRequest request;
    request.previous = route_points_;
    const ItemMap<ComponentItem>& items = owner_->component_items();
    ComponentItem* source = items.find(connection_.from_component);
    ComponentItem* target = items.find(connection_.to_component);
    if (source != nullptr && target != nullptr) {
        try {
            connection_ = owner_->project().connection(connection_.id);
        } catch (const std::exception&) {
            // Not in the model any more: keep drawing the last known form until
            // the owner removes the item.
        }
        setToolTip(result_tip_.isEmpty() ? full_name() : full_name() + "\n" + result_tip_);
        WireEnds ends;
        ends.from_port = source->port_scene_pos(PortDirection::Out, connection_.from_port);
        ends.to_port = target->port_scene_pos(PortDirection::In, connection_.to_port);
        ends.from_out = routing::port_outward_vector(source->scenePos(), ends.from_port);
        ends.to_out = routing::port_outward_vector(target->scenePos(), ends.to_port);
        ends.from_body = body_index(connection_.from_component);
        ends.to_body = body_index(connection_.to_component);
        request.ends = ends;
    }
    // Measured after the refresh above, so a renamed stream gets a badge of its new width.
    request.badge_size = measure_badge();
    return request;
}

void ConnectionItem::apply_geometry(const WireGeometry& geometry, const QSizeF& badge_size) {
    // Most wires come back as they were; leave their items alone.
    if (geometry.route == route_points_ && geometry.badge.anchor == anchor_ &&
        geometry.badge.direction == flow_dir_ && geometry.badge.side == badge_side_ && badge_size == badge_size_ &&
        !route_points_.isEmpty())
        return;
    set_route(geometry.route);
    // Qt must hear of a geometry change before the values behind boundingRect change, or the old
    // area stays in its index and on screen. The call in set_route covers the path, this one the
    // badge.
    prepareGeometryChange();
    badge_size_ = badge_size;
    anchor_ = geometry.badge.anchor;
    flow_dir_ = geometry.badge.direction;
    badge_side_ = geometry.badge.side;
    set_pen();
    update();
}

void ConnectionItem::set_route(const routing::Route& route) {
    prepareGeometryChange();
    route_points_ = route;
    QPainterPath path;
    if (!route.isEmpty()) {
        path.moveTo(route.front());
        for (qsizetype i = 1; i < route.size(); ++i) path.lineTo(route[i]);
    }
    setPath(path);
}

// Both obstacle lists are filled in one walk over the items, and the lambda counts along the same
// walk, so its index fits either list. With items A, B and C, the id B gives 1; an id without an
// item gives -1.
bool ConnectionItem::route(const routing::Routes& routes) {
    const ItemMap<ComponentItem>& items = owner_->component_items();
    routing::Obstacles bodies;
    routing::Obstacles labels;
    for (const auto& [id, item] : items) {
        bodies.push_back(item->body_obstacle_rect());
        labels.push_back(item->label_obstacle_rect());
    }
    const WireRequest request = layout_request([&](const std::string& id) {
        int index = 0;
        for (const auto& [item_id, item] : items) {
            if (item_id == id) return index;
            ++index;
        }
        return -1;
    });
    if (!request.ends) return false;
    set_route(lay_wire(*request.ends, bodies, labels, routes));
    return true;
}

// Bodies and labels go into one list here, as the badge placement takes a single list, whereas
// route passes the two separately.
routing::Obstacles ConnectionItem::obstacles() const {
    routing::Obstacles out;
    const ItemMap<ComponentItem>& items = owner_->component_items();
    for (const auto& [id, item] : items) out.push_back(item->body_obstacle_rect());
    for (const auto& [id, item] : items) out.push_back(item->label_obstacle_rect());
    return out;
}

void ConnectionItem::place_badge(const routing::Routes& routes, const BadgeRects& badges) {
    prepareGeometryChange();
    badge_size_ = measure_badge();
    // The qualifier picks the free function; the plain name would find this method.
    const BadgePlace place = diagram::place_badge(route_points_, badge_size_, obstacles(), routes, badges);
    anchor_ = place.anchor;
    flow_dir_ = place.direction;
    badge_side_ = place.side;
}

QRectF ConnectionItem::boundingRect() const {
    // Qt expects this rectangle to hold both the painting and the hit area; 7 is more than the 5
    // that shape reaches to either side of the line.
    QRectF r = QGraphicsPathItem::boundingRect().adjusted(-7.0, -7.0, 7.0, 7.0);
    if (anchor_) r = r.united(badge_rect().adjusted(-2.0, -2.0, 2.0, 2.0));
    return r;
}

// Works from the route points because boundingRect has wider margins than the drawing. A wire from
// (0, 0) to (100, 0) with a pen of 2 has half = 2 and gives (-2, -2) to (102, 2).
QRectF ConnectionItem::drawn_scene_rect() const {
    QRectF r;
    if (!route_points_.isEmpty()) {
        double x0 = route_points_.front().x(), x1 = x0, y0 = route_points_.front().y(), y1 = y0;
        for (const QPointF& p : route_points_) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        const double half = pen().widthF() / 2.0 + 1.0;
        r = QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-half, -half, half, half);
    }
    if (anchor_) r = r.united(badge_rect().adjusted(-1.0, -1.0, 1.0, 1.0));
    return mapRectToScene(r);
}

QPainterPath ConnectionItem::shape() const {
    QPainterPathStroker stroker;
    stroker.setWidth(10.0);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    QPainterPath line;
    if (!route_points_.isEmpty()) {
        line.moveTo(route_points_.front());
        for (qsizetype i = 1; i < route_points_.size(); ++i) line.lineTo(route_points_[i]);
    } else {
        line = path();
    }
    QPainterPath hit = stroker.createStroke(line);
    if (anchor_) hit.addRect(badge_rect());
    // The stroke and the badge can overlap; under the default odd-even rule the overlap would
    // count as outside and clicks there would miss.
    hit.setFillRule(Qt::WindingFill);
    return hit;
}

void ConnectionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPen wire_pen = pen();
    painter->setPen(wire_pen);
    painter->setBrush(Qt::NoBrush);
    if (route_points_.size() > 2) {
        QPainterPath rounded(route_points_.front());
        for (qsizetype i = 1; i + 1 < route_points_.size(); ++i) {
            const QPointF p = route_points_[i - 1];
            const QPointF c = route_points_[i];
            const QPointF n = route_points_[i + 1];
            const QPointF incoming = c - p;
            const QPointF outgoing = n - c;
            const double li = manhattan(incoming);
            const double lo = manhattan(outgoing);
            // Half of each leg at most, so the curves at both ends of a short leg cannot overlap.
            // Legs of 8 and 20 give min(6, 4, 10) = 4: the curve starts 4 before the corner and
            // ends 4 after it.
            const double r = std::min({6.0, li / 2.0, lo / 2.0});
            // A zero-length leg (only a spike can make one) has no corner to round.
            if (li <= 0.0 || lo <= 0.0) {
                rounded.lineTo(c);
                continue;
            }
            rounded.lineTo(c - incoming * (r / li));
            rounded.quadTo(c, c + outgoing * (r / lo));
        }
        rounded.lineTo(route_points_.back());
        painter->drawPath(rounded);
    } else {
        painter->drawPath(path());
    }
    if (!anchor_) return;

    if (flow_dir_) {
        const QPointF d = *flow_dir_;
        const QPointF n(-d.y(), d.x());
        // With anchor (50, 20) and d = (1, 0) the tip is (55, 20) and the base corners are (46,
        // 24) and (46, 16).
        const QPointF tip = *anchor_ + 5.0 * d;
        const QPointF base = *anchor_ - 4.0 * d;
        const QPolygonF arrow{tip, base + 4.0 * n, base - 4.0 * n};
        painter->setPen(Qt::NoPen);
        painter->setBrush(wire_pen.color());
        painter->drawPolygon(arrow);
    }

    const QRectF badge = badge_rect();
    painter->setPen(QPen(QColor("#b7c6cf"), 1.0));
    painter->setBrush(QColor(255, 255, 255, 235));
    painter->drawRoundedRect(badge, 4.0, 4.0);
    painter->setPen(QColor("#35505e"));
    painter->setFont(badge_font());
    if (caption_.isEmpty()) {
        painter->drawText(badge, Qt::AlignCenter, badge_text());
    } else {
        const double line = QFontMetricsF(badge_font()).height();
        QRectF row(badge.left(), badge.top() + 4.0, badge.width(), line);
        painter->drawText(row, Qt::AlignCenter, badge_text());
        painter->setPen(QColor("#4a5c68"));
        for (const QString& text : caption_) {
            row.translate(0.0, line);
            painter->drawText(row, Qt::AlignCenter, text);
        }
    }
}

QVariant ConnectionItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // This notice comes after the selection state has changed, so isSelected() in set_pen already
    // gives the new value.
    if (change == ItemSelectedHasChanged) set_pen();
    return QGraphicsPathItem::itemChange(change, value);
}

void ConnectionItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    hovered_ = true;
    set_pen();
    QGraphicsPathItem::hoverEnterEvent(event);
}

void ConnectionItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    hovered_ = false;
    set_pen();
    QGraphicsPathItem::hoverLeaveEvent(event);
}

}  // namespace corvale::diagram
