// Hostile destinations and files: every command that writes refuses what is
// not a regular file, follows symbolic links, writes "-" to standard output,
// and exits with the documented code. Special files live in the scratch
// folder only; the device case is a link to /dev/null that must not be opened.

#include <gtest/gtest.h>

#include "cli_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvale::cli_test::CliRun;
using corvale::cli_test::read_file;

class CliHostile : public corvale::cli_test::CliTest {
protected:
    bool has_render() const { return run({"render", "--help"}).code == 0; }
};

// The command line for each writing command with its destination.
std::vector<std::vector<std::string>> writers(const std::string& out, bool with_render) {
    std::vector<std::vector<std::string>> list = {
        {"example", "T1", "-o", out},
        {"solve", "--example", "T1", "--csv", out},
        {"sweep", "--example", "T1", "--param", "Boiler:T_out_C", "--from", "400", "--to", "450", "--points", "2",
         "--no-progress", "--csv", out},
    };
    if (with_render) list.push_back({"render", "--example", "T1", "-o", out, "--format", "png"});
    return list;
}

TEST_F(CliHostile, SpecialDestinationsAreRefusedUntouched) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_directories(path("folder"));
    fs::create_symlink(path("pipe"), path("link-to-pipe"));
    fs::create_symlink("/dev/null", path("link-to-device"));
    struct Case {
        const char* name;
        fs::file_type stays;
        const char* message;
    };
    const bool render = has_render();
    for (const Case& c : {Case{"pipe", fs::file_type::fifo, "is a named pipe (FIFO)"},
                          Case{"folder", fs::file_type::directory, "is a folder"},
                          Case{"link-to-pipe", fs::file_type::fifo, "which is a named pipe (FIFO)"},
                          Case{"link-to-device", fs::file_type::character, "which is a character device"}}) {
        for (const auto& args : writers(path(c.name).string(), render)) {
            const CliRun r = run(args);
            EXPECT_EQ(r.code, 2) << args[0] << " " << c.name << "\n" << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << args[0] << " " << c.name << "\n" << r.err;
            EXPECT_NE(r.err.find(path(c.name).string()), std::string::npos) << args[0] << "\n" << r.err;
            EXPECT_EQ(fs::status(path(c.name)).type(), c.stays) << args[0] << " " << c.name;
        }
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".corvale_save_", 0), 0u) << e.path();
}

TEST_F(CliHostile, ALinkIsFollowedAndItsTargetReplaced) {
    const bool render = has_render();
    for (const auto& args : writers(path("link").string(), render)) {
        fs::remove(path("link"));
        fs::create_directories(path("real"));
        write("real/out", "old");
        fs::create_symlink("real/out", path("link"));
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.err;
        EXPECT_TRUE(fs::is_symlink(path("link"))) << args[0];
        EXPECT_NE(read_file(path("real/out")), "old") << args[0];
    }
}

TEST_F(CliHostile, DashWritesToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string starts;
    };
    std::vector<Case> cases = {
        {{"example", "T1", "-o", "-"}, "{\n  \"schema_version\": 2"},
        {{"solve", "--example", "T1", "--csv", "-"}, ""},
        {{"sweep", "--example", "T1", "--param", "Boiler:T_out_C", "--from", "400", "--to", "450", "--points", "2",
          "--no-progress", "--csv", "-"},
         ""},
    };
    if (has_render()) cases.push_back({{"render", "--example", "T1", "-o", "-"}, "\x89PNG"});
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0] << "\n" << r.err;
        EXPECT_FALSE(r.out.empty()) << c.args[0];
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.args[0] << "\n" << r.out.substr(0, 80);
        EXPECT_FALSE(fs::exists(path("-"))) << c.args[0];
    }
    // With the CSV on standard output, the solve report moves to standard error.
    const CliRun s = run({"solve", "--example", "T1", "--csv", "-"});
    EXPECT_EQ(s.out.find("Status:"), std::string::npos);
    EXPECT_NE(s.err.find("Status:   Fully constrained"), std::string::npos);
}

TEST_F(CliHostile, UnreadableProjectFilesExitTwoEverywhere) {
    write("broken.crvl", "{\"title\": ");
    write("binary.crvl", std::string("\x00\xff\xfe garbage", 11));
    ASSERT_EQ(::mkfifo(path("pipe.crvl").c_str(), 0600), 0);
    fs::create_directories(path("folder.crvl"));
    for (const char* name : {"broken.crvl", "binary.crvl", "pipe.crvl", "folder.crvl", "missing.crvl"}) {
        const std::string file = path(name).string();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"check", file}, {"solve", file},
              {"sweep", file, "--list"}}) {
            const CliRun r = run(args);
            EXPECT_EQ(r.code, 2) << args[0] << " " << name << "\n" << r.err;
            EXPECT_TRUE(r.out.empty()) << args[0] << " " << name << "\n" << r.out;
        }
    }
    // A JSON file with a structural fault is a problem found, not unusable input.
    write("fault.crvl", "{\"title\": 5}");
    const CliRun c = run({"check", path("fault.crvl").string()});
    EXPECT_EQ(c.code, 1) << c.err;
    EXPECT_NE(c.out.find("Project title and notes must be text."), std::string::npos) << c.out;
}

