#pragma once
// ResultsDialog: one solved project's property diagram beside its result
// tables ("States", "Components", "Summary"). This version shows the tables
// and the summary; the diagram area says that diagrams are not available yet.

#include <QDialog>
#include <QString>
#include <vector>

#include "core/model/project.h"
#include "core/solver/solve_result.h"

class QLabel;
class QTabWidget;

namespace corvale::shell {

// "Ts", "Pv", "Ph", "Hs" -> "T-s Diagram", "P-v Diagram", "P-h Diagram", "h-s (Mollier) Diagram".
QString diagram_title(const QString& plot_type);

class ResultsDialog final : public QDialog {
    Q_OBJECT
public:
    ResultsDialog(QWidget* parent, const QString& plot_type, const SolveResult& result, const Project& project,
                  const std::vector<Component>& components);

    QTabWidget* tabs() const { return tabs_; }
    QWidget* diagram_area() const { return diagram_area_; }

private:
    QTabWidget* tabs_;
    QWidget* diagram_area_;
};

}  // namespace corvale::shell
