// `corvale sweep` run as a user runs it: listing, sweeping to a CSV file,
// refusing bad input without writing anything, and Ctrl-C.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Outcome = corvale::cli_test::CliRun;
using corvale::cli_test::read_file;
using corvale::cli_test::Terminal;

// Splits CSV text into records that end in CR LF. For "a\r\nb\r\n" the ends are found at 1 and 4
// and `start` moves from 0 to 3 to 6, the size of the text. Empty text gives no records.
std::vector<std::string> split_records(const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        records.push_back(text.substr(start, end - start));
    // Text after the last line end is not returned as a record but fails the test. The check is
    // not fatal, so the caller still gets the records found so far.
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return records;
}

// Splits at each comma and knows nothing of quoting, so it suits records whose fields contain no
// comma.
std::vector<std::string> split_fields(const std::string& record) {
    std::vector<std::string> fields;
    std::stringstream s(record);
    for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
    // getline yields nothing after a final comma, so the empty last field is added by hand: "a,"
    // would otherwise give one field and not two. Points without a value for the last output end
    // that way.
    if (!record.empty() && record.back() == ',') fields.emplace_back();
    return fields;
}

// A Source -> Pipe -> Sink water line whose pipe and sink share the name
// "Line" (names need not be unique).
constexpr const char* kPipeLine = R"({
  "schema_version": 2,
  "title": "Pipe line",
  "notes": "",
  "loops": [{"id": "loop_0000000001", "name": "Water", "fluid": "Water", "mass_flow_kg_s": 2.0}],
  "active_loop_id": "loop_0000000001",
  "components": [
    {"id": "cmp_000000000a", "kind": "Source", "name": "Supply", "x": 0.0, "y": 0.0,
     "properties": {"P_out_kPa": 500.0, "T_out_C": 25.0, "mass_flow_kg_s": 2.0},
     "loop_id": "loop_0000000001", "rotation": 0.0},
    {"id": "cmp_000000000b", "kind": "Pipe", "name": "Line", "x": 200.0, "y": 0.0,
     "properties": {"pressure_model": "Specified", "pressure_drop_kPa": 10.0, "length_m": 10.0,
                    "diameter_m": 0.05, "roughness_m": 4.5e-05, "minor_loss_K": 0.0,
                    "heat_loss_kW": 0.0, "elevation_change_m": 0.0},
     "loop_id": "loop_0000000001", "rotation": 0.0},
    {"id": "cmp_000000000c", "kind": "Sink", "name": "Line", "x": 400.0, "y": 0.0,
     "properties": {}, "loop_id": "loop_0000000001", "rotation": 0.0}
  ],
  "connections": [
    {"id": "st_0000000001", "from_component": "cmp_000000000a", "from_port": 0,
     "to_component": "cmp_000000000b", "to_port": 0, "name": "State 1", "constraints": {}},
    {"id": "st_0000000002", "from_component": "cmp_000000000b", "from_port": 0,
     "to_component": "cmp_000000000c", "to_port": 0, "name": "State 2", "constraints": {}}
  ],
  "metadata": {"version": "0.6.10"}
})";

// Fixture for the `sweep` subcommand. Before each test it writes the pipe line project afresh into
// `dir`, so a test may damage or overwrite the file without touching the next one.
class CliSweep : public corvale::cli_test::CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        project = dir / "line.crvl";
        std::ofstream(project) << kPipeLine;
    }

    // Having its own name, this helper leaves the base run() visible under the plain name.
    Outcome sweep(std::vector<std::string> args) const {
        args.insert(args.begin(), "sweep");
        return run(args);
    }

    // The pipe line project on disk; set in SetUp, after the base fixture has been set up.
    fs::path project;
};

