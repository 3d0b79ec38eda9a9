#include <gtest/gtest.h>

#include <cmath>

#include "core/properties/approx_water_backend.h"

namespace corvale {
namespace {

using W = ApproxWaterBackend;

TEST(ApproxWaterBackend, SaturationLine) {
    EXPECT_NEAR(W::psat_kpa_from_TK(373.15), 101.418, 1e-3);
    // Clamped into the equation's range at both ends.
    EXPECT_EQ(W::psat_kpa_from_TK(200.0), W::psat_kpa_from_TK(273.16));
    EXPECT_EQ(W::psat_kpa_from_TK(700.0), W::psat_kpa_from_TK(647.096 - 1e-08));
    EXPECT_NEAR(W::psat_kpa_from_TK(647.096 - 1e-08), 22064.0, 1e-3);

    struct Case {
        double P_kPa, Ts_C, hf, hg, sf, sg, rho_l, v_g;
    };
    const Case cases[] = {
        {101.325, 99.974296, 418.4924, 2675.5729, 1.305574, 7.354712, 928.0185, 1.699451},
        {8000.0, 295.008, 1234.9035, 2641.5585, NAN, NAN, NAN, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.P_kPa);
        const W::SatProps sat = W::sat_props(c.P_kPa);
        EXPECT_NEAR(sat.Ts_K - 273.15, c.Ts_C, 1e-3);
        EXPECT_NEAR(sat.hf, c.hf, 1e-3);
        EXPECT_NEAR(sat.hg, c.hg, 1e-3);
        if (!std::isnan(c.sf)) {
            EXPECT_NEAR(sat.Ts_K - 273.15, c.Ts_C, 1e-6);
            EXPECT_NEAR(sat.sf, c.sf, 1e-6);
            EXPECT_NEAR(sat.sg, c.sg, 1e-6);
            EXPECT_NEAR(sat.rho_l, c.rho_l, 1e-4);
            EXPECT_NEAR(sat.v_g, c.v_g, 1e-6);
        }
        // The bisection finds the pressure it was asked for.
        EXPECT_NEAR(W::psat_kpa_from_TK(sat.Ts_K), c.P_kPa, 1e-9 * c.P_kPa);
    }
    // Pressures outside the saturation line are clamped to its ends.
    EXPECT_NEAR(W::tsat_K(0.0), 273.16, 1e-6);
    EXPECT_EQ(W::tsat_K(50000.0), W::tsat_K(22064.0 * 0.999999));
    const W::SatProps above = W::sat_props(30000.0);
    EXPECT_NEAR(above.hf, 1565.34, 0.01);
    EXPECT_NEAR(above.hg, 1572.84, 0.01);
}

TEST(ApproxWaterBackend, EnthalpyFromTemperature) {
    const W w;
    EXPECT_NEAR(w.h_pt(101.325, 25.0), 104.7482, 1e-4);  // liquid with the compression term
    EXPECT_NEAR(w.h_pt(101.325, 200.0), 2883.6263, 1e-4);
    const W::SatProps sat = W::sat_props(101.325);
    // Within 0.05 K of saturation the answer is saturated vapour.
    for (const double dT : {-0.049, 0.0, 0.049}) EXPECT_EQ(w.h_pt(101.325, sat.Ts_K - 273.15 + dT), sat.hg);
    EXPECT_LT(w.h_pt(101.325, sat.Ts_K - 273.15 - 0.06), sat.hf);
    // Liquid temperature floor.
    EXPECT_NEAR(w.h_pt(101.325, -80.0), 4.186 * -50.0 + 0.001 * (101.325 - W::psat_kpa_from_TK(273.16)), 1e-9);
}

TEST(ApproxWaterBackend, EnthalpyFromEntropyAndQuality) {
    const W w;
    const double P = 101.325;
    const W::SatProps sat = W::sat_props(P);
    EXPECT_EQ(w.h_px(P, 1.2), sat.hg);
    EXPECT_EQ(w.h_px(P, -1.0), sat.hf);
    EXPECT_NEAR(w.h_px(P, 0.25), sat.hf + 0.25 * (sat.hg - sat.hf), 1e-9);
    // Inside the dome h_ps is linear in entropy between the saturation ends.
    EXPECT_NEAR(w.h_ps(P, 0.5 * (sat.sf + sat.sg)), 0.5 * (sat.hf + sat.hg), 1e-9);
    EXPECT_NEAR(w.h_ps(P, sat.sg), sat.hg, 1e-9);
    // Superheated: the vapour branch of state_ph inverts it.
    const ThermoState hot = w.state_ph(P, 3000.0);
    EXPECT_NEAR(w.h_ps(P, hot.s_kJ_kgK), 3000.0, 1e-9);
    // Liquid: 25 °C from its entropy, plus the compression term over the density.
    const double s25 = 4.186 * std::log(298.15 / 273.15);
    const double rho = 1000.0 - 0.72 * 25.0;
    EXPECT_NEAR(w.h_ps(1000.0, s25), 4.186 * 25.0 + (1000.0 - W::psat_kpa_from_TK(298.15)) / rho, 1e-9);
}

TEST(ApproxWaterBackend, StateFromPressureAndEnthalpy) {
    const W w;
    struct Case {
        double P, h;
        const char* phase;
        double T_C;
        std::optional<double> x;
    };
    const W::SatProps sat = W::sat_props(101.325);
    const double Ts = sat.Ts_K - 273.15;
    const Case cases[] = {
        {101.325, 104.65, "compressed liquid", 25.0, std::nullopt},
        {101.325, 1500.0, "two-phase", Ts, 0.479162},
        {101.325, 3000.0, "superheated vapor", 255.9489, std::nullopt},
        {101.325, sat.hf, "saturated liquid", Ts, 0.0},
        {101.325, sat.hf - 0.1, "saturated liquid", Ts, 0.0},  // band edge, x clamped
        {101.325, sat.hg, "saturated vapor", Ts, 1.0},
        {101.325, sat.hg + 0.1, "saturated vapor", Ts, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        const ThermoState st = w.state_ph(c.P, c.h);
        EXPECT_EQ(st.phase, c.phase);
        EXPECT_NEAR(st.T_C, c.T_C, 1e-4);
        ASSERT_EQ(st.x.has_value(), c.x.has_value());
        if (c.x) {
            EXPECT_NEAR(*st.x, *c.x, 1e-6);
        }
        EXPECT_EQ(st.h_kJ_kg, c.h);
        EXPECT_NEAR(st.v_m3_kg * st.rho_kg_m3, 1.0, 1e-12);
    }
    const ThermoState liquid = w.state_ph(101.325, 104.65);
    EXPECT_NEAR(liquid.s_kJ_kgK, 0.366592, 1e-6);
    EXPECT_NEAR(liquid.rho_kg_m3, 982.0, 1e-9);
    EXPECT_NEAR(liquid.mu_Pa_s, 8.8692e-04, 1e-8);
    EXPECT_EQ(w.state_ph(101.325, sat.hf).mu_Pa_s, 0.00028);
    EXPECT_EQ(w.state_ph(101.325, 3000.0).mu_Pa_s, 1.3e-05);
    // Liquid colder than the reference stays below saturation and keeps a
    // finite entropy; a liquid enthalpy just under the band stays below Ts.
    EXPECT_TRUE(std::isfinite(w.state_ph(101.325, -2000.0).s_kJ_kgK));
    EXPECT_LT(w.state_ph(101.325, sat.hf - 0.2).T_C, Ts);
}

TEST(ApproxWaterBackend, LowAndSupercriticalPressures) {
    const W w;
    for (const double P : {0.0, -10.0}) {
        const ThermoState st = w.state_ph(P, 100.0);
        EXPECT_EQ(st.P_kPa, 0.05);
        EXPECT_NEAR(W::tsat_K(0.05) - 273.15, 0.01, 1e-9);
    }
    // No supercritical region: a narrow band above Pc is still two-phase.
    const ThermoState st = w.state_ph(30000.0, 1569.0);
    EXPECT_EQ(st.phase, "two-phase");
    EXPECT_EQ(w.bounds_hint(), (BoundsHint{0.05, 33096.0, -100.0, 4500.0}));
    EXPECT_EQ(w.name(), "Approximate water/steam");
    EXPECT_EQ(w.accuracy_note(), "Built-in approximate steam model; install CoolProp for design-grade properties.");
    EXPECT_EQ(w.kind(), BackendKind::ApproxWater);
}

}  // namespace
}  // namespace corvale
