/*
 * Stages an update installer on disk and later starts it, tying the two steps together by the
 * file's SHA-256. download_installer wraps download_into, which streams the body from https_get
 * through three sink callbacks into a partial file and a running digest, then checks and renames
 * the file and records its hash. launch_installer takes the expected hash from its options or from
 * that record, and compares the file with it both before and after the publisher check. The record
 * is a process-wide map behind a mutex, so a file staged by an earlier run has no entry in it.
 */
#include "ui/updates/installer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "ui/updates/platform.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace corvale::updates {
namespace {

// Guards verified_map(), which hands out a bare reference: take the lock before calling it. The
// mutex is not recursive, so a function holding it must not call another one that locks it.
QMutex verified_mutex;
QHash<QString, QString>& verified_map() {
    static QHash<QString, QString> map;
    return map;
}

// Gives the map one key per file, however the path is written. canonicalFilePath() is empty for a
// file that does not exist, hence the fallback, which does not follow links; the key of a linked
// path can therefore change once the file is deleted.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void remember_verified(const QString& path, const QString& sha) {
    QMutexLocker lock(&verified_mutex);
    verified_map().insert(resolved(path), sha);
}

[[noreturn]] void fail(const QString& message) { throw UpdateDownloadError(message); }

// SHA-256 of a file in 1 MiB blocks; throws with the reason when unreadable.
QString file_sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (true) {
        const QByteArray block = file.read(1048576);
        // An empty block means either the end of the file or a read error, so the error state is
        // examined after the loop.
        if (block.isEmpty()) break;
        hash.addData(block);
    }
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

// Pre-network refusals shared by download and launch.
void refuse_manual_build(const UpdateConfig& config) {
    if (!config.automatic_updates_enabled || config.channel == "manual_unsigned")
        fail(messages::manual_updates(config));
}

