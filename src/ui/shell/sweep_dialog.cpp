/*
 * Runs a parameter sweep on a worker job over a copy of the project and shows its points as a
 * table, a plot and a CSV export. run_sweep() records the document's generation and serialized
 * form, and the completion handler takes the result only if both still match. The last accepted
 * result stays in result_ until another replaces it, so a failed, discarded or empty cancelled run
 * leaves it visible. The job's finished signal ends a run: it clears job_, restores the controls
 * and carries out a close that was requested meanwhile.
 */
#include "ui/shell/sweep_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/model/project_file.h"
#include "ui/plot/plot_picture.h"
#include "ui/plot/plot_widget.h"
#include "ui/shell/calculation_job.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
const QString ELLIPSIS = QString::fromUtf8("\u2026");

// Works for both parameters and outputs, as both have a label and a unit. The two-argument arg()
// replaces both markers in one pass, so a label that contains "%2" is left intact.
template <typename T>
QString with_unit(const T& item) {
    return item.unit.empty() ? q(item.label) : QString("%1 [%2]").arg(q(item.label), q(item.unit));
}

// Six significant digits for table cells: 1234567 becomes 1.23457e+06.
QString general6(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return QString::fromLatin1(buffer);
}

}  // namespace

// The parameter and output lists are read once, here, and the combos are filled in the same order,
// so a combo row is directly the index into its list. The combo signals are connected only after
// filling, which is why prefill_range() is called explicitly at the end.
SweepDialog::SweepDialog(ProjectDocument* document, QWidget* parent)
    : QDialog(parent),
      document_(document),
      parameters_(sweepable_parameters(document->project())),
      outputs_(default_outputs(&document->project())) {
    setWindowTitle(q(document->project().title) + " - Parametric Sweep");
    resize(1200, 760);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* form = new QFormLayout();
    parameter_ = new QComboBox(this);
    for (const SweepParameter& p : parameters_) parameter_->addItem(with_unit(p));
    start_ = new QDoubleSpinBox(this);
    stop_ = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {start_, stop_}) {
        // Start and stop are rounded to four decimals: 0.123456 becomes 0.1235, and the sweep uses
        // the rounded value.
        box->setDecimals(4);
        box->setRange(-1e12, 1e12);
    }
    steps_ = new QSpinBox(this);
    steps_->setRange(2, 200);
    steps_->setValue(11);
    metric_ = new QComboBox(this);
    for (const SweepOutput& o : outputs_) metric_->addItem(with_unit(o));
    form->addRow("Sweep parameter", parameter_);
    form->addRow("Start", start_);
    form->addRow("Stop", stop_);
    form->addRow("Steps", steps_);
    form->addRow("Plot metric", metric_);
    top->addLayout(form, 1);
    auto* buttons = new QVBoxLayout();
    run_ = new QPushButton("Run Sweep", this);
    export_ = new QPushButton("Export CSV...", this);
    cancel_ = new QPushButton("Cancel Sweep", this);
    save_plot_ = new QPushButton("Save Plot...", this);
    copy_plot_ = new QPushButton("Copy Plot", this);
    auto* close = new QPushButton("Close", this);
    export_->setEnabled(false);
    cancel_->setEnabled(false);
    save_plot_->setEnabled(false);
    copy_plot_->setEnabled(false);
    save_plot_->setToolTip("Save the plot as a PNG or SVG picture");
    copy_plot_->setToolTip("Copy the plot to the clipboard as a picture");
    buttons->addWidget(run_);
    buttons->addWidget(export_);
    buttons->addWidget(cancel_);
    auto* figure = new QHBoxLayout();  // one row, so the column stays as tall as the form
    figure->addWidget(save_plot_);
    figure->addWidget(copy_plot_);
    buttons->addLayout(figure);
    buttons->addStretch(1);
    buttons->addWidget(close);
    top->addLayout(buttons);
    layout->addLayout(top);
    status_ = new QLabel("Pick a parameter and range, then Run Sweep.", this);
    layout->addWidget(status_);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    layout->addWidget(progress_);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* holder = new QWidget(splitter);
    plot_holder_ = new QVBoxLayout(holder);
    plot_holder_->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(splitter);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(holder);
    splitter->addWidget(table_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setCollapsible(0, false);
    splitter->setSizes({720, 480});
    layout->addWidget(splitter, 1);

    connect(run_, &QPushButton::clicked, this, &SweepDialog::run_sweep);
    connect(cancel_, &QPushButton::clicked, this, &SweepDialog::cancel_sweep);
    connect(export_, &QPushButton::clicked, this, &SweepDialog::export_csv);
    // The plot is deleted and rebuilt by redraw_plot(), so the handler looks at plot_ at the time
    // of the click instead of capturing a pointer.
    connect(save_plot_, &QPushButton::clicked, this, [this] {
        if (plot_ != nullptr) plot::save_plot_as(this, *plot_, plot_title_, plot_title_);
    });
    connect(copy_plot_, &QPushButton::clicked, this, [this] {
        if (plot_ != nullptr) plot::copy_plot(*plot_);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(parameter_, &QComboBox::currentIndexChanged, this, &SweepDialog::prefill_range);
    connect(metric_, &QComboBox::currentIndexChanged, this, &SweepDialog::redraw_plot);

    if (parameters_.empty()) {
        run_->setEnabled(false);
        status_->setText("This model has no numeric parameters to sweep - add components first.");
    } else {
        prefill_range();
    }
}

SweepDialog::~SweepDialog() = default;

bool SweepDialog::running() const { return job_ != nullptr && job_->running(); }

// Proposes a range around the parameter's value in the live project. A value of 50 gives 30 to 70
// and zero gives 0 to 1; a missing or non-finite value counts as 1.0 and gives 0.6 to 1.4.
void SweepDialog::prefill_range() {
    const int index = parameter_->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= parameters_.size()) return;
    std::optional<double> current = parameters_[static_cast<std::size_t>(index)].current_value(document_->project());
    const double value = current && std::isfinite(*current) ? *current : 1.0;
    double start = 0.0;
    double stop = 1.0;
    if (value != 0.0) {
        start = 0.6 * value;
        stop = 1.4 * value;
    }
    if (stop <= start) stop = start + 1.0;
    start_->setValue(start);
    stop_->setValue(stop);
}

// Returns without effect while a sweep runs or when no valid parameter is selected, so there is
// one job at a time and job_ identifies it.
void SweepDialog::run_sweep() {
    const int index = parameter_->currentIndex();
    if (running() || index < 0 || static_cast<std::size_t>(index) >= parameters_.size()) return;
    const std::vector<double> values = linspace(start_->value(), stop_->value(), steps_->value());
    Project snapshot = document_->project().clone();
    // The context must be taken before the snapshot is moved into the job below. It holds what
    // context_is_current() later compares with the live document.
    context_ = RunContext{document_->generation(), dump_json(snapshot.to_dict())};
    const SweepParameter parameter = parameters_[static_cast<std::size_t>(index)];
    // The worker gets its own copies of the project, parameter, values and outputs, so it reads
    // nothing that the dialog or the document may change. The call is fully qualified because the
    // member run_sweep() hides the free function of that name.
    auto* job = new CalculationJob(
        [snapshot = std::move(snapshot), parameter, values, outputs = outputs_](CalculationControl& control) -> std::any {
            return ::corvale::run_sweep(snapshot, parameter, values, outputs, &control, SweepOptions{});
        },
        this);
    job_ = job;
    connect(job, &CalculationJob::progress, this, [this](const CalculationProgress& p) {
        // A signal from a job that is no longer the current one is ignored; the other handlers
        // make the same test.
        if (sender() != job_) return;
        if (p.total && p.completed) {
            progress_->setRange(0, static_cast<int>(*p.total));
            progress_->setValue(static_cast<int>(*p.completed));
        }
        status_->setText(QString("Sweep %1/%2: %3").arg(progress_->value()).arg(progress_->maximum()).arg(q(p.phase)));
    });
    connect(job, &CalculationJob::completed, this, [this](const std::any& value) {
        // When a close is pending the result is dropped, since the dialog goes away as soon as the
        // job finishes.
        if (sender() != job_ || pending_close_) return;
        const auto* swept = std::any_cast<SweepResult>(&value);
        if (swept == nullptr) return;
        // The points describe the snapshot, so after an edit of the model they would be shown
        // against a project they do not belong to.
        if (!context_is_current()) {
            status_->setText("Sweep discarded: the model changed while it ran. Previous results, if any, are retained.");
            return;
        }
        SweepResult r = *swept;
        // A cancel request can arrive when the sweep is already ending. The result is then still
        // labelled as cancelled, which agrees with what the user asked for and also sets the
        // export file name.
        if (job_->cancel_requested()) r.cancelled = true;
        if (r.cancelled && r.points.empty()) {
            status_->setText("Sweep cancelled before any point completed. Previous results, if any, are retained.");
            return;
        }
        // Stored before the table and plot are rebuilt, because both read result_.
        result_ = std::move(r);
        fill_table();
        redraw_plot();
        progress_->setValue(static_cast<int>(result_->points.size()));
        // With 11 points requested, 7 completed and 6 of those solved, this reads "6/7 completed
        // points solved; 7/11 requested points completed". The marker %3 appears twice and one
        // arg() fills both.
        status_->setText(QString("%1: %2/%3 completed points solved; %3/%4 requested points completed.")
                             .arg(result_->cancelled ? "Cancelled: partial sweep" : "Sweep complete")
                             .arg(result_->success_count())
                             .arg(result_->points.size())
                             .arg(progress_->maximum()));
    });
    connect(job, &CalculationJob::failed, this, [this](const QString& message) {
        if (sender() != job_ || pending_close_) return;
        status_->setText(QString("Sweep failed: %1. Previous results, if any, are retained.").arg(message));
    });
    connect(job, &CalculationJob::cancelled, this, [this] {
        if (sender() != job_) return;
        status_->setText("Sweep cancelled. Previous results, if any, are retained.");
    });
    connect(job, &CalculationJob::finished, this, [this] {
        if (sender() != job_) return;
        // Cleared first so that running() is false for what follows. The close code is copied
        // before pending_close_ is reset, and the base done() then closes the dialog with the code
        // originally requested.
        job_ = nullptr;
        context_.reset();
        set_idle_controls();
        if (pending_close_) {
            const int code = *pending_close_;
            pending_close_.reset();
            QDialog::done(code);
        }
    });
    // The inputs are locked for the run, but the plot metric is not: it only chooses what to draw
    // from the held result.
    run_->setEnabled(false);
    parameter_->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{start_, stop_, steps_}) w->setEnabled(false);
    cancel_->setEnabled(true);
    export_->setEnabled(false);
    progress_->setRange(0, static_cast<int>(values.size()));
    progress_->setValue(0);
    status_->setText("Starting sweep" + ELLIPSIS);
    // Started last, when job_ is set and all handlers are connected, so no signal is missed or
    // rejected by the sender test.
    job->start();
}

