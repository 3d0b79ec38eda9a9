/*
 * Provides two fluid models with constant properties, an ideal gas and an incompressible liquid,
 * whose relations invert in closed form without iteration. In both, state_ph recovers temperature
 * from the enthalpy that h_pt defines, and h_ps solves the same entropy relation for temperature.
 * Gas enthalpy is zero at 0 K, liquid enthalpy at 0 °C and zero pressure, so values from the two
 * must not be mixed.
 */
#include "core/properties/constant_property_backends.h"

#include <algorithm>
#include <cmath>

#include "core/common/errors.h"

namespace corvale {

namespace {
constexpr double kKelvin = 273.15;
constexpr double kRefT = 298.15;    // ideal-gas entropy reference, K
constexpr double kRefP = 100.0;     // ideal-gas entropy reference, kPa
constexpr double kMinP = 1e-09;     // keeps the logarithms finite
}  // namespace

IdealGasBackend::IdealGasBackend(std::string fluid, double cp, double R, double mu)
    : fluid_(std::move(fluid)), cp_(cp), R_(R), mu_(mu) {}

std::string IdealGasBackend::name() const { return "Ideal-gas / " + fluid_; }
std::string IdealGasBackend::accuracy_note() const { return "Constant-cp ideal-gas model."; }

ThermoState IdealGasBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    // The 1 K floor keeps the logarithm finite and the density positive; the state still reports
    // the enthalpy as given.
    const double T = std::max(1.0, h_kJ_kg / cp_);
    const double P = std::max(P_kPa, kMinP);
    const double s = cp_ * std::log(T / kRefT) - R_ * std::log(P / kRefP);
    const double rho = P / (R_ * T);
    return ThermoState{P, T - kKelvin, h_kJ_kg, s, rho, 1.0 / rho, std::nullopt, "gas", mu_};
}

double IdealGasBackend::h_pt(double /*P_kPa*/, double T_C) const { return cp_ * (T_C + kKelvin); }

double IdealGasBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    // Adds the pressure term back before solving for T; s = 0 at 100 kPa gives 298.15 K.
    const double T = kRefT * std::exp((s_kJ_kgK + R_ * std::log(std::max(P_kPa, kMinP) / kRefP)) / cp_);
    return cp_ * T;
}

double IdealGasBackend::h_px(double, double) const {
    throw InvalidValueError("Quality is undefined for an ideal gas.");
}

BoundsHint IdealGasBackend::bounds_hint() const {
    // The enthalpy limits correspond to -200 °C and 3000 °C.
    return BoundsHint{0.05, 100000.0, cp_ * 73.15, cp_ * 3273.15};
}

IncompressibleLiquidBackend::IncompressibleLiquidBackend(std::string fluid, double cp, double rho, double mu)
    : fluid_(std::move(fluid)), cp_(cp), rho_(rho), mu_(mu) {}

std::string IncompressibleLiquidBackend::name() const { return "Incompressible / " + fluid_; }
std::string IncompressibleLiquidBackend::accuracy_note() const {
    return "Constant-property incompressible-liquid model.";
}

ThermoState IncompressibleLiquidBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    // Removes the pressure part of the enthalpy first: with cp 4, rho 1000, P 1000 kPa and h 81, T
    // is (81 - 1) / 4 = 20 °C.
    const double T_C = (h_kJ_kg - P_kPa / rho_) / cp_;
    const double s = cp_ * std::log(std::max(T_C + kKelvin, 1.0) / kKelvin);
    return ThermoState{P_kPa, T_C, h_kJ_kg, s, rho_, 1.0 / rho_, std::nullopt, "liquid", mu_};
}

double IncompressibleLiquidBackend::h_pt(double P_kPa, double T_C) const {
    return cp_ * T_C + P_kPa / rho_;
}

double IncompressibleLiquidBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    // Entropy here does not depend on pressure, so an isentropic rise of 1000 kPa at rho 1000
    // leaves T unchanged and adds 1 kJ/kg.
    const double T = kKelvin * std::exp(s_kJ_kgK / cp_);
    return cp_ * (T - kKelvin) + P_kPa / rho_;
}

double IncompressibleLiquidBackend::h_px(double, double) const {
    throw InvalidValueError("Quality is undefined for an incompressible liquid.");
}

BoundsHint IncompressibleLiquidBackend::bounds_hint() const {
    return BoundsHint{0.05, 200000.0, cp_ * -50.0, cp_ * 1500.0};
}

}  // namespace corvale
