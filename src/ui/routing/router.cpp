// The search of the wire router over its lane grid, and the fall-back routes.

#include "ui/routing/router.h"

#include "ui/routing/lane_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace corvale::routing {
namespace {

using namespace detail;

constexpr double COST_TOLERANCE = 1e-09;
constexpr double DIRECTION_TOLERANCE = 1e-06;
constexpr std::size_t MAX_GRID_NODES = 4'000'000;
constexpr std::size_t KEEP_SCRATCH_NODES = 500'000;
// Existing wire segments allowed per distinct obstacle (at least
// MIN_COUNTED_OBSTACLES counted). A drawn plant has a few wires per
// component and stays far below; only components piled on one spot (from a
// script or a damaged file) pass it, where every further wire would search a
// grid growing with the square of the pile. Such wires get the fall-back route.
constexpr std::size_t WIRE_SEGMENTS_PER_OBSTACLE = 64;
constexpr std::size_t MIN_COUNTED_OBSTACLES = 4;
// Relative slack of the bound used to skip states in the deciding search.
constexpr double PRUNE_MARGIN = 1e-6;

bool direction_allowed(const QPointF& a, const QPointF& b,
                       const std::optional<QPointF>& direction) {
    if (!direction) return true;
    const double dot = (b.x() - a.x()) * direction->x() + (b.y() - a.y()) * direction->y();
    return dot >= -DIRECTION_TOLERANCE;
}

// Entries of the deciding search's queue, ordered by (priority, cost, node,
// axis), smallest first. Node index order is (x, then y); the state index
// node * 3 + axis therefore orders by node and then axis (none, horizontal,
// vertical). `column` is the node's x lane index, carried along so that no
// step divides by the column length.
struct QueueEntry {
    double priority;
    double cost;
    std::uint32_t state;
    std::int32_t column;
};

struct QueueAfter {
    // True when `a` leaves the queue after `b`.
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        if (a.priority != b.priority) return b.priority < a.priority;
        if (a.cost != b.cost) return b.cost < a.cost;
        return b.state < a.state;
    }
};

