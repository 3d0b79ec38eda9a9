/*
 * Runs one calculation at a time on a copy of the project and holds the last accepted result.
 * solve() records what the model looked like, and the job's signals come back to the handlers
 * here, which store a result only if the model still looks the same. A change to the model that
 * affects the solve cancels a running job and drops the held result. Listeners learn of either
 * through result_changed.
 */
#include "ui/shell/solve_controller.h"

#include <stdexcept>

#include "core/common/release_channel.h"
#include "core/model/project_file.h"
#include "core/solver/advisor.h"
#include "core/solver/results_csv.h"

namespace corvale::shell {
namespace {

const QString ELLIPSIS = QString::fromUtf8("\u2026");

}  // namespace

// Edits that do not affect the solve leave the result in place; replacing the whole project always
// drops it.
SolveController::SolveController(ProjectDocument* document, QObject* parent) : QObject(parent), document_(document) {
    connect(document, &ProjectDocument::changed, this, [this](unsigned parts) {
        if (Change::affects_solve(parts)) invalidate();
    });
    connect(document, &ProjectDocument::project_reset, this, &SolveController::invalidate);
}

bool SolveController::running() const { return job_ != nullptr && job_->running(); }

// A call while a job is running is ignored, not queued.
void SolveController::solve() {
    if (running()) return;
    Project snapshot = document_->project().clone();
    // The context must be taken before the snapshot is moved into the job below, since it is
    // written from that same copy.
    context_ = Context{document_->generation(), dump_json(snapshot.to_dict())};
    auto* job = new CalculationJob(
        [snapshot = std::move(snapshot), options = options_](CalculationControl& control) -> std::any {
            NetworkSolver solver(snapshot, &control, options);
            SolveResult result = solver.solve();
            // Repairs are checked on copies of the snapshot; cancellable like the solve.
            if (result.status != SolveStatus::Cancelled) suggest_fixes(snapshot, result, options, &control);
            return result;
        },
        this);
    // The handlers compare sender() with job_, so a late signal from an earlier job cannot touch
    // the state of the current one.
    job_ = job;
    connect(job, &CalculationJob::progress, this, &SolveController::on_progress);
    connect(job, &CalculationJob::completed, this, &SolveController::on_completed);
    connect(job, &CalculationJob::failed, this, &SolveController::on_failed);
    connect(job, &CalculationJob::cancelled, this, [this] {
        if (sender() == job_) announce_cancelled();
    });
    connect(job, &CalculationJob::finished, this, &SolveController::on_finished);
    emit started();
    emit status_message("Solving" + ELLIPSIS, 0);
    job->start();
}

void SolveController::cancel() {
    if (!running()) return;
    job_->cancel();
    emit cancelling();
    emit status_message("Cancelling calculation" + ELLIPSIS, 0);
}

// The generation is compared first, so the costly JSON dump is made only when it matches. Without
// a context the answer is false.
bool SolveController::context_is_current() const {
    return context_ && context_->generation == document_->generation() &&
           context_->snapshot == dump_json(document_->project().to_dict());
}

void SolveController::on_progress(const CalculationProgress& progress) {
    if (sender() != job_) return;
    QString text = QString::fromStdString(progress.phase);
    if (progress.evaluations) text += QString(" - %1 equation evaluations").arg(*progress.evaluations);
    emit status_message(text, 0);
}

void SolveController::on_completed(const std::any& value) {
    if (sender() != job_) return;
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* result = std::any_cast<SolveResult>(&value);
    if (result == nullptr) return;
    // Checked before the cancel test, so an edit made during the run is reported as a discarded
    // calculation and not as a cancelled one.
    if (!context_is_current()) {
        emit status_message("Calculation discarded: the model changed while the calculation ran.", 0);
        return;
    }
    if (job_->cancel_requested() || result->status == SolveStatus::Cancelled) {
        announce_cancelled();
        return;
    }
    // A result that did not succeed is stored as well, which is how its advice and partial figures
    // reach the listeners.
    result_ = *result;
    emit result_changed();
}

void SolveController::on_failed(const QString& message) {
    // result_ is left untouched, so an earlier result survives a failure.
    if (sender() != job_ || !context_is_current()) return;
    emit status_message("Calculation failed: " + message, 0);
    emit failed(message);
}

void SolveController::announce_cancelled() {
    emit status_message("Calculation cancelled. Previous results, if any, are retained.", 0);
}

// Clears the job and its context. on_completed() and on_failed() need both, so they must have run
// by now.
void SolveController::on_finished() {
    if (sender() != job_) return;
    job_ = nullptr;
    context_.reset();
    emit finished();
}

void SolveController::invalidate() {
    if (running()) cancel();
    if (result_) {
        // Cleared before the signal, so listeners that read the result find it gone. Nothing is
        // emitted if none was held.
        result_.reset();
        emit result_changed();
    }
}

// Throws without a solution, so callers must be ready to catch. The current project can be paired
// with the held result because edits that affect the solve drop it.
void SolveController::write_results_csv(const QString& path) const {
    if (!has_solution()) throw std::logic_error("There is no solved model to export.");
    write_file_atomically(path.toStdString(), results_csv_text(document_->project(), *result_, APP_FULL_NAME()));
}

}  // namespace corvale::shell
