#pragma once
// ResultsDialog: one solved project's property diagram beside its result
// tables ("States", "Components", "Summary"), with buttons that save the
// diagram as PNG or SVG (the drawing of `corvale diagram`), copy it to the
// clipboard, and close the dialog.

#include <QDialog>
#include <QString>
#include <vector>

#include "core/model/project.h"
#include "core/plotting/plot_curves.h"
#include "core/solver/solve_result.h"

class QPushButton;
class QTabWidget;

namespace corvale::plot {
class CleanPlotWidget;
}

namespace corvale::shell {

class ResultsDialog final : public QDialog {
    Q_OBJECT
public:
    ResultsDialog(QWidget* parent, std::vector<PlotCurve> curves, const QString& plot_type, const SolveResult& result,
                  const Project& project, const std::vector<Component>& components);

    QTabWidget* tabs() const { return tabs_; }
    plot::CleanPlotWidget* plot() const { return plot_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* close_button() const { return close_; }

private:
    QTabWidget* tabs_;
    plot::CleanPlotWidget* plot_;
    QPushButton* save_;
    QPushButton* copy_;
    QPushButton* close_;
};

}  // namespace corvale::shell
