#include "ui/shell/main_window.h"
#include "core/solver/results_csv.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <unordered_map>

#include "core/common/version.h"
#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"
#include "ui/shell/autosave.h"
#include "ui/shell/legal.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"
#include "ui/theme/identity.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int ITEM_KIND_ROLE = Qt::UserRole;
constexpr int ITEM_ID_ROLE = Qt::UserRole + 1;

}  // namespace

QString project_file_filter() {
    return QString("Corvale Studio Project (*%1);;Corvale Studio Project - legacy (*.bmoor *.bmoor.json *.json);;All "
                   "Files (*)")
        .arg(PROJECT_EXTENSION);
}

MainWindow::MainWindow(Project project, QWidget* parent) : QMainWindow(parent) {
    version_ = q(get_version());
    document_ = new ProjectDocument(std::move(project), this);
    autosave_ = new AutosaveManager(this, QString(), AUTOSAVE_INTERVAL_MS, this);

    resize(1400, 900);
    setWindowIcon(app_icon());

    canvas_ = new diagram::DiagramEditor(document_, this);
    view_ = new diagram::SystemView(canvas_->scene(), this);
    connect(view_, &diagram::SystemView::kind_dropped, this,
            [this](const QString& kind, QPointF at) { canvas_->add_component_at(kind.toStdString(), at); });
    canvas_->set_view(view_);
    // Full re-routes of a large plant take longer than a frame: they run on
    // the canvas's routing worker, never on this thread.
    canvas_->set_background_routing(true);
    connect(canvas_->scene(), &QGraphicsScene::selectionChanged, this, &MainWindow::selection_changed);
    connect(view_, &diagram::SystemView::item_activated, this, &MainWindow::open_inputs_of);
    connect(canvas_, &diagram::DiagramEditor::status_message, this, &MainWindow::status_message);
    library_ = new diagram::ComponentLibrary(canvas_, this);

    build_actions();
    build_toolbar();
    build_menus();

    auto* central = new QWidget(this);
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    central_layout->setSpacing(0);
    build_update_banner(central);
    central_layout->addWidget(update_banner_);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->addWidget(library_);
    splitter_->addWidget(view_);
    splitter_->addWidget(build_side_panel());
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    splitter_->setSizes({220, 860, 340});
    central_layout->addWidget(splitter_);
    setCentralWidget(central);

    statusBar()->showMessage("Ready");
    cancel_button_ = new QPushButton("Cancel calculation", this);
    cancel_button_->hide();
    statusBar()->addPermanentWidget(cancel_button_);
    connect(cancel_button_, &QPushButton::clicked, this, &MainWindow::cancel_calculation);

    connect(document_, &ProjectDocument::changed, this, &MainWindow::on_document_changed);
    connect(document_, &ProjectDocument::project_reset, this, [this] {
        invalidate_solve();
        refresh_feature_tree();
        update_title();
        update_history_actions();
    });
    connect(document_, &ProjectDocument::dirty_changed, this, &MainWindow::update_title);
    connect(document_, &ProjectDocument::file_path_changed, this, &MainWindow::update_title);
    connect(document_, &ProjectDocument::active_loop_changed, this, [this] {
        library_->set_active_loop(document_->project().active_loop());
    });
    connect(document_->undo_stack(), &QUndoStack::indexChanged, this, &MainWindow::update_history_actions);

    canvas_->render_scene();
    reload_project_ui();
    document_->mark_clean();
    update_title();
    update_history_actions();
}

MainWindow::~MainWindow() {
    // Update workers post back to this window: they end before it does.
    stop_update_workers();
    // The scene's items read the document while they are destroyed: the
    // canvas goes first, while the document is whole.
    disconnect(canvas_->scene(), nullptr, this, nullptr);
    delete canvas_;
    canvas_ = nullptr;
    disconnect(document_->undo_stack(), nullptr, this, nullptr);
    disconnect(document_, nullptr, nullptr, nullptr);
}

QAction* MainWindow::make_action(const QString& text, const std::function<void()>& triggered) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, [triggered] { triggered(); });
    actions_.push_back(action);
    return action;
}

