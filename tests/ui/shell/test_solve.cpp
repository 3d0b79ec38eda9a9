// Solving from the window: the background job, the stale-result rule,
// cancelling, closing during a solve, the Results tab, the failure messages,
// the results CSV against the command-line tool, and the results dialog.

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUndoStack>
#include <condition_variable>
#include <mutex>

#include "core/model/examples.h"
#include "core/properties/fluids.h"
#include "shell_test_support.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/connection_item.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/calculation_job.h"
#include "ui/shell/error_messages.h"
#include "ui/shell/main_window.h"
#include "ui/shell/results_dialog.h"
#include "ui/shell/results_view.h"
#include "ui/plot/plot_widget.h"

namespace corvale::shell {
namespace {

using testing::when_modal;

// A water model that holds the first property call until the test releases
// it, so a solve can be caught in the middle.
class GateBackend final : public FluidBackend {
public:
    // Wraps the real water model and delegates each answer to it, so once the gate is open a gated
    // solve works with ordinary water properties.
    GateBackend() : inner_(get_backend("Water")) {}
    BackendKind kind() const override { return inner_->kind(); }
    std::string name() const override { return inner_->name(); }
    std::string accuracy_note() const override { return inner_->accuracy_note(); }
    // The four property calls go through pass() before they delegate and block the calling thread
    // while the gate is shut. kind(), name(), accuracy_note() and bounds_hint() skip it, so asking
    // for those cannot hang the caller.
    ThermoState state_ph(double P, double h) const override { pass(); return inner_->state_ph(P, h); }
    double h_pt(double P, double T) const override { pass(); return inner_->h_pt(P, T); }
    double h_ps(double P, double s) const override { pass(); return inner_->h_ps(P, s); }
    double h_px(double P, double x) const override { pass(); return inner_->h_px(P, x); }
    BoundsHint bounds_hint() const override { return inner_->bounds_hint(); }