// The checks on the record come before any disk access, so a rejected record leaves a previously
// staged installer in place.
QString download_into(const UpdateInfo& info, const UpdateConfig& config, const DownloadOptions& options) {
    refuse_manual_build(config);
    if (info.channel != config.channel) fail(messages::OTHER_CHANNEL);
    if (!is_sha256_hex(info.sha256)) fail(messages::NO_VALID_HASH);
    if (!is_trusted_download_url(info.url, config)) fail(messages::UNTRUSTED_HOST);
    // Zero passes and means that the record declares no size.
    if (info.size_bytes < 0 || info.size_bytes > MAX_INSTALLER_BYTES) fail(messages::INVALID_SIZE);
    const QString expected = normalized_sha256(info.sha256);

    const QString dest = options.dest_dir.isEmpty() ? staging_dir(config) : options.dest_dir;
    // Every .exe and .partial file directly in this folder is removed below, whatever its name, so
    // the folder must serve no other purpose.
    QDir dir(dest);
    dir.mkpath(".");
    // A finished update leaves its installer behind (the running program
    // cannot remove it); the next one clears it.
    for (const QFileInfo& old : dir.entryInfoList({"*.exe", "*.EXE"}, QDir::Files | QDir::Hidden)) {
        // Forgotten before removal, because resolved() may give another key once the file is gone.
        forget_verified(old.absoluteFilePath());
        QFile::remove(old.absoluteFilePath());
    }
    for (const QFileInfo& old : dir.entryInfoList({"*.partial"}, QDir::Files | QDir::Hidden))
        QFile::remove(old.absoluteFilePath());

    const QString target = dir.absoluteFilePath(filename_for(info));
    const QString partial_path = target + ".partial";
    QFile partial(partial_path);
    // Cleans up on any throw between here and the rename, so the checks below can simply call
    // fail(). keep is set only after the rename, when the data no longer lives under the partial
    // name.
    struct PartialGuard {
        QFile& file;
        bool keep = false;
        ~PartialGuard() {
            if (keep) return;
            file.close();
            file.remove();
        }
    } guard{partial};
    if (!partial.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("Download failed: " + partial.errorString());

    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    // total is the size given to the progress callback, 0 while unknown; limit is the byte count
    // at which the transfer is cut off.
    qint64 total = 0;
    qint64 limit = MAX_INSTALLER_BYTES;

    HttpsSink sink;
    // Judges the parsed and re-encoded address that is really contacted, for the first request as
    // well as for redirects; the earlier check saw only the record's text.
    sink.check_address = [&](const QUrl& next, bool is_redirect) -> std::optional<QString> {
        if (!is_trusted_download_url(next.toString(QUrl::FullyEncoded), config))
            return QString(is_redirect ? messages::REDIRECTED_AWAY : messages::UNTRUSTED_HOST);
        return std::nullopt;
    };
    sink.on_headers = [&](const QUrl&, qint64 length) -> std::optional<QString> {
        // -1 stands for an absent length; anything lower came from a negative header value and is
        // refused.
        if (length < -1 || length > MAX_INSTALLER_BYTES) return QString(messages::RESPONSE_TOO_LARGE);
        if (length < 0) length = 0;
        // Compared only when both sizes are known. With 5000000 in the record and 4999999 in the
        // header, the transfer stops before any body is read.
        if (info.size_bytes > 0 && length > 0 && length != info.size_bytes)
            return QString(messages::RESPONSE_SIZE_MISMATCH);
        total = info.size_bytes > 0 ? info.size_bytes : length;
        limit = total > 0 ? total : MAX_INSTALLER_BYTES;
        return std::nullopt;
    };
    // The limit is tested after the write, so the partial file can exceed it by up to one chunk
    // before it is deleted. With a limit of 5000000, 19 full chunks make 4980736 bytes, and a full
    // twentieth makes 5242880 and stops the transfer.
    sink.on_data = [&](const QByteArray& chunk) -> std::optional<QString> {
        digest.addData(chunk);
        if (partial.write(chunk) != chunk.size()) return "Download failed: " + partial.errorString();
        received += chunk.size();
        if (received > limit) return QString(messages::EXCEEDED_DECLARED);
        if (options.progress) options.progress(received, total);
        return std::nullopt;
    };

    // deadline_ms stays 0, so a slow download may take as long as it needs while data keeps
    // arriving within the idle timeout.
    HttpsLimits limits;
    limits.idle_timeout_ms = options.timeout_ms;
    limits.chunk_bytes = CHUNK_BYTES;
    const HttpsOutcome outcome = https_get(QUrl(info.url.trimmed()), config.user_agent(), limits,
                                           options.transport, sink);
    // A callback's text is already a complete message for the user; other failures get the
    // "Download failed: " prefix.
    if (outcome.kind == HttpsOutcome::Kind::Stopped) fail(outcome.message);
    if (!outcome.ok()) fail("Download failed: " + outcome.message);
    // Writes are buffered, so a full disk may show only here; close() returns nothing that would
    // reveal it.
    if (!partial.flush()) fail("Download failed: " + partial.errorString());
    partial.close();

    // Too many bytes were already stopped in on_data, so a difference here means a short body. It
    // is tested before the hash to give the more precise message.
    if (info.size_bytes > 0 && received != info.size_bytes) fail(messages::ENDED_EARLY);
    if (QString::fromLatin1(digest.result().toHex()) != expected) fail(messages::HASH_MISMATCH);
    if (received < MIN_INSTALLER_BYTES) fail(messages::TOO_SMALL);
    {
        // At least 1 MiB has been received by now, so failing to read two bytes means the file is
        // unreadable, not short. The block closes this second handle before the rename, which an
        // open handle can prevent on Windows.
        QFile check(partial_path);
        QByteArray head;
        if (check.open(QIODevice::ReadOnly)) head = check.read(2);
        if (head.size() != 2)
            fail("Could not inspect the downloaded installer: " +
                 (check.errorString().isEmpty() ? QString("the file is unreadable") : check.errorString()));
        if (head != "MZ") fail(messages::NOT_EXECUTABLE);
    }

    std::error_code ec;
    // Replaces an existing target, which QFile::rename would refuse to do. That matters when an
    // old file could not be removed or does not end in .exe.
    std::filesystem::rename(std::filesystem::path(partial_path.toStdWString()),
                            std::filesystem::path(target.toStdWString()), ec);
    if (ec) fail("Could not finalize the download: " + QString::fromStdString(ec.message()));
    guard.keep = true;
    remember_verified(target, expected);
    return target;
}

}  // namespace

