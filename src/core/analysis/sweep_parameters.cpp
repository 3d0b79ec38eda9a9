// Where sweep parameters live in a project, and which inputs and figures a
// project offers for sweeping.

#include <cctype>
#include <cmath>

#include "core/analysis/sweep.h"
#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"

namespace corvale {

namespace {

// discover_parameters hands this key out, and apply and current_value accept no other for a loop.
constexpr const char* kLoopMassFlow = "mass_flow_kg_s";

// The stored property or constraint as a real; texts, booleans, null and
// structured values are not numbers.
std::optional<double> number_in(const Value& map, const std::string& key) {
    // Anything but an object holds no keys, so it gives the same nullopt as a missing key.
    if (!map.is_object()) return std::nullopt;
    auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Callers walk the parameters in component order, so the search starts
// where the last one ended: listing every parameter stays linear in the
// project's size.
const Component* find_component(const Project& project, const std::string& id) {
    // Kept per thread, so concurrent searches do not disturb each other. It outlives the call and
    // may stem from a larger project.
    thread_local std::size_t hint = 0;
    const std::size_t n = project.components.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The modulo brings an old hint back into range and wraps the search round: with 4
        // components and hint 2 the order is 2, 3, 0, 1. An empty project never gets here, so
        // there is no modulo by zero.
        const std::size_t i = (hint + k) % n;
        if (project.components[i].id == id) {
            hint = i;
            return &project.components[i];
        }
    }
    return nullptr;
}

// Returns null for an unknown id, which lets current_value answer nullopt. The pointer refers into
// the project's own list and is good only while that list is unchanged.
const Connection* find_connection(const Project& project, const std::string& id) {
    for (const auto& c : project.connections)
        if (c.id == id) return &c;
    return nullptr;
}

const Loop* find_loop(const Project& project, const std::string& id) {
    for (const auto& l : project.loops)
        if (l.id == id) return &l;
    return nullptr;
}

// One row of a figure table. The field text must match a name that SweepOutput::extract recognises
// for its source, otherwise the figure reads as SWEEP_NAN at every point.
struct FigureSpec {
    const char* field;
    const char* label;
    const char* unit;
};

// The numeric fields of StateResult, in record order.
constexpr FigureSpec kStateFigures[] = {
    {"P_kPa", "Pressure", "kPa"},
    {"T_C", "Temperature", "°C"},
    {"h_kJ_kg", "Specific enthalpy", "kJ/kg"},
    {"s_kJ_kgK", "Specific entropy", "kJ/(kg·K)"},
    {"rho_kg_m3", "Density", "kg/m³"},
    {"v_m3_kg", "Specific volume", "m³/kg"},
    {"x", "Vapour quality", ""},
    {"mdot_kg_s", "Mass flow", "kg/s"},
};

// Offered for every component that is not decorative, whatever its kind.
constexpr FigureSpec kComponentFigures[] = {
    {"heat_kW", "Heat", "kW"},
    {"work_kW", "Work", "kW"},
    {"pressure_drop_kPa", "Pressure drop", "kPa"},
};

constexpr FigureSpec kVelocityFigures[] = {{"velocity_out_m_s", "Outlet velocity", "m/s"}};

constexpr FigureSpec kHydraulicFigures[] = {
    {"reynolds", "Reynolds number", ""},
    {"friction_factor", "Friction factor", ""},
    {"minor_loss_K", "Loss coefficient K", ""},
};

// Taking the table by reference to an array lets N be deduced, so a row added to a table is picked
// up without a count to update. Labels combine owner and figure, as in "Boiler: Heat".
template <std::size_t N>
void add_figures(std::vector<SweepOutput>& out, const char* source, const std::string& id, const std::string& name,
                 const FigureSpec (&figures)[N]) {
    for (const auto& f : figures) out.push_back({source, id, f.field, name + ": " + f.label, f.unit});
}

}  // namespace

// Writes without a range check, and a property or constraint key that is not there yet is created.
// The target's id is looked up before a loop's key is examined, so an unknown loop is reported
// ahead of an unknown field.
void SweepParameter::apply(Project& project, double value) const {
    if (target == "component") {
        project.component(target_id).properties[key] = value;
    } else if (target == "connection") {
        project.connection(target_id).constraints[key] = value;
    } else if (target == "loop") {
        Loop& loop = project.loop(target_id);
        if (key != kLoopMassFlow) throw InvalidValueError("Unknown numeric loop field: " + key);
        loop.mass_flow_kg_s = value;
    } else {
        throw InvalidValueError("Unknown sweep target: " + target);
    }
}

// Reads the places that apply writes, but reports an unknown target, id or key as nullopt instead
// of throwing.
std::optional<double> SweepParameter::current_value(const Project& project) const {
    if (target == "component") {
        const Component* c = find_component(project, target_id);
        return c ? number_in(c->properties, key) : std::nullopt;
    }
    if (target == "connection") {
        const Connection* c = find_connection(project, target_id);
        return c ? number_in(c->constraints, key) : std::nullopt;
    }
    if (target == "loop") {
        const Loop* l = find_loop(project, target_id);
        if (l && key == kLoopMassFlow) return l->mass_flow_kg_s;
    }
    return std::nullopt;
}

std::vector<SweepParameter> discover_parameters(const Project& project) {
    std::vector<SweepParameter> found;
    for (const auto& loop : project.loops)
        found.push_back({"loop", loop.id, kLoopMassFlow, loop.name + ": mass flow", "kg/s"});

    for (const auto& component : project.components) {
        if (!component.properties.is_object()) continue;
        // Null for a kind the catalogue does not list; its properties are still offered, labelled
        // with the raw key and without a unit.
        const ComponentSpec* spec = COMPONENT_SPECS.find(component.kind);
        for (const auto& [key, value] : component.properties.items()) {
            if (!value.is_number()) continue;
            const FieldSpec* field = spec ? spec->field(key) : nullptr;
            found.push_back({"component", component.id, key, component.name + ": " + (field ? field->label : key),
                             field ? field->unit : std::string()});
        }
    }

    for (const auto& connection : project.connections) {
        if (!connection.constraints.is_object()) continue;
        for (const auto& [key, value] : connection.constraints.items()) {
            if (!value.is_number()) continue;
            // Constraints are labelled with their key and carry no unit, as no catalogue entry is
            // consulted for them.
            found.push_back({"connection", connection.id, key, connection.name + ": " + key, ""});
        }
    }
    return found;
}

std::optional<std::string> unused_parameter_reason(const Project& project, const SweepParameter& parameter) {
    if (parameter.target != "component") return std::nullopt;
    const Component* component = find_component(project, parameter.target_id);
    if (component == nullptr) return std::nullopt;
    const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind);
    // Starts from the kind's defaults and lays the stored properties over them, so a mode setting
    // the project leaves out counts with its default value when the inactive fields are worked
    // out.
    Value values = spec != nullptr && spec->defaults.is_object() ? spec->defaults : Value::object();
    if (component->properties.is_object())
        for (const auto& [key, value] : component->properties.items()) values[key] = value;
    if (!inactive_component_fields(component->kind, values).count(parameter.key)) return std::nullopt;

