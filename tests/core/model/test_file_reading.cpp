/*
 * Feeds damaged or reduced JSON documents to Project::from_dict and pins what comes back: the
 * exact failure text, the filled-in defaults, or the written form from to_dict. All tests but the
 * record-level one start from a fresh base_file(), a document that reads without failure, and edit
 * it before reading. The table suite runs each edit through read_message, which turns acceptance
 * or failure into one string. Rows with two faults fix the order of the checks, because only the
 * first failing check is reported. The remaining tests cover absent keys, files without loops,
 * unknown keys and the key order of written records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/common/errors.h"
#include "core/common/version.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale {
namespace {

// A valid two-loop file as the reader sees it.
Value base_file() {
    // The active loop is loop_b while both components sit in loop_a, so a test can tell "joins the
    // active loop" from "joins the first loop". Positions mix reals and integers, and both must be
    // read as numbers.
    return parse_json(R"({
      "schema_version": 2, "title": "T", "notes": "",
      "loops": [{"id": "loop_a", "name": "A", "fluid": "Water", "mass_flow_kg_s": 2.0},
                {"id": "loop_b", "name": "B", "fluid": "R134a", "mass_flow_kg_s": 0.1}],
      "active_loop_id": "loop_b",
      "components": [
        {"id": "cmp_1", "kind": "Pump", "name": "P", "x": 0.0, "y": 0.0, "properties": {}, "loop_id": "loop_a", "rotation": 0.0},
        {"id": "cmp_2", "kind": "Boiler", "name": "B", "x": 1, "y": 2, "properties": {"T_out_C": 480.0}, "loop_id": "loop_a", "rotation": 0.0}],
      "connections": [
        {"id": "st_1", "from_component": "cmp_1", "from_port": 0, "to_component": "cmp_2", "to_port": 0, "name": "State 1", "constraints": {}}],
      "metadata": {"version": "0.6.10"}
    })");
}

// One table row: an edit to a fresh valid file and the exact string read_message must then return.
// The string "(accepted)" means the file opens, and a leading "schema: " means the failure was a
// SchemaVersionError.
struct CheckCase {
    const char* name;
    // Takes the document by reference, so a row can change one field in place or replace the whole
    // document, as ForeignObject does.
    std::function<void(Value&)> mutate;
    const char* message;
};

// Reduces a read to one comparable string. An exception of another type is not caught here, so it
// leaves the test body and GoogleTest reports the row as failed.
std::string read_message(const Value& data) {
    try {
        // The project itself is thrown away; only whether the read throws, and with which text,
        // counts here.
        Project::from_dict(data);
    } catch (const SchemaVersionError& e) {
        // The prefix makes the exception type part of the comparison. SchemaNewer expects it,
        // while SchemaText does not: a version that is not a number is an ordinary
        // InvalidValueError.
        return std::string("schema: ") + e.what();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    // Reached only when from_dict returned normally, so a row that expects a message fails here if
    // the reader lets the fault through.
    return "(accepted)";
}

// One text serves three faults: an ID that is not text, an empty one, and one already used by
// another loop. The component and connection versions differ only in the noun, which shows which
// list was being checked.
const char* const kIdLoop = "Each loop must have a unique, nonempty text ID.";
const char* const kIdComponent = "Each component must have a unique, nonempty text ID.";
const char* const kIdConnection = "Each connection must have a unique, nonempty text ID.";
// Shared by x, y and rotation. Text, booleans, NaN and infinities are all refused with it, so "3"
// does not pass as 3.
const char* const kPosition = "Component position and rotation must be finite numbers.";
// Covers negative integers of any size, reals and booleans. A whole real such as 1.0 is refused
// too, because the JSON type decides and not the value.
const char* const kPort = "Stream port indices must be nonnegative integers.";
// For integers that are nonnegative but do not fit a 32-bit signed int: 2147483647 is accepted and
// 2147483648, which is 1LL << 31, is refused. A huge negative number still gets the plain kPort
// text.
const char* const kPortTooLarge =
    "Stream port indices must be nonnegative integers; this one is too large (ports are numbered from 0 to "
    "2147483647).";
// Used for text that names no loop and for a value that is not text. Empty text is different:
// DefaultsForAbsentKeys shows that it selects the first loop.
const char* const kActive = "The active loop must reference an existing loop ID.";

// Holds no state; it exists so that TEST_P can receive a CheckCase.
class StructuralCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StructuralCheck, FirstFailingCheckGivesItsMessage) {
    // Built anew for every row, so one row's damage cannot reach the next.
    Value data = base_file();
    GetParam().mutate(data);
    // Compares the complete text, so a change of wording in the reader must be matched in the
    // table.
    EXPECT_EQ(read_message(data), GetParam().message);
}

// Rows with a single fault come first and show which text belongs to which fault. Rows with two
// faults follow and show which check runs first, then faults the reader leaves alone, and last the
// faults in the shape of the document, such as missing fields and lists of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Table, StructuralCheck,
    ::testing::Values(
        CheckCase{"Valid", [](Value&) {}, "(accepted)"},
        CheckCase{"TitleNumber", [](Value& d) { d["title"] = 5; }, "Project title and notes must be text."},
        CheckCase{"NotesNull", [](Value& d) { d["notes"] = nullptr; }, "Project title and notes must be text."},
        CheckCase{"LoopIdNumber", [](Value& d) { d["loops"][0]["id"] = 5; }, kIdLoop},
        CheckCase{"LoopIdEmpty", [](Value& d) { d["loops"][1]["id"] = ""; }, kIdLoop},
        CheckCase{"LoopIdRepeated", [](Value& d) { d["loops"][1]["id"] = "loop_a"; }, kIdLoop},
        CheckCase{"LoopName", [](Value& d) { d["loops"][1]["name"] = nullptr; }, "Every loop name must be text."},
        CheckCase{"ComponentNameTooLong", [](Value& d) { d["components"][1]["name"] = std::string(1001, 'n'); },
                  "A component name is 1001 bytes long; names are limited to 1000 bytes. Shorten it in the project "
                  "file."},
        CheckCase{"StreamNameAtTheLimit", [](Value& d) { d["connections"][0]["name"] = std::string(1000, 'n'); },
                  "(accepted)"},
        CheckCase{"StreamNameTooLong", [](Value& d) { d["connections"][0]["name"] = std::string(50000, 'n'); },
                  "A connection name is 50000 bytes long; names are limited to 1000 bytes. Shorten it in the "
                  "project file."},
        CheckCase{"ComponentIdRepeated", [](Value& d) { d["components"][1]["id"] = "cmp_1"; }, kIdComponent},
        CheckCase{"ComponentName", [](Value& d) { d["components"][0]["name"] = 3; }, "Every component name must be text."},
        CheckCase{"ConnectionIdNumber", [](Value& d) { d["connections"][0]["id"] = 1; }, kIdConnection},
        CheckCase{"ConnectionName", [](Value& d) { d["connections"][0]["name"] = false; },
                  "Every connection name must be text."},
        CheckCase{"LoopFluid", [](Value& d) { d["loops"][0]["fluid"] = 7; },
                  "Loop fluid must be text and mass flow must be numeric."},
        CheckCase{"LoopMassFlowText", [](Value& d) { d["loops"][0]["mass_flow_kg_s"] = "2"; },
                  "Loop fluid must be text and mass flow must be numeric."},
        CheckCase{"ActiveUnknown", [](Value& d) { d["active_loop_id"] = "loop_zzz"; }, kActive},
        CheckCase{"ActiveNumber", [](Value& d) { d["active_loop_id"] = 5; }, kActive},
        CheckCase{"KindWidget", [](Value& d) { d["components"][1]["kind"] = "Widget"; },
                  "Unsupported component kind: 'Widget'. Update the application or correct the project file."},
        CheckCase{"KindNull", [](Value& d) { d["components"][0]["kind"] = nullptr; },
                  "Unsupported component kind: null. Update the application or correct the project file."},
        CheckCase{"PropertiesList", [](Value& d) { d["components"][0]["properties"] = Value::array(); },
                  "Component properties must be an object."},
        CheckCase{"RotationTrue", [](Value& d) { d["components"][0]["rotation"] = true; }, kPosition},
        CheckCase{"PositionNaN", [](Value& d) { d["components"][1]["x"] = std::nan(""); }, kPosition},
        CheckCase{"PositionInfinity",
                  [](Value& d) { d["components"][1]["y"] = -std::numeric_limits<double>::infinity(); }, kPosition},
        CheckCase{"PositionText", [](Value& d) { d["components"][1]["y"] = "3"; }, kPosition},
        CheckCase{"ConstraintsNull", [](Value& d) { d["connections"][0]["constraints"] = nullptr; },
                  "Stream constraints must be an object."},
        CheckCase{"EndpointNumber", [](Value& d) { d["connections"][0]["to_component"] = 2; },
                  "Stream endpoints must reference component IDs as text."},
        CheckCase{"PortNegative", [](Value& d) { d["connections"][0]["from_port"] = -1; }, kPort},
        CheckCase{"PortReal", [](Value& d) { d["connections"][0]["to_port"] = 1.0; }, kPort},
        CheckCase{"PortBoolean", [](Value& d) { d["connections"][0]["to_port"] = false; }, kPort},
        CheckCase{"PortHuge", [](Value& d) { d["connections"][0]["to_port"] = 1LL << 40; }, kPortTooLarge},
        CheckCase{"PortTwoToThe31", [](Value& d) { d["connections"][0]["from_port"] = 1LL << 31; }, kPortTooLarge},
        CheckCase{"PortLargestInt", [](Value& d) { d["connections"][0]["to_port"] = (1LL << 31) - 1; }, "(accepted)"},
        CheckCase{"PortBeyond64Bits",
                  [](Value& d) {
                      // A number of 400 digits fits no integer type, so it cannot be assigned to
                      // the Value directly and has to be put into the text.
                      std::string text = dump_json(d);
                      // The searched text, key and value together, is 12 characters long, hence
                      // the count. It relies on dump_json writing one space after the colon and on
                      // to_port being 0 in the base file; otherwise find returns npos and replace
                      // throws std::out_of_range.
                      text.replace(text.find("\"to_port\": 0"), 12, "\"to_port\": " + std::string(400, '9'));
                      // This parse runs inside the edit, outside the try block of read_message.
                      // parse_json must therefore take the number without throwing, and the
                      // refusal has to come from from_dict.
                      d = parse_json(text);
                  },
                  kPortTooLarge},
        CheckCase{"PortNegativeHuge", [](Value& d) { d["connections"][0]["to_port"] = -(1LL << 40); }, kPort},
        CheckCase{"KindWithNul", [](Value& d) { d["components"][1]["kind"] = std::string("Pu\0mp\\", 6); },
                  "Unsupported component kind: 'Pu\\x00mp\\\\'. Update the application or correct the project file."},
        // Order: ids before names, loops before components, kinds before positions,
        // and the first faulty component decides.
        CheckCase{"TitleBeforeIds",
                  [](Value& d) {
                      // Two faults at once: the title message must win, which places the title and
                      // notes check ahead of the loop IDs.
                      d["title"] = 1;
                      d["loops"][0]["id"] = 1;
                  },
                  "Project title and notes must be text."},
        CheckCase{"LoopNamesBeforeComponentIds",
                  [](Value& d) {
                      // The loop name is reported although a component ID is bad too, so loops are
                      // checked completely, names included, before any component ID.
                      d["loops"][0]["name"] = 1;
                      d["components"][0]["id"] = 1;
                  },
                  "Every loop name must be text."},
        CheckCase{"LoopIdsBeforeComponentIds",
                  [](Value& d) {
                      // The component fault is planted first, yet the loop message is expected:
                      // the reader's order decides, not the order of the edits.
                      d["components"][0]["id"] = 1;
                      d["loops"][0]["id"] = 1;
                  },
                  kIdLoop},
        CheckCase{"FirstComponentDecides",
                  [](Value& d) {
                      // Kinds are checked before positions within one component. If the reader
                      // checked the kinds of all components first, the Widget in the second would
                      // be reported; getting kPosition shows that one component is finished before
                      // the next begins.
                      d["components"][0]["x"] = "bad";
                      d["components"][1]["kind"] = "Widget";
                  },
                  kPosition},
        CheckCase{"ComponentsBeforeConnections",
                  [](Value& d) {
                      // The bad port belongs to a connection and the bad properties to the last
                      // component, so the components message shows that the whole component list
                      // is checked before the connections.
                      d["connections"][0]["from_port"] = -1;
                      d["components"][1]["properties"] = 1;
                  },
                  "Component properties must be an object."},
        CheckCase{"ActiveBeforeKinds",
                  [](Value& d) {
                      // The unknown active loop must be reported ahead of the unsupported kind,
                      // even though the kind fault is in the very first component.
                      d["active_loop_id"] = "nowhere";
                      d["components"][0]["kind"] = "Widget";
                  },
                  kActive},
        // Left for the solver: endpoints, port counts, occupied ports, crossed loops, values.
        CheckCase{"DanglingEndpointOpens", [](Value& d) { d["connections"][0]["to_component"] = "cmp_gone"; }, "(accepted)"},
        CheckCase{"PortBeyondCountOpens", [](Value& d) { d["connections"][0]["to_port"] = 7; }, "(accepted)"},
        CheckCase{"BadPropertyValueOpens", [](Value& d) { d["components"][0]["properties"]["eta_isentropic"] = "x"; },
                  "(accepted)"},
        CheckCase{"DecorativeKindOpens", [](Value& d) { d["components"][0]["kind"] = "Smiley Face"; }, "(accepted)"},
        // Reader faults other than the structural checks.
        CheckCase{"ForeignObject", [](Value& d) { d = Value::parse(R"({"name": "pkg", "version": "1.0"})"); },
                  "This file is not a Corvale Studio project: it holds none of a project's keys."},
        CheckCase{"EmptyObjectIsAnEmptyProject", [](Value& d) { d = Value::object(); }, "(accepted)"},
        CheckCase{"OneProjectKeyIsEnough", [](Value& d) { d = Value::parse(R"({"title": "T", "x": 1})"); },
                  "(accepted)"},
        CheckCase{"SchemaNewer", [](Value& d) { d["schema_version"] = 3; },
                  "schema: This project file uses schema version 3, which is newer than this build of Corvale Studio "
                  "supports (2). Update Corvale Studio before opening it."},
        CheckCase{"SchemaText", [](Value& d) { d["schema_version"] = "2"; },
                  "The project file's schema_version must be a number."},
        CheckCase{"MissingComponentKind", [](Value& d) { d["components"][0].erase("kind"); },
                  "A component in the project file is missing the required field 'kind'."},
        CheckCase{"MissingLoopName", [](Value& d) { d["loops"][0].erase("name"); },
                  "A loop in the project file is missing the required field 'name'."},
        CheckCase{"MissingToPort", [](Value& d) { d["connections"][0].erase("to_port"); },
                  "A connection in the project file is missing the required field 'to_port'."},
        CheckCase{"ComponentsNotArray", [](Value& d) { d["components"] = Value::object(); },
                  "The project file's 'components' must be an array."},
        CheckCase{"ConnectionsNull", [](Value& d) { d["connections"] = nullptr; },
                  "The project file's 'connections' must be an array."},
        CheckCase{"ElementNotObject", [](Value& d) { d["connections"][0] = 3; },
                  "Each connection in the project file must be a JSON object."},
        CheckCase{"MetadataList", [](Value& d) { d["metadata"] = Value::array(); },
                  "The project file's 'metadata' must be an object."}),
    [](const auto& case_info) {
        // GoogleTest builds the test name from this string and accepts only letters, digits and
        // underscores, with no two rows sharing a name. A new row therefore needs a name of its
        // own.
        std::string name = case_info.param.name;
        // Guards rows added later, as the present names hold only letters and digits. The cast
        // matters because std::isalnum is undefined for a negative char.
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(FileReading, DefaultsForAbsentKeys) {
    Value d = base_file();
    // schema_version goes as well: a file that states no version is read, not refused.
    for (const char* key : {"schema_version", "title", "notes", "metadata"}) d.erase(key);
    d["components"][0].erase("properties");
    d["components"][0].erase("rotation");
    // Only the first component loses its loop; the file's active loop, loop_b, has to take its
    // place.
    d["components"][0].erase("loop_id");
    d["connections"][0].erase("name");
    d["connections"][0].erase("constraints");
    d["loops"][0].erase("fluid");
    // The base value is 2.0, so reading 1.0 below shows that the default was used.
    d["loops"][0].erase("mass_flow_kg_s");
    const Project p = Project::from_dict(d);
    EXPECT_EQ(p.title, "Untitled Thermo-Fluid System");
    EXPECT_EQ(p.notes, "");
    // An absent metadata key gives the fixed version "1.0", unlike the null case further down,
    // which gives the version of the running build.
    EXPECT_EQ(p.metadata, Value({{"version", "1.0"}}));
    EXPECT_EQ(p.components[0].properties, Value::object());
    EXPECT_EQ(p.components[0].rotation, 0.0);
    EXPECT_EQ(p.components[0].loop_id, "loop_b") << "joins the active loop";
    EXPECT_EQ(p.connections[0].name, "");
    EXPECT_EQ(p.loops[0].fluid, "Water");
    EXPECT_EQ(p.loops[0].mass_flow_kg_s, 1.0);

    // Null is not the same as absent here: it is accepted and replaced by fresh metadata. A list
    // in the same place is refused, as the MetadataList row shows.
    d["metadata"] = nullptr;
    EXPECT_EQ(Project::from_dict(d).metadata, Value({{"version", get_version()}}));
    // Empty text counts as no choice, so the first loop becomes active instead of the read failing
    // with kActive.
    d["active_loop_id"] = "";
    EXPECT_EQ(Project::from_dict(d).active_loop_id, "loop_a");
}

TEST(FileReading, AbsentListsAreEmptyAndIndependent) {
    Value only_components = base_file();
    // Absent is allowed where null is not: the ConnectionsNull row sets the same key to null and
    // is refused.
    only_components.erase("connections");
    const Project p = Project::from_dict(only_components);
    EXPECT_EQ(p.components.size(), 2u);
    EXPECT_TRUE(p.connections.empty());
    Value only_connections = base_file();
    only_connections.erase("components");
    const Project q = Project::from_dict(only_connections);
    EXPECT_TRUE(q.components.empty());
    // The stream stays although both components it names are gone, because endpoints are not
    // resolved during reading.
    EXPECT_EQ(q.connections.size(), 1u);
}

// A file without loops gets one new loop, built from the top-level fluid. Absent, null and empty
// lists must all lead to the same result.
TEST(FileReading, SingleLoopMigrationOfOlderFiles) {
    for (const char* loops : {"absent", "null", "empty"}) {
        // Adds the label to any failure in this round, which otherwise would not show which of the
        // three forms broke.
        SCOPED_TRACE(loops);
        Value d = base_file();
        if (std::string(loops) == "absent") d.erase("loops");
        else if (std::string(loops) == "null") d["loops"] = nullptr;
        else d["loops"] = Value::array();
        // With the loops gone, loop_b names nothing. The reader has to make the new loop active
        // itself, which is asserted below.
        d.erase("active_loop_id");
        // Deliberately not Water, the default, so the check below proves that the top-level key
        // was used.
        d["fluid"] = "R134a";
        d["mass_flow_kg_s"] = 9.0;  // never read
        const Project p = Project::from_dict(d);
        // ASSERT stops the test here, since the lines below index loops[0] and would read out of
        // range on an empty list.
        ASSERT_EQ(p.loops.size(), 1u);
        EXPECT_EQ(p.loops[0].name, "Loop 1");
        EXPECT_EQ(p.loops[0].fluid, "R134a");
        // The file says 9.0, so 1.0 shows that the top-level flow was ignored in favour of the
        // default.
        EXPECT_EQ(p.loops[0].mass_flow_kg_s, 1.0);
        EXPECT_EQ(p.active_loop_id, p.loops[0].id);
        // The components still name loop_a in the file; migration must move them to the new loop,
        // or they would point at a loop that does not exist.
        for (const auto& c : p.components) EXPECT_EQ(c.loop_id, p.loops[0].id);
        EXPECT_NE(Project::from_dict(d).loops[0].id, p.loops[0].id) << "each read makes a new loop id";
    }
    // The base file has no top-level fluid, so this reaches the last fallback, Water.
    Value no_fluid = base_file();
    no_fluid.erase("loops");
    no_fluid.erase("active_loop_id");
    EXPECT_EQ(Project::from_dict(no_fluid).fluid(), "Water");
}

TEST(FileReading, UnknownKeysAreDroppedButFreeMapsKeepEverything) {
    Value d = base_file();
    d["colour"] = "red";
    d["components"][0]["colour"] = "blue";
    d["loops"][0]["extra"] = 1;
    d["connections"][0]["extra"] = 1;
    // Properties, constraints and metadata are the free maps: a key the program does not know must
    // survive there, with nested values unchanged.
    d["components"][0]["properties"]["custom_key"] = Value::array({1, "two"});
    d["connections"][0]["constraints"]["P_kPa"] = 250;
    d["metadata"]["anything"] = Value{{"deep", Value::array({nullptr})}};
    const Value out = Project::from_dict(d).to_dict();
    EXPECT_FALSE(out.contains("colour"));
    EXPECT_FALSE(out["components"][0].contains("colour"));
    EXPECT_FALSE(out["loops"][0].contains("extra"));
    EXPECT_FALSE(out["connections"][0].contains("extra"));
    EXPECT_EQ(out["components"][0]["properties"]["custom_key"], Value::array({1, "two"}));
    // Checks the type rather than the value, because 250 must not turn into 250.0 on its way
    // through the project.
    EXPECT_TRUE(out["connections"][0]["constraints"]["P_kPa"].is_number_integer());
    EXPECT_EQ(out["metadata"]["anything"], d["metadata"]["anything"]);
}

TEST(FileWriting, KeyOrderOfEveryRecord) {
    const Value out = Project::from_dict(base_file()).to_dict();
    // Collects the keys in the order they are stored. Comparing whole vectors catches a missing or
    // extra key as well as a changed order.
    auto keys = [](const Value& v) {
        std::vector<std::string> k;
        for (const auto& [key, value] : v.items()) k.push_back(key);
        return k;
    };
    // app_version appears although the base file has none: it is added on writing.
    EXPECT_EQ(keys(out), (std::vector<std::string>{"schema_version", "app_version", "title", "notes", "loops",
                                                   "active_loop_id", "components", "connections", "metadata"}));
    EXPECT_EQ(keys(out["loops"][0]), (std::vector<std::string>{"id", "name", "fluid", "mass_flow_kg_s"}));
    EXPECT_EQ(keys(out["components"][0]),
              (std::vector<std::string>{"id", "kind", "name", "x", "y", "properties", "loop_id", "rotation"}));
    EXPECT_EQ(keys(out["connections"][0]), (std::vector<std::string>{"id", "from_component", "from_port", "to_component",
                                                                     "to_port", "name", "constraints"}));
    EXPECT_EQ(out["schema_version"], 2);
    // Comes from the running build, not from the "0.6.10" in the file's metadata.
    EXPECT_EQ(out["app_version"], get_version());
}

// Calls the record readers directly, so required fields and defaults are checked without the
// surrounding project.
TEST(RecordFromDict, MissingRequiredFieldsAreNamed) {
    EXPECT_THROW(Loop::from_dict(Value{{"id", "x"}}), InvalidValueError);
    // A loop needs only id and name; the fluid and the flow of 1.0 are filled in, the same
    // defaults as in a whole file.
    EXPECT_EQ(Loop::from_dict(Value{{"id", "x"}, {"name", "n"}}), (Loop{"x", "n", "Water", 1.0}));
    try {
        // name and constraints are missing too, but they are optional, so to_port must be the
        // field the message names.
        Connection::from_dict(Value{{"id", "s"}, {"from_component", "a"}, {"from_port", 0}, {"to_component", "b"}});
        // Reached only if nothing was thrown; without it a lenient reader would pass unnoticed.
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'to_port'"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvale
