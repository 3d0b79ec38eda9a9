/*
 * Copies the kind definitions into a registry of specs and answers category and decorative
 * queries. The registry and the decorative set are function-local statics filled on first call, so
 * references to them stay valid while the program runs normally. Registration follows all_kinds(),
 * and that order carries through to categories and kinds_in_category.
 */
#include "core/model/catalogue.h"

#include <utility>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"

namespace corvale {

// The values are positional, so they must follow the member order of FieldSpec: key, label, kind,
// unit, choices, help.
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
    // Copied before the move, so the key does not depend on a spec that is being moved from.
    const std::string kind = spec.kind;
    specs_.set(kind, std::move(spec));
}

const ComponentSpec& ComponentRegistry::at(const std::string& kind) const {
    if (const auto* spec = find(kind)) return *spec;
    throw LookupError("Unknown component kind: '" + kind + "'.");
}

namespace {

ComponentRegistry build_catalogue() {
    ComponentRegistry registry;
    for (const KindDefinition* def : all_kinds()) {
        ComponentSpec spec;
        spec.kind = def->name;
        spec.category = def->category;
        spec.inputs = def->inputs;
        spec.outputs = def->outputs;
        spec.description = def->description;
        // Fields and defaults pair by position: for a Pipe, "pressure_model" gets "Specified" and
        // "pressure_drop_kPa" gets 10.0. A definition with too few defaults makes at() throw.
        for (std::size_t i = 0; i < def->fields.size(); ++i) spec.defaults[def->fields[i].key] = def->defaults.at(i);
        spec.fields = def->fields;
        registry.register_spec(std::move(spec));
    }
    return registry;
}

}  // namespace

const ComponentRegistry& component_specs() {
    static const ComponentRegistry registry = build_catalogue();
    return registry;
}

const std::set<std::string>& decorative_kinds() {
    static const std::set<std::string> kinds = [] {
        std::set<std::string> out;
        for (const KindDefinition* def : all_kinds())
            if (def->decorative()) out.insert(def->name);
        return out;
    }();
    return kinds;
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (const auto& spec : component_specs()) {
        if (is_decorative(spec.kind)) continue;
        bool seen = false;
        // A linear search instead of a set keeps the order of first appearance.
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
