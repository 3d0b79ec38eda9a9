// File access of the project files: a bounded whole-file read and the
// atomic replace used by every save.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string random_part() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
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
// The mode the saved file ends with: an existing target keeps its own, a new
// file gets the usual 0666 less the umask. The temporary file stays
// owner-only while it is being written.
void set_final_mode(int fd, const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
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

void write_file_atomically(const fs::path& path, std::string_view text) {
    std::error_code ec;
    const fs::path target = fs::absolute(path, ec);
    if (ec) throw FileError("Cannot resolve the path " + quoted(path) + ": " + ec.message() + ".");
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    fs::create_directories(directory, ec);
    if (ec) throw FileError("Cannot create the folder " + quoted(directory) + ": " + ec.message() + ".");

    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = directory / (".corvale_save_" + random_part() + ".tmp");
        fd = open_exclusive(temp);
        if (fd < 0 && errno != EEXIST) fail_io("Cannot create a temporary file in " + quoted(directory), errno);
    }
    if (fd < 0) fail_io("Cannot create a temporary file in " + quoted(directory), EEXIST);
    TempFileGuard guard(temp);
    guard.set_fd(fd);

    std::size_t written = 0;
    while (written < text.size()) {
        const long n = write_some(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_io("Cannot write " + quoted(temp), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    set_final_mode(fd, target);
    if (flush_to_disk(fd) != 0) fail_io("Cannot flush " + quoted(temp) + " to disk", errno);
    if (guard.close_fd() != 0) fail_io("Cannot close " + quoted(temp), errno);
    if (replace_file(temp, target) != 0) fail_io("Cannot replace " + quoted(target), errno);
    guard.release();
    sync_directory(directory);
}

std::string read_text_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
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
