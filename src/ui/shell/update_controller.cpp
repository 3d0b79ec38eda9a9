/*
 * Looks for a newer version on a worker thread, offers it in a banner, downloads it on a second
 * worker and starts the installer. Checks go from run_check through finish_check to offer; a click
 * then leads from on_update_now to install or download_failed. Workers do not touch the
 * controller's state: they pass results back through the finished signal or queued calls. pending_
 * is the version on offer and staged_installer_ its downloaded file, so the two must change
 * together. Once closed_ is set, late results are ignored, and shut_down waits for the workers.
 */
#include "ui/shell/update_controller.h"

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
#include "ui/updates/update_check.h"

namespace corvale::shell {
namespace {

// The postponed reminder is written and read through this one store, so both sides see the same
// keys.
QSettings settings_store() {
    return QSettings(QString::fromStdString(ORG_NAME()), QString::fromStdString(APP_NAME()));
}

const char* const BUTTON_STYLE =
    "QPushButton{background:#1261a0;color:#ffffff;border:1px solid #2d84c8;border-radius:4px;padding:4px 14px;"
    "font-weight:600;}QPushButton:hover{background:#1a74bd;}QPushButton:disabled{background:#274b66;color:#9db8cc;}";

// Only "%1" is replaced and the last percent sign stays: 42 gives "Downloading… 42%".
QString downloading_text(int percent) { return QString::fromUtf8("Downloading\u2026 %1%").arg(percent); }

}  // namespace

// Owned by dialog_parent, while the banner belongs to banner_parent, so the two can be destroyed
// at different times. The timer is only set up here; start_checks starts it.
UpdateController::UpdateController(ProjectDocument* document, QWidget* banner_parent, QWidget* dialog_parent)
    : QObject(dialog_parent), document_(document), dialog_parent_(dialog_parent) {
    build_banner(banner_parent);
    timer_ = new QTimer(this);
    timer_->setInterval(UPDATE_POLL_MS);
    connect(timer_, &QTimer::timeout, this, [this] { run_check(false); });
}

UpdateController::~UpdateController() { shut_down(); }

void UpdateController::build_banner(QWidget* parent) {
    banner_ = new QWidget(parent);
    banner_->setObjectName("updateBanner");
    banner_->setAttribute(Qt::WA_StyledBackground, true);
    banner_->setStyleSheet("background:#123a5c;border-bottom:1px solid #1261a0;");
    auto* layout = new QHBoxLayout(banner_);
    layout->setContentsMargins(14, 6, 10, 6);
    layout->setSpacing(10);
    banner_label_ = new QLabel(banner_);
    banner_label_->setWordWrap(true);
    // The banner's style has no selector and so reaches its children too. The label therefore
    // clears the background and border, or it would draw a bottom line of its own.
    banner_label_->setStyleSheet("color:#dcecfa;font-weight:600;background:transparent;border:none;");
    layout->addWidget(banner_label_, 1);
    now_button_ = new QPushButton("Update now", banner_);
    later_button_ = new QPushButton("Remind me later", banner_);
    later_button_->setToolTip("Hide this update for 24 hours");
    for (QPushButton* b : {now_button_, later_button_}) {
        b->setStyleSheet(BUTTON_STYLE);
        layout->addWidget(b);
    }
    connect(now_button_, &QPushButton::clicked, this, &UpdateController::on_update_now);
    connect(later_button_, &QPushButton::clicked, this, &UpdateController::on_update_later);
    banner_->hide();
}

// Checks once straight away, because the timer first fires only after a full interval.
void UpdateController::start_checks() {
    if (closed_) return;
    timer_->start();
    run_check(false);
}

void UpdateController::check_now() { run_check(true); }

// One check runs at a time. A manual request during an automatic check only sets
// manual_requested_, and finish_check then shows the outcome of the running check in a dialog.
void UpdateController::run_check(bool manual) {
    if (closed_) return;
    if (manual) manual_requested_ = true;
    if (check_in_flight_) return;  // the running check answers as a manual one
    check_in_flight_ = true;

    // Copied on this thread, so the worker never reads service_ while it could be changing.
    const updates::UpdateConfig config = service_.config;
    updates::CheckOptions options;
    options.timeout_ms = service_.check_timeout_ms;
    options.transport = service_.transport;
    // Shared by the worker, which fills it, and the finished handler, which reads it. The signal
    // comes after the worker's function has returned, so the two never use it at once.
    auto result = std::make_shared<std::optional<updates::UpdateInfo>>();
    QThread* worker = QThread::create([config, options, result] { *result = updates::fetch_latest(config, options); });
    check_thread_ = worker;
    connect(worker, &QThread::finished, this, [this, result] { finish_check(*result); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The flags are reset before any message box opens, because a box runs its own event loop in which
// the timer may start the next check. An automatic check that fails or finds nothing new stays
// silent.
void UpdateController::finish_check(std::optional<updates::UpdateInfo> result) {
    if (closed_) return;
    const bool manual = manual_requested_;
    manual_requested_ = false;
    check_in_flight_ = false;
    const QString current = service_.config.version;
    if (manual) {
        if (!result) {
            QMessageBox::information(
                dialog_parent_, "Check for Updates",
                "Could not reach the update service. Check your internet connection and try again.");
        } else if (updates::is_newer(result->version, current)) {
            offer(*result, true);
        } else {
            QMessageBox::information(dialog_parent_, "Check for Updates",
                                     QString("You are up to date (%1 %2).")
                                         .arg(QString::fromStdString(APP_FULL_NAME()), current));
        }
    } else if (result && updates::is_newer(result->version, current)) {
        offer(*result, false);
    }
    emit check_finished();
}

// Does nothing during a download, so pending_ keeps describing the file being fetched. A manual
// check ignores the postponed reminder.
void UpdateController::offer(const updates::UpdateInfo& info, bool manual) {
    if (download_in_progress_ || closed_) return;
    if (!manual) {
        QSettings settings = settings_store();
        const QString postponed = settings.value("updates/remind_version", QString()).toString();
        bool ok = false;
        double until = settings.value("updates/remind_after", 0.0).toDouble(&ok);
        if (!ok) until = 0.0;
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // Both the version and the time must match: with 2.1 postponed until 5000.0, it stays
        // hidden at 4999.5 and returns at 5000.0, while 2.2 is shown at once.
        if (postponed == info.version && now < until) return;
    }
    // Must run before pending_ is replaced. A file downloaded for another version is dropped,
    // while the same version keeps its file and needs no second download.
    if (!pending_ || pending_->version != info.version) staged_installer_.reset();
    pending_ = info;

    const updates::UpdateConfig& config = service_.config;
    banner_label_->setText(QString("%1 %2 is available.").arg(QString::fromStdString(APP_FULL_NAME()), info.version));
    now_button_->setEnabled(true);
    later_button_->setEnabled(true);
    // The cases go from the least work left to the most: install the file at hand, download it
    // here, download it in the browser, open the page. The doubled "&&" shows as one "&" on the
    // button.
    if (staged_installer_)
        now_button_->setText("Install && restart");
    else if (updates::downloadable(info, config))
        now_button_->setText("Update now");
    else if (updates::browser_downloadable(info, config))
        now_button_->setText("Download update");
    else
        now_button_->setText("Open download page");
    banner_->show();
}

void UpdateController::on_update_later() {
    if (pending_) {
        QSettings settings = settings_store();
        settings.setValue("updates/remind_version", pending_->version);
        settings.setValue("updates/remind_after", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 +
                                                      static_cast<double>(UPDATE_REMINDER_SECONDS));
    }
    banner_->hide();
}

// Follows the same order of cases as the button text in offer, so the two have to be changed
// together.
void UpdateController::on_update_now() {
    if (!pending_ || download_in_progress_) return;
    if (staged_installer_) {
        install(*staged_installer_);
        return;
    }
    const updates::UpdateConfig& config = service_.config;
    const updates::UpdateInfo info = *pending_;
    if (!updates::downloadable(info, config)) {
        const QUrl target(updates::browser_downloadable(info, config) ? info.url : info.page_url);
        const bool opened = service_.open_url ? service_.open_url(target) : QDesktopServices::openUrl(target);
        if (!opened) QMessageBox::information(dialog_parent_, "Download update", "Could not open your browser. Please try again.");
        return;
    }

    // Set before the worker starts, so a second click or a new offer cannot interfere with the
    // running download.
    download_in_progress_ = true;
    now_button_->setEnabled(false);
    later_button_->setEnabled(false);
    now_button_->setText(downloading_text(0));

    updates::DownloadOptions options;
    options.dest_dir = service_.staging_dir;
    options.transport = service_.transport;
    QPointer<QPushButton> button = now_button_;
    // The worker ends before this controller does (shut_down), so it may
    // queue calls to it.
    options.progress = [this, button, last = std::make_shared<int>(-1)](qint64 received, qint64 total) {
        // Without a known total there is no percentage, and the button keeps its last text.
        if (total <= 0) return;
        // Whole percent, rounded down and capped: 1500 of 4000 bytes gives 37.
        const int percent = static_cast<int>(std::min<qint64>(100, received * 100 / total));
        // Passes on changes only, so many small blocks do not flood the event queue.
        if (percent == *last) return;
        *last = percent;
        // Widgets may be used only on the GUI thread, so the new text travels there as a queued
        // call; the button is checked when that call runs.
        QMetaObject::invokeMethod(
            this, [button, percent] { if (button) button->setText(downloading_text(percent)); }, Qt::QueuedConnection);
    };
    // The captures are copies, so the worker has its own info and config. Exceptions are caught
    // inside, because one that left the thread's function would end the program.
    QThread* worker = QThread::create([this, info, config, options] {
        try {
            const QString path = updates::download_installer(info, config, options);
            QMetaObject::invokeMethod(this, [this, path] { install(path); }, Qt::QueuedConnection);
        } catch (const updates::UpdateDownloadError& e) {
            const QString message = e.message();
            QMetaObject::invokeMethod(this, [this, message] { download_failed(message); }, Qt::QueuedConnection);
        } catch (const std::exception& e) {
            const QString message = QString("Update failed: ") + e.what();
            QMetaObject::invokeMethod(this, [this, message] { download_failed(message); }, Qt::QueuedConnection);
        }
    });
    download_thread_ = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Tidies the state and sends the signals before the warning box, which blocks until it is
// dismissed. A later offer fills pending_ anew, so a direct download can become possible again.
void UpdateController::download_failed(const QString& message) {
    if (closed_) return;
    download_in_progress_ = false;
    staged_installer_.reset();
    if (pending_) pending_->sha256.clear();  // no longer downloadable: the page instead
    now_button_->setEnabled(true);
    later_button_->setEnabled(true);
    now_button_->setText("Open download page");
    emit status_message(message, 8000);
    emit download_finished();
    QMessageBox::warning(dialog_parent_, "Update", message);
}

// Reached after a download and again when the user clicks with a file already staged. Declining
// keeps the file, so the next click comes straight back here.
void UpdateController::install(const QString& path) {
    if (closed_) return;
    download_in_progress_ = false;
    staged_installer_ = path;
    emit download_finished();
    // Without a confirm_discard_ callback the installation goes ahead unasked.
    if (confirm_discard_ && !confirm_discard_("Install the update and restart")) {
        now_button_->setEnabled(true);
        later_button_->setEnabled(true);
        now_button_->setText("Install && restart");
        emit status_message("Update downloaded - click Install & restart when ready.", 8000);
        return;
    }
    try {
        updates::launch_installer(path, service_.config, service_.launch);
    } catch (const updates::UpdateDownloadError& e) {
        download_failed("Could not start the installer: " + e.message());
        return;
    }
    // Only after the installer has started, so a failed launch leaves the document's state alone.
    // It comes before quit_requested, so whoever handles that signal finds the document already
    // marked clean.
    document_->mark_clean();
    emit quit_requested();
}

// Stops new checks but does not wait for running workers; their handlers see closed_ and return.
void UpdateController::close() {
    closed_ = true;
    if (timer_ != nullptr) timer_->stop();
}

// Can be called more than once: finished workers delete themselves and their guarded pointers then
// read as null. Waiting is essential, as the download worker uses this controller for its queued
// calls.
void UpdateController::shut_down() {
    close();
    for (QPointer<QThread>* slot : {&check_thread_, &download_thread_}) {
        QThread* worker = slot->data();
        if (worker == nullptr) continue;
        // Removes only the connections to this controller; the one that deletes the worker when it
        // finishes stays in place.
        disconnect(worker, nullptr, this, nullptr);
        worker->quit();  // ends the request's event loop: the call returns at once
        worker->wait();
    }
}

}  // namespace corvale::shell
