// CoolPropBackend against CoolProp's own high-level functions, called the way
// the property layer is documented to call them (one PropsSI call per
// property, PhaseSI for the phase): the single-flash path must give the same
// numbers for every kind of state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale {
namespace {


// A fatal failure in SetUp keeps the test body from running, so a library that cannot be loaded
// shows up as a failed test with the loader's message, not as a skipped one or as a string of
// unrelated errors.
class CoolPropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(coolprop_available()) << coolprop_load_info().error;
    }
};

// The documented sequence of separate calls, evaluated literally.
ThermoState reference_state_ph(const std::string& fluid, double P_kPa, double h_kJ_kg) {
    // The floor of 1e-06 kPa applies to the flash input only; the state below still reports the
    // pressure the caller gave. CoolProp works in Pa and J/kg, hence the factors of 1000.
    const double P = std::max(P_kPa, 1e-06) * 1000.0;
    const double h = h_kJ_kg * 1000.0;
    ThermoState st;
    st.P_kPa = P_kPa;
    st.h_kJ_kg = h_kJ_kg;
    st.T_C = coolprop_props_si("T", "P", P, "H", h, fluid) - 273.15;
    st.s_kJ_kgK = coolprop_props_si("S", "P", P, "H", h, fluid) / 1000.0;
    st.rho_kg_m3 = coolprop_props_si("D", "P", P, "H", h, fluid);
    st.v_m3_kg = 1.0 / std::max(st.rho_kg_m3, 1e-12);
    // This default survives when the viscosity call throws, as it does for a fluid without a
    // viscosity model. The other properties have no such fallback, so their failures leave this
    // function as exceptions.
    double mu = 1e-05;
    try {
        mu = coolprop_props_si("VISCOSITY", "P", P, "H", h, fluid);
    } catch (const InvalidValueError&) {
    }
    st.mu_Pa_s = std::max(mu, 1e-12);
    try {
        std::string phase = coolprop_phase_si("P", P, "H", h, fluid);
        // Cuts out each "phase_" wherever it stands, so "phase_twophase" becomes "twophase". A
        // name without it passes unchanged.
        for (auto at = phase.find("phase_"); at != std::string::npos; at = phase.find("phase_")) {
            phase.erase(at, 6);
        }
        st.phase = phase;
    } catch (const InvalidValueError&) {
        st.phase = "unknown";
    }
    try {
        const double q = coolprop_props_si("Q", "P", P, "H", h, fluid);
        // Round-off at the dome edges is forgiven and then clamped: -5e-08 gives 0 and 1.00000005
        // gives 1. Anything further out, such as -1, leaves x empty, which means the state has no
        // quality.
        if (std::isfinite(q) && q >= -1e-07 && q <= 1.0000001) st.x = std::clamp(q, 0.0, 1.0);
    } catch (const InvalidValueError&) {
    }
    return st;
}

// One row of the comparison table. The expected phase and has_quality are written out by hand, so
// an error shared by the backend and the reference sequence would still be noticed.
struct StatePoint {
    const char* label;
    const char* fluid;
    double P_kPa;
    // Exactly one of the two: temperature (°C) or quality.
    std::optional<double> T_C;
    // Needed for points inside the dome, where pressure and temperature depend on each other and
    // cannot fix the state.
    std::optional<double> Q;
    const char* expected_phase;
    bool has_quality;
};

// Gives the enthalpy in kJ/kg that places a row on the P-h plane. Temperature wins when it is set;
// otherwise Q is read without a check, so a row must fill one of them.
double enthalpy_of(const StatePoint& p) {
    if (p.T_C) return coolprop_props_si("H", "P", p.P_kPa * 1000.0, "T", *p.T_C + 273.15, p.fluid) / 1000.0;
    return coolprop_props_si("H", "P", p.P_kPa * 1000.0, "Q", *p.Q, p.fluid) / 1000.0;
}

