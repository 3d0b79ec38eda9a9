// The window frame and its file commands: title and dirty marker, the
// discard question, opening damaged or foreign files, failed saves, the
// canvas keys, and the actions that wait for a solve.

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QDropEvent>
#include <QDragEnterEvent>
#include <QUndoStack>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <thread>

#include "core/common/version.h"
#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "shell_test_support.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"
#include "ui/shell/main_window.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

using diagram::PortDirection;
using testing::when_modal;

// Drives a real main window through its actions, keys, mouse and drop events, then checks what
// reached the document, the title, the status bar and the files on disk. A test that expects a
// dialog schedules its answer before it triggers the command, because a modal dialog keeps the
// triggering call from returning until it is closed. The fixture supplies a window and a temporary
// folder, and the parameterized refusal cases build on that same fixture. Expected titles start
// from the string built here, so a new application name or version does not break them.
QString prefix() { return QString::fromStdString(APP_FULL_NAME()) + " " + QString::fromStdString(get_version()) + " - "; }

// The ASSERT returns from this helper alone, so the calling test carries on after a failed open.
// The bytes are on disk once the function returns, because the QFile destructor flushes and closes
// the file.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a comparison with earlier, non-empty
// bytes also fails when the file has disappeared.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the next message box with `button` and records its title and text.
struct BoxAnswer {
    QString title;
    QString text;
    // Stays NoButton when no box was answered, and is also what standardButton() reports for a box
    // without a default button.
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};
// Must be called before the command that opens the box. `seen` is captured as a pointer, so the
// record has to outlive the box. The box must offer `button`, since QMessageBox::button() returns
// null for one it does not have.
void answer_box(BoxAnswer* seen, QMessageBox::StandardButton button) {
    when_modal([seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Read the box first and click last: the click closes it and lets the blocked command go
        // on.
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->default_button = box->standardButton(box->defaultButton());
        box->button(button)->click();
    });
}

// GoogleTest builds a new fixture object for each test, so no test sees another's project, undo
// history or files. Members are destroyed in reverse order, which removes the folder while the
// window still exists.
class Window : public ::testing::Test {
protected:
    // Adds exactly one component. Tests rely on that number when they count components afterwards,
    // for example one on an empty project or the sample's count plus one.
    void make_dirty() {
        window.canvas()->add_component_at_center("Pump");
        ASSERT_TRUE(window.is_dirty());
    }
    MainWindow window;
    QTemporaryDir dir;
};

// The title is built from the prefix, the project name, a "*" while there are unsaved changes, and
// the file name in brackets once the project has a path. The test walks through save, new, load
// and example to see each part come and go.
TEST_F(Window, TitleCarriesProjectNameDirtyMarkerAndFileName) {
    EXPECT_EQ(window.windowTitle(), prefix() + "Untitled Thermo-Fluid System");
    make_dirty();
    EXPECT_EQ(window.windowTitle(), prefix() + "Untitled Thermo-Fluid System*");
    const QString path = dir.filePath("plant.crvl");
    // Saving has two effects on the title: the star goes and the bracketed file name appears.
    ASSERT_TRUE(window.save_to(path));
    EXPECT_EQ(window.windowTitle(), prefix() + "Untitled Thermo-Fluid System [plant.crvl]");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Saved " + path);

    window.new_project();  // clean: no question
    EXPECT_EQ(window.windowTitle(), prefix() + "Untitled Thermo-Fluid System");
    EXPECT_EQ(window.statusBar()->currentMessage(), "New project created.");
    ASSERT_TRUE(window.load_path(path));
    EXPECT_EQ(window.windowTitle(), prefix() + "Untitled Thermo-Fluid System [plant.crvl]");
    EXPECT_EQ(window.document()->project().components.size(), 1u);
    // Opening a file starts a fresh history, so Undo cannot step back into the project that was
    // open before.
    EXPECT_FALSE(window.actions().undo->isEnabled());

    window.load_example(examples::make_rankine_sample);
    // An example brings its own project name but no path, so the brackets of the file opened just
    // before must be gone.
    EXPECT_EQ(window.windowTitle(), prefix() + "Idealized Rankine Cycle");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Loaded example: Idealized Rankine Cycle");
}

