/*
 * Collects the release manifest into one bounded buffer, from a local file or over https, and
 * hands it to parse_manifest. For https the sink's callbacks steer the transfer: each returns a
 * text to stop it or nothing to go on. They capture the buffer and the host list by reference, so
 * both must outlive the https_get call.
 */
#include "ui/updates/update_check.h"

#include <QFile>

namespace corvale::updates {

std::optional<UpdateInfo> fetch_latest(const UpdateConfig& config, const CheckOptions& options) {
    const QString address = options.manifest_url.isEmpty() ? config.manifest_url() : options.manifest_url;
    const QUrl url(address.trimmed());
    QByteArray body;

    if (url.scheme().toLower() == "file") {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        // Asking for one byte over the limit tells a file of exactly 65536 bytes, which passes,
        // from a larger one without reading the rest.
        body = file.read(MAX_MANIFEST_BYTES + 1);
        if (body.size() > MAX_MANIFEST_BYTES) return std::nullopt;
        return parse_manifest(body, config);
    }

    const QStringList hosts = config.trusted_manifest_hosts();
    if (!trusted_https_url(address, hosts, false)) return std::nullopt;

    HttpsSink sink;
    sink.check_address = [&](const QUrl& next, bool) -> std::optional<QString> {
        if (!trusted_https_url(next.toString(QUrl::FullyEncoded), hosts, false))
            return QString("redirected away from the trusted website");
        return std::nullopt;
    };
    sink.on_headers = [](const QUrl&, qint64 length) -> std::optional<QString> {
        // The announced length only ends a transfer early; on_data counts the bytes that really
        // arrive.
        if (length > MAX_MANIFEST_BYTES) return QString("manifest too large");
        return std::nullopt;
    };
    sink.on_data = [&](const QByteArray& chunk) -> std::optional<QString> {
        // With 65000 bytes held, room is 537, so body stops at 65537 however large the chunk is.
        const qint64 room = MAX_MANIFEST_BYTES + 1 - body.size();
        body.append(chunk.left(room));
        if (body.size() > MAX_MANIFEST_BYTES) return QString("manifest too large");
        return std::nullopt;
    };

    HttpsLimits limits;
    limits.idle_timeout_ms = options.timeout_ms;
    limits.deadline_ms = options.timeout_ms;
    limits.chunk_bytes = 16384;
    const HttpsOutcome outcome = https_get(url, config.user_agent(), limits, options.transport, sink);
    if (!outcome.ok() || body.size() > MAX_MANIFEST_BYTES) return std::nullopt;
    return parse_manifest(body, config);
}

}  // namespace corvale::updates