QAction* MainWindow::action(const QString& text) const {
    for (QAction* a : actions_)
        if (a->text() == text) return a;
    return nullptr;
}

void MainWindow::build_actions() {
    make_action("New Project", [this] { new_project(); })->setShortcut(QKeySequence::New);
    make_action("Open...", [this] { open_project(); })->setShortcut(QKeySequence::Open);
    make_action("Save", [this] { save_project(); })->setShortcut(QKeySequence::Save);
    make_action("Save As...", [this] { save_project_as(); })->setShortcut(QKeySequence::SaveAs);
    for (const auto& sample : examples::samples()) {
        auto build = sample.build;
        make_action(q(sample.menu_title), [this, build] { load_example(build); });
    }
    for (const auto& example : examples::examples()) {
        auto build = example.build;
        QAction* a = make_action(QString("%1 (%2)").arg(q(example.title), q(example.example_id)),
                                 [this, build] { load_example(build); });
        a->setStatusTip(q(example.description));
    }

    mode_group_ = new QActionGroup(this);
    mode_group_->setExclusive(true);
    QAction* select = make_action("Select", [this] { set_mode("select"); });
    select->setCheckable(true);
    select->setChecked(true);
    QAction* connect_mode = make_action("Connect", [this] { set_mode("connect"); });
    connect_mode->setCheckable(true);
    mode_group_->addAction(select);
    mode_group_->addAction(connect_mode);

    // The canvas's own keys (below) do the work; the menus show them. The
    // menu's copy answers only while the menu itself has the focus, so a key
    // never fires twice and a text field keeps its own R and Ctrl+Z.
    const auto menu_shows = [](QAction* a, const QKeySequence& keys) {
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);
        return a;
    };
    menu_shows(make_action("Rotate right", [this] { canvas_->rotate_selected(90.0); }), QKeySequence(Qt::Key_R))
        ->setToolTip("Rotate selected components clockwise (R)");
    menu_shows(make_action("Rotate left", [this] { canvas_->rotate_selected(-90.0); }),
               QKeySequence(Qt::SHIFT | Qt::Key_R))
        ->setToolTip("Rotate selected components counterclockwise (Shift+R)");
    menu_shows(make_action("Undo diagram edit", [this] { canvas_->diagram_history(false); }),
               QKeySequence(Qt::CTRL | Qt::Key_Z));
    menu_shows(make_action("Redo diagram edit", [this] { canvas_->diagram_history(true); }),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    make_action("Delete", [this] { canvas_->delete_selected(); })->setShortcut(QKeySequence::Delete);
    make_action("Fit View", [this] { fit_view(); });

    make_action("Solve", [this] { solve_project(); })->setShortcut(QKeySequence(Qt::Key_F5));
    const std::pair<const char*, const char*> diagrams[] = {
        {"T-s Diagram", "Ts"}, {"P-v Diagram", "Pv"}, {"P-h Diagram", "Ph"}, {"h-s (Mollier)", "Hs"}};
    for (const auto& [text, type] : diagrams) {
        const QString plot_type = type;
        make_action(text, [this, plot_type] { open_diagram(plot_type); })->setEnabled(false);
    }
    make_action("Export Results (CSV)...", [this] { export_results_csv(); })->setEnabled(false);

    make_action("Parametric Sweep...", [this] { open_sweep_dialog(); });

    make_action("Check for Updates...", [this] { check_for_updates(); });

    make_action("Disclaimer...", [this] { show_disclaimer(this); });
    make_action("Terms of Service...", [this] { show_legal_document(this, "TERMS_OF_SERVICE", "Terms of Service"); });
    make_action("Privacy Policy...", [this] { show_legal_document(this, "PRIVACY_POLICY", "Privacy Policy"); });
    make_action("Refund Policy...", [this] { show_legal_document(this, "REFUND_POLICY", "Refund Policy"); });
    make_action("Third-Party Notices...",
                [this] { show_legal_document(this, "THIRD_PARTY_NOTICES", "Third-Party Notices"); });
    make_action("About", [this] { show_about(); });
    make_action("Exit", [this] { close(); })->setShortcut(QKeySequence::Quit);
    make_action("Select All", [this] { select_all_on_canvas(); })->setShortcut(QKeySequence::SelectAll);

    QAction* library_toggle = make_action("Component Library", [] {});
    library_toggle->setCheckable(true);
    library_toggle->setChecked(true);
    connect(library_toggle, &QAction::toggled, library_, &QWidget::setVisible);

    // Canvas keys, active only while the canvas has focus.
    auto canvas_key = [this](const QKeySequence& keys, const std::function<void()>& run) {
        auto* shortcut = new QShortcut(keys, view_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [run] { run(); });
    };
    canvas_key(QKeySequence(Qt::Key_R), [this] { canvas_->rotate_selected(90.0); });
    canvas_key(QKeySequence(Qt::SHIFT | Qt::Key_R), [this] { canvas_->rotate_selected(-90.0); });
    canvas_key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { canvas_->diagram_history(false); });
    canvas_key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { canvas_->diagram_history(true); });
    canvas_key(QKeySequence(Qt::Key_Escape), [this] {
        if (!canvas_->pending_port()) return;
        canvas_->clear_pending_port();
        status_message(connect_mode_active() ? "Connect mode: click an outlet port, then an inlet port." : "Ready", 0);
    });
}

