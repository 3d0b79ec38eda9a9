// The update prompts of the main window against a local HTTPS server: the
// quiet and manual checks, the banner, "Remind me later", the download with
// its failure, and the start of the verified installer.
#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "core/common/release_channel.h"
#include "https_test_server.h"
#include "shell_test_support.h"
#include "ui/shell/main_window.h"

namespace corvale::shell {
namespace {

using updates::testing::HttpsTestServer;
using updates::testing::Response;
using updates::testing::TestPki;

// These host names are used for the certificate, the server, the allowed endpoints and the routes
// alike, so a change has to reach all of them through these constants. SETUP_URL is built from the
// ones above it and must stay below them.
const QString WEBSITE = "corvale.test";
const QString DOWNLOADS = "downloads.corvale.test";
const QString MANIFEST = "/api/version.json";
const QString SETUP_PATH = "/r/CorvaleStudio-0.7.0-Setup.exe";
const QString SETUP_URL = "https://" + DOWNLOADS + SETUP_PATH;

// Gives 1,049,088 bytes of 'x' with the first two replaced by "MZ", the mark of a Windows
// executable. The content is the same on each call, so a hash from one call matches the bytes of
// another.
QByteArray installer_bytes() {
    QByteArray data(1048576 + 512, 'x');
    data.replace(0, 2, "MZ");
    return data;
}
// SHA-256 as 64 lower-case hex digits, the form the manifest carries.
QString sha_of(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
}
// An empty sha leaves the field out altogether, which makes a release that can be announced but
// not installed. The values go into the JSON unescaped, so they must not contain quotes or
// backslashes.
QByteArray manifest(const QString& version, const QString& sha = {}, const QString& url = SETUP_URL) {
    QString body = "{\"version\": \"" + version + "\", \"url\": \"" + url + "\"";
    if (!sha.isEmpty()) body += ", \"sha256\": \"" + sha + "\"";
    return (body + "}").toUtf8();
}

// Every message box the window shows, answered with its default button.
class BoxRecorder {
public:
    // A timer with interval 0 fires on each turn of the event loop, including the nested loop of a
    // modal box. Boxes are therefore answered while the code that opened them is still waiting.
    BoxRecorder() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box->property("seen").toBool()) return;
            // The mark is set on the box itself before the click, so a box still active at the
            // next timer tick is neither recorded nor answered twice.
            box->setProperty("seen", true);
            boxes.push_back({box->windowTitle(), box->text()});
            QAbstractButton* answer = box->button(answer_);
            // The chosen answer applies only if the box has that button. With No chosen, a box
            // offering just OK falls back to its default button, or else to its first.
            if (answer == nullptr) answer = box->defaultButton();
            if (answer == nullptr) answer = box->buttons().value(0);
            answer->click();
        });
        timer_.start();
    }
    // The choice stays in force for all later boxes until it is set again.
    void answer_with(QMessageBox::StandardButton b) { answer_ = b; }
    // Title and text of each box, in the order in which they were answered.
    std::vector<std::pair<QString, QString>> boxes;

private:
    QTimer timer_;
    QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
};

