#pragma once
// Internal to the wire router: the implicit lane grid and its per-search
// buffers.
//
// Nodes are pairs of candidate lanes; a node's neighbours and edge costs are
// worked out only when a search reaches them: the edges of a line in runs of
// a few, each kept for the rest of the grid's searches. Per-line lists of the
// obstacles and wire segments that can matter there, kept for a whole pass,
// keep each edge test short. The costs are those of testing every edge
// against every obstacle and every wire segment: the terms are summed in wire
// order, so even the floating-point sums are the same.

#include "ui/routing/router.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// Asks the compiler to inline the small steps of the search loops into
// them, and to keep the rarely taken ones out of them.
#if defined(__GNUC__) || defined(__clang__)
#define CORVALE_ROUTING_INLINE __attribute__((always_inline))
#define CORVALE_ROUTING_COLD __attribute__((noinline))
#else
#define CORVALE_ROUTING_INLINE
#define CORVALE_ROUTING_COLD
#endif

namespace corvale::routing::detail {

inline constexpr double SAME_COORD = 1e-06;
inline constexpr double EPS = OBSTACLE_INTERIOR_MARGIN;

enum Axis : std::uint8_t { kNoAxis = 0, kHorizontal = 1, kVertical = 2 };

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
};

// A split of the positions across the lines into cells of equal width, each
// listing the intervals that reach into it, so that finding the intervals
// around a position looks at one short list. Positions beyond the cells
// belong to the first or last cell. Intervals reaching over more than
// MAX_REACH cells are listed once, as wide, instead of in every cell.
struct Cells {
    static constexpr std::size_t MAX_REACH = 16;
    double origin = 0.0, width = 1.0;
    std::vector<std::vector<std::uint32_t>> members;
    std::vector<std::uint32_t> wide;

    void shape(double lo, double hi, std::size_t count) {
        count = std::max<std::size_t>(count, 1);
        origin = lo;
        width = hi > lo ? (hi - lo) / double(count) : 1.0;
        members.assign(count, {});
    }
    std::size_t cell(double v) const {
        const double c = (v - origin) / width;
        if (!(c > 0.0)) return 0;  // also for a position that is not a number
        return c < double(members.size() - 1) ? std::size_t(c) : members.size() - 1;
    }
    bool is_wide(double lo, double hi) const { return cell(hi) - cell(lo) >= MAX_REACH; }
    // Files `index` under every cell that the interval (lo, hi) reaches, or
    // as wide.
    void add(double lo, double hi, std::uint32_t index) {
        if (is_wide(lo, hi)) {
            wide.push_back(index);
            return;
        }
        for (std::size_t c = cell(lo), last = cell(hi); c <= last; ++c) members[c].push_back(index);
    }
    void clear() {
        for (auto& m : members) m.clear();
        wide.clear();
    }
    const std::vector<std::uint32_t>& around(double v) const { return members[cell(v)]; }
};

// Everything a line of one orientation can pick up: the obstacles and the
// crossing wire segments indexed by position across the lines, so that
// making a line's lists looks only at what can reach it, and the parallel
// wire segments in the order they were laid. Which terms a line gets does
// not depend on these orders: the penalty sum is taken in wire order and
// crossings are sorted.
struct LineIndex {
    // Obstacles whose shrunk interior spans the open interval (lo, hi)
    // across the lines; `along` is the blocked interval.
    struct Span {
        double lo, hi;
        Blocker along;
    };
    // Wire segments parallel to the lines.
    struct Parallel {
        double across;
        std::uint32_t order;
        double lo, hi;
    };
    // The other wire segments, spanning (lo, hi) across the lines and
    // meeting them at `at`; the crossing cells (and their wide list) list
    // them by (at, order).
    struct Crossing {
        double lo, hi, at;
        std::uint32_t order;
    };
    std::vector<Span> spans;
    std::vector<Parallel> parallel;    // in the order they were laid
    std::vector<Crossing> crossings;   // in the order they were laid
    Cells span_cells, crossing_cells;     // of the same shape

    // What one line (at `value` across) picks up: the obstacles that block
    // it, the wire segments running beside it and those crossing it. A
    // line's lists are made on its first use in a pass and kept; a later use
    // first takes in the wire segments laid since, so they always equal
    // lists made afresh.
    struct Lists {
        // The blockers are disjoint and sorted (merged where they overlap);
        // otherwise (a bound that is not a number) they are as found. Either
        // way a blocker at infinity follows them.
        std::vector<Blocker> blockers;
        bool blockers_sorted = true;
        std::vector<ParallelTerm> beside;
        // The crossings sorted by position and then order, and their
        // positions on their own, for the search along a line; each ends
        // with one at infinity.
        std::vector<CrossingTerm> crossings;
        std::vector<double> crossing_at;
        std::size_t parallel_seen = 0, crossings_seen = 0;  // laid segments taken in
        std::size_t blocker_count() const { return blockers.size() - 1; }
        std::size_t crossing_count() const { return crossings.size() - 1; }
    };
    LineIndex() = default;
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;
    ~LineIndex() { recycle_lines(); }

