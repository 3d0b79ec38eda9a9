/*
 * Computes pressure losses of pipes and bends and the heat duty of a recuperator from a trial
 * inlet pressure, enthalpy and mass flow. Pipes and bends share flow_quantities, which asks the
 * backend for the inlet state and derives velocity, Reynolds number and friction factor; pipe_drop
 * turns these into kPa, while bend_drop takes its coefficient from bend_K. The recuperator follows
 * its own path through two property-based limits. Nothing is kept between calls, and out-of-range
 * settings such as negative lengths are clamped here rather than refused.
 */
#include "core/model/hydraulics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/model/property_values.h"

namespace corvale {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FlowQuantities {
    double rho = 0.0;
    double velocity = 0.0;
    double reynolds = 0.0;
    double friction = 0.0;
    double diameter = 0.0;
};

const EquationFallbacks& pipe_fallbacks() { return kind_definition(ComponentKind::Pipe).fallbacks; }
const EquationFallbacks& bend_fallbacks() { return kind_definition(ComponentKind::Bend).fallbacks; }

// The floor keeps the flow area and the length/diameter division away from zero. bend_drop uses
// this function too, so its velocity rests on the same diameter as the coefficient from bend_K.
double flow_diameter(const Value& properties, const EquationFallbacks& fb) {
    return std::max(1e-05, prop_real(properties, "diameter_m", fb.diameter_m));
}

FlowQuantities flow_quantities(const FluidBackend& backend, double Pin, double hin, double mdot,
                               const Value& properties, const EquationFallbacks& fb) {
    const ThermoState state = backend.state_ph(std::max(Pin, 0.05), hin);
    FlowQuantities q;
    q.rho = state.rho_kg_m3;
    q.diameter = flow_diameter(properties, fb);
    const double roughness = std::max(0.0, prop_real(properties, "roughness_m", fb.roughness_m));
    const double area = std::numbers::pi * q.diameter * q.diameter / 4.0;
    // Only the magnitude of the flow counts, so reversed flow gives the same positive velocity.
    // The floor avoids a division by zero when the density vanishes.
    q.velocity = std::abs(mdot) / std::max(q.rho * area, 1e-12);
    q.reynolds = q.rho * q.velocity * q.diameter / std::max(state.mu_Pa_s, 1e-12);
    q.friction = darcy_friction_factor(q.reynolds, roughness, q.diameter);
    return q;
}

double static_head_kPa(double rho, double dz) { return rho * G_M_S2 * dz / 1000.0; }

}  // namespace

double darcy_friction_factor(double reynolds, double roughness_m, double diameter_m) {
    // Zero flow would divide by zero in the laminar formula; with 0 the friction loss vanishes
    // along with the velocity.
    if (reynolds < 1e-12) return 0.0;
    if (reynolds < 2300.0) return 64.0 / reynolds;
    // For a smooth pipe at Re 100000, 5.74/Re^0.9 is about 1.815e-4 and its log10 about -3.741,
    // which gives a factor near 0.0179.
    const double term = std::log10(roughness_m / (3.7 * diameter_m) + 5.74 / std::pow(reynolds, 0.9));
    return 0.25 / (term * term);
}

double bend_equivalent_length_ratio(double angle_deg) {
    const double theta = std::clamp(angle_deg, 0.0, 180.0);
    if (theta <= 45.0) return 16.0 * theta / 45.0;
    // 60° falls here: 16 + 14·15/45 ≈ 20.7. Each segment starts at the value where the one before
    // it ends, so the ratio has no jumps.
    if (theta <= 90.0) return 16.0 + 14.0 * (theta - 45.0) / 45.0;
    return 30.0 + 20.0 * (theta - 90.0) / 90.0;
}

