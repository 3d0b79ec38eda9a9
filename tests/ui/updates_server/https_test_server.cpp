/*
 * Serves HTTPS for several host names on the loopback address, with certificates made on the spot
 * by the openssl command. TestPki::create has to succeed first, because the server copies the
 * certificate and key when it is constructed. The listeners run on a thread of their own, so a
 * test can block in the client while they answer. The test sets routes and reads counters, the
 * listeners look up routes and raise counters, and both go through one shared state under its
 * mutex.
 */
#include "https_test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QWaitCondition>

namespace corvale::updates::testing {

namespace {

// The file names in the arguments are relative, so dir decides where openssl reads and writes. A
// failed start, a run over 60 seconds and a non-zero exit code all return false with the tool's
// own error output in the message.
bool run_openssl(const QStringList& args, const QString& dir, QString* error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    if (!p.waitForStarted() || !p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = "openssl " + args.join(' ') + ": " + p.errorString() + " " +
                 QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// A file that cannot be opened gives empty data. The certificate or key made from it is then null,
// which create() checks at the end.
QByteArray read_file(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

// Makes an authority, then a certificate request, then signs the request with the authority; each
// step reads files the one before it wrote. hosts must not be empty, because its first entry
// becomes the subject name.
bool TestPki::create(const QStringList& hosts, QString* error) {
    if (!dir_.isValid()) {
        *error = "no temporary folder";
        return false;
    }
    const QString d = dir_.path();
    QStringList san;
    for (const QString& h : hosts) san << "DNS:" + h;
    QFile ext(d + "/server.ext");
    ext.open(QIODevice::WriteOnly);
    ext.write(("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=" + san.join(',') + "\n")
                  .toUtf8());
    // The text must be on disk before openssl reads the file in the signing step.
    ext.close();
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase and the
    // key can be loaded without one.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!run_openssl(QStringList{"req", "-x509"} + ec +
                         QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "3", "-subj",
                                     "/CN=Corvale update tests CA", "-addext",
                                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
                     d, error))
        return false;
    if (!run_openssl(QStringList{"req"} + ec +
                         QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + hosts.first()},
                     d, error))
        return false;
    // The extensions are passed again from the file, because signing a request does not copy them
    // from it by default.
    if (!run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server.crt", "-days", "3", "-extfile", "server.ext"},
                     d, error))
        return false;
    ca_certificate = QSslCertificate(read_file(d + "/ca.crt"), QSsl::Pem);
    server_certificate = QSslCertificate(read_file(d + "/server.crt"), QSsl::Pem);
    // The algorithm has to match the key type requested above, or the key loads as null.
    server_key = QSslKey(read_file(d + "/server.key"), QSsl::Ec, QSsl::Pem);
    if (ca_certificate.isNull() || server_certificate.isNull() || server_key.isNull()) {
        *error = "could not load the generated certificates";
        return false;
    }
    return true;
}

QSslConfiguration TestPki::client_configuration() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities instead of adding to it, so a client with this
    // configuration trusts the test authority alone.
    c.setCaCertificates({ca_certificate});
    return c;
}

// Shared by the server object and its listeners on the other thread. The mutex guards the routes,
// counters and flags; the certificate and key are set before the first listener exists and are
// only read afterwards.
struct HttpsTestServer::State {
    QMutex mutex;
    QWaitCondition changed;
    QHash<QString, QHash<QString, Response>> routes;  // host -> path -> response
    QHash<QString, int> requests;
    QStringList user_agents;
    qint64 endless_sent = 0;
    bool endless_closed = false;
    bool silent_seen = false;
    QSslCertificate certificate;
    QSslKey key;
};

