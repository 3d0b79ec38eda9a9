#pragma once
// Where a command's file output goes: "-" (or a name of standard output such
// as /dev/stdout) is standard output; an existing character device or named
// pipe (a terminal, /dev/null, a FIFO, /dev/stderr) is written as a stream;
// anything else is a regular file replaced atomically by the shared writer,
// which refuses folders, sockets and block devices.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale {
class Project;
}

namespace corvale::cli {

// "-", "/dev/stdout", "/dev/fd/1" and "/proc/self/fd/1": the report of a
// command that writes there moves to standard error.
bool is_stdout(const std::string& path);

// Refuses a destination that cannot be written (FileError) before a command
// does its long work: a target that is one of the `inputs` files (compared
// by device and inode, so links are caught), a special file other than a
// stream, a read-only file, a file of another user, a place whose nearest
// existing folder is not a writable folder. Standard output and streams are
// always fine; missing folders are created when the output is written.
void check_output(const std::string& path, const std::vector<std::string>& inputs = {});

// Writes `data` to `path`: standard output, a stream, or a file replaced in
// one step (see above).
void write_output(const std::string& path, std::string_view data);

// `text` with control characters shown escaped ("\n", "\x1b"), so names
// cannot break a text table's lines or drive the terminal.
std::string printable(const std::string& text);

// A message naming the first text of the project that cannot be written as
// UTF-8 (such a project cannot be reported or exported), or nothing.
std::optional<std::string> unencodable_text_message(const Project& project);

// One line redrawn in place on standard error (progress): each text
// overwrites the last, padded over what was longer, and wipe() clears it.
class TerminalLine {
public:
    void draw(const std::string& text);
    void wipe();

private:
    std::size_t width_ = 0;
};

}  // namespace corvale::cli
