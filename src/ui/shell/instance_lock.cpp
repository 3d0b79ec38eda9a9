#include "ui/shell/instance_lock.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvale::shell {

#ifdef _WIN32

bool InstanceLock::try_lock() {
    if (is_locked()) return true;
    // No sharing: a second open fails until this handle is closed, which the
    // system does when the process ends. Closing also deletes the file.
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    handle_ = h;
    return true;
}

void InstanceLock::unlock() {
    if (!is_locked()) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = invalid_handle;
}

#else

bool InstanceLock::try_lock() {
    if (is_locked()) return true;
    // The holder deletes the file before it lets go, so a locker can win the
    // lock on a file that no longer has a name; it then tries again on the
    // file that has the name now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0 && ::write(fd, pid.data(), pid.size()) < 0) {
                // The content is for people only; the lock holds without it.
            }
            handle_ = fd;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void InstanceLock::unlock() {
    if (!is_locked()) return;
    ::unlink(path_.c_str());
    ::close(handle_);
    handle_ = invalid_handle;
}

#endif

}  // namespace corvale::shell
