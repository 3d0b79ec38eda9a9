/*
 * Keeps loops, components and connections consistent while a project is built and edited. The
 * three vectors refer to one another by text id: a component holds its loop's id and a connection
 * holds the ids of its two end components, so deleting a record also means deleting what names it.
 * Lookups scan a vector from the front, and the non-const ones reuse the const scan. Adding or
 * removing a connection ends with a pass that numbers the states by vector position.
 */
#include "core/model/project.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/common/errors.h"
#include "core/common/version.h"
#include "core/model/catalogue.h"

namespace corvale {

std::string new_id(const std::string& prefix) {
    // 40 random bits = the first 10 hex digits of a version-4 UUID, which
    // are all random (the version nibble comes later).
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    // Dropping the low 24 of 64 bits leaves 40, which is 10 digits of 4 bits. The result is not
    // compared with ids already in use.
    const std::uint64_t bits = engine() >> 24;
    static const char* digits = "0123456789abcdef";
    std::string hex(10, '0');
    // Fills from the right, lowest 4 bits first: for bits 0x3f9a0c12de, hex[9] is 'e' at shift 0
    // and hex[0] is '3' at shift 36.
    for (int i = 9, shift = 0; i >= 0; --i, shift += 4) hex[i] = digits[(bits >> shift) & 0xF];
    return prefix + "_" + hex;
}

Project::Project(ProjectInit init)
    : title(std::move(init.title)),
      notes(std::move(init.notes)),
      components(std::move(init.components)),
      connections(std::move(init.connections)),
      loops(std::move(init.loops)) {
    if (init.metadata) {
        metadata = std::move(*init.metadata);
    } else {
        metadata = Value::object();
        metadata["version"] = get_version();
    }
    // The fluid and mass flow in init count only here; loops that were passed in keep their own.
    if (loops.empty())
        loops.push_back(Loop{new_id("loop"), "Loop 1", init.fluid.value_or("Water"), init.mass_flow_kg_s});
    // Must follow the step above, since front() needs at least one loop.
    active_loop_id = init.active_loop_id && !init.active_loop_id->empty() ? *init.active_loop_id : loops.front().id;
    for (auto& c : components) {
        const bool known = std::any_of(loops.begin(), loops.end(), [&](const Loop& l) { return l.id == c.loop_id; });
        if (c.loop_id.empty() || !known) c.loop_id = active_loop_id;
    }
}

// Casting const away is allowed because this overload runs on a non-const project, so the loop
// found is not const either.
Loop& Project::active_loop() { return const_cast<Loop&>(std::as_const(*this).active_loop()); }

const Loop& Project::active_loop() const {
    for (const auto& l : loops)
        if (l.id == active_loop_id) return l;
    // Relies on loops never being empty.
    return loops.front();
}

const std::string& Project::fluid() const { return active_loop().fluid; }
void Project::set_fluid(const std::string& fluid) { active_loop().fluid = fluid; }

Loop& Project::loop(const std::string& loop_id) { return const_cast<Loop&>(std::as_const(*this).loop(loop_id)); }

const Loop& Project::loop(const std::string& loop_id) const {
    for (const auto& l : loops)
        if (l.id == loop_id) return l;
    throw LookupError("Unknown loop id: '" + loop_id + "'.");
}

// Pointers come in the order of components; an id that no component carries gives an empty vector.
std::vector<Component*> Project::components_in_loop(const std::string& loop_id) {
    std::vector<Component*> out;
    for (auto& c : components)
        if (c.loop_id == loop_id) out.push_back(&c);
    return out;
}

std::vector<const Component*> Project::components_in_loop(const std::string& loop_id) const {
    std::vector<const Component*> out;
    for (const auto& c : components)
        if (c.loop_id == loop_id) out.push_back(&c);
    return out;
}

Loop& Project::add_loop(const std::optional<std::string>& name, const std::string& fluid, double mass_flow_kg_s) {
    std::string loop_name;
    if (name && !name->empty()) {
        loop_name = *name;
    } else {
        // "Loop {n+1}", or the next number that no loop's name uses yet
        // (after a deletion in the middle, n+1 may be taken).
        const auto taken = [&](const std::string& candidate) {
            return std::any_of(loops.begin(), loops.end(), [&](const Loop& l) { return l.name == candidate; });
        };
        // With "Loop 1" and "Loop 3" left, the size gives 3, which is taken, so the new loop
        // becomes "Loop 4". A name given by the caller skips this test and may repeat one in use.
        std::size_t number = loops.size() + 1;
        while (taken("Loop " + std::to_string(number))) ++number;
        loop_name = "Loop " + std::to_string(number);
    }
    loops.push_back(Loop{new_id("loop"), std::move(loop_name), fluid, mass_flow_kg_s});
    active_loop_id = loops.back().id;
    return loops.back();
}

void Project::delete_loop(const std::string& loop_id) {
    // Tested before the id is looked at, so with one loop left even an unknown id throws.
    if (loops.size() <= 1) throw InvalidValueError("A project must keep at least one fluid loop.");
    // Connections know their components but not their loop, so the component ids must be collected
    // before the components are erased.
    std::vector<std::string> removed;
    for (const auto& c : components)
        if (c.loop_id == loop_id) removed.push_back(c.id);
    auto is_removed = [&](const std::string& id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); };
    std::erase_if(components, [&](const Component& c) { return c.loop_id == loop_id; });
    std::erase_if(connections,
                  [&](const Connection& s) { return is_removed(s.from_component) || is_removed(s.to_component); });
    const bool was_active = active_loop_id == loop_id;
    std::erase_if(loops, [&](const Loop& l) { return l.id == loop_id; });
    // The old active id names no loop now. With unique loop ids at least one loop remains, so
    // front() exists.
    if (was_active) active_loop_id = loops.front().id;
}