// A priority queue of entries with priorities in [0, max_priority]: a row of
// buckets of equal priority width, each a small binary heap. The bucket index
// never decreases with the priority, so entries leave in exactly the order of
// a single heap, but each push and pop works on a much smaller heap. Entries
// above max_priority share the last bucket, those below min_priority the
// first.
class BucketQueue {
public:
    void reset(double max_priority, double min_priority = 0.0) {
        // Only buckets up to the highest one used since the last reset hold
        // anything.
        for (std::size_t i = 0; i < used_; ++i) buckets_[i].clear();
        base_ = std::isfinite(min_priority) ? min_priority : 0.0;
        const double top =
            std::isfinite(max_priority) ? std::max(max_priority - base_, 0.0) : 0.0;
        width_ = std::max(MIN_WIDTH, top / double(MAX_BUCKETS));
        count_ = std::min(MAX_BUCKETS, std::size_t(top / width_)) + 2;
        if (buckets_.size() < count_) buckets_.resize(count_);
        lowest_ = count_;
        used_ = 0;
        size_ = 0;
    }
    bool empty() const { return size_ == 0; }
    void push(const QueueEntry& e) {
        const double slot = (e.priority - base_) / width_;
        std::size_t index = count_ - 1;  // also for a priority that is not a number
        if (slot < double(count_ - 1)) index = slot > 0.0 ? std::size_t(slot) : 0;
        auto& bucket = buckets_[index];
        bucket.push_back(e);
        std::push_heap(bucket.begin(), bucket.end(), QueueAfter{});
        lowest_ = std::min(lowest_, index);
        used_ = std::max(used_, index + 1);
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
    static constexpr double MIN_WIDTH = 8.0;
    static constexpr std::size_t MAX_BUCKETS = 8192;
    std::vector<std::vector<QueueEntry>> buckets_;
    double width_ = 1.0, base_ = 0.0;
    std::size_t count_ = 0, lowest_ = 0, used_ = 0, size_ = 0;
};

// The bounding search's queue: entries fall into buckets of unit width by
// priority and leave bucket by bucket, the last pushed first within one. The
// bounding search works out costs to the goal, not a route, so it needs no
// order within a bucket: a state improved by another of its bucket is simply
// queued again there, and once a bucket is empty every state whose final
// priority lies in it holds its final cost (the estimate is consistent, so no
// later bucket improves it). Priorities beyond the window of buckets wait in
// an overflow list until the window moves up to them.
class LabelBuckets {
public:
    struct Entry {
        std::uint32_t state;
        std::int32_t column;
    };
    void reset(double first) {
        // A search that stopped early leaves entries anywhere in the window.
        if (heads_.size() < WINDOW) heads_.resize(WINDOW, Head{});
        for (Head& head : heads_)
            if (head.chunk != NONE) release(head);
        overflow_.clear();
        base_ = first;
        current_ = 0;
        current_slot_ = 0.0;
    }
    CORVALE_ROUTING_INLINE void push(double priority, const Entry& e) {
        const double slot = priority - base_;
        if (slot >= double(WINDOW)) {
            overflow_.push_back({priority, e});
            return;
        }
        // (A priority a rounding below the current bucket's goes into it.)
        const auto index = std::size_t(std::int64_t(std::max(slot, current_slot_)));
        Head& head = heads_[index];
        if (head.count == CHUNK) add_chunk(head);
        chunks_[head.chunk].entries[head.count++] = e;
    }
    // The next entry of the current bucket, if it has any.
    CORVALE_ROUTING_INLINE bool pop(Entry& e) {
        Head& head = heads_[current_];
        if (head.chunk == NONE) return false;
        Chunk& chunk = chunks_[head.chunk];
        e = chunk.entries[--head.count];
        if (head.count == 0) {
            // The chunk below is full.
            const std::uint32_t done = head.chunk;
            head.chunk = chunk.next;
            head.count = CHUNK;
            chunk.next = free_;
            free_ = done;
        }
        return true;
    }
    // Moves on to the next bucket that holds anything; false when none does.
    bool next_bucket() {
        for (;;) {
            while (++current_ < WINDOW)
                if (heads_[current_].chunk != NONE) {
                    current_slot_ = double(current_);
                    return true;
                }
            if (overflow_.empty()) return false;
            // Move the window up to the lowest waiting priority.
            double lowest = overflow_.front().first;
            for (const auto& [priority, entry] : overflow_) lowest = std::min(lowest, priority);
            base_ = lowest;
            current_ = 0;
            current_slot_ = 0.0;
            std::vector<std::pair<double, Entry>> waiting;
            waiting.swap(overflow_);
            for (const auto& [priority, entry] : waiting) push(priority, entry);
            if (heads_[0].chunk != NONE) return true;
            current_ = std::size_t(-1);  // wraps to 0 in the loop above
        }
    }
    // The lowest priority the current bucket can hold.
    double floor() const { return base_ + double(current_); }

private:
    // Each bucket is a stack of chunks of entries, the top one filled up to
    // `count`, those below full. Emptied chunks go to a free list and are
    // the first taken again, so the entries pushed are mostly written to
    // memory that is still in the cache.
    static constexpr std::uint32_t CHUNK = 31;
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    struct alignas(64) Chunk {
        Entry entries[CHUNK];
        std::uint32_t next;  // the chunk below, or the next free one
    };
    struct Head {
        std::uint32_t chunk = NONE;
        std::uint32_t count = CHUNK;  // an empty bucket has no room
    };
    CORVALE_ROUTING_COLD void add_chunk(Head& head) {
        std::uint32_t chunk = free_;
        if (chunk != NONE) {
            free_ = chunks_[chunk].next;
        } else {
            chunk = std::uint32_t(chunks_.size());
            chunks_.emplace_back();
        }
        chunks_[chunk].next = head.chunk;
        head.chunk = chunk;
        head.count = 0;
    }
    void release(Head& head) {
        while (head.chunk != NONE) {
            const std::uint32_t done = head.chunk;
            head.chunk = chunks_[done].next;
            chunks_[done].next = free_;
            free_ = done;
        }
        head.count = CHUNK;
    }

