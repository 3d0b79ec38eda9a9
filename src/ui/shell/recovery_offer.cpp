/*
 * Asks the user about work left by an earlier run and either loads it into the window or disposes
 * of it. The outer loop has the autosave manager take over one snapshot at a time, and
 * offer_recovery turns each into a question and an outcome. That outcome decides whether the
 * search goes on and whether the snapshot is handed back. The metadata is treated as unreliable: a
 * missing or wrongly typed entry only makes the question less specific.
 */
#include "ui/shell/recovery_offer.h"

#include <QDateTime>
#include <QMessageBox>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/common/errors.h"
#include "ui/shell/autosave.h"
#include "ui/shell/main_window.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString app_name() { return QString::fromStdString(APP_FULL_NAME()); }

std::optional<QString> text_member(const Value& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// " (autosaved 2026-12-15 17:40)" in local time, or nothing when the time
// is missing, zero or not a usable number.
QString autosave_time_suffix(const Value& info) {
    const auto it = info.find("saved_at");
    if (it == info.end() || !it->is_number() || it->is_boolean()) return {};
    const double seconds = it->get<double>();
    // The limit keeps the conversion in range: 1e14 seconds are 1e17 milliseconds, well below the
    // 9.2e18 that a qint64 holds.
    if (seconds == 0.0 || !std::isfinite(seconds) || std::fabs(seconds) > 1e14) return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)));
    if (!when.isValid()) return {};
    return QString(" (autosaved %1)").arg(when.toLocalTime().toString("yyyy-MM-dd HH:mm"));
}

void warn_failed(MainWindow& window, const QString& detail) {
    QMessageBox box(QMessageBox::Warning, RECOVERY_FAILED_TITLE, RECOVERY_FAILED_TEXT, QMessageBox::Ok, &window);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.exec();
}

}  // namespace

QString recovery_question_title() { return QString("%1 - Recover unsaved work").arg(app_name()); }

QString recovery_question_text(const Value& info) {
    const QString title = text_member(info, "title").value_or("an unsaved project");
    return QString("%1 did not close normally last time.\n\nRecover your unsaved work from \"%2\"%3?")
        .arg(app_name(), title, autosave_time_suffix(info));
}

RecoveryOutcome offer_recovery(MainWindow& window) {
    AutosaveManager& autosave = *window.autosave();
    // Read once at the start, because the question needs it now and the original path is taken
    // from it after loading.
    const Value info = autosave.recovery_info();
    const auto answer = QMessageBox::question(&window, recovery_question_title(), recovery_question_text(info),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Any answer but Yes deletes the snapshot.
    if (answer != QMessageBox::Yes) {
        autosave.clear();
        return RecoveryOutcome::Declined;
    }
    Project project;
    // The handler for newer versions stands before the general one, which would clear the file.
    // Loading into a local project leaves the window's own project alone on failure.
    try {
        project = autosave.load_recovery();
    } catch (const SchemaVersionError& e) {
        // Work saved by a newer version stays on disk for that version.
        warn_failed(window, QString("%1\n\nThe recovery file is kept, so that version can still recover it.")
                                .arg(QString::fromUtf8(e.what())));
        return RecoveryOutcome::Kept;
    } catch (const std::exception&) {
        warn_failed(window, {});
        autosave.clear();
        return RecoveryOutcome::Failed;
    }
    // No usable path leaves this empty. Going through UTF-16 keeps non-ASCII file names intact on
    // platforms whose narrow encoding is not UTF-8.
    std::optional<std::filesystem::path> path;
    if (const auto original = text_member(info, "original_path"))
        path = std::filesystem::path(original->toStdU16String());
    window.show_recovered_project(std::move(project), std::move(path));
    return RecoveryOutcome::Recovered;
}

void offer_left_over_work(MainWindow& window) {
    AutosaveManager& autosave = *window.autosave();
    // A declined or failed snapshot has already been cleared, so the loop simply moves on. A kept
    // one must be released before the manager takes over the next. A recovered one ends the loop
    // and stays with the manager.
    while (autosave.take_over_next_recovery()) {
        switch (offer_recovery(window)) {
            case RecoveryOutcome::Recovered: return;
            case RecoveryOutcome::Kept: autosave.release_recovery(); break;
            case RecoveryOutcome::Declined:
            case RecoveryOutcome::Failed: break;
        }
    }
}

}  // namespace corvale::shell
