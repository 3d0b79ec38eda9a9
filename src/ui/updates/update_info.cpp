/*
 * Turns manifest bytes into an UpdateInfo and decides what may be done with it. parse_manifest
 * compares the channel first, then picks a reader: read_manual rejects the manifest on a fault in
 * any required field, while read_standard needs only a version and fills in defaults. A record
 * from the standard reader is therefore no permission to download; downloadable and
 * browser_downloadable apply the address, hash and channel rules afterwards. Versions are compared
 * separately, as lists of digit strings.
 */
#include "ui/updates/update_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/common/release_channel.h"
#include "core/common/version.h"

#ifndef CORVALE_TRUSTED_SIGNER_SHA256
#define CORVALE_TRUSTED_SIGNER_SHA256 ""
#endif

namespace corvale::updates {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QStringList to_list(const std::vector<std::string>& hosts) {
    QStringList out;
    // Lowered because trusted_https_url looks up a lowered host by exact comparison.
    for (const auto& h : hosts) out << q(h).toLower();
    return out;
}

using json = nlohmann::json;

// Text form of a manifest value. Null reads as absent (the caller's default).
std::optional<QString> as_text(const json& value) {
    switch (value.type()) {
    case json::value_t::string: return q(value.get<std::string>());
    case json::value_t::boolean: return value.get<bool>() ? QString("true") : QString("false");
    case json::value_t::number_integer: return QString::number(value.get<long long>());
    case json::value_t::number_unsigned: return QString::number(value.get<unsigned long long>());
    // Reals take the JSON library's own spelling, so an unquoted version 1.10 reads as "1.1";
    // versions with a meaningful last zero must be strings in the manifest.
    case json::value_t::number_float: return q(value.dump());
    case json::value_t::null: return std::nullopt;
    default: return q(value.dump());
    }
}

QString text_or(const json& object, const char* key, const QString& fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    // A null value and a missing key both give the fallback.
    return as_text(*it).value_or(fallback);
}

// Whole numbers as they are, reals truncated toward zero, text holding a
// decimal integer parsed; anything else 0.
qint64 size_value(const json& value) {
    constexpr double LIMIT = 9.0e18;
    switch (value.type()) {
    case json::value_t::number_integer: return value.get<long long>();
    // The JSON parser stores non-negative whole numbers as unsigned, so ordinary sizes come
    // through here. Values above LIMIT become 0, because the cast needs a number that qint64 can
    // hold.
    case json::value_t::number_unsigned: {
        const auto v = value.get<unsigned long long>();
        return v > static_cast<unsigned long long>(LIMIT) ? 0 : static_cast<qint64>(v);
    }
    case json::value_t::number_float: {
        const double d = value.get<double>();
        // Checked before the cast, since converting a real outside the integer's range is
        // undefined behaviour.
        if (!std::isfinite(d) || std::fabs(d) >= LIMIT) return 0;
        return static_cast<qint64>(std::trunc(d));
    }
    case json::value_t::string: {
        const QString s = q(value.get<std::string>()).trimmed();
        static const QRegularExpression integer(R"(^[+-]?[0-9]+$)");
        if (!integer.match(s).hasMatch()) return 0;
        bool ok = false;
        // Text can match the pattern and still overflow: twenty nines leave ok false and give 0.
        const qint64 v = s.toLongLong(&ok);
        return ok ? v : 0;
    }
    default: return 0;
    }
}

// The length limit comes before toInt, so the conversion cannot overflow. "65535" passes, "65536"
// fails on value, and "07" fails on its leading zero.
bool is_version_part(const QString& part) {
    if (part == "0") return true;
    if (part.isEmpty() || part.size() > 5 || part[0] == '0') return false;
    for (QChar c : part)
        if (c < '0' || c > '9') return false;
    return part.toInt() <= 65535;
}

// Takes each required field only in its exact JSON type, without the conversions of as_text: a
// version written as a number is refused here, though read_standard would accept it. Only the
// notes are read leniently.
std::optional<UpdateInfo> read_manual(const json& m, const UpdateConfig& config) {
    const auto schema = m.find("schema_version");
    if (schema == m.end() || !schema->is_number_integer() || schema->get<long long>() != 1) return std::nullopt;
    const auto status = m.find("signing_status");
    if (status == m.end() || !status->is_string() || status->get<std::string>() != "unsigned") return std::nullopt;
    const auto mode = m.find("update_mode");
    if (mode == m.end() || !mode->is_string() || mode->get<std::string>() != "manual_only") return std::nullopt;
    const auto version = m.find("version");
    const auto sha = m.find("sha256");
    const auto url = m.find("download_url");
    if (version == m.end() || sha == m.end() || url == m.end()) return std::nullopt;
    if (!version->is_string() || !sha->is_string() || !url->is_string()) return std::nullopt;
    const QString v = q(version->get<std::string>());
    const QString h = q(sha->get<std::string>());
    const QString u = q(url->get<std::string>());
    // This call validates the version, the hash and the address together, so the artifact name
    // below is built from a version already known to be well formed.
    if (!manual_installer_url(v, h, u, config)) return std::nullopt;
    const auto artifact = m.find("artifact");
    if (artifact == m.end() || !artifact->is_string() ||
        q(artifact->get<std::string>()) != "CorvaleStudioManual-" + v + "-Setup.exe")
        return std::nullopt;
    const auto size = m.find("size_bytes");
    if (size == m.end() || !size->is_number_integer()) return std::nullopt;
    const long long bytes = size->get<long long>();
    // Both bounds are inclusive: 1 MiB and 1 GiB.
    if (bytes < 1048576 || bytes > 1073741824) return std::nullopt;
    return make_update_info(v, u, config, text_or(m, "notes", ""), h, bytes, std::nullopt, "manual_unsigned");
}

// Only a missing or null version fails here. The hash is lowered but not checked, and a manifest
// without "url" gets the download page as its address; having no ".exe" path, that page fails
// downloadable, so the record announces a version without offering an installer.
std::optional<UpdateInfo> read_standard(const json& m, const UpdateConfig& config) {
    const auto version = m.find("version");
    if (version == m.end()) return std::nullopt;
    const std::optional<QString> v = as_text(*version);
    if (!v) return std::nullopt;
    const QString page = config.download_page_url();
    qint64 size = 0;
    if (auto it = m.find("size_bytes"); it != m.end()) size = size_value(*it);
    return make_update_info(*v, text_or(m, "url", page), config, text_or(m, "notes", ""),
                            text_or(m, "sha256", "").toLower(), size, text_or(m, "page_url", page),
                            text_or(m, "channel", "stable"));
}

}  // namespace

