/*
 * Performs a blocking GET by running one local event loop for each address in a redirect chain.
 * https_get asks the sink whether an address may be contacted, hands it to run_hop, and then
 * either returns that hop's outcome or goes round again with the redirect target. Inside a hop the
 * reply's signals feed on_headers and drain, and finish settles the outcome once and leaves the
 * loop. The network manager and the deadline timer span the whole chain, while the reply and the
 * idle timer belong to a single hop.
 */
#include "ui/updates/https_get.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace corvale::updates {
namespace {

constexpr int MAX_REDIRECTS = 10;

qint64 content_length_of(const QNetworkReply& reply) {
    if (!reply.hasRawHeader("Content-Length")) return -1;
    bool ok = false;
    // An empty or non-numeric value clears ok and counts as absent. A negative integer such as -5
    // parses and is passed on, so the callback must judge the range.
    const qint64 v = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One request/response of the chain.
struct Hop {
    enum class Next { Done, Redirect };
    Next next = Next::Done;
    QUrl redirect_to;
    HttpsOutcome outcome;
};

Hop run_hop(QNetworkAccessManager& nam, const QUrl& logical, const QString& user_agent, const HttpsLimits& limits,
            const TransportOptions& transport, const HttpsSink& sink, QTimer& deadline) {
    Hop hop;
    hop.outcome.final_address = logical;

    // Names under the reserved ".example" domain are what an unconfigured
    // build has: they are never looked up.
    const QString logical_host = logical.host().toLower();
    if (logical_host == "example" || logical_host.endsWith(".example")) {
        hop.outcome = {HttpsOutcome::Kind::Failed, "Host " + logical_host + " not found", logical};
        return hop;
    }

    // Only the connection uses the physical address; outcomes, callbacks and relative redirects
    // keep the logical one.
    QUrl physical = logical;
    QNetworkRequest request;
    if (!transport.loopback_ports.isEmpty()) {
        const QString host = logical.host().toLower();
        if (!transport.loopback_ports.contains(host)) {
            hop.outcome = {HttpsOutcome::Kind::Failed, "Host " + host + " not found", logical};
            return hop;
        }
        physical.setHost("127.0.0.1");
        physical.setPort(transport.loopback_ports.value(host));
        request.setPeerVerifyName(host);
    }
    request.setUrl(physical);
    request.setRawHeader("User-Agent", user_agent.toUtf8());
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The manager is shared by the hops, so a cookie set by one response would otherwise be stored
    // for the next request.
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (transport.tls) request.setSslConfiguration(*transport.tls);

    QEventLoop loop;
    // The deleter disconnects first because abort() can emit finished, and by then the idle timer
    // and other locals captured by the handlers are already destroyed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nam.get(request), [](QNetworkReply* r) {
        r->disconnect();
        r->abort();
        r->deleteLater();
    });
    reply->setReadBufferSize(limits.chunk_bytes);

    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.idle_timeout_ms);

    bool finished = false;
    bool headers_seen = false;
    // The first result wins: a later timeout or signal cannot overwrite an outcome that is already
    // settled.
    auto finish = [&](HttpsOutcome::Kind kind, QString message) {
        if (finished) return;
        finished = true;
        hop.outcome.kind = kind;
        hop.outcome.message = std::move(message);
        loop.quit();
    };

    // Runs its body once per hop, from metaDataChanged or from drain, whichever comes first, so
    // the sink sees the headers before any data.
    auto on_headers = [&] {
        if (headers_seen || finished) return;
        headers_seen = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect status without a Location header falls through to the range check and is
        // reported as an HTTP error.
        if (is_redirect(status) && reply->hasRawHeader("Location")) {
            const QUrl target = QUrl::fromEncoded(reply->rawHeader("Location").trimmed(), QUrl::StrictMode);
            if (!target.isValid()) {
                finish(HttpsOutcome::Kind::Failed, "Invalid redirect address");
                return;
            }
            hop.next = Hop::Next::Redirect;
            hop.redirect_to = logical.resolved(target);
            finish(HttpsOutcome::Kind::Complete, {});
            return;
        }
        if (status < 200 || status > 299) {
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            finish(HttpsOutcome::Kind::Failed, QString("HTTP Error %1: %2").arg(status).arg(reason));
            return;
        }
        if (sink.on_headers)
            if (auto stop = sink.on_headers(logical, content_length_of(*reply)))
                finish(HttpsOutcome::Kind::Stopped, *stop);
    };

    auto drain = [&] {
        if (finished) return;
        on_headers();
        while (!finished && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(limits.chunk_bytes);
            // An empty read while bytes are still reported would otherwise spin here forever.
            if (chunk.isEmpty()) break;
            if (sink.on_data)
                if (auto stop = sink.on_data(chunk)) finish(HttpsOutcome::Kind::Stopped, *stop);
        }
    };

    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        // Without a status attribute toInt() would give 0, and the hop would fail as "HTTP Error
        // 0".
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) on_headers();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        drain();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        if (finished) return;
        if (reply->error() != QNetworkReply::NoError && !headers_seen) {
            finish(HttpsOutcome::Kind::Failed, reply->errorString());
            return;
        }
        // The last bytes may still be unread when finished arrives, so they are delivered before
        // success or a late transfer error is reported.
        drain();
        if (finished) return;
        if (reply->error() != QNetworkReply::NoError) {
            finish(HttpsOutcome::Kind::Failed, reply->errorString());
            return;
        }
        finish(HttpsOutcome::Kind::Complete, {});
    });
    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&] { finish(HttpsOutcome::Kind::TimedOut, "The request timed out"); });
    // Using the loop as context ends this connection with the hop; the deadline timer itself lives
    // on into the next one.
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&] { finish(HttpsOutcome::Kind::TimedOut, "The request timed out"); });

    idle.start();
    // A quit() issued before exec() has no effect, so an already settled hop must not enter the
    // loop.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return hop;
}

}  // namespace

HttpsOutcome https_get(const QUrl& address, const QString& user_agent, const HttpsLimits& limits,
                       const TransportOptions& transport, const HttpsSink& sink) {
    QNetworkAccessManager nam;
    QTimer deadline;
    deadline.setSingleShot(true);
    if (limits.deadline_ms > 0) deadline.start(limits.deadline_ms);

    QUrl current = address;
    // Hops 0 to 10 allow eleven requests; if the eleventh also redirects, its target is neither
    // checked nor contacted.
    for (int hops = 0; hops <= MAX_REDIRECTS; ++hops) {
        if (sink.check_address)
            if (auto refused = sink.check_address(current, hops > 0))
                return {HttpsOutcome::Kind::Stopped, *refused, current};
        Hop hop = run_hop(nam, current, user_agent, limits, transport, sink, deadline);
        if (hop.next == Hop::Next::Done) return hop.outcome;
        current = hop.redirect_to;
    }
    return {HttpsOutcome::Kind::Failed, "Too many redirects", current};
}

}  // namespace corvale::updates
