// Hostile destinations and files: every command that writes refuses a
// folder, its own project file (also through links) and a read-only file,
// follows symbolic links, writes "-", /dev/stdout, devices and named pipes as
// streams, and exits with the documented code. Special files live in the
// scratch folder only; the device case is a link to /dev/null.

#include <gtest/gtest.h>

#include "cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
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

// Every command that reads a project FILE and writes a file, with FILE and
// the destination OUT.
std::vector<std::vector<std::string>> file_writers(const std::string& file, const std::string& out, bool with_render) {
    std::vector<std::vector<std::string>> list = {
        {"solve", file, "--csv", out},
        {"sweep", file, "--param", "Boiler:T_out_C", "--from", "400", "--to", "450", "--points", "2", "--no-progress",
         "--csv", out},
    };
    if (with_render) {
        list.push_back({"render", file, "-o", out, "--format", "png"});
        list.push_back({"diagram", file, "--kind", "Ts", "-o", out, "--format", "svg"});
    }
    return list;
}

TEST_F(CliHostile, FoldersAndSocketsAreRefusedUntouched) {
    fs::create_directories(path("folder"));
    fs::create_directories(path("real"));
    fs::create_symlink(path("real"), path("link-to-folder"));
    struct Case {
        const char* name;
        fs::file_type stays;
        const char* message;
    };
    const bool render = has_render();
    for (const Case& c : {Case{"folder", fs::file_type::directory, "is a folder"},
                          Case{"link-to-folder", fs::file_type::directory, "which is a folder"}}) {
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

TEST_F(CliHostile, AnOutputNeverReplacesItsOwnProjectFile) {
    ASSERT_EQ(run({"example", "T1", "-o", path("t1.crvl").string()}).code, 0);
    const std::string before = read_file(path("t1.crvl"));
    fs::create_symlink("t1.crvl", path("soft.crvl"));
    fs::create_hard_link(path("t1.crvl"), path("hard.crvl"));
    fs::create_directories(path("sub"));
    const bool render = has_render();
    const std::string file = path("t1.crvl").string();
    for (const std::string& out : {file, path("soft.crvl").string(), path("hard.crvl").string(),
                                   path("sub/../t1.crvl").string()}) {
        for (const auto& args : file_writers(file, out, render)) {
            const CliRun r = run(args);
            EXPECT_EQ(r.code, 2) << args[0] << " -> " << out << "\n" << r.err;
            EXPECT_NE(r.err.find("would overwrite the project file"), std::string::npos) << args[0] << "\n" << r.err;
            EXPECT_TRUE(read_file(path("t1.crvl")) == before) << args[0] << " -> " << out << ": the project was replaced";
        }
    }
    // Read through the link, the project is just as safe from the file it names.
    const CliRun r = run({"solve", path("soft.crvl").string(), "--csv", file});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(read_file(path("t1.crvl")) == before);
    EXPECT_TRUE(fs::is_symlink(path("soft.crvl")));
    EXPECT_EQ(fs::hard_link_count(path("t1.crvl")), 2u);
}

// Everything written to the named pipe `fd` (opened for reading before the
// writer `pid` started) until the writer closes it or ends without opening it.
std::string read_pipe_while_alive(int fd, pid_t pid) {
    std::string got;
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    EXPECT_GE(ended, 0);
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) break;
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) break;  // the writer closed its end
            continue;
        }
        if (fds[1].revents != 0) {  // ended: take what it left in the pipe
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
            break;
        }
    }
    ::close(ended);
    return got;
}

