// Backend selection by fluid name, with and without the CoolProp library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/common/errors.h"
#include "core/properties/coolprop_backend.h"
#include "core/properties/fluids.h"

namespace corvale {
namespace {

// Checks which property model get_backend picks for a fluid name, and the exact text of the error
// for a name nobody serves. One fixture turns CoolProp off through a process-wide switch, so the
// tests on it see the built-in models; the other insists that the real library loads. The expected
// order of names is part of the contract, since available_fluids() is compared with this list
// element by element.
const std::vector<std::string> kFallbackList = {"Water", "Air", "Nitrogen", "Helium", "Carbon Dioxide", "Sodium"};

// Makes the library count as not loadable for the lifetime of the fixture.
class WithoutCoolProp : public ::testing::Test {
protected:
    void SetUp() override { detail::set_coolprop_disabled_for_testing(true); }
    // GoogleTest runs TearDown even after a failed assertion in the body, so the switch cannot
    // stay on and push later tests of the same process onto the fallback models.
    void TearDown() override { detail::set_coolprop_disabled_for_testing(false); }
};

class WithCoolProp : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so a missing library shows its load error once
    // instead of a string of wrong backend names.
    void SetUp() override { ASSERT_TRUE(coolprop_available()) << coolprop_load_info().error; }
};

// Returns the error text for a name that get_backend refuses. A name that is served yields "(no
// failure)", which matches no expected message; an exception of another type escapes and fails the
// test.
std::string unrecognized_message(const std::string& fluid) {
    try {
        get_backend(fluid);
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(FluidAliases, MapUserNamesToCoolPropStrings) {
    EXPECT_EQ(coolprop_fluid_name("Carbon Dioxide"), "CO2");
    // Names without an alias come back unchanged, and the lookup is case-sensitive: "carbon
    // dioxide" is not turned into "CO2".
    for (const char* same : {"Water", "Air", "Nitrogen", "Helium", "R134a", "carbon dioxide"}) {
        EXPECT_EQ(coolprop_fluid_name(same), same);
    }
}

TEST_F(WithoutCoolProp, FallbackModelsByUserName) {
    struct Case {
        const char* fluid;
        const char* name;
        BackendKind kind;
    };
    const Case cases[] = {
        {"Water", "Approximate water/steam", BackendKind::ApproxWater},
        {"Air", "Ideal-gas / Air", BackendKind::IdealGas},
        {"Nitrogen", "Ideal-gas / Nitrogen", BackendKind::IdealGas},
        {"Helium", "Ideal-gas / Helium", BackendKind::IdealGas},
        {"Carbon Dioxide", "Ideal-gas / Carbon Dioxide", BackendKind::IdealGas},
        {"Sodium", "Incompressible / Sodium", BackendKind::IncompressibleLiquid},
    };
    for (const auto& c : cases) {
        const FluidBackendPtr b = get_backend(c.fluid);
        EXPECT_EQ(b->name(), c.name);
        EXPECT_EQ(b->kind(), c.kind);
    }
    EXPECT_STREQ(backend_type_name(get_backend("Water")->kind()), "ApproxWaterBackend");
    EXPECT_STREQ(backend_type_name(get_backend("Air")->kind()), "IdealGasBackend");
    EXPECT_STREQ(backend_type_name(get_backend("Sodium")->kind()), "IncompressibleLiquidBackend");
    // The constants of each gas show in h = cp·T and ρ = P/(R·T).
    struct Gas {
        const char* fluid;
        double cp, R, mu;
    };
    const Gas gases[] = {{"Air", 1.005, 0.28705, 1.82e-05},
                         {"Nitrogen", 1.04, 0.2968, 1.76e-05},
                         {"Helium", 5.193, 2.077, 1.96e-05},
                         {"Carbon Dioxide", 0.846, 0.1889, 1.48e-05}};
    for (const auto& g : gases) {
        SCOPED_TRACE(g.fluid);
        const FluidBackendPtr b = get_backend(g.fluid);
        // 26.85 °C is 300 K, so enthalpy counts from 0 K: air gives 1.005 · 300 = 301.5 kJ/kg.
        // Pressure in kPa over R in kJ/(kg·K) gives kg/m³ directly: 100 / (0.28705 · 300) ≈ 1.161.
        EXPECT_NEAR(b->h_pt(100.0, 26.85), g.cp * 300.0, 1e-9);
        const ThermoState st = b->state_pt(100.0, 26.85);
        EXPECT_NEAR(st.rho_kg_m3, 100.0 / (g.R * 300.0), 1e-9);
        EXPECT_EQ(st.mu_Pa_s, g.mu);
    }
    const ThermoState na = get_backend("Sodium")->state_pt(100.0, 100.0);
    EXPECT_EQ(na.rho_kg_m3, 850.0);
    EXPECT_EQ(na.mu_Pa_s, 0.0003);
    // The pressure adds P/ρ to the enthalpy, and kPa·m³/kg is already kJ/kg: 127.0 + 100/850 ≈
    // 127.118.
    EXPECT_NEAR(na.h_kJ_kg, 127.0 + 100.0 / 850.0, 1e-12);
}

TEST_F(WithoutCoolProp, FallbackIsChosenByTheNameNotTheAlias) {
    // "CO2" is CoolProp's string; without CoolProp only the user name has a model.
    EXPECT_THROW(get_backend("CO2"), InvalidValueError);
    EXPECT_THROW(get_backend("water"), InvalidValueError);
}

TEST_F(WithoutCoolProp, FluidListIsTheFallbackList) { EXPECT_EQ(available_fluids(), kFallbackList); }

TEST_F(WithoutCoolProp, UnknownFluidMessageListsTheBuiltInModels) {
    // Starts with the full stop because it follows the quoted name directly; the rest is the same
    // for every refused name.
    const std::string tail =
        ". Without CoolProp installed, Corvale Studio only has built-in property models for: Water, Air, "
        "Nitrogen, Helium, Carbon Dioxide, Sodium. Install CoolProp for real-fluid coverage of other fluids, or "
        "choose one of the supported fluid names above.";
    struct Case {
        std::string fluid;
        std::string quoted;
    };
    // The right column is itself a C++ literal, so '\\\\' there stands for two backslashes in the
    // message: one in the name comes out doubled. Tabs, newlines and control characters must
    // appear as visible escapes, and an empty name still gets its quotes.
    const Case cases[] = {
        {"R134a", "'R134a'"},
        {"it's", "\"it's\""},                    // single quote only: double quotes
        {"a'b\"c", "'a\\'b\"c'"},                // both: single quotes, escaped
        {"back\\slash", "'back\\\\slash'"},
        {"tab\there\n", "'tab\\there\\n'"},
        {std::string("bell\x07"), "'bell\\x07'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unrecognized_message(c.fluid), "Unrecognized fluid " + c.quoted + tail) << c.fluid;
    }
}

// The alias is applied before the backend is built, so "Carbon Dioxide" and "CO2" both end up with
// the name "CoolProp / CO2".
TEST_F(WithCoolProp, CoolPropServesKnownFluids) {
    struct Case {
        const char* fluid;
        const char* name;
    };
    const Case cases[] = {
        {"Water", "CoolProp / Water"},   {"Carbon Dioxide", "CoolProp / CO2"}, {"Air", "CoolProp / Air"},
        {"R134a", "CoolProp / R134a"},   {"CO2", "CoolProp / CO2"},
    };
    for (const auto& c : cases) {
        const FluidBackendPtr b = get_backend(c.fluid);
        EXPECT_EQ(b->name(), c.name);
        EXPECT_EQ(b->kind(), BackendKind::CoolProp);
    }
    EXPECT_STREQ(backend_type_name(get_backend("Water")->kind()), "CoolPropBackend");
    // Every call builds a new backend.
    EXPECT_NE(get_backend("Water"), get_backend("Water"));
    // Sodium is not a CoolProp fluid: its built-in model serves it.
    EXPECT_EQ(get_backend("Sodium")->name(), "Incompressible / Sodium");
}

TEST_F(WithCoolProp, UnknownFluidMessageNamesTheFallbacks) {
    try {
        get_backend("Unobtainium");
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Unrecognized fluid 'Unobtainium': CoolProp does not have a model for it, and it is not one "
                     "of the built-in fallback fluids (Water, Air, Nitrogen, Helium, Carbon Dioxide, Sodium).");
        // The cause is optional, so it must be asserted before the dereference below. It keeps the
        // library-level reason apart from the message meant for the user.
        ASSERT_TRUE(e.cause().has_value());
        EXPECT_EQ(*e.cause(), "CoolProp does not recognize fluid name 'Unobtainium'.");
    }
}

TEST_F(WithCoolProp, FluidListIsCoolPropsSortedWithSodiumLast) {
    const std::vector<std::string> fluids = available_fluids();
    std::vector<std::string> raw = coolprop_fluids_list();
    // Guards against a nearly empty list, with which the order and content checks below would
    // prove little.
    ASSERT_GT(raw.size(), 100u);
    ASSERT_EQ(fluids.size(), raw.size() + 1);
    EXPECT_EQ(fluids.back(), "Sodium");
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    auto folded = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Stops before the last entry, as Sodium is appended after the sorted part: with four names
    // only the pairs 0-1 and 1-2 are compared.
    for (size_t i = 1; i + 1 < fluids.size(); ++i) {
        EXPECT_LE(folded(fluids[i - 1]), folded(fluids[i])) << fluids[i - 1] << " / " << fluids[i];
    }
    std::sort(raw.begin(), raw.end());
    // Drops Sodium, then sorts both lists the same way, so equality means the same names with the
    // same number of repeats, whatever order either came in.
    std::vector<std::string> listed(fluids.begin(), fluids.end() - 1);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, raw);
    for (const char* f : {"Water", "R134a", "CarbonDioxide", "Helium"}) {
        EXPECT_NE(std::find(fluids.begin(), fluids.end(), f), fluids.end()) << f;
    }
}

}  // namespace
}  // namespace corvale