// The certificates and the server are shared by the whole suite, while window, staging folder and
// recorders are new for each test. The window is declared after the staging folder, so it is
// destroyed before that folder is removed.
class WindowUpdates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki;
        QString error;
        if (!pki_->create({WEBSITE, DOWNLOADS}, &error)) {
            // The error is only stored here. SetUp then fails each test with this text, before it
            // touches the server that was never created.
            error_ = error;
            return;
        }
        server_ = new HttpsTestServer(*pki_, {WEBSITE, DOWNLOADS});
    }
    static void TearDownTestSuite() {
        // The server goes first because it was built from the certificates. If their creation
        // failed, server_ is null and deleting it does nothing.
        delete server_;
        delete pki_;
    }
    void SetUp() override {
        ASSERT_TRUE(error_.isEmpty()) << error_.toStdString();
        // The server outlives each test, so its state is cleared here. Tests that expect zero
        // requests to a host depend on this.
        server_->clear();
        QSettings settings(QString::fromStdString(ORG_NAME()), QString::fromStdString(APP_NAME()));
        // Settings persist between tests and between runs. A reminder saved by one test would
        // silence the banner in the next.
        settings.remove("updates");
        // The window already exists at this point, as a fixture member. Its options are replaced
        // before any test starts a check.
        window.updates()->set_service(service());
    }
    // Builds options that keep all effects inside the test: the client settings come from the test
    // certificates, connections go to the local server's ports, and both the installer start and
    // the browser are replaced by recorders.
    UpdateServiceOptions service(const QString& channel = "stable") {
        UpdateServiceOptions o;
        o.config.channel = channel;
        o.config.automatic_updates_enabled = channel != "manual_unsigned";
        o.config.is_preview = false;
        o.config.endpoints = {WEBSITE.toStdString(), DOWNLOADS.toStdString()};
        // The version taken as installed. A manifest with 0.7.0 is newer, and one with 0.6.10
        // counts as up to date.
        o.config.version = "0.6.10";
        o.transport.tls = pki_->client_configuration();
        o.transport.loopback_ports = server_->ports();
        o.check_timeout_ms = 2000;
        o.staging_dir = staging.path();
        // The made-up installer bytes carry no signature, so the publisher check is replaced by
        // one that raises no objection. The hash check stays active.
        o.launch.verify_publisher = [](const QString&) {};
        o.launch.start_detached = [this](const QString& program, const QStringList& args) {
            // Program and arguments are joined by spaces into one string, which the tests compare
            // as a whole.
            started.push_back(program + " " + args.join(' '));
        };
        o.open_url = [this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        };
        return o;
    }
    // The spy is built before the check starts, so the end of the check cannot be missed.
    void quiet_check() {
        QSignalSpy done(window.updates(), &UpdateController::check_finished);
        window.updates()->start_checks();
        ASSERT_TRUE(done.wait(10000));
    }
    void manual_check() {
        QSignalSpy done(window.updates(), &UpdateController::check_finished);
        window.updates()->check_now();
        // A spy's wait() returns only for a new signal. If the check already ended inside
        // check_now(), waiting would time out, so the count is looked at first.
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    }
    // Returns once the download has ended, whether well or badly. The caller tells the two apart
    // by the boxes, the button text and the started list.
    void click_update_now_and_wait() {
        QSignalSpy done(window.updates(), &UpdateController::download_finished);
        window.updates()->now_button()->click();
        ASSERT_TRUE(done.wait(10000));
    }

    static inline TestPki* pki_ = nullptr;
    static inline HttpsTestServer* server_ = nullptr;
    static inline QString error_;
    QTemporaryDir staging;
    MainWindow window;
    BoxRecorder boxes;
    std::vector<QString> started;
    std::vector<QString> opened;
};

TEST_F(WindowUpdates, QuietCheckOffersANewerRelease) {
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0", sha_of(installer_bytes()))));
    quiet_check();
    EXPECT_TRUE(window.updates()->timer()->isActive());
    // 21,600,000 ms is six hours between automatic checks.
    EXPECT_EQ(window.updates()->timer()->interval(), 21600000);
    // isHidden() is used because the window is never shown here: isVisible() would be false for
    // its children even with the banner switched on.
    EXPECT_FALSE(window.updates()->banner()->isHidden());
    EXPECT_EQ(window.updates()->banner_label()->text(), QString::fromStdString(APP_FULL_NAME()) + " 0.7.0 is available.");
    EXPECT_EQ(window.updates()->now_button()->text(), "Update now");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowUpdates, FailedOrCurrentQuietChecksSayNothing) {
    // Three reasons to stay quiet: a server error, a body that is not JSON, and a release equal to
    // the installed version.
    for (const Response& response : {Response::status_only(500), Response::ok("{not json"), Response::ok(manifest("0.6.10"))}) {
        server_->clear();
        server_->route(WEBSITE, MANIFEST, response);
        quiet_check();
        EXPECT_TRUE(window.updates()->banner()->isHidden());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowUpdates, ManualCheckAlwaysAnswers) {
    server_->route(WEBSITE, MANIFEST, Response::status_only(500));
    manual_check();
    // Same host and path as the route above, so this answer has to take its place for the second
    // check.
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.6.10")));
    manual_check();
    // One box per manual check, failure first. The size is asserted before the boxes are indexed.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].first, "Check for Updates");
    EXPECT_EQ(boxes.boxes[0].second, "Could not reach the update service. Check your internet connection and try again.");
    EXPECT_EQ(boxes.boxes[1].second, "You are up to date (" + QString::fromStdString(APP_FULL_NAME()) + " 0.6.10).");
    EXPECT_TRUE(window.updates()->banner()->isHidden());
}

TEST_F(WindowUpdates, ManualRequestDuringAQuietCheckGivesOneAnswer) {
    UpdateServiceOptions o = service();
    // The server never answers in this test, so the timeout is what ends the check. 300 ms keeps
    // the wait short.
    o.check_timeout_ms = 300;
    window.updates()->set_service(o);
    server_->route(WEBSITE, MANIFEST, Response::silent());
    QSignalSpy done(window.updates(), &UpdateController::check_finished);
    window.updates()->start_checks();
    // Only once the request has reached the server is the quiet check certain to be running when
    // the manual one is asked for.
    ASSERT_TRUE(server_->wait_silent_seen(10000));
    window.updates()->check_now();  // served by the running check
    ASSERT_TRUE(done.wait(10000));
    // One finish and one box show that both requests shared a single check. Its failure is spoken
    // because a manual request joined it; a quiet check alone would have said nothing.
    EXPECT_EQ(done.count(), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].second, "Could not reach the update service. Check your internet connection and try again.");
}

