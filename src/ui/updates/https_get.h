#pragma once
// One blocking HTTPS GET for the update code, with the limits that code
// needs: every address (the first and each redirect target) is shown to the
// caller before it is contacted, redirects are followed by hand (at most
// 10), the body is handed over in chunks as it arrives and never buffered
// beyond one chunk, and the caller can stop the transfer at any chunk.
//
// Runs its own event loop: call it from a worker thread (or from a test's
// thread while the server runs on another). Touches no shared state.

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvale::updates {

// How requests reach the network. Production uses the defaults: the named
// host on the default port, the system's certificate authorities.
struct TransportOptions {
    // Tests: a TLS configuration that trusts the test's own authority.
    std::optional<QSslConfiguration> tls;
    // Tests only: where each host name is served on this machine. When not
    // empty, a host is contacted at 127.0.0.1 on its port here (certificate
    // still checked against the host name) and a host missing from it is
    // unreachable. The trust rules always see the address without the port.
    QHash<QString, quint16> loopback_ports;
};

struct HttpsLimits {
    int idle_timeout_ms = 6000;  // no progress for this long: timeout
    int deadline_ms = 0;         // whole request including redirects; 0: none
    qint64 chunk_bytes = 262144; // largest piece handed to on_data
};

// Callbacks return an error text to stop the transfer, nothing to go on.
struct HttpsSink {
    // Before each address is contacted; `is_redirect` for redirect targets.
    std::function<std::optional<QString>(const QUrl& address, bool is_redirect)> check_address;
    // Once the final response's headers are in. `content_length` is -1 when
    // absent, empty or not an integer.
    std::function<std::optional<QString>(const QUrl& final_address, qint64 content_length)> on_headers;
    std::function<std::optional<QString>(const QByteArray& chunk)> on_data;
};

struct HttpsOutcome {
    enum class Kind { Complete, Stopped, Failed, TimedOut };
    Kind kind = Kind::Failed;
    QString message;   // Stopped: the callback's text; Failed/TimedOut: what went wrong
    QUrl final_address;
    bool ok() const { return kind == Kind::Complete; }
};

// Hosts under the reserved ".example" domain (the defaults of a build whose
// hosts were never configured) are refused without any lookup.
// GET `address` with the single header User-Agent `user_agent` (and
// "Accept-Encoding: identity", so that bodies are counted as sent).
HttpsOutcome https_get(const QUrl& address, const QString& user_agent, const HttpsLimits& limits,
                       const TransportOptions& transport, const HttpsSink& sink);

}  // namespace corvale::updates