void MainWindow::build_toolbar() {
    QToolBar* bar = addToolBar("Main");
    bar->setObjectName("mainToolBar");
    bar->setMovable(false);
    for (const char* text : {"Select", "Connect", "", "Rotate left", "Rotate right", "Delete", "", "Solve", "",
                             "T-s Diagram", "P-v Diagram", "P-h Diagram", "h-s (Mollier)", "", "Fit View"}) {
        if (*text == '\0')
            bar->addSeparator();
        else
            bar->addAction(action(text));
    }
}

void MainWindow::build_menus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(action("New Project"));
    file->addAction(action("Open..."));
    QMenu* open_example = file->addMenu("Open Example");
    for (const auto& sample : examples::samples()) open_example->addAction(action(q(sample.menu_title)));
    for (const std::string& category : examples::categories()) {
        // "&" marks a shortcut letter in a menu title; a category's own "&"
        // is shown as written.
        QMenu* sub = open_example->addMenu(QString("Verified: %1").arg(q(category).replace('&', "&&")));
        for (const auto& example : examples::examples()) {
            if (example.category != category) continue;
            sub->addAction(action(QString("%1 (%2)").arg(q(example.title), q(example.example_id))));
        }
    }
    file->addSeparator();
    file->addAction(action("Save"));
    file->addAction(action("Save As..."));
    file->addSeparator();
    file->addAction(action("Export Results (CSV)..."));
    file->addSeparator();
    file->addAction(action("Exit"));

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction(action("Undo diagram edit"));
    edit->addAction(action("Redo diagram edit"));
    edit->addSeparator();
    edit->addAction(action("Rotate left"));
    edit->addAction(action("Rotate right"));
    edit->addAction(action("Delete"));
    edit->addSeparator();
    edit->addAction(action("Select All"));

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction(action("Component Library"));
    view->addAction(action("Fit View"));

    QMenu* solve = menuBar()->addMenu("&Solve");
    solve->addAction(action("Solve"));
    solve->addAction(action("Parametric Sweep..."));
    solve->addSeparator();
    for (const char* text : {"T-s Diagram", "P-v Diagram", "P-h Diagram", "h-s (Mollier)"}) solve->addAction(action(text));
    solve->addSeparator();
    solve->addAction(action("Export Results (CSV)..."));

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(action("Check for Updates..."));
    help->addAction(action("Disclaimer..."));
    QMenu* legal = help->addMenu("Legal");
    legal->addAction(action("Terms of Service..."));
    legal->addAction(action("Privacy Policy..."));
    legal->addAction(action("Refund Policy..."));
    legal->addAction(action("Third-Party Notices..."));
    help->addSeparator();
    help->addAction(action("About"));
}