TEST_F(WindowUpdates, RemindMeLaterSilencesThatVersionForADay) {
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0")));
    quiet_check();
    ASSERT_FALSE(window.updates()->banner()->isHidden());
    EXPECT_EQ(window.updates()->now_button()->text(), "Open download page");  // no hash: not installable
    window.updates()->later_button()->click();
    EXPECT_TRUE(window.updates()->banner()->isHidden());
    QSettings settings(QString::fromStdString(ORG_NAME()), QString::fromStdString(APP_NAME()));
    EXPECT_EQ(settings.value("updates/remind_version").toString(), "0.7.0");
    const double after = settings.value("updates/remind_after").toDouble();
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The reminder is stored in seconds since the epoch, hence the division by 1000 above. 86,400
    // s is one day, and the 60 s leave room for the time between the click and this reading.
    EXPECT_NEAR(after - now, 86400.0, 60.0);

    quiet_check();
    EXPECT_TRUE(window.updates()->banner()->isHidden());
    manual_check();  // a manual check offers it at once
    EXPECT_FALSE(window.updates()->banner()->isHidden());
    // Hides the banner and renews the reminder for 0.7.0, so a banner after the next check can
    // only come from the new version.
    window.updates()->later_button()->click();

    // The reminder is tied to the version it was set for: 0.7.1 is offered although the day has
    // not passed.
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.1")));
    quiet_check();
    EXPECT_FALSE(window.updates()->banner()->isHidden());
    EXPECT_EQ(window.updates()->banner_label()->text(), QString::fromStdString(APP_FULL_NAME()) + " 0.7.1 is available.");

    // An expired reminder, or one that does not read as a number, silences nothing.
    window.updates()->later_button()->click();
    settings.setValue("updates/remind_after", "soon");
    settings.sync();
    quiet_check();
    EXPECT_FALSE(window.updates()->banner()->isHidden());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowUpdates, UpdateNowDownloadsVerifiesAndStartsTheInstaller) {
    const QByteArray installer = installer_bytes();
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0", sha_of(installer))));
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(installer));
    // The window is shown so that its closing after the installer starts can be observed.
    window.show();
    quiet_check();
    ASSERT_EQ(window.updates()->now_button()->text(), "Update now");
    // The steps of click_update_now_and_wait are written out here, because the state between click
    // and finish is checked as well.
    QSignalSpy done(window.updates(), &UpdateController::download_finished);
    window.updates()->now_button()->click();
    EXPECT_FALSE(window.updates()->now_button()->isEnabled());
    EXPECT_FALSE(window.updates()->later_button()->isEnabled());
    // No event loop has run since the click, so the buttons and the 0% text must be set by the
    // click itself, before any data arrives.
    EXPECT_EQ(window.updates()->now_button()->text(), QString::fromUtf8("Downloading\u2026 0%"));
    EXPECT_TRUE(window.updates()->download_in_progress());
    // The window goes on while the download runs; it closes once the installer starts.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(started.size(), 1u);
    // The canonical path is needed where the temporary folder is reached through a symbolic link.
    // The file keeps the last segment of its download address, and the switches must come in
    // exactly this order.
    EXPECT_EQ(started[0], QDir(staging.path()).canonicalPath() +
                              "/CorvaleStudio-0.7.0-Setup.exe /SILENT /SUPPRESSMSGBOXES /NORESTART /RELAUNCH=1");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowUpdates, DecliningTheDiscardQuestionKeepsTheVerifiedInstaller) {
    const QByteArray installer = installer_bytes();
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0", sha_of(installer))));
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(installer));
    window.show();
    // An unsaved project makes the window ask before it closes for the installer.
    window.document()->reset(Project{}, std::nullopt, /*dirty=*/true);
    quiet_check();
    // Set before the download begins, because the question comes up as soon as the download has
    // finished.
    boxes.answer_with(QMessageBox::No);
    click_update_now_and_wait();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].second,
              "This project has unsaved changes. Install the update and restart anyway and discard them?");
    EXPECT_TRUE(started.empty());
    // In Qt button texts a double ampersand shows as one, while a single one would mark a shortcut
    // key.
    EXPECT_EQ(window.updates()->now_button()->text(), "Install && restart");
    EXPECT_TRUE(window.updates()->now_button()->isEnabled());
    ASSERT_TRUE(window.updates()->staged_installer());
    EXPECT_TRUE(window.isVisible());

    boxes.answer_with(QMessageBox::Yes);
    // Taken before the second click and compared after it, so the test shows that the verified
    // file is used again without depending on how many requests the first download took.
    const int requests = server_->requests(DOWNLOADS);
    window.updates()->now_button()->click();  // no second download
    EXPECT_EQ(server_->requests(DOWNLOADS), requests);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowUpdates, FailedDownloadTurnsTheActionIntoTheDownloadPage) {
    const QByteArray installer = installer_bytes();
    // The hash has the right form, 64 hex digits, so the release is accepted as installable and
    // fails only once the download is compared with it.
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0", QString(64, 'e'))));  // hash will not match
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(installer));
    quiet_check();
    click_update_now_and_wait();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].first, "Update");
    EXPECT_EQ(boxes.boxes[0].second,
              "The downloaded installer failed integrity verification (SHA-256 mismatch). It has been deleted. Please "
              "use the download page instead.");
    EXPECT_EQ(window.updates()->now_button()->text(), "Open download page");
    EXPECT_TRUE(window.updates()->now_button()->isEnabled());
    // No file may remain in the staging folder, neither the rejected installer nor a partial
    // download.
    EXPECT_TRUE(QDir(staging.path()).entryList(QDir::Files).isEmpty());
    // The same button now leads to the browser: the click adds one opened address and starts no
    // installer.
    window.updates()->now_button()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://corvale.test/#download");
    EXPECT_TRUE(started.empty());
}

