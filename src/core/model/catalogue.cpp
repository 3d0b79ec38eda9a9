#include "core/model/catalogue.h"

#include <utility>

#include "core/common/errors.h"

namespace corvale {

FieldSpec F(std::string key, std::string label, std::string unit, std::string help) {
    return FieldSpec{std::move(key), std::move(label), "float", std::move(unit), {}, std::move(help)};
}

FieldSpec T(std::string key, std::string label, std::string help) {
    return FieldSpec{std::move(key), std::move(label), "text", {}, {}, std::move(help)};
}

FieldSpec C(std::string key, std::string label, std::vector<std::string> choices, std::string help) {
    return FieldSpec{std::move(key), std::move(label), "choice", {}, std::move(choices), std::move(help)};
}

const FieldSpec* ComponentSpec::field(const std::string& key) const {
    for (const auto& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

void ComponentRegistry::register_spec(ComponentSpec spec) {
    if (auto it = index_.find(spec.kind); it != index_.end()) {
        specs_[it->second] = std::move(spec);
        return;
    }
    index_.emplace(spec.kind, specs_.size());
    specs_.push_back(std::move(spec));
}

const ComponentSpec* ComponentRegistry::find(const std::string& kind) const {
    auto it = index_.find(kind);
    return it == index_.end() ? nullptr : &specs_[it->second];
}

const ComponentSpec& ComponentRegistry::at(const std::string& kind) const {
    if (const auto* spec = find(kind)) return *spec;
    throw LookupError("Unknown component kind: '" + kind + "'.");
}

std::vector<std::string> ComponentRegistry::kinds() const {
    std::vector<std::string> out;
    out.reserve(specs_.size());
    for (const auto& s : specs_) out.push_back(s.kind);
    return out;
}

namespace {

using Defaults = std::vector<std::pair<std::string, Value>>;

// Builds a spec whose defaults follow the field order; `values` lists one
// default per field, in the same order.
ComponentSpec make_spec(std::string kind, std::string category, int inputs, int outputs,
                        std::vector<FieldSpec> fields, std::vector<Value> values, std::string description) {
    ComponentSpec spec;
    spec.kind = std::move(kind);
    spec.category = std::move(category);
    spec.inputs = inputs;
    spec.outputs = outputs;
    spec.description = std::move(description);
    for (std::size_t i = 0; i < fields.size(); ++i) spec.defaults[fields[i].key] = values.at(i);
    spec.fields = std::move(fields);
    return spec;
}

std::vector<std::string> heat_modes() { return {"Temperature", "Duty", "Quality"}; }

std::vector<FieldSpec> heater_fields() {
    return {F("pressure_drop_kPa", "Pressure drop", "kPa"),
            C("outlet_mode", "Outlet constraint", heat_modes()),
            F("T_out_C", "Outlet temperature", "°C"),
            F("duty_kW", "Heat input", "kW"),
            F("outlet_quality", "Outlet quality", "0 to 1"),
            F("efficiency", "Thermal efficiency", "0 to 1"),
            F("mass_flow_kg_s", "Optional fixed mass flow", "kg/s", "Set to 0 to leave mass flow unconstrained.")};
}

std::vector<Value> heater_defaults(double t_out) { return {0.0, "Temperature", t_out, 1000.0, 1.0, 1.0, 0.0}; }

std::vector<FieldSpec> cooler_fields() {
    return {F("pressure_drop_kPa", "Pressure drop", "kPa"),
            C("outlet_mode", "Outlet constraint", heat_modes()),
            F("T_out_C", "Outlet temperature", "°C"),
            F("duty_kW", "Heat rejected", "kW"),
            F("outlet_quality", "Outlet quality", "0 to 1")};
}

std::vector<Value> cooler_defaults(const char* mode) { return {0.0, mode, 30.0, 1000.0, 0.0}; }

std::vector<FieldSpec> machine_fields() {
    return {F("P_out_kPa", "Outlet pressure", "kPa"), F("eta_isentropic", "Isentropic efficiency", "0 to 1")};
}

std::vector<FieldSpec> velocity_device_fields() {
    return {F("P_out_kPa", "Outlet pressure", "kPa"), F("eta_isentropic", "Isentropic efficiency", "0 to 1"),
            F("inlet_velocity_m_s", "Inlet velocity", "m/s")};
}

ComponentRegistry build_catalogue() {
    ComponentRegistry r;
    r.register_spec(make_spec(
        "Source", "Boundary", 0, 1,
        {F("P_out_kPa", "Outlet pressure", "kPa"), F("T_out_C", "Outlet temperature", "°C"),
         F("mass_flow_kg_s", "Mass flow", "kg/s")},
        {100.0, 25.0, 1.0}, "Imposes pressure, temperature, and mass flow at an open-system inlet."));
    r.register_spec(make_spec("Sink", "Boundary", 1, 0, {}, {},
                              "Open-system outlet boundary. It accepts the incoming state without adding a "
                              "constraint."));
    r.register_spec(make_spec("Boiler", "Heat Transfer", 1, 1, heater_fields(), heater_defaults(500.0),
                              "Adds heat to a stream. Can impose outlet temperature, heat duty, or vapor quality."));
    r.register_spec(make_spec("Evaporator", "Heat Transfer", 1, 1, heater_fields(), heater_defaults(120.0),
                              "Evaporates or superheats a stream using temperature, duty, or quality as the "
                              "outlet constraint."));
    r.register_spec(make_spec("Heater", "Heat Transfer", 1, 1, heater_fields(), heater_defaults(300.0),
                              "Generic single-stream heater."));
    r.register_spec(make_spec("Condenser", "Heat Transfer", 1, 1, cooler_fields(), cooler_defaults("Quality"),
                              "Rejects heat and can impose a saturated-liquid outlet."));
    r.register_spec(make_spec("Cooler", "Heat Transfer", 1, 1, cooler_fields(), cooler_defaults("Temperature"),
                              "Generic single-stream cooler."));
    r.register_spec(make_spec(
        "Recuperator", "Heat Transfer", 2, 2,
        {F("hot_pressure_drop_kPa", "Hot-side pressure drop", "kPa"),
         F("cold_pressure_drop_kPa", "Cold-side pressure drop", "kPa"), F("effectiveness", "Effectiveness", "0 to 1")},
        {10.0, 10.0, 0.8},
        "Same-fluid two-stream recuperator with separate hot/cold pressure losses, mass conservation, and an "
        "effectiveness-based energy balance."));
    r.register_spec(make_spec(
        "Heat Exchanger", "Heat Transfer", 1, 1,
        {F("pressure_drop_kPa", "Pressure drop", "kPa"),
         C("outlet_mode", "Outlet constraint", {"Temperature", "Duty"}), F("T_out_C", "Outlet temperature", "°C"),
         F("duty_kW", "Heat transfer (+ adds heat)", "kW"),
         F("effectiveness", "Effectiveness", "0 to 1",
           "Stored for design documentation; a second-stream model is not required for the single-stream "
           "equation mode.")},
        {10.0, "Temperature", 200.0, 1000.0, 0.85},
        "Single-stream heat-exchanger representation for architecture studies. Use duty or outlet temperature."));
    r.register_spec(make_spec("Turbine", "Work", 1, 1, machine_fields(), {10.0, 0.88},
                              "Expands a stream to a specified outlet pressure and produces shaft work."));
    r.register_spec(make_spec("Pump", "Work", 1, 1, machine_fields(), {1000.0, 0.82},
                              "Raises liquid pressure using an isentropic-efficiency model."));
    r.register_spec(make_spec("Compressor", "Work", 1, 1, machine_fields(), {1000.0, 0.82},
                              "Raises gas pressure using an isentropic-efficiency model."));
    r.register_spec(make_spec("Throttle", "Flow Control", 1, 1, {F("P_out_kPa", "Outlet pressure", "kPa")}, {100.0},
                              "Isenthalpic expansion valve or throttle."));
    r.register_spec(make_spec(
        "Pipe", "Transport", 1, 1,
        {C("pressure_model", "Pressure-loss model", {"Specified", "Darcy-Weisbach"}),
         F("pressure_drop_kPa", "Specified pressure drop", "kPa"), F("length_m", "Physical length", "m"),
         F("diameter_m", "Inside diameter", "m"), F("roughness_m", "Absolute roughness", "m"),
         F("minor_loss_K", "Minor-loss coefficient ΣK"), F("heat_loss_kW", "Heat loss", "kW"),
         F("elevation_change_m", "Elevation change Δz (outlet − inlet)", "m",
           "Positive when the outlet is higher than the inlet. Adds the static head ρ·g·Δz to the pressure balance "
           "(a riser loses pressure, a downcomer recovers it) and the potential-energy term g·Δz to the energy "
           "balance. Applied in both pressure-loss models.")},
        {"Specified", 10.0, 10.0, 0.05, 4.5e-05, 0.0, 0.0, 0.0},
        "Pipe with independent physical length, diameter, roughness, bends/minor losses, heat loss, and elevation "
        "change. Canvas length is only schematic."));
    r.register_spec(make_spec(
        "Bend", "Transport", 1, 1,
        {C("loss_model", "Loss model", {"Specified K", "Computed from geometry"},
           "Specified K imposes the coefficient directly. Computed from geometry derives K from the bend angle, "
           "diameter, roughness, and the flow's own Reynolds number using the Crane equivalent-length method "
           "(K = f * Le/D)."),
         F("minor_loss_K", "Minor-loss coefficient K", "", "Used in Specified K mode."),
         F("angle_deg", "Bend angle", "deg",
           "Used in Computed mode. 45/90/180 map to Le/D = 16/30/50 (Crane TP-410 standard elbows); other angles "
           "interpolate."),
         F("diameter_m", "Inside diameter", "m"),
         F("roughness_m", "Absolute roughness", "m", "Used in Computed mode for the friction factor.")},
        {"Specified K", 0.3, 90.0, 0.05, 4.5e-05},
        "Adiabatic fitting representing a physical elbow or turn. Applies a minor-loss pressure drop K*rho*V^2/2 at "
        "the connection's mass flow; an ordinary schematic corner alone adds no loss. K can be imposed directly or "
        "computed from the bend's geometry and roughness."));
    r.register_spec(make_spec("Nozzle", "Flow Control", 1, 1, velocity_device_fields(), {100.0, 0.9, 0.0},
                              "Converts enthalpy into velocity while expanding to a specified pressure."));
    r.register_spec(make_spec("Diffuser", "Flow Control", 1, 1, velocity_device_fields(), {300.0, 0.9, 0.0},
                              "Converts velocity into pressure using an isentropic-efficiency representation."));
    r.register_spec(make_spec("Mixer", "Junction", 2, 1, {F("pressure_drop_kPa", "Outlet pressure loss", "kPa")},
                              {0.0}, "Adiabatic two-inlet mixer with mass and energy conservation."));
    r.register_spec(make_spec(
        "Splitter", "Junction", 1, 2,
        {F("split_fraction", "Flow fraction to outlet 1", "0 to 1"), F("pressure_drop_kPa", "Outlet pressure loss", "kPa")},
        {0.5, 0.0}, "One-inlet, two-outlet splitter with specified mass-flow fraction."));
    r.register_spec(make_spec("Smiley Face", "Annotation", 0, 0, {}, {},
                              "Retired annotation retained only for legacy file compatibility."));
    return r;
}

}  // namespace

const ComponentRegistry& component_specs() {
    static const ComponentRegistry registry = build_catalogue();
    return registry;
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (const auto& spec : component_specs()) {
        if (is_decorative(spec.kind)) continue;
        bool seen = false;
        for (const auto& c : out) seen = seen || c == spec.category;
        if (!seen) out.push_back(spec.category);
    }
    return out;
}

std::vector<std::string> kinds_in_category(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& spec : component_specs())
        if (spec.category == category && !is_decorative(spec.kind)) out.push_back(spec.kind);
    return out;
}

}  // namespace corvale
