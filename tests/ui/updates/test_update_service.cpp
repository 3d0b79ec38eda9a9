// The update check and the installer download against a real HTTPS server
// on this machine, with a certificate authority only this test trusts.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

#include "https_test_server.h"
#include "ui/updates/installer.h"
#include "ui/updates/update_check.h"

// googletest finds PrintTo through argument-dependent lookup, so it has to live in the namespace
// of QString. The macro opens whatever namespace Qt was configured with, which is the global one
// in a default Qt build.
QT_BEGIN_NAMESPACE
// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace corvale::updates {
namespace {

using testing::HttpsTestServer;
using testing::Response;
using testing::TestPki;

// Hosts under the reserved .test domain, which public DNS does not serve. The test server listens
// for all five, the untrusted ones too, so a client that went to one of those would reach a real
// listener and be counted.
const QString WEBSITE = "corvale.test";
const QString WWW = "www.corvale.test";
const QString DOWNLOADS = "downloads.corvale.test";
const QString EVIL = "mirror.evil.test";
// Begins with the whole trusted name, so a comparison that looks only at the start of a host would
// wrongly accept it.
const QString LOOKALIKE = "corvale.test.evil.test";

// Builds repeatable content: the same size and head give the same bytes, and so the same hash.
// Byte i is the low byte of i * 131, for example 262 & 0xff = 6 at index 2. The head then
// overwrites the first bytes without changing the length, as long as size is at least head.size().
QByteArray installer_bytes(qint64 size, const QByteArray& head = "MZ") {
    QByteArray data(size, '\0');
    for (qint64 i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) & 0xff);
    data.replace(0, head.size(), head);
    return data;
}

// Gives 64 lower-case hex digits. Cases that need upper case convert the result themselves, to
// show that the client accepts both.
QString sha_of(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The certificates and the server are made once for the suite and shared through static members,
// because making them runs openssl several times. googletest constructs a new fixture object per
// test, so the staging folder and the recorded progress start empty each time. SetUp clears the
// routes and counters that the shared server keeps.
class UpdateService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki;
        QString error;
        if (!pki_->create({WEBSITE, WWW, DOWNLOADS, EVIL, LOOKALIKE}, &error)) {
            // The error is kept for SetUp to report in every test. server_ stays null in that
            // case.
            setup_error_ = error;
            return;
        }
        server_ = new HttpsTestServer(*pki_, {WEBSITE, WWW, DOWNLOADS, EVIL, LOOKALIKE});
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works after a setup that failed
        // before the server was made.
        delete server_;
        delete pki_;
        server_ = nullptr;
        pki_ = nullptr;
    }
    void SetUp() override {
        // Has to come before the first use of server_, which is null when the setup failed. A
        // fatal failure in SetUp makes googletest skip the test body.
        ASSERT_TRUE(setup_error_.isEmpty()) << setup_error_.toStdString();
        server_->clear();
        ASSERT_TRUE(staging_.isValid());
    }

    // Describes a build of version 0.6.10 that trusts the test hosts. The two-digit last part
    // matters: as text "0.6.9" sorts after "0.6.10", as numbers it is older, and the case "older
    // version" expects the numeric answer. Automatic updates are off for "manual_unsigned" alone.
    static UpdateConfig config(const QString& channel = "stable") {
        UpdateConfig c;
        c.channel = channel;
        c.automatic_updates_enabled = channel != "manual_unsigned";
        c.endpoints = {WEBSITE.toStdString(), DOWNLOADS.toStdString()};
        c.version = "0.6.10";
        return c;
    }
    // Joins the two things the client needs to reach the test server: trust in the test authority,
    // and the table from host name to the port the system picked for it. Needs server_ and pki_,
    // so it can be called only after a good setup.
    static TransportOptions transport() {
        TransportOptions t;
        t.tls = pki_->client_configuration();
        t.loopback_ports = server_->ports();
        return t;
    }
    static CheckOptions check(int timeout_ms = 6000) {
        CheckOptions o;
        o.transport = transport();
        o.timeout_ms = timeout_ms;
        return o;
    }
    // Not static like its neighbours, because it uses this test's staging folder and its progress
    // callback writes to progress_ through this. The options must not outlive the fixture.
    DownloadOptions download(int timeout_ms = 30000) {
        DownloadOptions o;
        o.dest_dir = staging_.path();
        o.transport = transport();
        o.timeout_ms = timeout_ms;
        o.progress = [this](qint64 received, qint64 total) { progress_.push_back({received, total}); };
        return o;
    }
    // Lists plain files only; subfolders and hidden files do not show up here. Names come sorted,
    // so the result can be compared with a fixed list.
    QStringList staged_files() const { return QDir(staging_.path()).entryList(QDir::Files); }

    static inline TestPki* pki_ = nullptr;
    static inline HttpsTestServer* server_ = nullptr;
    static inline QString setup_error_;
    // Removed with its content when the fixture object is destroyed, after each test.
    QTemporaryDir staging_;
    // One entry per progress call, as received and total bytes. Tests that loop over cases must
    // clear it themselves.
    std::vector<std::pair<qint64, qint64>> progress_;
};