// Export needs at least one solved point, and a result kept from an earlier run qualifies too.
void SweepDialog::set_idle_controls() {
    run_->setEnabled(!parameters_.empty());
    parameter_->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{start_, stop_, steps_}) w->setEnabled(true);
    cancel_->setEnabled(false);
    export_->setEnabled(result_ && result_->success_count() > 0);
}

// Only asks the job to stop. job_ stays set and the inputs stay locked until the finished signal
// arrives; the button is disabled because the request has been made.
void SweepDialog::cancel_sweep() {
    if (!running()) return;
    job_->cancel();
    cancel_->setEnabled(false);
    status_->setText("Cancelling sweep" + ELLIPSIS);
}

bool SweepDialog::context_is_current() const {
    // The generation is compared first, so the project is serialized again only when that number
    // still matches.
    return context_ && context_->generation == document_->generation() &&
           context_->snapshot == dump_json(document_->project().to_dict());
}

void SweepDialog::fill_table() {
    // clear() removes items and headers but keeps the table's dimensions, so the row and column
    // counts are set again below; otherwise a shorter sweep would leave empty rows behind.
    table_->clear();
    if (!result_) return;
    QStringList headers{q(result_->parameter.label)};
    for (const SweepOutput& o : result_->outputs) headers << q(o.label);
    headers << "Status";
    // One column for the swept value, one for each output and one for the status: four outputs
    // make six columns.
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setRowCount(static_cast<int>(result_->points.size()));
    for (std::size_t row = 0; row < result_->points.size(); ++row) {
        const SweepPoint& point = result_->points[row];
        const int r = static_cast<int>(row);
        table_->setItem(r, 0, new QTableWidgetItem(general6(point.value)));
        int column = 1;
        for (const SweepOutput& o : result_->outputs) {
            auto it = point.outputs.find(o.key());
            // An absent or NaN output leaves the cell blank, and the status column still says how
            // the point ended.
            const bool present = it != point.outputs.end() && !std::isnan(it->second);
            table_->setItem(r, column++, new QTableWidgetItem(present ? general6(it->second) : QString()));
        }
        table_->setItem(r, column, new QTableWidgetItem(q(point.status)));
    }
    table_->resizeColumnsToContents();
}

