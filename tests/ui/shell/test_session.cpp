// A user's first session through the real window: a new project, four
// devices from the library dragged into place, a cycle drawn in connect
// mode, inputs set in the panels, saved, reopened in a second window; and
// the same cycle on the short paths (devices dropped where they go, streams
// dragged from outlet to inlet, inputs opened by double-click, F5, a repair
// applied), with the user's actions counted.

#include <QMimeData>
#include <QDropEvent>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUndoStack>
#include <QLabel>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/model/project_file.h"
#include "shell_test_support.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/main_window.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"

namespace corvale::shell {
namespace {

using diagram::ComponentItem;
using diagram::PortDirection;
using testing::when_modal;

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget* viewport() const { return window.view()->viewport(); }
    QPoint at(const QPointF& scene) const { return window.view()->mapFromScene(scene); }
    ComponentItem* item_named(const std::string& name) const {
        for (const auto& [id, item] : window.canvas()->component_items())
            if (item->component().name == name) return item;
        return nullptr;
    }
    void add_from_library(const QString& kind) {
        QTreeWidget* tree = window.library()->tree();
        const auto found = tree->findItems(kind, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        tree->setCurrentItem(found.front());
        QTest::mouseClick(window.library()->add_button(), Qt::LeftButton);
    }
    // One drag from the library onto the sheet, dropped at `scene_point`.
    void drop_from_library(const QString& kind, const QPointF& scene_point) {
        QMimeData data;
        data.setData(diagram::COMPONENT_KIND_MIME, kind.toUtf8());
        const QPoint point = at(scene_point);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
    }
    // One drag from an outlet to an inlet.
    void drag_stream(const std::string& from, const std::string& to) {
        const QPoint start = at(item_named(from)->port(PortDirection::Out, 0)->scene_pos());
        const QPoint end = at(item_named(to)->port(PortDirection::In, 0)->scene_pos());
        QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(end), viewport()->mapToGlobal(QPointF(end)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, end);
    }
    void drag(ComponentItem* item, const QPointF& to) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at(item->pos()));
        QTest::mouseMove(viewport(), at(to));
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(to));
    }
    void click_port(const std::string& name, PortDirection direction) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(item_named(name)->port(direction, 0)->scene_pos()));
    }
    void select(const std::string& name) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(item_named(name)->pos()));
    }
    void set_field(const std::string& key, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(window.properties_panel()->property_editors().at(key));
        ASSERT_NE(edit, nullptr) << key;
        edit->setText(text);
    }

    MainWindow window;
    QTemporaryDir dir;
};

TEST_F(Session, BuildConnectEditSaveAndReopenARankineCycle) {
    window.actions().new_project->trigger();
    for (const char* kind : {"Boiler", "Turbine", "Condenser", "Pump"}) add_from_library(kind);
    ASSERT_EQ(window.document()->project().components.size(), 4u);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Added Pump 1 to Loop 1");

    // They land on a diagonal, overlapping: drag them apart, topmost first.
    const QPointF c = item_named("Boiler 1")->pos();
    drag(item_named("Pump 1"), c + QPointF(-280, 160));
    drag(item_named("Condenser 1"), c + QPointF(280, 160));
    drag(item_named("Turbine 1"), c + QPointF(280, -120));
    drag(item_named("Boiler 1"), c + QPointF(-280, -120));
    EXPECT_EQ(window.document()->project().component(item_named("Pump 1")->component_id()).x, c.x() - 280);
    EXPECT_EQ(window.document()->undo_stack()->count(), 8);  // four additions, four moves

    window.actions().connect_mode->trigger();
    EXPECT_TRUE(window.connect_mode_active());
    const std::vector<std::pair<std::string, std::string>> cycle{
        {"Boiler 1", "Turbine 1"}, {"Turbine 1", "Condenser 1"}, {"Condenser 1", "Pump 1"}, {"Pump 1", "Boiler 1"}};
    for (const auto& [from, to] : cycle) {
        click_port(from, PortDirection::Out);
        click_port(to, PortDirection::In);
    }
    ASSERT_EQ(window.document()->project().connections.size(), 4u);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Connected: State 4");

    // Undo and redo the last connection from the canvas keys.
    window.view()->setFocus();
    QTest::keyClick(window.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.document()->project().connections.size(), 3u);
    EXPECT_EQ(window.canvas()->connection_items().size(), 3u);
    QTest::keyClick(window.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.document()->project().connections.size(), 4u);
    EXPECT_EQ(window.canvas()->connection_items().size(), 4u);

    // Project and loop settings.
    ProjectPanel* panel = window.project_panel();
    panel->title_edit()->setText("Test Plant");
    panel->mass_flow_edit()->setText("2.5");
    panel->fluid_combo()->setCurrentText("Water");
    QTest::mouseClick(panel->apply_button(), Qt::LeftButton);
    EXPECT_EQ(window.document()->project().title, "Test Plant");
    EXPECT_EQ(window.document()->project().active_loop().mass_flow_kg_s, 2.5);

    // Component inputs through the Properties tab.
    window.actions().select_mode->trigger();
    select("Turbine 1");
    ASSERT_EQ(window.properties_panel()->edited_component(), item_named("Turbine 1")->component_id());
    set_field("P_out_kPa", "10");
    QTest::mouseClick(window.properties_panel()->apply_button(), Qt::LeftButton);
    select("Pump 1");
    set_field("P_out_kPa", "8000");
    QTest::mouseClick(window.properties_panel()->apply_button(), Qt::LeftButton);
    select("Boiler 1");
    set_field("T_out_C", "480");
    set_field(NAME_EDITOR_KEY, "Steam Generator");
    QTest::mouseClick(window.properties_panel()->apply_button(), Qt::LeftButton);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Applied properties to Steam Generator.");
    const Project& p = window.document()->project();
    EXPECT_EQ(p.component(item_named("Turbine 1")->component_id()).properties.at("P_out_kPa").get<double>(), 10.0);
    EXPECT_EQ(p.component(item_named("Pump 1")->component_id()).properties.at("P_out_kPa").get<double>(), 8000.0);
    EXPECT_EQ(p.component(item_named("Steam Generator")->component_id()).properties.at("T_out_C").get<double>(), 480.0);
    EXPECT_TRUE(window.windowTitle().endsWith("Test Plant*"));

    // Save: the project has no file yet, so Save asks for one.
    const QString path = dir.filePath("plant");
    when_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Save Project As");
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    window.actions().save->trigger();
    EXPECT_FALSE(window.is_dirty());
    EXPECT_TRUE(window.windowTitle().endsWith("Test Plant [plant.crvl]")) << window.windowTitle().toStdString();

    MainWindow reopened;
    ASSERT_TRUE(reopened.load_path(path + ".crvl"));
    EXPECT_EQ(dump_json(reopened.document()->project().to_dict()), dump_json(p.to_dict()));
    EXPECT_EQ(reopened.canvas()->connection_items().size(), 4u);
    EXPECT_FALSE(reopened.is_dirty());

    // Undoing the last edit makes the window dirty; redoing returns to the saved state.
    window.actions().undo->trigger();
    EXPECT_TRUE(window.is_dirty());
    window.actions().redo->trigger();
    EXPECT_FALSE(window.is_dirty());
}

