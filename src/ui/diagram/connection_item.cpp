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

QFont badge_font() { return standard_font(7.5, QFont::Medium); }

double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }

// Area of the intersection of two normalised rectangles; 0 when they only touch.
double overlap_area(const QRectF& a, const QRectF& b) {
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    if (w <= 0.0) return 0.0;
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return h <= 0.0 ? 0.0 : w * h;
}

double manhattan(const QPointF& d) { return std::abs(d.x()) + std::abs(d.y()); }

}  // namespace

ConnectionItem::ConnectionItem(DiagramOwner* owner, const Connection& connection)
    : owner_(owner), connection_(connection) {
    setFlag(ItemIsSelectable, true);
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

void ConnectionItem::set_caption(const QStringList& lines) {
    prepareGeometryChange();
    caption_ = lines;
}

void ConnectionItem::set_pen() {
    QPen pen;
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
    const QFontMetricsF metrics(badge_font());
    double width = metrics.horizontalAdvance(badge_text());
    for (const QString& line : caption_) width = std::max(width, metrics.horizontalAdvance(line));
    return {width + 16.0, metrics.height() * (1 + caption_.size()) + 8.0};
}

QRectF ConnectionItem::badge_rect_at(const QPointF& anchor, std::optional<QPointF> direction, int side) const {
    const double w = badge_size_.width();
    const double h = badge_size_.height();
    QPointF centre;
    if (direction && std::abs(direction->x()) < 0.5) {
        centre = QPointF(anchor.x() + side * (w / 2.0 + 9.0), anchor.y());
    } else {
        centre = QPointF(anchor.x(), anchor.y() - side * (h / 2.0 + 8.0));
    }
    return QRectF(centre.x() - w / 2.0, centre.y() - h / 2.0, w, h);
}

QRectF ConnectionItem::badge_rect() const {
    if (!anchor_) return {};
    return badge_rect_at(*anchor_, flow_dir_, badge_side_);
}

void ConnectionItem::update_path(const routing::Routes* routes_in, const BadgeRects* badges_in) {
    const routing::Routes no_routes;
    const BadgeRects no_badges;
    const routing::Routes& routes = routes_in != nullptr ? *routes_in : no_routes;
    if (!route(routes)) return;
    place_badge(routes, badges_in != nullptr ? *badges_in : no_badges);
    set_pen();
}

bool ConnectionItem::route(const routing::Routes& routes) {
    const ItemMap<ComponentItem>& items = owner_->component_items();
    ComponentItem* source = items.find(connection_.from_component);
    ComponentItem* target = items.find(connection_.to_component);
    if (source == nullptr || target == nullptr) return false;
    try {
        connection_ = owner_->project().connection(connection_.id);
    } catch (const std::exception&) {
        // Not in the model any more: keep drawing the last known form until
        // the owner removes the item.
    }
    setToolTip(full_name());

    const QPointF p1 = source->port_scene_pos(PortDirection::Out, connection_.from_port);
    const QPointF p2 = target->port_scene_pos(PortDirection::In, connection_.to_port);
    const QPointF u1 = routing::port_outward_vector(source->scenePos(), p1);
    const QPointF u2 = routing::port_outward_vector(target->scenePos(), p2);
    QPointF e1 = p1 + ESCAPE_DISTANCE * u1;
    QPointF e2 = p2 + ESCAPE_DISTANCE * u2;

    routing::Obstacles obstacles;
    routing::Obstacles others;
    for (const auto& [id, item] : items) {
        const QRectF body = item->body_obstacle_rect();
        obstacles.push_back(body);
        if (item != source && item != target) others.push_back(body);
    }
    for (const auto& [id, item] : items) {
        const QRectF label = item->label_obstacle_rect();
        obstacles.push_back(label);
        others.push_back(label);
    }

    const QPointF delta = p2 - p1;
    const bool facing = dot(delta, u1) > 0.0 && dot(delta, u2) < 0.0;
    routing::Route route;
    if (facing && routing::segment_clear(p1, p2, others) && routing::wire_penalty(p1, p2, routes) == 0.0) {
        route = {p1, p2};
    } else {
        if (facing && (std::abs(p1.x() - p2.x()) < 1e-6 || std::abs(p1.y() - p2.y()) < 1e-6)) {
            const double escape = std::min(ESCAPE_DISTANCE, manhattan(delta) / 3.0);
            e1 = p1 + escape * u1;
            e2 = p2 + escape * u2;
        }
        const routing::Route middle = routing::orthogonal_visibility_route(e1, e2, obstacles, u1, -u2, routes);
        routing::Route full{p1, e1};
        for (qsizetype i = 1; i + 1 < middle.size(); ++i) full.push_back(middle[i]);
        full.push_back(e2);
        full.push_back(p2);
        route = routing::simplify_orthogonal(full);
    }

    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF a = route[i];
        const QPointF b = route[i + 1];
        if (std::abs(b.x() - a.x()) > 1e-5 && std::abs(b.y() - a.y()) > 1e-5) {
            route = routing::simplify_orthogonal({p1, e1, QPointF(b.x(), a.y()), e2, p2});
            break;
        }
    }

    prepareGeometryChange();
    route_points_ = route;
    QPainterPath path;
    if (!route.isEmpty()) {
        path.moveTo(route.front());
        for (qsizetype i = 1; i < route.size(); ++i) path.lineTo(route[i]);
    }

    setPath(path);
    return true;
}

