/*
 * Pins the constant-property gas and liquid models to reference numbers that follow from their
 * closed formulas, then checks rules shared with other backends and the dictionary form of a
 * state. The numeric tests run in a loop: h_pt turns a temperature into an enthalpy, state_ph
 * turns that into a full state, and h_ps must lead from its entropy back to the same enthalpy. Two
 * small factories build the backends afresh, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/common/errors.h"
#include "core/properties/approx_water_backend.h"
#include "core/properties/constant_property_backends.h"

namespace corvale {
namespace {

// Arguments are name, cp and gas constant in kJ/(kg K), then viscosity in Pa s.
IdealGasBackend air() { return IdealGasBackend("Air", 1.005, 0.28705, 1.82e-05); }
IncompressibleLiquidBackend sodium() { return IncompressibleLiquidBackend("Sodium", 1.27, 850.0, 0.0003); }

TEST(IdealGasBackend, AirReferencePoints) {
    const IdealGasBackend gas = air();
    const double h = gas.h_pt(100.0, 25.0);
    // Enthalpy counts from 0 K: 1.005 × (25 + 273.15) = 299.64075.
    EXPECT_NEAR(h, 299.64075, 1e-9);
    const ThermoState st = gas.state_ph(100.0, h);
    EXPECT_NEAR(st.T_C, 25.0, 1e-9);
    // Entropy is zero at 25 °C and 100 kPa.
    EXPECT_NEAR(st.s_kJ_kgK, 0.0, 1e-12);
    EXPECT_NEAR(st.rho_kg_m3, 1.168443, 1e-6);
    EXPECT_NEAR(st.v_m3_kg, 1.0 / 1.168443, 1e-6);
    EXPECT_FALSE(st.x.has_value());
    EXPECT_EQ(st.phase, "gas");
    EXPECT_EQ(st.mu_Pa_s, 1.82e-05);
    EXPECT_EQ(st.h_kJ_kg, h);

    // Isentropic compression from the entropy reference point.
    const double h2 = gas.h_ps(1000.0, 0.0);
    // At constant entropy T rises by (P2/P1)^(R/cp): 298.15 K × 10^(0.28705/1.005) = 575.515 K,
    // and times cp that is 578.393.
    EXPECT_NEAR(h2, 578.393, 1e-3);
    EXPECT_NEAR(h2 / 1.005, 302.365 + 273.15, 1e-3);
    EXPECT_NEAR(gas.state_ph(1000.0, h2).T_C, 29.215 + 273.15, 1e-3);
    // At unchanged temperature only the pressure term is left: -0.28705 × ln(10) = -0.660957.
    EXPECT_NEAR(gas.state_ph(1000.0, h).s_kJ_kgK, -0.660957, 1e-6);
    // h_ps inverts the entropy of state_ph at any pressure.
    for (const double P : {0.5, 100.0, 2500.0}) {
        const ThermoState s = gas.state_ph(P, 700.0);
        EXPECT_NEAR(gas.h_ps(P, s.s_kJ_kgK), 700.0, 1e-9) << P;
    }
}

TEST(IdealGasBackend, ClampsTemperatureAndPressure) {
    const IdealGasBackend gas = air();
    struct Case {
        double P, h, expected_P, expected_T_C;
    };
    // Both floors guard the logarithms and the density. The floored pressure is what the state
    // reports, so 0 and -20 kPa come back as 1e-09.
    const Case cases[] = {
        {100.0, 1.005, 100.0, 1.0 - 273.15},  // exactly 1 K
        {100.0, 0.5, 100.0, 1.0 - 273.15},    // below 1 K: held at 1 K
        {100.0, -50.0, 100.0, 1.0 - 273.15},
        {0.0, 300.0, 1e-09, 300.0 / 1.005 - 273.15},
        {-20.0, 300.0, 1e-09, 300.0 / 1.005 - 273.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "P=" << c.P << " h=" << c.h);
        const ThermoState st = gas.state_ph(c.P, c.h);
        EXPECT_EQ(st.P_kPa, c.expected_P);
        EXPECT_NEAR(st.T_C, c.expected_T_C, 1e-9);
        EXPECT_TRUE(std::isfinite(st.s_kJ_kgK));
        EXPECT_TRUE(std::isfinite(st.rho_kg_m3));
        EXPECT_GT(st.rho_kg_m3, 0.0);
    }
    EXPECT_TRUE(std::isfinite(gas.h_ps(0.0, 1.0)));
    EXPECT_TRUE(std::isfinite(gas.h_ps(-5.0, 1.0)));
}

TEST(IncompressibleLiquidBackend, SodiumReferencePoints) {
    const IncompressibleLiquidBackend na = sodium();
    const double h = na.h_pt(100.0, 400.0);
    // Liquid enthalpy is cp × T in °C plus pressure over density: 1.27 × 400 + 100 / 850 =
    // 508.117647.
    EXPECT_NEAR(h, 508.117647, 1e-6);
    const ThermoState st = na.state_ph(100.0, h);
    EXPECT_NEAR(st.T_C, 400.0, 1e-9);
    // Entropy is zero at 0 °C and ignores pressure: 1.27 × ln(673.15 / 273.15).
    EXPECT_NEAR(st.s_kJ_kgK, 1.145473, 1e-6);
    EXPECT_EQ(st.rho_kg_m3, 850.0);
    EXPECT_EQ(st.v_m3_kg, 1.0 / 850.0);
    EXPECT_EQ(st.phase, "liquid");
    EXPECT_EQ(st.mu_Pa_s, 0.0003);
    EXPECT_FALSE(st.x.has_value());
    EXPECT_EQ(st.P_kPa, 100.0);
    EXPECT_NEAR(na.h_ps(100.0, st.s_kJ_kgK), h, 1e-9);
    // Temperature is not clamped, only the logarithm's argument.
    const ThermoState cold = na.state_ph(0.0, -1000.0);
    EXPECT_NEAR(cold.T_C, -1000.0 / 1.27, 1e-9);
    EXPECT_NEAR(cold.s_kJ_kgK, 1.27 * std::log(1.0 / 273.15), 1e-12);
}

TEST(ConstantPropertyBackends, NamesNotesAndBounds) {
    const IdealGasBackend gas = air();
    const IncompressibleLiquidBackend na = sodium();
    EXPECT_EQ(gas.name(), "Ideal-gas / Air");
    EXPECT_EQ(gas.accuracy_note(), "Constant-cp ideal-gas model.");
    EXPECT_EQ(gas.kind(), BackendKind::IdealGas);
    EXPECT_EQ(na.name(), "Incompressible / Sodium");
    EXPECT_EQ(na.accuracy_note(), "Constant-property incompressible-liquid model.");
    EXPECT_EQ(na.kind(), BackendKind::IncompressibleLiquid);

    const BoundsHint gb = gas.bounds_hint();
    EXPECT_EQ(gb.P_min_kPa, 0.05);
    EXPECT_EQ(gb.P_max_kPa, 100000.0);
    // The gas limits are cp times 73.15 K and 3273.15 K, that is -200 °C and 3000 °C. The liquid's
    // are cp times -50 °C and 1500 °C.
    EXPECT_NEAR(gb.h_min_kJ_kg, 1.005 * 73.15, 1e-12);
    EXPECT_NEAR(gb.h_max_kJ_kg, 1.005 * 3273.15, 1e-9);
    EXPECT_EQ(na.bounds_hint(), (BoundsHint{0.05, 200000.0, -63.5, 1905.0}));
    EXPECT_EQ(IdealGasBackend("X", 1.0, 0.3).mu(), 1.8e-05);
}

TEST(ConstantPropertyBackends, QualityIsRefused) {
    try {
        air().h_px(100.0, 0.5);
        // FAIL returns from the test, so a call that does not throw cannot pass unnoticed.
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Quality is undefined for an ideal gas.");
    }
    try {
        sodium().h_px(100.0, 0.5);
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Quality is undefined for an incompressible liquid.");
    }
}

TEST(FluidBackend, StatePtIsStatePhAtTheEnthalpyOfHpt) {
    const std::shared_ptr<const FluidBackend> backends[] = {
        std::make_shared<IdealGasBackend>(air()), std::make_shared<IncompressibleLiquidBackend>(sodium()),
        std::make_shared<ApproxWaterBackend>()};
    for (const auto& b : backends) {
        for (const double T : {-20.0, 25.0, 150.0, 600.0}) {
            SCOPED_TRACE(b->name() + " " + std::to_string(T));
            // Exact equality is right here, since both sides must run the same arithmetic on the
            // same enthalpy.
            EXPECT_EQ(b->state_pt(500.0, T), b->state_ph(500.0, b->h_pt(500.0, T)));
        }
    }
}

TEST(ThermoState, AsDictKeepsFieldOrderAndEmptyQuality) {
    ThermoState st{1.0, 2.0, 3.0, 4.0, 5.0, 0.2, std::nullopt, "gas", 1e-05};
    const auto d = st.as_dict();
    const char* keys[] = {"P_kPa", "T_C", "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3", "v_m3_kg", "x", "phase", "mu_Pa_s"};
    ASSERT_EQ(d.size(), 9u);
    for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].first, keys[i]);
    EXPECT_EQ(std::get<double>(d[0].second), 1.0);
    // A missing quality keeps its place as an empty value, so later keys do not shift.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d[6].second));
    EXPECT_EQ(std::get<std::string>(d[7].second), "gas");
    st.x = 0.25;
    EXPECT_EQ(std::get<double>(st.as_dict()[6].second), 0.25);
}

}  // namespace
}  // namespace corvale
