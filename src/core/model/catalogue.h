#pragma once
// The component catalogue: which kinds exist, their port counts, their
// editable fields (labels, units, choices, defaults in form order) and their
// library categories, as files, forms and the library read them. Built once
// on first use from the kind definitions (component_kinds.h) and read-only
// afterwards.

#include <cstddef>
#include <set>
#include <ranges>
#include <string>
#include <vector>

#include "core/common/ordered_map.h"
#include "core/model/value.h"

namespace corvale {

// One editable property of a component kind.
struct FieldSpec {
    std::string key;                   // key in Component::properties ("P_out_kPa")
    std::string label;                 // shown to the user ("Outlet pressure")
    std::string kind = "float";        // "float", "text" or "choice"
    std::string unit;                  // "kPa", "°C", "0 to 1"; empty when unitless
    std::vector<std::string> choices;  // allowed values of a "choice" field, display order
    std::string help;                  // tooltip; empty when none
};

// Field constructors: a real-valued field, a free-text field, a choice field.
FieldSpec F(std::string key, std::string label, std::string unit = {}, std::string help = {});
FieldSpec T(std::string key, std::string label, std::string help = {});
FieldSpec C(std::string key, std::string label, std::vector<std::string> choices, std::string help = {});

// One component kind. `defaults` is a JSON object whose keys are exactly the
// keys of `fields`, in the same order (reals, and texts for choice fields).
struct ComponentSpec {
    std::string kind;      // registry key and the text stored in files ("Pump")
    std::string category;  // library category ("Work")
    int inputs = 0;        // inlet ports 0 .. inputs-1
    int outputs = 0;       // outlet ports 0 .. outputs-1
    Value defaults = Value::object();
    std::vector<FieldSpec> fields;  // form order; each kind owns its copy
    std::string description;        // one sentence for tooltips

    // The field with that key, or nullptr.
    const FieldSpec* field(const std::string& key) const;
};

// Registry of kinds keeping registration order. `at` of an unknown kind
// throws LookupError; iteration yields specs in registration order.
class ComponentRegistry {
public:
    // Stores `spec` under spec.kind; a kind registered again is replaced in
    // place (it keeps its first position).
    void register_spec(ComponentSpec spec);

    const ComponentSpec& at(const std::string& kind) const;
    const ComponentSpec* find(const std::string& kind) const { return specs_.find(kind); }  // nullptr when unknown
    bool contains(const std::string& kind) const { return find(kind) != nullptr; }
    std::size_t size() const { return specs_.size(); }
    std::vector<std::string> kinds() const { return specs_.keys(); }  // registration order

    // Iteration yields the specs in registration order.
    auto begin() const { return std::views::values(specs_).begin(); }
    auto end() const { return std::views::values(specs_).end(); }

private:
    OrderedMap<ComponentSpec> specs_;
};

// The built-in catalogue (20 kinds), built on first call.
const ComponentRegistry& component_specs();

// Initialised before any namespace-scope variable of a file that includes
// this header, so it is safe to use during static initialisation.
inline const ComponentRegistry& COMPONENT_SPECS = component_specs();

// Kinds that take no part in the physics; still registered so that files
// holding one load.
const std::set<std::string>& decorative_kinds();
inline const std::set<std::string>& DECORATIVE_KINDS = decorative_kinds();
inline bool is_decorative(const std::string& kind) { return DECORATIVE_KINDS.count(kind) != 0; }

// Library categories in order of first appearance, decorative kinds skipped:
// "Boundary", "Heat Transfer", "Work", "Flow Control", "Transport", "Junction".
std::vector<std::string> categories();

// Non-decorative kinds of `category` in registration order; empty for an
// unknown category.
std::vector<std::string> kinds_in_category(const std::string& category);

}  // namespace corvale