Component& Project::component(const std::string& component_id) {
    return const_cast<Component&>(std::as_const(*this).component(component_id));
}

const Component& Project::component(const std::string& component_id) const {
    for (const auto& c : components)
        if (c.id == component_id) return c;
    throw LookupError("Unknown component id: '" + component_id + "'.");
}

Connection& Project::connection(const std::string& connection_id) {
    return const_cast<Connection&>(std::as_const(*this).connection(connection_id));
}

const Connection& Project::connection(const std::string& connection_id) const {
    for (const auto& s : connections)
        if (s.id == connection_id) return s;
    throw LookupError("Unknown connection id: '" + connection_id + "'.");
}

Component& Project::add_component(const std::string& kind, double x, double y, const std::optional<std::string>& name,
                                  const std::optional<std::string>& loop_id) {
    // Looked up first, so an unknown kind fails before the project changes.
    const ComponentSpec& spec = COMPONENT_SPECS.at(kind);
    // Counts what exists now, not what was ever created: with "Pump 1" deleted and "Pump 2" left,
    // the next pump is "Pump 2" again.
    const auto count = 1 + std::count_if(components.begin(), components.end(),
                                         [&](const Component& c) { return c.kind == kind; });
    Component c;
    c.id = new_id("cmp");
    c.kind = kind;
    c.name = name && !name->empty() ? *name : kind + " " + std::to_string(count);
    c.x = x;
    c.y = y;
    c.properties = spec.defaults;
    c.loop_id = loop_id && !loop_id->empty() ? *loop_id : active_loop_id;
    c.rotation = 0.0;
    components.push_back(std::move(c));
    return components.back();
}

void Project::remove_component(const std::string& component_id) {
    std::erase_if(components, [&](const Component& c) { return c.id == component_id; });
    std::erase_if(connections, [&](const Connection& s) {
        return s.from_component == component_id || s.to_component == component_id;
    });
}

Connection& Project::add_connection(const std::string& from_component, int from_port, const std::string& to_component,
                                    int to_port) {
    // Both lookups throw on an unknown id, before anything is added.
    const Component& source = component(from_component);
    const Component& target = component(to_component);
    if (source.loop_id != target.loop_id)
        throw CrossLoopConnectionError(
            "Cannot connect streams across fluid loops - a stream keeps one working fluid. Exchange energy between "
            "loops with a recuperator side or matched heat duties instead.");
    // Outlets and inlets are matched separately. After A:0 to B:0, a stream A:0 to C:0 is refused
    // for its outlet, while B:0 to C:0 is accepted because B's inlet 0 and outlet 0 are different
    // ports.
    for (const auto& s : connections) {
        if ((s.from_component == from_component && s.from_port == from_port) ||
            (s.to_component == to_component && s.to_port == to_port))
            throw InvalidValueError("This port already has a stream. Disconnect it first, or use a Mixer or Splitter.");
    }
    Connection s;
    s.id = new_id("st");
    s.from_component = from_component;
    s.from_port = from_port;
    s.to_component = to_component;
    s.to_port = to_port;
    s.name = "State " + std::to_string(connections.size() + 1);
    connections.push_back(std::move(s));
    // Also closes number gaps left by remove_component or delete_loop. It changes names in place,
    // so back() is still the new stream.
    renumber_states();
    return connections.back();
}

void Project::remove_connection(const std::string& connection_id) {
    std::erase_if(connections, [&](const Connection& s) { return s.id == connection_id; });
    renumber_states();
}

void Project::renumber_states() {
    std::size_t position = 1;
    for (auto& s : connections) {
        // The test is on the prefix alone, so "State A" is replaced too. Positions count streams
        // with other names: "State 1", "Inlet", "State 7" become "State 1", "Inlet", "State 3".
        if (s.name.empty() || s.name.rfind("State ", 0) == 0) s.name = "State " + std::to_string(position);
        ++position;
    }
}

// A project whose public fields were set to something the loading checks refuse makes this throw.
Project Project::clone() const { return from_dict(to_dict()); }

}  // namespace corvale
