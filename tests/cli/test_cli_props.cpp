// `corvale props` and `corvale fluids`, run as a user runs them.

#include <gtest/gtest.h>

#include "cli_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvale::cli_test::CliRun;

// Runs the props and fluids commands and checks their exit code and both output streams. For
// props, the printed report is split by fields() into a map, so tests compare values by key and
// can feed one printed value into a second run. Refused input has to give exit code 2, a message
// on standard error and nothing on standard output.
class CliProps : public corvale::cli_test::CliTest {
protected:
    CliRun run_cli(const std::vector<std::string>& args) const { return run(args); }
};
using CliFluids = CliProps;


// "key: value" lines of a props report.
std::map<std::string, std::string> fields(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first ": " only, so a value may contain another one. For "x: 0.0" the
        // separator is at 1, giving key "x" and value "0.0". Lines without a separator are
        // skipped, and a repeated key keeps its last value.
        const auto at = line.find(": ");
        if (at != std::string::npos) m[line.substr(0, at)] = line.substr(at + 2);
    }
    return m;
}

TEST_F(CliProps, PrintsTheStateWithTheBackendName) {
    struct Case {
        std::vector<std::string> args;
        std::string backend;
        std::string phase;
        // An empty string means the printed quality is not compared, as in the row that gives
        // enthalpy, where quality is a computed fraction. Single-phase states print "none".
        std::string x;
        double T_C;  // expected temperature, to 0.01 K
    };
    // Saturated ends, x = 0 and x = 1, still count as twophase. Water at 500 °C and 8000 kPa is
    // above its critical temperature but below its critical pressure, hence supercritical_gas,
    // while carbon dioxide at 40 °C and 10000 kPa is above both. The Air row covers the
    // --name=value form with a negative number.
    const std::vector<Case> cases = {
        {{"Water", "--P", "100", "--x", "0"}, "CoolProp / Water", "twophase", "0.0", 99.61},
        {{"Water", "--P", "8000", "--T", "500"}, "CoolProp / Water", "supercritical_gas", "none", 500.0},
        {{"Water", "--P", "100", "--h", "2600.0"}, "CoolProp / Water", "twophase", "", 99.61},
        {{"Carbon Dioxide", "--P", "10000", "--T", "40"}, "CoolProp / CO2", "supercritical", "none", 40.0},
        {{"R134a", "--P", "240", "--x", "1"}, "CoolProp / R134a", "twophase", "1.0", -5.37},
        {{"Sodium", "--P", "100", "--T", "400"}, "Incompressible / Sodium", "liquid", "none", 400.0},
        {{"Air", "--P=1000", "--T=-20"}, "CoolProp / Air", "supercritical_gas", "none", -20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The lambda is called on the spot to put the command name in front of the row's
        // arguments.
        const CliRun r = run_cli([&] {
            std::vector<std::string> a{"props"};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return a;
        }());
        // Stops the test here, because std::stod below would throw on the empty text of a report
        // that was never printed.
        ASSERT_EQ(r.code, 0) << r.err;
        // Not const, since operator[] inserts an empty string for a missing key; the comparisons
        // then fail instead of throwing.
        auto f = fields(r.out);
        EXPECT_EQ(f["backend"], c.backend);
        EXPECT_EQ(f["phase"], c.phase);
        if (!c.x.empty()) {
            EXPECT_EQ(f["x"], c.x);
        }
        EXPECT_NEAR(std::stod(f["T_C"]), c.T_C, 0.01);
        for (const char* key : {"P_kPa", "h_kJ_kg", "s_kJ_kgK", "rho_kg_m3", "v_m3_kg", "mu_Pa_s", "note"}) {
            EXPECT_FALSE(f[key].empty()) << key;
        }
    }
    // Entropy input round-trips to the enthalpy printed for the same point.
    auto a = fields(run_cli({"props", "Water", "--P", "8000", "--T", "450"}).out);
    // Passes the entropy exactly as printed, so the report needs enough digits to survive the
    // trip. At constant pressure dh = T ds: at 723.15 K, an entropy error of 1e-9 kJ/(kg K)
    // already moves enthalpy by about 7e-7 kJ/kg, close to the 1e-6 limit.
    auto b = fields(run_cli({"props", "Water", "--P", "8000", "--s", a["s_kJ_kgK"]}).out);
    EXPECT_NEAR(std::stod(b["h_kJ_kg"]), std::stod(a["h_kJ_kg"]), 1e-6);
    // Pins the absolute value, since the two runs could agree with each other and both be wrong.
    EXPECT_NEAR(std::stod(a["h_kJ_kg"]), 3273.3, 0.1);
}

TEST_F(CliProps, BadInputIsRefusedWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of standard error
    };
    // Several rows sit close to each other but must fail for different reasons: 0.01 kPa is
    // positive yet under the minimum, while -5 fails the sign rule. 1e5 is a valid number above
    // absolute zero, so only the property model can refuse it. Values such as -5 and -300 must be
    // read as numbers, not as options.
    const std::vector<Case> cases = {
        {{"props", "Unobtainium", "--P", "100", "--T", "20"},
         "Unrecognized fluid 'Unobtainium': CoolProp does not have a model for it"},
        {{"props", "Water", "--P", "nan", "--T", "20"}, "--P: Enter a finite number."},
        {{"props", "Water", "--P", "100", "--h", "inf"}, "--h: Enter a finite number."},
        {{"props", "Water", "--P", "100", "--T", "abc"}, "--T: Enter a number; 'abc' is not a number."},
        {{"props", "Water", "--P", "0x10", "--T", "20"}, "--P: Enter a number; '0x10' is not a number."},
        {{"props", "Water", "--P", "100", "--x", "1.5"}, "--x: Quality, flow fraction, and effectiveness must be"},
        {{"props", "Water", "--P", "100", "--x", "-0.1"}, "--x: Quality, flow fraction, and effectiveness must be"},
        {{"props", "Water", "--P", "0.01", "--T", "20"}, "--P: This solver supports supplied pressures of at least"},
        {{"props", "Water", "--P", "-5", "--T", "20"}, "--P: Pressure, stream mass flow, and diameter must be"},
        {{"props", "Water", "--P", "100", "--T", "-300"}, "--T: Temperature must exceed absolute zero."},
        {{"props", "Water", "--P", "100", "--T", "1e5"}, "lies outside what the property model covers"},
        {{"props", "BICUBIC&HEOS::Water", "--P", "100", "--T", "20"}, "Unrecognized fluid 'BICUBIC&HEOS::Water'"},
        {{"props", "Water", "--T", "20"}, "--P (kPa) is required"},
        {{"props", "Water", "--P", "100"}, "one of --h, --T, --s, --x is required"},
        {{"props", "Water", "--P", "100", "--T", "20", "--x", "0.5"}, "only one of"},
        {{"props", "--P", "100", "--T", "20"}, "exactly one fluid"},
        {{"props", "Water", "--P", "100", "--h", "-9000"}, "CoolProp / Water cannot evaluate P = 100.0 kPa, h = -9000.0"},
        {{"props", "Air", "--P", "100", "--q", "1"}, "Unknown option --q"},
        {{"fluids", "extra"}, "takes no arguments"},
    };
    for (const auto& c : cases) {
        // Labels the row by its second argument, so each row needs at least two.
        SCOPED_TRACE(c.args[1]);
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The C++ runtime usually prints this word when an exception goes uncaught, so its absence
        // shows the error was reported in an orderly way.
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// CliFluids is an alias, so this test uses the same fixture but is reported under its own suite
// name.
TEST_F(CliFluids, ListsCoolPropFluidsSortedWithSodiumLast) {
    const CliRun r = run_cli({"fluids"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::vector<std::string> names;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    // Has to be an ASSERT, because back() and front() are undefined on an empty vector.
    ASSERT_GT(names.size(), 100u);
    // Sodium comes after names such as Water, so it stands outside the alphabetical order. Digits
    // sort before letters, which puts 1-Butene first.
    EXPECT_EQ(names.back(), "Sodium");
    EXPECT_EQ(names.front(), "1-Butene");
    for (const char* f : {"Water", "R134a", "CarbonDioxide", "Air"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;
    }
}

}  // namespace
