#pragma once
// Sub-command registry of the `corvale` tool. Each cmd_*.cpp file registers
// its command with a static CommandRegistrar; main() dispatches on the first
// argument. A command returns the process exit code and reports failures on
// standard error; exceptions that escape are caught by main().

#include <functional>
#include <string>
#include <vector>

namespace corvale::cli {

struct Command {
    std::string name;     // "solve"
    std::string summary;  // one line for `corvale --help`
    std::string usage;    // full help text printed by `corvale NAME --help`
    std::function<int(const std::vector<std::string>& args)> run;  // args after NAME
};

void register_command(Command command);
const std::vector<Command>& commands();  // sorted by name

struct CommandRegistrar {
    explicit CommandRegistrar(Command command) { register_command(std::move(command)); }
};

// Exit codes shared by all commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblem = 1;   // ran, but the answer is "no" (problems found, not solved...)
inline constexpr int kExitUsage = 2;     // unusable input or command line

}  // namespace corvale::cli
