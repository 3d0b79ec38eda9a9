// Full re-routes on the routing worker: the same geometry as a pass run at
// once, newer requests superseding a pass in flight, wires of a dragged
// component following at once, and every route orthogonal.

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <random>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "diagram_test_support.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"

namespace corvale::diagram {
namespace {

using testing::add;

// `count` components at random, often fractional places (as drags leave
// them), every outlet wired to a random free inlet of another component.
Project random_project(unsigned seed, int count, double sheet) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, sheet);
    std::uniform_int_distribution<int> coin(0, 2);
    const char* kinds[] = {"Recuperator", "Pump", "Heater", "Turbine"};
    Project p;
    std::vector<std::pair<std::string, int>> outlets, inlets;
    for (int i = 0; i < count; ++i) {
        double x = pos(rng), y = pos(rng) * 0.6;
        if (coin(rng) == 0) x = std::round(x), y = std::round(y);
        const std::string id = add(p, kinds[i % 4], x, y);
        if (coin(rng) == 0) p.component(id).rotation = 90.0 * coin(rng);
        for (int k = 0; k < (i % 4 == 0 ? 2 : 1); ++k) {
            outlets.emplace_back(id, k);
            inlets.emplace_back(id, k);
        }
    }
    std::shuffle(inlets.begin(), inlets.end(), rng);
    for (const auto& out : outlets)
        for (auto it = inlets.begin(); it != inlets.end(); ++it)
            if (it->first != out.first) {
                p.add_connection(out.first, out.second, it->first, it->second);
                inlets.erase(it);
                break;
            }
    return p;
}

struct Geometry {
    routing::Route route;
    std::optional<QPointF> anchor;
    int side;
    bool operator==(const Geometry&) const = default;
};

std::vector<Geometry> geometry(const DiagramEditor& editor) {
    std::vector<Geometry> out;
    for (const auto& [id, item] : editor.connection_items())
        out.push_back({item->route_points(), item->anchor(), item->badge_side()});
    return out;
}

// What a pass run at once gives for the same project and item positions.
std::vector<Geometry> at_once(DiagramEditor& editor) {
    DiagramEditor reference(editor.project());
    reference.render_scene();
    for (const auto& [id, item] : editor.component_items())
        reference.component_items().find(id)->setPos(item->pos());
    reference.reroute_connections();
    return geometry(reference);
}

TEST(BackgroundRouting, AFullPassOnTheWorkerGivesTheGeometryOfAPassRunAtOnce) {
    for (unsigned seed : {1u, 2u, 3u}) {
        DiagramEditor editor(random_project(seed, 10, 900.0));
        editor.set_background_routing(true);
        QSignalSpy applied(&editor, &DiagramEditor::routes_applied);
        editor.render_scene();
        EXPECT_TRUE(editor.routing_pending());
        ASSERT_TRUE(applied.wait(10000)) << "seed " << seed;
        EXPECT_FALSE(editor.routing_pending());
        EXPECT_EQ(geometry(editor), at_once(editor)) << "seed " << seed;
    }
}

TEST(BackgroundRouting, ANewerRequestSupersedesThePassInFlightWhoseResultIsDropped) {
    DiagramEditor editor(random_project(7, 8, 800.0));
    editor.set_background_routing(true);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<quint64> entered;
    quint64 held = 0;
    editor.set_routing_gate([&, released](quint64 generation) {
        if (held == 0) {
            held = generation;
            entered.set_value(generation);
            released.wait();
        }
    });
    QSignalSpy applied(&editor, &DiagramEditor::routes_applied);
    editor.render_scene();
    const quint64 first = entered.get_future().get();  // the worker holds the first pass
    ComponentItem* moved = editor.component_items().begin()->second;
    moved->setPos(moved->pos() + QPointF(40.5, 30.25));
    EXPECT_GT(editor.routing_generation(), first);
    editor.request_reroute();
    release.set_value();
    ASSERT_TRUE(applied.wait(10000));
    EXPECT_EQ(applied.count(), 1);  // the held pass was never applied
    EXPECT_FALSE(editor.routing_pending());
    EXPECT_EQ(geometry(editor), at_once(editor));
}

// The worker must give way to the interface thread: its nice value is the
// interface thread's plus 10 (at most 19), also when the program itself was
// started with a raised nice value (`nice -n 10 ctest`). The test raises its
// own by 3 first, so that a fixed value for the worker cannot pass.
TEST(BackgroundRouting, TheWorkerRunsBelowTheInterfaceThread) {
#if defined(__linux__)
    auto nice_of_this_thread = [] {
        errno = 0;
        return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    };
    const int started = nice_of_this_thread();
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), std::min(started + 3, 19)), 0);
    const int interface_nice = nice_of_this_thread();
    DiagramEditor editor(random_project(5, 6, 700.0));
    editor.set_background_routing(true);
    std::atomic<int> worker_nice{-100};
    editor.set_routing_gate([&](quint64) { worker_nice = nice_of_this_thread(); });
    QSignalSpy applied(&editor, &DiagramEditor::routes_applied);
    editor.render_scene();
    ASSERT_TRUE(applied.wait(10000));
    EXPECT_EQ(worker_nice.load(), std::min(interface_nice + 10, 19));
    if (interface_nice < 19) {
        EXPECT_GT(worker_nice.load(), interface_nice);
    }
#else
    GTEST_SKIP() << "thread priorities are checked on Linux";
#endif
}