    static constexpr std::size_t WINDOW = 4096;
    std::vector<Head> heads_;
    std::vector<Chunk> chunks_;
    std::uint32_t free_ = NONE;
    std::vector<std::pair<double, Entry>> overflow_;
    double base_ = 0.0;
    std::size_t current_ = 0;
    double current_slot_ = 0.0;  // the current bucket's index as a number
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

// Pass 1: a search from the goal back to the start that works out, for every
// state (node, axis it was reached along) that can lie on a route within the
// bound, the exact cost still needed from there to the goal. It takes states
// bucket by bucket of that cost plus the straight-line distance from the
// start, a consistent lower bound of the way before the state, so once the
// bucket holding a start state is done that state's cost is the cost of the
// best route, and once the buckets pass the bound every state with cost to
// the goal plus distance from the start within the bound is final. A state
// left open cannot lie on a route within the bound: the way to it is at least
// that distance. Only these costs come out of this pass, never a route, so
// the order within a bucket does not matter. Edge costs are symmetric, so the
// costs are those of the forward edges; the direction rules apply to the
// edges out of the start and into the goal as in the forward search.
class BoundSearch {
public:
    BoundSearch(LaneGrid& grid, SearchScratch& scratch, std::int32_t start_node, std::int32_t goal_node,
                const std::optional<QPointF>& start_direction, const std::optional<QPointF>& end_direction)
        : grid_(grid),
          start_node_(start_node),
          goal_node_(goal_node),
          start_direction_(start_direction),
          end_direction_(end_direction),
          queue_(queue_of_this_thread()),
          work_(scratch.work),
          ny_(grid.ny()) {
        for (int axis = 0; axis < 2; ++axis) {
            marks_[axis] = scratch.marks[axis].data();
            rests_[axis] = scratch.rests[axis].data();
        }
        const QPointF s = grid.point(start_node), g = grid.point(goal_node);
        // A lower bound of the way from the start to the node in lanes (i, j),
        // reached along `axis`: its length, and a corner unless the node lies
        // on the line through the start along `axis`. (Where it lies on the
        // line across it, two corners are needed; counting one keeps the
        // estimate consistent with the corner step.) Each lane's distance from
        // the start's lanes, and the same with a corner where it is not zero,
        // are worked out once. (How the terms are grouped changes only the
        // last bits of a priority: which bucket a state waits in, never a
        // cost.)
        thread_local std::vector<std::array<double, 2>> dxs, dys;
        dxs.resize(std::size_t(grid.nx()));
        dys.resize(std::size_t(grid.ny()));
        auto distances = [](double d) {
            return std::array<double, 2>{d, d + (d > 0.0 ? BEND_PENALTY : 0.0)};
        };
        for (std::int32_t i = 0; i < grid.nx(); ++i) dxs[std::size_t(i)] = distances(std::fabs(grid.x(i) - s.x()));
        for (std::int32_t j = 0; j < grid.ny(); ++j) dys[std::size_t(j)] = distances(std::fabs(grid.y(j) - s.y()));
        dxs_ = dxs.data();
        dys_ = dys.data();
        // Every priority is at least the first one (the estimate is consistent).
        first_ = remaining_estimate(s, kNoAxis, g);
    }

    // Runs the search. Returns the cost of the best route; `bound` receives
    // it plus the slack.
    std::optional<double> run(double& bound) {
        queue_.reset(first_);
        const std::int32_t goal_column = grid_.column(goal_node_);
        const std::int32_t goal_row = goal_node_ - goal_column * ny_;
        offer<kHorizontal>(goal_node_, goal_column, goal_row, 0.0);
        offer<kVertical>(goal_node_, goal_column, goal_row, 0.0);
        LabelBuckets::Entry e;
        for (;;) {
            if (queue_.pop(e)) {
                const std::int32_t node = std::int32_t(e.state >> 2);
                if ((e.state & 3) == kHorizontal)
                    close<kHorizontal>(node, e.column);
                else
                    close<kVertical>(node, e.column);
                continue;
            }
            // The bucket is done: its states hold their final costs, and so
            // does a start state taken from it.
            if (start_cost_ < std::numeric_limits<double>::infinity())
                bound_ = std::min(bound_, start_cost_ + PRUNE_MARGIN * (1.0 + start_cost_));
            if (!queue_.next_bucket() || queue_.floor() > bound_) break;
        }
        bound = std::numeric_limits<double>::infinity();
        if (!(start_cost_ < std::numeric_limits<double>::infinity())) return std::nullopt;
        bound = start_cost_ + PRUNE_MARGIN * (1.0 + start_cost_);
        return start_cost_;
    }

private:
    static LabelBuckets& queue_of_this_thread() {
        thread_local LabelBuckets queue;
        return queue;
    }

