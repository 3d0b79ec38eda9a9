#pragma once
// The few operating-system calls of the update code. Real on Windows; on
// other systems they answer as a system without them would: no uninstall
// entries, no system folder, and no file locking.

#include <QString>
#include <memory>
#include <optional>

namespace corvale::updates::platform {

enum class Hive { CurrentUser, LocalMachine };

// "InstallLocation" of the uninstall key `key` (relative to the hive) in
// `hive`, trying the 64-bit registry view, the 32-bit view and the default
// view, each once, and taking the first view where the key opens. Nothing
// when the key opens in no view; an empty text when the key opens but the
// value is missing or empty.
std::optional<QString> uninstall_install_location(Hive hive, const QString& key);

// The Windows system folder (GetSystemDirectoryW); nothing on failure or on
// other systems.
std::optional<QString> system_directory();

// Keeps others from writing, renaming or deleting `path` while the returned
// object lives (Windows: an open handle sharing read access only). Other
// systems have no such lock and get an object that holds nothing. Nothing
// when the file cannot be opened.
class FileHold {
public:
    virtual ~FileHold() = default;
};
std::unique_ptr<FileHold> hold_against_changes(const QString& path);

bool is_windows();

}  // namespace corvale::updates::platform
