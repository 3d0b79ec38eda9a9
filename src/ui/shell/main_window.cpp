/*
 * Builds the main window and connects the document, the canvas, the solver and the panels. The
 * document is the shared state: panels and controllers hold a pointer to it and react to its
 * signals, and the window passes their messages to the status bar. Construction order matters,
 * because the actions need the canvas view and library, the toolbar and menus need the actions,
 * and the side panel needs the canvas, library and solve controller. Solve signals drive the
 * cancel button and enabled actions; destruction takes the canvas down before the document.
 */
#include "ui/shell/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/common/version.h"
#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"
#include "ui/shell/autosave.h"
#include "ui/shell/feature_tree.h"
#include "ui/shell/legal.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/properties_panel.h"
#include "ui/shell/sheet_results.h"
#include "ui/shell/sweep_dialog.h"
#include "ui/shell/user_guide.h"
#include "ui/theme/identity.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Three entries separated by ";;": the current extension, the legacy ones, and all files. With an
// extension of ".abc" the first would read "(*.abc)".
QString project_file_filter() {
    return QString("Corvale Studio Project (*%1);;Corvale Studio Project - legacy (*.bmoor *.bmoor.json *.json);;All "
                   "Files (*)")
        .arg(PROJECT_EXTENSION);
}

MainWindow::MainWindow(Project project, QWidget* parent) : QMainWindow(parent) {
    version_ = q(get_version());
    // Comes first among the working parts, since the controllers, the canvas and the panels below
    // all take this pointer.
    document_ = new ProjectDocument(std::move(project), this);
    autosave_ = new AutosaveManager(document_, QString(), AUTOSAVE_INTERVAL_MS, this);
    connect(autosave_, &AutosaveManager::snapshot_written, this,
            [this] { status_message(AUTOSAVE_STATUS_TEXT, AUTOSAVE_STATUS_MS); });
    solve_ = new SolveController(document_, this);
    connect(solve_, &SolveController::status_message, this, &MainWindow::status_message);
    connect(solve_, &SolveController::started, this, &MainWindow::solve_started);
    connect(solve_, &SolveController::finished, this, &MainWindow::solve_finished);
    connect(solve_, &SolveController::result_changed, this, &MainWindow::result_changed);

    resize(1400, 900);
    setWindowIcon(app_icon());

    canvas_ = new diagram::DiagramEditor(document_, this);
    view_ = new diagram::SystemView(canvas_->scene(), this);
    // The view only reports what was dropped and where; the canvas adds the component, so a drop
    // goes through the canvas like its other edits.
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

    // Needs view_ for the canvas keys and library_ for its visibility toggle, so both exist by
    // now. The toolbar and menus only place the actions made here.
    build_actions();
    build_toolbar();
    build_menus();
    // Takes the "Values on Sheet" action itself, so it can be made only after build_actions().
    sheet_results_ = new SheetResults(solve_, canvas_, actions_.values_on_sheet, this);

    auto* central = new QWidget(this);
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(0, 0, 0, 0);
    central_layout->setSpacing(0);
    updates_ = new UpdateController(document_, central, this);
    // Lets the update controller ask about unsaved work through the window's own question, without
    // knowing the window.
    updates_->set_confirm_discard([this](const QString& what) { return confirm_discard_if_dirty(what); });
    connect(updates_, &UpdateController::status_message, this, &MainWindow::status_message);
    connect(updates_, &UpdateController::quit_requested, this, &QWidget::close);
    central_layout->addWidget(updates_->banner());
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->addWidget(library_);
    splitter_->addWidget(view_);
    splitter_->addWidget(build_side_panel());
    // Only the canvas in the middle stretches: when the window grows by 200 pixels, the library
    // and side panel keep their widths and the canvas takes all of it.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    splitter_->setSizes({220, 860, 340});
    // The panels keep the widths the user gave them, from one run to the next.
    {
        QSettings settings(q(ORG_NAME()), q(APP_NAME()));
        const QList<QVariant> saved = settings.value("window/splitter_sizes").toList();
        // Exactly one width per pane is accepted. Nothing stored, or a list of another length,
        // leaves the default 220, 860 and 340.
        if (saved.size() == 3) {
            QList<int> sizes;
            // A negative number becomes 0, and so does an entry that is not a number: "-5, 900, x"
            // is applied as 0, 900, 0.
            for (const QVariant& v : saved) sizes << std::max(0, v.toInt());
            splitter_->setSizes(sizes);
        }
    }
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        QList<QVariant> sizes;
        for (int v : splitter_->sizes()) sizes << v;
        // Must use the same key, organisation and application names as the read above, or the
        // widths would not be found again.
        QSettings(q(ORG_NAME()), q(APP_NAME())).setValue("window/splitter_sizes", sizes);
    });
    central_layout->addWidget(splitter_);
    setCentralWidget(central);

    statusBar()->showMessage("Ready");
    cancel_button_ = new QPushButton("Cancel calculation", this);
    cancel_button_->hide();
    statusBar()->addPermanentWidget(cancel_button_);
    connect(cancel_button_, &QPushButton::clicked, solve_, &SolveController::cancel);
    // Disabled once cancelling has begun, so the request cannot be clicked twice; solve_started()
    // enables it again for the next run.
    connect(solve_, &SolveController::cancelling, cancel_button_, [this] { cancel_button_->setEnabled(false); });

    connect(document_, &ProjectDocument::changed, this, &MainWindow::update_title);
    // A replaced project changes the title and also what can be undone, so both are refreshed.
    connect(document_, &ProjectDocument::project_reset, this, [this] {
        update_title();
        update_history_actions();
    });
    connect(document_, &ProjectDocument::dirty_changed, this, &MainWindow::update_title);
    connect(document_, &ProjectDocument::file_path_changed, this, &MainWindow::update_title);
    connect(document_, &ProjectDocument::active_loop_changed, this, [this] {
        library_->set_active_loop(document_->project().active_loop());
    });
    connect(document_->undo_stack(), &QUndoStack::indexChanged, this, &MainWindow::update_history_actions);

    // The initial fill runs after all connections are made. The document is marked clean after it,
    // so the window opens without the unsaved mark, and the title and undo state are set last from
    // that final state.
    canvas_->render_scene();
    reload_project_ui();
    document_->mark_clean();
    update_title();
    update_history_actions();
}