// Removes the old plot before checking for data, and resets plot_ and the picture buttons with it,
// so an early return leaves neither a dangling pointer nor buttons without a plot.
void SweepDialog::redraw_plot() {
    if (plot_ != nullptr) {
        plot_holder_->removeWidget(plot_);
        delete plot_;
        plot_ = nullptr;
    }
    save_plot_->setEnabled(false);
    copy_plot_->setEnabled(false);
    const int index = metric_->currentIndex();
    // The metric row serves as index into the result's own outputs, so both lists must keep the
    // same order. The size test covers a result with fewer outputs than the combo has rows.
    if (!result_ || index < 0 || static_cast<std::size_t>(index) >= result_->outputs.size()) return;
    const SweepOutput& output = result_->outputs[static_cast<std::size_t>(index)];
    PlotCurve curve;
    curve.name = output.label;
    // Every point in order; a failed point or a missing figure is a gap.
    for (const SweepPoint& point : result_->points) {
        auto it = point.outputs.find(output.key());
        // The output value of a failed point is not used even if one is present.
        const double y = point.success && it != point.outputs.end() ? it->second : std::nan("");
        curve.cycle.push_back({point.value, y});
    }
    plot_title_ = QString("%1 vs %2").arg(q(output.label), q(result_->parameter.label));
    plot_ = new plot::CleanPlotWidget({curve}, plot_title_, with_unit(result_->parameter), with_unit(output), false,
                                      false);
    plot_holder_->addWidget(plot_);
    save_plot_->setEnabled(plot_->has_data());
    copy_plot_->setEnabled(plot_->has_data());
}

