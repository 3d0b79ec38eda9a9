/*
 * Saves two pictures, sweep.png and results_dialog.png, into one folder. The first half runs a
 * sweep on one example project in its dialog; the second solves another example in a main window
 * and hands the result to a results dialog. Each half starts a job and waits in the event loop for
 * its finished signal before grabbing the widget.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QPushButton>
#include "core/model/examples.h"
#include "core/plotting/plot_curves.h"
#include "ui/shell/calculation_job.h"
#include "ui/shell/main_window.h"
#include "ui/shell/results_dialog.h"
#include "ui/shell/sweep_dialog.h"
#include "ui/theme/identity.h"
#include "ui/theme/theme.h"
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Pictures go to the folder named by the first argument (default /tmp).
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("/tmp");
    corvale::configure_app_identity(app);
    corvale::apply_app_theme(app);
    corvale::ProjectDocument doc(corvale::examples::build_t1_ideal_rankine());
    corvale::shell::SweepDialog d(&doc);
    // Matched by prefix, with no early exit: the last match wins, and without one the combo keeps
    // its initial choice.
    for (int i = 0; i < d.parameter_combo()->count(); ++i)
        if (d.parameter_combo()->itemText(i).startsWith("Boiler: Outlet temperature")) d.parameter_combo()->setCurrentIndex(i);
    d.steps_box()->setValue(21);
    d.show();
    d.run_button()->click();
    // A spy records only signals emitted after its construction, so finished has to arrive through
    // the event loop that wait runs, for at most 60 s.
    QSignalSpy done(d.job(), &corvale::shell::CalculationJob::finished);
    done.wait(60000);
    // The new plot asks for a larger dialog: let the layout settle first.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    d.grab().save(out + "/sweep.png");
    corvale::shell::MainWindow w(corvale::examples::build_c2_two_loop_project());
    w.solver()->solve();
    QSignalSpy done2(w.solver()->job(), &corvale::shell::CalculationJob::finished);
    done2.wait(60000);
    const auto& p = w.document()->project();
    corvale::shell::ResultsDialog r(&w, corvale::build_curves(p, *w.solver()->result(), "Ts"), "Ts", *w.solver()->result(), p, p.components);
    r.show();
    QCoreApplication::processEvents();
    r.grab().save(out + "/results_dialog.png");
    return 0;
}
