/*
 * Builds the results widgets once, then redraws them from whatever the solve controller holds. A
 * changed result leads to refresh(), which rebuilds the repair rows, key figures, banner, status
 * text and table pages from scratch, so the panel keeps no copy of the result to fall out of step.
 * A failed calculation rewrites only the status line. Applying a repair closes the circle: it
 * edits the document and asks the controller to solve, and the new result comes back through
 * refresh().
 */
#include "ui/shell/results_panel.h"

#include <cmath>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/solver/advisor.h"
#include "core/solver/results_csv.h"
#include "ui/shell/error_messages.h"
#include "ui/shell/results_dialog.h"
#include "ui/shell/results_view.h"
#include "ui/shell/solve_controller.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
const char* const NOT_SOLVED_TEXT =
    "Not solved yet. Press Solve to run the model using each component's current settings.";

}  // namespace

ResultsPanel::ResultsPanel(SolveController* solve, ProjectDocument* document, QWidget* parent)
    : QWidget(parent), solve_(solve), document_(document) {
    auto* layout = new QVBoxLayout(this);
    key_figures_ = new QLabel(this);
    key_figures_->setObjectName("key_figures");
    key_figures_->setWordWrap(true);
    key_figures_->setStyleSheet("QLabel#key_figures { font-weight: 600; font-size: 11pt; }");
    key_figures_->hide();
    layout->addWidget(key_figures_);
    status_ = new QLabel(NOT_SOLVED_TEXT, this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout();
    // The doubled ampersand shows as a single one; Qt would read a lone "&" as the mark of a
    // keyboard shortcut.
    open_results_ = new QPushButton("Open Results && Diagrams", this);
    export_csv_ = new QPushButton("Export CSV", this);
    // Nothing has been solved yet and refresh() runs only when a signal arrives, so the
    // constructor itself has to set up the unsolved look: buttons disabled, note and banner
    // hidden.
    for (QPushButton* b : {open_results_, export_csv_}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    connect(open_results_, &QPushButton::clicked, this, [this] { open_diagram("Ph"); });
    connect(export_csv_, &QPushButton::clicked, this, [this] { export_results_csv(); });
    layout->addLayout(buttons);
    repairs_ = new QWidget(this);
    repairs_->setObjectName("repairs");
    auto* repair_rows = new QVBoxLayout(repairs_);
    repair_rows->setContentsMargins(0, 0, 0, 0);
    repairs_->hide();
    layout->addWidget(repairs_);
    unsolved_banner_ = new QLabel(UNSOLVED_VALUES_NOTE, this);
    unsolved_banner_->setObjectName("unsolved_banner");
    unsolved_banner_->setWordWrap(true);
    unsolved_banner_->setStyleSheet(
        "QLabel#unsolved_banner { background: #fff4e0; color: #5b4212; border: 1px solid #e3c48a; padding: 6px; }");
    unsolved_banner_->hide();
    layout->addWidget(unsolved_banner_);
    tabs_ = new QTabWidget(this);
    // The stretch of 1 hands spare height to the tables instead of spreading it over the labels
    // above.
    layout->addWidget(tabs_, 1);

    connect(solve_, &SolveController::result_changed, this, &ResultsPanel::refresh);
    connect(solve_, &SolveController::failed, this, &ResultsPanel::show_failure);
}

// Leaves the tables, buttons and repairs alone, because the controller keeps its held result when
// a calculation fails. They go on showing that earlier result.
void ResultsPanel::show_failure(const QString& message) {
    status_->setText(QString("Calculation failed: %1. Previous results, if any, are retained.").arg(message));
}

// Throws away the old rows and makes one for each suggestion of a held, unsuccessful result. Two
// advice items with two and one suggestions give three rows; with no result, or a successful one,
// the count stays 0 and the container is hidden.
void ResultsPanel::rebuild_repairs() {
    // Rows go later: a click on one of their buttons may be what led here.
    for (QWidget* row : repairs_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // deleteLater() takes effect only back in the event loop, so the row is hidden now;
        // otherwise old and new rows would show together for a while.
        row->hide();
        row->deleteLater();
    }
    const std::optional<SolveResult>& held = solve_->result();
    int count = 0;
    if (held && !held->success) {
        for (const AdviceItem& item : held->advice) {
            for (const Suggestion& s : item.suggestions) {
                auto* row = new QWidget(repairs_);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                auto* text = new QLabel(QString::fromStdString(s.text), row);
                text->setWordWrap(true);
                auto* apply = new QPushButton("Apply", row);
                apply->setObjectName("apply_repair");
                apply->setToolTip("Make this change (one step you can undo) and solve again");
                // The suggestion is captured by value. Applying it can make the controller drop
                // the result that owns the advice list, and a reference into that list would then
                // dangle in the middle of apply_repair().
                connect(apply, &QPushButton::clicked, this, [this, s] { apply_repair(s); });
                line->addWidget(text, 1);
                line->addWidget(apply, 0, Qt::AlignTop);
                repairs_->layout()->addWidget(row);
                ++count;
            }
        }
    }
    repairs_->setVisible(count > 0);
}

// Collects the kinds of change the edits make, applies them all as one document edit and starts a
// solve. The repair is still read after the edit, so a caller must not pass a reference into the
// held result, which the edit may clear.
void ResultsPanel::apply_repair(const Suggestion& repair) {
    unsigned parts = 0;
    for (const ModelEdit& e : repair.edits) {
        switch (e.target) {
            case ModelEdit::Target::ComponentProperty: parts |= Change::Content; break;
            case ModelEdit::Target::StreamConstraint: parts |= Change::Connections; break;
            case ModelEdit::Target::LoopMassFlow: parts |= Change::Loops; break;
        }
    }
    try {
        // All edits go through one call, so they form a single step. If it throws, the user sees
        // the reason and no solve is started.
        document_->edit("Apply repair", parts, [&](Project& p) { apply_edits(p, repair.edits); });
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "Repair not applied", QString::fromUtf8(e.what()));
        return;
    }
    emit status_message("Applied: " + QString::fromStdString(repair.text), 5000);
    solve_->solve();
}

namespace {

// "Thermal efficiency 37.4 %  ·  Net work 1234.5 kW  ·  Heat input 3300 kW",
// or the COP of a refrigeration loop; empty without those figures.
QString key_figures_text(const Summary& s) {
    // A key that is missing or holds NaN or infinity counts as absent, so its part is left out of
    // the line instead of printed as a bad number.
    const auto has = [&](const char* key) { return s.contains(key) && std::isfinite(s.at(key)); };
    const auto kw = [](double v) { return QString::number(v, 'f', 1) + " kW"; };
    QStringList parts;
    // The COP wins when both figures exist. A COP of 3.14159 gives "COP 3.142" (four significant
    // digits); an efficiency is stored as a fraction, so 0.37412 gives "Thermal efficiency 37.41
    // %".
    if (has(kRefrigerationCOP)) parts << QString("COP %1").arg(QString::number(s.at(kRefrigerationCOP), 'g', 4));
    else if (has(kThermalEfficiency))
        parts << QString("Thermal efficiency %1 %").arg(QString::number(100.0 * s.at(kThermalEfficiency), 'f', 2));
    if (has(kNetWork)) parts << "Net work " + kw(s.at(kNetWork));
    if (has(kHeatInput)) parts << "Heat input " + kw(s.at(kHeatInput));
    return parts.join(QString::fromUtf8("  ·  "));
}

}  // namespace

// Redraws everything for three cases: no result, a solution, and a result that did not succeed.
// The last still gets its tables and summary, with the banner above them and both buttons
// disabled.
void ResultsPanel::refresh() {
    rebuild_repairs();
    const std::optional<SolveResult>& held = solve_->result();
    // The summary is read only behind has_solution(), since the held result may be empty here.
    const QString figures = solve_->has_solution() ? key_figures_text(held->summary) : QString();
    key_figures_->setText(figures);
    key_figures_->setVisible(!figures.isEmpty());
    const bool solved = solve_->has_solution();
    open_results_->setEnabled(solved);
    export_csv_->setEnabled(solved);
    // removeTab() only detaches a page and leaves it a living child, so each page is deleted by
    // hand. Without that, every solve would leave its old tables behind.
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        delete page;
    }
    // The banner needs figures to warn about: a failed solve that produced no states, components
    // or summaries shows its status text alone.
    unsolved_banner_->setVisible(held && !held->success &&
                                 (held->states.size() > 0 || held->components.size() > 0 ||
                                  held->summary.size() > 0 || held->loop_summaries.size() > 0));
    // With no result the tabs stay empty, as they were cleared above.
    if (!held) {
        status_->setText(NOT_SOLVED_TEXT);
        emit status_message("Ready", 0);
        return;
    }
    const SolveResult& r = *held;
    if (r.success) {
        QString text = QString("Solved: %1. %2").arg(QString::fromUtf8(to_text(r.status)), q(r.message));
        if (!r.warnings.empty()) {
            text += "\n\nWarnings:";
            for (const PhysicsWarning& w : r.warnings) text += "\n- " + q(w.text);
        }
        status_->setText(text);
        emit status_message("Solved: " + QString::fromUtf8(to_text(r.status)), 5000);
    } else {
        status_->setText(q(format_solve_failure(r)));
        emit status_message("Solve failed: " + QString::fromUtf8(to_text(r.status)), 5000);
    }
    const Project& project = document_->project();
    if (r.states.size() > 0) tabs_->addTab(build_state_table(r, tabs_), "States");
    if (r.components.size() > 0) tabs_->addTab(build_component_table(r, project.components, tabs_), "Components");
    // Added even when both tables are missing, so a failed solve still shows its status, message
    // and solver notes.
    tabs_->addTab(build_summary_widget(r, project, tabs_), "Summary");
}

