/*
 * Checks where a command's output may go and then writes it there. check_output is meant to run
 * before the long work and write_output after it; both sort a path the same way, first as a
 * descriptor name, then as an existing device or pipe, then as a regular file, so a change to that
 * order has to be made in both. Failures in either are thrown as FileError. The remaining
 * functions prepare text for people: escaping control characters, describing unencodable text and
 * redrawing a progress line.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <iostream>

#include "core/common/errors.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale::cli {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The open descriptor a name stands for: "-" and /dev/stdout are 1,
// /dev/stderr is 2, /dev/fd/N and /proc/self/fd/N are N. Written through the
// descriptor itself, so a redirection to a file is appended to, never replaced.
std::optional<int> named_descriptor(const std::string& path) {
    if (path == "-" || path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string digits = path.substr(prefix.size());
        // The limit of six digits keeps std::stoi within the range of int. "/dev/fd/3" gives 3,
        // while "/dev/fd/" and "/dev/fd/3x" give nothing and are then handled as ordinary paths.
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoi(digits);
    }
    return std::nullopt;
}

bool is_stream(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }

void require_open(int fd, const std::string& path) {
    // F_GETFD only queries the descriptor, so an unopened number is detected before any byte is
    // written.
    if (::fcntl(fd, F_GETFD) == -1)
        throw FileError(quoted(path) + " names descriptor " + std::to_string(fd) +
                        ", which this program was not given open; nothing was written.");
}

// write() may accept fewer bytes than it was offered, so the loop resumes at `done`: if the first
// call takes 4 of 10 bytes, the next offers 6 from offset 4. An interrupted call is simply
// repeated, and empty data makes no call.
void write_all(int fd, std::string_view data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw FileError("The program reading " + quoted(path) + " stopped reading.");
            throw FileError("Cannot write to " + quoted(path) + ": " + std::strerror(errno) + ".");
        }
        done += static_cast<std::size_t>(n);
    }
}

// A terminal, /dev/null or a named pipe: opened (never created or truncated)
// and written in order. A pipe that nobody reads yet is waited for, with a word.
void write_stream(const std::string& path, bool fifo, std::string_view data) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is reported, not fatal
    // With O_NONBLOCK, opening a pipe that has no reader fails at once with ENXIO instead of
    // hanging, which gives the chance to print the notice. The second open leaves the flag out and
    // blocks until a reader arrives. O_NOCTTY stops a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO && fifo) {
        std::cerr << "corvale: waiting for a program to read the named pipe " << quoted(path) << "\n" << std::flush;
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) throw FileError("Cannot open " + quoted(path) + " for writing: " + std::strerror(errno) + ".");
    // Back to blocking mode: otherwise a full pipe would make write() fail with EAGAIN, which
    // write_all reports as an error instead of waiting.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    try {
        write_all(fd, data, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A close can report a write error that came late, so its result counts as part of the output.
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError("Cannot write to " + quoted(path) + ": " + std::strerror(errno) + ".");
}

}  // namespace

bool is_stdout(const std::string& path) { return named_descriptor(path) == 1; }

void check_output(const std::string& path, const std::vector<std::string>& inputs) {
    if (const auto fd = named_descriptor(path)) {
        require_open(*fd, path);
        return;
    }
    struct stat out {};
    const bool exists = ::stat(path.c_str(), &out) == 0;
    if (exists) {
        for (const auto& input : inputs) {
            struct stat in {};
            // Inode numbers are unique only within one device, so both values must match. An input
            // that cannot be looked up is skipped.
            if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                throw FileError(quoted(path) + " is the project file " + quoted(input) +
                                " that this command reads (the same file" +
                                (path == input ? std::string() : std::string(", reached through a link")) +
                                "); writing there would overwrite the project file, so nothing was written. Choose "
                                "another output.");
        }
        // Streams are opened in place, so the folder checks below do not apply to them.
        if (is_stream(out)) return;
    }
    // Folders, sockets, read-only files and files of another user are refused here.
    const fs::path target = resolve_write_target(path);
    std::error_code ec;
    fs::path folder = target.parent_path();
    // Climbs to the nearest entry that exists: for "out/a/b.png" with only "out" present, the
    // folder goes from "out/a" to "out". symlink_status also stops at a dangling link, which then
    // fails the folder test. The root comparison ends the loop, because the parent of "/" is "/"
    // again.
    while (!folder.empty() && !fs::exists(fs::symlink_status(folder, ec)) && folder != folder.root_path())
        folder = folder.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec))
        throw FileError(quoted(path) + " cannot be written: " + quoted(folder.string()) +
                        " is not a folder, so nothing was written.");
    // Creating an entry in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw FileError(quoted(path) + " cannot be written: the folder " + quoted(folder.string()) +
                        " is not writable (" + std::strerror(errno) + "), so nothing was written.");
}

void write_output(const std::string& path, std::string_view data) {
    if (const auto fd = named_descriptor(path)) {
        if (*fd == 1) {
            // Going through std::cout keeps the data in order behind text already buffered there,
            // and the flush brings a failure to light now.
            std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
            std::cout.flush();
            if (!std::cout) throw FileError("Cannot write to standard output.");
            return;
        }
        require_open(*fd, path);
        // write_all bypasses the C++ streams, so buffered text is pushed out first to keep the
        // order when both lead to the same place.
        std::cout.flush();
        std::cerr.flush();
        write_all(*fd, data, path);
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && is_stream(st)) {
        write_stream(path, S_ISFIFO(st.st_mode), data);
        return;
    }
    write_file_atomically(path, data);
}

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 text would be negative and look like
        // control characters. As unsigned values they are 0x80 or more and pass through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char buf[8];
            // The escape takes four characters and a terminator, so byte 0x1b becomes "\x1b" and
            // fits the buffer.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::optional<std::string> unencodable_text_message(const Project& project) {
    const auto bad = unencodable_texts(project);
    if (bad.empty()) return std::nullopt;
    return bad.front() + " is not valid text (it cannot be written as UTF-8, e.g. a lone \\ud800 escape); correct "
                         "it in the project file.";
}

void TerminalLine::draw(const std::string& text) {
    // The leading carriage return is counted in the width throughout. After "solving 10" the width
    // is 11; "done" then makes 5, so 6 spaces cover the remainder. Lengths are bytes, not screen
    // columns.
    std::string padded = "\r" + text;
    if (padded.size() < width_) padded += std::string(width_ - padded.size(), ' ');
    width_ = std::max(width_, padded.size());
    std::cerr << padded << std::flush;
}

void TerminalLine::wipe() {
    // A zero width means nothing is on the line, so calling this without a draw, or twice, prints
    // nothing.
    if (width_ > 0) std::cerr << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    width_ = 0;
}

}  // namespace corvale::cli