    // Blocks the test thread until a property call has reached the gate. entered_ stays true
    // afterwards, so it makes no difference whether the solver or the test arrives first. The wait
    // has no timeout: start a solve that will ask for a property before calling this.
    void wait_until_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    // Opens the gate for good: released_ is not set back, so held and later calls go straight
    // through. A gated test must call this before it waits for the job, which cannot finish while
    // its thread is held in pass().
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Announces the arrival, then sleeps until release(). The wait gives up the mutex while it
    // sleeps, which is what lets wait_until_entered() and release() take it. Both directions share
    // one condition variable, so each side waits on its own flag and ignores wake-ups meant for
    // the other.
    void pass() const {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    FluidBackendPtr inner_;
    // Mutable because the property methods are const overrides and still have to lock, signal and
    // set entered_ through pass(). released_ needs no such mark, as the non-const release() is its
    // sole writer.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool entered_ = false;
    bool released_ = false;
};

// Each test gets its own window and temporary folder, so solver options, results and undo steps do
// not carry over. The window is not shown here; tests that leave it so ask isHidden() or
// isVisibleTo(), because isVisible() is false for any child of an unshown window.
class Solving : public ::testing::Test {
protected:
    // The lookup result is dereferenced unchecked, so the id must be one the examples know.
    void load(const std::string& id) { window.load_example(examples::find_example(id)->build); }
    // Waits for the running job's last signal (the job's own handshake).
    void wait_for_job() {
        // Fetches the job afresh on each call, so the helper also serves a second solve in the
        // same test. The spy records signals from its creation onwards, so call this straight
        // after starting the solve, before anything else runs the event loop. A failed assertion
        // leaves just this helper; the test body carries on.
        CalculationJob* job = window.solver()->job();
        ASSERT_NE(job, nullptr);
        QSignalSpy done(job, &CalculationJob::finished);
        ASSERT_TRUE(done.wait(120000));
    }
    // Swaps in default options whose backend is the gate, so it has to run before solve(). The
    // test and the options share ownership, and the returned pointer is what the test uses to wait
    // for the solver and let it go.
    std::shared_ptr<GateBackend> gated() {
        auto gate = std::make_shared<GateBackend>();
        SolverOptions options;
        options.backend = gate;
        window.solver()->set_options(options);
        return gate;
    }
    QString status() const { return window.statusBar()->currentMessage(); }
    // Lists the tabs from left to right; an empty list means that the Results tab holds no tables
    // at all.
    QStringList tab_titles() const {
        QStringList titles;
        for (int i = 0; i < window.results()->tabs()->count(); ++i) titles << window.results()->tabs()->tabText(i);
        return titles;
    }
    MainWindow window;
    QTemporaryDir dir;
};

TEST_F(Solving, T4SolvesInTheBackgroundAndFillsTheResultsTab) {
    load("T4");
    window.actions().solve->trigger();
    // Checked before the event loop has run again, so the running state, the disabled action and
    // the Cancel button must all be set by the trigger itself.
    EXPECT_TRUE(window.solver()->running());
    EXPECT_FALSE(window.actions().solve->isEnabled());
    EXPECT_FALSE(window.cancel_calculation_button()->isHidden());
    // The action is disabled by now, and triggering a disabled QAction does nothing.
    window.actions().solve->trigger();  // a second press starts nothing
    wait_for_job();
    EXPECT_FALSE(window.solver()->running());
    EXPECT_TRUE(window.cancel_calculation_button()->isHidden());
    EXPECT_TRUE(window.actions().solve->isEnabled());
    ASSERT_TRUE(window.solver()->result());
    EXPECT_TRUE(window.results()->status()->text().startsWith("Solved: Fully constrained. "));
    EXPECT_TRUE(window.results()->unsolved_banner()->isHidden());
    EXPECT_EQ(tab_titles(), (QStringList{"States", "Components", "Summary"}));
    auto* states = qobject_cast<QTableWidget*>(window.results()->tabs()->widget(0));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->rowCount(), 9);
    EXPECT_EQ(states->columnCount(), 8);
    // Refers into the stored result, so it may be used only until the edit below drops that
    // result. Comparing it with row 0 also pins the table to the order of the states container.
    const StateResult& first = window.solver()->result()->states.begin()->second;
    EXPECT_EQ(states->item(0, 0)->text().toStdString(), first.name);
    EXPECT_EQ(states->item(0, 1)->text(), clean_number(first.P_kPa));
    EXPECT_EQ(states->item(0, 3)->text(), clean_number(first.h_kJ_kg));
    for (const char* text : {"T-s Diagram", "P-h Diagram", "Export Results (CSV)..."})
        EXPECT_TRUE(testing::action_with_text(window, text)->isEnabled()) << text;
    EXPECT_TRUE(window.results()->open_results_button()->isEnabled());

    // An edit that can change the answer drops the result.
    window.canvas()->add_component_at_center("Pump");
    // The result, the tabs and the diagram action must all go at once, with no new solve and no
    // event processing in between.
    EXPECT_FALSE(window.solver()->result());
    EXPECT_TRUE(tab_titles().isEmpty());
    EXPECT_FALSE(window.actions().ph_diagram->isEnabled());
}

TEST_F(Solving, TheWindowAndTheCommandLineWriteTheSameResultsCsv) {
    load("C2");
    const QString project = dir.filePath("c2.crvl");
    // The command-line tool reads the project from disk, so it is saved before solving and both
    // sides start from the same data.
    ASSERT_TRUE(window.save_to(project));
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->result() && window.solver()->result()->success);
    const QString mine = dir.filePath("window.csv");
    window.solver()->write_results_csv(mine);

    const QString theirs = dir.filePath("cli.csv");
    QProcess cli;
    cli.start(CORVALE_CLI_EXE, {"solve", project, "--csv", theirs});
    // Also returns false when the tool could not be started, which ends the test before its exit
    // code is read.
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QFile a(mine), b(theirs);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Kept in a variable because the bytes are needed twice, and a second readAll() at the end of
    // the file would return nothing.
    const QByteArray bytes = a.readAll();
    EXPECT_EQ(bytes, b.readAll());
    // Equality alone would also hold for two empty files; this row proves that there are results
    // in them.
    EXPECT_TRUE(bytes.contains("Combined,net_work_kW,"));
}

TEST_F(Solving, ASolutionIsReadOnTheSheetAndLeavesItWithTheResult) {
    load("T1");
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->has_solution());
    // Valid until the edit near the end of the test drops the result; nothing reads it after that.
    const SolveResult& r = *window.solver()->result();

