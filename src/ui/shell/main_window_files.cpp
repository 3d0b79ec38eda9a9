// The window's commands that replace or store the whole project, and closing.
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/common/errors.h"
#include "core/model/project_file.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/autosave.h"
#include "ui/shell/main_window.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::filesystem::path to_path(const QString& path) { return std::filesystem::path(path.toStdString()); }

}  // namespace

// True means the caller may go on and replace or close the project. The answer covers this moment
// only, so callers ask just before they act. A clean document passes without a dialog.
bool MainWindow::confirm_discard_if_dirty(const QString& action_description) {
    if (!is_dirty()) return true;
    const auto answer = QMessageBox::question(
        this, "Unsaved changes",
        QString("This project has unsaved changes. %1 anyway and discard them?").arg(action_description),
        QMessageBox::Save | QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Save keeps the work first; a failed or cancelled save changes nothing.
    if (answer == QMessageBox::Save) return save_project();
    // Escape counts as No here, so dismissing the question keeps the work.
    return answer == QMessageBox::Yes;
}

// Asks nothing itself: callers settle unsaved changes first. The document is reset before the
// interface reloads, so the reload finds the new project, and the message comes last so that it is
// the one left showing.
void MainWindow::replace_project(Project project, std::optional<std::filesystem::path> path, const QString& message) {
    // Autosave sees the clean project replace the work and drops its snapshot.
    document_->reset(std::move(project), std::move(path));
    reload_project_ui();
    status_message(message, 3000);
}

void MainWindow::start_autosave() { autosave_->start(); }

// Bypasses replace_project, which would reset the document as clean.
void MainWindow::show_recovered_project(Project project, std::optional<std::filesystem::path> path) {
    document_->reset(std::move(project), std::move(path), /*dirty=*/true);
    reload_project_ui();
    status_message("Recovered unsaved work. Save it to keep it.", 6000);
}

void MainWindow::new_project() {
    if (!confirm_discard_if_dirty("Start a new project")) return;
    replace_project(Project{}, std::nullopt, "New project created.");
}

void MainWindow::load_example(const std::function<Project()>& builder) {
    if (!confirm_discard_if_dirty("Load this example")) return;
    Project project = builder();
    // The title is copied out first because the next line moves the project away.
    const QString title = q(project.title);
    replace_project(std::move(project), std::nullopt, QString("Loaded example: %1").arg(title));
}

void MainWindow::open_project() {
    if (!confirm_discard_if_dirty("Open a different project")) return;
    const QString path = QFileDialog::getOpenFileName(this, "Open Project", QString(), project_file_filter());
    if (path.isEmpty()) return;
    // The question was already asked before the file dialog, so false stops load_path from asking
    // it twice.
    load_path(path, false);
}

// Loads into a local project and touches the document only after the whole file has been read. A
// failed load therefore leaves the current project, its path and its unsaved changes as they were.
bool MainWindow::load_path(const QString& path, bool confirm_discard) {
    if (confirm_discard && !confirm_discard_if_dirty("Open a different project")) return false;
    Project project;
    try {
        project = Project::load(to_path(path));
    } catch (const SchemaVersionError& e) {
        QMessageBox::critical(this, "Cannot open project", QString::fromUtf8(e.what()));
        return false;
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Cannot open project",
                              QString("Could not open this file:\n\n%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    replace_project(std::move(project), to_path(path), QString("Opened %1").arg(path));
    return true;
}

bool MainWindow::save_project() {
    // An empty path means the project has never been saved, so the command becomes Save As.
    // Cancelling that dialog returns false, which also makes confirm_discard_if_dirty refuse.
    const auto& path = document_->file_path();
    if (!path) return save_project_as();
    return save_to(q(path->string()));
}

bool MainWindow::save_project_as() {
    const QString proposed = q(document_->project().title) + PROJECT_EXTENSION;
    QFileDialog dialog(this, "Save Project As", QString(), project_file_filter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog appends the extension itself, so its own overwrite question
    // is asked about the file that will really be written.
    dialog.setDefaultSuffix(QString(PROJECT_EXTENSION).mid(1));
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    const QString path = q(ensure_project_extension(to_path(chosen)).string());
    // The dialog's overwrite question covered only the name it returned. If the extension step
    // changed that name, the new target needs its own question; if not, asking again would only
    // repeat the dialog's.
    if (path != chosen && QFileInfo::exists(path)) {
        // A name with another extension ("plant.v2") still gets ours appended.
        const auto answer = QMessageBox::question(
            this, "Save Project As",
            QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return false;
    }
    return save_to(path);
}

// Every save ends here. The path and the clean state change only after the write succeeds, so
// after an error the document is still dirty and keeps its former path.
bool MainWindow::save_to(const QString& path) {
    try {
        document_->project().save(to_path(path));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not save project", QString::fromUtf8(e.what()));
        return false;
    }
    document_->set_file_path(to_path(path));
    document_->mark_clean();  // autosave drops the snapshot: the work is on disk
    status_message(QString("Saved %1").arg(path), 3000);
    return true;
}

// Closing passes three stages: a running solve postpones it, unsaved changes may veto it, and only
// then are autosave and the updater shut down.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (solve_->running()) {
        // Repeated close attempts during one solve must not connect again, or resume_pending_close
        // would run once per attempt. The queued connection runs it from the event loop, after the
        // solver's signal has returned.
        if (!close_pending_) {
            close_pending_ = true;
            connect(solve_, &SolveController::finished, this, &MainWindow::resume_pending_close, Qt::QueuedConnection);
        }
        solve_->cancel();
        status_message(QString::fromUtf8("Cancelling calculation before closing\u2026"), 0);
        event->ignore();
        return;
    }
    if (is_dirty() && !confirm_discard_if_dirty(QString("Close %1").arg(q(APP_FULL_NAME())))) {
        event->ignore();
        return;
    }
    // Reached only when the work is saved, unchanged or knowingly discarded. The timer stops
    // before the clearing, so it cannot fire afterwards and store a new snapshot.
    if (autosave_->is_active()) {
        autosave_->stop();
        autosave_->clear();
    }
    updates_->close();
    event->accept();
}

}  // namespace corvale::shell
