#pragma once
// Hydraulic losses of pipes and bends and the duty of a recuperator, computed
// from a trial inlet state. Used by the Pipe, Bend and Recuperator equation
// models (their residuals, initial-guess steps and figures).
//
// Units: pressure kPa, enthalpy kJ/kg, mass flow kg/s, lengths m, density
// kg/m³, viscosity Pa·s; pressure changes in kPa (positive for a loss); duty
// in kW. Missing properties take the fall-backs of the Pipe, Bend and
// Recuperator definitions (component_kinds.h). Property-model
// failures propagate to the caller (the recuperator's limits excepted).
// Reynolds number and friction factor are NaN where a mode does not compute
// them.

#include "core/model/value.h"
#include "core/properties/fluid_backend.h"

namespace corvale {

inline constexpr double G_M_S2 = 9.80665;  // standard gravity, m/s²

struct FlowLoss {
    double value = 0.0;  // pressure change (kPa) or loss coefficient K
    double reynolds = 0.0;
    double friction_factor = 0.0;
};

// Darcy friction factor: 0 below Re 1e-12, 64/Re below 2300, Swamee–Jain from
// 2300 on (no transition band).
double darcy_friction_factor(double reynolds, double roughness_m, double diameter_m);

// Equivalent length ratio Le/D of a bend of `angle_deg` (clamped to 0..180),
// piecewise linear through 0°→0, 45°→16, 90°→30, 180°→50.
double bend_equivalent_length_ratio(double angle_deg);

// Total pressure change along a pipe: the friction and fitting loss (never
// negative) plus the static head ρ·g·Δz (signed), or the specified drop plus
// the head in "Specified" mode. The backend is not called in "Specified" mode
// when Δz is 0.
FlowLoss pipe_drop(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties);

// Loss coefficient of a bend: `minor_loss_K` in "Specified K" mode, f·Le/D
// when "Computed from geometry".
FlowLoss bend_K(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties);

// Pressure drop of a bend, K·ρ·V²/2, never negative.
double bend_drop(const FluidBackend& backend, double Pin, double hin, double mdot, const Value& properties);

// Effectiveness × the smaller of the hot-side and cold-side limits, never
// negative. A limit whose property call fails is skipped; when both fail the
// limit is min(|mhi|, |mci|)·(hhi − hci). Failures of the inlet states
// propagate; CalculationCancelled always propagates.
double recuperator_duty(const FluidBackend& backend, double Phi, double hhi, double mhi, double Pci, double hci,
                        double mci, const Value& properties);

}  // namespace corvale