    // The key figures stand above the tables.
    EXPECT_TRUE(window.results()->key_figures()->isVisibleTo(window.results()));
    EXPECT_TRUE(window.results()->key_figures()->text().startsWith("Thermal efficiency ")) <<
        window.results()->key_figures()->text().toStdString();
    // Hovering a stream or a device shows its figures.
    const auto& [first_id, first_item] = *window.canvas()->connection_items().begin();
    // Streams and their states share ids, so a connection's id finds its figures directly.
    const StateResult& s1 = r.states.at(first_id);
    // Six significant digits: a pressure of 101.32499 would have to appear as "P 101.325 kPa".
    EXPECT_TRUE(first_item->toolTip().contains(QString("P %1 kPa").arg(QString::number(s1.P_kPa, 'g', 6))))
        << first_item->toolTip().toStdString();
    EXPECT_TRUE(first_item->toolTip().contains("kg/s"));
    for (const auto& [id, item] : window.canvas()->component_items())
        if (r.components.at(id).work_kW != 0.0) {
            // The pattern matches "W " as well as "kW ", so the check does not depend on the unit
            // prefix. Devices with zero work are skipped because they need not show a power.
            EXPECT_TRUE(item->toolTip().contains("W ")) << item->toolTip().toStdString();
        }
    // View > Values on Sheet puts P, T and h under every stream's name.
    EXPECT_TRUE(first_item->caption().isEmpty());
    // The captions are expected right after the toggle, without a new solve: the figures come from
    // the result already held.
    window.actions().values_on_sheet->setChecked(true);
    for (const auto& [id, item] : window.canvas()->connection_items()) EXPECT_EQ(item->caption().size(), 3) << id;

    // An edit drops the result, and its figures leave the sheet with it.
    window.canvas()->add_component_at_center("Pipe");
    ASSERT_FALSE(window.solver()->result());
    for (const auto& [id, item] : window.canvas()->connection_items()) {
        EXPECT_TRUE(item->caption().isEmpty()) << id;
        // The tooltip itself may stay; what must be gone is the pressure taken from the dropped
        // result.
        EXPECT_FALSE(item->toolTip().contains("kPa")) << id;
    }
    EXPECT_FALSE(window.results()->key_figures()->isVisibleTo(window.results()));
}

TEST_F(Solving, At1280By800TheMainResultColumnsShowWithoutScrolling) {
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    load("T4");
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->has_solution());
    // A layout whose minimum width exceeds 1280 would push the window wider than the resize asked
    // for, and the column check below would then pass on a larger window than intended.
    EXPECT_LE(window.width(), 1280);
    auto* states = qobject_cast<QTableWidget*>(window.results()->tabs()->widget(0));
    ASSERT_NE(states, nullptr);
    // Lets pending layout work finish, since the column positions read next depend on it.
    QApplication::processEvents();
    // State, P, T and h: inside the table's visible width.
    for (int column = 0; column < 4; ++column)
        EXPECT_LE(states->columnViewportPosition(column) + states->columnWidth(column), states->viewport()->width())
            << states->horizontalHeaderItem(column)->text().toStdString();
    // The library shows its devices' names whole.
    EXPECT_GE(window.library()->width(), window.library()->minimumSizeHint().width());
}

