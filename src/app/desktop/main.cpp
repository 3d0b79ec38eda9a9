// Corvale Studio desktop program: the schematic editor on one project.
// Usage: corvale-studio [PROJECT_FILE]
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include "core/common/version.h"
#include "core/model/project.h"
#include "ui/diagram/component_library.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"
#include "ui/theme/identity.h"
#include "ui/theme/release_channel.h"
#include "ui/theme/theme.h"

using namespace corvale;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString version;
    try {
        configure_app_identity(app);
        apply_app_theme(app);
        version = QString::fromStdString(get_version());
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Corvale Studio", QString::fromUtf8(e.what()));
        return 1;
    }

    Project project;
    QString opened;
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (!QFileInfo(arg).isFile()) continue;
        try {
            project = Project::load(arg.toStdString());
            opened = arg;
        } catch (const std::exception& e) {
            QMessageBox::warning(nullptr, "Cannot open project", QString::fromUtf8(e.what()));
        }
        break;
    }

    diagram::DiagramEditor editor(std::move(project));
    editor.render_scene();
    editor.set_clean();
    QMainWindow window;
    auto* view = new diagram::SystemView(editor.scene(), &window);
    editor.set_view(view);
    window.setCentralWidget(view);

    auto* library = new diagram::ComponentLibrary(&editor, &window);
    library->set_active_loop(editor.project().active_loop());
    auto* dock = new QDockWidget("Component Library", &window);
    dock->setWidget(library);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);

    QObject::connect(&editor, &diagram::DiagramEditor::status_message, &window,
                     [&window](const QString& text, int timeout_ms) { window.statusBar()->showMessage(text, timeout_ms); });

    // Undo and redo go through the editor so a half-made connection is dropped first.
    auto* undo = new QAction("&Undo", &window);
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = new QAction("&Redo", &window);
    redo->setShortcut(QKeySequence::Redo);
    QObject::connect(undo, &QAction::triggered, &editor, [&editor] { editor.diagram_history(false); });
    QObject::connect(redo, &QAction::triggered, &editor, [&editor] { editor.diagram_history(true); });
    auto refresh_history = [&editor, undo, redo] {
        undo->setEnabled(editor.undo_stack()->canUndo());
        redo->setEnabled(editor.undo_stack()->canRedo());
    };
    QObject::connect(editor.undo_stack(), &QUndoStack::indexChanged, &window, refresh_history);
    QObject::connect(editor.undo_stack(), &QUndoStack::cleanChanged, &window, refresh_history);
    refresh_history();
    window.addAction(undo);
    window.addAction(redo);
    auto* fit = new QAction("&Fit View", &window);
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QObject::connect(fit, &QAction::triggered, &editor, [&editor] { editor.fit_view(); });
    window.addAction(fit);
    QObject::connect(&editor, &diagram::DiagramEditor::model_changed, library,
                     [&editor, library] { library->set_active_loop(editor.project().active_loop()); });

    const QString title = QString::fromStdString(editor.project().title);
    window.setWindowTitle(QString("%1 - %2 %3").arg(title, QString::fromStdString(APP_FULL_NAME()), version));
    window.resize(1280, 800);
    window.show();
    QTimer::singleShot(0, &editor, [&editor] { editor.fit_view(); });
    if (!opened.isEmpty()) window.statusBar()->showMessage("Opened " + opened, 5000);
    return app.exec();
}