// Writes the JSON by hand and leaves out each field whose argument is empty or zero, so
// manifest("0.7.0") is just the 20 bytes {"version": "0.7.0"}. Values are not escaped, so callers
// must not pass quotes or backslashes.
QByteArray manifest(const QString& version, const QString& url = {}, const QString& sha = {}, qint64 size = 0,
                    const QString& channel = {}) {
    QString body = "{\"version\": \"" + version + "\"";
    if (!url.isEmpty()) body += ", \"url\": \"" + url + "\"";
    if (!sha.isEmpty()) body += ", \"sha256\": \"" + sha + "\"";
    // A negative size is written as it is; only zero means that the field is absent.
    if (size != 0) body += ", \"size_bytes\": " + QString::number(size);
    if (!channel.isEmpty()) body += ", \"channel\": \"" + channel + "\"";
    return (body + "}").toUtf8();
}

const QString MANIFEST_PATH = "/api/version.json";
// Built from DOWNLOADS when the program starts. Such strings are initialised in the order they are
// defined within a file, so this one must stay below DOWNLOADS.
const QString SETUP_URL = "https://" + DOWNLOADS + "/releases/0.7.0/CorvaleStudio-0.7.0-Setup.exe";
// Must stay equal to the path part of SETUP_URL, since the server looks up routes by path. With a
// different text the good downloads would get a 404.
const QString SETUP_PATH = "/releases/0.7.0/CorvaleStudio-0.7.0-Setup.exe";

