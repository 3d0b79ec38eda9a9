#include "ui/diagram/wire_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvale::diagram {
namespace {

// Straight lead-out of a wire at a port (also in component_item.h).
constexpr double LEAD_OUT = 28.0;

double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }

double manhattan(const QPointF& d) { return std::abs(d.x()) + std::abs(d.y()); }

// Area of the intersection of two normalised rectangles; 0 when they only touch.
double overlap_area(const QRectF& a, const QRectF& b) {
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    if (w <= 0.0) return 0.0;
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return h <= 0.0 ? 0.0 : w * h;
}

}  // namespace

QRectF badge_rect_at(const QPointF& anchor, const std::optional<QPointF>& direction, int side, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QPointF centre;
    if (direction && std::abs(direction->x()) < 0.5) {
        centre = QPointF(anchor.x() + side * (w / 2.0 + 9.0), anchor.y());
    } else {
        centre = QPointF(anchor.x(), anchor.y() - side * (h / 2.0 + 8.0));
    }
    return QRectF(centre.x() - w / 2.0, centre.y() - h / 2.0, w, h);
}

namespace {

// All obstacles of a pass: the bodies, then the labels.
routing::Obstacles all_obstacles(const routing::Obstacles& bodies, const routing::Obstacles& labels) {
    routing::Obstacles obstacles;
    obstacles.reserve(bodies.size() + labels.size());
    obstacles += bodies;
    obstacles += labels;
    return obstacles;
}

// `pass` routes among the bodies and labels, in that order; it is made on
// first use when absent.
routing::Route lay_wire_in(const WireEnds& ends, const routing::Obstacles& bodies,
                           const routing::Obstacles& labels, const routing::Routes& routes,
                           std::optional<routing::RoutingPass>& pass) {
    const QPointF p1 = ends.from_port, p2 = ends.to_port;
    const QPointF u1 = ends.from_out, u2 = ends.to_out;
    QPointF e1 = p1 + LEAD_OUT * u1;
    QPointF e2 = p2 + LEAD_OUT * u2;

    routing::Obstacles others;
    others.reserve(bodies.size() + labels.size());
    for (qsizetype i = 0; i < bodies.size(); ++i)
        if (i != ends.from_body && i != ends.to_body) others.push_back(bodies[i]);
    others += labels;

    const QPointF delta = p2 - p1;
    const bool facing = dot(delta, u1) > 0.0 && dot(delta, u2) < 0.0;
    routing::Route route;
    if (facing && routing::segment_clear(p1, p2, others) && routing::wire_penalty(p1, p2, routes) == 0.0) {
        route = {p1, p2};
    } else {
        if (facing && (std::abs(p1.x() - p2.x()) < 1e-6 || std::abs(p1.y() - p2.y()) < 1e-6)) {
            const double escape = std::min(LEAD_OUT, manhattan(delta) / 3.0);
            e1 = p1 + escape * u1;
            e2 = p2 + escape * u2;
        }
        if (!pass) pass.emplace(all_obstacles(bodies, labels));
        const routing::Route middle = pass->route(e1, e2, u1, -u2, routes);
        routing::Route full{p1, e1};
        for (qsizetype i = 1; i + 1 < middle.size(); ++i) full.push_back(middle[i]);
        full.push_back(e2);
        full.push_back(p2);
        route = routing::simplify_orthogonal(full);
    }
    // Cleaning drops points within 0.25 of the one before, so a jog between
    // lanes a few thousandths apart can come out slanted; it gets its corner
    // back rather than the whole wire being redrawn as one diagonal.
    return routing::orthogonalize(route);
}

}  // namespace

routing::Route lay_wire(const WireEnds& ends, const routing::Obstacles& bodies, const routing::Obstacles& labels,
                        const routing::Routes& routes) {
    std::optional<routing::RoutingPass> pass;
    return lay_wire_in(ends, bodies, labels, routes, pass);
}