    // Offers the cost `rest` to the state of the node in lanes (column,
    // row) reached along `axis`. Queue entries name the state node * 4 +
    // axis.
    template <Axis axis>
    CORVALE_ROUTING_INLINE void offer(std::int32_t node, std::int32_t column, std::int32_t row, double rest) {
        std::uint8_t& mark = marks_[axis - 1][std::size_t(node)];
        double& slot = rests_[axis - 1][std::size_t(node)];
        if ((mark & SearchScratch::REST_KNOWN) && !(rest < slot)) return;
        const double priority = rest + from_start<axis>(column, row);
        // A cost beyond all measure (from coordinates near the largest
        // double) leads nowhere a route could go.
        if (!std::isfinite(priority)) return;
        slot = rest;
        mark = std::uint8_t((mark | SearchScratch::REST_KNOWN) & ~SearchScratch::REST_CLOSED);
        queue_.push(priority, {std::uint32_t(std::size_t(node) * 4 + axis), column});
    }

    template <Axis axis>
    CORVALE_ROUTING_INLINE double from_start(std::int32_t i, std::int32_t j) const {
        return axis == kHorizontal ? dxs_[std::size_t(i)][0] + dys_[std::size_t(j)][1]
                                   : dxs_[std::size_t(i)][1] + dys_[std::size_t(j)][0];
    }

    // Closes the state of `node` (in x lane `i`) reached along `axis`, unless
    // it is closed already, and offers its cost on: reached along the other
    // axis, the node goes on along `axis` after a corner; a neighbour along
    // `axis` goes on to it straight (the start is left without a corner).
    template <Axis axis>
    CORVALE_ROUTING_INLINE void close(std::int32_t node, std::int32_t i) {
        std::uint8_t* const marks = marks_[axis - 1];
        double* const rests = rests_[axis - 1];
        std::uint8_t& mark = marks[std::size_t(node)];
        // A state's latest (lowest) cost leaves the queue first: a lower
        // cost falls into an earlier bucket or, in the same one, on top.
        // Later entries of a closed state are stale.
        if (mark & SearchScratch::REST_CLOSED) return;
        mark |= SearchScratch::REST_CLOSED;
        const double cost = rests[std::size_t(node)];
        if (node == start_node_) {
            start_cost_ = std::min(start_cost_, cost);
            return;  // no route passes through its start
        }
        constexpr Axis other = axis == kHorizontal ? kVertical : kHorizontal;
        const std::int32_t j = node - i * ny_;
        offer<other>(node, i, j, cost + BEND_PENALTY);
        const bool from_goal = node == goal_node_;
        grid_.each_neighbour_along(
            node, i, j, axis, work_,
            [&](std::int32_t next, std::int32_t k, std::int32_t l, double edge) CORVALE_ROUTING_INLINE {
                if (marks[std::size_t(next)] & SearchScratch::END) {
                    if (next == goal_node_) return;
                    // (The start lies at no distance from itself.)
                    if (!direction_allowed(grid_.point(next, k), grid_.point(node, i), start_direction_))
                        return;
                }
                if (from_goal && !direction_allowed(grid_.point(next, k), grid_.point(node, i), end_direction_))
                    return;
                offer<axis>(next, k, l, cost + edge);
            },
            // A neighbour that already costs no more than this state plus
            // the edge's length needs no edge cost: the way through this
            // state costs at least as much. (The edge's cost is its length
            // plus penalties that are not negative, and rounding keeps the
            // order of sums.)
            [&](std::int32_t next, double length) CORVALE_ROUTING_INLINE {
                return !(marks[std::size_t(next)] & SearchScratch::REST_KNOWN) || cost + length < rests[std::size_t(next)];
            });
    }