MainWindow::~MainWindow() {
    // Update workers post back to their controller: they end before it does.
    updates_->shut_down();
    // The scene's items read the document while they are destroyed: the
    // canvas goes first, while the document is whole.
    disconnect(canvas_->scene(), nullptr, this, nullptr);
    // The scene's signals to this window are already cut, so items that lose their selection while
    // being destroyed cannot call selection_changed(), which walks the canvas's item maps.
    delete canvas_;
    canvas_ = nullptr;
    disconnect(document_->undo_stack(), nullptr, this, nullptr);
    // Cuts every receiver of the document's signals, not just this window. The remaining children
    // are destroyed later by the base class, and no document signal can then reach one that is
    // half gone.
    disconnect(document_, nullptr, nullptr, nullptr);
}

// The window owns the action. The inner lambda drops the checked flag that triggered() passes, so
// callers can give a function without parameters.
QAction* MainWindow::make_action(const QString& text, const std::function<void()>& triggered) {
    auto* action = new QAction(text, this);
    connect(action, &QAction::triggered, this, [triggered] { triggered(); });
    return action;
}

// The handlers read members such as results_ through `this` when they run, not when they are
// connected. That is why actions can refer to the results panel and update controller, which are
// created later in the constructor.
void MainWindow::build_actions() {
    WindowActions& a = actions_;
    a.new_project = make_action("New Project", [this] { new_project(); });
    a.new_project->setShortcut(QKeySequence::New);
    a.open = make_action("Open...", [this] { open_project(); });
    a.open->setShortcut(QKeySequence::Open);
    a.save = make_action("Save", [this] { save_project(); });
    a.save->setShortcut(QKeySequence::Save);
    a.save_as = make_action("Save As...", [this] { save_project_as(); });
    a.save_as->setShortcut(QKeySequence::SaveAs);
    // Samples go into a.examples first and the examples after them. build_menus() finds its
    // entries by position, so this order must stay the same there.
    for (const auto& sample : examples::samples()) {
        auto build = sample.build;
        a.examples.push_back(make_action(q(sample.menu_title), [this, build] { load_example(build); }));
    }
    for (const auto& example : examples::examples()) {
        auto build = example.build;
        QAction* item = make_action(QString("%1 (%2)").arg(q(example.title), q(example.example_id)),
                                    [this, build] { load_example(build); });
        item->setStatusTip(q(example.description));
        a.examples.push_back(item);
    }

    mode_group_ = new QActionGroup(this);
    // Exclusive: checking one mode unchecks the other, so the toolbar shows exactly one.
    mode_group_->setExclusive(true);
    a.select_mode = make_action("Select", [this] { set_mode("select"); });
    a.select_mode->setCheckable(true);
    a.select_mode->setChecked(true);
    a.connect_mode = make_action("Connect", [this] { set_mode("connect"); });
    a.connect_mode->setCheckable(true);
    mode_group_->addAction(a.select_mode);
    mode_group_->addAction(a.connect_mode);

    // The canvas's own keys (below) do the work; the menus show them. The
    // menu's copy answers only while the menu itself has the focus, so a key
    // never fires twice and a text field keeps its own R and Ctrl+Z.
    const auto menu_shows = [](QAction* action, const QKeySequence& keys) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        return action;
    };
    a.rotate_right = menu_shows(make_action("Rotate right", [this] { canvas_->rotate_selected(90.0); }),
                                QKeySequence(Qt::Key_R));
    a.rotate_right->setToolTip("Rotate selected components clockwise (R)");
    a.rotate_left = menu_shows(make_action("Rotate left", [this] { canvas_->rotate_selected(-90.0); }),
                               QKeySequence(Qt::SHIFT | Qt::Key_R));
    a.rotate_left->setToolTip("Rotate selected components counterclockwise (Shift+R)");
    a.undo = menu_shows(make_action("Undo diagram edit", [this] { canvas_->diagram_history(false); }),
                        QKeySequence(Qt::CTRL | Qt::Key_Z));
    a.redo = menu_shows(make_action("Redo diagram edit", [this] { canvas_->diagram_history(true); }),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    a.delete_selected = make_action("Delete", [this] { canvas_->delete_selected(); });
    a.delete_selected->setShortcut(QKeySequence::Delete);
    a.fit_view = make_action("Fit View", [this] { fit_view(); });

    a.solve = make_action("Solve", [this] { solve_->solve(); });
    a.solve->setShortcut(QKeySequence(Qt::Key_F5));
    // Each row pairs the member to fill with a menu text and the plot type passed on: "T-s
    // Diagram" opens "Ts". All start disabled until result_changed() reports a solution.
    const std::pair<QAction**, std::pair<const char*, const char*>> diagrams[] = {
        {&a.ts_diagram, {"T-s Diagram", "Ts"}},
        {&a.pv_diagram, {"P-v Diagram", "Pv"}},
        {&a.ph_diagram, {"P-h Diagram", "Ph"}},
        {&a.hs_diagram, {"h-s (Mollier)", "Hs"}}};
    for (const auto& [slot, names] : diagrams) {
        // A copy, captured by value, so the handler does not depend on the loop variable after
        // this function returns.
        const QString plot_type = names.second;
        *slot = make_action(names.first, [this, plot_type] { results_->open_diagram(plot_type); });
        (*slot)->setEnabled(false);
    }
    a.export_csv = make_action("Export Results (CSV)...", [this] { results_->export_results_csv(); });
    a.export_csv->setEnabled(false);
    a.sweep = make_action("Parametric Sweep...", [this] { open_sweep_dialog(); });

    a.user_guide = make_action("User Guide", [this] { show_user_guide(this); });
    a.user_guide->setShortcut(QKeySequence::HelpContents);
    a.check_updates = make_action("Check for Updates...", [this] { updates_->check_now(); });
    a.disclaimer = make_action("Disclaimer...", [this] { show_disclaimer(this); });
    a.terms = make_action("Terms of Service...",
                          [this] { show_legal_document(this, "TERMS_OF_SERVICE", "Terms of Service"); });
    a.privacy = make_action("Privacy Policy...", [this] { show_legal_document(this, "PRIVACY_POLICY", "Privacy Policy"); });
    a.refund = make_action("Refund Policy...", [this] { show_legal_document(this, "REFUND_POLICY", "Refund Policy"); });
    a.notices = make_action("Third-Party Notices...",
                            [this] { show_legal_document(this, "THIRD_PARTY_NOTICES", "Third-Party Notices"); });
    a.about = make_action("About", [this] { show_about(); });
    a.exit = make_action("Exit", [this] { close(); });
    a.exit->setShortcut(QKeySequence::Quit);
    a.select_all = make_action("Select All", [this] { select_all_on_canvas(); });
    a.select_all->setShortcut(QKeySequence::SelectAll);

    // Triggering does nothing by itself; the action serves as a switch whose checked state is
    // given to SheetResults.
    a.values_on_sheet = make_action("Values on Sheet", [] {});
    a.values_on_sheet->setCheckable(true);
    a.values_on_sheet->setStatusTip("Show each solved stream's P, T and h under its name on the sheet");
    // The work is done by the toggled signal connected below, so the handler is empty. It starts
    // checked to match the library being shown.
    a.library = make_action("Component Library", [] {});
    a.library->setCheckable(true);
    a.library->setChecked(true);
    connect(a.library, &QAction::toggled, library_, &QWidget::setVisible);

    // Canvas keys, active only while the canvas has focus.
    auto canvas_key = [this](const QKeySequence& keys, const std::function<void()>& run) {
        // Parented to the view, and active when the view or a child of it has the focus. In a text
        // field of the side panel, R therefore types a letter and rotates nothing.
        auto* shortcut = new QShortcut(keys, view_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [run] { run(); });
    };
    canvas_key(QKeySequence(Qt::Key_R), [this] { canvas_->rotate_selected(90.0); });
    canvas_key(QKeySequence(Qt::SHIFT | Qt::Key_R), [this] { canvas_->rotate_selected(-90.0); });
    canvas_key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { canvas_->diagram_history(false); });
    canvas_key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { canvas_->diagram_history(true); });
    canvas_key(QKeySequence(Qt::Key_Escape), [this] {
        // Without a half-made connection Escape does nothing, not even to the status text. With
        // one it drops only the chosen port and stays in the current mode.
        if (!canvas_->pending_port()) return;
        canvas_->clear_pending_port();
        status_message(connect_mode_active() ? "Connect mode: click an outlet port, then an inlet port." : "Ready", 0);
    });
}

