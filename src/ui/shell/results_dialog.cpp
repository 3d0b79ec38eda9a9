/*
 * Lays out a solved result as a diagram on the left and tables on the right, with buttons to save
 * or copy the picture. Everything is built once in the constructor from the data passed in, and
 * the only later actions are the three buttons. The plot type selects the axis definition, which
 * supplies the title, labels and scales.
 */
#include "ui/shell/results_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>

#include "ui/plot/plot_picture.h"
#include "ui/plot/plot_widget.h"
#include "ui/shell/results_view.h"

namespace corvale::shell {

ResultsDialog::ResultsDialog(QWidget* parent, std::vector<PlotCurve> curves, const QString& plot_type,
                             const SolveResult& result, const Project& project, const std::vector<Component>& components)
    : QDialog(parent) {
    const AxisDefinition axes = axis_definition(plot_type.toStdString());
    const QString title =
        QString("%1 - %2").arg(QString::fromStdString(project.title), QString::fromStdString(axes.title));
    setWindowTitle(title);
    resize(1340, 800);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // The stretch gives all spare height to the splitter, so the button row keeps its natural
    // size.
    layout->addWidget(splitter, 1);

    plot_ = new plot::CleanPlotWidget(std::move(curves), title, QString::fromStdString(axes.x_label),
                                      QString::fromStdString(axes.y_label), axes.log_x, axes.log_y, splitter);
    splitter->addWidget(plot_);

    tabs_ = new QTabWidget(splitter);
    tabs_->setMinimumWidth(455);
    tabs_->addTab(build_state_table(result, tabs_), "States");
    tabs_->addTab(build_component_table(result, components, tabs_), "Components");
    tabs_->addTab(build_summary_widget(result, project, tabs_), "Summary");
    splitter->addWidget(tabs_);
    // The indexes follow the order of insertion: 0 is the plot, 1 the tabs. The starting sizes add
    // up to the dialog width, 860 + 480 = 1340, and the splitter scales them to the space it
    // really gets.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({860, 480});

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("Save Figure...", this);
    copy_ = new QPushButton("Copy Figure", this);
    close_ = new QPushButton("Close", this);
    save_->setToolTip("Save the diagram as a PNG or SVG picture");
    copy_->setToolTip("Copy the diagram to the clipboard as a picture");
    buttons->addWidget(save_);
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // The title is captured by value because it is a local that is gone by the time the button is
    // clicked.
    connect(save_, &QPushButton::clicked, this, [this, title] { plot::save_plot_as(this, *plot_, title, title); });
    connect(copy_, &QPushButton::clicked, this, [this] { plot::copy_plot(*plot_); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    // Set on the dialog so that it also reaches the tables and the summary built elsewhere. The
    // last rule applies to labels whose object name is "metric".
    setStyleSheet(
        "QDialog { background: #f4f6f8; }"
        "QTabWidget::pane { border: 1px solid #cfd8de; background: white; }"
        "QTabBar::tab { padding: 8px 14px; background: #e9eef2; }"
        "QTabBar::tab:selected { background: white; font-weight: 600; }"
        "QTableWidget { background: white; alternate-background-color: #f6f9fb; gridline-color: #dfe6ea; }"
        "QHeaderView::section { background: #e8f0f5; padding: 6px; border: 0; border-bottom: 1px solid #c5d1d8; "
        "font-weight: 600; }"
        "QGroupBox { font-weight: 600; border: 1px solid #d5dde2; border-radius: 5px; margin-top: 9px; "
        "padding-top: 12px; background: white; }"
        "QLabel#metric { font-size: 15px; font-weight: 600; color: #123f62; }");
}

}  // namespace corvale::shell
