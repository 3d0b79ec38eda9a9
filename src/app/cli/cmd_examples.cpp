/*
 * Prints the built-in projects as a table on standard output, the verified examples first and the
 * samples after them, using one padding helper for the heading and the rows so that the columns
 * line up.
 */
#include <iostream>

#include "command.h"
#include "core/model/examples.h"

namespace corvale::cli {
namespace {

std::string padded(const std::string& text, std::size_t width) {
    // "T1" at width 15 gets 13 spaces. Text that fills or exceeds the width gets one space
    // instead, which keeps the columns apart and stops the unsigned subtraction from wrapping
    // round. Length is counted in bytes.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

const CommandRegistrar registrar{Command{
    "examples", "List the built-in example projects.",
    "Usage: corvale examples\n\n"
    "Lists the built-in example projects: the verified examples (ids T1 ... C2) with\n"
    "their categories and titles, then the introductory samples under their short\n"
    "names. Write one with 'corvale example ID -o FILE'.\n",
    [](const std::vector<std::string>& args) {
        if (!args.empty()) {
            std::cerr << "corvale examples: takes no arguments.\n";
            return kExitUsage;
        }
        std::cout << padded("ID", 15) << padded("Category", 28) << "Title\n";
        for (const auto& e : examples::EXAMPLES)
            std::cout << padded(e.example_id, 15) << padded(e.category, 28) << e.title << "\n";
        for (const auto& s : examples::samples())
            std::cout << padded(s.sample_id, 15) << padded("Samples", 28) << s.menu_title << "\n";
        return kExitOk;
    }}};

}  // namespace
}  // namespace corvale::cli
