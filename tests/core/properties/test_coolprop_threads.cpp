// Two threads using CoolProp backends at once, as the calculation worker and
// the interface thread do: no deadlock, no crash, and the same answers as a
// single thread gets.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale {
namespace {

// Kept until static destruction after main() returns: releasing it then must
// not crash the process (the test run checks the exit status).
FluidBackendPtr g_kept_until_exit;

struct Probe {
    double P_kPa;
    double h_kJ_kg;
};

// Runs for `duration` on one backend, checking every state against `expected`.
// Returns the number of evaluations, or -1 on the first wrong answer.
long hammer(const FluidBackend& backend, const std::vector<Probe>& probes, const std::vector<ThermoState>& expected,
            std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    long n = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (size_t i = 0; i < probes.size(); ++i) {
            if (backend.state_ph(probes[i].P_kPa, probes[i].h_kJ_kg) != expected[i]) return -1;
            ++n;
        }
        // A failing call in the middle must not leave the lock held.
        try {
            backend.h_pt(probes[0].P_kPa, -400.0);
        } catch (const std::exception&) {
        }
    }
    return n;
}

TEST(CoolPropThreads, ConcurrentUseNeitherDeadlocksNorMixesStates) {
    ASSERT_TRUE(coolprop_available()) << coolprop_load_info().error;
    const FluidBackendPtr water = get_backend("Water");
    g_kept_until_exit = get_backend("Water");
    const FluidBackendPtr r134a = get_backend("R134a");
    const std::vector<Probe> water_probes = {{101.325, 100.0}, {101.325, 1500.0}, {8000.0, 3300.0}, {30000.0, 2500.0}};
    const std::vector<Probe> r134a_probes = {{240.0, 250.0}, {240.0, 400.0}, {1000.0, 230.0}, {5000.0, 480.0}};
    auto expect_all = [](const FluidBackend& b, const std::vector<Probe>& probes) {
        std::vector<ThermoState> out;
        for (const auto& p : probes) out.push_back(b.state_ph(p.P_kPa, p.h_kJ_kg));
        return out;
    };
    const auto water_expected = expect_all(*water, water_probes);
    const auto r134a_expected = expect_all(*r134a, r134a_probes);

    const auto duration = std::chrono::milliseconds(1500);
    // Two backends on two threads, and a third thread sharing the water backend.
    auto a = std::async(std::launch::async, [&] { return hammer(*water, water_probes, water_expected, duration); });
    auto b = std::async(std::launch::async, [&] { return hammer(*r134a, r134a_probes, r134a_expected, duration); });
    auto c = std::async(std::launch::async, [&] { return hammer(*water, water_probes, water_expected, duration); });
    // New backends and the fluid list from this thread meanwhile.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(get_backend(i % 2 ? "CO2" : "Nitrogen")->kind(), BackendKind::CoolProp);
        EXPECT_EQ(available_fluids().back(), "Sodium");
    }
    for (auto* f : {&a, &b, &c}) {
        ASSERT_EQ(f->wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
        const long n = f->get();
        EXPECT_GT(n, 0) << "a thread saw a wrong state";
    }
}

TEST(CoolPropThreads, FirstUseFromSeveralThreadsAtOnce) {
    // Whoever comes first loads the fluid library; the others wait for it.
    std::vector<std::future<std::string>> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(std::async(std::launch::async, [] { return get_backend("Water")->name(); }));
    }
    for (auto& f : names) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(f.get(), "CoolProp / Water");
    }
}

}  // namespace
}  // namespace corvale