TEST_F(Window, DiscardQuestionDefaultsToNoAndNoKeepsEverything) {
    make_dirty();
    BoxAnswer seen;
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        // Return is used instead of clicking No, because it presses whichever button is the
        // default. Had Yes been the default, the pump would be gone and the count below would be
        // 0.
        QTest::keyClick(box, Qt::Key_Return);  // the default button
    });
    window.actions().new_project->trigger();
    EXPECT_EQ(seen.title, "Unsaved changes");
    EXPECT_EQ(seen.text, "This project has unsaved changes. Start a new project anyway and discard them?");
    EXPECT_EQ(window.document()->project().components.size(), 1u);
    EXPECT_TRUE(window.is_dirty());

    // The refused command left the window dirty, so the same action asks again; this time Yes lets
    // it discard the pump.
    answer_box(&seen, QMessageBox::Yes);
    window.actions().new_project->trigger();
    EXPECT_TRUE(window.document()->project().components.empty());
    EXPECT_FALSE(window.is_dirty());
}

// The discard question's Save: the work is saved first and the command
// goes on; a cancelled Save As keeps the window and the work as they were.
TEST_F(Window, SaveFromTheDiscardQuestionKeepsTheWorkFirst) {
    make_dirty();
    {
        // Two dialogs are expected: the project has no path yet, so pressing Save in the question
        // leads on to Save As, which is then dismissed. The inner scope ends this script before
        // the next one is set up.
        testing::ModalScript cancelled({testing::ModalScript::press(QMessageBox::Save), testing::ModalScript::dismiss()});
        window.actions().new_project->trigger();
        ASSERT_EQ(cancelled.seen().size(), 2u);
        EXPECT_EQ(cancelled.seen()[1].title, "Save Project As");
        EXPECT_EQ(window.document()->project().components.size(), 1u) << "a cancelled save keeps the work";
        EXPECT_TRUE(window.is_dirty());
    }

    const QString path = dir.filePath("kept.crvl");
    // With a path in place, Save in the question can write straight to the file, which is why the
    // second script needs only one step.
    ASSERT_TRUE(window.save_to(path));
    // Makes the window dirty again after the save, with a change that exists only in memory until
    // the question's Save writes it.
    window.canvas()->add_component_at_center("Turbine");
    testing::ModalScript saved({testing::ModalScript::press(QMessageBox::Save)});
    window.actions().new_project->trigger();
    EXPECT_TRUE(window.document()->project().components.empty()) << "saved, then the new project";
    // The file must hold the pump saved earlier and the turbine added after it, 2 in all. A count
    // of 1 would mean the window was cleared without writing the turbine.
    EXPECT_EQ(Project::load(path.toStdString()).components.size(), 2u);
}