routing::Obstacles ConnectionItem::obstacles() const {
    routing::Obstacles out;
    const ItemMap<ComponentItem>& items = owner_->component_items();
    for (const auto& [id, item] : items) out.push_back(item->body_obstacle_rect());
    for (const auto& [id, item] : items) out.push_back(item->label_obstacle_rect());
    return out;
}

void ConnectionItem::place_badge(const routing::Routes& routes, const BadgeRects& badges) {
    const routing::Route& route = route_points_;
    const routing::Obstacles obstacles = this->obstacles();
    // Segment boxes of the other wires, grown by 3, made once per placement.
    std::vector<QRectF> wire_boxes;
    for (const routing::Route& other : routes)
        for (qsizetype k = 0; k + 1 < other.size(); ++k)
            wire_boxes.push_back(QRectF(other[k], other[k + 1]).normalized().adjusted(-3.0, -3.0, 3.0, 3.0));
    prepareGeometryChange();
    badge_size_ = measure_badge();
    anchor_.reset();
    flow_dir_.reset();
    std::optional<double> best;
    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF a = route[i];
        const QPointF b = route[i + 1];
        const double length = manhattan(b - a);
        if (length < 1e-9) continue;
        const QPointF direction = (b - a) / length;
        for (double f : {0.5, 0.35, 0.65}) {
            const QPointF anchor = a + f * (b - a);
            for (int side : {1, -1}) {
                const QRectF r = badge_rect_at(anchor, direction, side);
                const QRectF grown = r.adjusted(-4.0, -4.0, 4.0, 4.0);
                double overlap = 0.0;
                for (const QRectF& o : obstacles) overlap += overlap_area(grown, o);
                for (const QRectF& o : badges) overlap += overlap_area(grown, o.normalized());
                for (const QRectF& box : wire_boxes) overlap += overlap_area(r, box);
                const double score =
                    overlap * 100.0 + 10000.0 / length + std::abs(f - 0.5) * 10.0 + (side == -1 ? 1.0 : 0.0);
                if (!best || score < *best) {
                    best = score;
                    anchor_ = anchor;
                    flow_dir_ = direction;
                    badge_side_ = side;
                }
            }
        }
    }
}


QRectF ConnectionItem::boundingRect() const {
    QRectF r = QGraphicsPathItem::boundingRect().adjusted(-7.0, -7.0, 7.0, 7.0);
    if (anchor_) r = r.united(badge_rect().adjusted(-2.0, -2.0, 2.0, 2.0));
    return r;
}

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