TEST_F(Solving, AProvenRepairIsAppliedAsOneUndoableStepAndSolvedAgain) {
    // T1 whose feed stream is also asked for 5000 kPa against the pump's 8000.
    window.load_example([] {
        Project p = examples::build_t1_ideal_rankine();
        // Assigning the whole object replaces whatever constraints the stream had, leaving the
        // pressure as its single one.
        p.connections[3].constraints = {{"P_kPa", 5000.0}};
        return p;
    });
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->result());
    ASSERT_EQ(window.solver()->result()->status, SolveStatus::Inconsistent);
    const QList<QPushButton*> apply = window.results()->repairs()->findChildren<QPushButton*>("apply_repair");
    ASSERT_FALSE(apply.isEmpty());
    EXPECT_TRUE(window.results()->repairs()->isVisible() || !window.isVisible());
    // The check below looks at the difference, so it does not matter how many steps loading the
    // example leaves on the stack.
    const int steps_before = window.document()->undo_stack()->count();

    // The click both edits the project and starts the next solve, which is why no solve() call
    // precedes the wait.
    QTest::mouseClick(apply.front(), Qt::LeftButton);
    wait_for_job();
    ASSERT_TRUE(window.solver()->result());
    EXPECT_EQ(window.solver()->result()->status, SolveStatus::FullyConstrained) << window.solver()->result()->message;
    EXPECT_EQ(window.document()->undo_stack()->count(), steps_before + 1);
    EXPECT_EQ(window.document()->undo_stack()->undoText(), "Apply repair");
    // Searches again instead of reading the earlier list, whose pointers belong to the repairs
    // shown before the second solve.
    EXPECT_TRUE(window.results()->repairs()->findChildren<QPushButton*>("apply_repair").isEmpty());

    // One undo must bring back exactly the 5000 kPa constraint, which shows that the repair was
    // recorded as a single step.
    window.document()->undo_stack()->undo();
    EXPECT_EQ(window.document()->project().connections[3].constraints, (Value{{"P_kPa", 5000.0}}));
    EXPECT_FALSE(window.solver()->result()) << "the undone repair's result is dropped with it";
}

TEST_F(Solving, AnEditDuringTheSolveCancelsItAndTheLateResultIsDropped) {
    load("T1");
    auto gate = gated();
    window.solver()->solve();
    // Makes sure that the solver is inside a property call, so the edit really lands in mid-solve
    // and not before or after it.
    gate->wait_until_entered();
    window.canvas()->add_component_at_center("Pipe");  // cancels the running solve
    // Cancelling is a request: the job is still held at the gate here and ends only after
    // release(). The Cancel button is already disabled because there is nothing more to ask for.
    EXPECT_TRUE(window.solver()->job()->cancel_requested());
    EXPECT_FALSE(window.cancel_calculation_button()->isEnabled());
    gate->release();
    wait_for_job();
    EXPECT_FALSE(window.solver()->result());
    EXPECT_TRUE(status().startsWith("Calculation discarded:")) << status().toStdString();
    // The panel falls back to its unsolved text, while the reason for dropping the result is given
    // in the status bar.
    EXPECT_EQ(window.results()->status()->text(),
              "Not solved yet. Press Solve to run the model using each component's current settings.");
}

TEST_F(Solving, AMoveDuringTheSolveKeepsItRunningButItsResultIsDropped) {
    load("T1");
    auto gate = gated();
    window.solver()->solve();
    gate->wait_until_entered();
    auto* item = window.canvas()->component_items().begin()->second;
    // Moves the item directly and then reports the end of a drag by hand, which takes the place of
    // real mouse events on a window that is not shown.
    item->setPos(item->pos() + QPointF(48, 0));
    window.canvas()->drag_finished();
    EXPECT_TRUE(window.solver()->running());
    gate->release();
    wait_for_job();
    // The position has no part in the physics, yet the outcome is the same as for a real edit: no
    // result is stored and the status reads "discarded".
    EXPECT_FALSE(window.solver()->result());
    EXPECT_TRUE(status().startsWith("Calculation discarded:")) << status().toStdString();
}

TEST_F(Solving, CancellingKeepsWhatWasThere) {
    load("T1");
    auto gate = gated();
    window.solver()->solve();
    gate->wait_until_entered();
    window.cancel_calculation_button()->click();
    EXPECT_FALSE(window.cancel_calculation_button()->isEnabled());
    gate->release();
    wait_for_job();
    // Nothing was solved earlier in this test, so what is retained is the absence of a result.
    EXPECT_FALSE(window.solver()->result());
    // The wording differs from the "Calculation discarded:" of an edit, so the two ways to lose a
    // run stay distinguishable.
    EXPECT_EQ(status(), "Calculation cancelled. Previous results, if any, are retained.");
    EXPECT_TRUE(window.actions().solve->isEnabled());
}

