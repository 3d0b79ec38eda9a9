// File access of the project files: a bounded whole-file read and the
// atomic replace used by every save.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fstream>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "core/common/errors.h"
#include "core/model/project_file.h"

namespace corvale {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
    std::string out = "'";
    out += path.string();
    out += '\'';
    return out;
}

// Seeded again in a forked child, so processes that share a parent's state
// never walk the same sequence of names.
std::string random_part() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
#ifndef _WIN32
    thread_local pid_t seeded_in = ::getpid();
    if (seeded_in != ::getpid()) {
        seeded_in = ::getpid();
        engine.seed(std::random_device{}() ^ (static_cast<std::uint64_t>(seeded_in) << 32));
    }
#endif
    static const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(chars[engine() % 37]);
    return out;
}

// Thin platform layer: exclusive owner-only creation, flush to disk and the
// atomic replace.
#ifdef _WIN32
int open_exclusive(const fs::path& p) {
    int fd = -1;
    _wsopen_s(&fd, p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
              _S_IREAD | _S_IWRITE);
    return fd;
}
long write_some(int fd, const char* data, std::size_t n) {
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int flush_to_disk(int fd) { return ::_commit(fd); }
int close_fd_raw(int fd) { return ::_close(fd); }
int remove_file(const fs::path& p) { return ::_wunlink(p.c_str()); }
int replace_file(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}
void sync_directory(const fs::path&) {}
void set_final_mode(int, const fs::path&) {}  // files inherit the folder's access rules
#else
int open_exclusive(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_fd_raw(int fd) { return ::close(fd); }
int remove_file(const fs::path& p) { return ::unlink(p.c_str()); }
int replace_file(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }
// The mode the saved file ends with: an existing target keeps its own mode,
// owner and group, a new file gets the usual 0666 less the umask. The
// temporary file stays owner-only while it is being written.
void set_final_mode(int fd, const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return;
        // Owner and group stay too: only the superuser gets here with another
        // user's file, and a group the user is not in stays as created.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither could be kept: the file stays the writer's.
        }
        ::fchmod(fd, st.st_mode & 07777);
        return;
    }
    // Read the umask without changing it (umask() would race with other threads).
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
        ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
        return;
    }
}

// Makes the rename itself durable.
void sync_directory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// Removes the temporary file unless released; runs on every early exit.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (fd_ >= 0) close_fd_raw(fd_);
        if (!path_.empty()) remove_file(path_);
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void set_fd(int fd) { fd_ = fd; }
    int close_fd() {
        const int rc = close_fd_raw(fd_);
        fd_ = -1;
        return rc;
    }
    void release() { path_.clear(); }

private:
    fs::path path_;
    int fd_ = -1;
};

[[noreturn]] void fail_io(const std::string& what, int error) {
    throw FileError(what + ": " + std::strerror(error) + ".", std::string(std::strerror(error)));
}

}  // namespace

namespace {

constexpr const char* kTempPrefix = ".corvale_save_";
constexpr std::size_t kRandomLength = 8;
constexpr std::size_t kMaxNameInTemp = 180;  // keeps the temporary name within NAME_MAX

// The part of a temporary file's name that ties it to its target:
// ".corvale_save_<target name>." (the name cut to a safe length).
std::string temp_stem(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.size() > kMaxNameInTemp) name.resize(kMaxNameInTemp);
    return kTempPrefix + name + ".";
}

bool is_temp_of(const std::string& file_name, const std::string& stem) {
    const std::string suffix = ".tmp";
    if (file_name.size() != stem.size() + kRandomLength + suffix.size()) return false;
    if (file_name.compare(0, stem.size(), stem) != 0) return false;
    if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = stem.size(); i < stem.size() + kRandomLength; ++i) {
        const char c = file_name[i];
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

// A short word for what a special file is, for the refusal message.
std::string kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a named pipe (FIFO)";
        case fs::file_type::character: return "a character device";
        case fs::file_type::block: return "a block device";
        case fs::file_type::socket: return "a socket";
        default: return "not a regular file";
    }
}

#ifndef _WIN32
// Takes the lock that marks a temporary file as in use, and tells whether the
// file is still the one named `path`: another writer's clean-up may have
// removed the name between its creation and the lock (it removes only files
// it could lock itself). Once this returns true the file stays: the lock is
// held until the file has been renamed over its target, and a killed
// writer's lock goes with its process, which is how leftovers are recognised.
bool mark_in_use(int fd, const fs::path& path) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);  // a clean-up holds it only for the moment of an unlink
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return true;  // no locks on this file system: nothing else removes it either
    struct stat by_fd {}, by_name {};
    if (::fstat(fd, &by_fd) != 0 || ::lstat(path.c_str(), &by_name) != 0) return false;
    return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Removes the hidden temporary files that earlier, interrupted writes to the
// same target left in `directory`: only names of this writer's own pattern
// for this target, only regular files, and only ones no live writer holds.
void remove_leftovers(const fs::path& directory, const std::string& stem) {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temp_of(name, stem)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        struct stat by_name {};
        // Unlinked by name only while the name still leads to the file that
        // was locked: a name can be taken again by a newer writer meanwhile.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &by_name) == 0 &&
            by_name.st_dev == st.st_dev && by_name.st_ino == st.st_ino)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}
