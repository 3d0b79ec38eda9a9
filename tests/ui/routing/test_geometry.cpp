// Point, rectangle and route helpers of the wire router.

#include "ui/routing/router.h"
#include "route_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

namespace corvale::routing {
namespace {

// Checks the helpers the wire router is built on, apart from its search: rounding of coordinates,
// the outward direction of a port, padded body rectangles, clearance of points and segments,
// clean-up of routes and the cost of running near other wires. Most tests loop over a table and
// stream the input or a short text into the failure message. Rounding gets the closest look, first
// with fixed cases and then against the C library's decimal formatting.
TEST(Round3, CorrectlyRoundedTiesToEvenOnTheExactValue) {
    struct Case {
        double in, out;
    };
    // In the first row 0.0625 * 1000 is exactly 62.5, so the tie goes to the even 62 and gives
    // 0.062. Most decimal halves have no exact double, and there the stored value decides, not the
    // digits as written.
    const Case cases[] = {
        {0.0625, 0.062},    // exact binary tie: to even
        {-0.0625, -0.062},  //
        {0.0005, 0.001},    // the double is slightly above the tie
        {0.0015, 0.002},    //
        {1.0005, 1.0},      // the double is slightly below the tie
        {2.675, 2.675},     //
        {123.4565, 123.457},
        {0.1 + 0.2, 0.3},
        {0.00025, 0.0},
        {0.12345, 0.123},
        {100.98765, 100.988},
        {10000000.0005, 10000000.0},  // beyond the fast path
        {12345678.9995, 12345679.0},
    };
    for (const Case& c : cases) EXPECT_EQ(round3(c.in), c.out) << c.in;
    // A small negative value rounds to minus zero. That compares equal to plus zero, so the sign
    // bit has to be tested by itself, just as NaN needs isnan because it equals nothing.
    EXPECT_TRUE(std::signbit(round3(-0.0004)));
    EXPECT_TRUE(std::isnan(round3(std::nan(""))));
}

TEST(Round3, AgreesWithDecimalFormattingEverywhere) {
    // The C library's "%.3f" rounds the exact binary value, ties to even: the
    // rounding every grid key must follow, including values next to a half.
    std::mt19937_64 rng(3);
    // The fixed seed repeats the same values on every run with the same library, so a failure can
    // be reproduced.
    std::uniform_real_distribution<double> wide(-5000, 5000);
    std::uniform_int_distribution<int> thousandths(-5'000'000, 5'000'000);
    auto formatted = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return std::strtod(buf, nullptr);
    };
    for (int k = 0; k < 200000; ++k) {
        double v = wide(rng);
        if (k % 2) {  // a half-thousandth, nudged by a few units in the last place
            // A draw of 1234 gives 1.2345. The step count k % 7 - 3 runs from -3 to 3, so at most
            // one of the two loops below moves the value, by up to three neighbouring doubles.
            v = (thousandths(rng) + 0.5) / 1000.0;
            for (int step = k % 7 - 3; step > 0; --step) v = std::nextafter(v, 1e300);
            for (int step = k % 7 - 3; step < 0; ++step) v = std::nextafter(v, -1e300);
        }
        // Odd sixteenths are exact in binary, and times 1000 they are odd multiples of 62.5, which
        // always end in .5: 3/16 gives 187.5. Every fifth value is replaced by such a tie,
        // whatever was drawn before.
        if (k % 5 == 0) v = (2.0 * (thousandths(rng) % 100000) + 1.0) / 16.0;  // exact ties
        // Hexfloat shows the exact bits, which decimal output would hide for neighbouring doubles.
        // The assertion stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(round3(v), formatted(v)) << std::hexfloat << v;
    }
}

TEST(Round3, AgreesWithDecimalFormattingAtAndBesideHalfWayPoints) {
    // Values whose product with 1000 lies on a half-way point, a few units in
    // the last place from one, or just inside or outside of one, from tiny to
    // the largest magnitudes rounded without the C library.
    auto formatted = [](double v) {
        // Large enough for any finite double at three decimals, which can take more than 300
        // digits.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return std::strtod(buf, nullptr);
    };
    // Some centres lie where the product with 1000 reaches the limits of 32-bit integers:
    // 2147483.648 * 1000 is 2^31, and 4294967.2965 * 1000 is just above 2^32.
    const double centres[] = {
        0.0005,          0.0625,          0.1875,         1.0005,        2.0625,
        131.5625,        1234.5675,       8191.9995,      65535.0005,    1048575.9375,
        2147483.6475,    2147483.6485,    2147483.6495,   2147484.0005,  4294967.2965,
        0.0,             1.0,             2147483.648,    2147483.647,   0.4995,
        999999999.9995,  68719476735.9375, 999999999999.4995, 999999999999.5, 1000000000000.0625,
    };
    // Offsets of the product from the half-way point, in thousandths.
    const double margins[] = {0x1p-19, 0x1p-20, 0x1p-21, 0x1p-22, 0x1p-30};
    int checked = 0;
    for (const double centre : centres) {
        for (const double sign : {1.0, -1.0}) {
            std::vector<double> values;
            double up = sign * centre, down = sign * centre;
            // Each pass adds one value on either side, so the centre itself goes in twice and then
            // five neighbours each way: 12 values.
            for (int step = 0; step < 6; ++step) {
                values.push_back(up);
                values.push_back(down);
                up = std::nextafter(up, 1e300);
                down = std::nextafter(down, -1e300);
            }
            // For a centre of 0.0625 this is 62.5, the tie itself; for 1.0 it is 1000.5, the next
            // one above. The five margins then add ten values around it.
            const double half = std::floor(centre * 1000.0) + 0.5;
            for (const double m : margins) {
                values.push_back(sign * (half - m) / 1000.0);
                values.push_back(sign * (half + m) / 1000.0);
            }
            for (const double v : values) {
                ASSERT_EQ(round3(v), formatted(v)) << std::hexfloat << v;
                // The sign must survive even when the result is zero, which the comparison above
                // cannot see.
                EXPECT_EQ(std::signbit(round3(v)), std::signbit(v)) << std::hexfloat << v;
                ++checked;
            }
        }
    }
    // Guards against loops that silently skip values: 25 centres, two signs and 12 + 10 values
    // each make 1100.
    EXPECT_EQ(checked, int(std::size(centres)) * 2 * 22);
}

TEST(PortOutwardVector, DominantAxisFromCentre) {
    struct Case {
        QPointF port, expected;
    };
    // The axis with the larger distance from the centre wins and the result is a unit vector along
    // it. A port on the centre itself ties at zero and points right.
    const Case cases[] = {
        {{67, 9}, {1, 0}},   {{0, 44}, {0, 1}},   {{-30, 5}, {-1, 0}}, {{3, -40}, {0, -1}},
        {{10, 10}, {1, 0}},  // equal magnitudes: x wins
        {{-10, 10}, {-1, 0}}, {{0, 0}, {1, 0}},   {{0, -0.001}, {0, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_outward_vector({0, 0}, c.port), c.expected) << c.port.x() << "," << c.port.y();
    // The same offset as in the first row, (67, 9), with the centre moved: only the difference
    // between port and centre matters.
    EXPECT_EQ(port_outward_vector({100, 200}, {167, 209}), QPointF(1, 0));
}

TEST(BodyObstacle, MapsThenPads) {
    const QRectF local(-30, -20, 60, 40);
    const QRectF shifted = body_obstacle(local, [](const QRectF& r) { return r.translated(100, 50); });
    // The mapped rectangle is (70, 30, 60, 40), and 13 is then added on each side: 70 - 13 = 57
    // and 60 + 26 = 86. Padding after the mapping keeps the margin at 13 in the mapped
    // coordinates.
    EXPECT_EQ(shifted, QRectF(57, 17, 86, 66));
    // A quarter turn swaps width and height of the mapped bounding rectangle.
    const QRectF turned = body_obstacle(local, [](const QRectF& r) {
        return QRectF(-r.bottom(), r.left(), r.height(), r.width());
    });
    EXPECT_EQ(turned, QRectF(-33, -43, 66, 86));
}

TEST(ObstacleTests, InteriorAndSegmentsWithMargin) {
    const Obstacles obs{QRectF(0, 0, 100, 50)};
    struct PointCase {
        QPointF p;
        bool inside;
    };
    // By default the body is shrunk by 0.5 on each side and its new edge counts as outside, so
    // here inside means x strictly between 0.5 and 99.5.
    const PointCase points[] = {
        {{50, 25}, true}, {{0.6, 25}, true},  {{0.5, 25}, false},  // on the shrunk edge
        {{0, 25}, false}, {{99.4, 49.4}, true}, {{99.5, 25}, false}, {{150, 25}, false},
    };
    for (const PointCase& c : points)
        EXPECT_EQ(point_in_any(c.p, obs), c.inside) << c.p.x() << "," << c.p.y();
    EXPECT_FALSE(point_in_any({50, 25}, {}));
    // A margin of 30 turns the height of 50 inside out, from y = 30 to y = 20, so no point can be
    // inside.
    EXPECT_FALSE(point_in_any({50, 25}, obs, 30.0));

    struct SegCase {
        QPointF a, b;
        bool clear;
        const char* what;
    };
    // A segment is blocked when a stretch of it lies inside the shrunk body, so wires may run
    // along an edge or touch it. Slanted segments are refused before any body matters, which lets
    // other tests use segment_clear to prove that a route is orthogonal.
    const SegCase segs[] = {
        {{-10, 25}, {110, 25}, false, "horizontal through"},
        {{-10, 25}, {0.5, 25}, true, "horizontal stops within the margin"},
        {{-10, 25}, {1, 25}, false, "horizontal enters past the margin"},
        {{-10, 0}, {110, 0}, true, "along the top edge"},
        {{-10, 0.4}, {110, 0.4}, true, "within the margin inside the edge"},
        {{-10, 60}, {110, 60}, true, "below"},
        {{50, -10}, {50, 60}, false, "vertical through"},
        {{50, 60}, {50, -10}, false, "vertical through, reversed"},
        {{100, -10}, {100, 60}, true, "along the right edge"},
        {{50, -10}, {50, 0}, true, "touches at one point"},
        {{50, 10}, {50, 10}, true, "a point inside is a vertical of length zero"},
        {{-10, -10}, {110, 60}, false, "slanted is never clear"},
        {{200, 0}, {210, 5}, false, "slanted away from everything"},
    };
    for (const SegCase& c : segs) EXPECT_EQ(segment_clear(c.a, c.b, obs), c.clear) << c.what;
}

TEST(SimplifyOrthogonal, CleansRuns) {
    struct Case {
        Route in, out;
        const char* what;
    };
    // Points are rounded, near-duplicates dropped and straight runs merged. A duplicate must be
    // closer than 0.25 in both coordinates. The middle point of a spike stays although all three
    // are collinear, because the run turns back there. The result can shrink to a single point, so
    // a caller cannot count on two.
    const Case cases[] = {
        {{{0, 0}, {0.1, 0}, {10, 0}, {20, 0}, {20, 10}}, {{0, 0}, {20, 0}, {20, 10}},
         "near-duplicate and collinear points go"},
        {{{0, 0}, {10, 0}, {5, 0}}, {{0, 0}, {10, 0}, {5, 0}}, "a spike stays"},
        {{{0, 0}, {0, 10}, {0, 30}, {0, 45}}, {{0, 0}, {0, 45}}, "vertical run"},
        {{{0, 0}, {10, 0}, {10, 0.2}, {10, 20}}, {{0, 0}, {10, 0}, {10, 20}},
         "duplicate within 0.25 in both coordinates"},
        {{{0, 0}, {10, 0}, {10, 0.25}, {10, 20}}, {{0, 0}, {10, 0}, {10, 20}},
         "0.25 apart is kept, then collinear"},
        {{{0.00049, 1.23456}, {50.0004, 1.23456}}, {{0, 1.235}, {50.0, 1.235}}, "rounded"},
        {{{0, 0}, {5, 5}, {10, 10}}, {{0, 0}, {5, 5}, {10, 10}}, "slanted points are not merged"},
        {{{0, 0}, {10, 0}, {10, 10}, {10, 20}, {30, 20}}, {{0, 0}, {10, 0}, {10, 20}, {30, 20}},
         "keeps corners"},
        {{{0, 0}, {0.1, 0.1}}, {{0, 0}}, "collapses to one point"},
        {{}, {}, "empty"},
    };
    for (const Case& c : cases) {
        const Route got = simplify_orthogonal(c.in);
        EXPECT_EQ(got, c.out) << c.what << " " << show(got);
    }
}

TEST(WirePenalty, ParallelRunsAndCrossings) {
    const Routes wire{{{0, 0}, {100, 0}}};
    struct Case {
        QPointF a, b;
        Routes routes;
        double expected;
        const char* what;
    };
    // A parallel leg closer than 10 costs the shared length times (10 - distance): in the half
    // overlap, 50 shared units at distance 2 give 50 * 8 = 400. Each perpendicular crossing costs
    // a flat 45. A route is an open line with no leg from its last point to the first, so the long
    // horizontal at y = 30 crosses only the leg at x = 100.
    const Case cases[] = {
        {{0, 0}, {100, 0}, wire, 1000.0, "on top: 10 per unit"},
        {{0, 4}, {100, 4}, wire, 600.0, "4 apart: 6 per unit"},
        {{0, 10}, {100, 10}, wire, 0.0, "10 apart: nothing"},
        {{0, 9.5}, {100, 9.5}, wire, 50.0, "9.5 apart"},
        {{50, 2}, {150, 2}, wire, 400.0, "half overlap"},
        {{150, 0}, {120, 0}, wire, 0.0, "no overlap"},
        {{50, -20}, {50, 20}, wire, 45.0, "crossing"},
        {{50, 20}, {50, -20}, wire, 45.0, "crossing, reversed"},
        {{50, 0}, {50, 20}, wire, 45.0, "starting on the wire counts as a crossing"},
        {{100, -20}, {100, 20}, wire, 0.0, "at the wire's end"},
        {{0, 0}, {100, 0}, {}, 0.0, "no routes"},
        {{50, -20}, {50, 60}, {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, 90.0,
         "two crossings of one route"},
        {{-20, 30}, {200, 30}, {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, 45.0,
         "horizontal crossing a vertical leg"},
        {{100, 10}, {100, 40}, {{{0, 0}, {100, 0}, {100, 50}}}, 300.0, "vertical on a vertical"},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(wire_penalty(c.a, c.b, c.routes), c.expected) << c.what;
}

TEST(WirePenalty, CrossingIsInclusiveAtTheSegmentEnds) {
    // A perpendicular wire through either end of the segment counts as crossed.
    const Routes wire{{{0, -10}, {0, 10}}};
    EXPECT_DOUBLE_EQ(wire_penalty({0, 0}, {50, 0}, wire), 45.0);
    EXPECT_DOUBLE_EQ(wire_penalty({-50, 0}, {0, 0}, wire), 45.0);
    // The wire's own end is treated differently: the segment passes through its tip at (0, 10) and
    // pays nothing.
    EXPECT_DOUBLE_EQ(wire_penalty({-50, 10}, {50, 10}, wire), 0.0);
}

}  // namespace
}  // namespace corvale::routing