    // The lists of the line at `value` (a finite number), up to date.
    const Lists& lists(double value) {
        std::uint64_t key;
        std::memcpy(&key, &value, sizeof key);
        if (2 * (lines.size() + 1) > keys.size()) grow_table();
        std::size_t at = slot_of(key) & (keys.size() - 1);
        for (; keys[at] != NO_KEY; at = (at + 1) & (keys.size() - 1))
            if (keys[at] == key) break;
        if (keys[at] == NO_KEY) {
            keys[at] = key;
            found[at] = &make_lists(value);
        }
        Lists& line = *found[at];
        take_in_laid(line, value);
        return line;
    }
    // Forgets every wire segment, and the lists made with them.
    void forget_wires() {
        parallel.clear();
        crossings.clear();
        crossing_cells.clear();
        recycle_lines();
    }

private:
    Lists& make_lists(double value);
    void take_in_laid(Lists& lists, double value) const;
    // Lists given back by earlier passes, with their storage, for the next
    // lines made: a pass of a few wires then allocates little. Passes on
    // different threads (the routing worker, a drag on the interface
    // thread) take from them, so they are locked.
    struct Spare {
        std::mutex lock;
        std::vector<std::unique_ptr<Lists>> lists;
    };
    static Spare& spare_lists() {
        static Spare spare;
        return spare;
    }
    void recycle_lines() {
        Spare& spare = spare_lists();
        {
            const std::lock_guard<std::mutex> hold(spare.lock);
            for (auto& line : lines) spare.lists.push_back(std::move(line));
        }
        lines.clear();
        keys.clear();
        found.clear();
    }
    static std::size_t slot_of(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 40); }
    void grow_table() {
        std::vector<std::uint64_t> old_keys(std::max<std::size_t>(64, 2 * keys.size()), NO_KEY);
        std::vector<Lists*> old_found(old_keys.size(), nullptr);
        old_keys.swap(keys);
        old_found.swap(found);
        for (std::size_t k = 0; k < old_keys.size(); ++k) {
            if (old_keys[k] == NO_KEY) continue;
            std::size_t at = slot_of(old_keys[k]) & (keys.size() - 1);
            while (keys[at] != NO_KEY) at = (at + 1) & (keys.size() - 1);
            keys[at] = old_keys[k];
            found[at] = old_found[k];
        }
    }
    // A value's bits, never those of a finite number.
    static constexpr std::uint64_t NO_KEY = ~std::uint64_t(0);
    std::vector<std::unique_ptr<Lists>> lines;
    // An open table of the lines by the bits of their value (a power of
    // two in size, at most half full).
    std::vector<std::uint64_t> keys;
    std::vector<Lists*> found;
};

