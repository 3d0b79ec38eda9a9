// The side panel: the fluid loops and project fields, the component and
// stream editors of the Properties tab, and the feature tree.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "shell_test_support.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/feature_tree.h"
#include "ui/shell/main_window.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"
#include "ui/shell/stream_parameter_editor.h"

namespace corvale::shell {
namespace {

using testing::when_modal;

// Arms an answer for the next modal box and returns at once, so it has to be called before the
// click that opens the box: that click does not return until the box is closed. Each expected
// question needs its own call.
QString answer_next_box(QMessageBox::StandardButton button) {
    static QString text;
    text.clear();
    when_modal([button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A fatal assertion returns only from this lambda, not from the test. It keeps a modal
        // that is not a QMessageBox from being dereferenced below.
        ASSERT_NE(box, nullptr);
        text = box->text();
        // Checked for every answered box, whichever button is pressed afterwards: a stray Enter
        // must land on No and delete nothing.
        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
        box->button(button)->click();
    });
    return {};
}

// Fixture that drives a whole MainWindow. GoogleTest builds a new fixture object for each test, so
// loops, selection and undo steps never carry over from one test to the next.
class Panels : public ::testing::Test {
protected:
    ProjectPanel* panel() const { return window.project_panel(); }
    PropertiesPanel* props() const { return window.properties_panel(); }
    QString status() const { return window.statusBar()->currentMessage(); }
    // Adds through the canvas and then reads the id from the back of the component list, which
    // relies on new devices being appended there.
    std::string add(const std::string& kind) {
        window.canvas()->add_component_at_center(kind);
        return window.document()->project().components.back().id;
    }
    // Makes id the whole selection. Devices and streams sit in separate item maps, so both are
    // searched; an id found in neither leaves nothing selected.
    void select_only(const std::string& id) {
        window.canvas()->scene()->clearSelection();
        if (auto* item = window.canvas()->component_items().find(id)) item->setSelected(true);
        if (auto* item = window.canvas()->connection_items().find(id)) item->setSelected(true);
    }
    // Looks up the editor in the panel as it is now, so the device must be selected first. The
    // cast gives null if the key belongs to another widget type; combo boxes go through choice().
    QLineEdit* field(const std::string& key) const {
        return qobject_cast<QLineEdit*>(props()->property_editors().at(key));
    }
    QComboBox* choice(const std::string& key) const {
        return qobject_cast<QComboBox*>(props()->property_editors().at(key));
    }
    MainWindow window;
};

TEST_F(Panels, LoopsAreAddedSwitchedAndDeletedAsOneStepEach) {
    // The window starts with a single loop, so this first delete must be refused with a status
    // message and no question.
    QTest::mouseClick(panel()->delete_loop_button(), Qt::LeftButton);
    EXPECT_EQ(status(), "A project must keep at least one fluid loop.");

    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);
    EXPECT_EQ(status(), "Added Loop 2. New devices go to this loop.");
    ASSERT_EQ(panel()->loop_combo()->count(), 2);
    EXPECT_EQ(panel()->loop_combo()->currentText(), "Loop 2 (Water)");
    EXPECT_EQ(window.library()->active_loop_label()->text(), QString::fromUtf8("New devices → Loop 2 (Water)"));
    EXPECT_TRUE(window.is_dirty());

    // Adding the loop made the document dirty. Resetting the flag here means the check after the
    // switch measures the switch alone.
    window.document()->mark_clean();
    // The new loop at index 1 is current, so going to index 0 is a real change of loop. It also
    // makes Loop 1 the target of the device added and the deletes below.
    panel()->loop_combo()->setCurrentIndex(0);
    EXPECT_EQ(status(), "Active loop: Loop 1");
    EXPECT_FALSE(window.is_dirty());  // switching is not an edit
    EXPECT_EQ(window.document()->project().active_loop().name, "Loop 1");

    // Loop 1 gets a device: deleting it asks, and No keeps it.
    add("Pump");
    answer_next_box(QMessageBox::No);
    QTest::mouseClick(panel()->delete_loop_button(), Qt::LeftButton);
    EXPECT_EQ(window.document()->project().loops.size(), 2u);
    // The No above used up its answer, so the second question is armed separately before the same
    // button is clicked again.
    answer_next_box(QMessageBox::Yes);
    QTest::mouseClick(panel()->delete_loop_button(), Qt::LeftButton);
    EXPECT_EQ(status(), "Loop deleted.");
    EXPECT_EQ(window.document()->project().loops.size(), 1u);
    // The pump belonged to Loop 1 and must go with it, from both the project and the canvas.
    EXPECT_TRUE(window.document()->project().components.empty());
    EXPECT_TRUE(window.canvas()->component_items().empty());

