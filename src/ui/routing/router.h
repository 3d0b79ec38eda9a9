#pragma once
// Orthogonal wire router.
//
// Wires are drawn with horizontal and vertical segments only. The router runs
// a shortest-path search over a sparse grid of candidate lanes (lanes beside
// the end points, beside every obstacle edge and beside every existing wire),
// with a cost for length, a fixed cost per corner and penalties for running
// close beside or across wires already laid.
//
// Everything works on plain scene values: QPointF, QRectF (left, top, width,
// height; y grows downward). No widget, scene or display is needed. All
// results are deterministic for equal input: nothing depends on hash or
// pointer order.

#include <QPointF>
#include <QRectF>
#include <QVector>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvale::routing {

namespace detail {
struct PassIndex;
}

// Cost added for every change between horizontal and vertical travel.
inline constexpr double BEND_PENALTY = 85.0;
// Distance of the lanes laid beside every obstacle edge.
inline constexpr double LANE_CLEARANCE = 8.0;
// Distance of the fall-back lanes outside all obstacles.
inline constexpr double OUTSIDE_LANE_MARGIN = 24.0;
// Distance of the lanes laid beside the start and the goal.
inline constexpr double ENDPOINT_LANE_OFFSET = 24.0;
// Distance of the lanes laid beside existing wire segments.
inline constexpr double WIRE_LANE_OFFSET = 12.0;
// Parallel wires closer than this are penalised.
inline constexpr double PARALLEL_SEPARATION = 10.0;
// Cost of crossing an existing wire.
inline constexpr double CROSSING_PENALTY = 45.0;
// Padding of a component body obstacle on every side.
inline constexpr double BODY_OBSTACLE_PADDING = 13.0;
// Weight of the distance-to-goal term of the search priority.
inline constexpr double HEURISTIC_WEIGHT = 0.001;
// Default margin by which obstacles are shrunk for the inside tests.
inline constexpr double OBSTACLE_INTERIOR_MARGIN = 0.5;

// An ordered list of scene points; consecutive points form the segments.
using Route = QVector<QPointF>;
// Existing wires, in the order in which they were laid.
using Routes = QVector<Route>;
// Obstacle rectangles in scene coordinates.
using Obstacles = QVector<QRectF>;

// Rounds to 3 decimal places, ties to even, correctly rounded from the exact
// double value (the rounding used for every grid coordinate).
double round3(double value);
QPointF round3(const QPointF& p);

// The obstacle of a component body: `local_body` mapped through `to_scene`
// (for a component item, the bounding rectangle of the mapped rectangle in
// scene coordinates after rotation), grown by BODY_OBSTACLE_PADDING on every
// side.
QRectF body_obstacle(const QRectF& local_body,
                     const std::function<QRectF(const QRectF&)>& to_scene);

// Axis-aligned unit vector pointing from `centre` toward `port`: the dominant
// axis of the offset wins, ties go to x; a port on the centre gives (1, 0).
QPointF port_outward_vector(const QPointF& centre, const QPointF& port);

// True when `p` lies strictly inside some obstacle shrunk by `eps` on every
// side.
bool point_in_any(const QPointF& p, const Obstacles& obstacles,
                  double eps = OBSTACLE_INTERIOR_MARGIN);

// True only for an unobstructed horizontal or vertical segment a-b (a slanted
// segment is never clear). Running along an obstacle edge, or within `eps`
// inside it, does not block; neither does touching it at a single point.
bool segment_clear(const QPointF& a, const QPointF& b, const Obstacles& obstacles,
                   double eps = OBSTACLE_INTERIOR_MARGIN);

// Cleans a route: rounds every point to 3 decimals, drops points within 0.25
// of the previous kept point in both coordinates, then repeatedly removes
// interior points that lie on a straight run without reversing. A spike that
// doubles back on itself is kept.
Route simplify_orthogonal(const Route& points);

// True when every segment of `route` is horizontal or vertical (within
// 1e-05 on the other axis).
bool is_orthogonal(const Route& route);

// Makes a route orthogonal without moving it: every slanted segment a-b gets
// one corner, continuing the axis of the segment before it (or, for the first
// segment, meeting the axis of the segment after it), then points on a
// straight run are merged. Near points are not dropped, so a jog of a few
// thousandths stays a jog instead of turning into a slant. An orthogonal
// route is returned unchanged.
Route orthogonalize(const Route& route);

// Cost of placing the axis-aligned segment a-b among existing routes: for
// every parallel route segment closer than PARALLEL_SEPARATION, the common
// length times (PARALLEL_SEPARATION - separation); for every perpendicular
// route segment crossed, CROSSING_PENALTY. 0.0 with no routes.
double wire_penalty(const QPointF& a, const QPointF& b, const Routes& routes);

// The route from `start` to `goal` around `obstacles`.
//
// `start_direction`: the route's first step never goes against it.
// `end_direction`: the route's last step (into the goal) never goes against it.
// Directions are expected to be axis-aligned unit vectors; absent means free.
// `routes`: wires already laid, which the route keeps apart from and crosses
// as little as possible.
//
// Always returns at least one point, beginning at the start and ending at the
// goal, rounded to 3 decimals, with horizontal and vertical segments only
// (for finite input); the direct two-point answer (the straight
// segment is clear, allowed and free of penalty) returns the inputs unchanged.
// When no path exists on the lane grid, a fixed list of L-shaped and outside-lane
// candidates is tried; if none is clear and allowed, the horizontal-first L is
// returned (which may cross obstacles).
Route orthogonal_visibility_route(const QPointF& start, const QPointF& goal,
                                  const Obstacles& obstacles,
                                  std::optional<QPointF> start_direction = std::nullopt,
                                  std::optional<QPointF> end_direction = std::nullopt,
                                  const Routes& routes = {});

// Routes the wires of one full pass among the same obstacles, one after
// another: what depends only on the obstacles (their lanes and the index of
// what blocks each line) is worked out once, and the index of the wires
// already laid grows with each wire instead of being rebuilt. `route` gives
// exactly what orthogonal_visibility_route gives for these obstacles; it is
// quickest when each call's `routes` extends those of the call before (as a
// full pass lays them), and still right for any other `routes`. A pass is
// used by one thread at a time.
class RoutingPass {
public:
    explicit RoutingPass(const Obstacles& obstacles);
    ~RoutingPass();
    RoutingPass(RoutingPass&&) noexcept;
    RoutingPass& operator=(RoutingPass&&) noexcept;
    RoutingPass(const RoutingPass&) = delete;
    RoutingPass& operator=(const RoutingPass&) = delete;

    const Obstacles& obstacles() const;
    Route route(const QPointF& start, const QPointF& goal,
                std::optional<QPointF> start_direction = std::nullopt,
                std::optional<QPointF> end_direction = std::nullopt, const Routes& routes = {});

private:
    std::unique_ptr<detail::PassIndex> index_;
};

}  // namespace corvale::routing