TEST_F(CliHostile, BackendPrefixesAreUnknownFluidsAndCoolPropStaysQuiet) {
    // HOME points into the scratch folder so anything CoolProp stored there would show.
    const fs::path home = path("home");
    fs::create_directories(home);
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(run({"example", "T1", "-o", path("plant.crvl").string()}).code, 0);
    const std::string text = read_file(path("plant.crvl"));
    for (const char* fluid : {"BICUBIC&HEOS::Water", "REFPROP::Water", "INCOMP::MEG-30"}) {
        const CliRun p = run({"props", fluid, "--P", "100", "--T", "20"});
        EXPECT_EQ(p.code, 2) << fluid;
        EXPECT_TRUE(p.out.empty()) << fluid << ": " << p.out;
        EXPECT_NE(p.err.find(std::string("Unrecognized fluid '") + fluid + "'"), std::string::npos) << p.err;

        std::string changed = text;
        const std::string from = "\"fluid\": \"Water\"";
        ASSERT_NE(changed.find(from), std::string::npos);
        changed.replace(changed.find(from), from.size(), std::string("\"fluid\": \"") + fluid + "\"");
        write("hostile.crvl", changed);
        const CliRun s = run({"solve", "--json", path("hostile.crvl").string()});
        EXPECT_EQ(s.code, 1) << fluid << s.err;
        EXPECT_EQ(s.out.rfind("{", 0), 0u) << fluid << ": standard output must stay JSON\n" << s.out.substr(0, 200);
        EXPECT_NE(s.out.find("Unrecognized fluid"), std::string::npos) << s.out.substr(0, 400);
        // Figures a failed solve does not have print as "-", never nan or inf.
        const CliRun t = run({"solve", path("hostile.crvl").string()});
        EXPECT_EQ(t.code, 1);
        for (const char* word : {"nan", "inf"})
            EXPECT_EQ(t.out.find(word), std::string::npos) << word << " in\n" << t.out;
    }
    if (old_home) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
    EXPECT_TRUE(fs::is_empty(home)) << "nothing is written to the user's home";
}

// The T1 example with its first component's name replaced by `json_name`
// (a JSON string literal body, escapes allowed).
std::string renamed_t1(const std::string& t1_text, const std::string& json_name) {
    const std::string from = "\"name\": \"Boiler\"";
    std::string text = t1_text;
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "\"name\": \"" + json_name + "\"");
    return text;
}

TEST_F(CliHostile, TextsThatCannotBeEncodedAreRefusedWhereTheyEnter) {
    ASSERT_EQ(run({"example", "T1", "-o", path("t1.crvl").string()}).code, 0);
    const std::string t1 = read_file(path("t1.crvl"));
    ASSERT_NE(renamed_t1(t1, "X"), t1);
    write("surrogate.crvl", renamed_t1(t1, "\\ud800"));
    const std::string file = path("surrogate.crvl").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
        bool on_stderr;
    };
    const std::vector<Case> cases = {
        {{"check", file}, 1, "Component 1 name is not valid text", false},
        {{"solve", file}, 2, "Component 1 name is not valid text", true},
        {{"solve", "--json", file, "--csv", path("r.csv").string()}, 2, "Component 1 name is not valid text", true},
        {{"sweep", file, "--list"}, 2, "Component 1 name is not valid text", true},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.err;
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(c.message), std::string::npos) << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(path("r.csv")));
}

TEST_F(CliHostile, FormulaAndControlCharacterNamesStayHarmless) {
    ASSERT_EQ(run({"example", "T1", "-o", path("t1.crvl").string()}).code, 0);
    const std::string t1 = read_file(path("t1.crvl"));
    for (const std::string& name : {std::string("=HYPERLINK(\\\"http://x\\\")"), std::string("+1+A1"),
                                    std::string("-2-B1"), std::string("@SUM(A1)")}) {
        write("formula.crvl", renamed_t1(t1, name));
        const CliRun r = run({"solve", path("formula.crvl").string(), "--csv", path("r.csv").string()});
        ASSERT_EQ(r.code, 0) << name << r.err;
        const std::string csv = read_file(path("r.csv"));
        // Every cell holding the name starts with an apostrophe, so no spreadsheet runs it.
        const std::string shown = name.substr(0, 1) == "=" ? "\"'=HYPERLINK(" : "'" + name;
        EXPECT_NE(csv.find("," + shown), std::string::npos) << name << "\n" << csv;
        EXPECT_EQ(csv.find(',' + name.substr(0, 3)), std::string::npos) << name << "\n" << csv;
        EXPECT_NE(csv.find(",-"), std::string::npos) << "negative numbers stay numbers";
    }
    write("control.crvl", renamed_t1(t1, "Boi\\nler\\u001b[31m"));
    const CliRun plain = run({"solve", path("t1.crvl").string()});
    const CliRun r = run({"solve", path("control.crvl").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(plain.out.begin(), plain.out.end(), '\n'));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("Boi\\nler\\x1b[31m"), std::string::npos) << r.out;
}

}  // namespace