QString uninstall_key() {
    return QString("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + LEGACY_INNO_APP_ID + "_is1";
}

QString messages::manual_updates(const UpdateConfig& config) {
    return "This edition uses manual updates from " + QString::fromStdString(config.endpoints.website_host) + ".";
}

QString staging_dir(const UpdateConfig& config) {
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir(QDir::homePath()).filePath("AppData/Local");
    // Separate folders keep a preview and a regular build from clearing each other's staged
    // installer.
    const QString product = config.is_preview ? "Corvale Studio Preview" : "Corvale Studio";
    return QDir(QDir(base).filePath(product)).filePath("updates");
}

QString filename_for(const UpdateInfo& info) {
    QString address = info.url;
    for (QChar stop : {QChar('?'), QChar('#')}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0) address.truncate(at);
    }
    QString name = address.mid(address.lastIndexOf('/') + 1);
    // "." and ".." would name a folder instead of a file. With version 2.1, an address ending in
    // "/" gives "CorvaleStudio-2.1-Setup.exe".
    if (name.isEmpty() || name == "." || name == "..") name = "CorvaleStudio-" + info.version + "-Setup.exe";
    return name;
}

QString download_installer(const UpdateInfo& info, const UpdateConfig& config, const DownloadOptions& options) {
    try {
        return download_into(info, config, options);
    } catch (const UpdateDownloadError&) {
        // Passed on unchanged so that its finished message does not get the "Update failed: "
        // prefix below.
        throw;
    } catch (const std::exception& e) {
        fail(QString("Update failed: ") + e.what());
    }
}

std::optional<QString> verified_hash(const QString& path) {
    QMutexLocker lock(&verified_mutex);
    const auto it = verified_map().constFind(resolved(path));
    // No entry means that the file was not verified by this process or has since been forgotten.
    if (it == verified_map().constEnd()) return std::nullopt;
    return *it;
}

void forget_verified(const QString& path) {
    QMutexLocker lock(&verified_mutex);
    verified_map().remove(resolved(path));
}

QStringList installer_arguments(const std::optional<QString>& scope_flag) {
    QStringList args;
    if (scope_flag) args << *scope_flag;
    args << "/SILENT" << "/SUPPRESSMSGBOXES" << "/NORESTART" << "/RELAUNCH=1";
    return args;
}

// Works only on its arguments, without reading the registry, so each combination can be tested on
// any platform.
std::optional<QString> install_scope_flag(bool is_preview, bool on_windows,
                                          const std::optional<QString>& current_user_location,
                                          const std::optional<QString>& local_machine_location,
                                          const QString& program_path) {
    if (is_preview) return QString("/CURRENTUSER");
    if (!on_windows) return std::nullopt;
    const auto normal = [](const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()).toLower(); };
    const QString program = normal(program_path);
    const std::pair<const std::optional<QString>*, const char*> hives[] = {
        {&current_user_location, "/CURRENTUSER"}, {&local_machine_location, "/ALLUSERS"}};
    int present = 0;
    const char* only = nullptr;
    // The current user's entry is tried first and wins if both locations contain the program. An
    // entry with a blank location still counts as present, though it cannot match by path.
    for (const auto& [location, flag] : hives) {
        if (!location->has_value()) continue;
        ++present;
        only = flag;
        if ((*location)->trimmed().isEmpty()) continue;
        const QString place = normal(**location);
        // The added slash keeps sibling folders apart: "c:/apps/corvale" contains
        // "c:/apps/corvale/app.exe" but not "c:/apps/corvale2/app.exe". A drive root such as "c:/"
        // already ends in one.
        if (program == place || program.startsWith(place.endsWith('/') ? place : place + '/')) return QString(flag);
    }
    // A single entry decides even if its location does not contain the program. With two entries
    // and no match the choice is ambiguous, so no flag is given.
    if (present == 1) return QString(only);
    return std::nullopt;
}