// The check, end to end: what is served, and whether an update is offered.
TEST_F(UpdateService, ManifestCases) {
    const QString sha = QString(64, 'c');
    QByteArray exactly_limit = manifest("0.7.0");
    // Pads with spaces right after the opening brace, where JSON allows white space, so the
    // document stays valid and only its length changes. With the limit of 65536 the 20-byte
    // manifest gets 65516 spaces.
    exactly_limit.insert(1, QByteArray(MAX_MANIFEST_BYTES - exactly_limit.size(), ' '));
    QByteArray over_limit = exactly_limit;
    // One more space makes the document one byte too long while it still parses, so a refusal can
    // come only from the limit.
    over_limit.insert(1, ' ');

    // Each row runs through the same loop below. The lambdas capture the local texts by reference,
    // which is fine because they run before this function returns. The two rows with a bad hash
    // and the two with a bad installer address still expect an offer: such a manifest announces
    // the version but cannot be used for a download.
    const struct Case {
        const char* name;
        // Picks the build that reads the manifest. The manifest in the "preview" row names no
        // channel; a stable build accepts that in other rows, a preview build must not.
        QString channel;
        std::function<void()> serve;
        QString address;  // empty: the channel's manifest
        bool offered;
        // Compared only when an update is offered. Just the first row sets it, as the only one
        // with a trusted https address and a well-formed hash together.
        bool downloadable = false;
    } cases[] = {
        {"good manifest", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", SETUP_URL, sha, 2000000))); },
         {}, true, true},
        {"redirect to www is followed", "stable",
         [&] {
             // The configuration names only corvale.test, so this row shows that the www form of
             // the website is accepted as a redirect target as well.
             server_->route(WEBSITE, MANIFEST_PATH, Response::redirect("https://" + WWW + "/v2.json"));
             server_->route(WWW, "/v2.json", Response::ok(manifest("0.7.0")));
         },
         {}, true},
        {"redirect to an untrusted host", "stable",
         [&] {
             // The target serves a valid, newer manifest. A client that followed the redirect
             // would offer the update and also raise the request count checked in the loop.
             server_->route(WEBSITE, MANIFEST_PATH, Response::redirect("https://" + EVIL + "/version.json"));
             server_->route(EVIL, "/version.json", Response::ok(manifest("0.7.0")));
         },
         {}, false},
        {"redirect to http", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::redirect("http://" + WEBSITE + "/v.json")); }, {}, false},
        {"manifest of exactly 65536 bytes", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(exactly_limit)); },
         {}, true},
        {"manifest of 65537 bytes", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(over_limit)); }, {}, false},
        {"65537 bytes without a length", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::without_length(over_limit)); }, {}, false},
        {"malformed JSON", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok("{\"version\": \"0.7.0\"")); }, {}, false},
        {"JSON that is no object", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok("[\"0.7.0\"]")); }, {}, false},
        {"not UTF-8", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok("{\"version\": \"0.7.0\xff\"}")); }, {}, false},
        {"wrong channel", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", {}, {}, 0, "preview"))); }, {}, false},
        {"stable manifest read by a preview build", "preview",
         [&] { server_->route(WEBSITE, "/api/preview-version.json", Response::ok(manifest("0.7.0"))); }, {}, false},
        {"version not newer", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.6.10"))); }, {}, false},
        {"older version", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.6.9"))); }, {}, false},
        {"placeholder hash", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", SETUP_URL, "REPLACE_ME", 2000000))); }, {},
         true, false},
        {"malformed hash", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", SETUP_URL, QString(63, 'c') + "g"))); }, {},
         true, false},
        {"installer on a look-alike host", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", "https://" + LOOKALIKE + SETUP_PATH, sha))); },
         {}, true, false},
        {"installer over http", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0", "http://" + DOWNLOADS + SETUP_PATH, sha))); },
         {}, true, false},
        {"redirect loop", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::redirect("https://" + WEBSITE + MANIFEST_PATH)); }, {}, false},
        {"relative redirect on the same host", "stable",
         [&] {
             server_->route(WEBSITE, MANIFEST_PATH, Response::redirect("/api/v2.json"));
             server_->route(WEBSITE, "/api/v2.json", Response::ok(manifest("0.7.0")));
         },
         {}, true},
        {"HTTP error status", "stable", [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::status_only(500)); }, {}, false},
        {"manifest address with user information", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0"))); }, "https://user@" + WEBSITE + MANIFEST_PATH,
         false},
        {"manifest address with a non-default port", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0"))); },
         "https://" + WEBSITE + ":8443" + MANIFEST_PATH, false},
        {"manifest address over http", "stable",
         [&] { server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0"))); }, "http://" + WEBSITE + MANIFEST_PATH, false},
        {"manifest on a look-alike host", "stable",
         [&] { server_->route(LOOKALIKE, MANIFEST_PATH, Response::ok(manifest("0.7.0"))); }, "https://" + LOOKALIKE + MANIFEST_PATH,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows run inside one test, so SetUp does not separate them. Without this, routes and
        // request counts of earlier rows would leak into the next one.
        server_->clear();
        c.serve();
        CheckOptions options = check();
        options.manifest_url = c.address;
        const UpdateConfig cfg = config(c.channel);
        const auto info = fetch_latest(cfg, options);
        // info is empty when the check refused the answer, so it has to be tested before its
        // version is read. A refused manifest and a version that is not newer both count as no
        // offer.
        const bool offered = info && is_newer(info->version, cfg.version);
        EXPECT_EQ(offered, c.offered);
        if (offered) {
            EXPECT_EQ(downloadable(*info, cfg), c.downloadable);
        }
        // Nothing untrusted is ever contacted.
        EXPECT_EQ(server_->requests(EVIL), 0);
        // The port table sent to the client includes this host, so a request would have arrived.
        // The row for a manifest on a look-alike host even serves a valid manifest there.
        EXPECT_EQ(server_->requests(LOOKALIKE), 0);
        // The version in the text is the one set by config(). Rows in which no request arrives
        // have an empty list, and the loop then checks nothing.
        for (const QString& agent : server_->user_agents()) EXPECT_EQ(agent, "CorvaleStudio/0.6.10");
    }
}

// The certificate must chain to an authority the client trusts and name the
// host that was asked for.
TEST_F(UpdateService, TlsFailuresGiveNothing) {
    // A good, newer manifest is in place for all three checks, so the first two can fail only
    // because of TLS.
    server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0")));
    CheckOptions system_trust = check();
    system_trust.transport.tls.reset();  // the system's authorities only
    EXPECT_FALSE(fetch_latest(config(), system_trust));

    UpdateConfig renamed = config();
    renamed.endpoints.website_host = "other.test";  // served, but not named by the certificate
    CheckOptions options = check();
    // Leads the new name to the listener of corvale.test. That listener presents the shared
    // certificate, which lists the five test hosts and not "other.test", so the chain is fine and
    // only the name is wrong.
    options.transport.loopback_ports.insert("other.test", server_->port(WEBSITE));
    EXPECT_FALSE(fetch_latest(renamed, options));
    EXPECT_EQ(server_->requests(WEBSITE), 0);  // no request got past the handshake

    EXPECT_TRUE(fetch_latest(config(), check()));  // and the same server answers a trusting client
}

// A build whose hosts were never configured has ".example" names: they are
// never contacted, even where something would answer.
TEST_F(UpdateService, UnconfiguredHostsAreNeverContacted) {
    server_->route(WEBSITE, MANIFEST_PATH, Response::ok(manifest("0.7.0")));
    UpdateConfig unconfigured = config();
    unconfigured.endpoints = build_update_endpoints();
    CheckOptions options = check();
    // Endpoints are std::string while the port table is keyed by QString, hence the conversion.
    // The entry points the unconfigured name at a listener that is really running.
    options.transport.loopback_ports.insert(QString::fromStdString(unconfigured.endpoints.website_host),
                                            server_->port(WEBSITE));
    EXPECT_FALSE(fetch_latest(unconfigured, options));
    EXPECT_EQ(server_->requests(WEBSITE), 0);
}

// The client's result alone cannot show when it stopped reading, because a refusal after the full
// body looks the same. The server therefore counts what it handed out until the connection ended.
TEST_F(UpdateService, OversizedManifestIsNotReadToTheEnd) {
    constexpr qint64 SERVED = 512LL * 1024 * 1024;
    server_->route(WEBSITE, MANIFEST_PATH, Response::endless(SERVED));
    EXPECT_FALSE(fetch_latest(config(), check()));
    // Gives -1 when the connection is still open after 20 seconds, so that case is told apart from
    // a close after zero bytes.
    const qint64 sent = server_->wait_endless_closed(20000);
    ASSERT_GE(sent, 0) << "the client kept the connection open";
    // Socket buffers hold a few megabytes at most; a client that read on
    // would have taken all of it.
    EXPECT_LT(sent, 32LL * 1024 * 1024);
    // Stores the count in the test report, as a text because it may exceed the int that
    // RecordProperty takes.
    RecordProperty("bytes_sent_before_abort", QString::number(sent).toStdString());
}

TEST_F(UpdateService, SilentServerTimesOut) {
    // The server completes the handshake and reads the request but sends nothing, so the client's
    // own time limit of 300 ms has to end the check.
    server_->route(WEBSITE, MANIFEST_PATH, Response::silent());
    EXPECT_FALSE(fetch_latest(config(), check(300)));
    // Shows that the client gave up while waiting for an answer, and not because the connection
    // failed. No waiting is needed: the request must have arrived before the time ran out.
    EXPECT_TRUE(server_->wait_silent_seen(0));

    server_->clear();
    server_->route(DOWNLOADS, SETUP_PATH, Response::silent());
    // The hash has a valid form and the size is 0, meaning not declared. That lets the download
    // pass the checks made beforehand and reach the silent server.
    const UpdateInfo info = make_update_info("0.7.0", SETUP_URL, config(), {}, QString(64, 'a'), 0);
    try {
        download_installer(info, config(), download(300));
        ADD_FAILURE() << "downloaded";
    } catch (const UpdateDownloadError& e) {
        EXPECT_EQ(e.message(), "Download failed: The request timed out");
    }
    EXPECT_TRUE(staged_files().isEmpty());
}

// A file address is accepted for the manifest when it is set explicitly, and needs no route on the
// server.
TEST_F(UpdateService, LocalManifestFile) {
    QTemporaryDir dir;
    QFile file(dir.filePath("m.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manifest("0.7.0"));
    // Writes buffered data to disk. The check opens the file on its own and could otherwise find
    // it empty.
    file.close();
    CheckOptions options = check();
    // Builds a correct file address on each platform, including drive letters and characters that
    // need escaping.
    options.manifest_url = QUrl::fromLocalFile(file.fileName()).toString();
    const auto info = fetch_latest(config(), options);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.7.0");
}

// Downloads: every hostile answer ends with the exact message and nothing
// left in the staging folder.
TEST_F(UpdateService, DownloadCases) {
    // A little over 1 MiB, 1052672 bytes, with the MZ header. The other two inputs each break one
    // rule: small is too short, and not_exe is long enough but starts with ZM. Their rows declare
    // the right size and hash, so no other check can be the one that refuses them.
    const QByteArray good = installer_bytes(1048576 + 4096);
    const QByteArray small = installer_bytes(4096);
    const QByteArray not_exe = installer_bytes(2 * 1048576, "ZM");
    const struct Case {
        const char* name;
        // The first row gives its hash in upper case and still succeeds. The three size rows start
        // from 1052672 bytes: declaring 1052673 disagrees with Content-Length, declaring 1052670
        // with no length sent is exceeded while reading, and declaring 1052772 ends 100 bytes
        // early.
        UpdateInfo info;
        UpdateConfig cfg;
        std::function<void()> serve;
        QString message;  // empty: success
        // False for rows that must be refused from the update information alone; the loop then
        // expects no request at the download host.
        bool network = true;
    } cases[] = {
        {"good installer", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good).toUpper(), good.size()), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::ok(good)); }, {}},
        {"good installer, no declared size", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), 0), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::without_length(good)); }, {}},
        {"redirect to an untrusted host", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size()), config(),
         [&] {
             server_->route(DOWNLOADS, SETUP_PATH, Response::redirect("https://" + EVIL + "/CorvaleStudio-0.7.0-Setup.exe"));
             // Serves the right bytes under the right file name, so the host is the only thing
             // wrong with this download.
             server_->route(EVIL, "/CorvaleStudio-0.7.0-Setup.exe", Response::ok(good));
         },
         messages::REDIRECTED_AWAY},
        {"hash mismatch", make_update_info("0.7.0", SETUP_URL, config(), {}, QString(64, 'a'), good.size()), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::ok(good)); }, messages::HASH_MISMATCH},
        {"size mismatch with the response", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size() + 1),
         config(), [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::ok(good)); }, messages::RESPONSE_SIZE_MISMATCH},
        {"more than declared", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size() - 2), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::without_length(good)); }, messages::EXCEEDED_DECLARED},
        {"ends before declared", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size() + 100), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::without_length(good)); }, messages::ENDED_EARLY},
        {"file too small", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(small), small.size()), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::ok(small)); }, messages::TOO_SMALL},
        {"no MZ header", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(not_exe), not_exe.size()), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::ok(not_exe)); }, messages::NOT_EXECUTABLE},
        {"HTTP error", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), 0), config(),
         [&] { server_->route(DOWNLOADS, SETUP_PATH, Response::status_only(404)); }, "Download failed: HTTP Error 404: Not Found"},
        {"placeholder hash", make_update_info("0.7.0", SETUP_URL, config(), {}, "TBD", 0), config(), [] {},
         messages::NO_VALID_HASH, false},
        {"malformed hash", make_update_info("0.7.0", SETUP_URL, config(), {}, QString(65, 'a'), 0), config(), [] {},
         messages::NO_VALID_HASH, false},
        {"wrong channel", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), 0, {}, "preview"), config(), [] {},
         messages::OTHER_CHANNEL, false},
        {"manual-unsigned build", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), 0, {}, "manual_unsigned"),
         config("manual_unsigned"), [] {}, "This edition uses manual updates from corvale.test.", false},
        {"address with user information",
         make_update_info("0.7.0", "https://me@" + DOWNLOADS + SETUP_PATH, config(), {}, sha_of(good), 0), config(), [] {},
         messages::UNTRUSTED_HOST, false},
        {"non-default port", make_update_info("0.7.0", "https://" + DOWNLOADS + ":8443" + SETUP_PATH, config(), {}, sha_of(good), 0),
         config(), [] {}, messages::UNTRUSTED_HOST, false},
        {"http scheme", make_update_info("0.7.0", "http://" + DOWNLOADS + SETUP_PATH, config(), {}, sha_of(good), 0), config(),
         [] {}, messages::UNTRUSTED_HOST, false},
        {"look-alike host", make_update_info("0.7.0", "https://" + DOWNLOADS + ".evil.test" + SETUP_PATH, config(), {},
                                             sha_of(good), 0),
         config(), [] {}, messages::UNTRUSTED_HOST, false},
        {"negative size", make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), -1), config(), [] {},
         messages::INVALID_SIZE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the server only. The staging folder is deliberately shared by the rows: the
        // second one leaves an installer there, and the third, which fails, must find it gone.
        server_->clear();
        c.serve();
        progress_.clear();
        QString path;
        QString message;
        try {
            // Only UpdateDownloadError is turned into a message. Any other exception leaves the
            // test body, and googletest reports it as a failure.
            path = download_installer(c.info, c.cfg, download());
        } catch (const UpdateDownloadError& e) {
            message = e.message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(server_->requests(EVIL), 0);
        if (!c.network) {
            EXPECT_EQ(server_->requests(DOWNLOADS), 0);
        }
        if (c.message.isEmpty()) {
            // The file takes its name from the last part of the address path.
            EXPECT_EQ(staged_files(), QStringList{"CorvaleStudio-0.7.0-Setup.exe"});
            // The recorded hash is in lower case, even for the row that declared it in upper case.
            EXPECT_EQ(verified_hash(path), sha_of(good));
            // Must be fatal, because back() on an empty vector is undefined.
            ASSERT_FALSE(progress_.empty());
            EXPECT_EQ(progress_.back().first, good.size());
            // The reported total is the declared size, so it is 0 in the row without one, even
            // though the full file arrived.
            EXPECT_EQ(progress_.back().second, c.info.size_bytes);
        } else {
            EXPECT_TRUE(staged_files().isEmpty()) << staged_files().join(',').toStdString();
        }
    }
}

