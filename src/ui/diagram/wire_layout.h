#pragma once
// The geometry of the wires of one canvas as a pure function of plain
// values: routes, arrow anchors and badge places, computed from the ports,
// the obstacle rectangles and the badge sizes. It needs no item, scene or
// font, so a full re-route can run on a worker thread from a snapshot taken
// on the interface thread, and give exactly what the items would compute.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>
#include <functional>
#include <optional>

#include "ui/routing/router.h"

namespace corvale::diagram {

// Badge rectangles already placed in one routing pass, in scene coordinates.
using BadgeRects = QVector<QRectF>;

// The two ends of a wire in scene coordinates.
struct WireEnds {
    QPointF from_port, to_port;  // outlet and inlet port positions
    QPointF from_out, to_out;    // axis-aligned unit vectors out of each port
    int from_body = -1;          // index of the end components' body rectangles
    int to_body = -1;            //   in the bodies of the layout input
};

struct WireRequest {
    // Absent when an end component has no item: the wire keeps `previous`.
    std::optional<WireEnds> ends;
    routing::Route previous;
    QSizeF badge_size;  // width and height of the badge (name and caption)
};

// One pass: the body and label obstacles of every component item (in map
// order) and the wires in the order they are laid.
struct WireLayoutInput {
    routing::Obstacles bodies;
    routing::Obstacles labels;
    QVector<WireRequest> wires;
};

struct BadgePlace {
    std::optional<QPointF> anchor;     // where arrow and badge sit; absent: no badge
    std::optional<QPointF> direction;  // unit flow direction of that segment
    int side = 1;                      // +1 above / right of the wire, -1 below / left
};

struct WireGeometry {
    routing::Route route;  // empty: never routed
    BadgePlace badge;
};

// The badge rectangle of size `size` at `anchor` on a segment of flow
// `direction`: beside a vertical segment (right for side +1), above or below
// any other.
QRectF badge_rect_at(const QPointF& anchor, const std::optional<QPointF>& direction, int side, const QSizeF& size);

// The route of one wire among `routes` already laid: a straight wire when
// the ports face each other unobstructed, else straight lead-outs at both
// ports joined by the router. Always orthogonal for finite input.
routing::Route lay_wire(const WireEnds& ends, const routing::Obstacles& bodies, const routing::Obstacles& labels,
                        const routing::Routes& routes);

// The anchor, direction and side where a badge of `size` on `route`
// collides least with `obstacles`, `badges` and the segments of `routes`.
BadgePlace place_badge(const routing::Route& route, const QSizeF& size, const routing::Obstacles& obstacles,
                       const routing::Routes& routes, const BadgeRects& badges);

// A full pass: every wire is routed among the wires before it, then every
// badge is placed knowing all other wires and the badges placed before it.
// The result has one entry per input wire, in order. `stop` is asked between
// wires; when it returns true the pass ends early with an empty result.
QVector<WireGeometry> lay_out_wires(const WireLayoutInput& input, const std::function<bool()>& stop = {});

}  // namespace corvale::diagram
