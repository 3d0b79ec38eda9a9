#pragma once
// MainWindow: the program's one top-level window. It shows one
// ProjectDocument through the schematic canvas, the component library, the
// side panel (Project, Properties and Results tabs with the feature tree)
// and the status bar, and carries the file commands, the editing actions and
// the Help menu. The solve workflow (SolveController), the update workflow
// (UpdateController) and autosave (AutosaveManager) are objects of their own
// that observe the document; the window holds the frame, the menus and the
// wiring between them. Every edit goes through the document, whose history is the
// window's undo history and whose clean state is the dirty marker of the
// title.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>

#include <vector>

#include "core/model/project.h"
#include "ui/document/project_document.h"
#include "ui/shell/results_panel.h"
#include "ui/shell/solve_controller.h"
#include "ui/shell/update_controller.h"

class QAction;
class QGraphicsItem;
class QActionGroup;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvale::diagram {
class ComponentLibrary;
class DiagramEditor;
class SystemView;
}  // namespace corvale::diagram

namespace corvale::shell {

class AutosaveManager;
class FeatureTree;
class ProjectPanel;
class PropertiesPanel;

// Filter of the open and save dialogs: the current extension, the legacy
// extensions, and all files.
QString project_file_filter();

// Status tip of an action whose feature this build does not have yet.
inline constexpr const char* NOT_AVAILABLE_TIP = "Not available yet in this version.";

// The window's actions, each held by name: menus, toolbar and tests reach
// them here, never by their text.
struct WindowActions {
    QAction* new_project = nullptr;
    QAction* open = nullptr;
    QAction* save = nullptr;
    QAction* save_as = nullptr;
    QAction* export_csv = nullptr;
    QAction* exit = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    QAction* rotate_left = nullptr;
    QAction* rotate_right = nullptr;
    QAction* delete_selected = nullptr;
    QAction* select_all = nullptr;
    QAction* select_mode = nullptr;
    QAction* connect_mode = nullptr;
    QAction* library = nullptr;
    QAction* values_on_sheet = nullptr;
    QAction* fit_view = nullptr;
    QAction* solve = nullptr;
    QAction* sweep = nullptr;
    QAction* ts_diagram = nullptr;
    QAction* pv_diagram = nullptr;
    QAction* ph_diagram = nullptr;
    QAction* hs_diagram = nullptr;
    QAction* user_guide = nullptr;
    QAction* check_updates = nullptr;
    QAction* disclaimer = nullptr;
    QAction* terms = nullptr;
    QAction* privacy = nullptr;
    QAction* refund = nullptr;
    QAction* notices = nullptr;
    QAction* about = nullptr;
    // Open Example: the samples, then the verified examples, in menu order.
    std::vector<QAction*> examples;

    // The four diagram actions in toolbar order.
    std::vector<QAction*> diagrams() const { return {ts_diagram, pv_diagram, ph_diagram, hs_diagram}; }
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Project project = Project{}, QWidget* parent = nullptr);
    ~MainWindow() override;

    ProjectDocument* document() const { return document_; }
    diagram::DiagramEditor* canvas() const { return canvas_; }
    diagram::SystemView* view() const { return view_; }
    diagram::ComponentLibrary* library() const { return library_; }
    ProjectPanel* project_panel() const { return project_panel_; }
    PropertiesPanel* properties_panel() const { return properties_panel_; }
    FeatureTree* feature_tree() const { return feature_tree_; }
    QTabWidget* side_tabs() const { return side_tabs_; }
    QSplitter* splitter() const { return splitter_; }
    QPushButton* cancel_calculation_button() const { return cancel_button_; }
    ResultsPanel* results() const { return results_; }
    SolveController* solver() const { return solve_; }
    UpdateController* updates() const { return updates_; }
    AutosaveManager* autosave() const { return autosave_; }
    const WindowActions& actions() const { return actions_; }

    // Status bar: `timeout_ms` 0 keeps the message until it is replaced.
    void status_message(const QString& text, int timeout_ms = 4000);

    // "select" or "connect"; switching abandons a pending outlet.
    void set_mode(const QString& mode);
    bool connect_mode_active() const { return mode_ == "connect"; }
    const QString& mode() const { return mode_; }

    // File commands. `load_path` and the saves return true on success.
    void new_project();
    void load_example(const std::function<Project()>& builder);
    void open_project();
    bool load_path(const QString& path, bool confirm_discard = true);
    bool save_project();
    bool save_project_as();
    bool save_to(const QString& path);
    // May the caller discard unsaved changes? Asks (default No) when dirty;
    // its Save button saves first (true only when the save succeeded).
    bool confirm_discard_if_dirty(const QString& action_description);
    // Starts the autosave timer (the smoke test never does).
    void start_autosave();
    // Shows recovered work: `project` under the path it was saved to (none
    // for a never-saved project), dirty, so that saving is what keeps it.
    void show_recovered_project(Project project, std::optional<std::filesystem::path> path);

    void fit_view();
    void show_about();

    bool is_dirty() const { return document_->is_dirty(); }
    QString window_title_text() const;

    // The sweep dialog on the live project (not while a solve runs).
    void open_sweep_dialog();

    // Queues `call` on the interface thread; dropped when the window is gone.
    void run_on_gui_thread(std::function<void()> call);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_actions();
    void build_menus();
    void build_toolbar();
    QWidget* build_side_panel();
    QAction* make_action(const QString& text, const std::function<void()>& triggered);
    void replace_project(Project project, std::optional<std::filesystem::path> path, const QString& message);
    void reload_project_ui();
    // A project just opened fills the view (at no more than full size); a
    // window not yet shown does it when it is.
    void fit_opened_project();
    void update_title();
    void update_history_actions();
    void selection_changed();
    void select_all_on_canvas();
    // A double-click on the sheet: the item's inputs in the Properties tab,
    // the first field focused.
    void open_inputs_of(QGraphicsItem* item);
    void solve_started();
    void solve_finished();
    void result_changed();
    void resume_pending_close();

    ProjectDocument* document_;
    AutosaveManager* autosave_;
    diagram::DiagramEditor* canvas_;
    diagram::SystemView* view_;
    diagram::ComponentLibrary* library_;
    ProjectPanel* project_panel_ = nullptr;
    PropertiesPanel* properties_panel_ = nullptr;
    FeatureTree* feature_tree_ = nullptr;
    QTabWidget* side_tabs_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    SolveController* solve_ = nullptr;
    ResultsPanel* results_ = nullptr;
    UpdateController* updates_ = nullptr;
    class SheetResults* sheet_results_ = nullptr;
    bool close_pending_ = false;
    bool fit_pending_ = false;
    QActionGroup* mode_group_ = nullptr;
    QString mode_ = "select";
    QString version_;
    WindowActions actions_;
};

}  // namespace corvale::shell
