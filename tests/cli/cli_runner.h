#pragma once
// Runs the built `corvale` program as a user runs it: without a shell, with
// standard output and error captured in files of a per-test scratch folder
// (so large outputs cannot block), and Ctrl-C left at its default action even
// when the test runner ignores it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvale::cli_test {

namespace fs = std::filesystem;

struct CliRun {
    int code = -1;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path);

// A pseudo-terminal for a program's standard error, so that it draws its
// progress there; a test reads what was drawn to know how far it got.
struct Terminal {
    int master = -1;
    std::string seen;  // everything written to the terminal so far

    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    fs::path slave() const;
    // Reads the terminal until `done(seen)` holds or the program has closed it.
    bool read_until(const std::function<bool(const std::string&)>& done);
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // `corvale ARGS...`; `unset_env` names environment variables the
    // program must not see.
    CliRun run(const std::vector<std::string>& args, const std::vector<std::string>& unset_env = {}) const;
    // Starts `corvale ARGS...` and returns at once; finish with wait().
    pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& unset_env = {}) const;
    // The same with standard error going to `stderr_path` (a file or a terminal).
    pid_t spawn_to(const std::vector<std::string>& args, const fs::path& stderr_path,
                   const std::vector<std::string>& unset_env = {}) const;
    CliRun wait(pid_t pid) const;

    fs::path path(const std::string& name) const { return dir / name; }
    void write(const std::string& name, const std::string& text) const;

    fs::path dir;  // empty scratch folder, removed after the test
};

}  // namespace corvale::cli_test