TEST_F(WindowUpdates, InstallerChangedOnDiskIsNotStarted) {
    const QByteArray installer = installer_bytes();
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0", sha_of(installer))));
    server_->route(DOWNLOADS, SETUP_PATH, Response::ok(installer));
    // Unsaved changes together with the answer No keep the verified installer on disk without
    // starting it, which gives the test time to alter the file.
    window.document()->reset(Project{}, std::nullopt, /*dirty=*/true);
    quiet_check();
    boxes.answer_with(QMessageBox::No);
    click_update_now_and_wait();
    ASSERT_TRUE(window.updates()->staged_installer());
    QFile file(*window.updates()->staged_installer());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("tampered");
    // Closing writes out the buffered bytes, so the changed content is on disk before the next
    // attempt to start it.
    file.close();
    boxes.answer_with(QMessageBox::Yes);
    window.updates()->now_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 3u);  // unsaved changes (twice), then the failure
    EXPECT_EQ(boxes.boxes[2].second,
              "Could not start the installer: The staged installer changed after download and was not launched. "
              "Download the update again.");
    EXPECT_TRUE(started.empty());
    // The altered file is deleted as well, so it cannot be picked up by a later attempt. The
    // button falls back to the download page.
    EXPECT_FALSE(QFile::exists(file.fileName()));
    EXPECT_EQ(window.updates()->now_button()->text(), "Open download page");
}

