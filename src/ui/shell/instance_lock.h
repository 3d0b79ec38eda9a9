#pragma once
// InstanceLock: an exclusive lock on a file, held by one running process and
// released by the operating system when that process ends in any way (a
// crash, a kill or a power cut included), so a lock can never be left
// behind by a dead process. It marks which running instance owns a set of
// files.
//
// On POSIX systems it is an flock() on the file, on Windows a handle opened
// without sharing. Two InstanceLock objects on the same path exclude each
// other in one process as well. Unlocking deletes the lock file; a file left
// by a process that died is simply taken over by the next locker.

#include <cstdint>
#include <filesystem>

namespace corvale::shell {

class InstanceLock final {
public:
    explicit InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}
    ~InstanceLock() { unlock(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; creates the file when missing. False
    // when another holder has it or the file cannot be opened.
    bool try_lock();
    // Deletes the file and lets the lock go; nothing when not held.
    void unlock();
    bool is_locked() const { return handle_ != invalid_handle; }
    const std::filesystem::path& path() const { return path_; }

private:
#ifdef _WIN32
    using Handle = void*;
    static inline Handle const invalid_handle = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
#else
    using Handle = int;
    static constexpr Handle invalid_handle = -1;
#endif
    std::filesystem::path path_;
    Handle handle_ = invalid_handle;
};

}  // namespace corvale::shell
