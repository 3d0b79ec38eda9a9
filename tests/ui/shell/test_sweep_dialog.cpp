// The sweep dialog run offscreen end to end: range prefill, a small sweep
// with its table, plot and CSV, a sweep where every point fails, and a
// result dropped because the model changed while it ran.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>

#include "core/model/examples.h"
#include "shell_test_support.h"
#include "ui/plot/plot_widget.h"
#include "ui/shell/calculation_job.h"
#include "ui/shell/sweep_dialog.h"

namespace corvale::shell {
namespace {

using testing::when_modal;

// Returns the first combo entry whose text begins with label_start, or -1 when none does. Tests
// read the sign as the answer: 0 or more means the parameter is offered, below 0 means it is not.
// Since the first match wins, a prefix shared by two entries would pick the earlier one.
int parameter_index(const SweepDialog& dialog, const QString& label_start) {
    for (int i = 0; i < dialog.parameter_combo()->count(); ++i)
        if (dialog.parameter_combo()->itemText(i).startsWith(label_start)) return i;
    return -1;
}

// Starts a sweep and blocks until its job reports the end. A failed ASSERT leaves only this
// helper, not the calling test, so callers still have to check dialog.result() before using it.
void run_and_wait(SweepDialog& dialog) {
    dialog.run_button()->click();
    ASSERT_NE(dialog.job(), nullptr);
    // The spy sees only signals emitted after it is built, so this relies on finished arriving
    // through the event loop, which wait() runs, and not from inside click().
    QSignalSpy done(dialog.job(), &CalculationJob::finished);
    ASSERT_TRUE(done.wait(120000));
}

// The three rows cover a positive, a zero and a negative current value. They all fit a start of
// 0.6 times the value and a stop of 1.4 times the value, but at least start + 1: 50 gives 30 to
// 70, 0 gives 0 to 1, and -10 gives -6 to -5.
TEST(SweepDialog, TheRangeIsPrefilledAroundTheCurrentValue) {
    Project p;
    Component& pipe = p.add_component("Pipe", 0, 0);
    pipe.properties["pressure_model"] = "Darcy-Weisbach";  // length and roughness in use
    pipe.properties["length_m"] = 50.0;
    pipe.properties["roughness_m"] = 0.0;
    pipe.properties["heat_loss_kW"] = -10.0;
    ProjectDocument document(p);
    SweepDialog dialog(&document);
    for (const auto& [label, start, stop] : std::vector<std::tuple<QString, double, double>>{
             {"Pipe 1: Physical length", 30.0, 70.0}, {"Pipe 1: Absolute roughness", 0.0, 1.0}, {"Pipe 1: Heat loss", -6.0, -5.0}}) {
        const int index = parameter_index(dialog, label);
        ASSERT_GE(index, 0) << label.toStdString();
        // Selecting the entry is what fills the two range boxes, so they are read only after this
        // call.
        dialog.parameter_combo()->setCurrentIndex(index);
        EXPECT_DOUBLE_EQ(dialog.start_box()->value(), start) << label.toStdString();
        EXPECT_DOUBLE_EQ(dialog.stop_box()->value(), stop) << label.toStdString();
    }
    EXPECT_EQ(dialog.steps_box()->minimum(), 2);
    EXPECT_EQ(dialog.steps_box()->maximum(), 200);
}

TEST(SweepDialog, ASmallSweepFillsTheTableThePlotAndTheCsv) {
    ProjectDocument document(examples::build_t1_ideal_rankine());
    SweepDialog dialog(&document);
    const int index = parameter_index(dialog, "Boiler: Outlet temperature");
    ASSERT_GE(index, 0);
    // The parameter is chosen before the range is typed, because a selection refills the start and
    // stop boxes and would overwrite 400 and 500.
    dialog.parameter_combo()->setCurrentIndex(index);
    dialog.start_box()->setValue(400.0);
    dialog.stop_box()->setValue(500.0);
    // Steps counts points, both ends included: 3 points from 400 to 500 lie 50 apart, which is why
    // row 1 below reads 450.
    dialog.steps_box()->setValue(3);
    run_and_wait(dialog);
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.status_label()->text(),
              "Sweep complete: 3/3 completed points solved; 3/3 requested points completed.");
    EXPECT_EQ(dialog.table()->rowCount(), 3);
    EXPECT_EQ(dialog.table()->item(1, 0)->text(), "450");
    // The status column is found as the last one, so output columns can be added before it without
    // changing this test.
    EXPECT_EQ(dialog.table()->item(2, dialog.table()->columnCount() - 1)->text(), "Fully constrained");
    ASSERT_NE(dialog.plot(), nullptr);
    EXPECT_TRUE(dialog.plot()->has_data());
    EXPECT_TRUE(dialog.export_button()->isEnabled());
    EXPECT_TRUE(dialog.run_button()->isEnabled());

    QTemporaryDir dir;
    const QString path = dir.filePath("t1 sweep.csv");
    // The handler must be in place before the click below. The file is read straight after that
    // click, so the test counts on the dialog being answered and closed while click() is still
    // running.
    when_modal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->windowTitle(), "Export sweep CSV");
        files->selectFile(path);
        // QFileDialog declares accept() as protected, while QDialog has it public. The call
        // through the base class is still virtual and runs the file dialog's own accept().
        static_cast<QDialog*>(files)->accept();
    });
    dialog.export_button()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so this compares raw bytes, line endings included,
    // with the CSV made from the result in memory.
    EXPECT_EQ(file.readAll().toStdString(), sweep_to_csv(*dialog.result()));
}

