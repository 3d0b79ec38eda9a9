#pragma once
// The release-manifest check. It never fails loudly: an unreachable,
// redirected-away, oversized, malformed or foreign manifest gives nothing.

#include <QString>
#include <optional>

#include "ui/updates/https_get.h"
#include "ui/updates/update_info.h"

namespace corvale::updates {

struct CheckOptions {
    QString manifest_url;           // empty: the manifest of config's channel
    int timeout_ms = TIMEOUT_S * 1000;
    TransportOptions transport;     // tests only; production keeps the defaults
};

// Fetches and validates the manifest. A "file" address reads a local
// manifest (same byte limit); any other must be a trusted https address of
// the website, before the request and after every redirect. The body is read
// up to MAX_MANIFEST_BYTES + 1 bytes and no further: a larger one stops the
// transfer and gives nothing. The timeout bounds each wait for the server
// and the whole check. Blocks: call it from a worker thread.
std::optional<UpdateInfo> fetch_latest(const UpdateConfig& config, const CheckOptions& options = {});

}  // namespace corvale::updates
