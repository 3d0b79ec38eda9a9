// Cost of the property calls the solver makes, per backend, and the one-off
// cost of loading CoolProp's fluid library.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/properties/approx_water_backend.h"
#include "core/properties/constant_property_backends.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace {

using namespace corvale;

// Runs first: the fluid library loads inside it (once per process), so its
// counter is the real start-up figure.
void BM_CoolPropStartup(benchmark::State& state) {
    const CoolPropLoadInfo& info = coolprop_load_info();
    for (auto _ : state) benchmark::DoNotOptimize(info.available);
    if (!info.available) state.SkipWithError(info.error.c_str());
    state.counters["load_ms"] = info.load_ms;
}
BENCHMARK(BM_CoolPropStartup)->Iterations(1);

struct Point {
    double P_kPa, h, T_C, s, x;
};

// Liquid, two-phase, vapour and (for CoolProp) supercritical points per fluid.
std::vector<Point> points_for(const std::string& fluid) {
    if (fluid == "R134a") {
        return {{1000.0, 230.0, 20.0, 1.1, 0.0}, {240.0, 300.0, -5.0, 1.4, 0.4},
                {500.0, 430.0, 50.0, 1.8, 1.0},  {5000.0, 480.0, 120.0, 1.85, 0.6}};
    }
    if (fluid == "Water") {
        return {{101.325, 100.0, 25.0, 0.3, 0.0}, {101.325, 1500.0, 99.0, 4.0, 0.5},
                {8000.0, 3300.0, 480.0, 6.6, 1.0}, {30000.0, 2500.0, 700.0, 6.0, 0.2}};
    }
    // Gases and liquids of the built-in models: quality is not used.
    return {{100.0, 300.0, 25.0, 0.0, 0.0}, {1000.0, 600.0, 300.0, 0.1, 0.0}};
}

FluidBackendPtr make(const std::string& which) {
    if (which == "CoolProp/Water") return std::make_shared<CoolPropBackend>("Water");
    if (which == "CoolProp/R134a") return std::make_shared<CoolPropBackend>("R134a");
    if (which == "ApproxWater") return std::make_shared<ApproxWaterBackend>();
    if (which == "IdealGas/Air") return std::make_shared<IdealGasBackend>("Air", 1.005, 0.28705, 1.82e-05);
    return std::make_shared<IncompressibleLiquidBackend>("Sodium", 1.27, 850.0, 0.0003);
}

std::string fluid_of(const std::string& which) {
    if (which.find("R134a") != std::string::npos) return "R134a";
    if (which.find("Water") != std::string::npos) return "Water";
    return "gas";
}

