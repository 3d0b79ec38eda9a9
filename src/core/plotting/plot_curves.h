#pragma once
// The curve record that property diagrams and sweep plots draw.

#include <string>
#include <vector>

namespace corvale {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PlotPoint&) const = default;
};

// One loop's path on a diagram, or one output of a sweep.
struct PlotCurve {
    std::string name = "Cycle";          // legend text
    std::vector<PlotPoint> cycle;        // the polyline, in stream order
    std::vector<PlotPoint> states;       // markers; empty: taken from the cycle
    std::vector<std::string> labels;     // marker names, parallel to states
    bool closed = false;                 // the cycle ends where it starts
    std::vector<PlotPoint> saturation;   // the saturation dome; empty: none
};

}  // namespace corvale