TEST_F(Window, KeysSolveSelectAllAndQuitAndMenusShowThem) {
    EXPECT_EQ(window.actions().solve->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(window.actions().exit->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(window.actions().select_all->shortcut(), QKeySequence(QKeySequence::SelectAll));
    // The canvas's keys are shown in the menus without firing twice there.
    const std::pair<const char*, QKeySequence> canvas_keys[] = {
        {"Rotate right", QKeySequence(Qt::Key_R)},
        {"Rotate left", QKeySequence(Qt::SHIFT | Qt::Key_R)},
        {"Undo diagram edit", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"Redo diagram edit", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}};
    for (const auto& [text, keys] : canvas_keys) EXPECT_EQ(testing::action_with_text(window, text)->shortcut(), keys) << text;
    window.canvas()->add_component_at_center("Pump");
    window.canvas()->add_component_at_center("Turbine");
    // Key events only reach the canvas as they would for a user once the window is on screen and
    // the view has the focus.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.view()->setFocus();
    auto* pump = window.canvas()->component_items().begin()->second;
    // Clear the selection first, so that R acts on this one item whatever adding the devices left
    // selected.
    window.canvas()->scene()->clearSelection();
    pump->setSelected(true);
    const double before = pump->rotation();
    QTest::keyClick(window.view(), Qt::Key_R);
    // Adding 360 before fmod keeps a turn that wraps round positive: from 270 to 0 the difference
    // is -270, plus 360 gives 90. If the key fired from both the menu and the canvas, the result
    // would be 180.
    EXPECT_EQ(std::fmod(pump->rotation() - before + 360.0, 360.0), 90.0) << "R turns the selection once";
    QTest::keyClick(window.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pump->rotation(), before) << "Ctrl+Z takes back one turn";
    QTest::keyClick(window.view(), Qt::Key_A, Qt::ControlModifier);
    for (const auto& [id, item] : window.canvas()->component_items()) EXPECT_TRUE(item->isSelected());
    QTest::keyClick(window.view(), Qt::Key_F5);
    // A quick solve may have finished before this line runs, so a result counts as well as a
    // solver still at work.
    EXPECT_TRUE(window.solver()->running() || window.solver()->result().has_value()) << "F5 starts a solve";
    // Stops the solve, so that the fixture is not torn down in the middle of it.
    if (window.solver()->running()) window.solver()->cancel();
}

// Devices added from the library never land on one another, and one dragged
// from the library lands where it is dropped, as one undoable edit.
TEST_F(Window, LibraryDevicesLandOnFreeSpaceOrWhereTheyAreDropped) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeWidget* tree = window.library()->tree();
    // Searches the whole tree, not just the top level, for an item whose text is exactly the kind.
    // Returns null when there is none, which the loop below asserts on before using the item.
    const auto entry = [&](const QString& kind) {
        const auto found = tree->findItems(kind, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    };
    // Pump appears twice, so a repeated kind has to find free space too.
    for (const char* kind : {"Pump", "Boiler", "Turbine", "Condenser", "Pump"}) {
        QTreeWidgetItem* item = entry(kind);
        ASSERT_NE(item, nullptr) << kind;
        // Emits the tree's signal directly, which stands for a double-click without having to
        // scroll to the entry or expand its parents.
        emit tree->itemDoubleClicked(item, 0);
    }
    const auto& items = window.canvas()->component_items();
    ASSERT_EQ(items.size(), 5u);
    // Comparing ids with "<" visits each pair once and skips an item paired with itself, which
    // would intersect. Five devices give 10 pairs.
    for (const auto& [a_id, a] : items)
        for (const auto& [b_id, b] : items)
            if (a_id < b_id) {
                EXPECT_FALSE(a->body_scene_rect().intersects(b->body_scene_rect())) << a_id << " and " << b_id;
            }

    // The offset keeps the drop away from the centre of the view, where a device added without a
    // position might end up, so the two kinds of placement can be told apart.
    const QPoint drop_at = window.view()->viewport()->rect().center() + QPoint(-150, 90);
    // The drop point is in viewport pixels while components are stored in scene coordinates. The
    // mapping is taken before the drop, while the view is still as the user sees it.
    const QPointF expected = window.view()->mapToScene(drop_at);
    QMimeData data;
    data.setData(diagram::COMPONENT_KIND_MIME, "Turbine");
    // A drag has to be accepted on entry before a drop can follow, so the enter event goes first.
    // sendEvent() delivers at once, which is why the accepted flag can be read on the next line.
    QDragEnterEvent enter(drop_at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.view()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(drop_at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.view()->viewport(), &drop);
    const Project& p = window.document()->project();
    ASSERT_EQ(p.components.size(), 6u);
    EXPECT_EQ(p.components.back().kind, "Turbine");
    // The tolerance only covers rounding. The device must sit at the drop point itself, not at a
    // free spot close by.
    EXPECT_NEAR(p.components.back().x, expected.x(), 1e-9);
    EXPECT_NEAR(p.components.back().y, expected.y(), 1e-9);
    // A single undo must take the drop back completely, from 6 to 5, and leave the devices added
    // by double-click in place.
    window.document()->undo_stack()->undo();
    EXPECT_EQ(window.document()->project().components.size(), 5u);
}

TEST_F(Window, DoubleClickOnADeviceOpensItsInputsWithTheFirstFieldFocused) {
    window.canvas()->add_component_at_center("Turbine");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Starting on another tab is what makes the switch to the properties visible in the check
    // below.
    window.side_tabs()->setCurrentIndex(0);  // the Project tab
    auto* item = window.canvas()->component_items().begin()->second;
    // Mouse events go to the viewport, so the item's centre has to be turned from scene into
    // viewport coordinates.
    const QPoint at = window.view()->mapFromScene(item->sceneBoundingRect().center());
    QTest::mouseDClick(window.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(window.side_tabs()->currentWidget(), static_cast<QWidget*>(window.properties_panel()));
    ASSERT_EQ(window.properties_panel()->edited_component(), item->component_id());
    // For a turbine the outlet pressure is the field that must receive the focus, ready for
    // typing.
    EXPECT_EQ(QApplication::focusWidget(), window.properties_panel()->property_editors().at("P_out_kPa"));
}

TEST_F(Window, OpenOnADirtyWindowAsksFirstAndACancelledDialogChangesNothing) {
    make_dirty();
    BoxAnswer seen;
    QString dialog_title;
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        box->button(QMessageBox::Yes)->click();
        // Registered from inside the first answer, because the file dialog opens only after this
        // callback has returned and the question has closed. Scheduling it earlier would aim it at
        // the question box.
        when_modal([&](QWidget* next) {  // then the file dialog: cancel it
            dialog_title = next->windowTitle();
            static_cast<QDialog*>(next)->reject();
        });
    });
    window.actions().open->trigger();
    EXPECT_EQ(dialog_title, "Open Project");
    EXPECT_EQ(seen.text, "This project has unsaved changes. Open a different project anyway and discard them?");
    // Yes only permits the discard. The project is replaced once a file has been chosen, so a
    // cancelled dialog still leaves the pump and the dirty flag.
    EXPECT_EQ(window.document()->project().components.size(), 1u);
    EXPECT_TRUE(window.is_dirty());
}

// One file the reader must refuse, with the text its error box has to start with. `name` becomes
// part of the test's name, so it has to be unique and made of letters and digits.
struct BadFile {
    const char* name;
    const char* file_name;
    QByteArray bytes;
    const char* message_start;
};
// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const BadFile& c) { return os << c.name; }

class BadFiles : public Window, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, AreRefusedWithABoxAndLeaveTheOpenProjectAlone) {
    const BadFile& c = GetParam();
    // A loaded example plus an unsaved edit gives the failed open something to damage: a project,
    // a title and a dirty flag.
    window.load_example(examples::make_rankine_sample);
    make_dirty();
    // The whole project as text, so that any difference after the refusal shows up, not merely a
    // changed number of components.
    const std::string before = dump_json(window.document()->project().to_dict());
    const QString path = dir.filePath(c.file_name);
    write(path, c.bytes);
    BoxAnswer seen;
    answer_box(&seen, QMessageBox::Ok);
    // With false as second argument the unsaved changes are not asked about. The one scheduled
    // answer therefore goes to the error box, as its title confirms.
    EXPECT_FALSE(window.load_path(path, false));
    EXPECT_EQ(seen.title, "Cannot open project");
    EXPECT_TRUE(seen.text.startsWith(c.message_start)) << seen.text.toStdString();
    EXPECT_EQ(dump_json(window.document()->project().to_dict()), before);
    EXPECT_TRUE(window.is_dirty());
    // The star is still there and no bracketed file name follows it: the refused path must not
    // become the project's path.
    EXPECT_TRUE(window.windowTitle().endsWith("Rankine Cycle*"));
}

// The cases cover JSON cut off inside a string, plain text, valid JSON that is not a project,
// binary data, and a project with a schema number above the supported ones. The binary case gives
// its length explicitly, because QByteArray would otherwise stop at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    ::testing::Values(BadFile{"Truncated", "cut.crvl", R"({"schema_version": 2, "title": "Pla)", "Could not open this file:\n\n"},
                      BadFile{"NotJson", "notes.json", "just some text", "Could not open this file:\n\n"},
                      BadFile{"ForeignJson", "other.json", R"({"name": "a package", "version": "1.0"})",
                              "Could not open this file:\n\n"},
                      BadFile{"Binary", "image.crvl", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11),
                              "Could not open this file:\n\n"},
                      BadFile{"NewerSchema", "future.crvl",
                              R"({"schema_version": 99, "title": "From the future", "loops": [], "components": [], "connections": []})",
                              ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Window, ANewerFileShowsTheReadersOwnMessageWithoutThePrefix) {
    const QString path = dir.filePath("future.crvl");
    // Apart from its version number this is a well-formed, empty project, so the number is the
    // reason for the refusal.
    write(path, R"({"schema_version": 99, "title": "x", "loops": [], "components": [], "connections": []})");
    BoxAnswer seen;
    answer_box(&seen, QMessageBox::Ok);
    EXPECT_FALSE(window.load_path(path, false));
    // Only the missing prefix and a non-empty text are checked, which leaves the wording to the
    // reader.
    EXPECT_FALSE(seen.text.startsWith("Could not open")) << seen.text.toStdString();
    EXPECT_FALSE(seen.text.isEmpty());
}