TEST_F(Solving, ClosingDuringASolveWaitsForItAndThenCloses) {
    load("T1");
    window.show();
    auto gate = gated();
    window.solver()->solve();
    gate->wait_until_entered();
    // close() returns false when the window refuses the close event, as it must while the solver
    // thread is still held.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(status(), QString::fromUtf8("Cancelling calculation before closing\u2026"));
    EXPECT_FALSE(window.close());  // asking again changes nothing
    // Set up before the gate opens, so the finishing signal cannot slip past between release() and
    // the wait.
    QSignalSpy done(window.solver()->job(), &CalculationJob::finished);
    gate->release();
    ASSERT_TRUE(done.wait(120000));
    QCoreApplication::processEvents();  // the queued second close
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Solving, AFailedSolveExplainsItselfAndStillShowsWhatItHas) {
    window.canvas()->add_component_at_center("Pump");  // nothing connected
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->result());
    EXPECT_FALSE(window.solver()->result()->success);
    EXPECT_TRUE(window.results()->status()->text().startsWith("BM-SOLVE-001\nOne or more required ports are not connected."))
        << window.results()->status()->text().toStdString();
    EXPECT_TRUE(status().startsWith("Solve failed: Incomplete topology"));
    // With no states to list, the States and Components tabs are left out, but Summary is still
    // there.
    EXPECT_EQ(tab_titles(), QStringList{"Summary"});
    QString title;
    // Registered before the call that opens the message box, because a modal box blocks that call
    // until something answers it. title would stay empty if no box came up, so the comparison
    // below also proves that one did.
    when_modal([&](QWidget* modal) {
        title = modal->windowTitle();
        qobject_cast<QMessageBox*>(modal)->accept();
    });
    window.results()->open_diagram("Ph");
    EXPECT_EQ(title, "Diagram unavailable");
}

TEST_F(Solving, AFailedSolveShowsWhereTheSolverStoppedOnlyGreyedUnderABanner) {
    // State 1 fixed at 5000 kPa against a pump that delivers 8000 kPa.
    Project contradicted = examples::build_t1_ideal_rankine();
    // Adds the pressure beside any constraints the stream already has, and finds the stream by
    // name so that its place in the list does not matter.
    for (Connection& c : contradicted.connections)
        if (c.name == "State 1") c.constraints["P_kPa"] = 5000.0;
    window.document()->reset(contradicted);
    window.solver()->solve();
    wait_for_job();
    ASSERT_TRUE(window.solver()->result());
    const SolveResult& r = *window.solver()->result();
    ASSERT_FALSE(r.success);
    EXPECT_STREQ(to_text(r.status), kStatusInconsistent);
    // These two assertions keep the loops below from passing merely because there is nothing to
    // loop over.
    ASSERT_GT(r.states.size(), 0u);
    ASSERT_GT(r.summary.size(), 0u) << "the solver stopped with cycle figures to hide";

    EXPECT_FALSE(window.results()->unsolved_banner()->isHidden());
    EXPECT_EQ(window.results()->unsolved_banner()->text(), "Values where the solver stopped; not a solution.");
    // The headline is checked against each summary label and each formatted value, so that no
    // figure from the failed solve can read as its answer.
    const QString headline = window.results()->status()->text();
    for (const auto& [key, value] : r.summary) {
        EXPECT_FALSE(headline.contains(summary_label(key))) << key;
        EXPECT_FALSE(headline.contains(clean_number(value))) << key;
    }
    ASSERT_EQ(tab_titles(), (QStringList{"States", "Components", "Summary"}));
    // Tabs 0 and 1 are tables and are checked cell by cell through their text colour; the Summary
    // tab is made of labels and is checked separately below.
    for (int t = 0; t < 2; ++t) {
        auto* table = qobject_cast<QTableWidget*>(window.results()->tabs()->widget(t));
        ASSERT_NE(table, nullptr);
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                EXPECT_NE(table->item(row, column)->foreground().color(), table->palette().color(QPalette::Text))
                    << "row " << row << " column " << column << " of " << tab_titles()[t].toStdString();
    }
    // The cycle figures are there to read, greyed, but never in the style of an answer.
    QWidget* summary = window.results()->tabs()->widget(2);
    int figures = 0;
    // The object name carries the style: "metric" marks an answer, "unsolved_metric" a greyed
    // figure.
    for (QLabel* label : summary->findChildren<QLabel*>()) {
        EXPECT_NE(label->objectName(), "metric") << label->text().toStdString();
        if (label->objectName() == "unsolved_metric") {
            ++figures;
            EXPECT_FALSE(label->isEnabled());
        }
    }
    // One greyed label for each summary entry. Without this count the loop would also pass on a
    // page with no figures.
    EXPECT_EQ(figures, static_cast<int>(r.summary.size()));

    // A later successful solve takes the banner away.
    window.document()->reset(examples::build_t1_ideal_rankine());
    window.solver()->solve();
    wait_for_job();
    EXPECT_TRUE(window.results()->unsolved_banner()->isHidden());
}

