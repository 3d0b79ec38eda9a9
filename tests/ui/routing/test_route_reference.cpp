// The router against a plain reference: an explicit lane grid with every edge
// tested against every obstacle and wire, searched with an ordered set. The
// router builds its grid lazily with per-lane lists; both must agree exactly.

#include "ui/routing/router.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace corvale::routing {
namespace {

// With no direction given, each move passes. Otherwise the move's dot product with the direction
// must not be negative, so sideways moves pass and only backward ones fail. With d = (1, 0), a
// move of (0, 24) gives 0 and is allowed, while (-24, 0) gives -24 and is refused. The small
// tolerance absorbs rounding.
bool allowed(const QPointF& a, const QPointF& b, const std::optional<QPointF>& d) {
    return !d || QPointF::dotProduct(b - a, *d) >= -1e-6;
}

// The grid search alone; nullopt when the goal cannot be reached.
std::optional<Route> reference_search(const QPointF& start, const QPointF& goal,
                                      const Obstacles& obstacles, std::optional<QPointF> sd,
                                      std::optional<QPointF> ed, const Routes& routes) {
    // Sets keep the lanes sorted and merge equal ones. round3 is applied to each value first, so
    // lanes that differ only by floating-point noise become one.
    std::set<double> xs, ys;
    for (double v : {start.x(), goal.x(), (start.x() + goal.x()) / 2, start.x() - 24,
                     start.x() + 24, goal.x() - 24, goal.x() + 24})
        xs.insert(round3(v));
    for (double v : {start.y(), goal.y(), (start.y() + goal.y()) / 2, start.y() - 24,
                     start.y() + 24, goal.y() - 24, goal.y() + 24})
        ys.insert(round3(v));
    for (const Route& r : routes)
        for (int i = 0; i + 1 < r.size(); ++i) {
            // A segment whose ends share x is vertical and adds lanes 12 to its left and right.
            // Any other segment counts as horizontal and adds lanes above and below the y of its
            // first point.
            if (std::fabs(r[i].x() - r[i + 1].x()) < 1e-6) {
                xs.insert(round3(r[i].x() - 12));
                xs.insert(round3(r[i].x() + 12));
            } else {
                ys.insert(round3(r[i].y() - 12));
                ys.insert(round3(r[i].y() + 12));
            }
        }
    // Lanes run 8 outside each edge. Where such a lane passes through another obstacle, the
    // point_in_any test below drops the crossing points.
    for (const QRectF& o : obstacles) {
        xs.insert(round3(o.left() - 8));
        xs.insert(round3(o.right() + 8));
        ys.insert(round3(o.top() - 8));
        ys.insert(round3(o.bottom() + 8));
    }
    using Key = std::pair<double, double>;
    std::set<Key> nodes;
    for (double x : xs)
        for (double y : ys)
            if (!point_in_any({x, y}, obstacles)) nodes.insert({x, y});
    // The ends are added after the obstacle filter, so they are nodes even when they lie inside an
    // obstacle. They still get edges only where link finds the segment clear.
    const Key s{round3(start.x()), round3(start.y())}, g{round3(goal.x()), round3(goal.y())};
    nodes.insert(s);
    nodes.insert(g);

    struct Edge {
        Key to;
        double cost;
        int axis;
    };
    std::map<Key, std::array<std::optional<Edge>, 4>> edges;  // left, right, up, down
    std::map<double, std::vector<double>> rows, cols;
    // The node set is ordered by x and then y, so each row fills with rising x and each column
    // with rising y. Consecutive entries are therefore neighbours, with no sorting needed.
    for (const Key& k : nodes) {
        rows[k.second].push_back(k.first);
        cols[k.first].push_back(k.second);
    }
    // Stores one edge in both directions, in the slot for the side it leaves from: a row link
    // fills slot 1 (right) of the left node and slot 0 (left) of the right node. A blocked segment
    // leaves both slots empty, and no longer edge jumps over it.
    auto link = [&](Key a, Key b, int axis, int slot_a, int slot_b) {
        const QPointF pa(a.first, a.second), pb(b.first, b.second);
        if (!segment_clear(pa, pb, obstacles)) return;
        const double cost = std::hypot(pb.x() - pa.x(), pb.y() - pa.y()) + wire_penalty(pa, pb, routes);
        edges[a][slot_a] = Edge{b, cost, axis};
        edges[b][slot_b] = Edge{a, cost, axis};
    };
    for (auto& [y, row] : rows)
        for (size_t i = 0; i + 1 < row.size(); ++i) link({row[i], y}, {row[i + 1], y}, 1, 1, 0);
    for (auto& [x, col] : cols)
        for (size_t i = 0; i + 1 < col.size(); ++i) link({x, col[i]}, {x, col[i + 1]}, 2, 3, 2);

    using State = std::pair<Key, int>;
    // A state is a node together with the axis it was reached on (1 horizontal, 2 vertical, 0 for
    // the start). The cost of going on depends on whether the next step turns, so a node can hold
    // a separate best cost for each axis.
    std::map<State, double> best;
    std::map<State, State> pred;
    // Ties are settled by the tuple's order: priority, then cost, x, y and axis. Changing that
    // order can select another route of equal cost and break the exact comparison.
    std::set<std::tuple<double, double, double, double, int>> queue;
    best[{s, 0}] = 0;
    queue.insert({0.0, 0.0, s.first, s.second, 0});
    while (!queue.empty()) {
        const auto [prio, cost, x, y, axis] = *queue.begin();
        queue.erase(queue.begin());
        const State here{{x, y}, axis};
        // A state that was improved after it was queued leaves its old entry behind; this skips
        // it.
        if (cost > best[here] + 1e-9) continue;
        if (here.first == g) {
            Route path;
            for (State st = here;; st = pred[st]) {
                // Walks back from the goal to the start state. The walk ends there because edges
                // into s are never followed, so s exists only with axis 0.
                path.prepend(QPointF(st.first.first, st.first.second));
                if (st.first == s && st.second == 0) break;
            }
            return simplify_orthogonal(path);
        }
        for (const auto& e : edges[here.first]) {
            if (!e || e->to == s) continue;
            const QPointF a(x, y), b(e->to.first, e->to.second);
            // The leaving direction limits only the first step out of the start, and the arriving
            // direction only the last step into the goal.
            if (here.first == s && !allowed(a, b, sd)) continue;
            if (e->to == g && !allowed(a, b, ed)) continue;
            // A change of axis costs 85. Going 100 right and then 50 down costs 100 + 50 + 85 =
            // 235 before wire penalties; the first step has axis 0 and pays for no turn.
            const double next = cost + e->cost + ((axis != 0 && axis != e->axis) ? 85.0 : 0.0);
            const State there{e->to, e->axis};
            const auto known = best.find(there);
            if (known == best.end() || next < known->second - 1e-9) {
                best[there] = next;
                pred[there] = here;
                // The distance to the goal is weighted by 0.001, so 500 units add only 0.5: it
                // steers between nearly equal costs and hardly outweighs a real difference.
                queue.insert({next + 0.001 * (std::fabs(b.x() - g.first) + std::fabs(b.y() - g.second)),
                              next, b.x(), b.y(), e->axis});
            }
        }
    }
    return std::nullopt;
}

TEST(RouterReference, LazyGridMatchesTheExplicitGrid) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(0, 600);
    std::uniform_int_distribution<int> pick(0, 4);
    const QPointF dirs[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int searched = 0, unreachable = 0;
    for (int i = 0; i < 150; ++i) {
        Obstacles obstacles;
        // n is drawn once in the loop head, giving 2 to 6 obstacles. The wires below number 0 to
        // 4, each running horizontally, vertically, and then 30 to the right.
        for (int k = 0, n = pick(rng) + 2; k < n; ++k)  // bodies may overlap
            obstacles.push_back(QRectF(pos(rng), pos(rng), 20 + pos(rng) / 6, 20 + pos(rng) / 8));
        Routes routes;
        for (int k = 0, n = pick(rng); k < n; ++k) {
            const QPointF a(pos(rng), pos(rng)), b(pos(rng), pos(rng));
            routes.push_back({a, QPointF(b.x(), a.y()), b, QPointF(b.x() + 30, b.y())});
        }
        // Snap some ends onto wire and obstacle lanes so that ties and exact
        // overlaps occur.
        QPointF start(pos(rng), pos(rng)), goal(pos(rng), pos(rng));
        if (i % 3 == 0 && !routes.isEmpty()) start.setY(routes[0][0].y());
        if (i % 4 == 0) goal.setX(obstacles[0].left() - 8);
        if (i % 5 == 0) goal.setY(start.y());
        std::optional<QPointF> sd, ed;
        // A draw of 4 leaves the direction unset, so free ends are tested as well.
        if (int d = pick(rng); d < 4) sd = dirs[d];
        if (int d = pick(rng); d < 4) ed = dirs[d];

        const Route got = orthogonal_visibility_route(start, goal, obstacles, sd, ed, routes);
        // The reference knows only lanes and has no straight connection between the ends. Scenes
        // where that line is clear, allowed at both ends and free of penalty are therefore left
        // out.
        const bool direct = segment_clear(start, goal, obstacles) && allowed(start, goal, sd) &&
                            allowed(start, goal, ed) && wire_penalty(start, goal, routes) == 0.0;
        if (direct) continue;
        const std::optional<Route> expected = reference_search(start, goal, obstacles, sd, ed, routes);
        if (!expected) {
            ++unreachable;
            continue;
        }
        ++searched;
        // Where cleaning left a slanted segment, the router puts its corner back.
        if (is_orthogonal(*expected))
            EXPECT_EQ(got, *expected) << "scene " << i;
        else
            EXPECT_TRUE(is_orthogonal(got)) << "scene " << i;
    }
    // Skipped and unreachable scenes compare nothing, so this keeps the test from passing on too
    // few real searches.
    EXPECT_GT(searched, 100);
    RecordProperty("unreachable", unreachable);
}

// Whole diagrams routed wire after wire, as the main window does: later wires
// see many earlier ones, so crossings, parallel runs and ties all occur.
TEST(RouterReference, SequentialDiagramsMatchTheExplicitGrid) {
    int compared = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, 15);
        Obstacles bodies;
        // Four rows of four bodies, with every second row shifted right by 40. Body 5 has its left
        // edge at 170 + 40 - 43 = 167 and its top at 150 - 33 = 117.
        for (int i = 0; i < 16; ++i)
            bodies.push_back(QRectF((i % 4) * 170.0 + (i / 4 % 2) * 40.0 - 43, (i / 4) * 150.0 - 33, 86, 66));
        Routes routes;
        for (int w = 0; w < 14; ++w) {
            const int a = pick(rng);
            // The offset from a is 1 to 15 modulo 16, so b is never a. With a = 15 and a draw of
            // 14, b is 30 % 16 = 14.
            const int b = (a + 1 + pick(rng) % 15) % 16;
            const QPointF from(bodies[a].right() + 15, bodies[a].center().y());
            const QPointF to(bodies[b].left() - 15, bodies[b].center().y() + (w % 3) * 7.5);
            const QPointF out(1, 0), in(1, 0);
            const Route got = orthogonal_visibility_route(from, to, bodies, out, in, routes);
            if (const auto expected = reference_search(from, to, bodies, out, in, routes)) {
                const bool direct = got.size() == 2 && got[0] == from && got[1] == to;
                if (!direct) {
                    if (is_orthogonal(*expected))
                        EXPECT_EQ(got, *expected) << "seed " << seed << " wire " << w;
                    else
                        EXPECT_TRUE(is_orthogonal(got)) << "seed " << seed << " wire " << w;
                    ++compared;
                }
            }
            // The router's own route is laid, not the reference's, so both searches see the same
            // earlier wires for the next one.
            routes.push_back(got);
        }
    }
    EXPECT_GT(compared, 30);
}

}  // namespace
}  // namespace corvale::routing