FlowLoss pipe_drop(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties) {
    const EquationFallbacks& fb = pipe_fallbacks();
    const std::string mode = prop_text(properties, "pressure_model", fb.pressure_model);
    const double dz = prop_real_or_zero(properties, "elevation_change_m");
    // Any text other than this one selects the specified drop.
    if (mode != "Darcy-Weisbach") {
        double dp = std::max(0.0, prop_real(properties, "pressure_drop_kPa", fb.pressure_drop_kPa));
        if (dz != 0.0) dp += static_head_kPa(backend.state_ph(std::max(Pin, 0.05), hin).rho_kg_m3, dz);
        return {dp, kNaN, kNaN};
    }
    const FlowQuantities q = flow_quantities(backend, Pin, hin, mdot, properties, fb);
    const double length = std::max(0.0, prop_real(properties, "length_m", fb.length_m));
    const double k = std::max(0.0, prop_real(properties, "minor_loss_K", fb.minor_loss_K));
    const double loss_pa = (q.friction * length / q.diameter + k) * 0.5 * q.rho * q.velocity * q.velocity;
    // Only the friction and fitting part is clamped. A falling pipe has a negative dz, so the
    // total may be a pressure gain.
    return {std::max(0.0, loss_pa / 1000.0) + static_head_kPa(q.rho, dz), q.reynolds, q.friction};
}

FlowLoss bend_K(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties) {
    const EquationFallbacks& fb = bend_fallbacks();
    if (prop_text(properties, "loss_model", fb.loss_model) != "Computed from geometry")
        return {std::max(0.0, prop_real(properties, "minor_loss_K", fb.minor_loss_K)), kNaN, kNaN};
    const FlowQuantities q = flow_quantities(backend, Pin, hin, mdot, properties, fb);
    const double ratio = bend_equivalent_length_ratio(prop_real(properties, "angle_deg", fb.angle_deg));
    return {std::max(0.0, q.friction * ratio), q.reynolds, q.friction};
}

double bend_drop(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties) {
    const double rho = backend.state_ph(std::max(Pin, 0.05), hin).rho_kg_m3;
    const double diameter = flow_diameter(properties, bend_fallbacks());
    const double k = bend_K(backend, Pin, hin, mdot, properties).value;
    const double velocity = std::abs(mdot) / std::max(rho * std::numbers::pi * diameter * diameter / 4.0, 1e-12);
    return std::max(0.0, k * 0.5 * rho * velocity * velocity / 1000.0);
}

double recuperator_duty(const FluidBackend& backend, double Phi, double hhi, double mhi, double Pci, double hci,
                        double mci, const Value& properties) {
    const EquationFallbacks& fb = kind_definition(ComponentKind::Recuperator).fallbacks;
    const double effectiveness = std::clamp(prop_real(properties, "effectiveness", fb.effectiveness), 0.0, 1.0);
    const double dp_hot = std::max(0.0, prop_real(properties, "hot_pressure_drop_kPa", fb.hot_pressure_drop_kPa));
    const double dp_cold = std::max(0.0, prop_real(properties, "cold_pressure_drop_kPa", fb.cold_pressure_drop_kPa));
    const double t_hot_in = backend.state_ph(std::max(Phi, 0.05), hhi).T_C;
    const double t_cold_in = backend.state_ph(std::max(Pci, 0.05), hci).T_C;

    std::optional<double> q_max;
    // Keeps the smaller of the limits obtained so far. Only std::exception and types derived from
    // it are swallowed; anything else a limit throws leaves recuperator_duty.
    const auto consider = [&](auto limit) {
        try {
            const double q = limit();
            q_max = q_max ? std::min(*q_max, q) : q;
        } catch (const std::exception&) {
            // This side's limit is unavailable; the other one (or the fallback) decides.
        }
    };
    // The most heat the hot stream can give up: it is cooled to the cold inlet temperature at its
    // own outlet pressure. The next limit mirrors this for the cold stream.
    consider([&] { return std::abs(mhi) * (hhi - backend.h_pt(std::max(Phi - dp_hot, 0.05), t_cold_in)); });
    consider([&] { return std::abs(mci) * (backend.h_pt(std::max(Pci - dp_cold, 0.05), t_hot_in) - hci); });
    if (!q_max) q_max = std::min(std::abs(mhi), std::abs(mci)) * (hhi - hci);
    // A negative limit, as when the hot inlet is the colder one, yields 0. Limits of 100 and 80 kW
    // at effectiveness 0.8 give 64 kW.
    return effectiveness * std::max(0.0, *q_max);
}

}  // namespace corvale