    LaneGrid& grid_;
    const std::int32_t start_node_, goal_node_;
    const std::optional<QPointF>& start_direction_;
    const std::optional<QPointF>& end_direction_;
    LabelBuckets& queue_;
    EdgeWork& work_;
    const std::int32_t ny_;
    std::uint8_t* marks_[2];
    double* rests_[2];
    const std::array<double, 2>* dxs_ = nullptr;
    const std::array<double, 2>* dys_ = nullptr;
    double first_ = 0.0;
    double bound_ = std::numeric_limits<double>::infinity();
    double start_cost_ = std::numeric_limits<double>::infinity();
};

// Pass 2, the search that decides the route, from the start node to the goal
// node. The queue priority is cost plus HEURISTIC_WEIGHT times the distance
// to the goal; states whose cost plus their cost to the goal (from pass 1)
// exceeds `bound` are skipped. Returns the cost of the goal state taken first
// and leaves that state in scratch.reached.
std::optional<double> run_search(LaneGrid& grid, SearchScratch& scratch, std::int32_t start_node,
                                 std::int32_t goal_node, const QPointF& g,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction, double bound) {
    auto state = [](std::int32_t node, Axis axis) { return std::size_t(node) * 3 + axis; };
    // No priority above the bound is ever queued.
    thread_local BucketQueue queue;
    queue.reset(bound);
    scratch.set(state(start_node, kNoAxis), 0.0, -1);
    queue.push({0.0, 0.0, std::uint32_t(state(start_node, kNoAxis)), grid.column(start_node)});

    EdgeWork& work = scratch.work;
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
        const QPointF p = grid.point(node, e.column);
        // The neighbours whose state (reached along the edge) the bounding
        // search closed, in the order left, right, upper, lower: no route
        // within the bound passes any other.
        auto step = [&]<Axis along>(std::int32_t next, std::int32_t k, std::int32_t l, double edge) CORVALE_ROUTING_INLINE {
            if (next == start_node) return;
            const QPointF q(grid.x(k), grid.y(l));
            if (node == start_node && !direction_allowed(p, q, start_direction)) return;
            if (next == goal_node && !direction_allowed(p, q, end_direction)) return;
            const double turn = (axis != kNoAxis && along != axis) ? BEND_PENALTY : 0.0;
            const double cost = e.cost + edge + turn;
            const std::size_t there = state(next, along);
            if (cost < scratch.cost(there) - COST_TOLERANCE) {
                const double rest =
                    std::max(remaining_estimate(q, along, g), scratch.closed_rest(std::size_t(next), along));
                if (cost + rest > bound) return;
                scratch.set(there, cost, std::int32_t(here));
                const double priority =
                    cost + HEURISTIC_WEIGHT * (std::fabs(q.x() - g.x()) + std::fabs(q.y() - g.y()));
                queue.push({priority, cost, std::uint32_t(there), k});
            }
        };
        const std::int32_t j = node - e.column * grid.ny();
        auto steps_along = [&]<Axis along>() CORVALE_ROUTING_INLINE {
            grid.each_neighbour_along(
                node, e.column, j, along, work,
                [&](std::int32_t next, std::int32_t k, std::int32_t l, double edge)
                    CORVALE_ROUTING_INLINE { step.template operator()<along>(next, k, l, edge); },
                [&](std::int32_t next, double) CORVALE_ROUTING_INLINE {
                    return (scratch.marks[along - 1][std::size_t(next)] & SearchScratch::REST_CLOSED) != 0;
                });
        };
        steps_along.template operator()<kHorizontal>();
        steps_along.template operator()<kVertical>();
    }
    return std::nullopt;
}

// The obstacles without repeats (the first of equal rectangles is kept).
Obstacles distinct(const Obstacles& obstacles) {
    // Rectangles with a coordinate that is not a number have no order; they
    // are all kept.
    std::vector<std::size_t> order;
    order.reserve(std::size_t(obstacles.size()));
    for (qsizetype i = 0; i < obstacles.size(); ++i) {
        const QRectF& r = obstacles[i];
        if (!std::isnan(r.x()) && !std::isnan(r.y()) && !std::isnan(r.width()) && !std::isnan(r.height()))
            order.push_back(std::size_t(i));
    }
    auto key = [&](std::size_t i) {
        const QRectF& r = obstacles[qsizetype(i)];
        return std::array<double, 4>{r.x(), r.y(), r.width(), r.height()};
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::uint8_t> repeat(std::size_t(obstacles.size()), 0);
    for (std::size_t k = 1; k < order.size(); ++k)
        if (key(order[k]) == key(order[k - 1])) repeat[order[k]] = 1;
    Obstacles out;
    out.reserve(obstacles.size());
    for (std::size_t i = 0; i < repeat.size(); ++i)
        if (!repeat[i]) out.push_back(obstacles[qsizetype(i)]);
    return out;
}

// Rounded, finite, sorted lanes without repeats.
void tidy_lanes(std::vector<double>& lanes) {
    for (double& v : lanes) v = round3(v);
    // A malformed obstacle or wire must not poison the lane order.
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(), [](double v) { return !std::isfinite(v); }),
                lanes.end());
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
}

