#pragma once
// Download, verification and start of an installer.
//
// A download goes to "<name>.partial" in the staging folder, is checked
// (declared size, SHA-256, at least 1 MiB, the "MZ" executable header) and
// only then renamed to its final name and recorded, with its hash, in the
// process-wide map of verified installers. A start re-hashes the file, checks
// its publisher signature, re-hashes it again and only then starts it. Every
// failure is an UpdateDownloadError whose message is shown to the user as it
// stands; a file that failed a check is deleted and never started.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/common/errors.h"
#include "ui/updates/https_get.h"
#include "ui/updates/update_info.h"

namespace corvale::updates {

class UpdateDownloadError : public CorvaleError {
public:
    explicit UpdateDownloadError(const QString& message) : CorvaleError(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class PublisherVerificationError : public InvalidValueError {
public:
    explicit PublisherVerificationError(const QString& message) : InvalidValueError(message.toStdString()) {}
};

inline constexpr qint64 CHUNK_BYTES = 262144;
inline constexpr qint64 MIN_INSTALLER_BYTES = 1048576;
inline constexpr qint64 MAX_INSTALLER_BYTES = 1073741824;
inline constexpr int DOWNLOAD_TIMEOUT_MS = 30000;
inline constexpr const char* LEGACY_INNO_APP_ID = "{9F1B7C4E-2A6D-4E93-9C1A-CORVALEST}}";
QString uninstall_key();  // Software\...\Uninstall\<app id>_is1

// Messages, as the user sees them.
namespace messages {
QString manual_updates(const UpdateConfig& config);  // "This edition uses manual updates from <website>."
inline constexpr const char* OTHER_CHANNEL = "The update belongs to a different release channel.";
inline constexpr const char* NO_VALID_HASH =
    "The update manifest has no valid integrity hash; use the download page instead.";
inline constexpr const char* UNTRUSTED_HOST = "The update manifest does not use the trusted HTTPS release host.";
inline constexpr const char* INVALID_SIZE = "The update manifest declares an invalid installer size.";
inline constexpr const char* REDIRECTED_AWAY =
    "The installer download redirected away from the trusted HTTPS release host.";
inline constexpr const char* RESPONSE_TOO_LARGE = "The installer response exceeds the supported download limit.";
inline constexpr const char* RESPONSE_SIZE_MISMATCH = "The installer response size does not match the update manifest.";
inline constexpr const char* EXCEEDED_DECLARED = "The installer download exceeded its declared size and was stopped.";
inline constexpr const char* ENDED_EARLY = "The installer download ended before its declared size and was deleted.";
inline constexpr const char* HASH_MISMATCH =
    "The downloaded installer failed integrity verification (SHA-256 mismatch). It has been deleted. Please use "
    "the download page instead.";
inline constexpr const char* TOO_SMALL = "The downloaded file is too small to be a Corvale Studio installer.";
inline constexpr const char* NOT_EXECUTABLE = "The downloaded file is not a Windows executable and was deleted.";
inline constexpr const char* NOT_VERIFIED = "The staged installer is not verified for this app session; download it again.";
inline constexpr const char* CHANGED_AFTER_DOWNLOAD =
    "The staged installer changed after download and was not launched. Download the update again.";
inline constexpr const char* CHANGED_DURING_VERIFICATION = "The staged installer changed during publisher verification.";
inline constexpr const char* SIGNER_NOT_CONFIGURED =
    "Trusted publisher is not configured. Automatic installation is unavailable.";
inline constexpr const char* NO_PUBLISHER_CHECK = "Windows publisher verification is unavailable on this platform.";
inline constexpr const char* PUBLISHER_CHECK_FAILED = "Could not verify the installer publisher. Nothing was installed.";
inline constexpr const char* PUBLISHER_NOT_APPROVED =
    "The installer does not have the approved, timestamped Windows publisher signature.";
}  // namespace messages

// "<local application data>/Corvale Studio[ Preview]/updates": LOCALAPPDATA,
// or "AppData/Local" in the home folder when that is unset or empty.
QString staging_dir(const UpdateConfig& config);
// Last path component of the record's url, cut at the first "?" (and "#");
// "CorvaleStudio-<version>-Setup.exe" when that is empty.
QString filename_for(const UpdateInfo& info);

// Progress: (bytes received, total bytes); total 0 when no size is known.
using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

struct DownloadOptions {
    QString dest_dir;               // empty: staging_dir(config)
    ProgressCallback progress;      // called on the downloading thread
    int timeout_ms = DOWNLOAD_TIMEOUT_MS;
    TransportOptions transport;     // tests only
};

// Downloads and verifies; returns the verified installer's path. Blocks:
// call it from a worker thread. Throws UpdateDownloadError.
QString download_installer(const UpdateInfo& info, const UpdateConfig& config, const DownloadOptions& options = {});

// The verified installers of this process: resolved path -> lower-case hex
// SHA-256 at verification. Safe to use from any thread.
std::optional<QString> verified_hash(const QString& path);
void forget_verified(const QString& path);

struct LaunchOptions {
    std::optional<QString> expected_sha256;  // default: the verified map's entry
    // Replace the publisher check and the process start (tests). Defaults:
    // verify_publisher() and a detached start.
    std::function<void(const QString& path)> verify_publisher;
    std::function<void(const QString& program, const QStringList& arguments)> start_detached;
};

// Re-verifies and starts the installer; returns at once. Throws
// UpdateDownloadError; nothing is started after any failure.
void launch_installer(const QString& path, const UpdateConfig& config, const LaunchOptions& options = {});

// The command line after the installer's path.
QStringList installer_arguments(const std::optional<QString>& scope_flag);

// "/CURRENTUSER", "/ALLUSERS" or nothing, from the build and the uninstall
// entries (each nothing when absent, "" when present without a location).
std::optional<QString> install_scope_flag(bool is_preview, bool on_windows,
                                          const std::optional<QString>& current_user_location,
                                          const std::optional<QString>& local_machine_location,
                                          const QString& program_path);
// The same for this process (registry on Windows).
std::optional<QString> install_scope_flag(const UpdateConfig& config);

// The code-signature check; throws PublisherVerificationError.
void verify_publisher(const QString& path, const UpdateConfig& config);
// Judges the signature script's answer (exit code and standard output);
// throws PublisherVerificationError.
void judge_publisher_report(int exit_code, const QByteArray& output, const QString& trusted_signer_sha256);

}  // namespace corvale::updates
