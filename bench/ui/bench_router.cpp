// Wire router timings on a synthetic diagram: 60 component bodies on a loose
// grid and 80 wires between their ports, routed in order so that later wires
// avoid earlier ones (the full re-route the main window runs after edits).

#include <benchmark/benchmark.h>

#include <random>

#include "ui/routing/router.h"

namespace {

using namespace corvale::routing;

struct Wire {
    QPointF from, to;          // lead-out points beside the ports
    QPointF from_dir, to_dir;  // outward of the outlet; into the inlet
};

struct Diagram {
    Obstacles bodies;
    QVector<Wire> wires;
};

// `chained`: wire w joins body w to the next body, as in drawn cycles, where
// most wires are short; otherwise wires join random bodies across the sheet.
Diagram make_diagram(int bodies, int wires, bool chained = false) {
    std::mt19937 rng(4242);
    Diagram d;
    const int columns = 10;
    for (int i = 0; i < bodies; ++i) {
        const double x = (i % columns) * 170.0 + ((i / columns) % 2) * 40.0;
        const double y = (i / columns) * 150.0;
        d.bodies.push_back(body_obstacle(QRectF(-30, -20, 60, 40),
                                         [&](const QRectF& r) { return r.translated(x, y); }));
    }
    std::uniform_int_distribution<int> pick(0, bodies - 1);
    for (int w = 0; w < wires; ++w) {
        const int a = chained ? w % bodies : pick(rng);
        int b = chained ? (w + 1 + w / bodies) % bodies : pick(rng);
        if (b == a) b = (a + 7) % bodies;
        const QRectF& ra = d.bodies[a];
        const QRectF& rb = d.bodies[b];
        // Outlet on the right of body a, inlet on the left of body b, each
        // led out 28 beyond the port (the port sits on the unpadded body).
        const QPointF outlet(ra.right() - 13, ra.center().y());
        const QPointF inlet(rb.left() + 13, rb.center().y());
        d.wires.push_back({outlet + QPointF(28, 0), inlet - QPointF(28, 0), {1, 0}, {1, 0}});
    }
    return d;
}

void BM_RouteAllWires(benchmark::State& state) {
    const Diagram d = make_diagram(60, int(state.range(0)), state.range(1) != 0);
    std::size_t points = 0;
    for (auto _ : state) {
        Routes routes;
        for (const Wire& w : d.wires)
            routes.push_back(
                orthogonal_visibility_route(w.from, w.to, d.bodies, w.from_dir, w.to_dir, routes));
        points = 0;
        for (const Route& r : routes) points += std::size_t(r.size());
        benchmark::DoNotOptimize(routes);
    }
    state.counters["route_points"] = double(points);
}
BENCHMARK(BM_RouteAllWires)
    ->ArgNames({"wires", "chained"})
    ->Args({20, 0})
    ->Args({80, 0})
    ->Args({80, 1})
    ->Unit(benchmark::kMillisecond);

// One wire re-routed among all others (a drag re-routes the moved
// component's wires this way on every mouse move).
void BM_RouteLastWire(benchmark::State& state) {
    const Diagram d = make_diagram(60, 80);
    Routes routes;
    for (int i = 0; i + 1 < d.wires.size(); ++i) {
        const Wire& w = d.wires[i];
        routes.push_back(
            orthogonal_visibility_route(w.from, w.to, d.bodies, w.from_dir, w.to_dir, routes));
    }
    const Wire& last = d.wires.back();
    for (auto _ : state)
        benchmark::DoNotOptimize(orthogonal_visibility_route(last.from, last.to, d.bodies,
                                                             last.from_dir, last.to_dir, routes));
}
BENCHMARK(BM_RouteLastWire)->Unit(benchmark::kMillisecond);

void BM_RouteAmongBodiesOnly(benchmark::State& state) {
    const Diagram d = make_diagram(60, 80);
    for (auto _ : state)
        for (const Wire& w : d.wires)
            benchmark::DoNotOptimize(
                orthogonal_visibility_route(w.from, w.to, d.bodies, w.from_dir, w.to_dir, {}));
}
BENCHMARK(BM_RouteAmongBodiesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