// Covers both sides of the dome, its edges and the region around the critical point. The phase
// names follow CoolProp: above the critical temperature only is "supercritical_gas", above the
// critical pressure only is "supercritical_liquid", above both is "supercritical". Saturated
// liquid and vapour count as "twophase" and carry a quality.
const std::vector<StatePoint> kPoints = {
    {"water subcooled", "Water", 101.325, 25.0, {}, "liquid", false},
    {"water saturated liquid", "Water", 101.325, {}, 0.0, "twophase", true},
    {"water two-phase", "Water", 101.325, {}, 0.5, "twophase", true},
    {"water saturated vapour", "Water", 101.325, {}, 1.0, "twophase", true},
    {"water superheated", "Water", 8000.0, 350.0, {}, "gas", false},
    {"water hot above Tc", "Water", 8000.0, 480.0, {}, "supercritical_gas", false},
    {"water supercritical", "Water", 30000.0, 700.0, {}, "supercritical", false},
    {"water compressed above Pc", "Water", 30000.0, 100.0, {}, "supercritical_liquid", false},
    {"R134a subcooled", "R134a", 1000.0, 20.0, {}, "liquid", false},
    {"R134a two-phase", "R134a", 240.0, {}, 0.3, "twophase", true},
    {"R134a saturated vapour", "R134a", 240.0, {}, 1.0, "twophase", true},
    {"R134a superheated", "R134a", 500.0, 50.0, {}, "gas", false},
    {"R134a supercritical", "R134a", 5000.0, 120.0, {}, "supercritical", false},
    {"CO2 two-phase", "CO2", 5000.0, {}, 0.4, "twophase", true},
    {"CO2 superheated", "CO2", 3000.0, 0.0, {}, "gas", false},
    {"CO2 supercritical", "CO2", 10000.0, 40.0, {}, "supercritical", false},
    {"CO2 dense above Pc", "CO2", 8000.0, 20.0, {}, "supercritical_liquid", false},
    {"Helium gas", "Helium", 100.0, 26.85, {}, "supercritical_gas", false},
    {"Helium vapour", "Helium", 100.0, -268.0, {}, "gas", false},
    {"Helium two-phase", "Helium", 100.0, {}, 0.5, "twophase", true},
    {"Air ambient", "Air", 100.0, 25.0, {}, "supercritical_gas", false},
    {"Neon, no viscosity model", "Neon", 100.0, 26.85, {}, "supercritical_gas", false},
    {"Air hot compressed", "Air", 1000.0, 500.0, {}, "supercritical_gas", false},
};

// Compares field by field instead of with one operator==, so a failure names the field that
// differs and the label names the row.
void expect_same_state(const ThermoState& got, const ThermoState& want, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(got.P_kPa, want.P_kPa);
    EXPECT_EQ(got.h_kJ_kg, want.h_kJ_kg);
    // Both paths run the same flash code: the numbers are identical, bit for bit.
    EXPECT_EQ(got.T_C, want.T_C);
    EXPECT_EQ(got.s_kJ_kgK, want.s_kJ_kgK);
    EXPECT_EQ(got.rho_kg_m3, want.rho_kg_m3);
    EXPECT_EQ(got.v_m3_kg, want.v_m3_kg);
    EXPECT_EQ(got.mu_Pa_s, want.mu_Pa_s);
    EXPECT_EQ(got.phase, want.phase);
    // Must be fatal: the next step dereferences both optionals. It leaves this helper only, and
    // the calling loop goes on with the next row.
    ASSERT_EQ(got.x.has_value(), want.x.has_value());
    if (want.x) {
        EXPECT_EQ(*got.x, *want.x);
    }
}

TEST_F(CoolPropTest, StatePhMatchesSeparateHighLevelCalls) {
    // One backend per fluid, reused in both directions through the table, so a
    // state object carrying something over from the previous flash would show.
    std::vector<std::pair<std::string, FluidBackendPtr>> backends;
    // Looks a fluid up and builds its backend on first use. The pointer is returned by value, so
    // it stays valid when a later fluid makes the vector grow.
    auto backend_for = [&](const std::string& fluid) {
        for (auto& [f, b] : backends)
            if (f == fluid) return b;
        backends.emplace_back(fluid, std::make_shared<CoolPropBackend>(fluid));
        return backends.back().second;
    };
    // The backends live outside this loop, so the reversed pass meets objects already used in the
    // first. Each row then follows a different neighbour than before.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<StatePoint> order = kPoints;
        if (pass == 1) std::reverse(order.begin(), order.end());
        for (const auto& p : order) {
            const double h = enthalpy_of(p);
            const ThermoState got = backend_for(p.fluid)->state_ph(p.P_kPa, h);
            expect_same_state(got, reference_state_ph(p.fluid, p.P_kPa, h), p.label);
            EXPECT_EQ(got.phase, p.expected_phase) << p.label;
            EXPECT_EQ(got.x.has_value(), p.has_quality) << p.label;
            // Temperature rows also close the loop from P and T to enthalpy and back. That takes
            // two separate flashes, hence a tolerance here and not exact equality.
            if (p.T_C) {
                EXPECT_NEAR(got.T_C, *p.T_C, 1e-6) << p.label;
            }
        }
    }
}