// Made from the index as it stands: the blockers found through the span
// cells and the crossings merged from a crossing cell and the wide list. The
// parallel segments are taken in by take_in_laid, as for a later use.
inline LineIndex::Lists& LineIndex::make_lists(double value) {
    std::unique_ptr<Lists> taken;
    {
        Spare& spare = spare_lists();
        const std::lock_guard<std::mutex> hold(spare.lock);
        if (!spare.lists.empty()) {
            taken = std::move(spare.lists.back());
            spare.lists.pop_back();
        }
    }
    if (!taken) {
        lines.push_back(std::make_unique<Lists>());
    } else {
        lines.push_back(std::move(taken));
        Lists& reused = *lines.back();
        reused.blockers.clear();
        reused.blockers_sorted = true;
        reused.beside.clear();
        reused.crossings.clear();
        reused.crossing_at.clear();
        reused.parallel_seen = reused.crossings_seen = 0;
    }
    Lists& lists = *lines.back();
    auto& blockers = lists.blockers;
    auto block = [&](const std::vector<std::uint32_t>& list) {
        for (const std::uint32_t k : list) {
            const Span& span = spans[k];
            if (span.lo < value && value < span.hi) blockers.push_back(span.along);
        }
    };
    block(span_cells.around(value));
    block(span_cells.wide);
    // Overlapping open intervals block exactly what their union blocks,
    // and an empty one blocks nothing; disjoint and sorted, only the
    // first that ends beyond a segment's start can meet the segment.
    lists.blockers_sorted = std::none_of(blockers.begin(), blockers.end(), [](const Blocker& b) {
        return std::isnan(b.lo) || std::isnan(b.hi);
    });
    if (lists.blockers_sorted) {
        blockers.erase(std::remove_if(blockers.begin(), blockers.end(), [](const Blocker& b) { return !(b.lo < b.hi); }),
                       blockers.end());
        std::sort(blockers.begin(), blockers.end(), [](const Blocker& a, const Blocker& b) { return a.lo < b.lo; });
        auto kept = blockers.begin();
        for (auto it = blockers.begin(); it != blockers.end(); ++it) {
            if (kept != blockers.begin() && it->lo < (kept - 1)->hi)
                (kept - 1)->hi = std::max((kept - 1)->hi, it->hi);
            else
                *kept++ = *it;
        }
        blockers.erase(kept, blockers.end());
    }
    constexpr double far = std::numeric_limits<double>::infinity();
    blockers.push_back({far, far});
    // The cell's list and the wide list are each sorted by (at, order);
    // merging them keeps the line's crossings in that order.
    auto& found = lists.crossings;
    const auto& near = crossing_cells.around(value);
    const auto& wide = crossing_cells.wide;
    auto reaches = [&](std::uint32_t k) {
        const Crossing& c = crossings[k];
        return c.lo < value && value < c.hi;
    };
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        const Crossing& x = crossings[a];
        const Crossing& y = crossings[b];
        return x.at != y.at ? x.at < y.at : x.order < y.order;
    };
    std::size_t a = 0, b = 0;
    if (wide.empty()) {
        for (const std::uint32_t k : near)
            if (reaches(k)) found.push_back({crossings[k].at, crossings[k].order});
        a = near.size();
    }
    for (;;) {
        while (a < near.size() && !reaches(near[a])) ++a;
        while (b < wide.size() && !reaches(wide[b])) ++b;
        if (a == near.size() && b == wide.size()) break;
        const bool take_near = b == wide.size() || (a < near.size() && before(near[a], wide[b]));
        const Crossing& c = crossings[take_near ? near[a++] : wide[b++]];
        found.push_back({c.at, c.order});
    }
    for (const CrossingTerm& c : found) lists.crossing_at.push_back(c.at);
    found.push_back({far, 0});
    lists.crossing_at.push_back(far);
    lists.crossings_seen = crossings.size();
    return lists;
}

// Takes in the wire segments laid since the lists were last brought up to
// date: a parallel one within reach adds its term (the order of the terms
// does not matter: an edge sums them in wire order), a crossing one is
// placed among the crossings by position, after those at the same position
// (which were laid before it).
inline void LineIndex::take_in_laid(Lists& lists, double value) const {
    for (std::size_t k = lists.parallel_seen; k < parallel.size(); ++k) {
        const Parallel& p = parallel[k];
        const double separation = std::fabs(value - p.across);
        if (separation < PARALLEL_SEPARATION)
            lists.beside.push_back({p.order, p.lo, p.hi, PARALLEL_SEPARATION - separation});
    }
    lists.parallel_seen = parallel.size();
    for (std::size_t k = lists.crossings_seen; k < crossings.size(); ++k) {
        const Crossing& c = crossings[k];
        if (!(c.lo < value && value < c.hi)) continue;
        const auto count = std::ptrdiff_t(lists.crossing_count());
        const auto at = std::upper_bound(lists.crossing_at.begin(), lists.crossing_at.begin() + count, c.at);
        const auto place = at - lists.crossing_at.begin();
        lists.crossing_at.insert(at, c.at);
        lists.crossings.insert(lists.crossings.begin() + place, CrossingTerm{c.at, c.order});
    }
    lists.crossings_seen = crossings.size();
}

// Lines (rows or columns) of the grid: the lists of each, found on first use.
struct LineCache {
    std::vector<const LineIndex::Lists*> lines;
    void reset(std::size_t n) { lines.assign(n, nullptr); }
};