    // Passing false steps back in the history. A single call has to bring back the loop, its pump
    // and the combo entry together, which shows that the delete was one undo step.
    window.canvas()->diagram_history(false);
    EXPECT_EQ(window.document()->project().loops.size(), 2u);
    EXPECT_EQ(window.canvas()->component_items().size(), 1u);
    EXPECT_EQ(panel()->loop_combo()->count(), 2);
}

// No answer is armed here. The loop just added is the active one and holds no devices, so the loop
// count goes from 1 to 2 and back to 1.
TEST_F(Panels, AnEmptyLoopIsDeletedWithoutAQuestion) {
    QTest::mouseClick(panel()->add_loop_button(), Qt::LeftButton);
    QTest::mouseClick(panel()->delete_loop_button(), Qt::LeftButton);  // a question would block here
    EXPECT_EQ(window.document()->project().loops.size(), 1u);
}

TEST_F(Panels, ProjectSettingsApplyTogetherOrNotAtAll) {
    // A copy, not a reference, so it still holds the old title after Apply has been clicked.
    const Project before = window.document()->project();
    panel()->title_edit()->setText("Plant A");
    panel()->mass_flow_edit()->setText("fast");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    // The title on its own was valid. It must still be held back because the mass flow in the same
    // form was refused.
    EXPECT_EQ(status(), "Invalid loop settings: Enter a number; 'fast' is not a number. No changes applied.");
    EXPECT_EQ(window.document()->project().title, before.title);
    EXPECT_FALSE(window.is_dirty());

    // The title field still holds \"Plant A\" from the refused attempt, so this second Apply
    // stores it without retyping. The value is small enough that rounding to two or three decimals
    // would show it as zero, which the text check further down would catch.
    panel()->mass_flow_edit()->setText("0.0001");
    panel()->notes_edit()->setPlainText("first notes");
    panel()->loop_name_edit()->setText("Steam");
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(status(), "Project / loop settings applied.");
    // A reference into the document, so the checks after the last Apply read the updated project
    // through it as well.
    const Project& p = window.document()->project();
    EXPECT_EQ(p.title, "Plant A");
    EXPECT_EQ(p.notes, "first notes");
    EXPECT_EQ(p.active_loop().name, "Steam");
    EXPECT_EQ(p.active_loop().mass_flow_kg_s, 0.0001);
    EXPECT_EQ(panel()->mass_flow_edit()->text(), "0.0001");
    EXPECT_TRUE(window.windowTitle().endsWith("Plant A*"));

    // An empty title keeps the old one; empty notes are stored.
    panel()->title_edit()->clear();
    panel()->notes_edit()->clear();
    QTest::mouseClick(panel()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(p.title, "Plant A");
    EXPECT_EQ(panel()->title_edit()->text(), "Plant A");
    EXPECT_EQ(p.notes, "");
}

TEST_F(Panels, AFluidFromAFileIsOfferedEvenWhenNotListed) {
    Project project;
    // The name is meant to be missing from the offered fluids. The panel must show it as loaded
    // rather than fall back to a listed fluid.
    project.loops.front().fluid = "R1234yf-custom";
    window.document()->reset(project);
    EXPECT_EQ(panel()->fluid_combo()->currentText(), "R1234yf-custom");
    EXPECT_EQ(panel()->loop_combo()->currentText(), "Loop 1 (R1234yf-custom)");
}

TEST_F(Panels, ComponentEditorFollowsTheOutletModeAndKeepsInactiveDrafts) {
    const std::string boiler = add("Boiler");
    select_only(boiler);
    // Fatal, because the field lookups below need the boiler's editors to be in the panel.
    ASSERT_EQ(props()->edited_component(), boiler);
    EXPECT_FALSE(field("duty_kW")->isEnabled());  // Temperature mode
    EXPECT_EQ(field("duty_kW")->toolTip(),
              "Calculated by the selected outlet condition; stored input retained for switching modes.");
    EXPECT_EQ(field("T_out_C")->text(), "500.0");

    // The mode change must swap which fields are enabled straight away, before Apply: duty becomes
    // editable and outlet temperature is locked.
    choice("outlet_mode")->setCurrentText("Duty");
    EXPECT_TRUE(field("duty_kW")->isEnabled());
    EXPECT_FALSE(field("T_out_C")->isEnabled());
    // An invalid draft in a field the mode does not use does not block Apply.
    field("T_out_C")->setText("hot");
    field("duty_kW")->setText("2500");
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(props()->message_label()->text(),
              "Applied. Valid inactive inputs are retained for switching modes. Invalid inactive drafts were not "
              "saved: Outlet temperature.");
    const Component& c = window.document()->project().component(boiler);
    EXPECT_EQ(c.properties.at("outlet_mode"), "Duty");
    EXPECT_EQ(c.properties.at("duty_kW").get<double>(), 2500.0);
    // The draft \"hot\" was dropped, so the stored 500 from before the edit survives and is there
    // when the mode is switched back.
    EXPECT_EQ(c.properties.at("T_out_C").get<double>(), 500.0);
    EXPECT_EQ(status(), "Applied properties to Boiler 1.");
    EXPECT_EQ(window.document()->undo_stack()->undoText(), "Edit Boiler 1");
}

// One row of the table below: a device of the given kind is added, text is typed into the editor
// under key, and message is the full reply expected from Apply. The name becomes the suffix of the
// test name.
struct RefusedInput {
    const char* name;
    const char* kind;
    const char* key;
    const char* text;
    const char* message;
};
// Lets GoogleTest print a failing case by name; without it the struct would be shown as raw bytes.
// It must stay in the struct's namespace to be found.
std::ostream& operator<<(std::ostream& os, const RefusedInput& c) { return os << c.name; }

// Panels already derives from Test, so only the parameter interface is added. The parameterised
// body keeps the window and all the helpers.
class RefusedInputs : public Panels, public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(RefusedInputs, ChangeNothingAndSayWhy) {
    const RefusedInput& c = GetParam();
    const std::string id = add(c.kind);
    select_only(id);
    // Both snapshots are taken after the device is added, so that step is not counted and any
    // difference afterwards comes from Apply.
    const Value before = window.document()->project().component(id).properties;
    const int steps = window.document()->undo_stack()->count();
    field(c.key)->setText(c.text);
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(props()->message_label()->text(), c.message);
    EXPECT_EQ(window.document()->project().component(id).properties, before);
    EXPECT_EQ(window.document()->undo_stack()->count(), steps);
}

// The rows cover separate refusals: text that is no number, 0.01 kPa against a minimum of 0.05, an
// efficiency of 1.2 against a maximum of 1, and \"inf\", which gets its own message rather than
// the not-a-number one. The last argument names the tests, so row names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInputs,
    ::testing::Values(
        RefusedInput{"NotANumber", "Pump", "P_out_kPa", "lots",
                     "Invalid Outlet pressure: Enter a number; 'lots' is not a number. No changes applied."},
        RefusedInput{"BelowMinimumPressure", "Turbine", "P_out_kPa", "0.01",
                     "Invalid Outlet pressure: This solver supports supplied pressures of at least 0.05 kPa; lower pressures "
                     "cannot be silently replaced. No changes applied."},
        RefusedInput{"EfficiencyAboveOne", "Pump", "eta_isentropic", "1.2",
                     "Invalid Isentropic efficiency: Efficiency must be greater than 0 and at most 1. No changes "
                     "applied."},
        RefusedInput{"Infinite", "Throttle", "P_out_kPa", "inf",
                     "Invalid Outlet pressure: Enter a finite number. No changes applied."}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Panels, HeatExchangerEffectivenessIsAlwaysDisabledAndSaysWhy) {
    select_only(add("Heat Exchanger"));
    EXPECT_FALSE(field("effectiveness")->isEnabled());
    EXPECT_EQ(field("effectiveness")->toolTip(),
              "Unavailable in this single-stream model. Use a Recuperator for effectiveness-based two-stream "
              "calculations.");
}

TEST_F(Panels, MixedSelectionShowsTheHintAndStreamsAreNamedByIdWhenNameless) {
    const std::string pump = add("Pump");
    const std::string boiler = add("Boiler");
    std::string stream;
    window.document()->edit("Connect stream", Change::Connections, [&](Project& p) {
        Connection& c = p.add_connection(pump, 0, boiler, 0);
        // A new connection comes with a default name, so it is cleared here to reach the nameless
        // case. The id is saved inside the edit for use once the call returns.
        c.name = "";
        stream = c.id;
    });
    // Selected directly because select_only() would clear the pump again. With a device and a
    // stream both selected, the panel shows the hint instead of an editor.
    window.canvas()->component_items().find(pump)->setSelected(true);
    window.canvas()->connection_items().find(stream)->setSelected(true);
    ASSERT_NE(props()->hint_label(), nullptr);
    EXPECT_TRUE(props()->hint_label()->text().startsWith("Select a single device"));

    select_only(stream);
    ASSERT_NE(props()->stream_editor(), nullptr);
    // Streams are nested below their loop, so the search has to be recursive. Exactly one row must
    // carry the id as its text.
    EXPECT_TRUE(window.feature_tree()->findItems(QString::fromStdString(stream), Qt::MatchExactly | Qt::MatchRecursive)
                    .size() == 1);
}

TEST_F(Panels, FeatureTreeListsLoopsDevicesAndStatesAndSelectsOnClick) {
    const std::string pump = add("Pump");
    const std::string boiler = add("Boiler");
    window.document()->edit("Connect stream", Change::Connections,
                            [&](Project& p) { p.add_connection(pump, 0, boiler, 0); });
    QTreeWidget* tree = window.feature_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The loop's first child groups its devices and the second its streams, each in the order they
    // were added.
    QTreeWidgetItem* loop = tree->topLevelItem(0);
    EXPECT_EQ(loop->text(0), "Loop 1");
    EXPECT_EQ(loop->text(1), "Water");
    ASSERT_EQ(loop->child(0)->childCount(), 2);
    EXPECT_EQ(loop->child(0)->child(1)->text(0), "Boiler 1 (Boiler)");
    EXPECT_EQ(loop->child(1)->child(0)->text(0), "State 1");

    // The rectangle is in viewport coordinates, which is why the click goes to the tree's viewport
    // and not to the tree itself.
    const QRect row = tree->visualItemRect(loop->child(0)->child(0));
    window.show();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(window.canvas()->component_items().find(pump)->isSelected());
    // A click must replace the selection, not extend it; otherwise the panel could not settle on
    // the pump as the one edited device.
    EXPECT_FALSE(window.canvas()->component_items().find(boiler)->isSelected());
    EXPECT_EQ(props()->edited_component(), pump);
}

TEST_F(Panels, StreamConstraintsApplyAsOneStepAndRenameTheStream) {
    const std::string pump = add("Pump");
    const std::string boiler = add("Boiler");
    std::string stream;
    window.document()->edit("Connect stream", Change::Connections,
                            [&](Project& p) { stream = p.add_connection(pump, 0, boiler, 0).id; });
    // Plants a constraint that the test never types into, to show that Apply merges the edited
    // values and does not rebuild the whole set.
    window.document()->edit("Keep", Change::Connections,
                            [&](Project& p) { p.connection(stream).constraints["custom_key"] = 3.0; });
    select_only(stream);
    StreamParameterEditor* editor = props()->stream_editor();
    ASSERT_NE(editor, nullptr);
    editor->editors().at("mdot_kg_s")->setText("2.0");
    // The name is edited through the panel's own editors and the flow through the stream editor,
    // yet one Apply must store both.
    qobject_cast<QLineEdit*>(props()->property_editors().at(NAME_EDITOR_KEY))->setText("Feed water");
    QTest::mouseClick(props()->apply_button(), Qt::LeftButton);
    const Connection& c = window.document()->project().connection(stream);
    EXPECT_EQ(c.name, "Feed water");
    EXPECT_EQ(c.constraints.at("mdot_kg_s").get<double>(), 2.0);
    EXPECT_EQ(c.constraints.at("custom_key").get<double>(), 3.0);
    EXPECT_EQ(status(), "Applied constraints to Feed water.");
    // One step back is enough to return the stream to its default name.
    window.canvas()->diagram_history(false);
    EXPECT_EQ(window.document()->project().connection(stream).name, "State 1");
}

}  // namespace
}  // namespace corvale::shell
