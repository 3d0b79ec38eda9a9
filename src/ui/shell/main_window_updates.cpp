// The update prompts of the main window: the quiet and manual checks, the
// banner that offers a release, the download with its progress on the
// button, and the start of the verified installer.
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <memory>

#include "core/common/release_channel.h"
#include "ui/shell/main_window.h"
#include "ui/updates/update_check.h"

namespace corvale::shell {
namespace {

// The reminder is written by on_update_later and read by notify_update_available through this same
// store. QSettings can be neither copied nor moved, so it has to be constructed in the return
// expression itself.
QSettings settings_store() {
    return QSettings(QString::fromStdString(ORG_NAME()), QString::fromStdString(APP_NAME()));
}

const char* const BUTTON_STYLE =
    "QPushButton{background:#1261a0;color:#ffffff;border:1px solid #2d84c8;border-radius:4px;padding:4px 14px;"
    "font-weight:600;}QPushButton:hover{background:#1a74bd;}QPushButton:disabled{background:#274b66;color:#9db8cc;}";

// Only %1 is replaced and the last percent sign is kept, so 42 gives "Downloading… 42%".
QString downloading_text(int percent) { return QString::fromUtf8("Downloading\u2026 %1%").arg(percent); }

}  // namespace

// Builds the banner hidden and the poll timer stopped. It must run before start_update_checks,
// which starts that timer.
void MainWindow::build_update_banner(QWidget* parent) {
    update_banner_ = new QWidget(parent);
    update_banner_->setObjectName("updateBanner");
    update_banner_->setAttribute(Qt::WA_StyledBackground, true);
    update_banner_->setStyleSheet("background:#123a5c;border-bottom:1px solid #1261a0;");
    auto* layout = new QHBoxLayout(update_banner_);
    layout->setContentsMargins(14, 6, 10, 6);
    layout->setSpacing(10);
    update_banner_label_ = new QLabel(update_banner_);
    update_banner_label_->setWordWrap(true);
    // The banner's style has no selector, so it also applies to child widgets. The label therefore
    // turns off the inherited background and border.
    update_banner_label_->setStyleSheet("color:#dcecfa;font-weight:600;background:transparent;border:none;");
    layout->addWidget(update_banner_label_, 1);
    update_now_button_ = new QPushButton("Update now", update_banner_);
    update_later_button_ = new QPushButton("Remind me later", update_banner_);
    update_later_button_->setToolTip("Hide this update for 24 hours");
    for (QPushButton* b : {update_now_button_, update_later_button_}) {
        b->setStyleSheet(BUTTON_STYLE);
        layout->addWidget(b);
    }
    connect(update_now_button_, &QPushButton::clicked, this, &MainWindow::on_update_now);
    connect(update_later_button_, &QPushButton::clicked, this, &MainWindow::on_update_later);
    update_banner_->hide();

    update_timer_ = new QTimer(this);
    update_timer_->setInterval(UPDATE_POLL_MS);
    // Timed checks are quiet: they raise the banner for a newer release but show no message box.
    connect(update_timer_, &QTimer::timeout, this, [this] { run_update_check(false); });
}

// Checks at once as well as starting the timer, whose first timeout comes only after a full
// interval.
void MainWindow::start_update_checks() {
    if (updates_closed_) return;
    update_timer_->start();
    run_update_check(false);
}

void MainWindow::check_for_updates() { run_update_check(true); }

// Runs at most one check at a time on a worker thread. A manual request during a quiet check only
// sets the flag; finish_update_check reads it at the end and then answers with a message box.
void MainWindow::run_update_check(bool manual) {
    if (updates_closed_) return;
    if (manual) update_check_manual_requested_ = true;
    if (update_check_in_flight_) return;  // the running check answers as a manual one
    update_check_in_flight_ = true;

    // The worker gets copies of the settings, so it does not read window members from another
    // thread.
    const updates::UpdateConfig config = update_service_.config;
    updates::CheckOptions options;
    options.timeout_ms = update_service_.check_timeout_ms;
    options.transport = update_service_.transport;
    // Shared by the worker, which writes it, and the finished handler, which reads it after the
    // thread has ended. Shared ownership keeps it alive for both, and an empty value means that no
    // release information was obtained.
    auto result = std::make_shared<std::optional<updates::UpdateInfo>>();
    QThread* worker = QThread::create([config, options, result] { *result = updates::fetch_latest(config, options); });
    update_check_thread_ = worker;
    // With the window as context, the handler runs on the window's thread and may touch widgets.
    connect(worker, &QThread::finished, this, [this, result] { finish_update_check(*result); });
    // The thread object deletes itself when done. The member is a QPointer and then becomes null,
    // which stop_update_workers tests.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Turns the worker's answer into a banner, a message box or silence. A quiet check says nothing
// when it fails or finds no newer version; a manual one reports every outcome.
void MainWindow::finish_update_check(std::optional<updates::UpdateInfo> result) {
    if (updates_closed_) return;
    const bool manual = update_check_manual_requested_;
    // Both flags are reset before any message box opens, because a modal box keeps events running
    // and another check may start meanwhile.
    update_check_manual_requested_ = false;
    update_check_in_flight_ = false;
    const QString current = update_service_.config.version;
    if (manual) {
        if (!result) {
            QMessageBox::information(
                this, "Check for Updates",
                "Could not reach the update service. Check your internet connection and try again.");
        } else if (updates::is_newer(result->version, current)) {
            notify_update_available(*result, true);
        } else {
            QMessageBox::information(this, "Check for Updates",
                                     QString("You are up to date (%1 %2).")
                                         .arg(QString::fromStdString(APP_FULL_NAME()), current));
        }
    } else if (result && updates::is_newer(result->version, current)) {
        notify_update_available(*result, false);
    }
    emit update_check_finished();
}

// Shows the banner for a release, except during a download, when its button displays progress. A
// manual check ignores a stored postponement.
void MainWindow::notify_update_available(const updates::UpdateInfo& info, bool manual) {
    if (update_in_progress_ || updates_closed_) return;
    if (!manual) {
        QSettings settings = settings_store();
        const QString postponed = settings.value("updates/remind_version", QString()).toString();
        bool ok = false;
        double until = settings.value("updates/remind_after", 0.0).toDouble(&ok);
        // A missing or unreadable time counts as zero, so it cannot hide the banner.
        if (!ok) until = 0.0;
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // Both conditions must hold. With version 2.1 postponed until 5000 seconds, 2.1 stays
        // hidden at 4999.5 and shows at 5000, while 2.2 shows at once.
        if (postponed == info.version && now < until) return;
    }
    // A staged installer belongs to one version. If 2.1 is staged and 2.2 is found, it is dropped;
    // if 2.1 is found again, it stays. The test must come before pending_update_ is overwritten.
    if (!pending_update_ || pending_update_->version != info.version) staged_installer_.reset();
    pending_update_ = info;

    const updates::UpdateConfig& config = update_service_.config;
    update_banner_label_->setText(QString("%1 %2 is available.").arg(QString::fromStdString(APP_FULL_NAME()), info.version));
    update_now_button_->setEnabled(true);
    update_later_button_->setEnabled(true);
    // The label follows the order in which on_update_now picks its route: staged file, download
    // inside the program, file in the browser, then the release page. The doubled ampersand
    // displays as one, since a single one would mark a shortcut key.
    if (staged_installer_)
        update_now_button_->setText("Install && restart");
    else if (updates::downloadable(info, config))
        update_now_button_->setText("Update now");
    else if (updates::browser_downloadable(info, config))
        update_now_button_->setText("Download update");
    else
        update_now_button_->setText("Open download page");
    update_banner_->show();
}

// Stores the version together with the time in epoch seconds, the unit notify_update_available
// compares against. Postponing therefore applies to this version only.
void MainWindow::on_update_later() {
    if (pending_update_) {
        QSettings settings = settings_store();
        settings.setValue("updates/remind_version", pending_update_->version);
        settings.setValue("updates/remind_after", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 +
                                                      static_cast<double>(UPDATE_REMINDER_SECONDS));
    }
    update_banner_->hide();
}

// Takes one of three routes: install the file already staged, hand an address to the browser, or
// download on a worker thread. The last ends in install_update or update_failed.
void MainWindow::on_update_now() {
    if (!pending_update_ || update_in_progress_) return;
    if (staged_installer_) {
        install_update(*staged_installer_);
        return;
    }
    const updates::UpdateConfig& config = update_service_.config;
    const updates::UpdateInfo info = *pending_update_;
    if (!updates::downloadable(info, config)) {
        const QUrl target(updates::browser_downloadable(info, config) ? info.url : info.page_url);
        // A configured open_url replaces the desktop service; either way the returned flag decides
        // whether the failure message appears.
        const bool opened = update_service_.open_url ? update_service_.open_url(target) : QDesktopServices::openUrl(target);
        if (!opened) QMessageBox::information(this, "Download update", "Could not open your browser. Please try again.");
        return;
    }

    // Blocks a second download, and keeps notify_update_available from rewriting the button while
    // it shows progress.
    update_in_progress_ = true;
    update_now_button_->setEnabled(false);
    update_later_button_->setEnabled(false);
    update_now_button_->setText(downloading_text(0));

    updates::DownloadOptions options;
    options.dest_dir = update_service_.staging_dir;
    options.transport = update_service_.transport;
    // Queued progress calls may run after the button is gone; the QPointer is then null and the
    // call does nothing.
    QPointer<QPushButton> button = update_now_button_;
    // The worker ends before this window does (stop_update_workers), so it
    // may queue calls to the window.
    options.progress = [this, button, last = std::make_shared<int>(-1)](qint64 received, qint64 total) {
        // Without a known total no percentage can be formed, so the text stays at 0%.
        if (total <= 0) return;
        // 1536 of 2048 bytes gives 75. The cap keeps the figure at 100 if more arrives than
        // announced.
        const int percent = static_cast<int>(std::min<qint64>(100, received * 100 / total));
        // Queues a call only when the whole percentage changes, not for every block received. The
        // last value starts at -1, so 0 counts as a change, and it is shared so that copies of the
        // callback see the same one.
        if (percent == *last) return;
        *last = percent;
        // Widgets may be touched only on their own thread, so the text change is queued to the
        // window.
        QMetaObject::invokeMethod(
            this, [button, percent] { if (button) button->setText(downloading_text(percent)); }, Qt::QueuedConnection);
    };
    // The by-value captures copy the objects, including the one config refers to. Errors are
    // caught inside the thread and become a queued update_failed call, with the text copied out
    // before the exception ends.
    QThread* worker = QThread::create([this, info, config, options] {
        try {
            const QString path = updates::download_installer(info, config, options);
            QMetaObject::invokeMethod(this, [this, path] { install_update(path); }, Qt::QueuedConnection);
        } catch (const updates::UpdateDownloadError& e) {
            const QString message = e.message();
            QMetaObject::invokeMethod(this, [this, message] { update_failed(message); }, Qt::QueuedConnection);
        } catch (const std::exception& e) {
            const QString message = QString("Update failed: ") + e.what();
            QMetaObject::invokeMethod(this, [this, message] { update_failed(message); }, Qt::QueuedConnection);
        }
    });
    update_download_thread_ = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Also called by install_update when the installer cannot be started. The staged file is dropped,
// so the next click does not try it again.
void MainWindow::update_failed(const QString& message) {
    if (updates_closed_) return;
    update_in_progress_ = false;
    staged_installer_.reset();
    if (pending_update_) pending_update_->sha256.clear();  // no longer downloadable: the page instead
    update_now_button_->setEnabled(true);
    update_later_button_->setEnabled(true);
    update_now_button_->setText("Open download page");
    status_message(message, 8000);
    // Emitted before the warning box, so listeners need not wait for the user to close it.
    emit update_download_finished();
    QMessageBox::warning(this, "Update", message);
}

// Reached after a download and from a click on an installer already staged. The path is stored
// before the question about unsaved work, so declining keeps the file for a later click without
// another download.
void MainWindow::install_update(const QString& path) {
    if (updates_closed_) return;
    update_in_progress_ = false;
    staged_installer_ = path;
    emit update_download_finished();
    if (!confirm_discard_if_dirty("Install the update and restart")) {
        update_now_button_->setEnabled(true);
        update_later_button_->setEnabled(true);
        update_now_button_->setText("Install && restart");
        status_message("Update downloaded - click Install & restart when ready.", 8000);
        return;
    }
    try {
        updates::launch_installer(path, update_service_.config, update_service_.launch);
    } catch (const updates::UpdateDownloadError& e) {
        update_failed("Could not start the installer: " + e.message());
        return;
    }
    // Runs only after the installer has started, so a failed start leaves unsaved work marked as
    // such. The user has already agreed to discard it, and closing finds nothing left to ask
    // about.
    document_->mark_clean();
    close();
}

// Ends both workers before the window goes. The closed flag comes first, so install_update and
// update_failed calls already in the queue return at once.
void MainWindow::stop_update_workers() {
    updates_closed_ = true;
    if (update_timer_ != nullptr) update_timer_->stop();
    for (QPointer<QThread>* slot : {&update_check_thread_, &update_download_thread_}) {
        QThread* worker = slot->data();
        if (worker == nullptr) continue;
        // Cuts only the connections to the window; the one that deletes the thread object stays.
        disconnect(worker, nullptr, this, nullptr);
        worker->quit();  // ends the request's event loop: the call returns at once
        // Blocks until the thread has ended, because the download worker uses the window's
        // address.
        worker->wait();
    }
}

}  // namespace corvale::shell