TEST(SweepDialog, OnlyInputsTheCurrentModesUseAreOffered) {
    // The boiler runs in temperature mode: its duty is stored but unused.
    Project t4 = examples::build_t4_regenerative_rankine();
    ProjectDocument document(t4);
    SweepDialog dialog(&document);
    EXPECT_GE(parameter_index(dialog, "Boiler: Outlet temperature"), 0);
    EXPECT_LT(parameter_index(dialog, "Boiler: Heat input"), 0);
    // Beyond the two names above, each offered parameter is put to the project-level rule, so the
    // dialog's list and that rule cannot drift apart.
    for (const SweepParameter& p : dialog.parameters()) EXPECT_FALSE(unused_parameter_reason(t4, p)) << p.label;

    for (Component& c : t4.components)
        if (c.name == "Boiler") c.properties["outlet_mode"] = "Duty";
    // A new document and dialog are built from the changed project. In duty mode the two boiler
    // inputs swap places: heat input is offered and outlet temperature is not.
    ProjectDocument duty(t4);
    SweepDialog by_duty(&duty);
    EXPECT_GE(parameter_index(by_duty, "Boiler: Heat input"), 0);
    EXPECT_LT(parameter_index(by_duty, "Boiler: Outlet temperature"), 0);
}

TEST(SweepDialog, ThePlotHasNoStateMarkersAndSavesAndCopiesAsAFigure) {
    ProjectDocument document(examples::build_t1_ideal_rankine());
    SweepDialog dialog(&document);
    // Before the first run there is no figure, so neither plot action may be available.
    EXPECT_FALSE(dialog.save_plot_button()->isEnabled());
    EXPECT_FALSE(dialog.copy_plot_button()->isEnabled());
    dialog.parameter_combo()->setCurrentIndex(parameter_index(dialog, "Boiler: Outlet temperature"));
    dialog.start_box()->setValue(400.0);
    dialog.stop_box()->setValue(500.0);
    dialog.steps_box()->setValue(3);
    run_and_wait(dialog);
    ASSERT_NE(dialog.plot(), nullptr);
    ASSERT_EQ(dialog.plot()->curves().size(), 1u);
    EXPECT_TRUE(dialog.plot()->curves().front().states.empty());
    EXPECT_TRUE(dialog.save_plot_button()->isEnabled());
    EXPECT_TRUE(dialog.copy_plot_button()->isEnabled());

    QTemporaryDir dir;
    const QString path = dir.filePath("efficiency.svg");
    QString title;
    when_modal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        // The title is kept and compared after the click. If no dialog had opened it would still
        // be empty, and the comparison would fail.
        title = files->windowTitle();
        files->selectFile(path);
        static_cast<QDialog*>(files)->accept();
    });
    dialog.save_plot_button()->click();
    EXPECT_EQ(title, "Save Figure");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SVG is XML, so the plot title can be searched for in the bytes, provided the export writes
    // it as text and not as outlines.
    EXPECT_TRUE(file.readAll().contains("Net work vs Boiler: Outlet temperature"));

    // Clearing first makes sure that an image left by an earlier copy cannot satisfy the check
    // below.
    QApplication::clipboard()->clear();
    dialog.copy_plot_button()->click();
    EXPECT_EQ(QApplication::clipboard()->image().size(), dialog.plot()->size());
}

TEST(SweepDialog, WhenEveryPointFailsTheTableSaysWhyAndNothingIsPlottedOrExported) {
    Project broken = examples::build_t1_ideal_rankine();
    // Only the fluid name of the first loop is changed. The sweep can still be started, and the
    // failure comes up at each point instead.
    broken.loops.front().fluid = "Unobtainium";
    ProjectDocument document(broken);
    SweepDialog dialog(&document);
    dialog.steps_box()->setValue(2);
    run_and_wait(dialog);
    // A sweep with no solved point still yields a result. The failures are kept as table rows,
    // unlike a discarded sweep, which leaves no result at all.
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.table()->rowCount(), 2);
    EXPECT_EQ(dialog.table()->item(0, dialog.table()->columnCount() - 1)->text(), "Solver error");
    ASSERT_NE(dialog.plot(), nullptr);
    EXPECT_FALSE(dialog.plot()->has_data());
    EXPECT_FALSE(dialog.export_button()->isEnabled());
    EXPECT_FALSE(dialog.save_plot_button()->isEnabled());
}

TEST(SweepDialog, AResultForAModelThatChangedIsDropped) {
    ProjectDocument document(examples::build_t1_ideal_rankine());
    SweepDialog dialog(&document);
    dialog.steps_box()->setValue(2);
    // run_and_wait is not used here, because the edit has to fall between the start of the job and
    // its end.
    dialog.run_button()->click();
    QSignalSpy done(dialog.job(), &CalculationJob::finished);
    // No event loop runs between the click and this edit, so a finish delivered through the loop
    // comes after it. Changing just the title is enough to make the result stale.
    document.edit("Rename", Change::Settings, [](Project& p) { p.title = "Changed"; });
    ASSERT_TRUE(done.wait(120000));
    EXPECT_FALSE(dialog.result());
    EXPECT_TRUE(dialog.status_label()->text().startsWith("Sweep discarded")) << dialog.status_label()->text().toStdString();
}

}  // namespace
}  // namespace corvale::shell
