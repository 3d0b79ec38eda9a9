#pragma once
// A small HTTPS server for the update tests, on 127.0.0.1 only, running on a
// thread of its own so that the blocking client calls can run on the test's
// thread. Its certificate comes from a certificate authority made for this
// run (by the openssl command, in a temporary folder that is removed at the
// end); only the TLS configuration handed to the client trusts it.
//
// Each host name gets a port of its own; a route maps a path to a canned
// response. The server records what it was asked and how much it sent.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

namespace corvale::updates::testing {

struct Response {
    enum class Kind {
        Body,      // status, headers and `body`
        Redirect,  // `status` (302 by default) with Location `location`
        Silent,    // accepts the request and never answers
        Endless,   // 200 without Content-Length, streams zeros up to `stream_bytes`
    };
    Kind kind = Kind::Body;
    int status = 200;
    QByteArray body;
    // Content-Length: the body's size by default; a value to lie; nothing to
    // omit it (the body then ends when the connection closes).
    std::optional<std::optional<qint64>> content_length;
    QString location;
    qint64 stream_bytes = 0;

    static Response ok(QByteArray body) { return Response{Kind::Body, 200, std::move(body), {}, {}, 0}; }
    static Response without_length(QByteArray body) {
        Response r = ok(std::move(body));
        r.content_length = std::optional<qint64>();
        return r;
    }
    static Response redirect(QString to) { return Response{Kind::Redirect, 302, {}, {}, std::move(to), 0}; }
    static Response silent() { return Response{Kind::Silent, 0, {}, {}, {}, 0}; }
    static Response endless(qint64 bytes) { return Response{Kind::Endless, 200, {}, {}, {}, bytes}; }
    static Response status_only(int status) { return Response{Kind::Body, status, "no", {}, {}, 0}; }
};

class TestPki {
public:
    // Makes a CA and a server certificate for `hosts`; false with `error`
    // set when the openssl command is missing or fails.
    bool create(const QStringList& hosts, QString* error);
    QSslConfiguration client_configuration() const;  // trusts the test CA only
    QSslCertificate server_certificate;
    QSslKey server_key;
    QSslCertificate ca_certificate;

private:
    QTemporaryDir dir_;
};

class HttpsTestServer {
public:
    HttpsTestServer(const TestPki& pki, const QStringList& hosts);
    ~HttpsTestServer();

    quint16 port(const QString& host) const { return ports_.value(host); }
    QHash<QString, quint16> ports() const { return ports_; }

    void clear();
    void route(const QString& host, const QString& path, Response response);
    int requests(const QString& host) const;     // requests received by that host
    QStringList user_agents() const;

    // Endless responses: bytes sent before the client went away; waits (for
    // at most `wait_ms`) until the connection has closed. -1 if it did not.
    qint64 wait_endless_closed(int wait_ms);
    // Silent responses: waits until one has been accepted.
    bool wait_silent_seen(int wait_ms);

    struct State;

private:
    std::shared_ptr<State> state_;
    QThread thread_;
    QHash<QString, quint16> ports_;
};

}  // namespace corvale::updates::testing
