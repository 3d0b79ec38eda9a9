// `corvale render`, run as a user runs it, without a display.

#include <gtest/gtest.h>

#include <ostream>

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

// Runs the tool with no display and no platform chosen: the command must
// pick the offscreen platform itself.
class RenderCli : public corvale::cli_test::CliTest {
protected:
    // This override replaces the base fixture's SetUp, so the base version has to be called by
    // hand before anything here runs the tool.
    void SetUp() override {
        CliTest::SetUp();
        // The command exists only in builds with the Qt user interface.
        static const bool available = run_cli({"render", "--help"}).code == 0;
        // The probe result is a function-local static, so `render --help` runs once per test
        // process and later tests reuse the answer. Skipping inside SetUp keeps GoogleTest from
        // entering the test body, and the fixtures derived from this one inherit that.
        if (!available) GTEST_SKIP() << "corvale was built without the user interface";
    }
    // The names are the variables through which Qt is told its platform and a program finds an X11
    // or Wayland display. The tests of this fixture and of those derived from it go through here
    // and not through run(), so a developer's desktop session cannot change their result.
    CliRun run_cli(const std::vector<std::string>& args) const {
        return run(args, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    }
};

// The two halves differ on purpose: one uses `-o` and a lower-case extension, the other `--output`
// and an upper-case one, so both spellings of the option and the case of the extension are
// covered.
TEST_F(RenderCli, ExampleToPngAndSvg) {
    const fs::path png = dir / "t4.png";
    const CliRun a = run_cli({"render", "--example", "T4", "-o", png.string()});
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.err, "");
    const std::string bytes = read_file(png);
    // An assertion, because comparing the signature of an empty or stunted file would say nothing
    // more.
    ASSERT_GT(bytes.size(), 1000u);
    // The PNG signature is 8 bytes: 0x89, the three letters, CR, LF, 0x1A, LF. The hex escape
    // stops before the P because P is no hex digit.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    const fs::path svg = dir / "c2.SVG";
    const CliRun b = run_cli({"render", "--example", "C2", "--output", svg.string()});
    EXPECT_EQ(b.code, 0) << b.err;
    const std::string text = read_file(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // Finding the stream name as plain characters shows that the labels reach the SVG as text and
    // not as outlines.
    EXPECT_NE(text.find("State 7"), std::string::npos);
}

TEST_F(RenderCli, ValuesPutTheSolvedFiguresUnderEachStreamName) {
    const fs::path svg = dir / "t1.svg";
    // The title has a space in it and still arrives as a single argument, because the arguments
    // are handed over as a list.
    const CliRun r = run_cli({"render", "--example", "T1", "-o", svg.string(), "--values", "--title", "T1 solved"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string text = read_file(svg);
    // State 1 leaves the boiler at 8 MPa and 480 degC: h = 3349.65 kJ/kg.
    EXPECT_NE(text.find("P 8000 kPa"), std::string::npos);
    EXPECT_NE(text.find("h 3349.65 kJ/kg"), std::string::npos);
    EXPECT_NE(text.find("T1 solved"), std::string::npos);
    // A second picture of the same example without `--values` is the control: the unit must be
    // missing there, which ties the figures above to the option.
    const fs::path plain = dir / "t1-plain.svg";
    // An assertion, since a picture that was never written would hold no "kJ/kg" either.
    ASSERT_EQ(run_cli({"render", "--example", "T1", "-o", plain.string()}).code, 0);
    EXPECT_EQ(read_file(plain).find("kJ/kg"), std::string::npos);
}

// The other tests name examples by a code such as T4; `--example` has to accept a word as well.
TEST_F(RenderCli, SamplesAreKnownByTheirShortNames) {
    const fs::path png = dir / "rankine.png";
    const CliRun r = run_cli({"render", "--example", "rankine", "-o", png.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(png));
}

// One refused command line. The arguments leave out the subcommand, which the test puts in front,
// and `message` is a fragment that must occur somewhere on standard error.
struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "OUT" is replaced by the output path
    const char* message;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }

// Mixing in WithParamInterface adds the parameter while keeping RenderCli's environment and its
// skip when the command is not there.
class RenderCliUsage : public RenderCli, public ::testing::WithParamInterface<BadCase> {};

TEST_P(RenderCliUsage, RefusesWithExitTwoAndKeepsAnExistingPicture) {
    // The file exists before the run, so a command that opens its output before checking its
    // arguments would be caught by the changed content.
    const fs::path out = dir / "keep.png";
    { std::ofstream(out) << "previous picture"; }
    std::vector<std::string> args{"render"};
    // The table is built before the fixture has a `dir`, so it holds the placeholder and the real
    // path goes in here. The match is on the whole argument: "picture.jpg" passes through as it
    // is.
    for (const std::string& a : GetParam().args) args.push_back(a == "OUT" ? out.string() : a);
    const CliRun r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), "previous picture");
}

// The lambda turns each case's name into the suffix of its test name, so the names must be unique
// and made of letters and digits. A new refusal needs just one more row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCliUsage,
    ::testing::Values(BadCase{"NoInput", {"-o", "OUT"}, "give either one project FILE or --example ID"},
                      BadCase{"FileAndExample", {"a.crvl", "--example", "T1", "-o", "OUT"}, "give either one"},
                      BadCase{"UnknownExample", {"--example", "T99", "-o", "OUT"}, "unknown example 'T99'"},
                      BadCase{"NoOutput", {"--example", "T1"}, "name the picture to write"},
                      BadCase{"WrongExtension", {"--example", "T1", "-o", "picture.jpg"}, "must end in .png or .svg"},
                      BadCase{"ScaleTooLarge", {"--example", "T1", "-o", "OUT", "--scale", "50"}, "--scale"},
                      BadCase{"MissingFile", {"/nonexistent/plant.crvl", "-o", "OUT"}, "cannot open"},
                      BadCase{"UnknownOption", {"--example", "T1", "-o", "OUT", "--colour", "red"}, "colour"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The text stops inside an open array, so it is not valid JSON. The user gets the same "cannot
// open" as for a file that is not there, and unlike the table test above no picture exists
// beforehand, so none may appear.
TEST_F(RenderCli, BrokenProjectFileIsRefusedWithoutWritingAPicture) {
    const fs::path project = dir / "broken.crvl";
    { std::ofstream(project) << "{ \"components\": [ "; }
    const fs::path out = dir / "broken.png";
    const CliRun r = run_cli({"render", project.string(), "-o", out.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// Replaces the first occurrence of `from` in `text`.
void replace_first(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // A fatal assertion leaves this helper but not the test that called it, and it compiles here
    // because the function returns void.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST_F(RenderCli, DamagedProjectFileIsDrawnWithItsFallbacks) {
    // A stream naming a port its kind lacks, a stream to a component that is
    // not there and two components on top of each other: drawn, not refused.
    const fs::path project = dir / "damaged.crvl";
    // A project saved by the tool itself is the starting point, so the edits below are the damage
    // under test.
    const CliRun saved = run_cli({"example", "T4", "-o", project.string()});
    ASSERT_EQ(saved.code, 0) << saved.err;
    std::string text = read_file(project);
    replace_first(text, "\"from_port\": 0", "\"from_port\": 5");
    // The first port was changed to 5 just above, so this search for port 0 lands on a later one,
    // and the missing component goes to a different place from the bad port. If either search
    // finds nothing, the result is npos and the next line stops the test.
    const auto second = text.find("\"to_component\": \"", text.find("\"from_port\": 0"));
    ASSERT_NE(second, std::string::npos);
    // The span replaced is the key, the opening quote, "cmp_" and ten id characters: 21 + 10 = 31,
    // the length of the new text. The closing quote stays where it was and the JSON remains valid.
    text.replace(second, std::string("\"to_component\": \"cmp_").size() + 10,
                 "\"to_component\": \"cmp_0000000000");
    replace_first(text, "\"x\": 350.0", "\"x\": 140.0");
    { std::ofstream(project, std::ios::binary | std::ios::trunc) << text; }

    const fs::path out = dir / "damaged.png";
    const CliRun r = run_cli({"render", project.string(), "-o", out.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(out).substr(0, 4), "\x89PNG");
}

TEST_F(RenderCli, UnwritableOutputIsReported) {
    // A parent that is a regular file: the folder cannot be created.
    std::ofstream(dir / "file") << "x";
    // The path goes through "file" as if it were a folder, which fails for every user, root
    // included, where a permission bit would not stop root.
    const CliRun r = run_cli({"render", "--example", "T1", "-o", (dir / "file" / "out.png").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Gives the `diagram` tests a suite name of their own while keeping the environment and the skip,
// whose probe is still `render --help`.
class DiagramCli : public RenderCli {};

TEST_F(DiagramCli, EveryKindIsDrawnToPngAndSvgAndBadInputIsRefused) {
    // The kind goes into the file name, so each picture is checked on its own and not one left by
    // the round before.
    for (const char* kind : {"Ts", "Pv", "Ph", "Hs"}) {
        const fs::path png = dir / (std::string("t1_") + kind + ".png");
        const CliRun r = run_cli({"diagram", "--example", "T1", "--kind", kind, "-o", png.string()});
        EXPECT_EQ(r.code, 0) << kind << r.err;
        EXPECT_EQ(read_file(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << kind;
    }
    const fs::path svg = dir / "c2.svg";
    const CliRun two = run_cli({"diagram", "--example", "C2", "--kind", "Ph", "-o", svg.string()});
    EXPECT_EQ(two.code, 0) << two.err;
    const std::string text = read_file(svg);
    EXPECT_NE(text.find("P-h Diagram"), std::string::npos);
    EXPECT_NE(text.find("R134a"), std::string::npos);  // the second loop's legend

    // In order: a kind that does not exist, no output, an extension that is not accepted and an
    // unknown example.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"diagram", "--example", "T1", "--kind", "Tv", "-o", (dir / "x.png").string()},
             {"diagram", "--example", "T1", "--kind", "Ts"},
             {"diagram", "--example", "T1", "--kind", "Ts", "-o", (dir / "x.jpg").string()},
             {"diagram", "--example", "Z9", "--kind", "Ts", "-o", (dir / "x.png").string()}}) {
        const CliRun r = run_cli(bad);
        EXPECT_EQ(r.code, 2) << r.err;
        // No successful run above writes x.png, so its presence could come from a refused command
        // alone.
        EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
}

}  // namespace
