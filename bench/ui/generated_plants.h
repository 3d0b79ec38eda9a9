#pragma once
// Synthetic plants shared by the canvas benchmarks and the drag probe. Every
// generator is seeded, so each run draws the same diagram.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/model/project.h"

namespace corvale::bench {

// `count` components at random places on a 3000 x 1800 sheet, at least 200
// apart in x or 150 in y (no two bodies overlap; up to about 80 fit), every third a two-stream
// recuperator, the others pumps, heaters and turbines; every outlet feeds a
// random free inlet of another component. Wires therefore run all over the
// sheet and cross each other, the hard case for the router.
inline Project random_plant(int count, unsigned seed = 5) {
    Project p;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, 3000.0), uy(0.0, 1800.0);
    std::vector<std::pair<double, double>> places;
    while (static_cast<int>(places.size()) < count) {
        const double x = std::round(ux(rng)), y = std::round(uy(rng));
        bool clear = true;
        for (const auto& [px, py] : places)
            if (std::abs(px - x) < 200.0 && std::abs(py - y) < 150.0) clear = false;
        if (clear) places.emplace_back(x, y);
    }
    const char* singles[] = {"Pump", "Heater", "Turbine"};
    std::vector<std::pair<std::string, int>> outlets, inlets;
    for (int i = 0; i < count; ++i) {
        const bool two = i % 3 == 0;
        const auto& c = p.add_component(two ? "Recuperator" : singles[i % 3], places[i].first, places[i].second);
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            outlets.emplace_back(c.id, k);
            inlets.emplace_back(c.id, k);
        }
    }
    std::shuffle(inlets.begin(), inlets.end(), rng);
    for (const auto& out : outlets) {
        for (auto it = inlets.begin(); it != inlets.end(); ++it) {
            if (it->first == out.first) continue;
            p.add_connection(out.first, out.second, it->first, it->second);
            inlets.erase(it);
            break;
        }
    }
    return p;
}

// `count` pumps all at the origin, each feeding the next: the pile a
// careless script or a damaged file can produce.
inline Project stacked_chain(int count) {
    Project p;
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(p.add_component("Pump", 0.0, 0.0).id);
    for (int i = 0; i + 1 < count; ++i) p.add_connection(ids[i], 0, ids[i + 1], 0);
    return p;
}

}  // namespace corvale::bench
