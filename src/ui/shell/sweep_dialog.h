#pragma once
// SweepDialog: a parametric sweep of the open project. The user picks one
// numeric input and a range; the sweep runs in a calculation job with
// progress and cancellation; the result shows as a table and as a plot of
// one chosen output against the input, and exports as CSV; the plot saves as
// PNG or SVG and copies to the clipboard. Only inputs that the components'
// current modes use are offered. The project is only read; a result computed
// for a model that changed meanwhile is dropped.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/sweep.h"
#include "ui/document/project_document.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace corvale::plot {
class CleanPlotWidget;
}

namespace corvale::shell {

class CalculationJob;

class SweepDialog final : public QDialog {
    Q_OBJECT
public:
    SweepDialog(ProjectDocument* document, QWidget* parent = nullptr);
    ~SweepDialog() override;

    void run_sweep();
    void cancel_sweep();
    void export_csv();
    bool running() const;

    QComboBox* parameter_combo() const { return parameter_; }
    QComboBox* metric_combo() const { return metric_; }
    QDoubleSpinBox* start_box() const { return start_; }
    QDoubleSpinBox* stop_box() const { return stop_; }
    QSpinBox* steps_box() const { return steps_; }
    QPushButton* run_button() const { return run_; }
    QPushButton* export_button() const { return export_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* save_plot_button() const { return save_plot_; }
    QPushButton* copy_plot_button() const { return copy_plot_; }
    const std::vector<SweepParameter>& parameters() const { return parameters_; }
    QLabel* status_label() const { return status_; }
    QProgressBar* progress_bar() const { return progress_; }
    QTableWidget* table() const { return table_; }
    plot::CleanPlotWidget* plot() const { return plot_; }
    CalculationJob* job() const { return job_; }
    const std::optional<SweepResult>& result() const { return result_; }

    void done(int code) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void prefill_range();
    void redraw_plot();
    void fill_table();
    bool context_is_current() const;
    void set_idle_controls();

    ProjectDocument* document_;
    std::vector<SweepParameter> parameters_;
    std::vector<SweepOutput> outputs_;
    std::optional<SweepResult> result_;
    QPointer<CalculationJob> job_;
    struct RunContext {
        long long generation = 0;
        std::string snapshot;
    };
    std::optional<RunContext> context_;
    std::optional<int> pending_close_;

    QComboBox* parameter_;
    QDoubleSpinBox* start_;
    QDoubleSpinBox* stop_;
    QSpinBox* steps_;
    QComboBox* metric_;
    QPushButton* run_;
    QPushButton* export_;
    QPushButton* cancel_;
    QPushButton* save_plot_;
    QPushButton* copy_plot_;
    QLabel* status_;
    QProgressBar* progress_;
    QVBoxLayout* plot_holder_;
    plot::CleanPlotWidget* plot_ = nullptr;
    QString plot_title_;
    QTableWidget* table_;
};

}  // namespace corvale::shell
