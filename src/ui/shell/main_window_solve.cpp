// The window's solve workflow: the background calculation, the stale-result
// rule, the Results tab, the results CSV and the results dialog.
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "core/model/project_file.h"
#include "core/solver/advisor.h"
#include "core/solver/network_solver.h"
#include "core/solver/results_csv.h"
#include "ui/shell/calculation_job.h"
#include "ui/shell/error_messages.h"
#include "ui/shell/main_window.h"
#include "ui/shell/results_dialog.h"
#include "ui/shell/results_view.h"
#include "ui/shell/sweep_dialog.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
const QString ELLIPSIS = QString::fromUtf8("\u2026");

}  // namespace

// Running means a job is held and still at work. calculation_finished clears job_, so a null
// pointer is the normal idle state.
bool MainWindow::calculation_running() const { return job_ != nullptr && job_->running(); }

// Solves a copy of the project in the background, so edits to the document cannot reach the
// numbers being computed. The answer comes back through the job's signals, and a second call
// during a run does nothing.
void MainWindow::solve_project() {
    if (calculation_running()) return;
    Project snapshot = document_->project().clone();
    // Records what is being solved so that calculation_context_is_current can later compare it
    // with the document. It has to come before the job is built, because the lambda below moves
    // the snapshot away.
    solve_context_ = SolveContext{document_->generation(), dump_json(snapshot.to_dict())};
    // The work returns its SolveResult inside a std::any, and calculation_completed casts back to
    // exactly that type. Change both together, or the result is silently ignored there.
    auto* job = new CalculationJob(
        [snapshot = std::move(snapshot), options = solver_options_](CalculationControl& control) -> std::any {
            NetworkSolver solver(snapshot, &control, options);
            SolveResult result = solver.solve();
            // Repairs are checked on copies of the snapshot; cancellable like the solve.
            if (result.status != SolveStatus::Cancelled) suggest_fixes(snapshot, result, options, &control);
            return result;
        },
        this);
    // Set before the job starts, because the handlers accept signals only from the job held in
    // job_.
    job_ = job;
    connect(job, &CalculationJob::progress, this, &MainWindow::calculation_progress);
    connect(job, &CalculationJob::completed, this, &MainWindow::calculation_completed);
    connect(job, &CalculationJob::failed, this, &MainWindow::calculation_failed);
    connect(job, &CalculationJob::cancelled, this, [this] {
        if (sender() == job_) show_calculation_cancelled();
    });
    connect(job, &CalculationJob::finished, this, &MainWindow::calculation_finished);
    cancel_button_->show();
    cancel_button_->setEnabled(true);
    action("Solve")->setEnabled(false);
    action("Parametric Sweep...")->setEnabled(false);
    status_message("Solving" + ELLIPSIS, 0);
    side_tabs_->setCurrentIndex(2);
    job->start();
}

// Only requests the stop. The job stays in job_ until it reports finished, so the actions remain
// disabled meanwhile, and the button is greyed because the request has been made.
void MainWindow::cancel_calculation() {
    if (!calculation_running()) return;
    job_->cancel();
    cancel_button_->setEnabled(false);
    status_message("Cancelling calculation" + ELLIPSIS, 0);
}

// Both the generation and the full JSON text must match. The cheap number is compared first, so
// the project is serialised again only when the generation still agrees. Without a recorded
// context the answer is false.
bool MainWindow::calculation_context_is_current() const {
    return solve_context_ && solve_context_->generation == document_->generation() &&
           solve_context_->snapshot == dump_json(document_->project().to_dict());
}

void MainWindow::calculation_progress(const CalculationProgress& progress) {
    if (sender() != job_) return;
    QString text = q(progress.phase);
    // The count is optional. A phase "Iterating" with 120 evaluations reads "Iterating - 120
    // equation evaluations"; without a count the phase stands alone.
    if (progress.evaluations) text += QString(" - %1 equation evaluations").arg(*progress.evaluations);
    status_message(text, 0);
}

// Decides whether a finished job may replace the stored result. Each early return leaves
// solve_result_ as it was. It relies on running before calculation_finished, which clears both
// job_ and solve_context_.
void MainWindow::calculation_completed(const std::any& value) {
    if (sender() != job_) return;
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* result = std::any_cast<SolveResult>(&value);
    if (result == nullptr) return;
    // Tested before cancellation, so a run cancelled by invalidate_solve because the model changed
    // is reported as discarded rather than as cancelled.
    if (!calculation_context_is_current()) {
        status_message("Calculation discarded: the model changed while the calculation ran.", 0);
        return;
    }
    // A cancel request can arrive after the solver has already produced a full answer; that answer
    // is dropped too.
    if (job_->cancel_requested() || result->status == SolveStatus::Cancelled) {
        show_calculation_cancelled();
        return;
    }
    // An unsuccessful solve is stored as well, so refresh_results can explain the failure and show
    // any partial values.
    solve_result_ = *result;
    refresh_results();
}

// Leaves solve_result_ and its tabs alone and changes only the texts. A failure for a model that
// has since changed is not reported.
void MainWindow::calculation_failed(const QString& message) {
    if (sender() != job_ || !calculation_context_is_current()) return;
    status_message("Calculation failed: " + message, 0);
    results_status_->setText(QString("Calculation failed: %1. Previous results, if any, are retained.").arg(message));
}

void MainWindow::show_calculation_cancelled() {
    status_message("Calculation cancelled. Previous results, if any, are retained.", 0);
}

