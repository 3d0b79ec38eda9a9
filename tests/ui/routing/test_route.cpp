// Routing of single wires: straight answers, detours around bodies and wires,
// port directions, the fall-back list and repeatability.

#include "ui/routing/router.h"
#include "route_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace corvale::routing {
namespace {

// Runs orthogonal_visibility_route on whole scenes and checks the wires it returns. Each RouteCase
// holds the arguments of one call and the exact route expected. For random scenes no expected
// route is known, so those tests check properties instead: where the wire ends, that it clears the
// bodies, that it respects the port directions and that equal input gives an equal route. Further
// tests cover rounding, a lane grid too large to search and input that is not finite.
struct RouteCase {
    const char* name;
    QPointF start, goal;
    Obstacles obstacles;
    std::optional<QPointF> start_direction, end_direction;
    Routes routes;
    Route expected;
};

// GoogleTest finds this by argument lookup and prints the short name instead of the bytes of the
// struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, GivesTheExpectedRoute) {
    const RouteCase& c = GetParam();
    // Both directions are directions of travel, so the end direction is the way the wire moves as
    // it arrives, not the side of the body it arrives at. Arriving at (50, 0) from the left
    // therefore agrees with (1, 0).
    const Route got = orthogonal_visibility_route(c.start, c.goal, c.obstacles, c.start_direction,
                                                  c.end_direction, c.routes);
    EXPECT_EQ(got, c.expected) << show(got);
}

// Spans y from -50 to 50 across the straight line y = 0, so a wire has to go round it, along the
// lanes at y = -58 or y = 58.
const Obstacles kTallBody{QRectF(80, -50, 40, 100)};
// Three walls closing every move out of (0, 0) except to the left.
const Obstacles kPocket{QRectF(1, -5, 50, 10), QRectF(-2, -60, 4, 59), QRectF(-2, 1, 4, 59)};

// The costs decide most rows. The detour of 194 is 24 extra length plus two corners, so a corner
// costs 85. An overlap of 19 units costs 190 and stays straight, one of 20 costs 200 and moves,
// and a crossing at 45 is far cheaper than any such detour. Directions forbid only steps that run
// against them: a perpendicular step is allowed, which is how a wire leaves sideways when its goal
// lies behind it.
INSTANTIATE_TEST_SUITE_P(
    Router, RouteTable,
    ::testing::Values(
        RouteCase{"straight_horizontal_is_returned_unrounded", {0.12345, 7.77777}, {100.98765, 7.77777},
                  {}, {}, {}, {}, {{0.12345, 7.77777}, {100.98765, 7.77777}}},
        RouteCase{"straight_vertical_beside_a_body", {0, -100}, {0, 100}, {QRectF(0, -20, 40, 40)},
                  {}, {}, {}, {{0, -100}, {0, 100}}},
        RouteCase{"straight_allowed_by_both_directions", {0, 0}, {50, 0}, {}, QPointF(1, 0),
                  QPointF(1, 0), {}, {{0, 0}, {50, 0}}},
        // Two corners along the lane 8 above the body; the upper lane wins the
        // tie with the lower one because it is popped first (smaller y).
        RouteCase{"body_in_the_way_gives_two_corners", {0, 0}, {200, 0}, kTallBody, {}, {}, {},
                  {{0, 0}, {0, -58}, {200, -58}, {200, 0}}},
        RouteCase{"body_in_the_way_vertical", {0, 0}, {0, 200}, {QRectF(-50, 80, 100, 40)}, {}, {},
                  {}, {{0, 0}, {-58, 0}, {-58, 200}, {0, 200}}},
        RouteCase{"slanted_pair_makes_one_corner", {0, 0}, {100, 60}, {}, {}, {}, {},
                  {{0, 0}, {0, 60}, {100, 60}}},
        // 20 units on top of a wire cost 200, more than the 194 of moving to
        // the parallel lane 12 away (24 extra length and two corners).
        RouteCase{"long_overlap_moves_to_the_parallel_lane", {0, 0}, {300, 0}, {}, {}, {},
                  {{{140, 0}, {160, 0}}}, {{0, 0}, {0, -12}, {300, -12}, {300, 0}}},
        RouteCase{"short_overlap_stays_straight", {0, 0}, {300, 0}, {}, {}, {},
                  {{{141, 0}, {160, 0}}}, {{0, 0}, {300, 0}}},
        RouteCase{"crossing_a_wire_costs_less_than_a_detour", {0, 0}, {300, 0}, {}, {}, {},
                  {{{150, -500}, {150, 500}}}, {{0, 0}, {300, 0}}},
        RouteCase{"first_step_never_against_start_direction", {0, 0}, {-200, 0}, {}, QPointF(1, 0),
                  {}, {}, {{0, 0}, {0, -24}, {-200, -24}, {-200, 0}}},
        RouteCase{"last_step_never_against_end_direction", {0, 0}, {-200, 0}, {}, QPointF(1, 0),
                  QPointF(0, -1), {}, {{0, 0}, {0, 24}, {-200, 24}, {-200, 0}}},
        RouteCase{"end_direction_blocks_the_straight_entry", {0, 0}, {100, 0}, {}, {},
                  QPointF(-1, 0), {}, {{0, 0}, {0, -24}, {100, -24}, {100, 0}}},
        // Every allowed step out of the pocket is blocked: no fall-back
        // candidate qualifies, so the horizontal-first L comes back even though
        // it runs against the start direction.
        RouteCase{"trapped_start_returns_the_horizontal_first_l", {0, 0}, {-300, 0}, kPocket,
                  QPointF(1, 0), {}, {}, {{0, 0}, {-300, 0}}},
        RouteCase{"ends_inside_bodies_fall_back_to_the_l", {0, 0}, {300, 40},
                  {QRectF(-50, -50, 100, 100), QRectF(250, -10, 100, 100)}, {}, {}, {},
                  {{0, 0}, {300, 0}, {300, 40}}},
        RouteCase{"fallback_result_is_rounded", {0.00049, 0.12345}, {300.0004, 40},
                  {QRectF(-50, -50, 100, 100), QRectF(250, -10, 100, 100)}, {}, {}, {},
                  {{0, 0.123}, {300, 0.123}, {300, 40}}},
        RouteCase{"same_point_is_a_two_point_route", {5, 5}, {5, 5}, {}, {}, {}, {}, {{5, 5}, {5, 5}}}),
    [](const ::testing::TestParamInfo<RouteCase>& case_info) { return std::string(case_info.param.name); });

