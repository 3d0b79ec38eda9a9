// `corvale solve`, run as a user runs it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvale::cli_test::CliRun;
using corvale::cli_test::read_file;

// Fixture for the `solve` subcommand: it puts the subcommand in front of the arguments and can
// write a small project that has no unique solution.
class SolveCli : public corvale::cli_test::CliTest {
protected:
    // Hides the base run(). Tests that need another subcommand, such as `example`, have to call
    // CliTest::run and give the whole command line.
    CliRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), "solve");
        // The qualification matters: a plain run(args) would call this method again without end.
        return CliTest::run(args);
    }


    // A project file with two Pipes feeding each other on `fluid`: pressure
    // and enthalpy levels stay free, so it is underconstrained.
    fs::path ring_file(const std::string& fluid) const {
        // The fluid is part of the file name so that one test can hold a Water ring and an
        // Unobtainium ring side by side.
        const fs::path path = dir / ("ring_" + fluid + ".crvl");
        // The raw string is closed right after the opening quote of the fluid's value and reopened
        // before the closing one. The name goes in without escaping, so it must not contain a
        // quote or a backslash. With both pressure drops at 0 the two streams have equal pressure,
        // which holds at whatever level, so nothing in the ring picks one.
        std::ofstream(path) << R"({
  "schema_version": 2,
  "title": "Ring",
  "loops": [{"id": "loop_1", "name": "Loop 1", "fluid": ")" << fluid << R"(", "mass_flow_kg_s": 1.0}],
  "active_loop_id": "loop_1",
  "components": [
    {"id": "cmp_a", "kind": "Pipe", "name": "Pipe A", "x": 0.0, "y": 0.0, "properties": {"pressure_drop_kPa": 0.0}, "loop_id": "loop_1"},
    {"id": "cmp_b", "kind": "Pipe", "name": "Pipe B", "x": 1.0, "y": 0.0, "properties": {"pressure_drop_kPa": 0.0}, "loop_id": "loop_1"}
  ],
  "connections": [
    {"id": "st_1", "from_component": "cmp_a", "from_port": 0, "to_component": "cmp_b", "to_port": 0, "name": "State 1"},
    {"id": "st_2", "from_component": "cmp_b", "from_port": 0, "to_component": "cmp_a", "to_port": 0, "name": "State 2"}
  ],
  "metadata": {}
})";
        // The stream was a temporary that ended with its statement, so the file is complete by the
        // time its path is returned.
        return path;
    }
};