void MainWindow::build_toolbar() {
    QToolBar* bar = addToolBar("Main");
    bar->setObjectName("mainToolBar");
    bar->setMovable(false);
    const WindowActions& a = actions_;
    // Null pointers in the list stand for separators, which keeps the order of the toolbar
    // readable in one place.
    for (QAction* action : {a.select_mode, a.connect_mode, static_cast<QAction*>(nullptr), a.rotate_left,
                            a.rotate_right, a.delete_selected, static_cast<QAction*>(nullptr), a.solve,
                            static_cast<QAction*>(nullptr), a.ts_diagram, a.pv_diagram, a.ph_diagram, a.hs_diagram,
                            static_cast<QAction*>(nullptr), a.fit_view}) {
        if (action == nullptr)
            bar->addSeparator();
        else
            bar->addAction(action);
    }
}

// Only places actions that build_actions() has made; an action may appear in several places, as
// the CSV export does under File and Solve, and is enabled or disabled in all of them at once.
void MainWindow::build_menus() {
    const WindowActions& a = actions_;
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(a.new_project);
    file->addAction(a.open);
    QMenu* open_example = file->addMenu("Open Example");
    // Counts through a.examples. After the samples it marks where the examples start: with 3
    // samples, first_verified is 3.
    std::size_t next = 0;
    for (std::size_t i = 0; i < examples::samples().size(); ++i) open_example->addAction(a.examples[next++]);
    const std::size_t first_verified = next;
    for (const std::string& category : examples::categories()) {
        // "&" marks a shortcut letter in a menu title; a category's own "&"
        // is shown as written.
        QMenu* sub = open_example->addMenu(QString("Verified: %1").arg(q(category).replace('&', "&&")));
        // Restarts for each category and advances for every example, matching or not, so it stays
        // in step with the list. With 3 samples, the third example is a.examples[5] whatever its
        // category.
        std::size_t i = first_verified;
        for (const auto& example : examples::examples()) {
            if (example.category == category) sub->addAction(a.examples[i]);
            ++i;
        }
    }
    file->addSeparator();
    file->addAction(a.save);
    file->addAction(a.save_as);
    file->addSeparator();
    file->addAction(a.export_csv);
    file->addSeparator();
    file->addAction(a.exit);

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction(a.undo);
    edit->addAction(a.redo);
    edit->addSeparator();
    edit->addAction(a.rotate_left);
    edit->addAction(a.rotate_right);
    edit->addAction(a.delete_selected);
    edit->addSeparator();
    edit->addAction(a.select_all);

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction(a.library);
    view->addAction(a.values_on_sheet);
    view->addAction(a.fit_view);

    QMenu* solve = menuBar()->addMenu("&Solve");
    solve->addAction(a.solve);
    solve->addAction(a.sweep);
    solve->addSeparator();
    for (QAction* diagram : a.diagrams()) solve->addAction(diagram);
    solve->addSeparator();
    solve->addAction(a.export_csv);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(a.user_guide);
    help->addSeparator();
    help->addAction(a.check_updates);
    help->addAction(a.disclaimer);
    QMenu* legal = help->addMenu("Legal");
    legal->addAction(a.terms);
    legal->addAction(a.privacy);
    legal->addAction(a.refund);
    legal->addAction(a.notices);
    help->addSeparator();
    help->addAction(a.about);
}