TEST_F(CoolPropTest, RepeatedCallsGiveTheSameAnswersAsAFreshBackend) {
    // Many distinct points between repeats, so remembered answers are both
    // found and overwritten; every answer must equal a fresh backend's.
    CoolPropBackend reused("Water");
    std::vector<std::pair<double, double>> points;
    // Pressure cycles through 13 values from 50 to 1214 kPa while enthalpy keeps rising from 150
    // to 3577 kJ/kg. Points 0 and 13 thus share 50 kPa but differ in enthalpy (150 and 449), so an
    // answer looked up by pressure alone would be wrong.
    for (int i = 0; i < 150; ++i) points.emplace_back(50.0 + 97.0 * (i % 13), 150.0 + 23.0 * i);
    for (int round = 0; round < 3; ++round) {
        // Round 0 visits every point, round 1 the odd indices, round 2 every third from index 2.
        // The distance between two visits to a point therefore varies.
        for (size_t i = round; i < points.size(); i += 1 + round) {
            const auto [P, h] = points[i];
            // Built anew for each point, so it has no earlier answers to return.
            CoolPropBackend fresh("Water");
            ASSERT_EQ(reused.state_ph(P, h), fresh.state_ph(P, h)) << P << " " << h;
            // The enthalpy divided by ten serves as a temperature, 15 to about 358 °C, just to get
            // varied inputs.
            ASSERT_EQ(reused.h_pt(P, h / 10.0), fresh.h_pt(P, h / 10.0));
            ASSERT_EQ(reused.h_px(P, 0.001 * i), fresh.h_px(P, 0.001 * i));
        }
    }
    // The pressure floor: 0 and -1 kPa share a flash but report their own pressure.
    EXPECT_EQ(reused.state_ph(0.0, 2600.0).P_kPa, 0.0);
    // Runs straight after the 0 kPa call, which floors to the same flash input. A remembered state
    // returned whole would report 0 here.
    EXPECT_EQ(reused.state_ph(-1.0, 2600.0).P_kPa, -1.0);
    // A failure is a failure every time.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(reused.state_ph(101.325, -5000.0), InvalidValueError);
}

TEST_F(CoolPropTest, MissingViscosityModelGivesTheDefault) {
    // Checks the premise first: if Neon had a viscosity model, the default below would prove
    // nothing.
    ASSERT_THROW(coolprop_props_si("VISCOSITY", "P", 1e5, "T", 300.0, "Neon"), InvalidValueError);
    CoolPropBackend neon("Neon");
    const ThermoState st = neon.state_pt(100.0, 26.85);
    EXPECT_EQ(st.mu_Pa_s, 1e-05);
    // The rest of the state must still be real. The expected value is the ideal-gas density P /
    // (R/M × T) at 300 K, about 0.809 kg/m³, close enough for neon at 100 kPa.
    EXPECT_NEAR(st.rho_kg_m3, 100000.0 / (8.314462618 / 0.0201797 * 300.0), 0.01);
}

TEST_F(CoolPropTest, EnthalpyCallsMatchPropsSI) {
    struct Case {
        const char* fluid;
        double P_kPa;
        double T_C;
    };
    const Case cases[] = {{"Water", 101.325, 25.0},  {"Water", 8000.0, 480.0}, {"R134a", 240.0, 0.0},
                          {"CO2", 10000.0, 40.0},    {"Helium", 100.0, 26.85}, {"Air", 1000.0, 500.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fluid) + " " + std::to_string(c.P_kPa));
        CoolPropBackend b(c.fluid);
        const double P = c.P_kPa * 1000.0;
        const double h = b.h_pt(c.P_kPa, c.T_C);
        EXPECT_EQ(h, coolprop_props_si("H", "P", P, "T", c.T_C + 273.15, c.fluid) / 1000.0);
        const double s = coolprop_props_si("S", "P", P, "T", c.T_C + 273.15, c.fluid) / 1000.0;
        // The entropy goes in as s * 1000.0, not as CoolProp's raw J/(kg K) result, because
        // dividing and multiplying by 1000 can change the last bit and the comparison is exact.
        EXPECT_EQ(b.h_ps(c.P_kPa, s), coolprop_props_si("H", "P", P, "S", s * 1000.0, c.fluid) / 1000.0);
        // Quality has no meaning above the critical pressure. The CO2 row at 10000 kPa lies above
        // 7377.3 kPa and skips this check.
        if (c.P_kPa < b.critical_pressure_kPa()) {
            EXPECT_EQ(b.h_px(c.P_kPa, 0.3), coolprop_props_si("H", "P", P, "Q", 0.3, c.fluid) / 1000.0);
        }
        // Round trip: the isentrope through the point ends at the same point.
        EXPECT_NEAR(b.h_ps(c.P_kPa, s), h, 1e-6);
        // state_pt is state_ph at the enthalpy of h_pt.
        EXPECT_EQ(b.state_pt(c.P_kPa, c.T_C), b.state_ph(c.P_kPa, h));
    }
}