// The union of three sorted lane lists, without repeats.
std::vector<double> merged_lanes(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& c) {
    thread_local std::vector<double> ab;
    ab.resize(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), ab.begin());
    std::vector<double> out(ab.size() + c.size());
    std::merge(ab.begin(), ab.end(), c.begin(), c.end(), out.begin());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<Route> grid_search(const QPointF& start, const QPointF& goal, PassIndex& pass,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction,
                                 const Routes& routes) {
    pass.sync(routes);
    if (pass.segments >
        WIRE_SEGMENTS_PER_OBSTACLE * std::max(MIN_COUNTED_OBSTACLES, std::size_t(pass.blocking.size())))
        return std::nullopt;
    // The lanes through the two ends, between them and a little to each side.
    auto end_lanes = [](double a, double b) {
        std::vector<double> lanes{a,
                                  b,
                                  (a + b) / 2,
                                  a - ENDPOINT_LANE_OFFSET,
                                  a + ENDPOINT_LANE_OFFSET,
                                  b - ENDPOINT_LANE_OFFSET,
                                  b + ENDPOINT_LANE_OFFSET};
        tidy_lanes(lanes);
        return lanes;
    };
    const std::vector<double> end_xs = end_lanes(start.x(), goal.x());
    const std::vector<double> end_ys = end_lanes(start.y(), goal.y());
    std::vector<double> xs = merged_lanes(pass.obstacle_xs, pass.wire_xs, end_xs);
    std::vector<double> ys = merged_lanes(pass.obstacle_ys, pass.wire_ys, end_ys);
    // A grid beyond any drawable diagram (thousands of wires) would take
    // gigabytes; such input gets the fall-back route instead.
    if (double(xs.size()) * double(ys.size()) > double(MAX_GRID_NODES)) return std::nullopt;

    // Buffers are kept per thread between calls; a very large grid gets its
    // own, released on return, so that one huge diagram does not pin memory.
    thread_local SearchScratch shared_scratch;
    SearchScratch large_scratch;
    SearchScratch& scratch =
        xs.size() * ys.size() > KEEP_SCRATCH_NODES ? large_scratch : shared_scratch;
    LaneGrid grid(std::move(xs), std::move(ys), pass, scratch);
    const QPointF s = round3(start), g = round3(goal);
    const std::int32_t start_node = grid.node_of(s.x(), s.y());
    const std::int32_t goal_node = grid.node_of(g.x(), g.y());
    grid.set_ends(start_node, goal_node);

    // Pass 1 finds the cost of the best route and the cost to the goal from
    // every state that can lie on a route that cheap. Pass 2 is the search
    // that decides the route; it skips states whose cost plus that cost to
    // the goal exceeds the best cost (with a little slack). Such states lie on
    // no route as cheap as the one it returns, so skipping them changes
    // neither the labels along that route nor the order in which the
    // remaining states leave the queue.
    double bound = 0.0;
    BoundSearch bounding(grid, scratch, start_node, goal_node, start_direction, end_direction);
    const std::optional<double> best = bounding.run(bound);
    if (!best) return std::nullopt;
    scratch.new_pass();
    const std::optional<double> found =
        run_search(grid, scratch, start_node, goal_node, g, start_direction, end_direction, bound);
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

namespace detail {

PassIndex::PassIndex(const Obstacles& given) : obstacles(given), blocking(distinct(given)) {
    for (const QRectF& r : obstacles) {
        obstacle_xs.push_back(r.x() - LANE_CLEARANCE);
        obstacle_xs.push_back(r.x() + r.width() + LANE_CLEARANCE);
        obstacle_ys.push_back(r.y() - LANE_CLEARANCE);
        obstacle_ys.push_back(r.y() + r.height() + LANE_CLEARANCE);
    }
    tidy_lanes(obstacle_xs);
    tidy_lanes(obstacle_ys);
    for (const QRectF& r : blocking) {
        const double left = r.x(), top = r.y();
        const double right = left + r.width(), bottom = top + r.height();
        // An empty or malformed interval holds no line.
        if (top + EPS < bottom - EPS)
            rows.spans.push_back({top + EPS, bottom - EPS, {left + EPS, right - EPS}});
        if (left + EPS < right - EPS)
            cols.spans.push_back({left + EPS, right - EPS, {top + EPS, bottom - EPS}});
    }
    for (std::uint32_t k = 0; k < std::uint32_t(blocking.size()); ++k) {
        const QRectF& r = blocking[qsizetype(k)];
        const double shrunk[4] = {r.x() + EPS, r.x() + r.width() - EPS, r.y() + EPS,
                                  r.y() + r.height() - EPS};
        if (std::isnan(shrunk[0]) || std::isnan(shrunk[1]) || std::isnan(shrunk[2]) || std::isnan(shrunk[3])) {
            unordered.push_back(k);
            continue;
        }
        for (int side = 0; side < 4; ++side) edges[side].push_back({shrunk[side], k});
    }
    for (auto& list : edges) std::sort(list.begin(), list.end());
    // Cells over the range the obstacles span, about one per obstacle.
    for (LineIndex* index : {&rows, &cols}) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const LineIndex::Span& span : index->spans) {
            if (std::isfinite(span.lo)) lo = std::min(lo, span.lo);
            if (std::isfinite(span.hi)) hi = std::max(hi, span.hi);
        }
        const std::size_t count = lo < hi ? std::min<std::size_t>(index->spans.size(), 1024) : 1;
        index->span_cells.shape(lo < hi ? lo : 0.0, lo < hi ? hi : 1.0, count);
        index->crossing_cells.shape(lo < hi ? lo : 0.0, lo < hi ? hi : 1.0, count);
        for (std::uint32_t k = 0; k < index->spans.size(); ++k)
            index->span_cells.add(index->spans[k].lo, index->spans[k].hi, k);
    }
}