// What every wire of one routing pass shares: the obstacles, the lanes beside
// them and the per-line index of obstacles and of the wire segments laid so
// far. The wire part grows as routes are added; it always describes exactly
// the routes of the last `sync`.
struct PassIndex {
    Obstacles obstacles;  // as given: their lanes and the fall-back routes use them all
    Obstacles blocking;   // without repeats: the grid and the edge tests use these
    // Rounded, finite, sorted lanes without repeats beside every obstacle edge.
    std::vector<double> obstacle_xs, obstacle_ys;
    // Rounded, finite, sorted lanes beside the wire segments (may repeat).
    std::vector<double> wire_xs, wire_ys;
    LineIndex rows, cols;  // rows hold horizontal lines, columns vertical ones
    // The blocking obstacles' shrunk edges (left, right, top, bottom), each
    // as (position, obstacle) sorted by position; obstacles with an edge that
    // is not a number are listed in `unordered` instead.
    std::vector<std::pair<double, std::uint32_t>> edges[4];
    std::vector<std::uint32_t> unordered;
    Routes indexed;        // the routes whose segments are in the index
    std::uint32_t segments = 0;

    explicit PassIndex(const Obstacles& given);
    // Makes the wire part describe `routes`: adds what follows the routes
    // already indexed, or starts over when those are not a prefix of them.
    void sync(const Routes& routes);

private:
    void add_route(const Route& route);
};

// What one thread needs while it works out edge costs.
struct EdgeWork {
    std::array<ParallelTerm, 16> near;                   // parallel segments reaching into a run
    std::vector<std::pair<std::uint32_t, double>> hits;  // penalty terms of one edge
};

// Per-thread search buffers, reused between calls. A generation stamp marks
// which state labels belong to the current search; the node marks are
// cleared for each grid.
struct SearchScratch {
    struct StateSlot {
        double best;
        std::int32_t pred;
        std::uint32_t stamp;
    };
    // What a grid node holds for one grid, per axis it is reached along
    // (index axis - 1): in `rests`, the cost from the node to the goal; in
    // `marks`, whether the node is one at all and whether that cost is set
    // and final (closed). The marks are cleared for every grid, so a cost is
    // read only where its mark says it is set.
    static constexpr std::uint8_t INSIDE = 1;       // not a node: inside an obstacle
    static constexpr std::uint8_t END = 2;          // the start or the goal
    static constexpr std::uint8_t REST_KNOWN = 4;
    static constexpr std::uint8_t REST_CLOSED = 8;

    std::vector<StateSlot> states;
    std::vector<double> rests[2];
    LineCache rows, cols;
    // Costs of the edges between neighbouring lanes of each line (negative:
    // blocked), rows by row and columns by column, worked out a run of
    // EDGE_RUN edges at a time; `row_runs` and `col_runs` mark the runs done
    // for the current grid.
    static constexpr std::int32_t EDGE_RUN = 16;
    std::vector<double> row_edges, col_edges;
    std::vector<std::uint8_t> marks[2];  // per node of the current grid and axis
    std::vector<std::uint8_t> row_runs, col_runs;
    EdgeWork work;
    std::uint32_t state_generation = 0;  // of the state labels: one per search pass
    std::size_t reached = 0;             // goal state of the last successful pass