#else
bool mark_in_use(int, const fs::path&) { return true; }  // the writer's share mode already keeps others out
void remove_leftovers(const fs::path& directory, const std::string& stem) {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temp_of(it->path().filename().string(), stem)) continue;
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) fs::remove(it->path(), ec);  // fails while in use
    }
}
#endif

}  // namespace

fs::path resolve_write_target(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::absolute(path, ec);
    if (ec) throw FileError("Cannot resolve the path " + quoted(path) + ": " + ec.message() + ".");
    // Follow a chain of symbolic links to the file they name, so the link
    // stays and its target is the file that is replaced.
    for (int hops = 0;; ++hops) {
        const auto status = fs::symlink_status(target, ec);
        if (ec || status.type() != fs::file_type::symlink) break;
        if (hops == 40) throw FileError("Cannot write " + quoted(path) + ": too many levels of symbolic links.");
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) throw FileError("Cannot read the symbolic link " + quoted(target) + ": " + ec.message() + ".");
        target = (next.is_absolute() ? next : target.parent_path() / next).lexically_normal();
    }
    const auto status = fs::status(target, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        const bool via_link = target != fs::absolute(path, ec).lexically_normal();
        throw FileError(quoted(path) + (via_link ? " leads to " + quoted(target) + ", which" : std::string()) +
                        " is " + kind_of(status.type()) + "; only a regular file is replaced, so nothing was written.");
    }
#ifndef _WIN32
    // As an editor does: a file the user may not write is not replaced behind
    // its owner's back, although the folder would allow the rename.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if ((st.st_mode & 0222) == 0)
            throw FileError(quoted(path) + " is read-only, so it is not replaced and nothing was written. Make it "
                            "writable (chmod u+w) or choose another name.");
        if (::access(target.c_str(), W_OK) != 0)
            throw FileError("You may not write " + quoted(path) + " (" + std::strerror(errno) +
                            "), so it is not replaced and nothing was written.");
        if (st.st_uid != ::geteuid() && ::geteuid() != 0)
            throw FileError(quoted(path) + " belongs to another user; replacing it would make it yours, so nothing "
                            "was written. Choose another name.");
    }
#endif
    return target;
}

void write_file_atomically(const fs::path& path, std::string_view text) {
    const fs::path target = resolve_write_target(path);
    std::error_code ec;
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    fs::create_directories(directory, ec);
    if (ec) throw FileError("Cannot create the folder " + quoted(directory) + ": " + ec.message() + ".");

    const std::string stem = temp_stem(target);
    remove_leftovers(directory, stem);

    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = directory / (stem + random_part() + ".tmp");
        fd = open_exclusive(temp);
        if (fd < 0 && errno != EEXIST) fail_io("Cannot create a temporary file in " + quoted(directory), errno);
        // A concurrent writer's clean-up took the new file before it was
        // locked: start again with a fresh name.
        if (fd >= 0 && !mark_in_use(fd, temp)) {
            close_fd_raw(fd);
            fd = -1;
        }
    }
    if (fd < 0) fail_io("Cannot create a temporary file in " + quoted(directory), EEXIST);
    TempFileGuard guard(temp);
    guard.set_fd(fd);

    // Failures name the file the user asked for, never the hidden temporary one.
    std::size_t written = 0;
    while (written < text.size()) {
        const long n = write_some(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_io("Cannot write " + quoted(path), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    set_final_mode(fd, target);
    if (flush_to_disk(fd) != 0) fail_io("Cannot write " + quoted(path), errno);
#ifdef _WIN32
    if (guard.close_fd() != 0) fail_io("Cannot write " + quoted(path), errno);  // an open file cannot be moved
    if (replace_file(temp, target) != 0) fail_io("Cannot replace " + quoted(path), errno);
    guard.release();
#else
    // The file stays open, and so locked, until it has its final name: closed
    // first, another writer's clean-up could take it as a leftover.
    if (replace_file(temp, target) != 0) fail_io("Cannot replace " + quoted(path), errno);
    guard.release();
    if (guard.close_fd() != 0) fail_io("Cannot write " + quoted(path), errno);
#endif
    sync_directory(directory);
}

std::string read_text_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec.value() == ELOOP)
        throw FileError("Cannot read " + quoted(path) +
                        ": its symbolic links lead round in a loop (or through too many links), never to a file.");
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw FileError("Cannot read " + quoted(path) + ": " + ec.message() + ".");
    if (ec || !fs::exists(status)) throw FileError("The file " + quoted(path) + " does not exist.");
    if (fs::is_directory(status)) throw FileError(quoted(path) + " is a folder, not a project file.");
    if (!fs::is_regular_file(status)) throw FileError(quoted(path) + " is not a regular file.");
    const auto too_large = [&] {
        return FileError(quoted(path) + " is larger than " + std::to_string(MAX_PROJECT_FILE_BYTES / (1024 * 1024)) +
                         " MB and is not read as a project file.");
    };
    if (const auto size = fs::file_size(path, ec); !ec && size > MAX_PROJECT_FILE_BYTES) throw too_large();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("Cannot read " + quoted(path) + ": " + std::strerror(errno) + ".");
    std::string data;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (data.size() > MAX_PROJECT_FILE_BYTES) throw too_large();  // grew while being read
    }
    if (in.bad()) throw FileError("Cannot read " + quoted(path) + ".");
    return data;
}

}  // namespace corvale