// The counts fit together: the rank of 12 equals the 12 unknowns, so the state is fully
// determined, and 13 - 12 = 1 equation is left over, which is the one redundant constraint the
// report mentions.
TEST_F(SolveCli, ExampleSolvesAndPrintsEverySection) {
    const CliRun r = run({"--example", "T1"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* text : {"Status:   Fully constrained", "Solved with 1 consistent redundant constraint(s).",
                             "Unknowns: 12   Equations: 13   Rank: 12", "Residual evaluations: ", "Property calls: ",
                             "\nStates\n", "\nComponents\n", "Summary: ", "thermal_efficiency", "CoolProp / Water"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(SolveCli, JsonCarriesTheWholeResult) {
    const CliRun r = run({"--example", "C2", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* text : {"\"status\": \"Fully constrained\"", "\"unknown_count\": ", "\"jacobian_rank\": ",
                             "\"residual_evaluations\": ", "\"property_calls\": ", "\"states\": [",
                             "\"connection_id\": ", "\"components\": [", "\"loop_summaries\": {",
                             "\"refrigeration_COP\": ", "\"issues\": []"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // With `--json` the object starts at the first byte; a heading in front of it would break a
    // program that parses standard output.
    EXPECT_EQ(r.out.front(), '{');
}

// The same ring is solved plainly, with `--advise` and as JSON. Exit code 1 stays the verdict with
// or without advice.
TEST_F(SolveCli, AdviceNamesTheFreeLevelsAndAdviseListsTheTriedRepairs) {
    const std::string ring = ring_file("Water").string();
    const CliRun plain = run({ring});
    EXPECT_EQ(plain.code, 1) << plain.err;
    const std::string advice = "Status:   Underconstrained\n";
    // The position is kept because the last plain run in this test must show the status at the
    // very same offset.
    const auto at = plain.out.find(advice);
    ASSERT_NE(at, std::string::npos) << plain.out;
    for (const char* text : {"Advice:\n  1. The pressure level of Loop 1 is not fixed: no component or stream sets a pressure.",
                             "     Suggestion: Set a pressure constraint P_kPa = ",
                             "The enthalpy level of Loop 1 is not fixed"})
        EXPECT_NE(plain.out.find(text), std::string::npos) << text << "\n" << plain.out;
    // Trying the repairs out is left to `--advise`; a plain solve makes the suggestions without
    // reporting a trial.
    EXPECT_EQ(plain.out.find("Tried:"), std::string::npos);

    const CliRun advise = run({ring, "--advise"});
    EXPECT_EQ(advise.code, 1);
    EXPECT_NE(advise.out.find("     Tried: Set a pressure constraint P_kPa = "), std::string::npos) << advise.out;
    // Neither level alone completes the ring; the two suggestions together do.
    EXPECT_NE(advise.out.find(" (resolves this together with the other suggestions)"), std::string::npos)
        << advise.out;
    // The closing bracket directly after "this" keeps this text from matching the longer
    // "(resolves this together ...)" found above.
    EXPECT_EQ(advise.out.find(" (resolves this)"), std::string::npos) << advise.out;
    // Nothing is applied: the file is unchanged and solving it again gives the same verdict.
    EXPECT_EQ(run({ring}).out.find("Status:   Underconstrained"), at);

    // In JSON the advice is looked up by its identifiers, such as the kind, action and key, and
    // not by the sentences written for people.
    const CliRun json = run({ring, "--json", "--advise"});
    for (const char* text : {"\"advice\": [", "\"kind\": \"free_pressure\"", "\"kind\": \"free_enthalpy\"",
                             "\"suggestions\": [", "\"repairs\": [", "\"action\": \"set\"", "\"target\": \"stream\"",
                             "\"key\": \"P_kPa\"", "\"tried\": [", "\"resolves_together\": true",
                             "\"warnings\": []"})
        EXPECT_NE(json.out.find(text), std::string::npos) << text << "\n" << json.out;
}

// The source delivers 100 kPa and the valve is set to 200 kPa. The equations can be solved, so
// this is a success with an objection to the physics and not a failed solve.
TEST_F(SolveCli, WarningsStandBesideASuccess) {
    const fs::path path = dir / "throttle_up.crvl";
    std::ofstream(path) << R"({
  "schema_version": 2,
  "title": "Throttle up",
  "loops": [{"id": "loop_1", "name": "Loop 1", "fluid": "Water", "mass_flow_kg_s": 1.0}],
  "active_loop_id": "loop_1",
  "components": [
    {"id": "cmp_a", "kind": "Source", "name": "Feed", "x": 0.0, "y": 0.0, "properties": {"P_out_kPa": 100.0, "T_out_C": 150.0, "mass_flow_kg_s": 1.0}, "loop_id": "loop_1"},
    {"id": "cmp_b", "kind": "Throttle", "name": "Valve", "x": 1.0, "y": 0.0, "properties": {"P_out_kPa": 200.0}, "loop_id": "loop_1"},
    {"id": "cmp_c", "kind": "Sink", "name": "Drain", "x": 2.0, "y": 0.0, "properties": {}, "loop_id": "loop_1"}
  ],
  "connections": [
    {"id": "st_1", "from_component": "cmp_a", "from_port": 0, "to_component": "cmp_b", "to_port": 0, "name": "State 1"},
    {"id": "st_2", "from_component": "cmp_b", "from_port": 0, "to_component": "cmp_c", "to_port": 0, "name": "State 2"}
  ],
  "metadata": {}
})";
    const CliRun r = run({path.string()});
    // Warnings leave the exit code at 0, so a script that looks at the code alone sees a normal
    // success.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Status:   Fully constrained\n"), std::string::npos) << r.out;
    // With constant enthalpy across a throttle, T ds = -v dP, so a rise in pressure means a fall
    // in entropy. That is why one wrong setting gives two warnings.
    EXPECT_NE(r.out.find("Warnings:\n  - Valve: entropy falls from "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  - Valve raises the pressure from 100 to 200 kPa; a throttle can only lower it."),
              std::string::npos)
        << r.out;
    const CliRun json = run({path.string(), "--json"});
    EXPECT_NE(json.out.find("\"check\": \"direction\""), std::string::npos) << json.out;
    // Advice and warnings are separate lists: a fully constrained project has no missing level to
    // advise on, however odd its result.
    EXPECT_NE(json.out.find("\"advice\": []"), std::string::npos) << json.out;
}

TEST_F(SolveCli, WritesTheResultsCsv) {
    const fs::path csv = dir / "out" / "results.csv";
    // The test makes the folder itself, so it does not depend on the tool creating one. Being
    // otherwise empty, the folder also lets the entries be counted at the end.
    fs::create_directories(csv.parent_path());
    const CliRun r = run({"--example", "F1", "--csv", csv.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string text = read_file(csv);
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" check.
    EXPECT_EQ(text.rfind("Corvale Studio results,", 0), 0u);
    // The leading CR LF shows that the section title begins a record of its own, and the one after
    // it that the column names follow directly.
    EXPECT_NE(text.find("\r\nSTATES\r\nState,Loop,From,To,P [kPa],T [C],h [kJ/kg],s [kJ/kg-K],x,mdot [kg/s],Phase\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\nCOMPONENTS\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSUMMARY\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Only the target remains in the folder (no temporary file left behind).
    EXPECT_EQ(std::distance(fs::directory_iterator(csv.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(SolveCli, AFailedSolveSaysItsValuesAreNoSolutionInTextAndCsv) {
    // T1 with State 1 fixed at 5000 kPa against a pump that delivers 8000 kPa.
    const fs::path file = dir / "t1.crvl";
    // The file is saved by `example`, hence the call to the base run().
    ASSERT_EQ(CliTest::run({"example", "T1", "-o", file.string()}).code, 0);
    nlohmann::json project = nlohmann::json::parse(read_file(file));
    // Iterating by reference edits the document in place. Indexing with a missing key creates it,
    // so a stream saved without a "constraints" object gets one.
    for (auto& c : project["connections"])
        if (c["name"] == "State 1") c["constraints"]["P_kPa"] = 5000.0;
    // Opening the file again truncates it, so the edited project replaces the saved one.
    std::ofstream(file) << project.dump(2);

    const std::string note = "Values where the solver stopped; not a solution.";
    const fs::path csv = dir / "results.csv";
    // One run gives both the text report and the CSV, so the two are checked against the same
    // failure.
    const CliRun text = run({file.string(), "--csv", csv.string()});
    EXPECT_EQ(text.code, 1) << text.err;
    ASSERT_NE(text.out.find("Status:   Overconstrained / inconsistent"), std::string::npos) << text.out;
    // The line breaks on both sides require the note to stand on a line of its own.
    const auto said = text.out.find("\n" + note + "\n");
    ASSERT_NE(said, std::string::npos) << text.out;
    // The note has to come first, so that a reader meets it before the numbers it qualifies.
    for (const char* section : {"\nStates\n", "\nComponents\n", "\nSummary: "})
        EXPECT_LT(said, text.out.find(section)) << section << " comes before the note";
    // The note is an extra first record; the ordinary title record follows it unchanged.
    EXPECT_EQ(read_file(csv).rfind(note + "\r\nCorvale Studio results,", 0), 0u) << read_file(csv).substr(0, 120);

    // The JSON keeps its keys; its "success" says it.
    const CliRun json = run({file.string(), "--json"});
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["success"], false);
    // The values where the solver stopped are still handed out, so a consumer has to look at
    // "success" before using them.
    EXPECT_FALSE(parsed["states"].empty());
    EXPECT_EQ(json.out.find(note), std::string::npos);

    // A solve that succeeds says nothing of the kind.
    const CliRun solved = run({"--example", "T1", "--csv", csv.string()});
    EXPECT_EQ(solved.code, 0);
    EXPECT_EQ(solved.out.find(note), std::string::npos);
    // This run wrote to the same path as the failed one, so the file beginning with the plain
    // title also shows that the old content was replaced.
    EXPECT_EQ(read_file(csv).rfind("Corvale Studio results,", 0), 0u);
}

// Code 1 means the project was read but has no solution, and code 2 that the request was refused.
// The unknown fluid belongs to the first group, since its file opens and the trouble shows in the
// solver's status.
TEST_F(SolveCli, ExitCodesFollowTheVerdict) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        // Looked for in both streams joined together, so a row need not say whether its text is
        // part of the report or an error message.
        const char* in_output;
    } cases[] = {
        {"underconstrained file", {ring_file("Water").string()}, 1, "Status:   Underconstrained"},
        {"unknown fluid", {ring_file("Unobtainium").string()}, 1, "Status:   Solver error"},
        {"missing file", {(dir / "absent.crvl").string()}, 2, "cannot open project"},
        {"unknown example", {"--example", "T99"}, 2, "unknown example 'T99'"},
        {"no project", {}, 2, "give exactly one project FILE or --example ID"},
        {"file and example", {"x.crvl", "--example", "T1"}, 2, "give exactly one project FILE or --example ID"},
        {"unknown option", {"--example", "T1", "--fast"}, 2, "fast"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.in_output), std::string::npos) << c.name << "\n" << r.out << r.err;
    }
}

TEST_F(SolveCli, UnwritableCsvIsReportedAndLeavesNothing) {
    const fs::path blocker = dir / "file";
    std::ofstream(blocker) << "x";
    // The target lies below a regular file, so its folder can neither exist nor be created. The
    // refusal comes before the report, which spares the user a long solve whose result could not
    // be saved.
    const CliRun r = run({"--example", "F2", "--csv", (blocker / "results.csv").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot export results"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "refused before solving:\n" << r.out;
}

}  // namespace

namespace {

// On a terminal, a solve that has run past the wait shows its phase and
// evaluations on standard error and wipes the line before the report; the
// wait is cut to nothing here so that a quick example shows it. Neither a
// file nor --no-progress gets the line.
TEST_F(SolveCli, ProgressGoesToATerminalOnly) {
    ::setenv("CORVALE_PROGRESS_AFTER_MS", "0", 1);
    struct Case {
        const char* name;
        bool terminal;
        bool no_progress;
        // The expected outcome: the line shows when standard error is a terminal and
        // `--no-progress` is not given.
        bool shown;
    } cases[] = {{"terminal", true, false, true}, {"terminal, --no-progress", true, true, false},
                 {"file", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The subcommand is written out because both branches below bypass this fixture's run(),
        // which would add it a second time.
        std::vector<std::string> args{"solve", "--example", "T1"};
        if (c.no_progress) args.push_back("--no-progress");
        std::string drawn;
        CliRun r;
        if (c.terminal) {
            corvale::cli_test::Terminal terminal;
            const pid_t pid = spawn_to(args, terminal.slave());
            // The condition is never met, so reading goes on until the output ends. Collecting the
            // exit code comes afterwards: a child blocked on a full terminal buffer would never
            // exit if it were waited for first.
            terminal.read_until([](const std::string&) { return false; });  // to the end of the program's output
            r = wait(pid);
            drawn = terminal.seen;
        } else {
            r = CliTest::run(args);
            // In this branch standard error is captured and not a terminal, so whatever would have
            // been drawn ends up here.
            drawn = r.err;
        }
        EXPECT_EQ(r.code, 0) << drawn;
        EXPECT_NE(r.out.find("Fully constrained"), std::string::npos);
        if (c.shown) {
            // The carriage return in front shows that the line is drawn from the left edge over
            // the previous one.
            const std::size_t line = drawn.find("\rSolving: ");
            // Fatal, because the position is the starting point of the next search.
            ASSERT_NE(line, std::string::npos) << drawn;
            EXPECT_NE(drawn.find("evaluations)", line), std::string::npos) << drawn;
            // A final carriage return leaves the cursor at the left edge, so the next text does
            // not start behind blanks.
            EXPECT_EQ(drawn.back(), '\r') << "the line is wiped at the end";
        } else {
            // Searched without the carriage return, so the word may not appear in another form
            // either.
            EXPECT_EQ(drawn.find("Solving:"), std::string::npos) << drawn;
        }
    }
    ::unsetenv("CORVALE_PROGRESS_AFTER_MS");
}

}  // namespace