TEST(Router, SearchedRoutesAreRoundedToThreeDecimals) {
    // The ends share the same y, so without the body the straight answer would come back
    // unrounded. The body forces a search, whose result is rounded: 200.1239 becomes 200.124.
    const Route got = orthogonal_visibility_route({0.00049, 0.12345}, {200.1239, 0.12345}, kTallBody);
    ASSERT_GE(got.size(), 2);
    EXPECT_EQ(got.front(), QPointF(0, 0.123));
    EXPECT_EQ(got.back(), QPointF(200.124, 0.123));
}

TEST(Router, OversizedLaneGridFallsBackInsteadOfExhaustingMemory) {
    // 2500 small bodies on a diagonal give about 5000 x 5000 lane pairs:
    // far beyond any drawn diagram. The fall-back answer comes back at once.
    Obstacles far;
    for (int i = 0; i < 2500; ++i) far.push_back(QRectF(1000 + 10 * i, 1000 + 10 * i, 2, 2));
    // The corner tells which path answered: the fall-back goes horizontal first, the search
    // vertical first. The bodies begin at 1000, far from this wire, so only the size of the grid
    // makes the difference.
    EXPECT_EQ(orthogonal_visibility_route({0, 0}, {100, 50}, far),
              (Route{{0, 0}, {100, 0}, {100, 50}}));
    // The same pair among a few bodies is searched (vertical first wins the tie).
    EXPECT_EQ(orthogonal_visibility_route({0, 0}, {100, 50}, far.mid(0, 10)),
              (Route{{0, 0}, {0, 50}, {100, 50}}));
}

TEST(Router, NonFiniteObstaclesAndWiresDoNotDerailTheSearch) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const Obstacles obstacles{kTallBody[0], QRectF(nan, 0, 10, 10), QRectF(0, inf, 10, 10)};
    // Each wire mixes broken and usable points: the first still has a finite leg from (100, 5) to
    // (100, 300).
    const Routes routes{{{nan, 5}, {100, 5}, {100, 300}}, {{50, nan}, {50, 300}}, {{inf, 40}, {20, 40}}};
    // The second round repeats the same call, so a first call that left something behind would
    // show up.
    for (int round = 0; round < 2; ++round) {
        const Route r = orthogonal_visibility_route({0, 0}, {200, 0}, obstacles, {}, {}, routes);
        ASSERT_GE(r.size(), 2) << show(r);
        EXPECT_EQ(r.front(), QPointF(0, 0));
        EXPECT_EQ(r.back(), QPointF(200, 0));
        // Only the finite body can be tested for clearance, so the check uses kTallBody and not
        // the full list.
        for (qsizetype k = 0; k + 1 < r.size(); ++k)
            EXPECT_TRUE(segment_clear(r[k], r[k + 1], kTallBody)) << show(r);
    }
    // Non-finite ends come back as given.
    const Route odd = orthogonal_visibility_route({nan, 0}, {10, 10}, obstacles);
    ASSERT_EQ(odd.size(), 2);
    // Only the second point is compared, since the first contains NaN and could never equal
    // itself.
    EXPECT_EQ(odd[1], QPointF(10, 10));
}

// Random scenes of separated bodies with end points in the open.
struct Scene {
    QPointF start, goal;
    Obstacles obstacles;
    Routes routes;
    std::optional<QPointF> start_direction, end_direction;
};