// Returns the window to idle after the current job. A late signal from another job must not clear
// the state of the one now held.
void MainWindow::calculation_finished() {
    if (sender() != job_) return;
    job_ = nullptr;
    solve_context_.reset();
    cancel_button_->hide();
    action("Solve")->setEnabled(true);
    action("Parametric Sweep...")->setEnabled(true);
}

// Drops what no longer matches the model: a running job is asked to stop and a stored result is
// removed. The tab is redrawn only if there was a result to remove.
void MainWindow::invalidate_solve() {
    if (calculation_running()) cancel_calculation();
    if (solve_result_) {
        solve_result_.reset();
        refresh_results();
    }
}

// Rebuilds the whole Results tab from solve_result_, which is empty, successful or failed.
// Diagrams and export need success; the tables can also show a failed solve.
void MainWindow::refresh_results() {
    const bool solved = solve_result_ && solve_result_->success;
    for (const char* text :
         {"T-s Diagram", "P-v Diagram", "P-h Diagram", "h-s (Mollier)", "Export Results (CSV)..."})
        action(text)->setEnabled(solved);
    open_results_->setEnabled(solved);
    export_csv_->setEnabled(solved);
    // removeTab takes the page out without deleting it, so each page is deleted by hand. Index 0
    // is used each time because the remaining tabs move down.
    while (results_tabs_->count() > 0) {
        QWidget* page = results_tabs_->widget(0);
        results_tabs_->removeTab(0);
        delete page;
    }
    // The banner marks values that come from a failed solve, so it needs at least one non-empty
    // group of them. A failure with nothing to show gets only the status text.
    unsolved_banner_->setVisible(solve_result_ && !solve_result_->success &&
                                 (solve_result_->states.size() > 0 || solve_result_->components.size() > 0 ||
                                  solve_result_->summary.size() > 0 || solve_result_->loop_summaries.size() > 0));
    if (!solve_result_) {
        results_status_->setText("Not solved yet. Press Solve to run the model using each component's current settings.");
        status_message("Ready", 0);
        return;
    }
    const SolveResult& r = *solve_result_;
    if (r.success) {
        QString text = QString("Solved: %1. %2").arg(QString::fromUtf8(to_text(r.status)), q(r.message));
        if (!r.warnings.empty()) {
            text += "\n\nWarnings:";
            for (const PhysicsWarning& w : r.warnings) text += "\n- " + q(w.text);
        }
        results_status_->setText(text);
        status_message("Solved: " + QString::fromUtf8(to_text(r.status)), 5000);
    } else {
        results_status_->setText(q(format_solve_failure(r)));
        status_message("Solve failed: " + QString::fromUtf8(to_text(r.status)), 5000);
    }
    const Project& project = document_->project();
    // States and Components appear only when they have entries, while Summary is added for every
    // stored result. A failed solve without states or components therefore shows one tab.
    if (r.states.size() > 0) results_tabs_->addTab(build_state_table(r, results_tabs_), "States");
    if (r.components.size() > 0)
        results_tabs_->addTab(build_component_table(r, project.components, results_tabs_), "Components");
    results_tabs_->addTab(build_summary_widget(r, project, results_tabs_), "Summary");
}

// The caller must make sure solve_result_ holds a value, since it is dereferenced unchecked.
// Exceptions pass through to export_results_csv, which shows them.
void MainWindow::write_results_csv(const QString& path) const {
    write_file_atomically(path.toStdString(), results_csv_text(document_->project(), *solve_result_, APP_FULL_NAME()));
}

void MainWindow::export_results_csv() {
    if (!solve_result_ || !solve_result_->success) {
        QMessageBox::warning(this, "Export unavailable", "Solve the model successfully before exporting results.");
        return;
    }
    // A project titled "Plant A" proposes "Plant A results.csv".
    const QString proposed = q(document_->project().title) + " results.csv";
    const QString path = QFileDialog::getSaveFileName(this, "Export Results", proposed, "CSV (*.csv);;All Files (*)");
    // An empty path means the user closed the file dialog without choosing.
    if (path.isEmpty()) return;
    try {
        write_results_csv(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not export results", QString::fromUtf8(e.what()));
        return;
    }
    status_message("Exported results to " + path, 5000);
}

void MainWindow::open_diagram(const QString& plot_type) {
    if (!solve_result_ || !solve_result_->success) {
        QMessageBox::warning(this, "Diagram unavailable", "Solve the model successfully before opening a diagram.");
        return;
    }
    const Project& project = document_->project();
    // A successful solve can still give no curve for this plot type, so the empty case gets its
    // own message before the dialog is built.
    std::vector<PlotCurve> curves = build_curves(project, *solve_result_, plot_type.toStdString());
    if (curves.empty()) {
        QMessageBox::warning(this, "Diagram unavailable", "No solved stream path is available for this diagram.");
        return;
    }
    ResultsDialog dialog(this, std::move(curves), plot_type, *solve_result_, project, project.components);
    dialog.exec();
}

void MainWindow::open_sweep_dialog() {
    if (calculation_running()) return;
    SweepDialog dialog(document_, this);
    dialog.exec();
}

// Carries out a close that had to wait for the calculation. The flag is cleared first, so a
// repeated call schedules nothing more.
void MainWindow::resume_pending_close() {
    if (!close_pending_ || calculation_running()) return;
    close_pending_ = false;
    // A zero timer closes the window from the event loop, after the handler that called this has
    // returned.
    QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace corvale::shell