TEST_F(CoolPropTest, QualityIsClampedOnlyAtTheDomeEdges) {
    CoolPropBackend water("Water");
    const double P = 101.325;
    const double hf = water.h_px(P, 0.0);
    const double hg = water.h_px(P, 1.0);
    EXPECT_EQ(water.state_ph(P, hf).x, 0.0);
    EXPECT_EQ(water.state_ph(P, hg).x, 1.0);
    // Enthalpy is linear in quality at fixed pressure, so the midpoint between the saturation ends
    // must give 0.5.
    const auto mid = water.state_ph(P, 0.5 * (hf + hg)).x;
    ASSERT_TRUE(mid.has_value());
    EXPECT_NEAR(*mid, 0.5, 1e-9);
    // Clearly outside the dome: no quality on either side.
    EXPECT_FALSE(water.state_ph(P, hf - 1.0).x.has_value());
    // One kJ/kg is about 0.0004 in quality at this pressure, far more than round-off, so the value
    // must be dropped and not clamped to 1.
    EXPECT_FALSE(water.state_ph(P, hg + 1.0).x.has_value());

    // h_px clamps the quality it is given.
    EXPECT_EQ(water.h_px(P, 1.3), hg);
    EXPECT_EQ(water.h_px(P, -0.2), hf);
    // The checks above compare the backend with itself; these two tie it to outside values, with
    // tolerances wide enough for a different water formulation.
    EXPECT_NEAR(hf, 419.06, 0.05);  // IAPWS-IF97 at 101.325 kPa
    EXPECT_NEAR(hg, 2675.6, 0.1);
}

TEST_F(CoolPropTest, NonPositivePressureIsFlooredButReported) {
    CoolPropBackend water("Water");
    for (const double P : {0.0, -5.0}) {
        SCOPED_TRACE(P);
        const ThermoState st = water.state_ph(P, 2600.0);
        EXPECT_EQ(st.P_kPa, P);
        // The reference gets the floor value directly, and its P_kPa is left out of the comparison
        // because only the backend was given the original pressure.
        const ThermoState ref = reference_state_ph("Water", 1e-06, 2600.0);
        EXPECT_EQ(st.T_C, ref.T_C);
        EXPECT_EQ(st.rho_kg_m3, ref.rho_kg_m3);
    }
}

TEST_F(CoolPropTest, ConstructionReadsCriticalPointAndBounds) {
    struct Case {
        const char* fluid;
        double Pc_kPa;
        double Tc_C;
        // The upper limit is the larger of 5 × Pc and 100000 kPa. CO2 gives 5 × 7377.3 = 36886.5,
        // so the floor holds; water gives 5 × 22064 = 110320, so the product does.
        double P_max_kPa;
    };
    const Case cases[] = {
        {"CO2", 7377.3, 30.978, 100000.0},      // 5 x Pc below the floor
        {"Water", 22064.0, 373.946, 110320.0},  // 5 x Pc above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fluid);
        CoolPropBackend b(c.fluid);
        EXPECT_EQ(b.name(), std::string("CoolProp / ") + c.fluid);
        EXPECT_EQ(b.accuracy_note(), "Real-fluid properties from CoolProp.");
        EXPECT_EQ(b.kind(), BackendKind::CoolProp);
        EXPECT_NEAR(b.critical_pressure_kPa(), c.Pc_kPa, 0.1);
        EXPECT_NEAR(b.critical_temperature_C(), c.Tc_C, 0.01);
        EXPECT_EQ(b.critical_pressure_kPa(), coolprop_props_si("Pcrit", c.fluid) / 1000.0);
        const BoundsHint bounds = b.bounds_hint();
        EXPECT_EQ(bounds.P_min_kPa, 0.01);
        EXPECT_NEAR(bounds.P_max_kPa, c.P_max_kPa, 1e-6);
        EXPECT_EQ(bounds.h_min_kJ_kg, -30000.0);
        EXPECT_EQ(bounds.h_max_kJ_kg, 30000.0);
    }
}