// Standard output by name, a device and a named pipe are written in place as
// streams: nothing is created or replaced beside them.
TEST_F(CliHostile, DevicesPipesAndStandardOutputByNameAreStreams) {
    const bool render = has_render();
    // The runner's standard output is a file: the output lands in it, after
    // nothing, and the solve report moves to standard error.
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        auto list = writers(name, render);
        if (std::string(name) != "/dev/stdout") list.resize(2);  // example and solve
        for (const auto& args : list) {
            const CliRun r = run(args);
            EXPECT_EQ(r.code, 0) << args[0] << " " << name << "\n" << r.err;
            EXPECT_FALSE(r.out.empty()) << args[0] << " " << name;
            EXPECT_EQ(r.out.find("Status:"), std::string::npos) << args[0] << " " << name;
        }
    }
    const CliRun s = run({"solve", "--example", "T1", "--csv", "/dev/stdout"});
    EXPECT_NE(s.err.find("Status:   Fully constrained"), std::string::npos) << s.err;
    EXPECT_EQ(s.out, run({"solve", "--example", "T1", "--csv", "-"}).out);

    fs::create_symlink("/dev/null", path("link-to-device"));
    for (const auto& args : writers(path("link-to-device").string(), render)) {
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(fs::status(path("link-to-device")).type(), fs::file_type::character) << args[0];
    }

    // A named pipe: the writer waits for its reader, which reads until the
    // writer closes its end.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink(path("pipe"), path("link-to-pipe"));
    for (const char* name : {"pipe", "link-to-pipe"}) {
        auto list = writers(path(name).string(), render);
        if (std::string(name) != "pipe") list.resize(2);
        for (const auto& args : list) {
            const int fd = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const pid_t pid = spawn(args);
            const std::string got = read_pipe_while_alive(fd, pid);
            ::close(fd);
            const CliRun r = wait(pid);
            EXPECT_EQ(r.code, 0) << args[0] << " " << name << "\n" << r.err;
            EXPECT_GT(got.size(), 100u) << args[0] << " " << name;
            EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);
        }
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".corvale_save_", 0), 0u) << e.path();
}

