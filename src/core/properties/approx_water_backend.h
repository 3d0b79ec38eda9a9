#pragma once
// Built-in deterministic water/steam model: IAPWS (Wagner–Pruß) saturation
// pressure, constant-heat-capacity liquid and vapour joined at saturation.
// Reference: h = 0 and s = 0 for saturated liquid at 0 °C. It has no
// supercritical region. Never fails for finite inputs.
// Phase words: "compressed liquid", "saturated liquid", "two-phase",
// "saturated vapor", "superheated vapor".

#include <array>

#include "core/properties/fluid_backend.h"

namespace corvale {

class ApproxWaterBackend final : public FluidBackend {
public:
    static constexpr double TC = 647.096;      // critical temperature, K
    static constexpr double PC_KPA = 22064.0;  // critical pressure, kPa
    static constexpr std::array<double, 6> A{-7.85951783, 1.84408259, -11.7866497,
                                             22.6807411,  -15.9618719, 1.80122502};
    static constexpr double CP_L = 4.186;  // liquid heat capacity, kJ/(kg·K)
    static constexpr double CP_V = 2.08;   // vapour heat capacity, kJ/(kg·K)
    static constexpr double R_V = 0.4615;  // vapour gas constant, kJ/(kg·K)

    // Saturation properties at a pressure (kPa).
    struct SatProps {
        double Ts_K;         // saturation temperature, K
        double hf, hg;       // kJ/kg
        double sf, sg;       // kJ/(kg·K)
        double rho_l;        // saturated liquid density, kg/m³
        double v_g;          // saturated vapour specific volume, m³/kg
    };

    // Saturation pressure (kPa) at T (K); T clamped to [273.16, TC - 1e-08].
    static double psat_kpa_from_TK(double T_K);
    // Saturation temperature (K) at P (kPa); P clamped to [0.611657, PC_KPA·0.999999].
    // The stream parameter editor uses this to reject (P, T) pairs near saturation.
    static double tsat_K(double P_kPa);
    static SatProps sat_props(double P_kPa);

    BackendKind kind() const override { return BackendKind::ApproxWater; }
    std::string name() const override;  // "Approximate water/steam"
    std::string accuracy_note() const override;
    // Pressure clamped to >= 0.05 kPa, and the state reports the clamped value.
    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;  // x clamped to [0, 1]
    BoundsHint bounds_hint() const override;  // ((0.05, 33096), (-100, 4500))
};

}  // namespace corvale