// Creates the project, properties and results tabs with the feature tree below them. results_ gets
// its value here, so no diagram or export handler may run earlier.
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
    results_ = new ResultsPanel(solve_, document_, side_tabs_);
    connect(results_, &ResultsPanel::status_message, this, &MainWindow::status_message);
    side_tabs_->addTab(results_, "Results");
    // The tabs and the tree share the height 3 to 2, after the label has taken its own.
    layout->addWidget(side_tabs_, 3);
    layout->addWidget(new QLabel("Feature Tree", panel));
    feature_tree_ = new FeatureTree(document_, canvas_, panel);
    layout->addWidget(feature_tree_, 2);
    return panel;
}

// A timeout of 0 keeps the text until another message replaces it.
void MainWindow::status_message(const QString& text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); }

// A port picked before the switch is forgotten, so a connection cannot be started in one mode and
// finished in the other.
void MainWindow::set_mode(const QString& mode) {
    mode_ = mode;
    canvas_->clear_pending_port();
    if (mode == "connect") {
        // No selection band in connect mode, where a press is meant to pick a port; select mode
        // brings the band back.
        view_->setDragMode(QGraphicsView::NoDrag);
        status_message("Connect mode: click an outlet port, then an inlet port.", 0);
    } else {
        view_->setDragMode(QGraphicsView::RubberBandDrag);
        status_message("Ready", 0);
    }
    QAction* checked = mode == "connect" ? actions_.connect_mode : actions_.select_mode;
    // Keeps the buttons right when the mode is set from code instead of by a click. setChecked()
    // does not emit triggered(), so this does not call set_mode() again.
    if (!checked->isChecked()) checked->setChecked(true);
}