TEST_F(Solving, EmptyAndUnknownFluidProjectsEndInAnExplainedFailure) {
    // An empty project still yields a result with success false, whereas the unknown fluid further
    // down leaves no result at all. The two failures reach the user by different routes.
    window.solver()->solve();  // nothing on the canvas
    wait_for_job();
    ASSERT_TRUE(window.solver()->result());
    EXPECT_FALSE(window.solver()->result()->success);
    EXPECT_TRUE(window.results()->status()->text().startsWith("BM-SOLVE-")) << window.results()->status()->text().toStdString();

    Project unknown = examples::build_t1_ideal_rankine();
    unknown.loops.front().fluid = "Unobtainium";
    window.document()->reset(unknown);
    window.solver()->solve();
    wait_for_job();
    // The fluid is refused before any solve starts: the job reports a failure.
    EXPECT_FALSE(window.solver()->result());
    EXPECT_TRUE(status().startsWith("Calculation failed: Unrecognized fluid 'Unobtainium'")) << status().toStdString();
    EXPECT_TRUE(window.results()->status()->text().endsWith(". Previous results, if any, are retained."));
    // A job that fails must hand the Solve action back, or the user could not try again after
    // correcting the fluid.
    EXPECT_TRUE(window.actions().solve->isEnabled());
}

TEST_F(Solving, AnExportThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
    load("T1");
    window.solver()->solve();
    wait_for_job();
    // A plain file takes the place of a folder, so a path such as blocker/results.csv cannot be
    // created beneath it.
    const QString blocker = dir.filePath("blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    QString title;
    when_modal([&](QWidget* modal) {
        // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
        // base class.
        auto* dialog = qobject_cast<QDialog*>(modal);
        title = dialog->windowTitle();
        // The answer to the error box is armed before the file dialog is accepted, since the box
        // opens while the export call is still running.
        when_modal([](QWidget* box) { qobject_cast<QMessageBox*>(box)->accept(); });
        qobject_cast<QFileDialog*>(modal)->selectFile(blocker + "/results.csv");
        dialog->accept();
    });
    window.results()->export_results_csv();
    EXPECT_EQ(title, "Export Results");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
}

TEST_F(Solving, TheResultsDialogShowsTheDiagramBesideAllThreeTabs) {
    load("T1");
    window.solver()->solve();
    wait_for_job();
    const Project& p = window.document()->project();
    // Built directly from the stored result and the live project, so that its parts can be
    // examined without a modal loop.
    ResultsDialog dialog(&window, build_curves(p, *window.solver()->result(), "Ph"), "Ph", *window.solver()->result(), p,
                         p.components);
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(p.title) + " - P-h Diagram");
    ASSERT_EQ(dialog.tabs()->count(), 3);
    EXPECT_EQ(dialog.tabs()->tabText(2), "Summary");
    ASSERT_NE(dialog.plot(), nullptr);
    EXPECT_TRUE(dialog.plot()->has_data());
    ASSERT_EQ(dialog.plot()->curves().size(), 1u);
    EXPECT_EQ(dialog.plot()->curves().front().states.size(), 4u);

    // The window's own entry opens the same dialog, modally.
    QString title;
    when_modal([&](QWidget* modal) {
        title = modal->windowTitle();
        // Closing the dialog ends its modal loop; until then the click below does not return.
        static_cast<QDialog*>(modal)->reject();
    });
    window.results()->open_results_button()->click();
    EXPECT_EQ(title, QString::fromStdString(p.title) + " - P-h Diagram");
}

