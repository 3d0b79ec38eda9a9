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

    auto* undo = editor.undo_stack()->createUndoAction(&window, "&Undo");
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = editor.undo_stack()->createRedoAction(&window, "&Redo");
    redo->setShortcut(QKeySequence::Redo);
    window.addAction(undo);
    window.addAction(redo);

    const QString title = QString::fromStdString(editor.project().title);
    window.setWindowTitle(QString("%1 - %2 %3").arg(title, QString::fromStdString(APP_FULL_NAME()), version));
    window.resize(1280, 800);
    window.show();
    QTimer::singleShot(0, &editor, [&editor] { editor.fit_view(); });
    if (!opened.isEmpty()) window.statusBar()->showMessage("Opened " + opened, 5000);
    return app.exec();
}