TEST(BackgroundRouting, WiresOfADraggedComponentFollowAtOnce) {
    DiagramEditor editor;
    const std::string a = add(editor.project(), "Pump", 0, 0);
    const std::string b = add(editor.project(), "Turbine", 300, 0);
    editor.project().add_connection(a, 0, b, 0);
    editor.set_background_routing(true);
    QSignalSpy applied(&editor, &DiagramEditor::routes_applied);
    editor.render_scene();
    ASSERT_TRUE(applied.wait(10000));
    editor.component_items().find(b)->setPos(300, 100);
    // Before any event is processed, the wire already ends at the moved port.
    EXPECT_EQ(editor.connection_items().begin()->second->route_points().back(), QPointF(233, 100));
    EXPECT_TRUE(editor.routing_pending());
    ASSERT_TRUE(applied.wait(10000));
    EXPECT_EQ(editor.connection_items().begin()->second->route_points().back(), QPointF(233, 100));
    EXPECT_EQ(geometry(editor), at_once(editor));
}

TEST(BackgroundRouting, AnEditorClosedWithAPassInFlightStopsItsWorker) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::thread releaser;
    {
        DiagramEditor editor(random_project(9, 12, 900.0));
        editor.set_background_routing(true);
        editor.set_routing_gate([&, released](quint64) {
            entered.set_value();
            released.wait();
        });
        editor.render_scene();
        entered.get_future().wait();
        releaser = std::thread([&] { release.set_value(); });
    }  // the destructor waits for the worker, which drops the stale pass
    releaser.join();
}

// A full pass looks only at rectangles near each wire when it places the
// badges; the places must be those of a placement against everything.
TEST(WireGeometry, BadgesOfAFullPassAreThoseOfAPlacementAgainstEverything) {
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        DiagramEditor editor(random_project(seed, 14, seed % 2 == 0 ? 600.0 : 1100.0));
        editor.render_scene();
        const WireLayoutInput input = editor.layout_input();
        const QVector<WireGeometry> pass = lay_out_wires(input);
        ASSERT_EQ(pass.size(), input.wires.size());
        routing::Obstacles obstacles = input.bodies;
        obstacles += input.labels;
        BadgeRects badges;
        for (qsizetype i = 0; i < pass.size(); ++i) {
            routing::Routes others;
            for (qsizetype k = 0; k < pass.size(); ++k)
                if (k != i) others.push_back(pass[k].route);
            const BadgePlace expected =
                place_badge(pass[i].route, input.wires[i].badge_size, obstacles, others, badges);
            EXPECT_EQ(pass[i].badge.anchor, expected.anchor) << "seed " << seed << " wire " << i;
            EXPECT_EQ(pass[i].badge.direction, expected.direction) << "seed " << seed << " wire " << i;
            EXPECT_EQ(pass[i].badge.side, expected.side) << "seed " << seed << " wire " << i;
            if (expected.anchor)
                badges.push_back(badge_rect_at(*expected.anchor, expected.direction, expected.side,
                                               input.wires[i].badge_size));
        }
    }
}

// Every wire of every layout is made of horizontal and vertical segments
// only, also at the fractional positions drags leave.
TEST(WireGeometry, EveryRouteIsOrthogonalOverRandomLayouts) {
    int wires = 0;
    for (unsigned seed = 100; seed < 120; ++seed) {
        DiagramEditor editor(random_project(seed, 12, seed % 2 == 0 ? 700.0 : 1200.0));
        editor.render_scene();
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> step(-60.0, 60.0);
        for (int drag = 0; drag < 3; ++drag) {
            for (const auto& [id, item] : editor.connection_items()) {
                EXPECT_TRUE(routing::is_orthogonal(item->route_points())) << "seed " << seed << " drag " << drag;
                ++wires;
            }
            ComponentItem* moved = std::next(editor.component_items().begin(), drag)->second;
            moved->setPos(moved->pos() + QPointF(step(rng), step(rng)));
            for (const auto& [id, item] : editor.connection_items())
                EXPECT_TRUE(routing::is_orthogonal(item->route_points())) << "seed " << seed << " moving";
            editor.reroute_connections();
        }
    }
    EXPECT_GT(wires, 700);
}

// Pumps piled on one spot and chained by streams (a script or a damaged
// file): every wire is still drawn from its outlet to its inlet, orthogonal,
// the later ones over the pile on the fall-back route.
TEST(WireGeometry, APileOfChainedComponentsGetsEveryWireDrawn) {
    DiagramEditor editor;
    std::vector<std::string> ids;
    for (int i = 0; i < 120; ++i) ids.push_back(add(editor.project(), "Pump", 0, 0));
    for (int i = 0; i + 1 < 120; ++i) editor.project().add_connection(ids[i], 0, ids[i + 1], 0);
    editor.render_scene();
    ASSERT_EQ(editor.connection_items().size(), 119u);
    routing::Route last;
    for (const auto& [id, item] : editor.connection_items()) {
        const routing::Route& r = item->route_points();
        ASSERT_GE(r.size(), 2);
        EXPECT_TRUE(routing::is_orthogonal(r)) << id;
        EXPECT_EQ(r.front(), QPointF(67, 0)) << id;
        EXPECT_EQ(r.back(), QPointF(-67, 0)) << id;
        last = r;
    }
    // The last wire leaves forward, runs over the pile and enters from the left.
    EXPECT_EQ(last.size(), 6);
    EXPECT_LT(last[2].y(), -60.0);
}

}  // namespace
}  // namespace corvale::diagram
