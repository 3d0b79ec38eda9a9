// Pipe, bend and recuperator figures against numbers worked out by hand
// (plain arithmetic on the constant-property fluid, independent of the code).
#include <gtest/gtest.h>

#include <cmath>

#include "core/model/hydraulics.h"
#include "solver_test_support.h"

namespace corvale::solver {
namespace {

using testing_support::FakeFluid;

// Water-like liquid: ρ 1000 kg/m³, μ 1e-3 Pa·s; 2 kg/s through D = 0.05 m gives
// V = 1.0185916357881302 m/s and Re = 50929.58178940651.
FakeFluid liquid() { return FakeFluid{}; }

TEST(DarcyFrictionFactor, RegimesAndTheirBoundary) {
    struct Case {
        double re;
        double expected;
    } cases[] = {
        {0.0, 0.0},                                 // no flow
        {5e-13, 0.0},                               // below the flow threshold
        {50.92958178940651, 1.2566370614359172},    // laminar 64/Re
        {2299.999, 64.0 / 2299.999},                // just below the switch
        {2300.0, 0.04949045338149578},              // Swamee–Jain from 2300 on
        {50929.58178940651, 0.023825530023182318},  // turbulent
    };
    for (const auto& c : cases)
        EXPECT_NEAR(darcy_friction_factor(c.re, 4.5e-05, 0.05), c.expected, 1e-12 * std::max(1.0, c.expected))
            << "Re " << c.re;
}

TEST(BendEquivalentLength, AnchorsInterpolationAndClamping) {
    const std::pair<double, double> cases[] = {{0.0, 0.0},   {30.0, 16.0 * 30.0 / 45.0}, {45.0, 16.0}, {90.0, 30.0},
                                               {135.0, 40.0}, {180.0, 50.0},             {200.0, 50.0}, {-10.0, 0.0}};
    for (const auto& [angle, ratio] : cases) EXPECT_NEAR(bend_equivalent_length_ratio(angle), ratio, 1e-12) << angle;
}

TEST(PipeDrop, DarcyWeisbachWithFittingsAndHead) {
    const FakeFluid f = liquid();
    const Value props = {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 10.0},         {"diameter_m", 0.05},
                         {"roughness_m", 4.5e-05},             {"minor_loss_K", 2.0},      {"elevation_change_m", 3.0}};
    const FlowLoss loss = pipe_drop(f, 500.0, 100.0, 2.0, props);
    EXPECT_NEAR(loss.value, 32.92944656502094, 1e-9);  // 3.5094965650 friction+K, 29.41995 head
    EXPECT_NEAR(loss.reynolds, 50929.58178940651, 1e-6);
    EXPECT_NEAR(loss.friction_factor, 0.023825530023182318, 1e-12);

    // Laminar (μ = 1 Pa·s): f = 64/Re.
    FakeFluid viscous = liquid();
    viscous.mu = 1.0;
    Value flat = props;
    flat["elevation_change_m"] = 0.0;
    EXPECT_NEAR(pipe_drop(viscous, 500.0, 100.0, 2.0, flat).value, 131.4172583013782, 1e-9);