TEST_F(Window, AFailedSaveSaysSoAndKeepsTheOldFileThePathAndTheDirtyFlag) {
    const QString path = dir.filePath("plant.crvl");
    ASSERT_TRUE(window.save_to(path));
    // Taken after the good save and before the edit, so it is what the file must still contain
    // after the failed one.
    const QByteArray saved = read(path);
    make_dirty();
    // A folder that cannot exist: its parent is a regular file.
    write(dir.filePath("blocker"), "x");
    BoxAnswer seen;
    answer_box(&seen, QMessageBox::Ok);
    EXPECT_FALSE(window.save_to(dir.filePath("blocker/plant.crvl")));
    EXPECT_EQ(seen.title, "Could not save project");
    EXPECT_TRUE(window.is_dirty());
    // The star shows that the work is still unsaved, and the brackets still name the first file: a
    // failed save must not adopt the new path.
    EXPECT_TRUE(window.windowTitle().endsWith("* [plant.crvl]"));
    EXPECT_EQ(read(path), saved);
}

TEST_F(Window, LegacyFilesAreReadAndSavedBackToTheirOwnPath) {
    // The extension is what marks this file as a legacy one; its content comes from the same
    // project_text() call on a current sample.
    const QString path = dir.filePath("old.bmoor");
    const Project sample = examples::make_refrigeration_sample();
    write(path, QByteArray::fromStdString(project_text(sample)));
    ASSERT_TRUE(window.load_path(path));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Opened " + path);
    make_dirty();
    ASSERT_TRUE(window.save_project());  // no dialog: the legacy path is kept
    // Reads the old path back from disk. The extra component is the one make_dirty() added, which
    // proves that the save went there.
    EXPECT_EQ(Project::load(path.toStdString()).components.size(), sample.components.size() + 1);
}