// Draws bodies first, then wires, the two ends and the directions, all from the caller's
// generator. Adding or moving a draw changes every later scene of the same seed. Bodies are drawn
// until enough of them fit, so the loop ends only if the count suits the field of 1000 x 1000; the
// largest body is 90 x 70.
Scene random_scene(std::mt19937& rng, int bodies, int wires) {
    std::uniform_real_distribution<double> pos(0, 1000);
    // Values 0 to 3 pick a direction and 4 means none, so about one end in five is left free.
    std::uniform_int_distribution<int> dir(0, 4);
    const QPointF dirs[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    Scene s;
    while (int(s.obstacles.size()) < bodies) {
        const QRectF r(std::round(pos(rng)), std::round(pos(rng)), 40 + std::round(pos(rng) / 20),
                       30 + std::round(pos(rng) / 25));
        // Keeps at least 20 between bodies in x or y, room for a lane 8 out from each of two
        // neighbours.
        const bool overlaps = std::any_of(s.obstacles.begin(), s.obstacles.end(), [&](const QRectF& o) {
            return o.adjusted(-20, -20, 20, 20).intersects(r);
        });
        if (!overlaps) s.obstacles.push_back(r);
    }
    // Draws until a point lies more than 30 outside every body in x or y. An end inside a body
    // would block its own wire and lead to the fall-back, which may cut through bodies.
    auto open_point = [&] {
        for (;;) {
            const QPointF p(pos(rng), pos(rng));
            const bool near = std::any_of(s.obstacles.begin(), s.obstacles.end(), [&](const QRectF& o) {
                return o.adjusted(-30, -30, 30, 30).contains(p);
            });
            if (!near) return p;
        }
    };
    for (int w = 0; w < wires; ++w) {
        const QPointF a = open_point(), b = open_point();
        // An L that runs horizontally first. Only its ends are kept in the open, so its legs may
        // pass through bodies.
        s.routes.push_back({a, QPointF(b.x(), a.y()), b});
    }
    s.start = open_point();
    s.goal = open_point();
    if (int d = dir(rng); d < 4) s.start_direction = dirs[d];
    if (int d = dir(rng); d < 4) s.end_direction = dirs[d];
    return s;
}

Route route(const Scene& s) {
    return orthogonal_visibility_route(s.start, s.goal, s.obstacles, s.start_direction,
                                       s.end_direction, s.routes);
}

TEST(Router, RandomScenesGiveCleanOrthogonalRoutesAroundBodies) {
    std::mt19937 rng(20261215);
    for (int i = 0; i < 60; ++i) {
        // Cycles through 0 to 4 existing wires, so scenes without any wire are covered too.
        const Scene s = random_scene(rng, 12, i % 5);
        const Route r = route(s);
        SCOPED_TRACE("scene " + std::to_string(i) + " " + show(r));
        ASSERT_GE(r.size(), 2);
        // Both sides are rounded because a straight route keeps its ends as given while a searched
        // one is already rounded.
        EXPECT_EQ(round3(r.front()), round3(s.start));
        EXPECT_EQ(round3(r.back()), round3(s.goal));
        // Also proves the route orthogonal, since segment_clear refuses slanted segments.
        for (qsizetype k = 0; k + 1 < r.size(); ++k)
            EXPECT_TRUE(segment_clear(r[k], r[k + 1], s.obstacles)) << "segment " << k;
        if (s.start_direction && r.size() >= 2) {
            const QPointF step = r[1] - r[0];
            // A step against the direction gives a negative product and a perpendicular one gives
            // zero, which passes. The small tolerance absorbs rounding of the coordinates.
            EXPECT_GE(QPointF::dotProduct(step, *s.start_direction), -1e-6);
        }
        if (s.end_direction) {
            // The last step points towards the goal, matching the end direction as a direction of
            // travel. The size check above makes the second-to-last point valid.
            const QPointF step = r.back() - r[r.size() - 2];
            EXPECT_GE(QPointF::dotProduct(step, *s.end_direction), -1e-6);
        }
    }
}

TEST(Router, EqualInputGivesEqualRoutesWhateverTheObstacleOrder) {
    std::mt19937 rng(7);
    for (int i = 0; i < 25; ++i) {
        Scene s = random_scene(rng, 15, 4);
        const Route first = route(s);
        EXPECT_EQ(route(s), first) << "scene " << i;
        // Only the bodies are shuffled, while the wires keep their order. A failure here would
        // mean that ties between equally cheap routes depend on the position of a body in the
        // list. The shuffle also draws from the generator and so shapes the scenes that follow.
        std::shuffle(s.obstacles.begin(), s.obstacles.end(), rng);
        EXPECT_EQ(route(s), first) << "scene " << i << " shuffled";
    }
}

}  // namespace
}  // namespace corvale::routing