    const FieldSpec* field = spec != nullptr ? spec->field(parameter.key) : nullptr;
    std::string what = component->name + ": " + (field != nullptr ? field->label : parameter.key);
    if (field != nullptr && !field->unit.empty()) what += " [" + field->unit + "]";
    what += " (" + parameter.key + ")";
    // Finds a mode choice under which the field would count. Without one, no setting can bring the
    // field into use, and the message says so.
    const auto mode = mode_using_field(component->kind, values, parameter.key);
    if (!mode) return what + " is not used by a " + component->kind + "'s equations, so sweeping it changes nothing.";
    std::string setting = mode->label;
    // Lowers the first letter for use inside a sentence: "Outlet constraint" becomes "outlet
    // constraint". The cast to unsigned char is needed because tolower is undefined for negative
    // char values.
    if (!setting.empty()) setting[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(setting[0])));
    // Looked up in the merged values, so the message can quote a default the project never stored;
    // a missing or non-text setting reads "(none)".
    const auto current = values.find(mode->key);
    const std::string now =
        current != values.end() && current->is_string() ? current->get<std::string>() : std::string("(none)");
    return what + " is not used while its " + setting + " is \"" + now + "\"; it is used when the " + setting +
           " is \"" + mode->choice + "\".";
}

// Components come up in project order here, which is what the hint in find_component relies on to
// make each lookup short. A parameter is moved out only after its check has finished with it.
std::vector<SweepParameter> sweepable_parameters(const Project& project) {
    std::vector<SweepParameter> used;
    for (SweepParameter& p : discover_parameters(project))
        if (!unused_parameter_reason(project, p)) used.push_back(std::move(p));
    return used;
}

std::vector<SweepOutput> discover_outputs(const Project& project) {
    std::vector<SweepOutput> out = default_outputs(&project);
    for (const auto& connection : project.connections)
        add_figures(out, "state", connection.id, connection.name, kStateFigures);
    for (const auto& component : project.components) {
        if (is_decorative(component.kind)) continue;
        add_figures(out, "component", component.id, component.name, kComponentFigures);
        // A kind has a single figures value, so at most one of the two extra tables is added;
        // pipes and bends share the hydraulic one.
        const ResultFigures figures = kind_definition(component.kind).figures;
        if (figures == ResultFigures::OutletVelocity)
            add_figures(out, "component", component.id, component.name, kVelocityFigures);
        if (figures == ResultFigures::PipeHydraulics || figures == ResultFigures::BendHydraulics)
            add_figures(out, "component", component.id, component.name, kHydraulicFigures);
    }
    return out;
}

}  // namespace corvale
