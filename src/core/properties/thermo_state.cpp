/*
 * Lists a state's fields as name and value pairs for generic output, giving an absent quality as
 * an empty value, not zero.
 */
#include "core/properties/thermo_state.h"

namespace corvale {

std::vector<std::pair<std::string, ThermoState::Value>> ThermoState::as_dict() const {
    return {
        {"P_kPa", P_kPa},
        {"T_C", T_C},
        {"h_kJ_kg", h_kJ_kg},
        {"s_kJ_kgK", s_kJ_kgK},
        {"rho_kg_m3", rho_kg_m3},
        {"v_m3_kg", v_m3_kg},
        {"x", x ? Value{*x} : Value{}},
        {"phase", phase},
        {"mu_Pa_s", mu_Pa_s},
    };
}

}  // namespace corvale