// A changed project "Plant" saved as plant.abc ends in "Plant* [plant.abc]"; without a file the
// brackets are left out. The five values go in with one arg() call, so a project title containing
// "%5" is shown as written.
QString MainWindow::window_title_text() const {
    QString file;
    if (const auto& path = document_->file_path()) file = QString(" [%1]").arg(q(path->filename().string()));
    return QString("%1 %2 - %3%4%5")
        .arg(q(APP_FULL_NAME()), version_, q(document_->project().title), is_dirty() ? "*" : "", file);
}

void MainWindow::update_title() { setWindowTitle(window_title_text()); }

// Runs on each move of the undo stack's index and after a project reset, so the menu never offers
// a step the stack does not have.
void MainWindow::update_history_actions() {
    actions_.undo->setEnabled(document_->undo_stack()->canUndo());
    actions_.redo->setEnabled(document_->undo_stack()->canRedo());
}

void MainWindow::select_all_on_canvas() {
    for (const auto& [id, item] : canvas_->component_items()) item->setSelected(true);
    for (const auto& [id, item] : canvas_->connection_items()) item->setSelected(true);
}

// `item` must not be null. Clearing first makes the selection change even when the item was
// already selected, so the Properties tab is rebuilt in any case. The rebuild happens inside
// setSelected(), so the input fields exist when the focus is set below.
void MainWindow::open_inputs_of(QGraphicsItem* item) {
    canvas_->scene()->clearSelection();
    item->setSelected(true);  // rebuilds the Properties tab for it
    side_tabs_->setCurrentWidget(properties_panel_);
    properties_panel_->focus_first_input();
}

