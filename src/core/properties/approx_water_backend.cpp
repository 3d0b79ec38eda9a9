/*
 * Computes water and steam properties from a fitted saturation line with constant heat capacities
 * on either side. Each query first builds the saturation values at its pressure: tsat_K inverts
 * the vapour-pressure formula by bisection, and sat_props derives both saturation enthalpies,
 * entropies and volumes from that temperature. The enthalpy functions and state_ph then choose
 * liquid, two-phase or vapour by comparing their input with those values. Nothing is kept between
 * calls, so they may come in any order. Temperatures are °C at the virtual interface and K inside.
 */
#include "core/properties/approx_water_backend.h"

#include <algorithm>
#include <cmath>

namespace corvale {

namespace {
constexpr double kKelvin = 273.15;
constexpr double kTriple = 273.16;          // lower end of the saturation line, K
constexpr double kPTripleKPa = 0.611657;    // triple-point pressure, kPa
constexpr double kHfgRef = 2257.0;          // latent heat at 373.15 K, kJ/kg
constexpr double kWatsonExponent = 0.38;
constexpr double kBand = 0.1;               // kJ/kg either side of the saturation enthalpies
constexpr double kMuSatLiquid = 0.00028;    // Pa·s
constexpr double kMuVapour = 1.3e-05;       // Pa·s

// Linear fall with temperature, 985.6 kg/m³ at 20 °C; the floor keeps the result positive, since
// callers divide by it.
double liquid_density(double T_C, double floor) { return std::max(floor, 1000.0 - 0.72 * T_C); }

// Liquid enthalpy rises with compression above the saturation pressure of T.
double psat_clamped_for_liquid(double T_K) {
    return ApproxWaterBackend::psat_kpa_from_TK(std::clamp(T_K, kTriple, ApproxWaterBackend::TC - 1e-05));
}
}  // namespace

double ApproxWaterBackend::psat_kpa_from_TK(double T_K) {
    // Staying below TC keeps tau positive; a negative tau would make the fractional powers NaN.
    const double T = std::clamp(T_K, kTriple, TC - 1e-08);
    const double tau = 1.0 - T / TC;
    const double sum = A[0] * tau + A[1] * std::pow(tau, 1.5) + A[2] * std::pow(tau, 3.0) +
                       A[3] * std::pow(tau, 3.5) + A[4] * std::pow(tau, 4.0) + A[5] * std::pow(tau, 7.5);
    return PC_KPA * std::exp((TC / T) * sum);
}

double ApproxWaterBackend::tsat_K(double P_kPa) {
    const double P = std::clamp(P_kPa, kPTripleKPa, PC_KPA * 0.999999);
    double lo = kTriple;
    double hi = TC - 1e-06;
    // Bisection works because the saturation pressure rises with temperature, and the clamp on P
    // keeps the root inside the bracket. Seventy halvings shrink the roughly 374 K bracket to the
    // limit of double precision.
    for (int i = 0; i < 70; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (psat_kpa_from_TK(mid) < P) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

ApproxWaterBackend::SatProps ApproxWaterBackend::sat_props(double P_kPa) {
    const double Ts = tsat_K(P_kPa);
    const double T_C = Ts - kKelvin;
    const double hf = CP_L * std::max(T_C, 0.0);
    // Watson's relation scaled to the latent heat at the normal boiling point.
    const double reduced = std::max(0.0, (1.0 - Ts / TC) / (1.0 - 373.15 / TC));
    // At 373.15 K the reduced value is 1, so hfg is 2257, hf is 418.6 and hg is 2675.6 kJ/kg.
    // Towards TC it shrinks to zero and the two branches meet.
    const double hfg = kHfgRef * std::pow(reduced, kWatsonExponent);
    const double hg = hf + hfg;
    const double sf = CP_L * std::log(std::max(Ts, 1.0) / kKelvin);
    // Evaporation at constant temperature adds hfg / Ts of entropy.
    const double sg = sf + hfg / std::max(Ts, 1.0);
    const double rho_l = liquid_density(T_C, 40.0);
    const double v_g = R_V * Ts / std::max(P_kPa, 1e-09);
    return SatProps{Ts, hf, hg, sf, sg, rho_l, v_g};
}

std::string ApproxWaterBackend::name() const { return "Approximate water/steam"; }
std::string ApproxWaterBackend::accuracy_note() const {
    return "Built-in approximate steam model; install CoolProp for design-grade properties.";
}

double ApproxWaterBackend::h_px(double P_kPa, double x) const {
    const SatProps sat = sat_props(P_kPa);
    return sat.hf + std::clamp(x, 0.0, 1.0) * (sat.hg - sat.hf);
}

double ApproxWaterBackend::h_pt(double P_kPa, double T_C) const {
    const double T = T_C + kKelvin;
    const SatProps sat = sat_props(P_kPa);
    if (T < sat.Ts_K - 0.05) {
        return CP_L * std::max(T_C, -50.0) + 0.001 * std::max(P_kPa - psat_clamped_for_liquid(T), 0.0);
    }
    // On the saturation line P and T do not fix the quality, so this narrow band returns saturated
    // vapour.
    if (T <= sat.Ts_K + 0.05) {
        return sat.hg;
    }
    return sat.hg + CP_V * (T - sat.Ts_K);
}

double ApproxWaterBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    const SatProps sat = sat_props(P_kPa);
    if (s_kJ_kgK <= sat.sf) {
        // Inverts the liquid entropy s = CP_L·ln(T / 273.15), capped at saturation.
        const double T = std::min(kKelvin * std::exp(s_kJ_kgK / CP_L), sat.Ts_K);
        const double rho = liquid_density(T - kKelvin, 50.0);
        return CP_L * (T - kKelvin) + std::max(P_kPa - psat_clamped_for_liquid(T), 0.0) / rho;
    }
    if (s_kJ_kgK <= sat.sg) {
        const double x = (s_kJ_kgK - sat.sf) / std::max(sat.sg - sat.sf, 1e-12);
        return sat.hf + x * (sat.hg - sat.hf);
    }
    // Inverts the superheated entropy used in state_ph; at s = sg the exponential is 1, so the
    // result joins hg without a step.
    const double T = sat.Ts_K * std::exp((s_kJ_kgK - sat.sg) / CP_V);
    return sat.hg + CP_V * (T - sat.Ts_K);
}

ThermoState ApproxWaterBackend::state_ph(double P_kPa, double h) const {
    const double P = std::max(P_kPa, 0.05);
    const SatProps sat = sat_props(P);
    const double hfg = std::max(sat.hg - sat.hf, 1e-12);

    // kBand widens the two-phase branch, so an enthalpy that rounding puts just outside saturation
    // still gets a quality, clamped to 0 or 1.
    if (h < sat.hf - kBand) {
        const double T = std::min(kKelvin + h / CP_L, sat.Ts_K - 0.0001);
        const double s = CP_L * std::log(std::max(T, 1.0) / kKelvin);
        const double rho = liquid_density(T - kKelvin, 50.0);
        // Gives 0.001 Pa·s at 293.15 K and falls exponentially until the 8e-05 floor takes over at
        // about 125 °C.
        const double mu = std::max(8e-05, 0.001 * std::exp(-0.024 * std::max(T - 293.15, -40.0)));
        return ThermoState{P, T - kKelvin, h, s, rho, 1.0 / rho, std::nullopt, "compressed liquid", mu};
    }
    if (h <= sat.hg + kBand) {
        const double x = std::clamp((h - sat.hf) / hfg, 0.0, 1.0);
        const double s = sat.sf + x * (sat.sg - sat.sf);
        // Specific volumes blend by mass fraction, densities do not, so rho is taken from the
        // blended v.
        const double v = (1.0 - x) / sat.rho_l + x * sat.v_g;
        const double rho = 1.0 / std::max(v, 1e-12);
        const char* phase = x < 1e-05 ? "saturated liquid" : (x > 0.99999 ? "saturated vapor" : "two-phase");
        const double mu = (1.0 - x) * kMuSatLiquid + x * kMuVapour;
        return ThermoState{P, sat.Ts_K - kKelvin, h, s, rho, v, x, phase, mu};
    }
    const double T = sat.Ts_K + (h - sat.hg) / CP_V;
    const double s = sat.sg + CP_V * std::log(std::max(T, sat.Ts_K) / sat.Ts_K);
    const double v = R_V * T / P;
    const double rho = 1.0 / std::max(v, 1e-12);
    return ThermoState{P, T - kKelvin, h, s, rho, v, std::nullopt, "superheated vapor", kMuVapour};
}

// The upper pressure is 1.5 times PC_KPA.
BoundsHint ApproxWaterBackend::bounds_hint() const { return BoundsHint{0.05, 33096.0, -100.0, 4500.0}; }

}  // namespace corvale