UpdateConfig UpdateConfig::for_build() {
    UpdateConfig c;
    c.channel = q(CHANNEL());
    c.is_preview = IS_PREVIEW();
    c.automatic_updates_enabled = AUTOMATIC_UPDATES_ENABLED();
    c.endpoints = build_update_endpoints();
    c.version = q(get_version());
    c.trusted_signer_sha256 = QString(CORVALE_TRUSTED_SIGNER_SHA256).trimmed();
    return c;
}

QString UpdateConfig::manifest_url() const { return q(manifest_url_for(channel.toStdString(), endpoints)); }
QString UpdateConfig::download_page_url() const { return q(download_page_url_for(endpoints)); }
QStringList UpdateConfig::trusted_manifest_hosts() const { return to_list(trusted_manifest_hosts_for(endpoints)); }
QStringList UpdateConfig::trusted_download_hosts() const { return to_list(trusted_download_hosts_for(endpoints)); }

UpdateInfo make_update_info(QString version, QString url, const UpdateConfig& config, QString notes, QString sha256,
                            qint64 size_bytes, std::optional<QString> page_url, QString channel) {
    UpdateInfo info;
    info.version = std::move(version);
    info.url = std::move(url);
    info.notes = std::move(notes);
    info.sha256 = std::move(sha256);
    info.size_bytes = size_bytes;
    // The page is judged by the website hosts, not the download hosts. An absent or untrusted one
    // is replaced rather than making the whole record fail.
    info.page_url = page_url && is_trusted_page_url(*page_url, config) ? *page_url : config.download_page_url();
    info.channel = std::move(channel);
    return info;
}

QString normalized_sha256(const QString& text) { return text.trimmed().toLower(); }