void SweepDialog::export_csv() {
    if (!result_) return;
    // A cancelled sweep gets "partial" in the suggested name, so an incomplete table can be told
    // from a full one.
    const QString suggested =
        q(document_->project().title) + (result_->cancelled ? " partial sweep.csv" : " sweep.csv");
    const QString path = QFileDialog::getSaveFileName(this, "Export sweep CSV", suggested, "CSV (*.csv)");
    if (path.isEmpty()) return;
    try {
        write_file_atomically(path.toStdString(), sweep_to_csv(*result_));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Export failed", QString::fromUtf8(e.what()));
    }
}

// QDialog routes accept() and reject() through done(), so the Close button and Escape both arrive
// here. During a run the code is remembered and the sweep cancelled; the dialog stays open until
// the finished handler closes it, which keeps the job's parent alive while the worker ends.
void SweepDialog::done(int code) {
    if (running()) {
        pending_close_ = code;
        cancel_sweep();
        return;
    }
    QDialog::done(code);
}

// Closing the window during a run is postponed in the same way, with Rejected as the code;
// ignoring the event keeps the window open until then.
void SweepDialog::closeEvent(QCloseEvent* event) {
    if (running()) {
        pending_close_ = QDialog::Rejected;
        cancel_sweep();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace corvale::shell
