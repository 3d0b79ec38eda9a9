#pragma once
// Checks of engineering inputs shared by the solver and the editors. They
// never change a value and never substitute a default for a rejected one;
// every refusal is an InvalidValueError with a message for the user.

#include <map>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "core/model/catalogue.h"
#include "core/model/equation_model.h"
#include "core/model/project.h"
#include "core/model/value.h"

namespace corvale {

// Parses `text` (surrounding white space, optional sign, digits with an
// optional point and exponent, or inf/infinity/nan in any letter case) and
// applies the range rule of `key`:
//   every key: finite ("Enter a finite number.");
//   P_kPa, P_out_kPa, mdot_kg_s, diameter_m: > 0;
//   P_kPa, P_out_kPa: >= 0.05 kPa;
//   T_C, T_out_C: > -273.15 °C;
//   x, effectiveness, outlet_quality, split_fraction: within [0, 1];
//   efficiency, eta_isentropic: within (0, 1];
//   length_m, roughness_m, heat_loss_kW, minor_loss_K, mass_flow_kg_s,
//   pressure_drop_kPa, inlet_velocity_m_s, hot/cold_pressure_drop_kPa: >= 0.
// Returns the number.
double checked_number(const std::string& key, const std::string& text);

// Field keys that the component's current modes leave unused (outlet mode,
// pipe pressure model, bend loss model; the heat exchanger's effectiveness),
// as the kind's equation model says. `values`: the component's values over
// its kind's defaults, or the values of a form being edited.
std::set<std::string> inactive_component_fields(const std::string& kind, const Value& values);
// The same fields, each with the reason it is unused (for tooltips).
std::map<std::string, InactiveReason> inactive_component_field_reasons(const std::string& kind,
                                                                      const Value& values);

// A setting of one of a kind's choice fields (outlet constraint, pressure-loss
// model, loss model): the field's key and label and the chosen value.
struct ModeChoice {
    std::string key;     // "outlet_mode"
    std::string label;   // "Outlet constraint"
    std::string choice;  // "Duty"
};

// The first choice, in form order, that would put field `key` of a component
// of `kind` to use when the component's other `values` stay as they are (the
// rule of inactive_component_fields); nullopt when `key` is used already or
// no choice uses it (the heat exchanger's effectiveness).
std::optional<ModeChoice> mode_using_field(const std::string& kind, const Value& values, const std::string& key);

// Checks every active field of `component` (its properties over the kind's
// defaults) in form order; the first failure is thrown as
// "{label}: {message}". The caller adds the component's name.
void validate_component_inputs(const Component& component, const ComponentSpec& spec);

// Texts of the project that cannot be written as UTF-8 (a lone surrogate read
// from a \u escape, or bytes that are not UTF-8), each named by where it is:
// "Component 3 name". Empty when every text can be encoded.
std::vector<std::string> unencodable_texts(const Project& project);

}  // namespace corvale