bool is_sha256_hex(const QString& text) {
    const QString s = normalized_sha256(text);
    if (s.size() != 64) return false;
    for (QChar c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool downloadable(const UpdateInfo& info, const UpdateConfig& config) {
    return config.automatic_updates_enabled && is_sha256_hex(info.sha256) &&
           is_trusted_download_url(info.url, config) && info.channel == config.channel;
}

// Repeats the full address check instead of relying on read_manual, because UpdateInfo is a plain
// struct that can be filled in or changed elsewhere.
bool browser_downloadable(const UpdateInfo& info, const UpdateConfig& config) {
    return info.channel == "manual_unsigned" && config.channel == "manual_unsigned" &&
           manual_installer_url(info.version, info.sha256, info.url, config);
}

bool trusted_https_url(const QString& address, const QStringList& hosts, bool require_exe) {
    const QString s = address.trimmed();
    if (s.isEmpty()) return false;
    // The raw text is scanned before QUrl sees it, so the decision does not depend on how a parser
    // would encode or repair these characters.
    for (QChar c : s)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == '\\') return false;
    const qsizetype scheme_end = s.indexOf("://");
    // Zero is refused too: it means "://" with no scheme in front.
    if (scheme_end <= 0) return false;
    if (s.left(scheme_end).toLower() != "https") return false;
    // The authority as written: any "@" means user information, even an
    // empty one that a parser might drop.
    qsizetype authority_end = s.size();
    for (const char* stop : {"/", "?", "#"}) {
        const qsizetype at = s.indexOf(QLatin1String(stop), scheme_end + 3);
        if (at >= 0 && at < authority_end) authority_end = at;
    }
    if (s.mid(scheme_end + 3, authority_end - scheme_end - 3).contains('@')) return false;

    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != "https") return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !hosts.contains(host)) return false;
    // QUrl reports -1 when the address names no port.
    if (url.port() != -1 && url.port() != 443) return false;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith('/')) return false;
    if (require_exe && !path.toLower().endsWith(".exe")) return false;
    return true;
}

bool is_trusted_download_url(const QString& address, const UpdateConfig& config) {
    return trusted_https_url(address, config.trusted_download_hosts(), true);
}

bool is_trusted_page_url(const QString& address, const UpdateConfig& config) {
    return trusted_https_url(address, config.trusted_manifest_hosts(), false);
}

bool manual_installer_url(const QString& version, const QString& sha256, const QString& url,
                          const UpdateConfig& config) {
    const QStringList parts = version.split('.');
    if (parts.size() != 3) return false;
    for (const QString& p : parts)
        if (!is_version_part(p)) return false;
    // Unlike is_sha256_hex, nothing is trimmed or lowered here, because the hash becomes part of
    // the expected address exactly as given.
    if (sha256.size() != 64) return false;
    for (QChar c : sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    // Comparing the whole text leaves no room for variants: an added query, an explicit port or a
    // host in capitals makes it differ.
    return url == q(manual_installer_url_for(version.toStdString(), sha256.toStdString(), config.endpoints));
}

// For example, "1.02.3-beta" gives the key 1, 2, 3, and "v1.2" gives the empty key. The length is
// tested before trimming, so surrounding blanks count toward the 64.
VersionKey parse_version(const QString& text) {
    VersionKey key;
    if (text.size() > 64) return key;
    for (const QString& part : text.trimmed().split('.')) {
        qsizetype n = 0;
        while (n < part.size() && part[n] >= '0' && part[n] <= '9') ++n;
        if (n == 0) break;
        std::string digits = part.left(n).toStdString();
        const auto first = digits.find_first_not_of('0');
        // A part made only of zeros keeps one "0"; otherwise it would become an empty string and
        // break the length comparison of keys.
        key.push_back(first == std::string::npos ? "0" : digits.substr(first));
    }
    return key;
}

int compare_version_keys(const VersionKey& a, const VersionKey& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Without leading zeros the longer digit string is the larger number, so "10" beats "9".
        // At equal length, text order and numeric order agree, and no conversion can overflow.
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        if (const int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // All shared elements are equal here, so "1.2" sorts below "1.2.0" and the latter counts as
    // newer.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A candidate that yields the empty key is never newer, since the empty key is not above any
// other.
bool is_newer(const QString& candidate, const QString& current) {
    return compare_version_keys(parse_version(candidate), parse_version(current)) > 0;
}

std::optional<UpdateInfo> parse_manifest(const QByteArray& body, const UpdateConfig& config) {
    json manifest;
    try {
        manifest = json::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception&) {
        return std::nullopt;  // not JSON, or not UTF-8
    }
    if (!manifest.is_object()) return std::nullopt;
    // A manifest that names no channel counts as "stable", so builds of other channels refuse it.
    if (text_or(manifest, "channel", "stable") != config.channel) return std::nullopt;
    // The JSON library reports failed conversions by throwing; catching here turns them into the
    // same empty result as a parse error.
    try {
        if (config.channel == "manual_unsigned") return read_manual(manifest, config);
        return read_standard(manifest, config);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvale::updates