namespace {

// Exactly the same points (QPointF's own comparison allows a small
// difference, which would leave the index describing other wires). A copy
// of the same route shares its points and is recognised at once.
bool same_points(const Route& a, const Route& b) {
    if (a.size() != b.size()) return false;
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i].x() == b[i].x() && a[i].y() == b[i].y())) return false;
    return true;
}

}  // namespace

void PassIndex::sync(const Routes& routes) {
    bool prefix = indexed.size() <= routes.size();
    for (qsizetype k = 0; prefix && k < indexed.size(); ++k) prefix = same_points(indexed[k], routes[k]);
    if (!prefix) {
        indexed.clear();
        wire_xs.clear();
        wire_ys.clear();
        for (LineIndex* index : {&rows, &cols}) index->forget_wires();
        segments = 0;
    }
    for (qsizetype k = indexed.size(); k < routes.size(); ++k) add_route(routes[k]);
}

namespace {

// Files the segment first-second, the `order`-th of all wire segments, under
// the lines of one orientation (`horizontal_line`: rows, which hold
// horizontal segments at y = value; otherwise columns). The parallel
// segments stay sorted by position and then order.
void file_segment(LineIndex& index, bool horizontal_line, const QPointF& first, const QPointF& second,
                  std::uint32_t order) {
    auto own = [horizontal_line](const QPointF& p) { return horizontal_line ? p.x() : p.y(); };
    auto cross = [horizontal_line](const QPointF& p) { return horizontal_line ? p.y() : p.x(); };
    if (std::fabs(cross(first) - cross(second)) < SAME_COORD) {
        // A position that is not finite is never within reach of a line.
        if (!std::isfinite(cross(first))) return;
        const LineIndex::Parallel term{cross(first), order, std::min(own(first), own(second)),
                                       std::max(own(first), own(second))};
        index.parallel.push_back(term);
    } else {
        const double c_lo = std::min(cross(first), cross(second));
        const double c_hi = std::max(cross(first), cross(second));
        // A crossing at a non-finite position counts nowhere; leaving it out
        // also keeps the order well defined.
        if (!(c_lo < c_hi) || !std::isfinite(own(first))) return;
        // Each cell keeps its crossings sorted by position (and then order,
        // which only grows), so a line's crossings come out sorted.
        const auto k = std::uint32_t(index.crossings.size());
        index.crossings.push_back({c_lo, c_hi, own(first), order});
        const double at = own(first);
        auto& cells = index.crossing_cells;
        auto file = [&](std::vector<std::uint32_t>& members) {
            members.insert(std::upper_bound(members.begin(), members.end(), at,
                                            [&index](double v, std::uint32_t m) { return v < index.crossings[m].at; }),
                           k);
        };
        if (cells.is_wide(c_lo, c_hi)) {
            file(cells.wide);
            return;
        }
        for (std::size_t c = cells.cell(c_lo), last = cells.cell(c_hi); c <= last; ++c) file(cells.members[c]);
    }
}

// Inserts rounded, finite lanes into a sorted list.
void insert_lanes(std::vector<double>& lanes, double a, double b) {
    for (double v : {round3(a), round3(b)})
        if (std::isfinite(v)) lanes.insert(std::upper_bound(lanes.begin(), lanes.end(), v), v);
}

}  // namespace

