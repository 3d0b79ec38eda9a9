/*
 * Runs the command-line program for a test and collects its exit code and output. SetUp makes a
 * scratch folder, spawn_to starts the program with its output going to files there, and wait reaps
 * it, reads those files and removes them. The files have fixed names, so runs within one test must
 * not overlap. Terminal supplies a pseudo-terminal whose slave path can be passed to spawn_to as
 * standard error.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace corvale::cli_test {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened adds nothing, so the result is an empty string, not an error.
    text << in.rdbuf();
    return text.str();
}

void CliTest::SetUp() {
    std::random_device random;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and random number keep test processes running side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() /
          ("corvale_cli_" + std::string(info->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(random()));
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void CliTest::TearDown() { fs::remove_all(dir); }

void CliTest::write(const std::string& name, const std::string& text) const {
    std::ofstream out(dir / name, std::ios::binary);
    out << text;
}

pid_t CliTest::spawn(const std::vector<std::string>& args, const std::vector<std::string>& unset_env) const {
    return spawn_to(args, dir / "stderr", unset_env);
}

pid_t CliTest::spawn_to(const std::vector<std::string>& args, const fs::path& stderr_path,
                        const std::vector<std::string>& unset_env) const {
    std::vector<std::string> argv{CORVALE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw_argv;
    // These pointers borrow the strings in argv, so argv must not change from here until the
    // program has started.
    for (const auto& a : argv) raw_argv.push_back(const_cast<char*>(a.c_str()));
    raw_argv.push_back(nullptr);

    std::vector<char*> raw_env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(unset_env.begin(), unset_env.end(), name) == unset_env.end()) raw_env.push_back(*e);
    }
    raw_env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so SIGINT is reset explicitly; the set takes
    // effect only with the flag below.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, raw_argv[0], &actions, &attributes, raw_argv.data(), raw_env.data());
    // posix_spawn returns the error number itself, not through errno. The check is non-fatal, so
    // the cleanup below still runs.
    EXPECT_EQ(rc, 0) << "could not start " << CORVALE_CLI_PATH << ": " << std::strerror(rc);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

CliRun CliTest::wait(pid_t pid) const {
    CliRun r;
    int status = 0;
    // The test on pid matters: waitpid with -1 would reap any child. A program killed by SIGINT
    // (2) gives 130.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(dir / "stdout");
    // After spawn_to with another error path this file does not exist, and err stays empty.
    r.err = read_file(dir / "stderr");
    fs::remove(dir / "stdout");
    fs::remove(dir / "stderr");
    return r;
}

CliRun CliTest::run(const std::vector<std::string>& args, const std::vector<std::string>& unset_env) const {
    return wait(spawn(args, unset_env));
}

Terminal::Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
}

Terminal::~Terminal() {
    if (master >= 0) ::close(master);
}

fs::path Terminal::slave() const { return ::ptsname(master); }

bool Terminal::read_until(const std::function<bool(const std::string&)>& done) {
    char buffer[4096];
    // Tested before reading, so text kept in seen from an earlier call can satisfy done without
    // blocking.
    while (!done(seen)) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux, reading the master fails once the last slave end is closed, so an error here
        // also means the end of output.
        if (n <= 0) return done(seen);
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace corvale::cli_test