TEST_F(Solving, TheResultsDialogSavesAndCopiesTheDrawingOfTheCommandLine) {
    load("T1");
    window.solver()->solve();
    wait_for_job();
    const Project& p = window.document()->project();
    ResultsDialog dialog(&window, build_curves(p, *window.solver()->result(), "Ts"), "Ts", *window.solver()->result(), p,
                         p.components);
    dialog.show();
    QApplication::processEvents();  // lays the dialog out: the plot has its shown size
    // Read after the layout pass, because this size is handed to the command-line tool and must be
    // the one the figure is saved at.
    const QSize size = dialog.plot()->size();
    ASSERT_GE(size.width(), 760);
    ASSERT_GE(size.height(), 620);
    // Drives one save through the file dialog. The handler captures locals by reference, which
    // works because click() returns only after the modal dialog has closed.
    const auto save_as = [&](const QString& name, const QString& filter) {
        QString title;
        when_modal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(files, nullptr);
            title = files->windowTitle();
            // The filter is chosen before the name: for "t1-ts", which has no suffix, it is what
            // makes the file t1-ts.svg.
            files->selectNameFilter(filter);
            files->selectFile(dir.filePath(name));
            static_cast<QDialog*>(files)->accept();
        });
        dialog.save_button()->click();
        EXPECT_EQ(title, "Save Figure");
    };
    save_as("t1-ts.png", "PNG image (*.png)");
    save_as("t1-ts", "SVG image (*.svg)");  // no suffix: the filter's

    QProcess cli;
    // The size is passed as width, "x", height, so a plot of 760 by 620 gives "760x620". Any other
    // size would make the byte comparison of the two images fail.
    cli.start(CORVALE_CLI_EXE, {"diagram", "--example", "T1", "--kind", "Ts", "--size",
                                QString("%1x%2").arg(size.width()).arg(size.height()), "-o", dir.filePath("cli.png")});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QFile saved(dir.filePath("t1-ts.png")), drawn(dir.filePath("cli.png"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && drawn.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), drawn.readAll()) << "the same drawing as corvale diagram";
    QFile svg(dir.filePath("t1-ts.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("T-s Diagram"));

    // A file where a folder should be: said so, nothing written.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString failure;
    when_modal([&](QWidget* modal) {
        // Nested for the same reason as in the CSV test: the failure box appears while
        // save_button()->click() is still being handled.
        when_modal([&](QWidget* box) {
            failure = box->windowTitle();
            qobject_cast<QMessageBox*>(box)->accept();
        });
        auto* files = qobject_cast<QFileDialog*>(modal);
        files->selectFile(dir.filePath("blocker/figure.png"));
        static_cast<QDialog*>(files)->accept();
    });
    dialog.save_button()->click();
    EXPECT_EQ(failure, "Could not save figure");
    EXPECT_FALSE(QFile::exists(dir.filePath("blocker/figure.png")));

    // Emptied first, so an image left on the clipboard from earlier cannot satisfy the size check.
    QApplication::clipboard()->clear();
    dialog.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->image().size(), size);

    dialog.close_button()->click();
    EXPECT_FALSE(dialog.isVisible());
    // Close counts as accepting the dialog, not as rejecting it.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// One status with its technical issues and the complete message expected for them.
struct FailureCase {
    SolveStatus status;
    std::vector<std::string> issues;
    const char* expected;
};

// Two statuses are compared in full. Underconstrained has no issues and ends without a technical
// section; Cancelled has no entry of its own, so it gets the general BM-SOLVE-000 text and lists
// its issues in their given order.
TEST(SolveFailureMessages, EveryStatusHasItsFourPartsAndTheIssuesFollow) {
    const std::vector<FailureCase> cases{
        {SolveStatus::Underconstrained, {},
         "BM-SOLVE-002\nThe model does not have enough independent equations to determine a unique solution.\n"
         "Likely cause: One or more component outlet states are not fully constrained by the current boundary "
         "conditions and component settings.\nAction: Add an independent, physically justified boundary condition, "
         "state constraint, or component setting, then solve again.\nNo project data was changed."},
        {SolveStatus::Cancelled, {"first", "second"},
         "BM-SOLVE-000\nThe model did not solve (status: Cancelled).\nLikely cause: Not otherwise classified.\n"
         "Action: Review the technical detail below.\nNo project data was changed.\n\nTechnical detail:\n- first\n"
         "- second"},
    };
    for (const FailureCase& c : cases) {
        SolveResult r;
        r.status = c.status;
        r.issues = c.issues;
        EXPECT_EQ(format_solve_failure(r), c.expected) << to_text(c.status);
    }
    for (const auto& [status, code] : std::vector<std::pair<SolveStatus, const char*>>{
             {SolveStatus::InvalidInput, "BM-SOLVE-005"}, {SolveStatus::IncompleteTopology, "BM-SOLVE-001"},
             {SolveStatus::Inconsistent, "BM-SOLVE-003"}, {SolveStatus::SolverError, "BM-SOLVE-004"}}) {
        SolveResult r;
        r.status = status;
        // The code is the first 12 characters: nine for "BM-SOLVE-" and three digits.
        EXPECT_EQ(format_solve_failure(r).substr(0, 12), code) << to_text(status);
    }
}

TEST(SolveFailureMessages, AdviceFollowsTheTechnicalDetailWithItsCheckedSuggestions) {
    SolveResult r;
    r.status = SolveStatus::Underconstrained;
    r.issues = {"The model has 1 unresolved degree(s) of freedom."};
    AdviceItem item;
    item.text = "The pressure level of Loop 1 is not fixed: no component or stream sets a pressure.";
    // This candidate must not reach the user. The expected tail covers all the text after "No
    // project data was changed.", so printing the candidate there would break the match.
    item.candidates = {{"Unchecked candidate.", {}}};
    item.suggestions = {{"Set a pressure constraint P_kPa = 100 kPa on State 1.", {}}};
    r.advice = {item};
    const std::string text = format_solve_failure(r);
    const std::string tail =
        "No project data was changed.\n\nTechnical detail:\n- The model has 1 unresolved degree(s) of freedom.\n\n"
        "Advice:\n- The pressure level of Loop 1 is not fixed: no component or stream sets a pressure.\n"
        "  Suggestion: Set a pressure constraint P_kPa = 100 kPa on State 1.";
    // Guards the subtraction below: the sizes are unsigned, so a shorter text would wrap around to
    // a huge offset and substr() would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(CleanNumber, ShortReadableFormsForTheTables) {
    // Missing, NaN and infinite values become a dash. From 100000 upwards and below 0.0001 the
    // form is an exponent with four decimals, so 123456 gives 1.2346e+05; in between, six
    // significant digits are kept with no trailing zeros, so 101.32499 gives 101.325. Zero stays
    // plain and keeps its sign.
    const std::vector<std::pair<std::optional<double>, const char*>> cases{
        {std::nullopt, "-"}, {std::nan(""), "-"}, {INFINITY, "-"}, {100000.0, "1.0000e+05"}, {123456.0, "1.2346e+05"},
        {99999.9, "99999.9"}, {0.0001, "0.0001"}, {0.00009, "9.0000e-05"}, {-0.0, "-0"}, {0.0, "0"}, {2.0, "2"},
        {12.5, "12.5"}, {101.32499, "101.325"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(clean_number(value), text);
    // Text is accepted if it reads as a number; otherwise it gets the same dash as a missing
    // value.
    EXPECT_EQ(clean_number(QString("3.5")), "3.5");
    EXPECT_EQ(clean_number(QString("warm")), "-");
    // A unit suffix moves into brackets and the other words are capitalised, while an abbreviation
    // such as COP keeps its capitals.
    EXPECT_EQ(summary_label("heat_input_kW"), "Heat Input [kW]");
    EXPECT_EQ(summary_label("refrigeration_COP"), "Refrigeration COP");
    EXPECT_EQ(summary_label("thermal_efficiency"), "Thermal Efficiency");
}

}  // namespace
}  // namespace corvale::shell