QWidget* MainWindow::build_side_panel() {
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    side_tabs_ = new QTabWidget(panel);
    project_panel_ = new ProjectPanel(document_, library_, side_tabs_);
    connect(project_panel_, &ProjectPanel::status_message, this, &MainWindow::status_message);
    properties_panel_ = new PropertiesPanel(document_, canvas_, side_tabs_);
    connect(properties_panel_, &PropertiesPanel::status_message, this, &MainWindow::status_message);
    side_tabs_->addTab(project_panel_, "Project");
    side_tabs_->addTab(properties_panel_, "Properties");
    side_tabs_->addTab(build_results_tab(), "Results");
    layout->addWidget(side_tabs_, 3);
    layout->addWidget(new QLabel("Feature Tree", panel));
    feature_tree_ = new QTreeWidget(panel);
    feature_tree_->setColumnCount(2);
    feature_tree_->setHeaderLabels({"Item", "Loop"});
    feature_tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    feature_tree_->header()->setStretchLastSection(true);
    connect(feature_tree_, &QTreeWidget::itemClicked, this, &MainWindow::on_feature_tree_clicked);
    layout->addWidget(feature_tree_, 2);
    return panel;
}

QWidget* MainWindow::build_results_tab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    results_status_ = new QLabel("Not solved yet. Press Solve to run the model using each component's current settings.", tab);
    results_status_->setWordWrap(true);
    layout->addWidget(results_status_);
    auto* buttons = new QHBoxLayout();
    open_results_ = new QPushButton("Open Results && Diagrams", tab);
    export_csv_ = new QPushButton("Export CSV", tab);
    for (QPushButton* b : {open_results_, export_csv_}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    connect(open_results_, &QPushButton::clicked, this, [this] { open_diagram("Ph"); });
    connect(export_csv_, &QPushButton::clicked, this, [this] { export_results_csv(); });
    layout->addLayout(buttons);
    unsolved_banner_ = new QLabel(UNSOLVED_VALUES_NOTE, tab);
    unsolved_banner_->setObjectName("unsolved_banner");
    unsolved_banner_->setWordWrap(true);
    unsolved_banner_->setStyleSheet(
        "QLabel#unsolved_banner { background: #fff4e0; color: #5b4212; border: 1px solid #e3c48a; padding: 6px; }");
    unsolved_banner_->hide();
    layout->addWidget(unsolved_banner_);
    results_tabs_ = new QTabWidget(tab);
    layout->addWidget(results_tabs_, 1);
    return tab;
}

void MainWindow::status_message(const QString& text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); }

void MainWindow::set_mode(const QString& mode) {
    mode_ = mode;
    canvas_->clear_pending_port();
    if (mode == "connect") {
        view_->setDragMode(QGraphicsView::NoDrag);
        status_message("Connect mode: click an outlet port, then an inlet port.", 0);
    } else {
        view_->setDragMode(QGraphicsView::RubberBandDrag);
        status_message("Ready", 0);
    }
    if (QAction* a = action(mode == "connect" ? "Connect" : "Select"); a != nullptr && !a->isChecked())
        a->setChecked(true);
}

QString MainWindow::window_title_text() const {
    QString file;
    if (const auto& path = document_->file_path()) file = QString(" [%1]").arg(q(path->filename().string()));
    return QString("%1 %2 - %3%4%5")
        .arg(q(APP_FULL_NAME()), version_, q(document_->project().title), is_dirty() ? "*" : "", file);
}

void MainWindow::update_title() { setWindowTitle(window_title_text()); }

void MainWindow::update_history_actions() {
    action("Undo diagram edit")->setEnabled(document_->undo_stack()->canUndo());
    action("Redo diagram edit")->setEnabled(document_->undo_stack()->canRedo());
}

void MainWindow::on_document_changed(unsigned parts) {
    if (Change::affects_solve(parts)) invalidate_solve();
    if (parts & (Change::Components | Change::Connections | Change::Loops))
        refresh_feature_tree();
    else if (parts & Change::Content)
        rename_feature_tree_devices();  // inputs and names only: the outline keeps its rows
    update_title();
}

