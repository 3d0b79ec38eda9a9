#pragma once
// Closed-form constant-property models used when CoolProp cannot serve a fluid.
// Both are immutable after construction and never fail for finite inputs
// (h_px excepted: quality is undefined for them).

#include <string>

#include "core/properties/fluid_backend.h"

namespace corvale {

// Constant-cp ideal gas. Reference: h = 0 at 0 K; s = 0 at 298.15 K and 100 kPa.
// cp and R in kJ/(kg·K), mu in Pa·s. Phase word: "gas".
class IdealGasBackend final : public FluidBackend {
public:
    IdealGasBackend(std::string fluid, double cp, double R, double mu = 1.8e-05);

    BackendKind kind() const override { return BackendKind::IdealGas; }
    std::string name() const override;  // "Ideal-gas / {fluid}"
    std::string accuracy_note() const override;
    // Temperature held at >= 1 K; the returned pressure is max(P, 1e-09).
    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;  // always InvalidValueError
    BoundsHint bounds_hint() const override;  // enthalpies of 73.15 K .. 3273.15 K

    const std::string& fluid() const { return fluid_; }
    double cp() const { return cp_; }
    double R() const { return R_; }
    double mu() const { return mu_; }

private:
    std::string fluid_;
    double cp_;
    double R_;
    double mu_;
};

// Constant-property incompressible liquid. Reference: h = 0 at 0 °C and zero
// pressure; s = 0 at 0 °C. cp kJ/(kg·K), rho kg/m³, mu Pa·s. Phase word "liquid".
class IncompressibleLiquidBackend final : public FluidBackend {
public:
    IncompressibleLiquidBackend(std::string fluid, double cp, double rho, double mu);

    BackendKind kind() const override { return BackendKind::IncompressibleLiquid; }
    std::string name() const override;  // "Incompressible / {fluid}"
    std::string accuracy_note() const override;
    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;  // always InvalidValueError
    BoundsHint bounds_hint() const override;

    const std::string& fluid() const { return fluid_; }
    double cp() const { return cp_; }
    double rho() const { return rho_; }
    double mu() const { return mu_; }

private:
    std::string fluid_;
    double cp_;
    double rho_;
    double mu_;
};

}  // namespace corvale