// Every call gets slightly different inputs (a relative 1e-9 step), so each
// one costs a full evaluation; with `repeat` the same few points come back,
// as in a solver's finite-difference Jacobian, and the CoolProp backend
// answers from its recent results.
template <typename Call>
void run(benchmark::State& state, const std::string& which, Call call, bool repeat = false) {
    FluidBackendPtr backend;
    try {
        backend = make(which);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::vector<Point> pts = points_for(fluid_of(which));
    size_t i = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        Point p = pts[i];
        if (!repeat) {
            const double f = 1.0 + 1e-9 * double(++n % 1000003);
            p.h *= f;
            p.T_C *= f;
            p.s *= f;
            p.x = p.x * f - (f - 1.0);
        }
        benchmark::DoNotOptimize(call(*backend, p));
        i = (i + 1) % pts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

const std::vector<std::string> kAll = {"CoolProp/Water", "CoolProp/R134a", "ApproxWater", "IdealGas/Air",
                                       "Incompressible/Sodium"};

void register_all() {
    for (const auto& which : kAll) {
        benchmark::RegisterBenchmark(("BM_StatePh/" + which).c_str(), [which](benchmark::State& s) {
            run(s, which, [](const FluidBackend& b, const Point& p) { return b.state_ph(p.P_kPa, p.h).T_C; });
        });
        benchmark::RegisterBenchmark(("BM_HPt/" + which).c_str(), [which](benchmark::State& s) {
            run(s, which, [](const FluidBackend& b, const Point& p) { return b.h_pt(p.P_kPa, p.T_C); });
        });
        benchmark::RegisterBenchmark(("BM_HPs/" + which).c_str(), [which](benchmark::State& s) {
            run(s, which, [](const FluidBackend& b, const Point& p) { return b.h_ps(p.P_kPa, p.s); });
        });
        if (which.rfind("CoolProp", 0) == 0 || which == "ApproxWater") {
            benchmark::RegisterBenchmark(("BM_HPx/" + which).c_str(), [which](benchmark::State& s) {
                run(s, which, [](const FluidBackend& b, const Point& p) { return b.h_px(std::min(p.P_kPa, 3000.0), p.x); });
            });
        }
    }
    for (const char* which : {"CoolProp/Water", "CoolProp/R134a"}) {
        benchmark::RegisterBenchmark((std::string("BM_StatePh/") + which + "/repeated_points").c_str(),
                                     [which](benchmark::State& s) {
                                         run(
                                             s, which,
                                             [](const FluidBackend& b, const Point& p) {
                                                 return b.state_ph(p.P_kPa, p.h).T_C;
                                             },
                                             true);
                                     });
    }
    // Two threads, each on its own backend, as the worker and the interface
    // thread: they share no lock, so this should scale with the cores.
    benchmark::RegisterBenchmark("BM_StatePh/CoolProp/Water/own_backend_per_thread", [](benchmark::State& s) {
        run(s, "CoolProp/Water", [](const FluidBackend& b, const Point& p) { return b.state_ph(p.P_kPa, p.h).T_C; });
    })->Threads(2)->UseRealTime();
    // The same state as five PropsSI calls and one PhaseSI call.
    benchmark::RegisterBenchmark("BM_StatePh/CoolProp/Water/separate_PropsSI_calls", [](benchmark::State& s) {
        const std::vector<Point> pts = points_for("Water");
        size_t i = 0;
        try {
            for (auto _ : s) {
                const double P = pts[i].P_kPa * 1000.0, h = pts[i].h * 1000.0;
                double sum = 0.0;
                for (const char* out : {"T", "S", "D"}) sum += coolprop_props_si(out, "P", P, "H", h, "Water");
                try {
                    sum += coolprop_props_si("VISCOSITY", "P", P, "H", h, "Water");
                } catch (const std::exception&) {
                }
                try {
                    sum += coolprop_props_si("Q", "P", P, "H", h, "Water");
                } catch (const std::exception&) {
                }
                benchmark::DoNotOptimize(coolprop_phase_si("P", P, "H", h, "Water"));
                benchmark::DoNotOptimize(sum);
                i = (i + 1) % pts.size();
            }
        } catch (const std::exception& e) {
            s.SkipWithError(e.what());
        }
    });
    // A saturation dome of the property diagrams: 180 temperatures, both sides.
    for (const char* fluid : {"Water", "R134a"}) {
        benchmark::RegisterBenchmark((std::string("BM_SaturationTable180/") + fluid).c_str(), [fluid](benchmark::State& s) {
            try {
                const double lo = coolprop_props_si("Ttriple", fluid) + 0.05;
                const double hi = coolprop_props_si("Tcrit", fluid) * 0.999998;
                std::vector<double> T(180);
                for (size_t i = 0; i < T.size(); ++i) T[i] = lo + (hi - lo) * double(i) / double(T.size() - 1);
                for (auto _ : s) benchmark::DoNotOptimize(coolprop_saturation_table(fluid, T));
            } catch (const std::exception& e) {
                s.SkipWithError(e.what());
            }
        });
    }
    for (const char* fluid : {"Water", "R134a"}) {
        benchmark::RegisterBenchmark((std::string("BM_GetBackend/") + fluid).c_str(), [fluid](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(get_backend(fluid));
        });
    }
}

const int registered = (register_all(), 0);

}  // namespace
