#pragma once
// ResultsPanel: the side panel's Results tab. It shows what the solve
// controller holds: the status text (with warnings, or the failure and its
// advice), the proven repairs with an Apply button each, the note above
// figures that are not a solution, the States,
// Components and Summary tables, and the buttons that open the diagrams and
// export the results CSV.

#include <QString>
#include <QWidget>

#include "core/solver/advice.h"
#include "ui/document/project_document.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace corvale::shell {

class SolveController;

class ResultsPanel final : public QWidget {
    Q_OBJECT
public:
    ResultsPanel(SolveController* solve, ProjectDocument* document, QWidget* parent = nullptr);

    QLabel* status() const { return status_; }
    // Above the result tabs after a solve that did not succeed.
    QLabel* unsolved_banner() const { return unsolved_banner_; }
    QPushButton* open_results_button() const { return open_results_; }
    QPushButton* export_csv_button() const { return export_csv_; }
    QTabWidget* tabs() const { return tabs_; }
    // The figures an engineer reads first (efficiency or COP, net work,
    // heat input), above the tables; hidden without a solution.
    QLabel* key_figures() const { return key_figures_; }
    // One row per proven repair of a failed solve: its text and an Apply
    // button (object name "apply_repair").
    QWidget* repairs() const { return repairs_; }

    // Applies a repair as one undoable edit and solves again.
    void apply_repair(const Suggestion& repair);

    // Asks for a file and writes the results CSV of the held solution.
    void export_results_csv();
    // "Ts", "Pv", "Ph" or "Hs": the results dialog of the held solution.
    void open_diagram(const QString& plot_type);

signals:
    void status_message(const QString& text, int timeout_ms);

private:
    void refresh();
    void rebuild_repairs();
    void show_failure(const QString& message);

    SolveController* solve_;
    ProjectDocument* document_;
    QLabel* status_ = nullptr;
    QLabel* unsolved_banner_ = nullptr;
    QPushButton* open_results_ = nullptr;
    QPushButton* export_csv_ = nullptr;
    QWidget* repairs_ = nullptr;
    QLabel* key_figures_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace corvale::shell