namespace {

// One listener per host name. The port tells which host was meant, so the Host header is not
// looked at.
class Host final : public QTcpServer {
public:
    Host(QString name, std::shared_ptr<HttpsTestServer::State> state) : name_(std::move(name)), state_(std::move(state)) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(state_->certificate);
        socket->setPrivateKey(state_->key);
        // The server does not ask the client for a certificate; only the client checks its peer.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // A request may arrive in several pieces, so each connection collects them in its own
        // buffer, which lives as long as the handler that captured it.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buffer->left(end);
            // Emptied so that the next request on a connection kept open starts fresh.
            buffer->clear();
            serve(socket, head);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
        socket->startServerEncryption();
    }

private:
    void serve(QSslSocket* socket, const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        // Splitting at the line feed leaves a carriage return, which trimmed() removes. From "GET
        // /api/version.json HTTP/1.1" the second part is the path. value() yields an empty text
        // for a malformed line, which ends in the 404 below unless an empty path is routed.
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(request_line.value(1));
        Response response = Response::status_only(404);
        {
            // The response is copied inside this block and the lock released before anything is
            // sent. The silent case locks the same mutex again and would deadlock if it were still
            // held.
            QMutexLocker lock(&state_->mutex);
            state_->requests[name_] += 1;
            // 11 is the length of "user-agent:". The name is compared in lower case, the value
            // kept as sent.
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("user-agent:"))
                    state_->user_agents << QString::fromLatin1(line.mid(11).trimmed());
            const auto& host_routes = state_->routes[name_];
            if (host_routes.contains(path)) response = host_routes.value(path);
        }
        switch (response.kind) {
        case Response::Kind::Silent: {
            QMutexLocker lock(&state_->mutex);
            // Sends nothing and leaves the connection open, so it is up to the client to give up.
            state_->silent_seen = true;
            state_->changed.wakeAll();
            return;
        }
        case Response::Kind::Redirect:
            socket->write(QString("HTTP/1.1 %1 Found\r\nLocation: %2\r\nContent-Length: 0\r\n\r\n")
                              .arg(response.status)
                              .arg(response.location)
                              .toUtf8());
            return;
        case Response::Kind::Endless:
            stream(socket, response.stream_bytes);
            return;
        case Response::Kind::Body: {
            QByteArray out = QString("HTTP/1.1 %1 %2\r\n").arg(response.status).arg(response.status == 200 ? "OK" : "Not Found").toUtf8();
            // A length set on the response is used as it is, otherwise the size of the body. If
            // length ends up empty, no header is sent and closing the connection marks the end of
            // the body.
            const std::optional<qint64> length =
                response.content_length ? *response.content_length : std::optional<qint64>(response.body.size());
            if (length)
                out += "Content-Length: " + QByteArray::number(*length) + "\r\n";
            else
                out += "Connection: close\r\n";
            out += "\r\n";
            socket->write(out);
            socket->write(response.body);
            if (!length) {
                connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket](qint64) {
                    // Closes once both the plain and the encrypted buffer are empty, so the whole
                    // body has left before the end is signalled.
                    if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0) socket->disconnectFromHost();
                });
            }
            return;
        }
        }
    }

    // Sends a huge body at the speed the client takes it, and records how much was handed out when
    // the connection ends.
    void stream(QSslSocket* socket, qint64 total) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        auto sent = std::make_shared<qint64>(0);
        const QByteArray block(65536, ' ');
        auto pump = [socket, sent, total, block] {
            // Keeps about four blocks, 262144 bytes, waiting at most before the next refill.
            // Without this bound the whole body would be queued in memory at once, and the count
            // would say nothing about the client.
            while (*sent < total && socket->encryptedBytesToWrite() + socket->bytesToWrite() < 4 * 65536) {
                socket->write(block);
                *sent += block.size();
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        auto state = state_;
        auto report = [state, sent] {
            QMutexLocker lock(&state->mutex);
            // A broken connection can raise both signals connected below; only the first report
            // counts.
            if (state->endless_closed) return;
            state->endless_sent = *sent;
            state->endless_closed = true;
            state->changed.wakeAll();
        };
        connect(socket, &QSslSocket::disconnected, socket, report);
        connect(socket, &QSslSocket::errorOccurred, socket, report);
        // Opens a JSON text that the blocks of spaces continue and nothing closes, so it has to be
        // written before the first block.
        socket->write("{\"version\": \"9.9.9\", \"notes\": \"");
        pump();
    }

    QString name_;
    std::shared_ptr<HttpsTestServer::State> state_;
};

}  // namespace

HttpsTestServer::HttpsTestServer(const TestPki& pki, const QStringList& hosts)
    : state_(std::make_shared<State>()) {
    state_->certificate = pki.server_certificate;
    state_->key = pki.server_key;
    thread_.start();
    auto* context = new QObject;
    // Moved before the call below, so that the call runs on the server thread and the listeners
    // and their sockets belong to it.
    context->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        context,
        [this, hosts, context] {
            for (const QString& name : hosts) {
                auto* host = new Host(name, state_);
                host->setParent(context);
                // Port 0 lets the system choose a free port, which is then stored for the client's
                // port table.
                host->listen(QHostAddress::LocalHost, 0);
                ports_.insert(name, host->serverPort());
            }
        },
        Qt::BlockingQueuedConnection);
    // Deletes the context when the thread ends, and with it the listeners and their sockets as its
    // children.
    QObject::connect(&thread_, &QThread::finished, context, &QObject::deleteLater);
}

HttpsTestServer::~HttpsTestServer() {
    thread_.quit();
    // The thread has to be finished before its QThread member is destroyed.
    thread_.wait();
}

// Listeners and certificates stay, so ports remain valid. Connections already open are not closed.
void HttpsTestServer::clear() {
    QMutexLocker lock(&state_->mutex);
    state_->routes.clear();
    state_->requests.clear();
    state_->user_agents.clear();
    state_->endless_sent = 0;
    state_->endless_closed = false;
    state_->silent_seen = false;
}

void HttpsTestServer::route(const QString& host, const QString& path, Response response) {
    QMutexLocker lock(&state_->mutex);
    // Replaces an earlier response for the same host and path, and applies from the next request
    // on.
    state_->routes[host][path] = std::move(response);
}

int HttpsTestServer::requests(const QString& host) const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests.value(host);
}

QStringList HttpsTestServer::user_agents() const {
    QMutexLocker lock(&state_->mutex);
    return state_->user_agents;
}

// The wait releases the mutex while it sleeps, which lets the server thread deliver its report. -1
// means the connection had not ended.
qint64 HttpsTestServer::wait_endless_closed(int wait_ms) {
    QMutexLocker lock(&state_->mutex);
    if (!state_->endless_closed) state_->changed.wait(&state_->mutex, wait_ms);
    return state_->endless_closed ? state_->endless_sent : -1;
}

bool HttpsTestServer::wait_silent_seen(int wait_ms) {
    QMutexLocker lock(&state_->mutex);
    // With a wait of 0 this just reads the flag as it stands.
    if (!state_->silent_seen) state_->changed.wait(&state_->mutex, wait_ms);
    return state_->silent_seen;
}

}  // namespace corvale::updates::testing
