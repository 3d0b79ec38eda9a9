// What the window must never do to a user's work: switch the loop that
// Apply, Add and Delete act on behind the user's back, overwrite a file
// without asking, throw away typed entries on an unrelated edit, accept
// entries it cannot check while the fluid list loads, or let two loops of
// one name hide each other.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "core/model/examples.h"
#include "shell_test_support.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/fluid_catalog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"
#include "ui/shell/stream_parameter_editor.h"

namespace corvale::shell {
namespace {

using testing::ModalScript;

// Plays short user stories on a real window and checks that the project changes only when, and
// where, the user asked for it. The helpers here build a small diagram, select a part of it and
// type into the panels; the tests then press Apply or Enter, undo, or save, and read the result
// back from the document. A typed entry stays a draft in its panel until it is applied, so many
// checks compare the field's text with the project's value. Derived fixtures add test parameters
// or hold back the shared fluid list.
class WorkSafety : public ::testing::Test {
protected:
    ProjectPanel* panel() const { return window.project_panel(); }
    PropertiesPanel* props() const { return window.properties_panel(); }
    const Project& project() const { return window.document()->project(); }
    QString status() const { return window.statusBar()->currentMessage(); }
    // Relies on new components being appended, so the last one is the one just added. The id is
    // returned by value and stays usable after later edits.
    std::string add(const std::string& kind) {
        window.canvas()->add_component_at_center(kind);
        return project().components.back().id;
    }
    // Takes the id of a component or of a connection: find() gives null in the collection that
    // lacks it. An id found in neither just leaves nothing selected.
    void select_only(const std::string& id) {
        window.canvas()->scene()->clearSelection();
        if (auto* item = window.canvas()->component_items().find(id)) item->setSelected(true);
        if (auto* item = window.canvas()->connection_items().find(id)) item->setSelected(true);
    }
    // The component must already be selected, since the editors belong to the edited one. Looked
    // up anew on every call because the panel may rebuild its fields after an edit. Gives null for
    // a field that is not a line edit.
    QLineEdit* field(const std::string& key) const {
        return qobject_cast<QLineEdit*>(props()->property_editors().at(key));
    }
    // Types into a field as a user does (the field is cleared first).
    static void type(QLineEdit* edit, const QString& text) {
        // Real key events are sent because QLineEdit emits textEdited for typing but not for
        // setText(), so a draft made this way is like the user's own.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void undo() { window.document()->undo_stack()->undo(); }
    // Clicks outlet 0 of the first device and then inlet 0 of the second; the order matters, as
    // the outlet starts the connection. The result is the connection added last.
    std::string connect(const std::string& from, const std::string& to) {
        window.canvas()->port_clicked(from, diagram::PortDirection::Out, 0);
        window.canvas()->port_clicked(to, diagram::PortDirection::In, 0);
        return project().connections.back().id;
    }

    MainWindow window;
    QTemporaryDir dir;
};

// ---- The active loop stays out of the history ------------------------------

TEST_F(WorkSafety, UndoAndRedoKeepTheLoopTheUserHasActiveAndEveryViewShowsIt) {
    const std::string loop1 = project().loops[0].id;
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);
    // A new loop becomes the active one, which is how its id is picked up here.
    const std::string loop2 = project().active_loop_id;
    panel()->loop_combo()->setCurrentIndex(0);  // back to Loop 1
    const std::string pump = add("Pump");       // an edit in Loop 1
    EXPECT_EQ(project().component(pump).loop_id, loop1);
    panel()->loop_combo()->setCurrentIndex(1);  // the user switches to Loop 2

    undo();  // takes the pump away; the user is still on Loop 2
    // The edit was made while Loop 1 was active. An undo that brought back the old active loop
    // along with the old components would fail here.
    EXPECT_EQ(project().active_loop_id, loop2);
    EXPECT_EQ(panel()->loop_combo()->currentText(), "Loop 2 (Water)");
    EXPECT_EQ(panel()->loop_name_edit()->text(), "Loop 2");
    EXPECT_EQ(window.library()->active_loop_label()->text(), QString::fromUtf8("New devices → Loop 2 (Water)"));
    window.document()->undo_stack()->redo();
    EXPECT_EQ(project().active_loop_id, loop2) << "redo keeps it too";

