// Full re-routing of every wire through the real canvas items and router:
// the pass the editor runs behind its 16 ms routing timer.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/model/examples.h"
#include "generated_plants.h"
#include "ui/diagram/render.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/diagram_editor.h"

namespace {

using corvale::Project;
using corvale::diagram::DiagramEditor;

// 60 components on a 10 × 6 grid (every third one a two-stream
// recuperator) joined by 80 streams in a scrambled but fixed order, so wires
// run across the plant and around other bodies like in a crowded drawing.
Project generated_plant() {
    Project p;
    std::vector<std::pair<std::string, int>> outlets;
    std::vector<std::pair<std::string, int>> inlets;
    for (int i = 0; i < 60; ++i) {
        const bool two = i % 3 == 0;
        const auto& c = p.add_component(two ? "Recuperator" : (i % 3 == 1 ? "Pump" : "Heater"),
                                        120.0 + 230.0 * (i % 10), 110.0 + 175.0 * (i / 10));
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            outlets.emplace_back(c.id, k);
            inlets.emplace_back(c.id, k);
        }
    }
    const std::size_t n = outlets.size();  // 80
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = (i * 37 + 11) % n;
        if (inlets[j].first == outlets[i].first) j = (j + 1) % n;
        // keep each inlet used once: walk on to the next free one
        while (inlets[j].first.empty() || inlets[j].first == outlets[i].first) j = (j + 1) % n;
        p.add_connection(outlets[i].first, outlets[i].second, inlets[j].first, inlets[j].second);
        inlets[j].first.clear();
    }
    return p;
}

// The same 60 components wired the way plants are drawn: each outlet feeds
// a nearby inlet (a snake through the grid, and the recuperators' second
// sides to the component below), 80 streams in all.
Project generated_local_plant() {
    Project p;
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i) {
        const int row = i / 10;
        const int col = row % 2 == 0 ? i % 10 : 9 - i % 10;  // snake order
        const bool two = i % 3 == 0;
        ids.push_back(p.add_component(two ? "Recuperator" : (i % 3 == 1 ? "Pump" : "Heater"),
                                      120.0 + 230.0 * col, 110.0 + 175.0 * row)
                          .id);
    }
    for (int i = 0; i < 60; ++i) p.add_connection(ids[i], 0, ids[(i + 1) % 60], 0);
    int extra = 0;
    for (int i = 0; i < 60 && extra < 20; i += 3) {
        // second side of recuperator i to the recuperator (or next one) in the row below
        const int j = (i + 19) % 60;
        const int target = j % 3 == 0 ? j : (j + (3 - j % 3)) % 60;
        if (target == i) continue;
        p.add_connection(ids[i], 1, ids[target], 1);
        ++extra;
    }
    return p;
}

void reroute(benchmark::State& state, const Project& project) {
    DiagramEditor editor(project);
    editor.render_scene();
    for (auto _ : state) {
        editor.reroute_connections();
        benchmark::ClobberMemory();
    }
    state.counters["wires"] = static_cast<double>(editor.connection_items().size());
    state.counters["components"] = static_cast<double>(editor.component_items().size());
}

void BM_FullReroute_C2(benchmark::State& state) {
    reroute(state, corvale::examples::find_example("C2")->build());
}
BENCHMARK(BM_FullReroute_C2)->Unit(benchmark::kMillisecond);

void BM_FullReroute_Generated60x80(benchmark::State& state) {
    static const Project plant = generated_plant();
    reroute(state, plant);
}
BENCHMARK(BM_FullReroute_Generated60x80)->Unit(benchmark::kMillisecond);

void BM_FullReroute_Local60x80(benchmark::State& state) {
    static const Project plant = generated_local_plant();
    reroute(state, plant);
}
BENCHMARK(BM_FullReroute_Local60x80)->Unit(benchmark::kMillisecond);

void BM_FullReroute_Random50(benchmark::State& state) {
    static const Project plant = corvale::bench::random_plant(50);
    reroute(state, plant);
}
BENCHMARK(BM_FullReroute_Random50)->Unit(benchmark::kMillisecond);

// One step of a drag on the random 50-component plant: the dragged
// component's own wires are routed at once on the interface thread (the
// full pass is left to the routing timer, which this loop never runs).
void BM_DragStep_Random50(benchmark::State& state) {
    static const Project plant = corvale::bench::random_plant(50);
    DiagramEditor editor(plant);
    editor.render_scene();
    std::string dragged;
    int most = -1;
    for (const auto& [id, item] : editor.component_items()) {
        int n = 0;
        for (const corvale::Connection& c : plant.connections) n += (c.from_component == id) + (c.to_component == id);
        if (n > most) {
            most = n;
            dragged = id;
        }
    }
    auto* item = editor.component_items().find(dragged);
    const QPointF origin = item->pos();
    int step = 0;
    for (auto _ : state) {
        ++step;
        item->setPos(origin + QPointF(4.0 * (step % 40), 2.0 * (step % 25)));
        benchmark::ClobberMemory();
    }
    state.counters["wires"] = most;
}
BENCHMARK(BM_DragStep_Random50)->Unit(benchmark::kMillisecond);

// A whole headless picture (scene, routing and painting) of N pumps stacked
// at one point and chained by streams; the cost should grow about linearly.
void BM_RenderStacked(benchmark::State& state) {
    const Project plant = corvale::bench::stacked_chain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QImage image = corvale::diagram::render_project_image(plant);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RenderStacked)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