std::optional<QString> install_scope_flag(const UpdateConfig& config) {
    const QString key = uninstall_key();
    std::optional<QString> cu;
    std::optional<QString> lm;
    // The lookups are skipped for a preview build, whose answer does not depend on them.
    if (platform::is_windows() && !config.is_preview) {
        cu = platform::uninstall_install_location(platform::Hive::CurrentUser, key);
        lm = platform::uninstall_install_location(platform::Hive::LocalMachine, key);
    }
    QString program = QCoreApplication::applicationFilePath();
    if (const QString canonical = QFileInfo(program).canonicalFilePath(); !canonical.isEmpty()) program = canonical;
    return install_scope_flag(config.is_preview, platform::is_windows(), cu, lm, program);
}

// Separates a check that gave no usable answer from one that said no: unparsable output after exit
// code 0 is a failed check, while a non-zero exit code leaves the report empty and ends as not
// approved.
void judge_publisher_report(int exit_code, const QByteArray& output, const QString& trusted_signer_sha256) {
    QJsonObject report;
    if (exit_code == 0) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(output.trimmed(), &error);
        if (error.error != QJsonParseError::NoError) throw PublisherVerificationError(messages::PUBLISHER_CHECK_FAILED);
        if (!doc.isObject()) throw PublisherVerificationError(messages::PUBLISHER_NOT_APPROVED);
        report = doc.object();
    }
    const QJsonValue status = report.value("status");
    const QJsonValue stamped = report.value("timestamped");
    const QJsonValue cert = report.value("certificate_sha256");
    // Missing keys or values of the wrong type fail the type tests, so an incomplete report is
    // refused. The signature must be valid, carry a timestamp and come from the configured
    // certificate.
    const bool passes = status.isString() && status.toString() == "Valid" && stamped.isBool() && stamped.toBool() &&
                        cert.isString() && is_sha256_hex(trusted_signer_sha256) &&
                        cert.toString().toLower() == trusted_signer_sha256.trimmed().toLower();
    if (!passes) throw PublisherVerificationError(messages::PUBLISHER_NOT_APPROVED);
}

void verify_publisher(const QString& path, const UpdateConfig& config) {
    // judge_publisher_report only trims and lower-cases this value before comparing it as text, so
    // it must be exactly 64 hex digits.
    if (!is_sha256_hex(config.trusted_signer_sha256) || config.trusted_signer_sha256.trimmed().size() != 64)
        throw PublisherVerificationError(messages::SIGNER_NOT_CONFIGURED);
    if (!platform::is_windows()) throw PublisherVerificationError(messages::NO_PUBLISHER_CHECK);
    const std::optional<QString> system = platform::system_directory();
    const QFileInfo file(path);
    if (!system || !file.isFile()) throw PublisherVerificationError(messages::PUBLISHER_CHECK_FAILED);
    // The full path under the system directory keeps the search path from deciding which
    // powershell.exe runs.
    const QString powershell = QDir(*system).filePath("WindowsPowerShell/v1.0/powershell.exe");
    // The file's path arrives as JSON on standard input, so quotes or dollar signs in it need no
    // escaping on the command line, and -LiteralPath keeps brackets from acting as wildcards. The
    // certificate is identified by the SHA-256 of its raw data, not by its usual SHA-1 thumbprint.
    static const char* SCRIPT =
        "$ErrorActionPreference = 'Stop'; "
        "$request = [Console]::In.ReadToEnd() | ConvertFrom-Json; "
        "$sig = Get-AuthenticodeSignature -LiteralPath $request.path; "
        "$cert = ''; "
        "if ($sig.SignerCertificate) { "
        "$sha = [System.Security.Cryptography.SHA256]::Create(); "
        "$cert = ([System.BitConverter]::ToString($sha.ComputeHash($sig.SignerCertificate.RawData))).Replace('-', '')"
        ".ToLowerInvariant() }; "
        "[pscustomobject]@{ status = [string]$sig.Status; certificate_sha256 = $cert; "
        "timestamped = ($null -ne $sig.TimeStamperCertificate) } | ConvertTo-Json -Compress";
    QProcess process;
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= 0x08000000;  // CREATE_NO_WINDOW (the pipes need inherited handles)
    });