    // Apply and Add act on the loop shown.
    type(panel()->loop_name_edit(), "Brine");
    // Loop 1 keeps its mass flow of 1, so entering 3 shows below which loop Apply really changed.
    type(panel()->mass_flow_edit(), "3");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(project().loop(loop2).name, "Brine");
    EXPECT_EQ(project().loop(loop2).mass_flow_kg_s, 3.0);
    EXPECT_EQ(project().loop(loop1).name, "Loop 1");
    EXPECT_EQ(project().loop(loop1).mass_flow_kg_s, 1.0);
    // Add follows the active loop as well: the new turbine has to belong to Loop 2.
    EXPECT_EQ(project().component(add("Turbine")).loop_id, loop2);

    // Undoing back past the loop's creation leaves a loop that exists, shown everywhere.
    while (window.document()->undo_stack()->canUndo()) undo();
    ASSERT_EQ(project().loops.size(), 1u);
    EXPECT_EQ(project().active_loop_id, loop1);
    EXPECT_EQ(panel()->loop_combo()->currentText(), "Loop 1 (Water)");
    EXPECT_EQ(window.library()->active_loop_label()->text(), QString::fromUtf8("New devices → Loop 1 (Water)"));
}

// ---- Save As asks before replacing the file it will write ------------------

struct SaveAsCase {
    const char* name;
    const char* typed;     // what the user types in the dialog
    const char* existing;  // the file already there
    bool replace;          // the answer to the question
};

class SaveAsOverwrite : public WorkSafety, public ::testing::WithParamInterface<SaveAsCase> {};

TEST_P(SaveAsOverwrite, AsksAboutTheFileThatWillReallyBeWritten) {
    const SaveAsCase& c = GetParam();
    // The existing file carries the name the save will end up with, which differs from what the
    // user types.
    const QString existing = dir.filePath(c.existing);
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The steps answer the dialogs in order: the file dialog, the replace question and, after a
    // No, the file dialog that comes back. After a Yes the last step is not needed.
    ModalScript script({
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The typed name lacks the project extension, so the path that is chosen does not
            // exist yet although the completed one does.
            dialog->selectFile(dir.filePath(c.typed));
            // Accepting asks the question in a nested loop: leave the
            // script's own step first, so it can answer.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
        },
        ModalScript::press(c.replace ? QMessageBox::Yes : QMessageBox::No),
        ModalScript::dismiss(),  // the file dialog again, after a No
    });
    const bool saved = window.save_project_as();
    // The number of dialogs depends on the answer, so only the first two are required before the
    // question is read.
    ASSERT_GE(script.seen().size(), 2u);
    // The question must name the completed file: typing "plant" has to ask about "plant.crvl".
    EXPECT_EQ(script.seen()[1].text, QString("%1 already exists.\nDo you want to replace it?").arg(c.existing));
    EXPECT_EQ(script.seen()[1].default_button, QMessageBox::No);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    if (c.replace) {
        EXPECT_TRUE(saved);
        // A changed content proves the file was really replaced, beyond the returned flag.
        EXPECT_NE(f.readAll(), "keep me");
    } else {
        EXPECT_FALSE(saved);
        EXPECT_EQ(f.readAll(), "keep me");
    }
}

// "plant.v2" checks that the part after a dot is not mistaken for the extension: it must become
// "plant.v2.crvl", not "plant.crvl".
INSTANTIATE_TEST_SUITE_P(Names, SaveAsOverwrite,
                         ::testing::Values(SaveAsCase{"BareNameNo", "plant", "plant.crvl", false},
                                           SaveAsCase{"BareNameYes", "plant", "plant.crvl", true},
                                           SaveAsCase{"OtherExtensionNo", "plant.v2", "plant.v2.crvl", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Typed entries survive unrelated edits ---------------------------------

struct OtherEdit {
    const char* name;
    // The window is passed separately because it is a protected member of the fixture, which the
    // lambdas in the case list cannot reach.
    std::function<void(WorkSafety&, MainWindow&)> act;
};

class DraftsSurvive : public WorkSafety, public ::testing::WithParamInterface<OtherEdit> {};

TEST_P(DraftsSurvive, ComponentAndStreamEntriesStayUntilApplied) {
    const std::string pump = add("Pump");
    const std::string cooler = add("Cooler");
    // The connection between the two devices is the stream whose temperature is edited in the
    // second half.
    const std::string stream = connect(pump, cooler);

    select_only(pump);
    // Typed but not applied, so the value exists only in the field when the other edit arrives.
    type(field("P_out_kPa"), "4321");
    GetParam().act(*this, window);
    // The panel must still show the pump after the edit, or the field read next would belong to
    // another device.
    ASSERT_EQ(props()->edited_component(), pump);
    EXPECT_EQ(field("P_out_kPa")->text(), "4321");
    QTest::keyClick(field("P_out_kPa"), Qt::Key_Return);  // Enter applies
    EXPECT_EQ(project().component(pump).properties.at("P_out_kPa").get<double>(), 4321.0);

    select_only(stream);
    ASSERT_NE(props()->stream_editor(), nullptr);
    QLineEdit* temperature = props()->stream_editor()->editors().at("T_C");
    type(temperature, "35");
    GetParam().act(*this, window);
    ASSERT_EQ(props()->edited_connection(), stream);
    // Looked up again instead of using `temperature`, since the edit may have rebuilt the stream
    // editor and its fields.
    EXPECT_EQ(props()->stream_editor()->editors().at("T_C")->text(), "35");
    QTest::keyClick(props()->stream_editor()->editors().at("T_C"), Qt::Key_Return);
    EXPECT_EQ(project().connection(stream).constraints.at("T_C").get<double>(), 35.0);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, DraftsSurvive,
    ::testing::Values(
        OtherEdit{"AddDevice", [](WorkSafety&, MainWindow& w) { w.canvas()->add_component_at_center("Throttle"); }},
        OtherEdit{"MoveDevice",
                  [](WorkSafety&, MainWindow& w) {
                      w.canvas()->add_component_at_center("Throttle");
                      // Moves the Throttle just added, a change of geometry that has nothing to do
                      // with the component or stream being edited.
                      w.document()->edit("Move", Change::Geometry, [](Project& p) { p.components.back().x += 40; });
                  }},
        OtherEdit{"AddLoop",
                  [](WorkSafety&, MainWindow& w) {
                      QTest::mouseClick(w.project_panel()->add_loop_button(), Qt::LeftButton);
                  }},
        OtherEdit{"RenameProject",
                  [](WorkSafety&, MainWindow& w) {
                      // The project panel's Apply must commit only its own entries and leave the
                      // draft in the properties panel alone.
                      w.project_panel()->title_edit()->setText("Plant B");
                      QTest::mouseClick(w.project_panel()->apply_button(), Qt::LeftButton);
                  }},
        OtherEdit{"UndoOfAnotherEdit",
                  [](WorkSafety&, MainWindow& w) {
                      const int steps = w.document()->undo_stack()->count();
                      w.canvas()->add_component_at_center("Throttle");
                      // Ensures that adding the device is exactly one step, so the undo below
                      // removes it and nothing older. count() includes undone steps, but the Enter
                      // between the two runs pushes a new edit and drops them, so the sum holds
                      // both times.
                      ASSERT_EQ(w.document()->undo_stack()->count(), steps + 1);
                      w.document()->undo_stack()->undo();
                  }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WorkSafety, ASelectionChangeThatDropsEntriesSaysSo) {
    const std::string turbine = add("Turbine");
    const std::string pump = add("Pump");
    select_only(turbine);
    select_only(pump);
    // Without typed entries, changing the selection must stay silent, which keeps the message
    // below meaningful.
    EXPECT_FALSE(status().contains("discarded")) << "nothing was typed";
    type(field("P_out_kPa"), "777");
    select_only(turbine);
    EXPECT_EQ(status(), "Unapplied changes to Pump 1 were discarded");
    select_only(pump);
    // The dropped entry must really be gone; coming back to the pump shows the project's value
    // again.
    EXPECT_NE(field("P_out_kPa")->text(), "777");
}

TEST_F(WorkSafety, ProjectPanelEntriesSurviveAnEditElsewhereAndEnterApplies) {
    type(panel()->title_edit(), "Draft title");
    type(panel()->mass_flow_edit(), "2.5");
    add("Pump");
    // The title belongs to the project and stays. The mass flow belongs to a loop, and the new
    // loop is now active, so its own value of 1 replaces the typed 2.5.
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);  // a loop edit; the title stays typed
    EXPECT_EQ(panel()->title_edit()->text(), "Draft title");
    EXPECT_EQ(panel()->mass_flow_edit()->text(), "1") << "a typed mass flow belongs to the loop it was typed for";
    QTest::keyClick(panel()->title_edit(), Qt::Key_Return);
    EXPECT_EQ(project().title, "Draft title");
}

// ---- While the fluid list loads --------------------------------------------

class WhileFluidsLoad : public WorkSafety {
protected:
    // The catalog is shared by the whole process, so TearDown has to release it or later tests
    // would find the list still loading. SetUp runs after the fixture is constructed, so the
    // window already exists when the hold begins.
    void SetUp() override { FluidCatalog::instance().hold(); }
    void TearDown() override { FluidCatalog::instance().release(); }
};

TEST_F(WhileFluidsLoad, NothingUncheckedIsAcceptedAndTheEntriesWaitForTheList) {
    const std::string pump = add("Pump");
    const std::string heater = add("Heater");
    const std::string stream = connect(pump, heater);
    select_only(stream);
    type(props()->stream_editor()->editors().at("T_C"), "20");
    // Apply is refused with a message, because without the fluid list the temperature cannot be
    // checked. Nothing may reach the project, yet the entry stays in its field.
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    EXPECT_TRUE(props()->stream_editor()->message()->text().contains("still loading"))
        << props()->stream_editor()->message()->text().toStdString();
    EXPECT_FALSE(project().connection(stream).constraints.contains("T_C"));

    // The list arrives: the editor comes back with the entry and can check it.
    FluidCatalog::instance().release();
    // Checked straight after the release, without another selection: the stream must still be the
    // edited one, with "20" still in its field.
    ASSERT_EQ(props()->edited_connection(), stream);
    EXPECT_EQ(props()->stream_editor()->editors().at("T_C")->text(), "20");
    // The arrival of the list does not apply the entry by itself; the user presses Apply again,
    // and now it goes through.
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(project().connection(stream).constraints.at("T_C").get<double>(), 20.0);
    // Back to the loading state for the remaining checks.
    FluidCatalog::instance().hold();

    // A quality outlet cannot be checked either.
    select_only(heater);
    auto* mode = qobject_cast<QComboBox*>(props()->property_editors().at("outlet_mode"));
    mode->setCurrentText("Quality");
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    EXPECT_TRUE(props()->message_label()->text().contains("still loading"));
    // Reads the project rather than the combo box, which still shows the refused choice as a
    // draft.
    EXPECT_NE(project().component(heater).properties.at("outlet_mode"), "Quality");

    // Loop settings that keep the fluid apply at once; a new fluid waits.
    type(panel()->mass_flow_edit(), "4");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    // The mass flow can be accepted because the loop keeps its fluid, so nothing has to be looked
    // up in the list.
    EXPECT_EQ(project().active_loop().mass_flow_kg_s, 4.0);
    panel()->fluid_combo()->setCurrentText("R134a");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(project().active_loop().fluid, "Water");
    EXPECT_TRUE(status().contains("still loading")) << status().toStdString();
}

// ---- Loops are told apart by id --------------------------------------------

TEST_F(WorkSafety, ALoopNameInUseIsRefusedAndNewLoopsGetFreeNames) {
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);  // Loop 2
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);  // Loop 3
    // Index 1 is Loop 2. Deleting it leaves Loop 1 and Loop 3, a gap in the numbering.
    panel()->loop_combo()->setCurrentIndex(1);
    QTest::mouseClick(panel()->delete_loop_button(), Qt::LeftButton);
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);
    // Two loops remain, so a name taken from the count alone would be Loop 3, which is in use; the
    // next free one is Loop 4.
    EXPECT_EQ(project().active_loop().name, "Loop 4");

    type(panel()->loop_name_edit(), "Loop 1");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    // The whole Apply is refused, so the active loop keeps its old name and the status bar gives
    // the reason.
    EXPECT_EQ(project().active_loop().name, "Loop 4");
    EXPECT_EQ(status(), "Invalid loop settings: Another loop is already named \"Loop 1\"; loop names must be "
                        "unique. No changes applied.");
}

}  // namespace
}  // namespace corvale::shell