void PassIndex::add_route(const Route& route) {
    indexed.push_back(route);
    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF& first = route[i];
        const QPointF& second = route[i + 1];
        if (std::fabs(first.x() - second.x()) < SAME_COORD)
            insert_lanes(wire_xs, first.x() - WIRE_LANE_OFFSET, first.x() + WIRE_LANE_OFFSET);
        else
            insert_lanes(wire_ys, first.y() - WIRE_LANE_OFFSET, first.y() + WIRE_LANE_OFFSET);
        file_segment(rows, true, first, second, segments);
        file_segment(cols, false, first, second, segments);
        ++segments;
    }
}

}  // namespace detail

namespace {

// The straight two-point answer, when it is clear, allowed and free of
// penalty.
bool direct(const QPointF& start, const QPointF& goal, const Obstacles& obstacles,
            const std::optional<QPointF>& start_direction, const std::optional<QPointF>& end_direction,
            const Routes& routes) {
    return segment_clear(start, goal, obstacles) && direction_allowed(start, goal, start_direction) &&
           direction_allowed(start, goal, end_direction) && wire_penalty(start, goal, routes) == 0.0;
}

bool finite_ends(const QPointF& start, const QPointF& goal) {
    return std::isfinite(start.x()) && std::isfinite(start.y()) && std::isfinite(goal.x()) &&
           std::isfinite(goal.y());
}

// The route of a wire that is not direct; `pass` holds the obstacles.
Route searched_route(PassIndex& pass, const QPointF& start, const QPointF& goal,
                     const std::optional<QPointF>& start_direction,
                     const std::optional<QPointF>& end_direction, const Routes& routes) {
    // Cleaning drops points within 0.25 of the previous one, which turns a
    // jog between two lanes a few thousandths apart into a slanted segment;
    // such a segment gets its corner back.
    if (auto found = grid_search(start, goal, pass, start_direction, end_direction, routes))
        return orthogonalize(*found);
    return orthogonalize(fallback_route(start, goal, pass.obstacles, start_direction, end_direction));
}

}  // namespace

RoutingPass::RoutingPass(const Obstacles& obstacles) : index_(std::make_unique<PassIndex>(obstacles)) {}
RoutingPass::~RoutingPass() = default;
RoutingPass::RoutingPass(RoutingPass&&) noexcept = default;
RoutingPass& RoutingPass::operator=(RoutingPass&&) noexcept = default;

const Obstacles& RoutingPass::obstacles() const { return index_->obstacles; }

Route RoutingPass::route(const QPointF& start, const QPointF& goal, std::optional<QPointF> start_direction,
                         std::optional<QPointF> end_direction, const Routes& routes) {
    if (!finite_ends(start, goal) ||
        direct(start, goal, index_->obstacles, start_direction, end_direction, routes))
        return {start, goal};
    return searched_route(*index_, start, goal, start_direction, end_direction, routes);
}

Route orthogonal_visibility_route(const QPointF& start, const QPointF& goal,
                                  const Obstacles& obstacles,
                                  std::optional<QPointF> start_direction,
                                  std::optional<QPointF> end_direction, const Routes& routes) {
    if (!finite_ends(start, goal) || direct(start, goal, obstacles, start_direction, end_direction, routes))
        return {start, goal};
    PassIndex pass(obstacles);
    return searched_route(pass, start, goal, start_direction, end_direction, routes);
}

}  // namespace corvale::routing