TEST_F(Window, ClosingADirtyWindowAsksAndNoKeepsItOpen) {
    // The window has to be shown, or the visibility check after the refused close would fail for
    // the wrong reason.
    window.show();
    make_dirty();
    BoxAnswer seen;
    answer_box(&seen, QMessageBox::No);
    // close() returns false when the window refuses the close event, which is how the answer No
    // shows up here.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(seen.text, "This project has unsaved changes. Close " + QString::fromStdString(APP_FULL_NAME()) +
                             " anyway and discard them?");
    EXPECT_EQ(seen.default_button, QMessageBox::No);
    EXPECT_TRUE(window.isVisible());
    // The refused close left the window dirty, so the second attempt asks again and needs its own
    // answer.
    answer_box(&seen, QMessageBox::Yes);
    EXPECT_TRUE(window.close());
}

TEST_F(Window, ResultActionsWaitForASolve) {
    QAction* check = window.actions().check_updates;
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    // Disabled until a solve succeeds, although Solve itself is enabled.
    for (const char* text : {"T-s Diagram", "P-v Diagram", "P-h Diagram", "h-s (Mollier)", "Export Results (CSV)..."})
        EXPECT_FALSE(testing::action_with_text(window, text)->isEnabled()) << text;
    // Solving and sweeping need no earlier result, so they are available from the start, unlike
    // the diagrams and exports.
    EXPECT_TRUE(window.actions().solve->isEnabled());
    EXPECT_TRUE(window.actions().sweep->isEnabled());
    EXPECT_FALSE(window.results()->open_results_button()->isEnabled());
    EXPECT_FALSE(window.results()->export_csv_button()->isEnabled());
    // isHidden() is used because the window itself is never shown here: isVisible() would be false
    // for every child, while isHidden() tells whether this widget was hidden explicitly.
    EXPECT_TRUE(window.cancel_calculation_button()->isHidden());
    EXPECT_TRUE(window.updates()->banner()->isHidden());
    for (const char* text : {"New Project", "Open...", "Save", "Save As...", "Select", "Connect", "Delete",
                             "Fit View", "Disclaimer...", "About", "Exit"})
        EXPECT_TRUE(testing::action_with_text(window, text)->isEnabled()) << text;
    EXPECT_FALSE(window.actions().undo->isEnabled());
    EXPECT_FALSE(window.actions().redo->isEnabled());
}

