// The examples, example and check commands, run as a user would.

#include <gtest/gtest.h>

#include "cli_runner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using corvale::cli_test::CliRun;
using corvale::cli_test::read_file;

// Each test runs the command line through run() and judges it by the exit code, the text on each
// output stream and the files left behind. Tests that need a project file first create one with
// the example command or write(), then pass its path to check. Exit code 0 means success, 1 means
// check read the project and found problems in it, and 2 means the arguments or the file could not
// be used.
class CliModel : public corvale::cli_test::CliTest {};


TEST_F(CliModel, ExamplesListsEveryIdWithCategory) {
    const CliRun r = run({"examples"});
    EXPECT_EQ(r.code, 0);
    for (const char* id : {"T1", "T7", "F4", "C2", "rankine", "refrigeration", "brayton"})
        EXPECT_NE(r.out.find(id), std::string::npos) << id;
    EXPECT_NE(r.out.find("Refrigeration & Heat Pumps"), std::string::npos);
    EXPECT_NE(r.out.find("Two Loops: Rankine + Refrigeration"), std::string::npos);
    // T8 must be listed ahead of T5, so the output may not be sorted by number. The trailing space
    // ties the match to the end of the id.
    EXPECT_LT(r.out.find("T8 "), r.out.find("T5 ")) << "menu order";
    EXPECT_EQ(run({"examples", "extra"}).code, 2);
}

TEST_F(CliModel, EveryExampleIsWrittenAndChecksClean) {
    // The last id, "t4", repeats T4 in lower case, so ids have to be matched without regard to
    // case there.
    for (const char* id : {"T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "F1", "F2", "F3", "F4", "C1", "C2",
                           "rankine", "refrigeration", "brayton", "t4"}) {
        const std::string file = path(std::string("sub/") + id + ".crvl");
        const CliRun w = run({"example", id, "-o", file});
        // EXPECT rather than ASSERT lets the loop go on to the remaining ids after a failure, and
        // the streamed id tells which one failed.
        EXPECT_EQ(w.code, 0) << id << w.err;
        const CliRun c = run({"check", file});
        EXPECT_EQ(c.code, 0) << id << c.out << c.err;
        EXPECT_NE(c.out.find("no problems found"), std::string::npos);
    }
    // Reads back the file the loop wrote for C2, since a clean check alone would not show that the
    // right example was written.
    EXPECT_NE(read_file(path("sub/C2.crvl")).find("\"name\": \"Refrigerant Loop\""), std::string::npos);
}

TEST_F(CliModel, CheckListsEveryInputProblem) {
    ASSERT_EQ(run({"example", "T1", "-o", path("t1.json")}).code, 0);
    std::string text = read_file(path("t1.json"));
    // Edits the first match only, and edits add up because text is captured by reference.
    // ASSERT_NE leaves just this lambda, not the test, but still marks the test as failed when the
    // example no longer contains the expected text.
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"eta_isentropic\": 1.0", "\"eta_isentropic\": 1.5");
    replace("\"mass_flow_kg_s\": 1.2", "\"mass_flow_kg_s\": 0.0");
    // 0.01 kPa is positive, so it passes the sign rule and reaches the separate 0.05 kPa minimum.
    replace("\"constraints\": {}", "\"constraints\": {\n        \"P_kPa\": 0.01\n      }");
    write("bad.json", text);
    const CliRun r = run({"check", path("bad.json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Turbine: Isentropic efficiency: Efficiency must be greater than 0 and at most 1."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Pressure, stream mass flow, and diameter must be positive."), std::string::npos);
    EXPECT_NE(r.out.find("State 1 constraint P_kPa: This solver supports supplied pressures of at least 0.05 kPa"),
              std::string::npos);
    // Three edits give three problems, so check must carry on after the first one it finds.
    EXPECT_NE(r.out.find("3 problems found."), std::string::npos);
}

TEST_F(CliModel, CheckReportsStructuralAndReadingFaults) {
    write("kind.crvl", R"({"components": [{"id": "c", "kind": "Widget", "name": "W", "x": 0, "y": 0}]})");
    write("broken.crvl", "{\"title\": ");
    write("newer.crvl", R"({"schema_version": 3})");
    // The brackets balance, so this is well-formed JSON that can be refused only for its depth.
    write("deep.crvl", std::string(5000, '[') + std::string(5000, ']'));
    fs::create_directories(dir / "folder.crvl");
    struct Case {
        const char* file;
        int code;
        const char* text;
        bool on_stderr;
    };
    // Faults in a project that could be read go to standard output with code 1; files that cannot
    // be read or parsed go to standard error with code 2. Nothing creates missing.crvl.
    for (const Case& c : {Case{"kind.crvl", 1, "Unsupported component kind: 'Widget'.", false},
                          Case{"broken.crvl", 2, "Invalid JSON at line 1", true},
                          Case{"newer.crvl", 1, "schema version 3, which is newer", false},
                          Case{"deep.crvl", 2, "nesting deeper than", true},
                          Case{"folder.crvl", 2, "is a folder", true}, Case{"missing.crvl", 2, "does not exist", true}}) {
        const CliRun r = run({"check", path(c.file)});
        EXPECT_EQ(r.code, c.code) << c.file;
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(c.text), std::string::npos) << c.file << ": " << r.out << r.err;
    }
}

TEST_F(CliModel, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* text;
        bool on_stderr;
    };
    // In the third row -o takes x.crvl as its value, which leaves no example id at all.
    const std::vector<Case> cases = {
        {{"example", "T1"}, 2, "-o FILE", true},
        {{"example", "Z9", "-o", "x.crvl"}, 2, "unknown example 'Z9'", true},
        {{"example", "-o", "x.crvl"}, 2, "exactly one example id", true},
        {{"check"}, 2, "exactly one project file", true},
        {{"check", "a", "b"}, 2, "exactly one project file", true},
        {{"check", "--strict", "a"}, 2, "Unknown option --strict", true},
        {{"check", "--help"}, 0, "Usage: corvale check FILE", false},
        {{"example", "--help"}, 0, "Usage: corvale example ID -o FILE", false},
        {{"examples", "--help"}, 0, "Usage: corvale examples", false},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0];
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(c.text), std::string::npos) << r.out << r.err;
    }
    // Two of the refused commands name x.crvl as their target, and neither may leave it here.
    EXPECT_FALSE(fs::exists(dir / "x.crvl"));
}

TEST_F(CliModel, FailedWriteKeepsTheTargetAndLeavesNoTemporaryFile) {
    // A folder already standing at the target path makes the write fail.
    fs::create_directories(dir / "taken.crvl");
    const CliRun r = run({"example", "T1", "-o", path("taken.crvl")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "taken.crvl"));
    // rfind with position 0 can match only at the start of the name, so a result of 0 means the
    // entry has the temporary prefix.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".corvale_save_", 0), 0u) << e.path();
}

}  // namespace