namespace {

// Segment boxes of a wire, grown by 3.
void add_wire_boxes(const routing::Route& route, std::vector<QRectF>& out) {
    for (qsizetype k = 0; k + 1 < route.size(); ++k)
        out.push_back(QRectF(route[k], route[k + 1]).normalized().adjusted(-3.0, -3.0, 3.0, 3.0));
}

// False only when `r`, taken as it is (left, right, top, bottom even when
// not normalised), certainly lies apart from the normalised `region`: then
// its intersection with any rectangle inside the region has no width or no
// height. A rectangle with a coordinate that is not a number is kept.
bool may_touch(const QRectF& r, const QRectF& region) {
    return !(r.right() <= region.left() || r.left() >= region.right() || r.bottom() <= region.top() ||
             r.top() >= region.bottom());
}

BadgePlace best_badge_place(const routing::Route& route, const QSizeF& size, const routing::Obstacles& obstacles,
                            const std::vector<QRectF>& wire_boxes, const BadgeRects& badges) {
    static constexpr double FRACTIONS[] = {0.5, 0.35, 0.65};
    static constexpr int SIDES[] = {1, -1};
    BadgePlace place;
    std::optional<double> best;
    // Per segment, only the rectangles that can touch one of its candidate
    // badges (grown) are weighed: the others add exactly nothing.
    std::vector<QRectF> near_obstacles, near_badges, near_boxes;
    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF a = route[i];
        const QPointF b = route[i + 1];
        const double length = manhattan(b - a);
        if (length < 1e-9) continue;
        const QPointF direction = (b - a) / length;
        QRectF candidates[3][2];
        double left = std::numeric_limits<double>::infinity(), top = left;
        double right = -left, bottom = -left;
        for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 2; ++m) {
                candidates[k][m] = badge_rect_at(a + FRACTIONS[k] * (b - a), direction, SIDES[m], size);
                const QRectF grown = candidates[k][m].adjusted(-4.0, -4.0, 4.0, 4.0);
                left = std::min(left, grown.left());
                right = std::max(right, grown.right());
                top = std::min(top, grown.top());
                bottom = std::max(bottom, grown.bottom());
            }
        const QRectF reach(QPointF(left, top), QPointF(right, bottom));
        const bool finite = std::isfinite(left) && std::isfinite(right) && std::isfinite(top) &&
                            std::isfinite(bottom) && left <= right && top <= bottom;
        near_obstacles.clear();
        near_badges.clear();
        near_boxes.clear();
        for (const QRectF& o : obstacles)
            if (!finite || may_touch(o, reach)) near_obstacles.push_back(o);
        for (const QRectF& o : badges) {
            const QRectF n = o.normalized();
            if (!finite || may_touch(n, reach)) near_badges.push_back(n);
        }
        for (const QRectF& box : wire_boxes)
            if (!finite || may_touch(box, reach)) near_boxes.push_back(box);
        for (int k = 0; k < 3; ++k) {
            const double f = FRACTIONS[k];
            const QPointF anchor = a + f * (b - a);
            for (int m = 0; m < 2; ++m) {
                const int side = SIDES[m];
                const QRectF& r = candidates[k][m];
                const QRectF grown = r.adjusted(-4.0, -4.0, 4.0, 4.0);
                double overlap = 0.0;
                for (const QRectF& o : near_obstacles) overlap += overlap_area(grown, o);
                for (const QRectF& o : near_badges) overlap += overlap_area(grown, o);
                for (const QRectF& box : near_boxes) overlap += overlap_area(r, box);
                const double score =
                    overlap * 100.0 + 10000.0 / length + std::abs(f - 0.5) * 10.0 + (side == -1 ? 1.0 : 0.0);
                if (!best || score < *best) {
                    best = score;
                    place = BadgePlace{anchor, direction, side};
                }
            }
        }
    }
    return place;
}

}  // namespace

BadgePlace place_badge(const routing::Route& route, const QSizeF& size, const routing::Obstacles& obstacles,
                       const routing::Routes& routes, const BadgeRects& badges) {
    std::vector<QRectF> wire_boxes;
    for (const routing::Route& other : routes) add_wire_boxes(other, wire_boxes);
    return best_badge_place(route, size, obstacles, wire_boxes, badges);
}