void MainWindow::rename_feature_tree_devices() {
    std::unordered_map<std::string, const Component*> by_id;
    for (const Component& c : document_->project().components) by_id.emplace(c.id, &c);
    for (QTreeWidgetItemIterator it(feature_tree_); *it != nullptr; ++it) {
        QTreeWidgetItem* row = *it;
        if (row->data(0, ITEM_KIND_ROLE).toString() != "component") continue;
        const auto found = by_id.find(row->data(0, ITEM_ID_ROLE).toString().toStdString());
        if (found == by_id.end()) continue;
        const QString text = QString("%1 (%2)").arg(q(found->second->name), q(found->second->kind));
        if (row->text(0) != text) row->setText(0, text);
    }
}

void MainWindow::select_all_on_canvas() {
    for (const auto& [id, item] : canvas_->component_items()) item->setSelected(true);
    for (const auto& [id, item] : canvas_->connection_items()) item->setSelected(true);
}

void MainWindow::open_inputs_of(QGraphicsItem* item) {
    canvas_->scene()->clearSelection();
    item->setSelected(true);  // rebuilds the Properties tab for it
    side_tabs_->setCurrentWidget(properties_panel_);
    properties_panel_->focus_first_input();
}

void MainWindow::selection_changed() {
    for (const auto& [id, item] : canvas_->component_items()) item->update();
    properties_panel_->rebuild();
}

void MainWindow::refresh_feature_tree() {
    feature_tree_->clear();
    const Project& p = document_->project();
    std::unordered_map<std::string, std::string> loop_of;  // component id -> loop id
    for (const Component& c : p.components) loop_of.emplace(c.id, c.loop_id);
    for (const Loop& loop : p.loops) {
        auto* top = new QTreeWidgetItem(feature_tree_, {q(loop.name), q(loop.fluid)});
        auto* devices = new QTreeWidgetItem(top, {"Devices"});
        for (const Component& c : p.components) {
            if (c.loop_id != loop.id || is_decorative(c.kind)) continue;
            auto* row = new QTreeWidgetItem(devices, {QString("%1 (%2)").arg(q(c.name), q(c.kind))});
            row->setData(0, ITEM_KIND_ROLE, "component");
            row->setData(0, ITEM_ID_ROLE, q(c.id));
        }
        auto* states = new QTreeWidgetItem(top, {"States"});
        for (const Connection& c : p.connections) {
            const auto from = loop_of.find(c.from_component);
            if (from == loop_of.end() || from->second != loop.id) continue;
            auto* row = new QTreeWidgetItem(states, {q(c.name.empty() ? c.id : c.name)});
            row->setData(0, ITEM_KIND_ROLE, "connection");
            row->setData(0, ITEM_ID_ROLE, q(c.id));
        }
    }
    feature_tree_->expandAll();
}

void MainWindow::on_feature_tree_clicked(QTreeWidgetItem* item, int) {
    if (item == nullptr) return;
    const QString kind = item->data(0, ITEM_KIND_ROLE).toString();
    const std::string id = item->data(0, ITEM_ID_ROLE).toString().toStdString();
    if (kind.isEmpty()) return;
    canvas_->scene()->clearSelection();
    if (kind == "component") {
        if (auto* target = canvas_->component_items().find(id)) target->setSelected(true);
    } else if (auto* target = canvas_->connection_items().find(id)) {
        target->setSelected(true);
    }
}

void MainWindow::reload_project_ui() {
    project_panel_->reload();
    properties_panel_->rebuild();
    refresh_feature_tree();
    center_view_on_content();
}

void MainWindow::center_view_on_content() {
    const QRectF r = canvas_->scene()->itemsBoundingRect();
    if (!r.isEmpty()) view_->centerOn(r.center());
}

void MainWindow::fit_view() { canvas_->fit_view(); }

void MainWindow::show_about() {
    const QString name = q(APP_FULL_NAME());
    QMessageBox box(QMessageBox::Information, QString("About %1").arg(name), about_text(name, version_),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::MarkdownText);
    if (!windowIcon().isNull()) box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.exec();
}

void MainWindow::run_on_gui_thread(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace corvale::shell
