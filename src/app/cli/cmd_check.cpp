/*
 * Takes a project file through three stages, each of which can end the command: reading and
 * parsing the text, building a Project from it, and checking the inputs of that Project. A failure
 * in the first stage gives the usage exit code, one in the later two the problem exit code. The
 * last stage gathers its findings in a list instead of stopping at the first. Problems go to
 * standard output, since they are the result asked for, while a failed read goes to standard
 * error.
 */
#include <algorithm>
#include <iostream>

#include "args.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/project_file.h"
#include "core/properties/fluids.h"
#include "output.h"

namespace corvale::cli {
namespace {

// The input checks the solver runs before iterating, but all of them, so
// every problem of the file is listed at once.
std::vector<std::string> input_problems(const Project& project) {
    std::vector<std::string> problems;
    for (const auto& where : unencodable_texts(project))
        problems.push_back(where + " is not valid text (it cannot be written as UTF-8).");
    for (const auto& loop : project.loops) {
        try {
            // Called for its exception alone; the returned number is dropped. The stored mass flow
            // is turned into text first because checked_number works on text, and catching inside
            // the loop lets the following loops still be checked.
            checked_number("mdot_kg_s", input_text(Value(loop.mass_flow_kg_s)));
        } catch (const InvalidValueError& e) {
            problems.push_back("Loop '" + loop.name + "' mass flow: " + e.what());
        }
        // The fluid of a loop the solver will solve: the same property model it gets.
        const bool populated = std::any_of(project.components.begin(), project.components.end(), [&](const Component& c) {
            return c.loop_id == loop.id && !is_decorative(c.kind);
        });
        // A loop that holds nothing, or just decorative components, skips the fluid lookup, so its
        // fluid name cannot raise a problem here. Its mass flow has already been checked above.
        if (!populated) continue;
        try {
            get_backend(loop.fluid);
        } catch (const CorvaleError& e) {
            problems.push_back("Loop '" + loop.name + "' fluid: " + e.what());
        }
    }
    for (const auto& component : project.components) {
        if (is_decorative(component.kind)) continue;
        try {
            // Validation of a component ends at its first exception, so a component adds at most
            // one line to the list, however many of its inputs are wrong.
            validate_component_inputs(component, COMPONENT_SPECS.at(component.kind));
        } catch (const CorvaleError& e) {
            problems.push_back(component.name + ": " + e.what());
        }
    }
    for (const auto& connection : project.connections) {
        for (const auto& [key, value] : connection.constraints.items()) {
            // The try sits inside the inner loop, so two bad constraints on one connection give
            // two lines, each naming its key.
            try {
                checked_number(key, input_text(value));
            } catch (const InvalidValueError& e) {
                problems.push_back(connection.name + " constraint " + key + ": " + e.what());
            }
        }
    }
    return problems;
}

int run(const std::vector<std::string>& argv) {
    Args args(argv, {}, {});
    // This exception is not caught in this function; reporting it and choosing the exit code is
    // left to the caller.
    if (args.positional().size() != 1) throw UsageError("check: give exactly one project file.");
    const std::string path = args.positional().front();
    // A file that cannot be read or is not JSON text at all is unusable input
    // (exit 2, as for every command); a JSON file that fails the structural
    // checks is a problem found (exit 1).
    Value data;
    try {
        data = parse_json(read_text_file(path));
    } catch (const CorvaleError& e) {
        std::cerr << "corvale check: cannot read " << path << ": " << e.what() << "\n";
        return kExitUsage;
    }
    Project project;
    try {
        project = Project::from_dict(data);
    } catch (const CorvaleError& e) {
        std::cout << path << ": " << e.what() << "\n";
        return kExitProblem;
    }
    const auto problems = input_problems(project);
    for (const auto& p : problems) std::cout << path << ": " << printable(p) << "\n";
    if (!problems.empty()) {
        // The count line comes last and agrees in number: one entry prints "1 problem found.",
        // three print "3 problems found.".
        std::cout << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found.\n";
        return kExitProblem;
    }
    std::cout << path << ": no problems found (" << project.loops.size() << " loop(s), " << project.components.size()
              << " component(s), " << project.connections.size() << " connection(s)).\n";
    return kExitOk;
}

const CommandRegistrar registrar{Command{
    "check", "Check a project file for structural and input problems.",
    "Usage: corvale check FILE\n\n"
    "Loads a project file (.crvl or a legacy .bmoor, .bmoor.json, .json file), runs\n"
    "the structural checks of loading, then the input checks of every loop mass\n"
    "flow and fluid (the property model the solver would use: a mixture or an\n"
    "unknown name is a problem), every component and every stream constraint,\n"
    "and prints each problem.\n\n"
    "Exit status: 0 no problems, 1 problems found (listed on standard output),\n"
    "2 the file cannot be read or is not JSON text, or the command line is wrong.\n",
    run}};

}  // namespace
}  // namespace corvale::cli
