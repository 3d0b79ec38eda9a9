#pragma once
// The project model: fluid loops, components and the stream connections
// between component ports. `Project` is plain data (public fields) plus the
// few operations that keep it consistent; it holds no derived results.
//
// References and pointers returned by the operations point into the
// project's vectors and stay valid only until that vector next changes.
// Failures: InvalidValueError for refused operations, its specialisation
// CrossLoopConnectionError for a stream across loops, LookupError for an
// unknown id or kind (all from core/common/errors.h).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/value.h"

namespace corvale {

inline constexpr const char* DEFAULT_PROJECT_TITLE = "Untitled Thermo-Fluid System";

// "{prefix}_" followed by the first 10 lowercase hex digits of a random
// version-4 UUID ("cmp_3f9a0c12de").
std::string new_id(const std::string& prefix);

// A set of components sharing one working fluid and one nominal mass flow.
struct Loop {
    std::string id;                 // "loop_..."
    std::string name;               // "Loop 1"; not unique
    std::string fluid = "Water";    // fluid name (see the property backends)
    double mass_flow_kg_s = 1.0;    // nominal closed-loop mass flow, kg/s

    Value to_dict() const;                  // {"id","name","fluid","mass_flow_kg_s"}
    static Loop from_dict(const Value& d);  // known keys only; InvalidValueError on bad shape
    bool operator==(const Loop&) const = default;
};

struct Component {
    std::string id;                      // "cmp_..."
    std::string kind;                    // catalogue kind ("Pump")
    std::string name;                    // "Pump 2"; not unique
    double x = 0.0;                      // canvas position, scene units
    double y = 0.0;
    Value properties = Value::object();  // field key -> value, insertion ordered
    std::string loop_id;                 // owning loop
    double rotation = 0.0;               // symbol rotation, degrees

    Value to_dict() const;  // keys in the field order above
    static Component from_dict(const Value& d);
    bool operator==(const Component&) const = default;
};

// A directed stream from an outlet port to an inlet port (ports from 0).
struct Connection {
    std::string id;  // "st_..."
    std::string from_component;
    int from_port = 0;
    std::string to_component;
    int to_port = 0;
    std::string name;                     // "State 3" or a user's name
    Value constraints = Value::object();  // P_kPa, T_C, h_kJ_kg, s_kJ_kgK, x, mdot_kg_s -> number

    Value to_dict() const;
    static Connection from_dict(const Value& d);
    bool operator==(const Connection&) const = default;
};

// Construction arguments of Project, all optional:
//   ProjectInit init; init.title = "Plant"; init.fluid = "R134a"; Project p(std::move(init));
struct ProjectInit {
    std::string title = DEFAULT_PROJECT_TITLE;
    std::optional<std::string> fluid;      // fluid of the created loop when `loops` is empty
    std::string notes;
    std::vector<Component> components;
    std::vector<Connection> connections;
    std::optional<Value> metadata;         // absent: {"version": get_version()}
    std::vector<Loop> loops;               // empty: one new loop "Loop 1"
    std::optional<std::string> active_loop_id;  // absent or empty: first loop
    double mass_flow_kg_s = 1.0;           // mass flow of the created loop
};

class Project {
public:
    // Empty lists give one new loop "Loop 1" (fluid `fluid` or "Water",
    // `mass_flow_kg_s`). Components whose loop_id is empty or names no loop
    // join the active loop. The active id is not checked against the loops
    // here (the file reader checks it).
    explicit Project(ProjectInit init = {});

    std::string title;
    std::string notes;
    std::vector<Component> components;    // creation order = solver equation order
    std::vector<Connection> connections;  // creation order = unknown layout and state numbers
    Value metadata;                       // free map, stored and reloaded as is
    std::vector<Loop> loops;              // never empty
    std::string active_loop_id;

    // The loop named by active_loop_id, or the first loop when none is.
    Loop& active_loop();
    const Loop& active_loop() const;
    // Fluid alias: the active loop's fluid.
    const std::string& fluid() const;
    void set_fluid(const std::string& fluid);

    Loop& loop(const std::string& loop_id);  // LookupError when unknown
    const Loop& loop(const std::string& loop_id) const;
    std::vector<Component*> components_in_loop(const std::string& loop_id);
    std::vector<const Component*> components_in_loop(const std::string& loop_id) const;

    // Appends a loop with a new id, named `name` or "Loop {n+1}" (n = loops
    // before adding; the next free number when a loop already has that
    // name), and makes it active.
    Loop& add_loop(const std::optional<std::string>& name = std::nullopt, const std::string& fluid = "Water",
                   double mass_flow_kg_s = 1.0);
    // Removes the loop, its components and every connection touching them;
    // InvalidValueError "A project must keep at least one fluid loop." when
    // only one loop is left. An unknown id removes nothing.
    void delete_loop(const std::string& loop_id);

    Component& component(const std::string& component_id);  // LookupError when unknown
    const Component& component(const std::string& component_id) const;
    Connection& connection(const std::string& connection_id);  // LookupError when unknown
    const Connection& connection(const std::string& connection_id) const;

    // New component of a catalogue kind (LookupError otherwise) with the
    // kind's defaults, named `name` or "{kind} {count}", in `loop_id` or the
    // active loop.
    Component& add_component(const std::string& kind, double x, double y,
                             const std::optional<std::string>& name = std::nullopt,
                             const std::optional<std::string>& loop_id = std::nullopt);
    // Removes the component and its connections; no renumbering. Unknown id: no-op.
    void remove_component(const std::string& component_id);

    // New stream "State {n+1}" between two ports of the same loop; refuses a
    // cross-loop stream (CrossLoopConnectionError) and an occupied outlet or
    // inlet (InvalidValueError); renumbers the states. Port indices are not
    // checked against the kinds' port counts.
    Connection& add_connection(const std::string& from_component, int from_port, const std::string& to_component,
                               int to_port);
    // Removes the connection (unknown id: no-op) and renumbers the states.
    void remove_connection(const std::string& connection_id);
    // Names every connection whose name is empty or starts with "State "
    // "State {position}" (positions from 1); other names stay.
    void renumber_states();

    // Independent deep copy with the same ids, made through the file form,
    // so the copy passes the structural checks of loading.
    Project clone() const;

    // File form (see project_file.h for the layout and the checks).
    Value to_dict() const;
    static Project from_dict(const Value& data);
    void save(const std::filesystem::path& path) const;
    static Project load(const std::filesystem::path& path);
};

}  // namespace corvale