// As an editor: a read-only file is not replaced; a file of another user
// that the superuser replaces keeps its owner, group and mode.
TEST_F(CliHostile, ReadOnlyTargetsAreRefusedAndOwnersKept) {
    const bool render = has_render();
    for (const auto& args : writers(path("locked").string(), render)) {
        write("locked", "old");
        fs::permissions(path("locked"), fs::perms(0444), fs::perm_options::replace);
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 2) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("is read-only"), std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_EQ(read_file(path("locked")), "old") << args[0];
        EXPECT_EQ(fs::status(path("locked")).permissions() & fs::perms::all, fs::perms(0444)) << args[0];
        fs::permissions(path("locked"), fs::perms(0644), fs::perm_options::replace);
    }
    if (::geteuid() != 0) return;  // only the superuser may own another user's file here
    write("theirs", "old");
    ASSERT_EQ(::chown(path("theirs").c_str(), 4242, 4343), 0);
    fs::permissions(path("theirs"), fs::perms(0640), fs::perm_options::replace);
    const CliRun r = run({"example", "T1", "-o", path("theirs").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(path("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(read_file(path("theirs")), "old");
}

TEST_F(CliHostile, EveryWriterCreatesMissingFolders) {
    const bool render = has_render();
    int n = 0;
    for (const auto& args : writers(path("new/sub/out").string(), render)) {
        fs::remove_all(path("new"));
        const CliRun r = run(args);
        EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.err;
        EXPECT_TRUE(fs::is_regular_file(path("new/sub/out"))) << args[0];
        ++n;
    }
    EXPECT_GE(n, 3);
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

// Mixtures are refused at once, and alike by every command: CoolProp would
// work on one for minutes before failing.
TEST_F(CliHostile, MixtureFluidsAreRefusedAtOnceEverywhere) {
    ASSERT_EQ(run({"example", "T1", "-o", path("plant.crvl").string()}).code, 0);
    const std::string text = read_file(path("plant.crvl"));
    for (const char* fluid : {"Methane[0.2]&Ethane[0.2]&Propane[0.2]&Butane[0.2]&Pentane[0.2]", "R32&R125",
                              "Water[1.0]"}) {
        SCOPED_TRACE(fluid);
        std::string changed = text;
        const std::string from = "\"fluid\": \"Water\"";
        ASSERT_NE(changed.find(from), std::string::npos);
        changed.replace(changed.find(from), from.size(), std::string("\"fluid\": \"") + fluid + "\"");
        write("mixture.crvl", changed);
        const std::string file = path("mixture.crvl").string();
        struct Case {
            std::vector<std::string> args;
            int code;
        };
        for (const Case& c : {Case{{"check", file}, 1}, Case{{"solve", file}, 1},
                              Case{{"sweep", file, "--param", "Boiler:T_out_C", "--from", "400", "--to", "450",
                                    "--points", "2", "--no-progress"},
                                   1},
                              Case{{"props", fluid, "--P", "100", "--T", "20"}, 2}}) {
            const CliRun r = run(c.args);
            EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("pure fluids only"), std::string::npos) << c.args[0] << "\n" << r.out << r.err;
        }
    }
}

// A start outside the property model's range, or figures that need a state the
// model cannot give, are explained naming the stream; the raw texts stay in the issues.
TEST_F(CliHostile, PropertyFailuresNameTheStreamInTheProgramsWords) {
    ASSERT_EQ(run({"example", "F1", "-o", path("f1.crvl").string()}).code, 0);
    std::string text = read_file(path("f1.crvl"));
    const std::string from = "\"P_out_kPa\": 1200.0";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "\"P_out_kPa\": 5000000.0");
    write("high.crvl", text);
    const CliRun r = run({"solve", "--json", path("high.crvl").string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("\"message\": \"The starting estimate of stream 'State 2' has a pressure of 5e+06 kPa"),
              std::string::npos)
        << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("The initial guess lies outside the bounds"), std::string::npos) << "kept in the issues";

    // Every outlet at 0.06 kPa: the pipes' figures need states the property
    // model cannot give; the message names one, CoolProp's text stays in the issues.
    write("low.crvl", std::regex_replace(read_file(path("f1.crvl")), std::regex("\"P_out_kPa\": [0-9.]+"),
                                         "\"P_out_kPa\": 0.06"));
    const CliRun low = run({"solve", "--json", path("low.crvl").string()});
    EXPECT_EQ(low.code, 1) << low.err;
    EXPECT_NE(low.out.find("\"message\": \"The component results cannot be derived: the inputs lead to a state the "
                           "property model cannot evaluate: State 2 (Transfer Pump -> Main DN100)."),
              std::string::npos)
        << low.out.substr(0, 600);
    EXPECT_NE(low.out.find("\"Property model: unable to solve"), std::string::npos) << "kept in the issues";
}

TEST_F(CliHostile, OddNumbersAndLayoutsGetAWord) {
    // A subnormal bound is a finite number.
    const CliRun sub = run({"sweep", "--example", "T1", "--param", "Boiler:T_out_C", "--from", "1e-320", "--to",
                            "1e-320", "--points", "1", "--no-progress"});
    EXPECT_NE(sub.code, 2) << sub.err;
    EXPECT_EQ(sub.err.find("finite number"), std::string::npos) << sub.err;
    if (!has_render()) return;
    // Two pumps a million units apart would make a strip one pixel high.
    ASSERT_EQ(run({"example", "T1", "-o", path("t1.crvl").string()}).code, 0);
    std::string text = read_file(path("t1.crvl"));
    const std::string from = "\"x\": 350.0";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "\"x\": 1000000.0");
    write("wide.crvl", text);
    const CliRun r = run({"render", path("wide.crvl").string(), "-o", path("wide.png").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("strip in which nothing can be read"), std::string::npos) << r.err;
    const CliRun normal = run({"render", path("t1.crvl").string(), "-o", path("t1.png").string()});
    EXPECT_TRUE(normal.err.empty()) << normal.err;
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