// The check repeats what the disabled button enforces, because this method is public and can be
// called without the button.
void ResultsPanel::export_results_csv() {
    if (!solve_->has_solution()) {
        QMessageBox::warning(this, "Export unavailable", "Solve the model successfully before exporting results.");
        return;
    }
    const QString proposed = q(document_->project().title) + " results.csv";
    const QString path = QFileDialog::getSaveFileName(this, "Export Results", proposed, "CSV (*.csv);;All Files (*)");
    // An empty path means the file dialog was cancelled, which is not an error and needs no
    // message.
    if (path.isEmpty()) return;
    try {
        solve_->write_results_csv(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not export results", QString::fromUtf8(e.what()));
        return;
    }
    emit status_message("Exported results to " + path, 5000);
}

// Curves are built before the dialog, so a plot type without any solved path ends in a message and
// not in an empty diagram.
void ResultsPanel::open_diagram(const QString& plot_type) {
    if (!solve_->has_solution()) {
        QMessageBox::warning(this, "Diagram unavailable", "Solve the model successfully before opening a diagram.");
        return;
    }
    const Project& project = document_->project();
    const SolveResult& result = *solve_->result();
    std::vector<PlotCurve> curves = build_curves(project, result, plot_type.toStdString());
    if (curves.empty()) {
        QMessageBox::warning(this, "Diagram unavailable", "No solved stream path is available for this diagram.");
        return;
    }
    ResultsDialog dialog(this, std::move(curves), plot_type, result, project, project.components);
    // exec() returns only when the dialog is closed, so the dialog can live on the stack.
    dialog.exec();
}

}  // namespace corvale::shell