    // No flow: only the head remains (a downcomer recovers pressure).
    Value down = props;
    down["elevation_change_m"] = -5.0;
    const FlowLoss still = pipe_drop(f, 500.0, 100.0, 0.0, down);
    EXPECT_NEAR(still.value, -49.03325, 1e-9);
    EXPECT_EQ(still.reynolds, 0.0);
    EXPECT_EQ(still.friction_factor, 0.0);
}

TEST(PipeDrop, SpecifiedModeClampsAndSkipsThePropertyModelWithoutHead) {
    FakeFluid f = liquid();
    f.fail_state_ph = true;  // any property call would fail
    const FlowLoss plain = pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", 10.0}});
    EXPECT_EQ(plain.value, 10.0);
    EXPECT_TRUE(std::isnan(plain.reynolds) && std::isnan(plain.friction_factor));
    EXPECT_EQ(pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", -4.0}}).value, 0.0);
    EXPECT_THROW(pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", 10.0}, {"elevation_change_m", -5.0}}),
                 InvalidValueError);

    f.fail_state_ph = false;
    EXPECT_NEAR(pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", 10.0}, {"elevation_change_m", -5.0}}).value,
                10.0 - 49.03325, 1e-9);
    // Absent, null and empty elevations count as zero.
    EXPECT_EQ(pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", 1.0}, {"elevation_change_m", nullptr}}).value, 1.0);
    EXPECT_EQ(pipe_drop(f, 500.0, 100.0, 2.0, {{"pressure_drop_kPa", 1.0}, {"elevation_change_m", ""}}).value, 1.0);
}

TEST(PipeDrop, ZeroDiameterIsReplacedByTheFloor) {
    const FakeFluid f = liquid();
    // D = 1e-05 m: V = 1e-3 / (1000·π·1e-10/4) and Re = ρVD/μ.
    const FlowLoss loss = pipe_drop(f, 500.0, 100.0, 1e-3, {{"pressure_model", "Darcy-Weisbach"}, {"diameter_m", 0.0}});
    const double v = 1e-3 / (1000.0 * M_PI * 1e-10 / 4.0);
    EXPECT_NEAR(loss.reynolds, 1000.0 * v * 1e-05 / 1e-3, 1e-6 * loss.reynolds);
}

TEST(Bend, SpecifiedAndComputedCoefficients) {
    const FakeFluid f = liquid();
    const FlowLoss k = bend_K(f, 500.0, 100.0, 2.0, {{"loss_model", "Specified K"}, {"minor_loss_K", 0.3}});
    EXPECT_EQ(k.value, 0.3);
    EXPECT_TRUE(std::isnan(k.reynolds) && std::isnan(k.friction_factor));
    EXPECT_NEAR(bend_drop(f, 500.0, 100.0, 2.0, {{"minor_loss_K", 0.3}}), 0.15562933807463084, 1e-12);
    EXPECT_EQ(bend_K(f, 500.0, 100.0, 2.0, {{"minor_loss_K", -1.0}}).value, 0.0);

    const Value geometry = {{"loss_model", "Computed from geometry"}, {"angle_deg", 135.0}, {"diameter_m", 0.05},
                            {"roughness_m", 4.5e-05}};
    const FlowLoss computed = bend_K(f, 500.0, 100.0, 2.0, geometry);
    EXPECT_NEAR(computed.value, 0.9530212009272927, 1e-12);  // f · 40
    EXPECT_NEAR(computed.reynolds, 50929.58178940651, 1e-6);
    EXPECT_NEAR(bend_drop(f, 500.0, 100.0, 2.0, geometry), 0.494393528904681, 1e-12);
}

TEST(RecuperatorDuty, EffectivenessTimesTheSmallerLimit) {
    const FakeFluid f = liquid();  // cp 4: h = 4·T + P/1000
    // Hot 2 kg/s at 200 kPa, 80 °C; cold 3 kg/s at 300 kPa, 20 °C; drops 10 and 20 kPa.
    const double hhi = 4.0 * 80.0 + 0.2, hci = 4.0 * 20.0 + 0.3;
    Value props = {{"effectiveness", 0.8}, {"hot_pressure_drop_kPa", 10.0}, {"cold_pressure_drop_kPa", 20.0}};
    // Hot limit 2·(320.2 − (80 + 0.19)) = 480.02; cold limit 3·((320 + 0.28) − 80.3) = 719.94.
    EXPECT_NEAR(recuperator_duty(f, 200.0, hhi, 2.0, 300.0, hci, 3.0, props), 0.8 * 480.02, 1e-9);
    props["effectiveness"] = 1.5;  // clamped to 1
    EXPECT_NEAR(recuperator_duty(f, 200.0, hhi, 2.0, 300.0, hci, 3.0, props), 480.02, 1e-9);
    // Sides swapped: the "hot" inlet is the colder one, so nothing flows.
    EXPECT_EQ(recuperator_duty(f, 300.0, hci, 3.0, 200.0, hhi, 2.0, props), 0.0);
    // Equal inlet temperatures: the limits are tiny or negative; the duty is 0.
    EXPECT_EQ(recuperator_duty(f, 200.0, 200.2, 2.0, 300.0, 200.3, 3.0, props), 0.0);
}

TEST(RecuperatorDuty, FallsBackToTheInletDifferenceWhenLimitsFail) {
    FakeFluid f = liquid();
    f.fail_h_pt = true;
    const Value props = {{"effectiveness", 0.5}};
    // min(2, 3)·(320.2 − 80.3) = 479.8, times 0.5.
    EXPECT_NEAR(recuperator_duty(f, 200.0, 320.2, 2.0, 300.0, 80.3, 3.0, props), 239.9, 1e-9);
    EXPECT_EQ(recuperator_duty(f, 200.0, 80.3, 2.0, 300.0, 320.2, 3.0, props), 0.0);
    f.fail_state_ph = true;  // the inlet states themselves fail: passed on
    EXPECT_THROW(recuperator_duty(f, 200.0, 320.2, 2.0, 300.0, 80.3, 3.0, props), InvalidValueError);
}

}  // namespace
}  // namespace corvale::solver
