/*
 * Answers the operating-system questions of the update code, with one set of definitions for
 * Windows and another for every other system. Both branches must define the same functions, since
 * the header declares them for either. Failures come back as an empty optional or a null pointer,
 * and handles opened here are closed before returning or by the object handed back.
 */
#include "ui/updates/platform.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace corvale::updates::platform {

bool is_windows() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

#ifdef Q_OS_WIN

std::optional<QString> uninstall_install_location(Hive hive, const QString& key) {
    const HKEY root = hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring subkey = key.toStdWString();
    for (const REGSAM view : {REGSAM(KEY_WOW64_64KEY), REGSAM(KEY_WOW64_32KEY), REGSAM(0)}) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) continue;
        QString location;
        DWORD type = 0;
        DWORD bytes = 0;
        // This first query passes no buffer: it only asks for the type and the size.
        if (RegQueryValueExW(handle, L"InstallLocation", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
            // The size is in bytes: "C:\A" stored with its terminator is 10 bytes, giving 5 + 1
            // characters. Registry text may lack a terminator, so the extra zero keeps c_str()
            // inside the buffer.
            std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
            if (RegQueryValueExW(handle, L"InstallLocation", nullptr, &type,
                                 reinterpret_cast<LPBYTE>(buffer.data()), &bytes) == ERROR_SUCCESS)
                location = QString::fromWCharArray(buffer.c_str());
        }
        RegCloseKey(handle);
        return location;
    }
    return std::nullopt;
}

std::optional<QString> system_directory() {
    constexpr UINT SIZE = 32768;
    std::wstring buffer(SIZE, L'\0');
    const UINT n = GetSystemDirectoryW(buffer.data(), SIZE);
    // A buffer that is too small makes the call return the size it needs, so only a value below
    // SIZE is a text length.
    if (n == 0 || n >= SIZE) return std::nullopt;
    return QString::fromWCharArray(buffer.c_str(), static_cast<qsizetype>(n));
}

namespace {
class WindowsHold final : public FileHold {
public:
    explicit WindowsHold(HANDLE h) : handle_(h) {}
    ~WindowsHold() override { CloseHandle(handle_); }

private:
    HANDLE handle_;
};
}  // namespace

std::unique_ptr<FileHold> hold_against_changes(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Sharing read access only also makes this call fail when someone already has the file open
    // for writing.
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsHold>(h);
}

#else

std::optional<QString> uninstall_install_location(Hive, const QString&) { return std::nullopt; }

std::optional<QString> system_directory() { return std::nullopt; }

std::unique_ptr<FileHold> hold_against_changes(const QString& path) {
    if (!QFile::exists(path)) return nullptr;
    return std::make_unique<FileHold>();
}

#endif

}  // namespace corvale::updates::platform