TEST_F(CoolPropTest, UnknownFluidFailsWithCoolPropCause) {
    try {
        CoolPropBackend b("NotAFluid");
        FAIL() << "constructed a backend for an unknown fluid";
    } catch (const CoolPropUnavailableError&) {
        // Handlers are tried in order, so a missing-library error ends here with its own message
        // before the InvalidValueError handler can examine it.
        FAIL() << "an unknown fluid must not look like a missing library";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "CoolProp does not recognize fluid name 'NotAFluid'.");
        // Fatal, because the cause is dereferenced next. The public message is fixed text, while
        // CoolProp's own explanation travels separately in the cause and must name the fluid.
        ASSERT_TRUE(e.cause().has_value());
        EXPECT_NE(e.cause()->find("NotAFluid"), std::string::npos) << *e.cause();
    }
}

TEST_F(CoolPropTest, ImpossibleStatesFailWithCoolPropsMessage) {
    CoolPropBackend water("Water");
    struct Case {
        const char* label;
        std::function<void()> call;
    };
    // The lambdas share one backend by reference, so each case after the first runs on an object
    // that has just failed.
    const std::vector<Case> cases = {
        {"state_ph far below the triple point", [&] { water.state_ph(101.325, -5000.0); }},
        {"state_ph with NaN enthalpy", [&] { water.state_ph(101.325, std::nan("")); }},
        {"state_ph with infinite enthalpy", [&] { water.state_ph(101.325, INFINITY); }},
        {"h_pt below absolute zero", [&] { water.h_pt(101.325, -300.0); }},
        {"h_pt with NaN temperature", [&] { water.h_pt(101.325, std::nan("")); }},
        {"h_ps with NaN pressure", [&] { water.h_ps(std::nan(""), 1.0); }},
        {"h_px above the critical pressure", [&] { water.h_px(30000.0, 0.5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const InvalidValueError& e) {
            // Asks only for a message of some length, since the exact wording comes from CoolProp
            // and differs by case.
            EXPECT_GT(std::string(e.what()).size(), 10u);
        }
    }
    // The backend stays usable after failures.
    EXPECT_NEAR(water.state_ph(8000.0, 3399.5).T_C, 500.0, 0.05);
}

TEST_F(CoolPropTest, FluidStringsWithBackendPrefixUseHighLevelCalls) {
    // A prefixed name goes through PropsSI/PhaseSI unchanged and agrees with
    // the plain name.
    CoolPropBackend plain("Water");
    CoolPropBackend prefixed("HEOS::Water");
    EXPECT_EQ(prefixed.name(), "CoolProp / HEOS::Water");
    // At 500 kPa, 1200 kJ/kg lies inside the dome, so the quality comparison below has actual
    // values on both sides and not two empty ones.
    const ThermoState a = plain.state_ph(500.0, 1200.0);
    const ThermoState b = prefixed.state_ph(500.0, 1200.0);
    EXPECT_NEAR(a.T_C, b.T_C, 1e-9);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.rho_kg_m3, b.rho_kg_m3);
    // Incompressible solutions have no critical point, so they are not accepted.
    EXPECT_THROW(CoolPropBackend("INCOMP::MEG[0.3]"), InvalidValueError);
}

TEST_F(CoolPropTest, OnlyFluidNamesReachCoolProp) {
    // Other backends, mixtures and malformed strings are refused before CoolProp runs:
    // a table request would build tables for minutes under the user's home,
    // REFPROP prints a banner to standard output.
    for (const char* fluid : {"BICUBIC&HEOS::Water", "TTSE&HEOS::Water", "REFPROP::Water", "REFPROP-Water",
                              "INCOMP::MEG-30", "IF97::Water", "Water|phase", "Water\n", "R32[abc]&R125[0.5]",
                              "&Water", "", "R32[0.697615]&R125[0.302385]", "Methane&Ethane", "Water[1.0]"}) {
        SCOPED_TRACE(fluid);
        // The braces matter: with parentheses, CoolPropBackend(fluid) as a statement would declare
        // a new variable called fluid instead of constructing from the string.
        EXPECT_THROW(CoolPropBackend{fluid}, InvalidValueError);
        // The free functions must refuse the same strings, since they can be called without a
        // backend object.
        EXPECT_THROW(coolprop_props_si("Tcrit", fluid), InvalidValueError);
        EXPECT_THROW(coolprop_saturation_table(fluid, {300.0}), InvalidValueError);
        try {
            get_backend(fluid);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidValueError& e) {
            // rfind with position 0 matches at the start only, so this is a prefix test.
            // get_backend words its refusal in its own way.
            EXPECT_EQ(std::string(e.what()).rfind("Unrecognized fluid ", 0), 0u) << e.what();
        }
    }
    // Names and aliases, also with the default backend spelled out, pass.
    for (const char* fluid : {"Water", "HEOS::R134a", "R1234ze(E)", "n-Butane", "CO2"}) {
        SCOPED_TRACE(fluid);
        // Hyphens and parentheses are legal in names such as "n-Butane" and "R1234ze(E)", so
        // refusing strings by those characters alone would fail here.
        EXPECT_NO_THROW(CoolPropBackend{fluid});
    }
}

TEST_F(CoolPropTest, SaturationTableMatchesPropsSI) {
    struct Case {
        const char* fluid;
        std::vector<double> T_K;
        // Counts temperatures, not sides. For water 647.2 and 700 K lie above the critical 647.096
        // K, giving 2, while 647.0 K still has a saturation state.
        size_t invalid;  // samples expected to fail (above the critical point, below the triple point)
    };
    const Case cases[] = {
        {"Water", {273.18, 373.124, 500.0, 647.0, 647.2, 700.0}, 2},
        {"CO2", {216.7, 250.0, 304.0, 400.0}, 1},
        {"R134a", {170.0, 246.85, 374.0}, 0},
        {"HEOS::Water", {373.124}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fluid);
        const auto table = coolprop_saturation_table(c.fluid, c.T_K);
        // Rows must match the requested temperatures one to one, failed samples included; the loop
        // below indexes both by the same i.
        ASSERT_EQ(table.size(), c.T_K.size());
        size_t invalid = 0;
        for (size_t i = 0; i < table.size(); ++i) {
            const SaturationSample& row = table[i];
            EXPECT_EQ(row.T_K, c.T_K[i]);
            const std::pair<double, const SaturationSample::Point*> sides[] = {{0.0, &row.liquid},
                                                                               {1.0, &row.vapour}};
            for (const auto& [q, pt] : sides) {
                double want[4];
                bool ok = true;
                // The order fixes the meaning of want[0] to want[3] in the comparisons below:
                // pressure, entropy, density, enthalpy.
                const char* keys[] = {"P", "Smass", "Dmass", "Hmass"};
                for (int k = 0; k < 4; ++k) {
                    try {
                        want[k] = coolprop_props_si(keys[k], "T", row.T_K, "Q", q, c.fluid);
                    } catch (const InvalidValueError&) {
                        ok = false;
                    }
                }
                if (!ok) {
                    // One failed property voids the whole side: the table must mark it with NaN in
                    // every field and must not throw or drop the row.
                    EXPECT_TRUE(std::isnan(pt->P_kPa) && std::isnan(pt->s_kJ_kgK) && std::isnan(pt->rho_kg_m3) &&
                                std::isnan(pt->h_kJ_kg));
                    // Adds 1 on the liquid side only, so a temperature that fails on both sides is
                    // counted once.
                    invalid += q == 0.0;
                    continue;
                }
                EXPECT_EQ(pt->P_kPa, want[0] / 1000.0);
                EXPECT_EQ(pt->s_kJ_kgK, want[1] / 1000.0);
                EXPECT_EQ(pt->rho_kg_m3, want[2]);
                EXPECT_EQ(pt->h_kJ_kg, want[3] / 1000.0);
            }
        }
        EXPECT_EQ(invalid, c.invalid);
    }
    const auto water = coolprop_saturation_table("Water", {373.124});
    EXPECT_NEAR(water[0].liquid.P_kPa, 101.325, 0.01);
    EXPECT_NEAR(water[0].vapour.h_kJ_kg - water[0].liquid.h_kJ_kg, 2256.4, 0.5);
    // An unknown fluid is an error for the whole call, unlike a single temperature without a
    // saturation state, which only yields NaN.
    EXPECT_THROW(coolprop_saturation_table("NotAFluid", {300.0}), InvalidValueError);
    EXPECT_NEAR(coolprop_props_si("Ttriple", "Water"), 273.16, 1e-9);
}

}  // namespace
}  // namespace corvale