// Repaints every component, because those that lost the selection must be redrawn as well as those
// that gained it.
void MainWindow::selection_changed() {
    for (const auto& [id, item] : canvas_->component_items()) item->update();
    properties_panel_->rebuild();
}

// Refills the panels from the current document and then fits the view. The constructor calls it
// while the window is still hidden, so that fit is put off.
void MainWindow::reload_project_ui() {
    project_panel_->reload();
    properties_panel_->rebuild();
    fit_opened_project();
}

void MainWindow::fit_opened_project() {
    // A hidden window has no final size to fit to, so the request is remembered and showEvent()
    // carries it out.
    if (!isVisible()) {
        fit_pending_ = true;
        return;
    }
    fit_pending_ = false;
    canvas_->fit_view(1.0);
}

void MainWindow::showEvent(QShowEvent* event) {
    // The flag is cleared by the fit itself, so showing the window again later leaves the user's
    // zoom alone.
    QMainWindow::showEvent(event);
    // After the layout has given the view its size.
    if (fit_pending_) QTimer::singleShot(0, this, [this] { fit_opened_project(); });
}

void MainWindow::fit_view() { canvas_->fit_view(); }

void MainWindow::show_about() {
    const QString name = q(APP_FULL_NAME());
    QMessageBox box(QMessageBox::Information, QString("About %1").arg(name), about_text(name, version_),
                    QMessageBox::Ok, this);
    // Without this the asterisks and list marks of about_text() might appear as plain characters.
    box.setTextFormat(Qt::MarkdownText);
    if (!windowIcon().isNull()) box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.exec();
}

// Enables the cancel button again, as an earlier cancel may have left it disabled. Solve and sweep
// are locked until solve_finished(), and the Results tab comes to the front.
void MainWindow::solve_started() {
    cancel_button_->show();
    cancel_button_->setEnabled(true);
    actions_.solve->setEnabled(false);
    actions_.sweep->setEnabled(false);
    side_tabs_->setCurrentWidget(results_);
}

// Undoes the locks however the run ended. Diagrams and export are left to result_changed(), since
// a finished run need not have produced a solution.
void MainWindow::solve_finished() {
    cancel_button_->hide();
    actions_.solve->setEnabled(true);
    actions_.sweep->setEnabled(true);
}

void MainWindow::result_changed() {
    const bool solved = solve_->has_solution();
    for (QAction* action : actions_.diagrams()) action->setEnabled(solved);
    actions_.export_csv->setEnabled(solved);
}

void MainWindow::open_sweep_dialog() {
    // The action is disabled during a solve; this check also covers any other way of getting here.
    if (solve_->running()) return;
    SweepDialog dialog(document_, this);
    dialog.exec();
}

// Takes up a close that was put off, but only once no calculation is running. The flag is cleared
// first, so one pending close leads to one attempt. The zero timer lets the current handler return
// before the window begins to close.
void MainWindow::resume_pending_close() {
    if (!close_pending_ || solve_->running()) return;
    close_pending_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
}

// May be called from another thread. The call is always queued, even from the interface thread, so
// it has not run yet when this returns; if the window is destroyed first, it is dropped.
void MainWindow::run_on_gui_thread(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace corvale::shell