QVector<WireGeometry> lay_out_wires(const WireLayoutInput& input, const std::function<bool()>& stop) {
    QVector<WireGeometry> out(input.wires.size());
    routing::Routes routes;
    routes.reserve(input.wires.size());
    // One pass object for all wires: the obstacles are the same for each, and
    // the routes only ever grow.
    std::optional<routing::RoutingPass> pass;
    for (qsizetype i = 0; i < input.wires.size(); ++i) {
        if (stop && stop()) return {};
        const WireRequest& wire = input.wires[i];
        out[i].route = wire.ends ? lay_wire_in(*wire.ends, input.bodies, input.labels, routes, pass)
                                 : wire.previous;
        routes.push_back(out[i].route);
    }
    routing::Obstacles obstacles = input.bodies;
    obstacles += input.labels;
    std::vector<QRectF> normalized_obstacles;
    normalized_obstacles.reserve(std::size_t(obstacles.size()));
    for (const QRectF& o : obstacles) normalized_obstacles.push_back(o.normalized());
    // Every candidate badge of a wire lies within its route's box grown by
    // the badge size and the margins; rectangles apart from that region add
    // exactly nothing to a score, so each wire sees only the rest, in the
    // same order (the sums, and so the choice, are the same).
    std::vector<QRectF> all_boxes;
    std::vector<std::size_t> first_box;  // of each wire in all_boxes, and the end
    for (const routing::Route& route : routes) {
        first_box.push_back(all_boxes.size());
        add_wire_boxes(route, all_boxes);
    }
    first_box.push_back(all_boxes.size());
    BadgeRects badges;
    routing::Obstacles near_obstacles;
    BadgeRects near_badges;
    std::vector<QRectF> near_boxes;
    for (qsizetype i = 0; i < input.wires.size(); ++i) {
        if (stop && stop()) return {};
        const routing::Route& route = out[i].route;
        if (route.isEmpty()) continue;
        const QSizeF size = input.wires[i].badge_size;
        double x0 = route.front().x(), x1 = x0, y0 = route.front().y(), y1 = y0;
        for (const QPointF& p : route) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        const double reach = size.width() + size.height() + 30.0;
        const QRectF region(QPointF(x0 - reach, y0 - reach), QPointF(x1 + reach, y1 + reach));
        near_obstacles.clear();
        for (qsizetype k = 0; k < obstacles.size(); ++k)
            if (may_touch(normalized_obstacles[std::size_t(k)], region)) near_obstacles.push_back(obstacles[k]);
        near_badges.clear();
        for (const QRectF& b : badges)
            if (may_touch(b.normalized(), region)) near_badges.push_back(b);
        near_boxes.clear();
        for (qsizetype k = 0; k < routes.size(); ++k) {
            if (k == i) continue;
            // The boxes are normalised already.
            for (std::size_t b = first_box[std::size_t(k)]; b < first_box[std::size_t(k) + 1]; ++b)
                if (may_touch(all_boxes[b], region)) near_boxes.push_back(all_boxes[b]);
        }
        const bool finite = std::isfinite(region.left()) && std::isfinite(region.right()) &&
                            std::isfinite(region.top()) && std::isfinite(region.bottom());
        if (finite) {
            out[i].badge = best_badge_place(route, size, near_obstacles, near_boxes, near_badges);
        } else {
            std::vector<QRectF> boxes;
            for (qsizetype k = 0; k < routes.size(); ++k)
                if (k != i) add_wire_boxes(routes[k], boxes);
            out[i].badge = best_badge_place(route, size, obstacles, boxes, badges);
        }
        if (out[i].badge.anchor)
            badges.push_back(badge_rect_at(*out[i].badge.anchor, out[i].badge.direction, out[i].badge.side,
                                           input.wires[i].badge_size));
    }
    return out;
}

}  // namespace corvale::diagram