#endif
    process.start(powershell, {"-NoProfile", "-NonInteractive", "-Command", SCRIPT});
    if (!process.waitForStarted(30000)) throw PublisherVerificationError(messages::PUBLISHER_CHECK_FAILED);
    QJsonObject request;
    request.insert("path", QDir::toNativeSeparators(file.canonicalFilePath()));
    process.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // ReadToEnd() in the script returns only at the end of input; with the channel left open it
    // would wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Gives the killed process a moment to end before the QProcess object is destroyed.
        process.waitForFinished(1000);
        throw PublisherVerificationError(messages::PUBLISHER_CHECK_FAILED);
    }
    // After a crash the exit code means nothing, so it must not reach the judgement.
    if (process.exitStatus() != QProcess::NormalExit) throw PublisherVerificationError(messages::PUBLISHER_CHECK_FAILED);
    judge_publisher_report(process.exitCode(), process.readAllStandardOutput(), config.trusted_signer_sha256);
}

void launch_installer(const QString& path, const UpdateConfig& config, const LaunchOptions& options) {
    refuse_manual_build(config);
    // Resolved once, so that hashing, the publisher check, the start and the map all work with the
    // same path.
    const QString file = resolved(path);
    const QString expected =
        normalized_sha256(options.expected_sha256 ? *options.expected_sha256 : verified_hash(file).value_or(QString()));
    if (!is_sha256_hex(expected)) fail(messages::NOT_VERIFIED);

    // On Windows nobody can change the file from here until it has started.
    auto hold = platform::hold_against_changes(file);
    // Never returns, since fail() throws. The hold is released first because it would stand in the
    // way of the removal.
    const auto discard = [&](const char* message) {
        hold.reset();
        forget_verified(file);
        QFile::remove(file);
        fail(message);
    };
    // Turns read errors into the one exception type that callers of launch_installer expect.
    const auto hash_now = [&] {
        try {
            return file_sha256(file);
        } catch (const std::exception& e) {
            fail(QString("Could not re-verify the staged installer: ") + e.what());
        }
    };
    if (hash_now() != expected) discard(messages::CHANGED_AFTER_DOWNLOAD);
    try {
        if (options.verify_publisher)
            options.verify_publisher(file);
        else
            verify_publisher(file, config);
    } catch (const PublisherVerificationError& e) {
        fail(QString::fromStdString(e.what()));
    }
    // The publisher check runs in another process and may take many seconds, so the content is
    // compared again right before the start.
    if (hash_now() != expected) discard(messages::CHANGED_DURING_VERIFICATION);

    const QStringList args = installer_arguments(install_scope_flag(config));
    if (options.start_detached) {
        options.start_detached(file, args);
    } else {
        QProcess process;
        process.setProgram(file);
        process.setArguments(args);
#ifdef Q_OS_WIN
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
            a->flags |= 0x00000200 | 0x00000008;  // CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS
            // Otherwise the installer would keep this program's inheritable handles open after the
            // program has exited.
            a->inheritHandles = FALSE;
        });
#endif
        if (!process.startDetached()) fail("The installer could not be started: " + process.errorString());
    }
    // Clears the record after a start, so launching the same path again needs a new download or an
    // explicit expected_sha256.
    forget_verified(file);
}

}  // namespace corvale::updates
