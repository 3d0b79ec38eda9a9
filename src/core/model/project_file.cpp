/*
 * Turns a project into a JSON tree and back, and reads and writes it as a file. Loading parses the
 * text, copies the known keys into raw records of untyped values, fills in defaults, settles the
 * active loop and each component's loop, and then checks the whole structure. The typed records
 * are built after those checks, so a refused file never yields a partial project. Saving goes the
 * other way without checks: records become objects, then text, then a file. The single-record
 * readers repeat part of the checks for use on their own.
 */
#include "core/model/project_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/common/version.h"
#include "core/model/catalogue.h"
#include "core/model/project.h"

namespace corvale {

namespace {

// Null means the key is absent. A key stored with JSON null gives a pointer to that null value,
// and callers depend on the difference.
const Value* member(const Value& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The reference points into the object, which must outlive its use.
const Value& required(const Value& object, const char* key, const char* record) {
    if (const Value* v = member(object, key)) return *v;
    throw InvalidValueError(std::string("A ") + record + " in the project file is missing the required field '" + key +
                            "'.");
}

// The fallback replaces an absent key, not a null one: a loop with "fluid": null keeps the null
// and is refused later because it is not text.
Value optional(const Value& object, const char* key, Value fallback) {
    const Value* v = member(object, key);
    return v ? *v : std::move(fallback);
}

// Runs before the fields are read, so a list entry such as 5 is reported as not being an object
// and not as missing its id.
void require_object(const Value& v, const char* record) {
    if (!v.is_object())
        throw InvalidValueError(std::string("Each ") + record + " in the project file must be a JSON object.");
}

// Whether a stored value counts as not given (and takes the default): null,
// false, zero, an empty text, an empty list or an empty object.
bool is_falsy(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return true;
        case Value::value_t::boolean: return !v.get<bool>();
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        // Integers are compared as reals too, so 0, 0.0 and -0.0 all count as not given.
        case Value::value_t::number_float: return v.get<double>() == 0.0;
        case Value::value_t::string: return v.get_ref<const std::string&>().empty();
        case Value::value_t::array:
        case Value::value_t::object: return v.empty();
        default: return false;
    }
}

// A boolean is not a number here, so true is refused as a coordinate.
bool is_finite_number(const Value& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// The upper limit lets a port be read as int later. Unsigned values are compared as unsigned
// because one above the signed 64-bit range would not survive the conversion to int64. A real such
// as 3.0 is not a port.
bool is_port(const Value& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
    return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= INT_MAX;
}

// The failure for a port index that is not one: a whole number beyond what
// the program counts (2^31 and up, or an integer too long for 64 bits, which
// reads as a huge real) says so; anything else gets the general message.
[[noreturn]] void fail_port(const Value& from, const Value& to) {
    // Has a meaning only together with the two other tests in the loop below, since it says yes to
    // any integer.
    const auto too_large = [](const Value& v) {
        if (v.is_number_integer() || v.is_number_unsigned()) return true;  // not is_port: negative or too large
        return v.is_number_float() && v.get<double>() >= 2147483648.0;
    };
    const auto negative = [](const Value& v) {
        return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    };
    // Either end can select the special message: from -1 and to 3000000000 report "too large"
    // because of the second. With 1.5 and 0 neither end qualifies and the general message follows.
    for (const Value* v : {&from, &to})
        if (!is_port(*v) && too_large(*v) && !negative(*v))
            throw InvalidValueError("Stream port indices must be nonnegative integers; this one is too large (ports "
                                    "are numbered from 0 to 2147483647).");
    throw InvalidValueError("Stream port indices must be nonnegative integers.");
}

// A text as a message shows it: control characters (a NUL among them, which
// would end the message) and backslashes escaped.
std::string shown_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20. As unsigned they are copied unchanged, which keeps UTF-8 text intact.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7f) {
            // An escape takes four characters and the terminator, so a newline becomes \x0a and
            // fits.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// A file record with only its known keys, the defaults filled in, and
// values of any JSON type: the structural checks run on these before the
// typed records are built.
struct RawLoop {
    Value id, name, fluid, mass_flow;
};
struct RawComponent {
    Value id, kind, name, x, y, properties, loop_id, rotation;
};
struct RawConnection {
    Value id, from_component, from_port, to_component, to_port, name, constraints;
};

// The values must stand in the order of RawLoop's fields. Braces evaluate from left to right, so a
// loop without id and name is reported for its id.
RawLoop raw_loop(const Value& d) {
    require_object(d, "loop");
    return {required(d, "id", "loop"), required(d, "name", "loop"), optional(d, "fluid", "Water"),
            optional(d, "mass_flow_kg_s", 1.0)};
}

// An absent loop_id becomes an empty text, which Project::from_dict later replaces with the active
// loop's id.
RawComponent raw_component(const Value& d) {
    require_object(d, "component");
    return {required(d, "id", "component"),   required(d, "kind", "component"),
            required(d, "name", "component"), required(d, "x", "component"),
            required(d, "y", "component"),    optional(d, "properties", Value::object()),
            optional(d, "loop_id", ""),       optional(d, "rotation", 0.0)};
}

// The name may be absent, unlike a loop's or component's: it becomes empty, and renumber_states
// gives an empty name a number.
RawConnection raw_connection(const Value& d) {
    require_object(d, "connection");
    return {required(d, "id", "connection"),      required(d, "from_component", "connection"),
            required(d, "from_port", "connection"), required(d, "to_component", "connection"),
            required(d, "to_port", "connection"),   optional(d, "name", ""),
            optional(d, "constraints", Value::object())};
}

// The elements of an optional array member; absent gives no elements.
const Value& array_member(const Value& data, const char* key) {
    // Static, so the returned reference stays valid after the call.
    static const Value empty = Value::array();
    const Value* v = member(data, key);
    if (!v) return empty;
    // A null is refused here, whereas a null "loops" is treated as not given.
    if (!v->is_array()) throw InvalidValueError(std::string("The project file's '") + key + "' must be an array.");
    return *v;
}

// Works on any raw record with an id and a name. Separate passes report a bad id anywhere in the
// list before a bad name. Uniqueness holds within one list, so a loop and a component may share an
// id.
template <typename Raw>
void check_ids_and_names(const std::vector<Raw>& items, const char* label) {
    std::set<std::string> seen;
    for (const auto& item : items) {
        // The order matters: the text test guards get_ref, and insert comes last, with second
        // being false when the id was seen before.
        if (!item.id.is_string() || item.id.template get_ref<const std::string&>().empty() ||
            !seen.insert(item.id.template get<std::string>()).second)
            throw InvalidValueError(std::string("Each ") + label + " must have a unique, nonempty text ID.");
    }
    for (const auto& item : items)
        if (!item.name.is_string()) throw InvalidValueError(std::string("Every ") + label + " name must be text.");
    for (const auto& item : items) {
        // The length is in bytes, so a letter that takes two bytes in UTF-8 counts twice. The pass
        // above has already made sure that the name is text.
        if (item.name.template get_ref<const std::string&>().size() > MAX_NAME_LENGTH)
            throw InvalidValueError(std::string("A ") + label + " name is " +
                                    std::to_string(item.name.template get_ref<const std::string&>().size()) +
                                    " bytes long; names are limited to " + std::to_string(MAX_NAME_LENGTH) +
                                    " bytes. Shorten it in the project file.");
    }
}

// Expects records with defaults filled in and component loops already settled. Since from_dict
// gives a component with an unknown loop the active one, checking the active id here also covers
// the components' loop ids.
void check_structure(const Value& title, const Value& notes, const std::vector<RawLoop>& loops,
                     const Value& active_loop_id, const std::vector<RawComponent>& components,
                     const std::vector<RawConnection>& connections) {
    if (!title.is_string() || !notes.is_string()) throw InvalidValueError("Project title and notes must be text.");
    check_ids_and_names(loops, "loop");
    check_ids_and_names(components, "component");
    check_ids_and_names(connections, "connection");
    for (const auto& l : loops)
        // A boolean mass flow is refused too: the model holds a real.
        if (!l.fluid.is_string() || !l.mass_flow.is_number())
            throw InvalidValueError("Loop fluid must be text and mass flow must be numeric.");
    // Compares untyped values, so the id must be text and equal one of the loop ids checked above.
    const bool active_ok = active_loop_id.is_string() &&
                           std::any_of(loops.begin(), loops.end(), [&](const RawLoop& l) { return l.id == active_loop_id; });
    if (!active_ok) throw InvalidValueError("The active loop must reference an existing loop ID.");
    for (const auto& c : components) {
        // The text test must come first, because get<std::string> throws the library's own error
        // on other types.
        if (!c.kind.is_string() || !COMPONENT_SPECS.contains(c.kind.get<std::string>())) {
            // A kind of another type is shown as JSON; text is quoted and escaped so control
            // characters in the file cannot break the message.
            std::string shown = dump_json(c.kind);
            if (c.kind.is_string()) shown = "'" + shown_text(c.kind.get<std::string>()) + "'";
            throw InvalidValueError("Unsupported component kind: " + shown +
                                    ". Update the application or correct the project file.");
        }
        if (!c.properties.is_object()) throw InvalidValueError("Component properties must be an object.");
        if (!is_finite_number(c.x) || !is_finite_number(c.y) || !is_finite_number(c.rotation))
            throw InvalidValueError("Component position and rotation must be finite numbers.");
    }
    for (const auto& s : connections) {
        if (!s.constraints.is_object()) throw InvalidValueError("Stream constraints must be an object.");
        if (!s.from_component.is_string() || !s.to_component.is_string())
            throw InvalidValueError("Stream endpoints must reference component IDs as text.");
        if (!is_port(s.from_port) || !is_port(s.to_port)) fail_port(s.from_port, s.to_port);
    }
}

std::string schema_text(const Value& v) {
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return input_text(v);
}

}  // namespace

Value Loop::to_dict() const {
    Value d = Value::object();
    d["id"] = id;
    d["name"] = name;
    d["fluid"] = fluid;
    d["mass_flow_kg_s"] = mass_flow_kg_s;
    return d;
}

// Values keep insertion order, so the order of these assignments is the order of keys in the file.
Value Component::to_dict() const {
    Value d = Value::object();
    d["id"] = id;
    d["kind"] = kind;
    d["name"] = name;
    d["x"] = x;
    d["y"] = y;
    d["properties"] = properties;
    d["loop_id"] = loop_id;
    d["rotation"] = rotation;
    return d;
}

Value Connection::to_dict() const {
    Value d = Value::object();
    d["id"] = id;
    d["from_component"] = from_component;
    d["from_port"] = from_port;
    d["to_component"] = to_component;
    d["to_port"] = to_port;
    d["name"] = name;
    d["constraints"] = constraints;
    return d;
}

// Checks this record alone. Unique ids and the name limit are tested in check_structure, and
// Project::from_dict builds its loops without this method, so a new field has to be added in both
// places.
Loop Loop::from_dict(const Value& d) {
    const RawLoop r = raw_loop(d);
    if (!r.id.is_string() || !r.name.is_string() || !r.fluid.is_string() || !r.mass_flow.is_number())
        throw InvalidValueError("A loop needs text id, name and fluid and a numeric mass flow.");
    return Loop{r.id.get<std::string>(), r.name.get<std::string>(), r.fluid.get<std::string>(),
                r.mass_flow.get<double>()};
}

// Accepts a kind that the catalogue does not hold, as long as it is text; check_structure is what
// compares it with the catalogue.
Component Component::from_dict(const Value& d) {
    const RawComponent r = raw_component(d);
    if (!r.id.is_string() || !r.kind.is_string() || !r.name.is_string())
        throw InvalidValueError("A component needs text id, kind and name.");
    if (!r.properties.is_object()) throw InvalidValueError("Component properties must be an object.");
    if (!is_finite_number(r.x) || !is_finite_number(r.y) || !is_finite_number(r.rotation))
        throw InvalidValueError("Component position and rotation must be finite numbers.");
    Component c;
    c.id = r.id.get<std::string>();
    c.kind = r.kind.get<std::string>();
    c.name = r.name.get<std::string>();
    c.x = r.x.get<double>();
    c.y = r.y.get<double>();
    c.properties = r.properties;
    // A loop_id of another type becomes empty and is not an error, and the Project constructor
    // then puts the component in the active loop.
    c.loop_id = r.loop_id.is_string() ? r.loop_id.get<std::string>() : std::string();
    c.rotation = r.rotation.get<double>();
    return c;
}

Connection Connection::from_dict(const Value& d) {
    const RawConnection r = raw_connection(d);
    if (!r.id.is_string() || !r.name.is_string()) throw InvalidValueError("A connection needs text id and name.");
    if (!r.constraints.is_object()) throw InvalidValueError("Stream constraints must be an object.");
    if (!r.from_component.is_string() || !r.to_component.is_string())
        throw InvalidValueError("Stream endpoints must reference component IDs as text.");
    // Must precede the get<int> calls below, which rely on the range it establishes.
    if (!is_port(r.from_port) || !is_port(r.to_port)) fail_port(r.from_port, r.to_port);
    Connection s;
    s.id = r.id.get<std::string>();
    s.from_component = r.from_component.get<std::string>();
    s.from_port = r.from_port.get<int>();
    s.to_component = r.to_component.get<std::string>();
    s.to_port = r.to_port.get<int>();
    s.name = r.name.get<std::string>();
    s.constraints = r.constraints;
    return s;
}

// Stamps the current schema and application versions, whatever the project was loaded from. The
// application version is not read back; from_dict uses its key just to recognise a project.
Value Project::to_dict() const {
    Value d = Value::object();
    d["schema_version"] = SCHEMA_VERSION;
    d["app_version"] = get_version();
    d["title"] = title;
    d["notes"] = notes;
    d["loops"] = Value::array();
    for (const auto& l : loops) d["loops"].push_back(l.to_dict());
    d["active_loop_id"] = active_loop_id;
    d["components"] = Value::array();
    for (const auto& c : components) d["components"].push_back(c.to_dict());
    d["connections"] = Value::array();
    for (const auto& s : connections) d["connections"].push_back(s.to_dict());
    d["metadata"] = metadata;
    return d;
}

Project Project::from_dict(const Value& data) {
    if (!data.is_object()) throw InvalidValueError("A project file must hold a JSON object.");
    // Any JSON object would read as an empty project; one that holds keys,
    // but none of a project's, is some other program's file.
    static const char* const project_keys[] = {"schema_version", "app_version", "title",      "notes",    "loops",
                                               "active_loop_id", "components",  "connections", "metadata", "fluid"};
    // An empty object passes and gives a default project with one loop, while {"name": "x"} is
    // refused.
    if (!data.empty() && std::none_of(std::begin(project_keys), std::end(project_keys),
                                      [&](const char* key) { return data.contains(key); }))
        throw InvalidValueError("This file is not a Corvale Studio project: it holds none of a project's keys.");

    // A file without the key is taken as the current schema.
    const Value schema = optional(data, "schema_version", SCHEMA_VERSION);
    if (!schema.is_number() && !schema.is_boolean())
        throw InvalidValueError("The project file's schema_version must be a number.");
    // Stands before the structural checks, so a newer layout is reported as newer and not as
    // damaged. Older numbers go on, and their differences are handled by the defaults for absent
    // keys.
    if (schema.is_number() && schema.get<double>() > SCHEMA_VERSION)
        throw SchemaVersionError("This project file uses schema version " + schema_text(schema) +
                                 ", which is newer than this build of Corvale Studio supports (" +
                                 std::to_string(SCHEMA_VERSION) + "). Update Corvale Studio before opening it.");

    std::vector<RawLoop> loops;
    const Value* loops_value = member(data, "loops");
    // Null, an empty list and other empty values take the single-loop branch: {"fluid": "R134a"}
    // gives "Loop 1" with R134a and a mass flow of 1.0. A nonempty value that is not a list is an
    // error.
    if (loops_value && !is_falsy(*loops_value)) {
        if (!loops_value->is_array()) throw InvalidValueError("The project file's 'loops' must be an array.");
        for (const auto& item : *loops_value) loops.push_back(raw_loop(item));
    } else {
        // Files from before fluid loops: one loop with the project-wide fluid.
        loops.push_back(RawLoop{new_id("loop"), "Loop 1", optional(data, "fluid", "Water"), 1.0});
    }

    std::vector<RawComponent> components;
    for (const auto& item : array_member(data, "components")) components.push_back(raw_component(item));
    std::vector<RawConnection> connections;
    for (const auto& item : array_member(data, "connections")) connections.push_back(raw_connection(item));

    const Value title = optional(data, "title", DEFAULT_PROJECT_TITLE);
    const Value notes = optional(data, "notes", "");
    Value metadata;
    // Null and absent differ: null takes the current version, an absent key takes "1.0". An object
    // is kept as it is, even without a version.
    if (const Value* m = member(data, "metadata")) {
        if (m->is_null()) {
            metadata = Value::object();
            metadata["version"] = get_version();
        } else if (m->is_object()) {
            metadata = *m;
        } else {
            throw InvalidValueError("The project file's 'metadata' must be an object.");
        }
    } else {
        metadata = Value::object();
        metadata["version"] = "1.0";
    }
    const Value active_given = optional(data, "active_loop_id", nullptr);
    // Only an empty or absent id falls back to the first loop. One that names no loop is kept and
    // makes check_structure throw.
    const Value active = is_falsy(active_given) ? loops.front().id : active_given;
    // Has to come after the active id is chosen and before the checks. A component naming a
    // deleted loop moves to the active one and does not fail the load.
    for (auto& c : components) {
        const bool known = std::any_of(loops.begin(), loops.end(), [&](const RawLoop& l) { return l.id == c.loop_id; });
        if (is_falsy(c.loop_id) || !known) c.loop_id = active;
    }

    // From here on, the types and ranges that the conversions below need are established.
    check_structure(title, notes, loops, active, components, connections);

    ProjectInit init;
    init.title = title.get<std::string>();
    init.notes = notes.get<std::string>();
    // Set in all cases, so the constructor does not add a version of its own.
    init.metadata = std::move(metadata);
    init.active_loop_id = active.get<std::string>();
    for (const auto& l : loops)
        init.loops.push_back(
            Loop{l.id.get<std::string>(), l.name.get<std::string>(), l.fluid.get<std::string>(), l.mass_flow.get<double>()});
    init.components.reserve(components.size());
    for (auto& r : components) {
        Component c;
        c.id = r.id.get<std::string>();
        c.kind = r.kind.get<std::string>();
        c.name = r.name.get<std::string>();
        c.x = r.x.get<double>();
        c.y = r.y.get<double>();
        // The raw record is not used again, so its properties are moved and not copied.
        c.properties = std::move(r.properties);
        c.loop_id = r.loop_id.get<std::string>();
        c.rotation = r.rotation.get<double>();
        init.components.push_back(std::move(c));
    }
    init.connections.reserve(connections.size());
    for (auto& r : connections) {
        Connection s;
        s.id = r.id.get<std::string>();
        s.from_component = r.from_component.get<std::string>();
        s.from_port = r.from_port.get<int>();
        s.to_component = r.to_component.get<std::string>();
        s.to_port = r.to_port.get<int>();
        s.name = r.name.get<std::string>();
        s.constraints = std::move(r.constraints);
        init.connections.push_back(std::move(s));
    }
    // The loops are not empty and the active id names one of them, so the constructor's own
    // fallbacks leave this data unchanged.
    return Project(std::move(init));
}

// The full text exists before the write starts, so a failure while building it leaves the file on
// disk untouched. The path is passed on as given, without adding an extension.
void Project::save(const std::filesystem::path& path) const { write_file_atomically(path, dump_json(to_dict())); }

Project Project::load(const std::filesystem::path& path) { return from_dict(parse_json(read_text_file(path))); }

// Gives the same text that save passes to the file writer.
std::string project_text(const Project& project) { return dump_json(project.to_dict()); }

// Adds the extension and does not replace one: "plant.v2" keeps its ".v2" and gets the project
// extension after it. A path with a current or legacy extension comes back unchanged, in its
// original case.
std::filesystem::path ensure_project_extension(const std::filesystem::path& path) {
    std::string lower = path.string();
    // The lowercase copy serves the comparison alone, so the extension constants must be lowercase
    // to match. The unsigned char parameter matters because tolower is undefined for negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    auto ends_with = [&](const std::string& ext) {
        // The size test comes first because the subtraction would wrap around for a path shorter
        // than the extension.
        return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends_with(PROJECT_EXTENSION)) return path;
    for (const auto& ext : LEGACY_EXTENSIONS)
        if (ends_with(ext)) return path;
    return std::filesystem::path(path.string() + PROJECT_EXTENSION);
}

}  // namespace corvale
