#pragma once
// UpdateController: the update workflow of the window. It owns the banner
// that offers a release, the six-hour timer of quiet checks, the check and
// download workers and their state, and the start of the verified
// installer. Checks and downloads run on worker threads; their results come
// back on the interface thread, and nothing is shown for a quiet check that
// fails.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "ui/document/project_document.h"
#include "ui/updates/https_get.h"
#include "ui/updates/installer.h"
#include "ui/updates/update_info.h"

class QLabel;
class QPushButton;
class QThread;
class QTimer;
class QWidget;

namespace corvale::shell {

// Where update checks and downloads go. The defaults are this build's
// service; tests point it at a server of their own.
struct UpdateServiceOptions {
    updates::UpdateConfig config = updates::UpdateConfig::for_build();
    updates::TransportOptions transport;
    int check_timeout_ms = updates::TIMEOUT_S * 1000;
    QString staging_dir;                              // empty: updates::staging_dir(config)
    updates::LaunchOptions launch;                    // the real start unless replaced
    std::function<bool(const QUrl&)> open_url;        // empty: the desktop's web browser
};

inline constexpr int UPDATE_POLL_MS = 21600000;       // quiet check every six hours
inline constexpr qint64 UPDATE_REMINDER_SECONDS = 86400;

class UpdateController final : public QObject {
    Q_OBJECT
public:
    // The banner is created as a child of `banner_parent` (hidden); dialogs
    // are shown over `dialog_parent`.
    UpdateController(ProjectDocument* document, QWidget* banner_parent, QWidget* dialog_parent);
    ~UpdateController() override;

    // Asked before the installer starts, with the action's description; true
    // lets unsaved work go (the window's "Save / Yes / No" question).
    void set_confirm_discard(std::function<bool(const QString&)> confirm) { confirm_discard_ = std::move(confirm); }

    // Starts the six-hour timer and runs a quiet check at once.
    void start_checks();
    // The Help menu's manual check: always answers, even when it fails.
    void check_now();
    // Offers a release in the banner (quiet offers respect "Remind me later").
    void offer(const updates::UpdateInfo& info, bool manual = false);
    // No check is answered and no timer runs after this (the window closes).
    void close();
    // close(), then ends the workers (they return at once).
    void shut_down();

    void set_service(UpdateServiceOptions options) { service_ = std::move(options); }
    const UpdateServiceOptions& service() const { return service_; }

    QWidget* banner() const { return banner_; }
    QLabel* banner_label() const { return banner_label_; }
    QPushButton* now_button() const { return now_button_; }
    QPushButton* later_button() const { return later_button_; }
    QTimer* timer() const { return timer_; }
    const std::optional<updates::UpdateInfo>& pending() const { return pending_; }
    const std::optional<QString>& staged_installer() const { return staged_installer_; }
    bool check_in_flight() const { return check_in_flight_; }
    bool download_in_progress() const { return download_in_progress_; }

signals:
    // A check's result has been handled (shown, offered or dropped).
    void check_finished();
    // A download has ended: the installer was staged (or started), or it failed.
    void download_finished();
    void status_message(const QString& text, int timeout_ms);
    // The installer has started: the program should close now.
    void quit_requested();

private:
    void build_banner(QWidget* parent);
    void run_check(bool manual);
    void finish_check(std::optional<updates::UpdateInfo> result);
    void on_update_now();
    void on_update_later();
    void download_failed(const QString& message);
    void install(const QString& path);

    ProjectDocument* document_;
    QPointer<QWidget> dialog_parent_;
    std::function<bool(const QString&)> confirm_discard_;
    UpdateServiceOptions service_;
    QWidget* banner_ = nullptr;
    QLabel* banner_label_ = nullptr;
    QPushButton* now_button_ = nullptr;
    QPushButton* later_button_ = nullptr;
    QTimer* timer_ = nullptr;
    bool check_in_flight_ = false;
    bool manual_requested_ = false;
    bool closed_ = false;
    std::optional<updates::UpdateInfo> pending_;
    bool download_in_progress_ = false;
    std::optional<QString> staged_installer_;
    QPointer<QThread> check_thread_;
    QPointer<QThread> download_thread_;
};

}  // namespace corvale::shell