TEST_F(UpdateService, NewDownloadClearsTheOldOne) {
    const QByteArray good = installer_bytes(1048576 + 10);
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(good));
    const UpdateInfo info = make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size());
    // A different name from the new installer, so merely overwriting the target would leave it
    // behind and fail the check below.
    QFile stale(QDir(staging_.path()).filePath("Old-Setup.exe"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    const QString first = download_installer(info, config(), download());
    EXPECT_EQ(staged_files(), QStringList{"CorvaleStudio-0.7.0-Setup.exe"});

    // A failed second download leaves nothing behind, not even the first.
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(installer_bytes(1048576 + 11)));
    // info still declares the first file, while the server now sends one byte more: 1048587
    // instead of 1048586.
    EXPECT_THROW(download_installer(info, config(), download()), UpdateDownloadError);
    EXPECT_TRUE(staged_files().isEmpty());
    // The second attempt used the same path. The earlier verification must not go on vouching for
    // it.
    EXPECT_FALSE(verified_hash(first));
}

// Launch: the file is hashed again before and after the publisher check;
// a file changed on disk is deleted and never started.
TEST_F(UpdateService, LaunchRefusesChangedFiles) {
    const QByteArray good = installer_bytes(1048576 + 64);
    // The route stays in place for the whole test, so each block below can download a fresh,
    // verified copy.
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(good));
    const UpdateInfo info = make_update_info("0.7.0", SETUP_URL, config(), {}, sha_of(good), good.size());

    struct Started {
        QString program;
        QStringList args;
    };
    // Collects launches in place of starting programs. The blocks share it, and the last line
    // counts what is left.
    std::vector<Started> started;
    LaunchOptions launch;
    // Accepts by returning; a refusal would be an exception. This keeps the blocks below about the
    // file checks.
    launch.verify_publisher = [](const QString&) {};
    launch.start_detached = [&](const QString& program, const QStringList& args) { started.push_back({program, args}); };

    // Returns the error text, or an empty text when the launch went through, so each block can
    // compare one value.
    const auto launch_message = [&](const QString& path, const LaunchOptions& options) {
        try {
            launch_installer(path, config(), options);
            return QString();
        } catch (const UpdateDownloadError& e) {
            return e.message();
        }
    };

    {
        SCOPED_TRACE("verified file starts with the silent command line");
        const QString path = download_installer(info, config(), download());
        EXPECT_EQ(launch_message(path, launch), QString());
        ASSERT_EQ(started.size(), 1u);
        // The program is started by its canonical path, with links and relative parts resolved.
        EXPECT_EQ(started[0].program, QFileInfo(path).canonicalFilePath());
        EXPECT_EQ(started[0].args, installer_arguments(std::nullopt));
        // A launch uses up the verification, which is why the second start below is refused
        // although nothing changed on disk.
        EXPECT_FALSE(verified_hash(path));
        // Emptied so that the count at the end covers only launches after this one.
        started.clear();
        SCOPED_TRACE("a second start is not verified any more");
        EXPECT_EQ(launch_message(path, launch), messages::NOT_VERIFIED);
    }
    {
        SCOPED_TRACE("file swapped on disk between verification and launch");
        const QString path = download_installer(info, config(), download());
        QFile file(path);
        // ReadWrite opens the file without truncating it, so the write below replaces a single
        // byte and the length stays the same.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Offset 524320 holds 0x60 in the pattern, because 524320 * 131 ends in that byte. Writing
        // X, 0x58, really changes it, and only a new hash can notice.
        file.seek(good.size() / 2);
        file.write("X");
        file.close();
        EXPECT_EQ(launch_message(path, launch), messages::CHANGED_AFTER_DOWNLOAD);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(verified_hash(path));
    }
    {
        SCOPED_TRACE("file replaced by another file under the same name");
        const QString path = download_installer(info, config(), download());
        const QString other = path + ".other";
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Same length and still an MZ header. The third byte is now an exclamation mark instead of
        // 6, so the content differs.
        out.write(installer_bytes(good.size(), "MZ!"));
        out.close();
        // QFile::rename does not overwrite an existing file, so the verified one has to go first.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
        EXPECT_EQ(launch_message(path, launch), messages::CHANGED_AFTER_DOWNLOAD);
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        SCOPED_TRACE("file changed during the publisher check");
        const QString path = download_installer(info, config(), download());
        LaunchOptions racing = launch;
        // Runs between the two hashes, so the first one still matches and only the second can see
        // the added bytes. The QFile closes at the end of the lambda, which puts the tail on disk
        // before the launch continues.
        racing.verify_publisher = [](const QString& p) {
            QFile file(p);
            file.open(QIODevice::Append);
            file.write("tail");
        };
        EXPECT_EQ(launch_message(path, racing), messages::CHANGED_DURING_VERIFICATION);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(verified_hash(path));
    }
    {
        SCOPED_TRACE("real publisher check: not configured in this build");
        const QString path = download_installer(info, config(), download());
        // Keeps the default publisher check but still records launches, so no program would run
        // even if the check let the file through.
        LaunchOptions real;
        real.start_detached = launch.start_detached;
        EXPECT_EQ(launch_message(path, real), messages::SIGNER_NOT_CONFIGURED);
        SCOPED_TRACE("manual-unsigned build never starts installers");
        try {
            // Uses the options with the accepting publisher check, so the refusal comes from the
            // edition and not from the signer.
            launch_installer(path, config("manual_unsigned"), launch);
            ADD_FAILURE() << "started";
        } catch (const UpdateDownloadError& e) {
            EXPECT_EQ(e.message(), "This edition uses manual updates from corvale.test.");
        }
    }
    {
        SCOPED_TRACE("a file never downloaded in this session");
        const QString path = QDir(staging_.path()).filePath("Stray-Setup.exe");
        QFile stray(path);
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write(good);
        stray.close();
        // The content is identical to a good installer, but this path was not verified by a
        // download, and that alone is enough to refuse it.
        EXPECT_EQ(launch_message(path, launch), messages::NOT_VERIFIED);
        LaunchOptions with_hash = launch;
        // With an expected hash from the caller the same file may start, as its content can be
        // checked against it. Upper case is accepted here too.
        with_hash.expected_sha256 = sha_of(good).toUpper();
        EXPECT_EQ(launch_message(path, with_hash), QString());
    }
    // The one launch is the stray file with its expected hash. All refused launches since the list
    // was cleared added nothing.
    EXPECT_EQ(started.size(), 1u);
}

}  // namespace
}  // namespace corvale::updates
