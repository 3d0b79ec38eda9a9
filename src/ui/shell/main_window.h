#pragma once
// MainWindow: the program's one top-level window. It shows one
// ProjectDocument through the schematic canvas, the component library, the
// side panel (Project, Properties and Results tabs with the feature tree)
// and the status bar, and carries the file commands, the editing actions and
// the Help menu. Every edit goes through the document, whose history is the
// window's undo history and whose clean state is the dirty marker of the
// title.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>

#include "core/control/calculation_control.h"
#include "core/model/project.h"
#include "core/solver/network_solver.h"
#include "core/solver/solve_result.h"
#include "ui/document/project_document.h"
#include "ui/shell/calculation_job.h"
#include "ui/updates/https_get.h"
#include "ui/updates/installer.h"
#include "ui/updates/update_info.h"

class QAction;
class QGraphicsItem;
class QActionGroup;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QThread;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvale::diagram {
class ComponentLibrary;
class DiagramEditor;
class SystemView;
}  // namespace corvale::diagram

namespace corvale::shell {

class CalculationJob;
class AutosaveManager;
class ProjectPanel;
class PropertiesPanel;

// Filter of the open and save dialogs: the current extension, the legacy
// extensions, and all files.
QString project_file_filter();

// Where the window's update checks and downloads go. The defaults are this
// build's service; tests point it at a server of their own.
struct UpdateServiceOptions {
    updates::UpdateConfig config = updates::UpdateConfig::for_build();
    updates::TransportOptions transport;
    int check_timeout_ms = updates::TIMEOUT_S * 1000;
    QString staging_dir;                              // empty: updates::staging_dir(config)
    updates::LaunchOptions launch;                    // the real start unless replaced
    std::function<bool(const QUrl&)> open_url;        // empty: the desktop's web browser
};

inline constexpr int UPDATE_POLL_MS = 21600000;       // quiet check every six hours
inline constexpr qint64 UPDATE_REMINDER_SECONDS = 86400;

// Status tip of an action whose feature this build does not have yet.
inline constexpr const char* NOT_AVAILABLE_TIP = "Not available yet in this version.";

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
    QTreeWidget* feature_tree() const { return feature_tree_; }
    QTabWidget* side_tabs() const { return side_tabs_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* update_banner() const { return update_banner_; }
    QPushButton* cancel_calculation_button() const { return cancel_button_; }
    QLabel* results_status() const { return results_status_; }
    // Above the result tabs after a solve that did not succeed.
    QLabel* unsolved_banner() const { return unsolved_banner_; }
    QPushButton* open_results_button() const { return open_results_; }
    QPushButton* export_csv_button() const { return export_csv_; }
    QTabWidget* results_tabs() const { return results_tabs_; }
    AutosaveManager* autosave() const { return autosave_; }
    // The window's action with that text ("Save As..."), or nullptr.
    QAction* action(const QString& text) const;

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
    // Updates. Checks and downloads run on worker threads; results come back
    // through the window's queue, and nothing is shown for a quiet check
    // that fails.
    // Starts the six-hour timer and runs a quiet check at once.
    void start_update_checks();
    // The Help menu's manual check: always answers, even when it fails.
    void check_for_updates();
    // Offers a release in the banner (quiet offers respect "Remind me later").
    void notify_update_available(const updates::UpdateInfo& info, bool manual = false);
    void set_update_service(UpdateServiceOptions options) { update_service_ = std::move(options); }
    const UpdateServiceOptions& update_service() const { return update_service_; }
    QLabel* update_banner_label() const { return update_banner_label_; }
    QPushButton* update_now_button() const { return update_now_button_; }
    QPushButton* update_later_button() const { return update_later_button_; }
    QTimer* update_timer() const { return update_timer_; }
    const std::optional<updates::UpdateInfo>& pending_update() const { return pending_update_; }
    const std::optional<QString>& staged_installer() const { return staged_installer_; }
    bool update_check_in_flight() const { return update_check_in_flight_; }
    bool update_in_progress() const { return update_in_progress_; }

    // Queues `call` on the interface thread; dropped when the window is gone.
    void run_on_gui_thread(std::function<void()> call);

    bool is_dirty() const { return document_->is_dirty(); }
    QString window_title_text() const;

    // Solving. One calculation at a time runs on a worker thread on a copy
    // of the project; its result is shown only if the project is still
    // exactly what was solved.
    void solve_project();
    // Options of every later solve (for instance a property model other
    // than the loops' own, for tools and tests).
    void set_solver_options(SolverOptions options) { solver_options_ = std::move(options); }
    void cancel_calculation();
    bool calculation_running() const;
    CalculationJob* calculation_job() const { return job_; }
    const std::optional<SolveResult>& solve_result() const { return solve_result_; }
    void refresh_results();
    void export_results_csv();
    // Writes the results CSV of the held result; throws on failure.
    void write_results_csv(const QString& path) const;
    // "Ts", "Pv", "Ph" or "Hs": the results dialog of the held result.
    void open_diagram(const QString& plot_type);
    // The sweep dialog on the live project (not while a solve runs).
    void open_sweep_dialog();

signals:
    // A check's result has been handled (shown, offered or dropped).
    void update_check_finished();
    // A download has ended: the installer was staged (or started), or it failed.
    void update_download_finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_actions();
    void build_menus();
    void build_toolbar();
    QWidget* build_side_panel();
    QWidget* build_results_tab();
    QAction* make_action(const QString& text, const std::function<void()>& triggered);
    void replace_project(Project project, std::optional<std::filesystem::path> path, const QString& message);
    void reload_project_ui();
    void center_view_on_content();
    void update_title();
    void update_history_actions();
    void on_document_changed(unsigned parts);
    void selection_changed();
    void refresh_feature_tree();
    void rename_feature_tree_devices();
    void select_all_on_canvas();
    // A double-click on the sheet: the item's inputs in the Properties tab,
    // the first field focused.
    void open_inputs_of(QGraphicsItem* item);
    void on_feature_tree_clicked(QTreeWidgetItem* item, int column);
    void invalidate_solve();
    bool calculation_context_is_current() const;
    void calculation_progress(const CalculationProgress& progress);
    void calculation_completed(const std::any& value);
    void calculation_failed(const QString& message);
    void show_calculation_cancelled();
    void calculation_finished();
    void resume_pending_close();
    void build_update_banner(QWidget* parent);
    void run_update_check(bool manual);
    void finish_update_check(std::optional<updates::UpdateInfo> result);
    void on_update_now();
    void on_update_later();
    void update_failed(const QString& message);
    void install_update(const QString& path);
    void stop_update_workers();

    ProjectDocument* document_;
    AutosaveManager* autosave_;
    diagram::DiagramEditor* canvas_;
    diagram::SystemView* view_;
    diagram::ComponentLibrary* library_;
    ProjectPanel* project_panel_ = nullptr;
    PropertiesPanel* properties_panel_ = nullptr;
    QTreeWidget* feature_tree_ = nullptr;
    QTabWidget* side_tabs_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* update_banner_ = nullptr;
    QLabel* update_banner_label_ = nullptr;
    QPushButton* update_now_button_ = nullptr;
    QPushButton* update_later_button_ = nullptr;
    QTimer* update_timer_ = nullptr;
    UpdateServiceOptions update_service_;
    bool update_check_in_flight_ = false;
    bool update_check_manual_requested_ = false;
    bool updates_closed_ = false;
    std::optional<updates::UpdateInfo> pending_update_;
    bool update_in_progress_ = false;
    std::optional<QString> staged_installer_;
    QPointer<QThread> update_check_thread_;
    QPointer<QThread> update_download_thread_;
    QPushButton* cancel_button_ = nullptr;
    QLabel* results_status_ = nullptr;
    QLabel* unsolved_banner_ = nullptr;
    QPushButton* open_results_ = nullptr;
    QPushButton* export_csv_ = nullptr;
    QTabWidget* results_tabs_ = nullptr;
    std::optional<SolveResult> solve_result_;
    SolverOptions solver_options_;
    QPointer<CalculationJob> job_;
    struct SolveContext {
        long long generation = 0;
        std::string snapshot;  // serialized form of the project that was solved
    };
    std::optional<SolveContext> solve_context_;
    bool close_pending_ = false;
    QActionGroup* mode_group_ = nullptr;
    QString mode_ = "select";
    QString version_;
    std::vector<QAction*> actions_;
};

}  // namespace corvale::shell
