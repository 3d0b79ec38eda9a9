// The lane-grid search of the wire router.
//
// The grid is implicit: nodes are pairs of candidate lanes, and a node's
// neighbours and edge costs are worked out only when the search expands it.
// Per-row and per-column lists of the obstacles and wire segments that can
// matter there keep each edge test short. The results are those of testing
// every edge against every obstacle and every wire segment: the lists keep the
// wire order, so even the floating-point sums are the same.

#include "ui/routing/router.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

namespace corvale::routing {
namespace {

constexpr double SAME_COORD = 1e-06;
constexpr double COST_TOLERANCE = 1e-09;
constexpr double DIRECTION_TOLERANCE = 1e-06;
constexpr double EPS = OBSTACLE_INTERIOR_MARGIN;
constexpr std::size_t MAX_GRID_NODES = 4'000'000;
constexpr std::size_t KEEP_SCRATCH_NODES = 500'000;
// Relative slack of the bound used to skip states in the deciding search.
constexpr double PRUNE_MARGIN = 1e-6;
// Weight of the remaining-cost estimate in the bounding search: larger finds
// a route sooner but a looser bound; 2 gave the least total work over short
// and long wires in crowded diagrams.
constexpr double BOUND_SEARCH_WEIGHT = 2.0;

enum Axis : std::uint8_t { kNoAxis = 0, kHorizontal = 1, kVertical = 2 };

bool direction_allowed(const QPointF& a, const QPointF& b,
                       const std::optional<QPointF>& direction) {
    if (!direction) return true;
    const double dot = (b.x() - a.x()) * direction->x() + (b.y() - a.y()) * direction->y();
    return dot >= -DIRECTION_TOLERANCE;
}

std::vector<double> sorted_unique(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// An open interval of a line that an obstacle's shrunk interior covers.
struct Blocker {
    double lo, hi;
};

// A wire segment running along a line within PARALLEL_SEPARATION of it, with
// its extent along the line; `order` is its position among all wire segments.
struct ParallelTerm {
    std::uint32_t order;
    double lo, hi;
    double weight;  // PARALLEL_SEPARATION - separation
};

// A wire segment crossing a line at `at`.
struct CrossingTerm {
    double at;
    std::uint32_t order;
    bool operator<(const CrossingTerm& o) const { return at != o.at ? at < o.at : order < o.order; }
};

struct Segment {
    QPointF first, second;
};

// Lines (rows or columns) of the grid, with lazily built lists.
struct LineCache {
    std::vector<std::uint8_t> ready;
    std::vector<std::vector<Blocker>> blockers;
    std::vector<std::vector<ParallelTerm>> parallel;
    std::vector<std::vector<CrossingTerm>> crossings;  // sorted by position
    explicit LineCache(std::size_t n) : ready(n, 0), blockers(n), parallel(n), crossings(n) {}
};

struct Neighbour {
    std::int32_t node;
    QPointF point;
    double cost;
    Axis axis;
};

// Per-thread search buffers, reused between calls; a generation stamp marks
// which entries belong to the current search.
struct SearchScratch {
    struct StateSlot {
        double best;
        std::int32_t pred;
        std::uint32_t stamp;
    };
    // Edge costs from a node to its right and lower neighbours; negative: blocked.
    struct EdgeSlot {
        double right_cost, down_cost;
        std::uint32_t right_stamp, down_stamp;
    };
    std::vector<StateSlot> states;
    std::vector<EdgeSlot> edges;
    std::uint32_t generation = 0;        // of the edge caches: one per grid
    std::uint32_t state_generation = 0;  // of the state labels: one per search pass
    std::size_t reached = 0;             // goal state of the last successful pass

    void reset(std::size_t nodes) {
        if (edges.size() < nodes) {
            states.assign(nodes * 3, StateSlot{0.0, -1, 0});
            edges.assign(nodes, EdgeSlot{0.0, 0.0, 0, 0});
            generation = state_generation = 0;
        }
        if (++generation == 0) {
            for (EdgeSlot& e : edges) e.right_stamp = e.down_stamp = 0;
            generation = 1;
        }
        new_pass();
    }
    void new_pass() {
        if (++state_generation == 0) {
            for (StateSlot& s : states) s.stamp = 0;
            state_generation = 1;
        }
    }
    double cost(std::size_t s) const {
        return states[s].stamp == state_generation ? states[s].best
                                                   : std::numeric_limits<double>::infinity();
    }
    void set(std::size_t s, double c, std::int32_t p) {
        states[s] = StateSlot{c, p, state_generation};
    }
};

class LaneGrid {
public:
    LaneGrid(std::vector<double> xs, std::vector<double> ys, const Obstacles& obstacles,
             const Routes& routes, SearchScratch& scratch)
        : xs_(std::move(xs)),
          ys_(std::move(ys)),
          nx_(std::int32_t(xs_.size())),
          ny_(std::int32_t(ys_.size())),
          obstacles_(obstacles),
          rows_(ys_.size()),
          cols_(xs_.size()),
          inside_(std::size_t(nx_) * std::size_t(ny_), 0),
          scratch_(scratch) {
        scratch_.reset(std::size_t(nx_) * std::size_t(ny_));
        for (const Route& route : routes)
            for (qsizetype i = 0; i + 1 < route.size(); ++i)
                segments_.push_back({route[i], route[i + 1]});
        // A lane pair is not a node when it lies strictly inside a shrunk
        // obstacle; mark each obstacle's block of interior lane pairs.
        for (const QRectF& r : obstacles_) {
            const auto [i0, i1] = strictly_inside(xs_, r.x() + EPS, r.x() + r.width() - EPS);
            const auto [j0, j1] = strictly_inside(ys_, r.y() + EPS, r.y() + r.height() - EPS);
            for (std::int32_t i = i0; i < i1; ++i)
                std::fill_n(inside_.begin() + std::ptrdiff_t(i) * ny_ + j0, j1 - j0, 1);
        }
    }

    std::int32_t nx() const { return nx_; }
    std::int32_t ny() const { return ny_; }
    std::int32_t node_of(double x, double y) const {
        const auto i = std::lower_bound(xs_.begin(), xs_.end(), x) - xs_.begin();
        const auto j = std::lower_bound(ys_.begin(), ys_.end(), y) - ys_.begin();
        return std::int32_t(i) * ny_ + std::int32_t(j);
    }
    QPointF point(std::int32_t node) const { return {xs_[node / ny_], ys_[node % ny_]}; }

    void set_ends(std::int32_t start, std::int32_t goal) {
        start_ = start;
        goal_ = goal;
    }

    // Neighbours in the order left, right, upper, lower, where an edge exists.
    int neighbours(std::int32_t node, Neighbour out[4]) {
        const std::int32_t i = node / ny_, j = node - (node / ny_) * ny_;
        int n = 0;
        for (std::int32_t k = i - 1; k >= 0; --k)
            if (is_node(k, j)) {
                add_edge(row_edge(j, k, i), k * ny_ + j, {xs_[k], ys_[j]}, kHorizontal, out, n);
                break;
            }
        for (std::int32_t k = i + 1; k < nx_; ++k)
            if (is_node(k, j)) {
                add_edge(row_edge(j, i, k), k * ny_ + j, {xs_[k], ys_[j]}, kHorizontal, out, n);
                break;
            }
        for (std::int32_t k = j - 1; k >= 0; --k)
            if (is_node(i, k)) {
                add_edge(col_edge(i, k, j), i * ny_ + k, {xs_[i], ys_[k]}, kVertical, out, n);
                break;
            }
        for (std::int32_t k = j + 1; k < ny_; ++k)
            if (is_node(i, k)) {
                add_edge(col_edge(i, j, k), i * ny_ + k, {xs_[i], ys_[k]}, kVertical, out, n);
                break;
            }
        return n;
    }

private:
    static std::pair<std::int32_t, std::int32_t> strictly_inside(const std::vector<double>& lanes,
                                                                 double lo, double hi) {
        const auto b = std::upper_bound(lanes.begin(), lanes.end(), lo) - lanes.begin();
        const auto e = std::lower_bound(lanes.begin(), lanes.end(), hi) - lanes.begin();
        return {std::int32_t(b), std::int32_t(std::max(b, e))};
    }

    bool is_node(std::int32_t i, std::int32_t j) const {
        const std::int32_t node = i * ny_ + j;
        return !inside_[std::size_t(node)] || node == start_ || node == goal_;
    }

    // `horizontal_line`: rows hold horizontal segments at y = value; columns
    // vertical ones at x = value.
    void prepare(LineCache& cache, std::size_t index, double value, bool horizontal_line) {
        if (cache.ready[index]) return;
        cache.ready[index] = 1;
        auto& blockers = cache.blockers[index];
        for (const QRectF& r : obstacles_) {
            const double left = r.x(), top = r.y();
            const double right = left + r.width(), bottom = top + r.height();
            if (horizontal_line) {
                if (top + EPS < value && value < bottom - EPS)
                    blockers.push_back({left + EPS, right - EPS});
            } else if (left + EPS < value && value < right - EPS) {
                blockers.push_back({top + EPS, bottom - EPS});
            }
        }
        auto own = [horizontal_line](const QPointF& p) { return horizontal_line ? p.x() : p.y(); };
        auto cross = [horizontal_line](const QPointF& p) {
            return horizontal_line ? p.y() : p.x();
        };
        auto& parallel = cache.parallel[index];
        auto& crossings = cache.crossings[index];
        for (std::uint32_t order = 0; order < segments_.size(); ++order) {
            const Segment& s = segments_[order];
            if (std::fabs(cross(s.first) - cross(s.second)) < SAME_COORD) {
                const double separation = std::fabs(value - cross(s.first));
                if (separation < PARALLEL_SEPARATION)
                    parallel.push_back({order, std::min(own(s.first), own(s.second)),
                                        std::max(own(s.first), own(s.second)),
                                        PARALLEL_SEPARATION - separation});
            } else {
                const double c_lo = std::min(cross(s.first), cross(s.second));
                const double c_hi = std::max(cross(s.first), cross(s.second));
                if (c_lo < value && value < c_hi) crossings.push_back({own(s.first), order});
            }
        }
        std::sort(crossings.begin(), crossings.end());
    }

    // Cost of the segment [low, high] along a prepared line, or a negative
    // value when an obstacle blocks it. The non-zero penalty terms are summed
    // in wire order, exactly as a pass over every wire segment would.
    double line_edge_cost(const LineCache& cache, std::size_t index, double low, double high) {
        for (const Blocker& b : cache.blockers[index])
            if (std::max(low, b.lo) < std::min(high, b.hi)) return -1.0;
        hits_.clear();
        for (const ParallelTerm& t : cache.parallel[index]) {
            const double overlap = std::max(0.0, std::min(high, t.hi) - std::max(low, t.lo));
            if (overlap > 0.0) hits_.push_back({t.order, overlap * t.weight});
        }
        const auto& crossings = cache.crossings[index];
        for (auto it = std::lower_bound(crossings.begin(), crossings.end(), CrossingTerm{low, 0});
             it != crossings.end() && it->at <= high; ++it)
            hits_.push_back({it->order, CROSSING_PENALTY});
        if (hits_.size() > 1)
            std::sort(hits_.begin(), hits_.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        double penalty = 0.0;
        for (const auto& h : hits_) penalty += h.second;
        return (high - low) + penalty;
    }

    // Edge costs are cached on the left (upper) end node of each edge, so an
    // edge is worked out once per search however often its ends are expanded.
    double row_edge(std::int32_t j, std::int32_t i_lo, std::int32_t i_hi) {
        const std::size_t node = std::size_t(i_lo) * std::size_t(ny_) + std::size_t(j);
        auto& slot = scratch_.edges[node];
        if (slot.right_stamp == scratch_.generation) return slot.right_cost;
        prepare(rows_, std::size_t(j), ys_[j], true);
        const double cost = line_edge_cost(rows_, std::size_t(j), xs_[i_lo], xs_[i_hi]);
        slot.right_stamp = scratch_.generation;
        slot.right_cost = cost;
        return cost;
    }

    double col_edge(std::int32_t i, std::int32_t j_lo, std::int32_t j_hi) {
        const std::size_t node = std::size_t(i) * std::size_t(ny_) + std::size_t(j_lo);
        auto& slot = scratch_.edges[node];
        if (slot.down_stamp == scratch_.generation) return slot.down_cost;
        prepare(cols_, std::size_t(i), xs_[i], false);
        const double cost = line_edge_cost(cols_, std::size_t(i), ys_[j_lo], ys_[j_hi]);
        slot.down_stamp = scratch_.generation;
        slot.down_cost = cost;
        return cost;
    }

    static void add_edge(double cost, std::int32_t other, const QPointF& point, Axis axis,
                         Neighbour out[4], int& n) {
        if (cost >= 0) out[n++] = {other, point, cost, axis};
    }

    std::vector<double> xs_, ys_;
    std::int32_t nx_, ny_;
    const Obstacles& obstacles_;
    std::vector<Segment> segments_;
    LineCache rows_, cols_;
    std::vector<std::uint8_t> inside_;
    std::int32_t start_ = -1, goal_ = -1;
    SearchScratch& scratch_;
    std::vector<std::pair<std::uint32_t, double>> hits_;
};

// Queue entries ordered by (priority, cost, node, axis), smallest first. Node
// index order is (x, then y); the state index node * 3 + axis therefore orders
// by node and then axis (none, horizontal, vertical).
struct QueueEntry {
    double priority;
    double cost;
    std::uint32_t state;
};

inline bool before(const QueueEntry& a, const QueueEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.state < b.state;
}

struct QueueAfter {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const { return before(b, a); }
};

// A priority queue of entries with priorities in [0, max_priority]: a row of
// buckets of equal priority width, each a small binary heap. The bucket index
// never decreases with the priority, so entries leave in exactly the order of
// a single heap, but each push and pop works on a much smaller heap. Entries
// above max_priority share the last bucket.
class BucketQueue {
public:
    void reset(double max_priority) {
        const double top = std::isfinite(max_priority) ? std::max(max_priority, 0.0) : 0.0;
        width_ = std::max(MIN_WIDTH, top / double(MAX_BUCKETS));
        count_ = std::min(MAX_BUCKETS, std::size_t(top / width_)) + 2;
        if (buckets_.size() < count_) buckets_.resize(count_);
        for (std::size_t i = 0; i < count_; ++i) buckets_[i].clear();
        lowest_ = count_;
        size_ = 0;
    }
    bool empty() const { return size_ == 0; }
    void push(const QueueEntry& e) {
        const double slot = e.priority / width_;
        const std::size_t index =
            slot >= double(count_ - 1) ? count_ - 1 : std::size_t(std::max(slot, 0.0));
        auto& bucket = buckets_[index];
        bucket.push_back(e);
        std::push_heap(bucket.begin(), bucket.end(), QueueAfter{});
        lowest_ = std::min(lowest_, index);
        ++size_;
    }
    QueueEntry pop() {
        while (buckets_[lowest_].empty()) ++lowest_;
        auto& bucket = buckets_[lowest_];
        std::pop_heap(bucket.begin(), bucket.end(), QueueAfter{});
        const QueueEntry e = bucket.back();
        bucket.pop_back();
        --size_;
        return e;
    }

private:
    static constexpr double MIN_WIDTH = 0.5;
    static constexpr std::size_t MAX_BUCKETS = 8192;
    std::vector<std::vector<QueueEntry>> buckets_;
    double width_ = 1.0;
    std::size_t count_ = 0, lowest_ = 0, size_ = 0;
};

// A lower bound of the cost still needed from `q`, reached along `axis`, to
// the goal `g`: every edge costs at least its length, and a corner is
// unavoidable when the goal is off the current line of travel.
double remaining_estimate(const QPointF& q, Axis axis, const QPointF& g) {
    const double dx = std::fabs(q.x() - g.x());
    const double dy = std::fabs(q.y() - g.y());
    const bool corner = axis == kHorizontal ? dy > 0.0
                        : axis == kVertical ? dx > 0.0
                                            : (dx > 0.0 && dy > 0.0);
    return dx + dy + (corner ? BEND_PENALTY : 0.0);
}

// One search over the lane grid from the start node to the goal node. With
// `estimate`, the queue priority is cost plus BOUND_SEARCH_WEIGHT times
// remaining_estimate (pass 1);
// otherwise it is cost plus HEURISTIC_WEIGHT times the distance to the goal,
// and states whose cost plus remaining_estimate exceeds `bound` are skipped
// (pass 2). Returns the cost of the goal state taken first and leaves that
// state in scratch.reached.
std::optional<double> run_search(LaneGrid& grid, SearchScratch& scratch, std::int32_t start_node,
                                 std::int32_t goal_node, const QPointF& g,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction, bool estimate,
                                 double bound) {
    auto state = [](std::int32_t node, Axis axis) { return std::size_t(node) * 3 + axis; };
    // The deciding pass never queues a priority above its bound; the
    // bounding pass has no bound and a wide spread, so one bucket takes all.
    thread_local BucketQueue queue;
    queue.reset(estimate ? 0.0 : bound);
    scratch.set(state(start_node, kNoAxis), 0.0, -1);
    queue.push({0.0, 0.0, std::uint32_t(state(start_node, kNoAxis))});

    Neighbour nbs[4];
    while (!queue.empty()) {
        const QueueEntry e = queue.pop();
        const std::size_t here = e.state;
        const std::int32_t node = std::int32_t(e.state / 3);
        const Axis axis = Axis(e.state % 3);
        if (e.cost > scratch.cost(here) + COST_TOLERANCE) continue;
        if (node == goal_node) {
            scratch.reached = here;
            return e.cost;
        }
        const QPointF p = grid.point(node);
        const int count = grid.neighbours(node, nbs);
        for (int k = 0; k < count; ++k) {
            const Neighbour& nb = nbs[k];
            if (nb.node == start_node) continue;
            const QPointF& q = nb.point;
            if (node == start_node && !direction_allowed(p, q, start_direction)) continue;
            if (nb.node == goal_node && !direction_allowed(p, q, end_direction)) continue;
            const double turn = (axis != kNoAxis && nb.axis != axis) ? BEND_PENALTY : 0.0;
            const double cost = e.cost + nb.cost + turn;
            const std::size_t there = state(nb.node, nb.axis);
            if (cost < scratch.cost(there) - COST_TOLERANCE) {
                const double rest = remaining_estimate(q, nb.axis, g);
                if (!estimate && cost + rest > bound) continue;
                scratch.set(there, cost, std::int32_t(here));
                const double priority =
                    estimate ? cost + BOUND_SEARCH_WEIGHT * rest
                             : cost + HEURISTIC_WEIGHT *
                                          (std::fabs(q.x() - g.x()) + std::fabs(q.y() - g.y()));
                queue.push({priority, cost, std::uint32_t(there)});
            }
        }
    }
    return std::nullopt;
}

std::optional<Route> grid_search(const QPointF& start, const QPointF& goal,
                                 const Obstacles& obstacles,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction,
                                 const Routes& routes) {
    std::vector<double> xs{start.x(),
                           goal.x(),
                           (start.x() + goal.x()) / 2,
                           start.x() - ENDPOINT_LANE_OFFSET,
                           start.x() + ENDPOINT_LANE_OFFSET,
                           goal.x() - ENDPOINT_LANE_OFFSET,
                           goal.x() + ENDPOINT_LANE_OFFSET};
    std::vector<double> ys{start.y(),
                           goal.y(),
                           (start.y() + goal.y()) / 2,
                           start.y() - ENDPOINT_LANE_OFFSET,
                           start.y() + ENDPOINT_LANE_OFFSET,
                           goal.y() - ENDPOINT_LANE_OFFSET,
                           goal.y() + ENDPOINT_LANE_OFFSET};
    for (const Route& route : routes)
        for (qsizetype i = 0; i + 1 < route.size(); ++i) {
            const QPointF& first = route[i];
            if (std::fabs(first.x() - route[i + 1].x()) < SAME_COORD) {
                xs.push_back(first.x() - WIRE_LANE_OFFSET);
                xs.push_back(first.x() + WIRE_LANE_OFFSET);
            } else {
                ys.push_back(first.y() - WIRE_LANE_OFFSET);
                ys.push_back(first.y() + WIRE_LANE_OFFSET);
            }
        }
    for (const QRectF& r : obstacles) {
        xs.push_back(r.x() - LANE_CLEARANCE);
        xs.push_back(r.x() + r.width() + LANE_CLEARANCE);
        ys.push_back(r.y() - LANE_CLEARANCE);
        ys.push_back(r.y() + r.height() + LANE_CLEARANCE);
    }
    for (double& v : xs) v = round3(v);
    for (double& v : ys) v = round3(v);
    // A malformed obstacle or wire must not poison the lane order.
    auto not_finite = [](double v) { return !std::isfinite(v); };
    xs.erase(std::remove_if(xs.begin(), xs.end(), not_finite), xs.end());
    ys.erase(std::remove_if(ys.begin(), ys.end(), not_finite), ys.end());

    xs = sorted_unique(std::move(xs));
    ys = sorted_unique(std::move(ys));
    // A grid beyond any drawable diagram (thousands of wires) would take
    // gigabytes; such input gets the fall-back route instead.
    if (double(xs.size()) * double(ys.size()) > double(MAX_GRID_NODES)) return std::nullopt;

    // Buffers are kept per thread between calls; a very large grid gets its
    // own, released on return, so that one huge diagram does not pin memory.
    thread_local SearchScratch shared_scratch;
    SearchScratch large_scratch;
    SearchScratch& scratch =
        xs.size() * ys.size() > KEEP_SCRATCH_NODES ? large_scratch : shared_scratch;
    LaneGrid grid(std::move(xs), std::move(ys), obstacles, routes, scratch);
    const QPointF s = round3(start), g = round3(goal);
    const std::int32_t start_node = grid.node_of(s.x(), s.y());
    const std::int32_t goal_node = grid.node_of(g.x(), g.y());
    grid.set_ends(start_node, goal_node);

    // Pass 1, a weighted A* search on a lower bound of the remaining cost
    // (length still to go plus a corner when one is unavoidable), quickly
    // finds some route; its cost bounds the best one from above. Pass 2 is the
    // search that decides the route; it skips states whose cost plus that lower
    // bound exceeds the bound. Such states lie on no route as cheap as the
    // one it returns, so skipping them changes neither the labels along that
    // route nor the order in which the remaining states leave the queue.
    const std::optional<double> best_cost =
        run_search(grid, scratch, start_node, goal_node, g, start_direction, end_direction, true,
                   std::numeric_limits<double>::infinity());
    if (!best_cost) return std::nullopt;
    scratch.new_pass();
    const double bound = *best_cost + PRUNE_MARGIN * (1.0 + *best_cost);
    const std::optional<double> found = run_search(grid, scratch, start_node, goal_node, g,
                                                   start_direction, end_direction, false, bound);
    if (!found) return std::nullopt;  // cannot happen: the bound admits the best route

    Route path;
    const std::size_t reached = scratch.reached;
    for (std::int64_t st = std::int64_t(reached); st >= 0;
         st = scratch.states[std::size_t(st)].pred)
        path.push_back(grid.point(std::int32_t(st / 3)));
    std::reverse(path.begin(), path.end());
    return simplify_orthogonal(path);
}

Route fallback_route(const QPointF& start, const QPointF& goal, const Obstacles& obstacles,
                     const std::optional<QPointF>& start_direction,
                     const std::optional<QPointF>& end_direction) {
    QVector<Route> candidates{
        {start, QPointF(goal.x(), start.y()), goal},
        {start, QPointF(start.x(), goal.y()), goal},
    };
    if (!obstacles.isEmpty()) {
        double top = obstacles.front().y(), bottom = top + obstacles.front().height();
        double left = obstacles.front().x(), right = left + obstacles.front().width();
        for (const QRectF& r : obstacles) {
            top = std::min(top, r.y());
            bottom = std::max(bottom, r.y() + r.height());
            left = std::min(left, r.x());
            right = std::max(right, r.x() + r.width());
        }
        const double top_lane = top - OUTSIDE_LANE_MARGIN;
        const double bottom_lane = bottom + OUTSIDE_LANE_MARGIN;
        const double left_lane = left - OUTSIDE_LANE_MARGIN;
        const double right_lane = right + OUTSIDE_LANE_MARGIN;
        candidates.push_back(
            {start, QPointF(start.x(), top_lane), QPointF(goal.x(), top_lane), goal});
        candidates.push_back(
            {start, QPointF(start.x(), bottom_lane), QPointF(goal.x(), bottom_lane), goal});
        candidates.push_back(
            {start, QPointF(left_lane, start.y()), QPointF(left_lane, goal.y()), goal});
        candidates.push_back(
            {start, QPointF(right_lane, start.y()), QPointF(right_lane, goal.y()), goal});
    }
    for (const Route& candidate : candidates) {
        const Route cleaned = simplify_orthogonal(candidate);
        if (cleaned.size() < 2) continue;
        if (!direction_allowed(cleaned[0], cleaned[1], start_direction)) continue;
        const qsizetype n = cleaned.size();
        if (!direction_allowed(cleaned[n - 2], cleaned[n - 1], end_direction)) continue;
        bool clear = true;
        for (qsizetype i = 0; clear && i + 1 < n; ++i)
            clear = segment_clear(cleaned[i], cleaned[i + 1], obstacles);
        if (clear) return cleaned;
    }
    return simplify_orthogonal(candidates.front());
}

}  // namespace

Route orthogonal_visibility_route(const QPointF& start, const QPointF& goal,
                                  const Obstacles& obstacles,
                                  std::optional<QPointF> start_direction,
                                  std::optional<QPointF> end_direction, const Routes& routes) {
    const bool finite_ends = std::isfinite(start.x()) && std::isfinite(start.y()) &&
                             std::isfinite(goal.x()) && std::isfinite(goal.y());
    if (!finite_ends) return {start, goal};
    if (segment_clear(start, goal, obstacles) && direction_allowed(start, goal, start_direction) &&
        direction_allowed(start, goal, end_direction) && wire_penalty(start, goal, routes) == 0.0)
        return {start, goal};
    if (auto found = grid_search(start, goal, obstacles, start_direction, end_direction, routes))
        return *found;
    return fallback_route(start, goal, obstacles, start_direction, end_direction);
}

}  // namespace corvale::routing
