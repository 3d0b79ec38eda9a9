#pragma once
// SolveController: the solve workflow of one document. One calculation at a
// time runs on a worker thread on a copy of the project (the solve, then the
// repairs checked on copies of it); its result is taken only if the project
// is still exactly what was solved. The held result is dropped, and a
// running solve cancelled, as soon as the document changes in a way that
// affects the solve.

#include <QObject>
#include <QPointer>
#include <QString>
#include <any>
#include <optional>
#include <string>

#include "core/control/calculation_control.h"
#include "core/solver/network_solver.h"
#include "core/solver/solve_result.h"
#include "ui/document/project_document.h"
#include "ui/shell/calculation_job.h"

namespace corvale::shell {

class SolveController final : public QObject {
    Q_OBJECT
public:
    SolveController(ProjectDocument* document, QObject* parent = nullptr);

    // Starts a solve of the current project; nothing while one runs.
    void solve();
    // Asks the running solve to stop; its result, if any, is not taken.
    void cancel();
    bool running() const;
    CalculationJob* job() const { return job_; }

    const std::optional<SolveResult>& result() const { return result_; }
    // A held result that is an answer (its solve succeeded).
    bool has_solution() const { return result_ && result_->success; }

    // Options of every later solve (for instance a property model other
    // than the loops' own, for tools and tests).
    void set_options(SolverOptions options) { options_ = std::move(options); }

    // Writes the results CSV of the held result; throws on failure (and
    // std::logic_error when there is no solution to write).
    void write_results_csv(const QString& path) const;

signals:
    void started();
    // A stop was asked for (by the user or by an edit of the model).
    void cancelling();
    // The worker has ended, whatever the outcome; a new solve may start.
    void finished();
    // The held result was replaced or dropped.
    void result_changed();
    // The calculation failed unexpectedly (not a solver verdict).
    void failed(const QString& message);
    void status_message(const QString& text, int timeout_ms);

private:
    void invalidate();
    bool context_is_current() const;
    void on_progress(const CalculationProgress& progress);
    void on_completed(const std::any& value);
    void on_failed(const QString& message);
    void on_finished();
    void announce_cancelled();

    ProjectDocument* document_;
    SolverOptions options_;
    QPointer<CalculationJob> job_;
    std::optional<SolveResult> result_;
    struct Context {
        long long generation = 0;
        std::string snapshot;  // serialized form of the project that was solved
    };
    std::optional<Context> context_;
};

}  // namespace corvale::shell
