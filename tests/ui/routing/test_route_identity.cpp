// The reworked router against the router it replaced (reference_router.*):
// over thousands of seeded random layouts, wired one wire after another as a
// full re-route does, every route must be the same point for point wherever
// the old route was orthogonal, and every route must be orthogonal. A
// RoutingPass, which keeps its obstacle and wire index from one wire to the
// next, must give exactly the routes of separate calls.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "reference_router.h"
#include "ui/routing/router.h"

namespace corvale::routing {
namespace {

struct Layout {
    Obstacles obstacles;  // bodies, then labels
    struct Wire {
        QPointF from, to, out, in;
    };
    QVector<Wire> wires;
};

const QPointF DIRECTIONS[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Bodies of the component size at random (often fractional, as drags leave
// them) places, each with a label box above it; wires from a port lead-out of
// one body to one of another.
Layout random_layout(std::mt19937& rng, int bodies, int wires, double sheet) {
    std::uniform_real_distribution<double> pos(0.0, sheet);
    std::uniform_int_distribution<int> side(0, 3);
    std::uniform_int_distribution<int> fraction(0, 3);
    Layout l;
    QVector<QPointF> centres;
    for (int i = 0; i < bodies; ++i) {
        QPointF c(pos(rng), pos(rng) * 0.6);
        if (fraction(rng) == 0) c = QPointF(std::round(c.x() / 24) * 24, std::round(c.y() / 24) * 24);
        centres.push_back(c);
        l.obstacles.push_back(QRectF(c.x() - 68, c.y() - 49, 136, 98));
    }
    for (const QPointF& c : centres) l.obstacles.push_back(QRectF(c.x() - 81, c.y() - 63, 162, 24));
    std::uniform_int_distribution<int> pick(0, bodies - 1);
    for (int w = 0; w < wires; ++w) {
        const int a = pick(rng);
        int b = pick(rng);
        if (b == a) b = (a + 1) % bodies;
        const QPointF out = DIRECTIONS[side(rng) % 2];       // outlets on the left or right
        const QPointF in = DIRECTIONS[side(rng)];
        const QPointF p1 = centres[a] + 67 * out;
        const QPointF p2 = centres[b] - 67 * in;
        l.wires.push_back({p1 + 28 * out, p2 - 28 * in, out, in});
    }
    return l;
}

TEST(RouteIdentity, SameRoutesAsTheRouterItReplacedOverRandomLayouts) {
    std::mt19937 rng(20261215);
    int compared = 0, slanted_before = 0;
    for (int layout = 0; layout < 1200; ++layout) {
        const int bodies = 3 + layout % 8;
        const Layout l = random_layout(rng, bodies, 1 + layout % 6, layout % 3 == 0 ? 500.0 : 1100.0);
        Routes laid;
        RoutingPass pass(l.obstacles);
        for (const Layout::Wire& w : l.wires) {
            const Route expected = reference::reference_route(w.from, w.to, l.obstacles, w.out, w.in, laid);
            const Route got = orthogonal_visibility_route(w.from, w.to, l.obstacles, w.out, w.in, laid);
            ASSERT_TRUE(is_orthogonal(got)) << "layout " << layout << " wire " << laid.size();
            ASSERT_EQ(pass.route(w.from, w.to, w.out, w.in, laid), got) << "layout " << layout << " wire " << laid.size();
            if (is_orthogonal(expected)) {
                ASSERT_EQ(got, expected) << "layout " << layout << " wire " << laid.size();
                ++compared;
            } else {
                ++slanted_before;
                ASSERT_EQ(got.front(), expected.front());
                ASSERT_EQ(got.back(), expected.back());
            }
            laid.push_back(expected);
        }
    }
    EXPECT_GT(compared, 3000);
    RecordProperty("slanted_before", slanted_before);
}

// A pass asked with wires that do not extend those of its last call (fewer,
// others, or in another order) indexes them afresh: every answer is that of
// a separate call.
TEST(RouteIdentity, APassAskedWithOtherWiresGivesTheRoutesOfSeparateCalls) {
    std::mt19937 rng(7);
    for (int layout = 0; layout < 40; ++layout) {
        const Layout l = random_layout(rng, 6, 6, 900.0);
        Routes laid;
        for (const Layout::Wire& w : l.wires)
            laid.push_back(orthogonal_visibility_route(w.from, w.to, l.obstacles, w.out, w.in, laid));
        RoutingPass pass(l.obstacles);
        // All wires first, then each with only the wires before it, then the
        // wires in reverse order: the index grows, starts over and changes.
        Routes reversed(laid.rbegin(), laid.rend());
        for (const Routes* routes : {&laid, &reversed}) {
            for (qsizetype k = routes->size(); k >= 0; --k) {
                const Routes before(routes->begin(), routes->begin() + k);
                const Layout::Wire& w = l.wires[k % l.wires.size()];
                ASSERT_EQ(pass.route(w.from, w.to, w.out, w.in, before),
                          orthogonal_visibility_route(w.from, w.to, l.obstacles, w.out, w.in, before))
                    << "layout " << layout << " wires " << k;
            }
        }
    }
}

// Many bodies in one pass. Long wires among sparse bodies reach across many
// of the per-line index cells (past the few the small layouts above span);
// dense wiring makes each wire cross and run beside many laid before it, so
// the lists of a grid line grow long. A pass still gives the old routes.
TEST(RouteIdentity, ManyBodiesInOnePass) {
    struct Plant {
        int bodies, wires;
        double sheet;
    };
    const Plant plants[] = {{30, 10, 2400.0}, {30, 10, 2400.0}, {30, 10, 2400.0},
                            {18, 22, 1600.0}, {24, 28, 1600.0}, {30, 34, 1600.0}};
    std::mt19937 rng(99);
    int compared = 0;
    for (const Plant& plant : plants) {
        const Layout l = random_layout(rng, plant.bodies, plant.wires, plant.sheet);
        Routes laid;
        RoutingPass pass(l.obstacles);
        for (const Layout::Wire& w : l.wires) {
            const Route expected = reference::reference_route(w.from, w.to, l.obstacles, w.out, w.in, laid);
            const Route got = pass.route(w.from, w.to, w.out, w.in, laid);
            ASSERT_TRUE(is_orthogonal(got)) << plant.bodies << " bodies, wire " << laid.size();
            if (is_orthogonal(expected)) {
                ASSERT_EQ(got, expected) << plant.bodies << " bodies, wire " << laid.size();
                ++compared;
            }
            laid.push_back(expected);
        }
    }
    EXPECT_GT(compared, 100);
}

// Two passes on two threads at once (the routing worker and a drag on the
// interface thread), on dense plants: every route as one thread alone lays it.
TEST(RouteIdentity, PassesOnTwoThreadsAtOnce) {
    std::mt19937 rng(4242);
    const Layout plants[] = {random_layout(rng, 24, 30, 1600.0), random_layout(rng, 30, 36, 1600.0)};
    Routes expected[2];
    for (int k = 0; k < 2; ++k) {
        RoutingPass pass(plants[k].obstacles);
        for (const Layout::Wire& w : plants[k].wires)
            expected[k].push_back(pass.route(w.from, w.to, w.out, w.in, expected[k]));
    }
    Routes got[2];
    auto lay = [&](int k) {
        RoutingPass pass(plants[k].obstacles);
        for (const Layout::Wire& w : plants[k].wires) got[k].push_back(pass.route(w.from, w.to, w.out, w.in, got[k]));
    };
    std::thread other(lay, 1);
    lay(0);
    other.join();
    for (int k = 0; k < 2; ++k) EXPECT_EQ(got[k], expected[k]) << "plant " << k;
}

// Lanes a few thousandths apart: the cleaning drops the tiny jog between
// them, and the route must still come out without a slanted segment.
TEST(RouteIdentity, TinyJogBetweenNearLanesStaysOrthogonal) {
    // The goal lies 0.029 below the lane along the obstacle's bottom edge.
    const Obstacles obstacles{QRectF(100, -100, 100, 92)};
    const QPointF start(0, 0), goal(300, 0.029);
    const Route old = reference::reference_route(start, goal, obstacles, QPointF(1, 0), QPointF(1, 0));
    const Route got = orthogonal_visibility_route(start, goal, obstacles, QPointF(1, 0), QPointF(1, 0));
    EXPECT_FALSE(is_orthogonal(old)) << "the layout no longer shows the fault";
    EXPECT_TRUE(is_orthogonal(got));
    EXPECT_EQ(got.front(), start);
    EXPECT_EQ(got.back(), QPointF(300, 0.029));
}

// Components piled on one spot: the wires between them, laid one after the
// other, soon outnumber what the two distinct obstacles can keep apart; the
// later ones take the plain fall-back route (over the pile) instead of a
// search whose grid grows with the square of the pile.
TEST(RouteIdentity, WiresOfAPileTakeTheFallBackRouteOnceTheyCrowdIt) {
    Obstacles pile;
    for (int i = 0; i < 60; ++i) {
        pile.push_back(QRectF(-68, -49, 136, 98));
        pile.push_back(QRectF(-81, -63, 162, 24));
    }
    const QPointF from(95, 0), to(-95, 0), out(1, 0), in(1, 0);
    Routes laid;
    for (int i = 0; i < 60; ++i) {
        const Route got = orthogonal_visibility_route(from, to, pile, out, in, laid);
        ASSERT_TRUE(is_orthogonal(got)) << i;
        ASSERT_EQ(got.front(), from);
        ASSERT_EQ(got.back(), to);
        for (qsizetype k = 0; k + 1 < got.size(); ++k) ASSERT_TRUE(segment_clear(got[k], got[k + 1], pile)) << i;
        laid.push_back(got);
    }
    // Over the pile on the lane 24 above its top, down into the inlet side.
    const Route over{{95, 0}, {95, -87}, {-95, -87}, {-95, 0}};
    EXPECT_NE(laid.front(), over);
    EXPECT_EQ(laid.back(), over);
}

TEST(Orthogonalize, CornersContinueTheIncomingAxisAndOrthogonalRoutesStayAsTheyAre) {
    struct Case {
        const char* name;
        Route in, out;
    };
    const Case cases[] = {
        {"orthogonal", {{0, 0}, {10, 0}, {10, 5}}, {{0, 0}, {10, 0}, {10, 5}}},
        {"jog after horizontal", {{0, 0}, {10, 0}, {300, 0.029}}, {{0, 0}, {300, 0}, {300, 0.029}}},
        {"jog after vertical", {{0, 0}, {0, 10}, {0.029, 300}}, {{0, 0}, {0, 300}, {0.029, 300}}},
        {"first segment meets a horizontal", {{0, 0}, {0.029, 40}, {100, 40}}, {{0, 0}, {0, 40}, {100, 40}}},
        {"first segment meets a vertical", {{0, 0}, {40, 0.029}, {40, 100}}, {{0, 0}, {40, 0}, {40, 100}}},
        {"lone slant", {{0, 0}, {30, 10}}, {{0, 0}, {30, 0}, {30, 10}}},
    };
    for (const Case& c : cases) {
        const Route got = orthogonalize(c.in);
        EXPECT_EQ(got, c.out) << c.name;
        EXPECT_TRUE(is_orthogonal(got)) << c.name;
    }
}

}  // namespace
}  // namespace corvale::routing
