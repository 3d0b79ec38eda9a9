// Independent published steam and refrigerant table values, read through
// get_backend as the solver reads them. They catch unit and reference-state
// slips (kPa/Pa, kJ/J, °C/K) that agreement with CoolProp itself cannot.

#include <gtest/gtest.h>

#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale {
namespace {

class PublishedTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(coolprop_available()) << coolprop_load_info().error; }
};

TEST_F(PublishedTables, SaturatedWaterAt100kPa) {
    // Saturated water, pressure table, 100 kPa: Tsat 99.61 °C, hf 417.51,
    // hg 2675.0 kJ/kg, sf 1.3028, sg 7.3589 kJ/(kg·K), vg 1.6941 m³/kg.
    const FluidBackendPtr w = get_backend("Water");
    const double hf = w->h_px(100.0, 0.0);
    const double hg = w->h_px(100.0, 1.0);
    EXPECT_NEAR(hf, 417.51, 0.05);
    EXPECT_NEAR(hg, 2675.0, 0.1);
    const ThermoState liquid = w->state_ph(100.0, hf);
    const ThermoState vapour = w->state_ph(100.0, hg);
    EXPECT_NEAR(liquid.T_C, 99.61, 0.005);
    EXPECT_NEAR(liquid.s_kJ_kgK, 1.3028, 0.0005);
    EXPECT_NEAR(vapour.s_kJ_kgK, 7.3589, 0.0005);
    EXPECT_NEAR(vapour.v_m3_kg, 1.6941, 0.0005);
    EXPECT_EQ(liquid.x, 0.0);
    EXPECT_EQ(vapour.x, 1.0);
}

TEST_F(PublishedTables, SuperheatedWaterAt8MPa) {
    // Superheated water, 8 MPa: 450 °C h 3273.3, s 6.5579; 500 °C h 3399.5,
    // s 6.7266, v 0.04177 m³/kg.
    const FluidBackendPtr w = get_backend("Water");
    struct Case {
        double T_C, h, s;
    };
    for (const Case& c : {Case{450.0, 3273.3, 6.5579}, Case{500.0, 3399.5, 6.7266}}) {
        SCOPED_TRACE(c.T_C);
        EXPECT_NEAR(w->h_pt(8000.0, c.T_C), c.h, 0.1);
        const ThermoState st = w->state_pt(8000.0, c.T_C);
        EXPECT_NEAR(st.s_kJ_kgK, c.s, 0.0005);
        EXPECT_NEAR(st.T_C, c.T_C, 1e-6);
        EXPECT_FALSE(st.x.has_value());
        // Isentropic expansion from this state into the dome at 10 kPa:
        // the quality from the table's sf 0.6492, sfg 7.4996.
        const double h2 = w->h_ps(10.0, st.s_kJ_kgK);
        const ThermoState out = w->state_ph(10.0, h2);
        ASSERT_TRUE(out.x.has_value());
        EXPECT_NEAR(*out.x, (c.s - 0.6492) / 7.4996, 0.001);
    }
    EXPECT_NEAR(w->state_pt(8000.0, 500.0).v_m3_kg, 0.04177, 0.00002);
}

TEST_F(PublishedTables, SaturatedR134aAt240kPa) {
    // R-134a, saturated, 240 kPa: Tsat -5.37 °C, hfg 202.60 kJ/kg,
    // vg 0.08398 m³/kg. Enthalpy differences do not depend on the reference state.
    const FluidBackendPtr r = get_backend("R134a");
    const double hf = r->h_px(240.0, 0.0);
    const double hg = r->h_px(240.0, 1.0);
    EXPECT_NEAR(hg - hf, 202.60, 0.1);
    const ThermoState vapour = r->state_ph(240.0, hg);
    EXPECT_NEAR(vapour.T_C, -5.37, 0.01);
    EXPECT_NEAR(vapour.v_m3_kg, 0.08398, 0.0002);
    // CoolProp's default reference (IIR): h = 200 kJ/kg, s = 1 kJ/(kg·K) for
    // saturated liquid at 0 °C.
    const FluidBackendPtr r2 = get_backend("R134a");
    const double h0 = r2->h_pt(293.0, 0.0);  // 0 °C liquid just above its saturation pressure
    EXPECT_NEAR(h0, 200.0, 0.05);
}

}  // namespace
}  // namespace corvale
