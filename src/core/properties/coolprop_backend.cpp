#include "core/properties/coolprop_backend.h"

namespace corvale {

struct CoolPropBackend::Impl {};

CoolPropBackend::CoolPropBackend(std::string fluid) : fluid_(std::move(fluid)) {
    throw CoolPropUnavailableError("CoolProp bridge not built yet.");
}
CoolPropBackend::~CoolPropBackend() = default;
std::string CoolPropBackend::name() const { return "CoolProp / " + fluid_; }
std::string CoolPropBackend::accuracy_note() const { return "Real-fluid properties from CoolProp."; }
ThermoState CoolPropBackend::state_ph(double, double) const { return {}; }
double CoolPropBackend::h_pt(double, double) const { return 0.0; }
double CoolPropBackend::h_ps(double, double) const { return 0.0; }
double CoolPropBackend::h_px(double, double) const { return 0.0; }
BoundsHint CoolPropBackend::bounds_hint() const { return {}; }

const CoolPropLoadInfo& coolprop_load_info() {
    static CoolPropLoadInfo info;
    return info;
}
bool coolprop_available() { return false; }
std::vector<std::string> coolprop_fluids_list() { throw CoolPropUnavailableError("CoolProp bridge not built yet."); }
namespace detail {
void set_coolprop_disabled_for_testing(bool) {}
}  // namespace detail

}  // namespace corvale