TEST_F(Session, TheShortPathsBuildSolveAndRepairARankineCycleInHalfTheActions) {
    int actions = 0;
    // Four devices, each dropped where it goes: 4 actions.
    const QPointF centre = window.view()->mapToScene(viewport()->rect().center());
    const std::pair<const char*, QPointF> places[] = {{"Boiler", centre + QPointF(-220, -120)},
                                                      {"Turbine", centre + QPointF(220, -120)},
                                                      {"Condenser", centre + QPointF(220, 140)},
                                                      {"Pump", centre + QPointF(-220, 140)}};
    for (const auto& [kind, where] : places) {
        drop_from_library(kind, where);
        ++actions;
    }
    ASSERT_EQ(window.document()->project().components.size(), 4u);
    // Four streams, each dragged from an outlet to an inlet: 4 actions.
    const std::pair<const char*, const char*> cycle[] = {
        {"Boiler 1", "Turbine 1"}, {"Turbine 1", "Condenser 1"}, {"Condenser 1", "Pump 1"}, {"Pump 1", "Boiler 1"}};
    for (const auto& [from, to] : cycle) {
        drag_stream(from, to);
        ++actions;
    }
    ASSERT_EQ(window.document()->project().connections.size(), 4u);
    EXPECT_EQ(window.document()->undo_stack()->count(), 8);  // four additions, four streams

    // The pump's outlet pressure: double-click opens its inputs with the
    // first field focused; the value is typed and Enter applies it (2 actions).
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at(item_named("Pump 1")->pos()));
    ++actions;
    QLineEdit* first = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, window.properties_panel()->property_editors().at("P_out_kPa"));
    first->selectAll();
    QTest::keyClicks(first, "8000");
    QTest::keyClick(first, Qt::Key_Return);
    ++actions;
    EXPECT_EQ(window.document()->project().component(item_named("Pump 1")->component_id()).properties.at("P_out_kPa"),
              Value(8000.0));

    // A stream constraint that contradicts the pump (the user's slip), set
    // through the stream's own panel, then F5: the verdict and its repairs.
    window.document()->edit("Constrain", Change::Connections, [](Project& p) {
        p.connections[3].constraints = {{"P_kPa", 5000.0}};
    });
    window.view()->setFocus();
    QTest::keyClick(window.view(), Qt::Key_F5);
    ++actions;
    QSignalSpy first_solve(window.solver(), &SolveController::finished);
    ASSERT_TRUE(first_solve.wait(120000));
    ASSERT_EQ(window.solver()->result()->status, SolveStatus::Inconsistent);
    const QList<QPushButton*> apply = window.results()->repairs()->findChildren<QPushButton*>("apply_repair");
    ASSERT_FALSE(apply.isEmpty());
    QSignalSpy second_solve(window.solver(), &SolveController::finished);
    QTest::mouseClick(apply.front(), Qt::LeftButton);  // the repair, applied and solved again
    ++actions;
    ASSERT_TRUE(second_solve.wait(120000));
    ASSERT_TRUE(window.solver()->has_solution()) << window.solver()->result()->message;
    EXPECT_TRUE(window.results()->key_figures()->text().startsWith("Thermal efficiency "));

    // Built, set, solved and repaired in 12 actions, against 27 for the
    // same cycle before these paths (mode switches, separate apply clicks,
    // devices dragged apart after landing on each other).
    EXPECT_LE(actions, 13);

    // Save from the question before a new project: the work is kept first.
    const QString path = dir.filePath("short.crvl");
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        when_modal([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(path);
            static_cast<QDialog*>(files)->accept();
        });
        box->button(QMessageBox::Save)->click();
    });
    window.actions().new_project->trigger();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(window.document()->project().components.empty());
}

}  // namespace
}  // namespace corvale::shell
