#pragma once
// Where a command's file output goes: "-" is standard output, anything else
// a file replaced atomically (special files and links handled by the shared
// writer, which refuses anything but a regular file).

#include <optional>
#include <string>
#include <string_view>

namespace corvale {
class Project;
}

namespace corvale::cli {

inline bool is_stdout(const std::string& path) { return path == "-"; }

// Refuses a destination that cannot be written (FileError) before a command
// does its long work; "-" is always fine.
void check_output(const std::string& path);

// Writes `data` to `path`, or to standard output when `path` is "-".
void write_output(const std::string& path, std::string_view data);

// `text` with control characters shown escaped ("\n", "\x1b"), so names
// cannot break a text table's lines or drive the terminal.
std::string printable(const std::string& text);

// A message naming the first text of the project that cannot be written as
// UTF-8 (such a project cannot be reported or exported), or nothing.
std::optional<std::string> unencodable_text_message(const Project& project);

}  // namespace corvale::cli