TEST_F(Window, TheExampleMenuHoldsTheSamplesAndOneSubmenuPerCategory) {
    QMenu* examples_menu = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->title() == "Open Example") examples_menu = menu;
    ASSERT_NE(examples_menu, nullptr);
    // As the menu shows them: a lone "&" only marks a shortcut letter, "&&"
    // stands for "&".
    auto shown = [](QString text) { return text.replace("&&", QChar(1)).remove('&').replace(QChar(1), '&'); };
    QStringList entries;
    // An entry that opens a submenu carries its text as the menu's title. shown() parks "&&" on a
    // control character while single ampersands are removed, so "&Heat && Power" becomes "Heat &
    // Power".
    for (QAction* a : examples_menu->actions()) entries << shown(a->menu() ? a->menu()->title() : a->text());
    // The lists are compared in order: the three samples first, then one entry per category in the
    // order categories() returns them.
    QStringList expected{"Vapor-Compression Refrigeration Cycle", "Rankine Cycle", "Helium Brayton Microreactor"};
    for (const std::string& category : examples::categories())
        expected << "Verified: " + QString::fromStdString(category);
    EXPECT_EQ(entries, expected);
    QAction* t4 = testing::action_with_text(window, "Regenerative Rankine (Open FWH) (T4)");
    ASSERT_NE(t4, nullptr);
    t4->trigger();
    // Building the same example directly gives the expected count, so the test keeps working if
    // the example gains or loses a component.
    EXPECT_EQ(window.document()->project().components.size(), examples::build_t4_regenerative_rankine().components.size());
    EXPECT_FALSE(window.is_dirty());
}

TEST_F(Window, RotateKeyActsOnlyWhileTheCanvasHasFocus) {
    window.load_example(examples::make_rankine_sample);
    window.show();
    // Waits for the window to be active, not just exposed, because setFocus() gives a widget the
    // keyboard only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* item = window.canvas()->component_items().begin()->second;
    item->setSelected(true);
    const std::string id = item->component_id();

    window.project_panel()->title_edit()->setFocus();
    // The same key goes to a text field first, with a component still selected. It must type a
    // letter there and leave the selection unturned.
    QTest::keyClick(window.project_panel()->title_edit(), Qt::Key_R);
    // Rotation is read from the document, not the drawn item, so the test sees what would be
    // saved.
    EXPECT_EQ(window.document()->project().component(id).rotation, 0.0);
    EXPECT_TRUE(window.project_panel()->title_edit()->text().endsWith("r"));

    window.view()->setFocus();
    QTest::keyClick(window.view(), Qt::Key_R);
    EXPECT_EQ(window.document()->project().component(id).rotation, 90.0);
    QTest::keyClick(window.view(), Qt::Key_R, Qt::ShiftModifier);
    // Shift+R undoes the quarter turn exactly, from 90 back to 0.
    EXPECT_EQ(window.document()->project().component(id).rotation, 0.0);
}

TEST_F(Window, EscapeAndModeChangesAbandonAPendingOutlet) {
    window.load_example(examples::make_rankine_sample);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A newly added pump has no connections yet, so clicking its outlet starts a new one that
    // stays pending until an inlet is clicked.
    window.canvas()->add_component_at_center("Pump");
    const std::string pump = window.document()->project().components.back().id;
    window.canvas()->port_clicked(pump, PortDirection::Out, 0);
    ASSERT_TRUE(window.canvas()->pending_port());
    window.view()->setFocus();
    QTest::keyClick(window.view(), Qt::Key_Escape);
    EXPECT_FALSE(window.canvas()->pending_port());
    // The pending state is kept in two places, on the canvas and on the port item, and Escape has
    // to clear both or the port would go on looking armed.
    EXPECT_FALSE(window.canvas()->port_item(pump, PortDirection::Out, 0)->pending());

    // Arm the outlet again, so that the mode change has something to abandon.
    window.canvas()->port_clicked(pump, PortDirection::Out, 0);
    window.actions().connect_mode->trigger();
    EXPECT_FALSE(window.canvas()->pending_port());
    EXPECT_EQ(window.statusBar()->currentMessage(), "Connect mode: click an outlet port, then an inlet port.");
    // Dragging must not start a selection rectangle while ports are being connected; select mode
    // brings the rubber band back.
    EXPECT_EQ(window.view()->dragMode(), QGraphicsView::NoDrag);
    window.actions().select_mode->trigger();
    EXPECT_EQ(window.view()->dragMode(), QGraphicsView::RubberBandDrag);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
}

