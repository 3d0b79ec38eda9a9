#pragma once
// The update record, the rules that decide which addresses are trusted, the
// version keys, and the strict reading of a release manifest.
//
// Everything here is pure: no network, no files. The build's values (its
// release channel, its hosts, its version) come in through `UpdateConfig`, so
// tests can point the rules at hosts of their own without touching what a
// real build trusts.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/common/update_endpoints.h"

namespace corvale::updates {

// What one build believes about the update service.
struct UpdateConfig {
    QString channel = "stable";              // "stable", "preview" or "manual_unsigned"
    bool is_preview = false;
    bool automatic_updates_enabled = true;   // false exactly for manual_unsigned builds
    UpdateEndpoints endpoints;               // website and download hosts
    QString version;                         // running program version (MAJOR.MINOR.PATCH)
    QString trusted_signer_sha256;           // approved code-signing certificate; empty: not configured

    // This build: its channel, its configured hosts, get_version() and the
    // CORVALE_TRUSTED_SIGNER_SHA256 build setting.
    static UpdateConfig for_build();

    QString manifest_url() const;            // the manifest of `channel`
    QString download_page_url() const;       // "https://<website>/#download"
    QStringList trusted_manifest_hosts() const;
    QStringList trusted_download_hosts() const;
    QString user_agent() const { return "CorvaleStudio/" + version; }
};

inline constexpr int TIMEOUT_S = 6;
inline constexpr qint64 MAX_MANIFEST_BYTES = 65536;

// One release as the manifest describes it. Build it with make_update_info,
// which puts an untrusted `page_url` back to the download page.
struct UpdateInfo {
    QString version;
    QString url;          // installer address, or a page
    QString notes;
    QString sha256;       // expected SHA-256 of the installer, hex ("" when none)
    qint64 size_bytes = 0;
    QString page_url;     // fallback page
    QString channel = "stable";
};

UpdateInfo make_update_info(QString version, QString url, const UpdateConfig& config, QString notes = {},
                            QString sha256 = {}, qint64 size_bytes = 0, std::optional<QString> page_url = {},
                            QString channel = "stable");

// The program may download, verify and start this installer itself.
bool downloadable(const UpdateInfo& info, const UpdateConfig& config);
// The installer may be opened in the browser, never started by the program
// (manual-unsigned builds reading a manual-unsigned release).
bool browser_downloadable(const UpdateInfo& info, const UpdateConfig& config);

// Exactly 64 hexadecimal digits once blanks are trimmed and letters lowered.
bool is_sha256_hex(const QString& text);
QString normalized_sha256(const QString& text);

// Address rules. An address is trusted only when, after trimming blanks, it
// is a well-formed "https" address (scheme in any case) whose host, lowered,
// is exactly one of `hosts`, with no user information, with port absent or
// 443, with a path beginning with "/" and, when `require_exe`, a path ending
// with ".exe" (any case). Addresses holding blanks, control characters or
// backslashes inside are refused, as are anything the parser cannot split.
bool trusted_https_url(const QString& address, const QStringList& hosts, bool require_exe);
bool is_trusted_download_url(const QString& address, const UpdateConfig& config);
bool is_trusted_page_url(const QString& address, const UpdateConfig& config);
// The one address a manual-unsigned release may have, given its version and
// hash: https://<download host>/manual/<v>/<sha>/CorvaleStudioManual-<v>-Setup.exe
// with a strict three-part version (no leading zeros, parts <= 65535) and a
// lower-case 64-digit hash.
bool manual_installer_url(const QString& version, const QString& sha256, const QString& url,
                          const UpdateConfig& config);

// Version keys: a list of whole numbers of any size, kept as digit strings
// without leading zeros. More than 64 characters gives the empty key; each
// dot-separated part contributes its leading digits, and a part without a
// leading digit ends the key. Keys compare element by element; a prefix is
// smaller.
using VersionKey = std::vector<std::string>;
VersionKey parse_version(const QString& text);
int compare_version_keys(const VersionKey& a, const VersionKey& b);
bool is_newer(const QString& candidate, const QString& current);

// Steps after the download of a manifest: decode, parse, check the channel,
// read the fields of the build's channel. Nothing for anything malformed.
std::optional<UpdateInfo> parse_manifest(const QByteArray& body, const UpdateConfig& config);

}  // namespace corvale::updates
