/*
 * Builds the sentence that tells a device's user which quantities arrive from other parts of the
 * project. Kinds without inlets or without outlets get a fixed form of sentence; the others
 * collect up to three parts (inlet state, outlet pressure, mass flow), which are joined by
 * semicolons at the end. A part is left out when the device settles that quantity itself.
 */
#include "core/model/value_origin.h"

#include <vector>

#include "core/common/pyfloat.h"
#include "core/model/component_kinds.h"
#include "core/model/property_values.h"

namespace corvale {
namespace {

// Joins names as prose: one gives "A", two give "A and B", three give "A, B and C".
std::string list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

bool has_field(const KindDefinition& def, const char* key) {
    for (const FieldSpec& f : def.fields)
        if (f.key == key) return true;
    return false;
}

}  // namespace

std::string value_origin(const Project& project, const Component& component) {
    const KindDefinition& def = kind_definition(component.kind);
    // Must come before the model is dereferenced on the next line.
    if (def.decorative()) return {};
    const EquationModel& model = *def.model;
    if (def.inputs == 0) return "Sets the pressure, temperature and mass flow of the stream it delivers.";

    std::vector<std::string> feeders;
    for (const Connection& c : project.connections) {
        if (c.to_component != component.id) continue;
        for (const Component& from : project.components)
            if (from.id == c.from_component) feeders.push_back(from.name + "'s outlet");
    }
    // One placeholder stands for all open inlets: a kind with three inlets and one stream from
    // Pump reads "Pump's outlet and an inlet not connected yet".
    const bool unconnected = static_cast<int>(feeders.size()) < def.inputs;
    if (feeders.empty()) feeders.push_back("an inlet stream not connected yet");
    else if (unconnected) feeders.push_back("an inlet not connected yet");
    if (def.outputs == 0) return "Takes the stream from " + list(feeders) + " as it arrives.";

    std::vector<std::string> parts{"inlet pressure and temperature from " + list(feeders)};
    if (!model.sets_outlet_pressure()) {
        std::string pressure = def.inputs > 1 ? "outlet pressure: the lower inlet's" : "outlet pressure: the inlet's";
        if (has_field(def, "pressure_drop_kPa") || has_field(def, "hot_pressure_drop_kPa") ||
            has_field(def, "pressure_model") || has_field(def, "loss_model"))
            pressure += " less its pressure drop";
        parts.push_back(pressure);
    }
    // Stays 0.0 when the property cannot be read as a number, so the line then names the mass flow
    // as coming from elsewhere, just as for an unset one.
    double fixed = 0.0;
    if (model.optional_fixed_mass_flow()) {
        try {
            fixed = prop_real_or_zero(component.properties, "mass_flow_kg_s");
        } catch (const std::exception&) {
        }
    }
    if (fixed <= 0.0) {
        const Loop* loop = nullptr;
        for (const Loop& l : project.loops)
            if (l.id == component.loop_id) loop = &l;
        // Sources in the same loop take precedence over the loop's own mass flow, which is named
        // only when there are none. With neither a source nor a matching loop, the mass flow part
        // is omitted.
        std::vector<std::string> sources;
        for (const Component& c : project.components)
            if (c.loop_id == component.loop_id && kind_definition(c.kind).inputs == 0 && !kind_definition(c.kind).decorative())
                sources.push_back(c.name);
        if (!sources.empty())
            parts.push_back("mass flow: from " + list(sources));
        else if (loop != nullptr)
            parts.push_back("mass flow: " + loop->name + "'s " + format_number(loop->mass_flow_kg_s) + " kg/s");
    }
    std::string line = "From elsewhere: ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? "; " : "") + parts[i];
    return line + ".";
}

}  // namespace corvale