TEST_F(Window, TheLibraryCanBeHiddenAndBroughtBack) {
    window.show();
    QAction* toggle = window.actions().library;
    toggle->trigger();
    EXPECT_FALSE(window.library()->isVisible());
    toggle->trigger();
    EXPECT_TRUE(window.library()->isVisible());
    // Fails only if pane 0 can be collapsed and has a width of 0 as well. Either a fixed pane or a
    // width above 0 passes.
    EXPECT_FALSE(window.splitter()->isCollapsible(0) && window.splitter()->sizes().at(0) == 0);
}

TEST_F(Window, AnOpenedProjectFillsTheViewAndAFarComponentCanBeReached) {
    // T4 with its boiler moved far beyond the standard sheet.
    Project far = examples::build_t4_regenerative_rankine();
    far.components.front().x = 9000.0;
    far.components.front().y = 7000.0;
    const QString path = dir.filePath("far.crvl");
    // Saved by the project itself rather than the window, so that loading is the first the window
    // learns of the far component.
    far.save(path.toStdString());
    // A fixed size, shown before the load, gives the view real dimensions to fit the contents
    // into.
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.load_path(path, false));

    const QRectF items = window.canvas()->scene()->itemsBoundingRect();
    EXPECT_TRUE(window.canvas()->scene()->sceneRect().contains(items)) << "the sheet grows to its contents";
    // The visible area in scene coordinates: the viewport's corners are mapped to a polygon, whose
    // bounding rectangle is compared with each item.
    const QRectF seen = window.view()->mapToScene(window.view()->viewport()->rect()).boundingRect();
    for (const auto& [id, item] : window.canvas()->component_items())
        EXPECT_TRUE(seen.contains(item->sceneBoundingRect())) << id;

    // A small project is shown at full size, not blown up to fill the view.
    window.load_example(examples::find_example("T1")->build);
    // m11 is the horizontal scale of the view, so at most 1.0 means that nothing is enlarged.
    EXPECT_LE(window.view()->transform().m11(), 1.0);
    const QRectF seen_small = window.view()->mapToScene(window.view()->viewport()->rect()).boundingRect();
    for (const auto& [id, item] : window.canvas()->component_items())
        EXPECT_TRUE(seen_small.contains(item->sceneBoundingRect())) << id;
    // Moved back inside, the sheet is the standard one again.
    EXPECT_EQ(window.canvas()->scene()->sceneRect(), diagram::SCENE_RECT);
}

TEST_F(Window, FitViewOnAnEmptyCanvasLeavesTheViewAlone) {
    const QTransform before = window.view()->transform();
    // With no items there is no extent to scale to, so the call must leave zoom and position
    // untouched.
    window.fit_view();
    EXPECT_EQ(window.view()->transform(), before);
}

TEST(WindowThreads, WorkCanBeHandedToTheInterfaceThreadAndIsDroppedWithTheWindow) {
    // Held by pointer instead of the fixture, because the second half has to destroy the window in
    // the middle of the test.
    auto window = std::make_unique<MainWindow>();
    bool ran_on_gui = false;
    std::thread worker([&] {
        window->run_on_gui_thread([&] { ran_on_gui = QThread::currentThread() == qApp->thread(); });
    });
    // Joining before events are processed shows that the worker does not wait for its task to run;
    // if it did, this line would never return.
    worker.join();
    // The handed-over task waits in the event queue until the interface thread processes events.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran_on_gui);

    bool ran_late = false;
    // Even when called on the interface thread the task must be queued, not run on the spot, or
    // ran_late would already be true.
    window->run_on_gui_thread([&] { ran_late = true; });
    // Destroying the window has to drop its queued task, which might otherwise touch a window that
    // is gone.
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran_late);
}

}  // namespace
}  // namespace corvale::shell