TEST_F(WindowUpdates, ManualUnsignedBuildOpensTheBrowserOnly) {
    // Replaces the options from SetUp. On this channel automatic updates are off, yet the check
    // still runs and can raise the banner.
    window.updates()->set_service(service("manual_unsigned"));
    const QString sha(64, 'd');
    // The hash is part of the download path and is repeated in the manifest's sha256 field. Both
    // come from one variable, so they agree.
    const QString url = "https://" + DOWNLOADS + "/manual/0.7.0/" + sha + "/CorvaleStudioManual-0.7.0-Setup.exe";
    const QString body = QString(R"({"channel": "manual_unsigned", "schema_version": 1, "signing_status": "unsigned",
        "update_mode": "manual_only", "version": "0.7.0", "sha256": "%1", "download_url": "%2",
        "artifact": "CorvaleStudioManual-0.7.0-Setup.exe", "size_bytes": 2000000})")
                             .arg(sha, url);
    // This channel reads another path on the website, so a check that asked for the usual manifest
    // would find no route here.
    server_->route(WEBSITE, "/api/manual-release.json", Response::ok(body.toUtf8()));
    quiet_check();
    ASSERT_FALSE(window.updates()->banner()->isHidden());
    EXPECT_EQ(window.updates()->now_button()->text(), "Download update");
    window.updates()->now_button()->click();
    EXPECT_EQ(opened, std::vector<QString>{url});
    // The address is handed to the browser only: the program itself sends nothing to the download
    // host.
    EXPECT_EQ(server_->requests(DOWNLOADS), 0);

    // A release it cannot check opens the page instead.
    updates::UpdateInfo other = *window.updates()->pending();
    other.version = "0.7.1";
    other.url = "https://" + DOWNLOADS + "/other.exe";
    // The offer is made directly, without a check. Its address has neither the version nor the
    // hash in its path, unlike the one accepted above.
    window.updates()->offer(other, true);
    EXPECT_EQ(window.updates()->now_button()->text(), "Open download page");
    EXPECT_TRUE(started.empty());
}

TEST_F(WindowUpdates, ClosedWindowIgnoresLateResults) {
    server_->route(WEBSITE, MANIFEST, Response::ok(manifest("0.7.0")));
    window.show();
    // The window is closed but not destroyed, so its update controller can still be called. Each
    // call below must have no effect.
    ASSERT_TRUE(window.close());
    window.updates()->start_checks();
    window.updates()->check_now();
    EXPECT_FALSE(window.updates()->check_in_flight());
    EXPECT_FALSE(window.updates()->timer()->isActive());
    // Stands for a result that arrives after closing: a newer version that would otherwise raise
    // the banner.
    window.updates()->offer(updates::make_update_info("0.7.0", SETUP_URL, window.updates()->service().config), true);
    EXPECT_TRUE(window.updates()->banner()->isHidden());
    EXPECT_EQ(server_->requests(WEBSITE), 0);
}

TEST_F(WindowUpdates, AWindowDestroyedDuringACheckDoesNotWaitForTheServer) {
    // A second window on the heap lets the test choose the moment of destruction, while the
    // fixture's own window stays idle.
    auto doomed = std::make_unique<MainWindow>();
    UpdateServiceOptions o = service();
    o.check_timeout_ms = 600000;  // a hang here would show as a stuck test
    doomed->updates()->set_service(o);
    server_->route(WEBSITE, MANIFEST, Response::silent());
    doomed->updates()->start_checks();
    // Makes sure that the request is really open at the server, so the destruction below meets a
    // running check and not one still starting.
    ASSERT_TRUE(server_->wait_silent_seen(10000));
    doomed.reset();  // ends the worker's request at once
    // A check cut off by the window's end must not be reported as a failed one.
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace corvale::shell