    static constexpr std::size_t SPARE_LIMIT = std::size_t(1) << 19;  // nodes
    void reset(std::size_t count) {
        const std::size_t had = marks[0].size();
        if (had < count) {
            // Grids grow as a pass lays wires; room to spare saves refilling
            // the buffers for each.
            count = std::max(count, std::min(had + had / 2, SPARE_LIMIT));
            states.assign(count * 3, StateSlot{0.0, -1, 0});
            for (int axis = 0; axis < 2; ++axis) {
                rests[axis].resize(count);
                marks[axis].resize(count);
            }
            row_edges.resize(count);
            col_edges.resize(count);
            state_generation = 0;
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
    // The final cost to the goal, or infinity where it was not worked out.
    // `axis` is kHorizontal or kVertical.
    double closed_rest(std::size_t index, std::uint8_t axis) const {
        return (marks[axis - 1][index] & REST_CLOSED) ? rests[axis - 1][index]
                                                       : std::numeric_limits<double>::infinity();
    }
};

class LaneGrid {
public:
    LaneGrid(std::vector<double> xs, std::vector<double> ys, PassIndex& pass,
             SearchScratch& scratch)
        : xs_(std::move(xs)),
          ys_(std::move(ys)),
          nx_(std::int32_t(xs_.size())),
          ny_(std::int32_t(ys_.size())),
          row_index_(pass.rows),
          col_index_(pass.cols),
          rows_(scratch.rows),
          cols_(scratch.cols),
          scratch_(scratch) {
        const std::size_t node_count = std::size_t(nx_) * std::size_t(ny_);
        scratch_.reset(node_count);
        // A new grid: no node is marked inside an obstacle, and no cost is
        // worked out yet.
        // (The vertical marks start as a copy of the horizontal ones, below.)
        marks_[0] = scratch_.marks[0].data();
        marks_[1] = scratch_.marks[1].data();
        std::memset(marks_[0], 0, node_count);
        rows_.reset(ys_.size());
        cols_.reset(xs_.size());
        row_run_count_ = (nx_ + SearchScratch::EDGE_RUN - 1) / SearchScratch::EDGE_RUN;
        col_run_count_ = (ny_ + SearchScratch::EDGE_RUN - 1) / SearchScratch::EDGE_RUN;
        scratch_.row_runs.assign(std::size_t(row_run_count_) * std::size_t(ny_), 0);
        scratch_.col_runs.assign(std::size_t(col_run_count_) * std::size_t(nx_), 0);
        row_runs_ = scratch_.row_runs.data();
        col_runs_ = scratch_.col_runs.data();
        row_edges_ = scratch_.row_edges.data();
        col_edges_ = scratch_.col_edges.data();
        // A lane pair is not a node when it lies strictly inside a shrunk
        // obstacle; mark each obstacle's block of interior lane pairs. The
        // lanes strictly inside each edge pair are found by walking the
        // sorted edges along the sorted lanes.
        thread_local std::vector<std::int32_t> first[4];
        const std::size_t count = std::size_t(pass.blocking.size());
        for (int side = 0; side < 4; ++side) {
            const std::vector<double>& lanes = side < 2 ? xs_ : ys_;
            const bool low_edge = side % 2 == 0;
            first[side].resize(count);
            std::size_t p = 0;
            for (const auto& [v, r] : pass.edges[side]) {
                // Low edges: the first lane above v; high edges: the first lane at or above v.
                if (low_edge)
                    while (p < lanes.size() && lanes[p] <= v) ++p;
                else
                    while (p < lanes.size() && lanes[p] < v) ++p;
                first[side][r] = std::int32_t(p);
            }
        }
        for (const std::uint32_t r : pass.unordered) {
            const QRectF& o = pass.blocking[qsizetype(r)];
            const auto [i0, i1] = strictly_inside(xs_, o.x() + EPS, o.x() + o.width() - EPS);
            const auto [j0, j1] = strictly_inside(ys_, o.y() + EPS, o.y() + o.height() - EPS);
            first[0][r] = i0;
            first[1][r] = i1;
            first[2][r] = j0;
            first[3][r] = j1;
        }
        for (std::size_t r = 0; r < count; ++r) {
            const std::int32_t i0 = first[0][r], i1 = std::max(i0, first[1][r]);
            const std::int32_t j0 = first[2][r], j1 = std::max(j0, first[3][r]);
            for (std::int32_t i = i0; i < i1; ++i)
                std::memset(marks_[0] + std::ptrdiff_t(i) * ny_ + j0, SearchScratch::INSIDE, std::size_t(j1 - j0));
        }
        std::memcpy(marks_[1], marks_[0], node_count);
    }

    std::int32_t nx() const { return nx_; }
    std::int32_t ny() const { return ny_; }
    std::int32_t node_of(double x, double y) const {
        const auto i = std::lower_bound(xs_.begin(), xs_.end(), x) - xs_.begin();
        const auto j = std::lower_bound(ys_.begin(), ys_.end(), y) - ys_.begin();
        return std::int32_t(i) * ny_ + std::int32_t(j);
    }
    QPointF point(std::int32_t node) const { return {xs_[node / ny_], ys_[node % ny_]}; }
    // The point of the node in x lane `i` (saves the division by the column length).
    QPointF point(std::int32_t node, std::int32_t i) const { return {xs_[i], ys_[node - i * ny_]}; }
    std::int32_t column(std::int32_t node) const { return node / ny_; }

    // The start and the goal are nodes even inside an obstacle.
    void set_ends(std::int32_t start, std::int32_t goal) {
        for (std::uint8_t* marks : marks_) {
            marks[std::size_t(start)] = SearchScratch::END;
            marks[std::size_t(goal)] = SearchScratch::END;
        }
    }

    // Calls visit(node, x lane, y lane, edge cost) for each neighbour of the
    // node in lanes (i, j) along `axis` that an open edge reaches, in the
    // order left, right or upper, lower; with a `wanted` test, only for the
    // neighbours it accepts. It is asked, with the edge's length (the least
    // the edge can cost), before the edge's cost is looked up. Edge costs
    // not yet known are worked out with `work`, the calling thread's.
    template <class Visit, class Wanted = bool (*)(std::int32_t, double)>
    CORVALE_ROUTING_INLINE void each_neighbour_along(
        std::int32_t node, std::int32_t i, std::int32_t j, Axis axis, EdgeWork& work, Visit&& visit,
        Wanted&& wanted = [](std::int32_t, double) { return true; }) {
        const std::uint8_t* const marks = marks_[axis - 1];
        auto is_node = [marks](std::int32_t at) { return !(marks[std::size_t(at)] & SearchScratch::INSIDE); };
        if (axis == kHorizontal) {
            for (std::int32_t k = i - 1; k >= 0; --k)
                if (is_node(k * ny_ + j)) {
                    const std::int32_t next = k * ny_ + j;
                    if (!wanted(next, xs_[std::size_t(i)] - xs_[std::size_t(k)])) break;
                    const double cost = row_edge(work, j, k, i);
                    if (cost >= 0) visit(next, k, j, cost);
                    break;
                }
            for (std::int32_t k = i + 1; k < nx_; ++k)
                if (is_node(k * ny_ + j)) {
                    const std::int32_t next = k * ny_ + j;
                    if (!wanted(next, xs_[std::size_t(k)] - xs_[std::size_t(i)])) break;
                    const double cost = row_edge(work, j, i, k);
                    if (cost >= 0) visit(next, k, j, cost);
                    break;
                }
        } else {
            for (std::int32_t k = j - 1; k >= 0; --k)
                if (is_node(node - (j - k))) {
                    const std::int32_t next = node - (j - k);
                    if (!wanted(next, ys_[std::size_t(j)] - ys_[std::size_t(k)])) break;
                    const double cost = col_edge(work, i, k, j);
                    if (cost >= 0) visit(next, i, k, cost);
                    break;
                }
            for (std::int32_t k = j + 1; k < ny_; ++k)
                if (is_node(node + (k - j))) {
                    const std::int32_t next = node + (k - j);
                    if (!wanted(next, ys_[std::size_t(k)] - ys_[std::size_t(j)])) break;
                    const double cost = col_edge(work, i, j, k);
                    if (cost >= 0) visit(next, i, k, cost);
                    break;
                }
        }
    }

    double x(std::int32_t i) const { return xs_[std::size_t(i)]; }
    double y(std::int32_t j) const { return ys_[std::size_t(j)]; }

private:
    static std::pair<std::int32_t, std::int32_t> strictly_inside(const std::vector<double>& lanes,
                                                                 double lo, double hi) {
        const auto b = std::upper_bound(lanes.begin(), lanes.end(), lo) - lanes.begin();
        const auto e = std::lower_bound(lanes.begin(), lanes.end(), hi) - lanes.begin();
        return {std::int32_t(b), std::int32_t(std::max(b, e))};
    }

    // The lists of line `line` of the grid (at `value` across).
    static const LineIndex::Lists& prepare(LineCache& cache, LineIndex& index, std::size_t line, double value) {
        const LineIndex::Lists*& lists = cache.lines[line];
        if (!lists) lists = &index.lists(value);
        return *lists;
    }

    // Cost of the segment [low, high] along a prepared line, or a negative
    // value when an obstacle blocks it. The non-zero penalty terms are summed
    // in wire order, exactly as a pass over every wire segment would.
    static double line_edge_cost(EdgeWork& work, const LineIndex::Lists& lists, double low, double high) {
        const Blocker* const blockers = lists.blockers.data();
        const std::size_t blocker_count = lists.blocker_count();
        if (lists.blockers_sorted) {
            const Blocker* b = blockers;
            const Blocker* const end = blockers + blocker_count;
            while (b != end && b->hi <= low) ++b;
            if (b != end && b->lo < high) return -1.0;
        } else {
            for (std::size_t k = 0; k < blocker_count; ++k)
                if (std::max(low, blockers[k].lo) < std::min(high, blockers[k].hi)) return -1.0;
        }
        auto& hits = work.hits;
        hits.clear();
        for (const ParallelTerm& t : lists.beside) add_parallel_hit(hits, t, low, high);
        const double* at = lists.crossing_at.data();
        const std::size_t count = lists.crossing_count();
        std::size_t k = 0;
        // A short list is faster to walk than to halve.
        if (count > 8)
            k = std::size_t(std::lower_bound(at, at + count, low) - at);
        else
            while (k < count && at[k] < low) ++k;
        std::size_t last = k;
        while (last < count && at[last] <= high) ++last;
        // Crossings alone sum to a whole multiple of their penalty, exactly
        // as adding them one by one in wire order does.
        if (hits.empty()) return (high - low) + CROSSING_PENALTY * double(last - k);
        for (; k < last; ++k) hits.push_back({lists.crossings[k].order, CROSSING_PENALTY});
        return (high - low) + penalty_in_wire_order(hits);
    }

    // Adds the term of a segment running along the line, if it runs beside
    // the edge [low, high], to the penalty terms of the edge.
    static void add_parallel_hit(std::vector<std::pair<std::uint32_t, double>>& hits, const ParallelTerm& t,
                                 double low, double high) {
        const double overlap = std::max(0.0, std::min(high, t.hi) - std::max(low, t.lo));
        if (overlap > 0.0) hits.push_back({t.order, overlap * t.weight});
    }

    // The sum of the edge's penalty terms, taken in wire order.
    static double penalty_in_wire_order(std::vector<std::pair<std::uint32_t, double>>& hits) {
        if (hits.size() > 1)
            std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double penalty = 0.0;
        for (const auto& h : hits) penalty += h.second;
        return penalty;
    }

    // The cost of an edge that skips lanes, along a line prepared here on
    // first use. Such an edge passes a lane pair inside an obstacle, so it is
    // blocked unless that obstacle is malformed; it is not cached.
    CORVALE_ROUTING_COLD static double long_edge_cost(EdgeWork& work, LineCache& cache, LineIndex& index,
                                                      std::size_t line, double value, double low, double high) {
        return line_edge_cost(work, prepare(cache, index, line, value), low, high);
    }

    // Works out the costs of the edges between lanes `first` .. `first` +
    // `count` of a line into `out` (the edge from lane k to lane k + 1 at
    // out[k]). Where no parallel segment runs along an edge, its cost is its
    // length plus the crossing penalties; walking the line's sorted blockers
    // and crossings along the lanes gives exactly what line_edge_cost gives
    // edge by edge; between blockers and crossings, in a run that no
    // parallel segment reaches, it is the length alone. Other edges take
    // line_edge_cost itself.
    CORVALE_ROUTING_COLD static void fill_edges(EdgeWork& work, LineCache& cache, LineIndex& index,
                                                std::size_t line, double value, const std::vector<double>& lanes,
                                                std::int32_t first, std::int32_t count, double* out) {
        const LineIndex::Lists& lists = prepare(cache, index, line, value);
        const std::int32_t last_lane = std::int32_t(lanes.size()) - 1;
        const std::int32_t end = std::min(first + count, last_lane);
        if (!lists.blockers_sorted) {
            for (std::int32_t k = first; k < end; ++k)
                out[k] = line_edge_cost(work, lists, lanes[std::size_t(k)], lanes[std::size_t(k) + 1]);
            return;
        }
        const Blocker* b = lists.blockers.data();
        // The parallel segments that reach into the run, if any.
        ParallelTerm* const near = work.near.data();
        const std::size_t near_room = work.near.size();
        std::size_t near_count = 0;
        if (first < end) {
            const double run_low = lanes[std::size_t(first)], run_high = lanes[std::size_t(end)];
            for (const ParallelTerm& term : lists.beside) {
                if (near_count < near_room && !(std::min(run_high, term.hi) - std::max(run_low, term.lo) <= 0.0))
                    near[near_count++] = term;
                else if (near_count == near_room)
                    break;
            }
        }
        // Too many to keep: every edge of the run takes the full test.
        const bool all_along = near_count == near_room;
        const ParallelTerm* const p_begin = near;
        const ParallelTerm* const p_end = near + near_count;
        const double* const at = lists.crossing_at.data();
        const auto c_end = std::uint32_t(lists.crossing_count());
        std::uint32_t c = 0;
        if (first < end && c < c_end) {
            // The first crossing at or beyond the run's start, found by
            // halving without branches (the runs start anywhere).
            const double low = lanes[std::size_t(first)];
            const double* base = at + c;
            for (std::uint32_t n = c_end - c; n > 1;) {
                const std::uint32_t half = n / 2;
                base = base[half] < low ? base + half : base;
                n -= half;
            }
            c = std::uint32_t(base - at) + (*base < low ? 1 : 0);
        }
        // The blockers and the crossings end with one at infinity, so the
        // walks along them need no end test.
        for (std::int32_t k = first; k < end; ++k) {
            const double low = lanes[std::size_t(k)];
            while (b->hi <= low) ++b;
            while (at[c] < low) ++c;
            double high = lanes[std::size_t(k) + 1];
            if (near_count == 0) {
                // Up to the next blocker or crossing, an edge costs its
                // length alone (nothing blocks it and it crosses nothing).
                // Its end is the next edge's start, which the blocker and
                // the crossing still lie beyond.
                const double blocked_from = b->lo, crossing = at[c];
                while (high <= blocked_from && high < crossing) {
                    out[k] = high - lanes[std::size_t(k)];
                    if (++k == end) return;
                    high = lanes[std::size_t(k) + 1];
                }
            }
            const double from = lanes[std::size_t(k)];
            if (b->lo < high) {
                out[k] = -1.0;
                continue;
            }
            if (all_along) {
                out[k] = line_edge_cost(work, lists, from, high);
                continue;
            }
            bool along = false;
            for (const ParallelTerm* t = p_begin; t != p_end && !along; ++t)
                along = std::min(high, t->hi) - std::max(from, t->lo) > 0.0;
            std::uint32_t last = c;
            while (at[last] <= high) ++last;
            if (!along) {
                out[k] = (high - from) + CROSSING_PENALTY * double(last - c);
                continue;
            }
            // Beside a wire: the terms as line_edge_cost takes them. One
            // segment alone beside it and no crossing make one term.
            if (near_count == 1 && last == c) {
                const double overlap = std::max(0.0, std::min(high, p_begin->hi) - std::max(from, p_begin->lo));
                out[k] = (high - from) + (0.0 + overlap * p_begin->weight);
                continue;
            }
            auto& hits = work.hits;
            hits.clear();
            for (const ParallelTerm* t = p_begin; t != p_end; ++t) add_parallel_hit(hits, *t, from, high);
            for (std::uint32_t h = c; h < last; ++h) hits.push_back({lists.crossings[h].order, CROSSING_PENALTY});
            out[k] = (high - from) + penalty_in_wire_order(hits);
        }
    }

    // The edge from lane i_lo to lane i_hi of row j (i_lo < i_hi).
    CORVALE_ROUTING_INLINE double row_edge(EdgeWork& work, std::int32_t j, std::int32_t i_lo, std::int32_t i_hi) {
        if (i_hi != i_lo + 1)
            return long_edge_cost(work, rows_, row_index_, std::size_t(j), ys_[std::size_t(j)], xs_[std::size_t(i_lo)],
                                  xs_[std::size_t(i_hi)]);
        double* const line = row_edges_ + std::size_t(j) * std::size_t(nx_);
        std::uint8_t& run = row_runs_[std::size_t(j) * std::size_t(row_run_count_) +
                                      std::uint32_t(i_lo) / SearchScratch::EDGE_RUN];
        if (!run) {
            run = 1;
            fill_edges(work, rows_, row_index_, std::size_t(j), ys_[std::size_t(j)], xs_,
                       i_lo - i_lo % SearchScratch::EDGE_RUN, SearchScratch::EDGE_RUN, line);
        }
        return line[i_lo];
    }

    // The edge from lane j_lo to lane j_hi of column i (j_lo < j_hi).
    CORVALE_ROUTING_INLINE double col_edge(EdgeWork& work, std::int32_t i, std::int32_t j_lo, std::int32_t j_hi) {
        if (j_hi != j_lo + 1)
            return long_edge_cost(work, cols_, col_index_, std::size_t(i), xs_[std::size_t(i)], ys_[std::size_t(j_lo)],
                                  ys_[std::size_t(j_hi)]);
        double* const line = col_edges_ + std::size_t(i) * std::size_t(ny_);
        std::uint8_t& run = col_runs_[std::size_t(i) * std::size_t(col_run_count_) +
                                      std::uint32_t(j_lo) / SearchScratch::EDGE_RUN];
        if (!run) {
            run = 1;
            fill_edges(work, cols_, col_index_, std::size_t(i), xs_[std::size_t(i)], ys_,
                       j_lo - j_lo % SearchScratch::EDGE_RUN, SearchScratch::EDGE_RUN, line);
        }
        return line[j_lo];
    }

    std::vector<double> xs_, ys_;
    std::int32_t nx_, ny_;
    std::int32_t row_run_count_ = 0, col_run_count_ = 0;
    LineIndex& row_index_;
    LineIndex& col_index_;
    LineCache& rows_;
    LineCache& cols_;
    // The grid's scratch memory: the marks of its nodes, its edge costs and
    // the marks of the runs of them worked out.
    std::uint8_t* marks_[2] = {nullptr, nullptr};  // per axis
    double* row_edges_ = nullptr;
    double* col_edges_ = nullptr;
    std::uint8_t* row_runs_ = nullptr;
    std::uint8_t* col_runs_ = nullptr;
    SearchScratch& scratch_;
};

}  // namespace corvale::routing::detail