// A selector is an owner's name, a colon and a key. "Line" is enough to pick the pressure drop
// among the inputs because the sink has no properties. Among the outputs both components called
// Line have entries, so the list falls back to their ids.
TEST_F(CliSweep, ListShowsSelectorsLabelsAndCurrentValues) {
    const Outcome r = sweep({project.string(), "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"Water:mass_flow_kg_s", "Water: mass flow [kg/s] = 2.0",
                             "Line:pressure_drop_kPa", "Line: Specified pressure drop [kPa] = 10.0",
                             "Supply:T_out_C", "Supply: Outlet temperature [°C] = 25.0", "net_work_kW",
                             "State 2:P_kPa", "State 2: Pressure [kPa]",
                             // pipe and sink are both "Line": their outputs are listed by id
                             "cmp_000000000b:pressure_drop_kPa", "cmp_000000000c:heat_kW"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("pressure_model"), std::string::npos);  // choice fields are not numbers
}

// The example needs no project file, and its list shows that what is offered depends on the mode a
// component is in.
TEST_F(CliSweep, ListWorksOnABuiltInExample) {
    const Outcome r = sweep({"--example", "T1", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Boiler:T_out_C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Boiler: Outlet temperature [°C] = 480.0"), std::string::npos) << r.out;
    // The boiler runs in temperature mode: its duty is not offered.
    EXPECT_EQ(r.out.find("Boiler:duty_kW"), std::string::npos) << r.out;
}

TEST_F(CliSweep, AnInputTheCurrentModeDoesNotUseIsRefusedNamingTheModeThatWould) {
    const fs::path csv = dir / "never.csv";
    // T4 has its boiler in temperature mode, so sweeping the duty would give three equal points.
    // The command is complete in every other respect, which leaves the mode as the reason for the
    // refusal.
    const Outcome r = sweep({"--example", "T4", "--param", "Boiler:duty_kW", "--from", "30000", "--to", "60000",
                             "--points", "3", "--csv", csv.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    // The message gives the component, the label and key of the field, the present mode and the
    // one that would make the field count, so the user can mend the project without looking
    // anything up.
    EXPECT_NE(r.err.find("corvale sweep: Boiler: Heat input [kW] (duty_kW) is not used while its outlet constraint is "
                         "\"Temperature\"; it is used when the outlet constraint is \"Duty\"."),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(csv));
}

TEST_F(CliSweep, WritesTheSweepAsCsv) {
    const fs::path csv = dir / "out.csv";
    // Three points from 10 to 50 are (50 - 10) / (3 - 1) = 20 apart, which gives 10, 30 and 50.
    // The pipe's output is chosen by id, since its name is shared with the sink.
    const Outcome r = sweep({project.string(), "--param", "Line:pressure_drop_kPa", "--from", "10", "--to", "50",
                         "--points", "3", "--output", "State 2:P_kPa", "--output", "cmp_000000000b:pressure_drop_kPa",
                         "--csv", csv.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // With `--csv` the table goes to the file and standard output stays empty.
    EXPECT_TRUE(r.out.empty());
    const auto records = split_records(read_file(csv));
    ASSERT_EQ(records.size(), 4u);
    // The swept input comes first, then the two verdict columns, then the outputs in the order
    // they were asked for. The last heading says "Line" although the output was picked by its id.
    EXPECT_EQ(records[0], "Line: Specified pressure drop [kPa],success,status,State 2: Pressure [kPa],"
                          "Line: Pressure drop [kPa]");
    const double drops[] = {10.0, 30.0, 50.0};
    for (int i = 0; i < 3; ++i) {
        const auto f = split_fields(records[i + 1]);
        // Fatal, because the fields are read by index below.
        ASSERT_EQ(f.size(), 5u) << records[i + 1];
        // An exact comparison is fine here, as 10, 30 and 50 have exact binary forms. The solved
        // values get a tolerance.
        EXPECT_EQ(std::stod(f[0]), drops[i]);
        EXPECT_EQ(f[1], "True");
        EXPECT_EQ(f[2], "Fully constrained");
        // The expected pressures are 490, 470 and 450 kPa.
        EXPECT_NEAR(std::stod(f[3]), 500.0 - drops[i], 1e-6);  // sink pressure = supply minus the drop
        EXPECT_NEAR(std::stod(f[4]), drops[i], 1e-6);
    }
    // The text is compared as well as the number: a whole value is written as "10.0" and not "10".
    EXPECT_EQ(records[1].substr(0, 5), "10.0,");
    for (const auto& entry : fs::directory_iterator(dir))  // no temporary file left behind
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(CliSweep, ReplacedCsvKeepsItsPermissions) {
    const fs::path csv = dir / "shared.csv";
    std::ofstream(csv) << "old content";
    // Sets exactly this mode. A file created anew would get its mode from the umask instead, which
    // is how lost permissions would show.
    fs::permissions(csv, fs::perms(0640), fs::perm_options::replace);
    // One point with equal bounds is a valid sweep, and the quickest way to have the file
    // rewritten.
    const Outcome r = sweep({project.string(), "--param", "Line:pressure_drop_kPa", "--from", "10", "--to", "10",
                             "--points", "1", "--csv", csv.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::status(csv).permissions() & fs::perms::all, fs::perms(0640));
    // Makes sure the content really was replaced; a file left alone would have kept its
    // permissions too.
    EXPECT_EQ(read_file(csv).rfind("Line: Specified pressure drop [kPa],success,status,", 0), 0u);
}

// Without `--csv` the records go to standard output and the closing summary to standard error, so
// the output can be piped on as clean CSV even with the summary present.
TEST_F(CliSweep, DefaultOutputsGoToStandardOutput) {
    const Outcome r = sweep({"--example", "T1", "--param", "Boiler:T_out_C", "--from", "400", "--to", "560",
                         "--points", "2", "--no-progress"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto records = split_records(r.out);
    ASSERT_EQ(records.size(), 3u);
    // With no `--output` given, seven default quantities follow the three leading columns, which
    // makes the ten fields checked below.
    EXPECT_EQ(records[0], "Boiler: Outlet temperature [°C],success,status,Net work [kW],Thermal efficiency,"
                          "Refrigeration COP,Heat input [kW],Heat rejected [kW],Gross work [kW],Parasitic work [kW]");
    // Record 0 is the header and record 1 the point at 400, so this is the upper bound, 560.
    const auto f = split_fields(records[2]);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], "560.0");
    EXPECT_NEAR(std::stod(f[4]), 0.409184, 1e-3);  // CoolProp hand calculation of the ideal cycle
    EXPECT_EQ(f[5], "");                          // no COP for a power cycle
    EXPECT_NE(r.err.find("Sweep complete: 2/2 points solved."), std::string::npos) << r.err;
}

// Two points are just the two bounds: 0.9 is a possible efficiency, while 1.5 is above 1 and
// refused as input. One bad point must not cost the user the good one, so the file is written and
// the exit code alone turns to 1.
TEST_F(CliSweep, FailedPointsGiveExitOneWithTheCsvWritten) {
    const fs::path csv = dir / "eta.csv";
    const Outcome r = sweep({"--example", "T1", "--param", "Pump:eta_isentropic", "--from", "0.9", "--to", "1.5",
                         "--points", "2", "--csv", csv.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    const auto records = split_records(read_file(csv));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].substr(0, 9), "0.9,True,");
    // The failed point keeps the width of the table: nine commas make ten fields, the last seven
    // of them empty because there is nothing to report.
    EXPECT_EQ(records[2], "1.5,False,Invalid input,,,,,,,");
}

TEST_F(CliSweep, ShardFilesConcatenatedAreTheFullSweepFile) {
    const std::vector<std::string> sweep_args = {"--example", "T1", "--param", "Boiler:T_out_C", "--from", "400",
                                                 "--to", "560", "--points", "5", "--output", "thermal_efficiency"};
    // Works on a copy, so options added for one run do not carry over to the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = sweep_args;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // The reference file is made by one job and the slices by two, so the comparison also shows
    // that the order of the records does not depend on the number of jobs.
    const Outcome full = sweep(with({"--jobs", "1", "--csv", (dir / "full.csv").string()}));
    ASSERT_EQ(full.code, 0) << full.err;
    const std::string whole = read_file(dir / "full.csv");
    // The header and five points.
    ASSERT_EQ(split_records(whole).size(), 6u);
    // Three slices of two, two and one points; six slices leave the last one empty.
    for (const int count : {3, 6}) {
        std::string joined;
        for (int i = 1; i <= count; ++i) {
            const std::string slice = std::to_string(i) + "/" + std::to_string(count);
            const fs::path part = dir / ("part" + std::to_string(i) + ".csv");
            const Outcome r = sweep(with({"--shard", slice, "--jobs", "2", "--csv", part.string()}));
            ASSERT_EQ(r.code, 0) << slice << ": " << r.err;
            // The parts are joined in slice order and byte by byte, as `cat` would do it.
            joined += read_file(part);
        }
        // Equality requires that the header is in the first slice alone. With six slices the sixth
        // has no point, yet it must succeed and add nothing.
        EXPECT_EQ(joined, whole) << count << " slices";
    }
}

// --join checks that slice files belong to one sweep and are complete before
// it concatenates them.
TEST_F(CliSweep, JoinChecksTheSlicesBeforeConcatenatingThem) {
    const std::vector<std::string> base = {"--example", "T1", "--param", "Boiler:T_out_C", "--from", "400", "--to",
                                           "560", "--points", "5", "--output", "thermal_efficiency"};
    // An empty `args` stands for the base sweep; the one caller that passes its own list describes
    // a sweep over another range.
    auto with = [&](std::vector<std::string> extra, std::vector<std::string> args = {}) {
        if (args.empty()) args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    ASSERT_EQ(sweep(with({"--csv", (dir / "full.csv").string()})).code, 0);
    const std::string whole = read_file(dir / "full.csv");
    std::vector<std::string> parts;
    for (int i = 1; i <= 3; ++i) {
        parts.push_back((dir / ("part" + std::to_string(i) + ".csv")).string());
        ASSERT_EQ(sweep(with({"--shard", std::to_string(i) + "/3", "--csv", parts.back()})).code, 0);
    }
    // Slice 2 of a sweep over another range, and slice 3 of a cancelled or cut run.
    std::vector<std::string> other = base;
    // Element 7 is the value after `--to`. Five points up to 600 are 400, 450, 500, 550 and 600,
    // so slice 2 of 3 holds 500 and 550, where the base sweep has 480 and 520. The number of
    // records is right and the values give it away.
    other[7] = "600";
    ASSERT_EQ(sweep(with({"--shard", "2/3", "--csv", (dir / "other2.csv").string()}, other)).code, 0);
    const std::string third = read_file(parts[2]);
    // Dropping five bytes removes the CR LF and the last three characters of the single record in
    // this slice, so it ends in the middle of a number.
    std::ofstream(dir / "cut3.csv", std::ios::binary) << third.substr(0, third.size() - 5);
    std::ofstream(dir / "short3.csv", std::ios::binary) << "";
    std::ofstream(dir / "cancelled3.csv", std::ios::binary) << "# Sweep cancelled: 0 of 1 requested points completed\r\n";

    const std::string out = (dir / "joined.csv").string();
    // Each file gets its own `--join`, and their order is the order of the slices. The sweep's own
    // options are passed too, because they say which header and values the files should contain.
    const auto join = [&](const std::vector<std::string>& files) {
        std::vector<std::string> extra;
        for (const auto& f : files) extra.insert(extra.end(), {"--join", f});
        extra.insert(extra.end(), {"--csv", out});
        return sweep(with(extra));
    };
    const Outcome good = join(parts);
    ASSERT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(read_file(out), whole);
    // Removed so that the check after each refused join can tell whether that join wrote
    // something.
    fs::remove(out);

    // Appending an empty name leaves a trailing separator, so a file name can be added with a
    // plain +.
    const std::string p = (dir / "").string();
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* message;
    };
    // The number of slices is taken from the number of files. With one missing, two files mean
    // slices of 3 and 2 points, and the first file has only 2 of the 3 expected. The messages are
    // fragments, and each row must fail for its own reason.
    const std::vector<Case> cases = {
        {"out of order", {parts[1], parts[0], parts[2]}, "does not begin with this sweep's header"},
        {"one missing", {parts[0], parts[2]}, "(slice 1 of 2) holds 2 of its 3 records"},
        {"another sweep", {parts[0], p + "other2.csv", parts[2]}, "is not for the value"},
        {"cut short", {parts[0], parts[1], p + "cut3.csv"}, "ends inside a record"},
        {"empty slice", {parts[0], parts[1], p + "short3.csv"}, "holds 0 of its 1 records"},
        {"cancelled", {parts[0], parts[1], p + "cancelled3.csv"}, "is from a cancelled run"},
        {"missing file", {parts[0], parts[1], p + "absent.csv"}, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = join(c.files);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CliSweep, UnusableInputIsRefusedAndNothingIsWritten) {
    const std::string csv = (dir / "never.csv").string();
    const std::string p = project.string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    // Inputs can be chosen by their number in the list as well as by selector, hence "1" and "99".
    // In the overflow row both bounds are finite, but their distance, 3e308, exceeds the largest
    // double of about 1.8e308, so the step could not be computed. Each row breaks one rule and
    // keeps the rest valid.
    const std::vector<Case> cases{
        {"unknown selector", {p, "--param", "Line:T_out_C", "--from", "1", "--to", "2", "--points", "2"},
         "No input matches 'Line:T_out_C'"},
        {"index out of range", {p, "--param", "99", "--from", "1", "--to", "2", "--points", "2"}, "No input matches"},
        {"ambiguous output", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--output",
                              "Line:heat_kW"}, "names more than one output"},
        {"zero points", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "0"}, "--points must be"},
        {"absurd points", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "1000001"}, "--points must be"},
        {"fractional points", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2.5"}, "whole number"},
        {"nan bound", {p, "--param", "1", "--from", "nan", "--to", "2", "--points", "2"}, "finite number"},
        {"infinite bound", {p, "--param", "1", "--from", "1", "--to", "inf", "--points", "2"}, "finite number"},
        {"overflowing range", {p, "--param", "1", "--from", "-1.5e308", "--to", "1.5e308", "--points", "3"},
         "too wide"},
        {"missing points", {p, "--param", "1", "--from", "1", "--to", "2"}, "needs --param, --from, --to and --points"},
        {"missing file", {(dir / "nope.crvl").string(), "--list"}, "Cannot open project"},
        {"file and example", {p, "--example", "T1", "--list"}, "not both"},
        {"unknown example", {"--example", "T99", "--list"}, "Unknown example 'T99'"},
        {"file as folder", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--csv",
                            (project / "x.csv").string()}, "is not a folder"},
        {"csv over project", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--csv", p},
         "would overwrite the project file"},
        {"no jobs", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--jobs", "0"},
         "--jobs must be between 1 and 1024"},
        {"slice past the last", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--shard", "4/3"},
         "--shard takes I/K"},
        {"slice zero", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--shard", "0/3"},
         "--shard takes I/K"},
        {"slice without count", {p, "--param", "1", "--from", "1", "--to", "2", "--points", "2", "--shard", "2"},
         "--shard takes I/K"},
    };
    // Kept for the end: the row that points `--csv` at the project itself must leave the project
    // as it was.
    const std::string before = read_file(project);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // Rows without their own `--csv` or `--list` get a target here, so that a command which
        // wrongly went ahead would leave a file to be found.
        if (std::find(args.begin(), args.end(), "--csv") == args.end() &&
            std::find(args.begin(), args.end(), "--list") == args.end()) {
            args.push_back("--csv");
            args.push_back(csv);
        }
        const Outcome r = sweep(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Neither a list nor part of a table may appear before the refusal.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(csv));
    }
    EXPECT_EQ(read_file(project), before);
}

TEST_F(CliSweep, CtrlCKeepsTheFinishedPoints) {
    const fs::path csv = dir / "partial.csv";
    Terminal run;
    // Ten thousand points on one job keep the tool busy long enough for the signal to arrive in
    // the middle of the sweep.
    const pid_t pid = spawn_to({"sweep", "--example", "T1", "--param", "Boiler:T_out_C", "--from", "350", "--to",
                                "600", "--points", "10000", "--jobs", "1", "--csv", csv.string()},
                               run.slave());
    // Handshake: the progress bar shows a finished point before the signal goes.
    const std::regex finished(R"(\] ([1-9][0-9]*)/10000)");
    ASSERT_TRUE(run.read_until([&](const std::string& text) { return std::regex_search(text, finished); }))
        << run.seen;
    // The signal goes to the process by its id; no key press is sent through the terminal.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    // Reads to the end before waiting, so the tool can write its last messages without blocking on
    // a terminal nobody reads.
    run.read_until([](const std::string&) { return false; });  // to the end of the program's output
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The raw status is examined because a process killed by SIGINT would not have exited by
    // itself. The tool has to catch the signal, save its points and then return.
    ASSERT_TRUE(WIFEXITED(status)) << run.seen;
    EXPECT_EQ(WEXITSTATUS(status), 1) << run.seen;
    const auto records = split_records(read_file(csv));
    ASSERT_GE(records.size(), 3u);  // the cancellation record, the header and at least one point
    // Two records are not points: the cancellation line and the header.
    const std::size_t points = records.size() - 2;
    EXPECT_GE(points, 1u);
    // Fewer than requested, which shows that the signal really cut the sweep short.
    EXPECT_LT(points, 10000u);
    // The count in the first record must equal the number of rows in the file, so a reader can
    // rely on it to see how much of the sweep is there.
    EXPECT_EQ(records[0], "# Sweep cancelled: " + std::to_string(points) + " of 10000 requested points completed");
    EXPECT_NE(run.seen.find("Sweep cancelled:"), std::string::npos) << run.seen;
}

}  // namespace
