#include "ui/shell/app.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <memory>

#include "core/common/version.h"
#include "core/diagnostics/packaging_diagnostics.h"
#include "ui/shell/autosave.h"
#include "ui/shell/fluid_catalog.h"
#include "ui/shell/legal.h"
#include "ui/shell/main_window.h"
#include "ui/shell/recovery_offer.h"
#include "ui/shell/theme_diagnostics.h"
#include "ui/theme/identity.h"
#include "core/common/release_channel.h"
#include "ui/theme/theme.h"

namespace corvale::shell {
namespace {

// The self-tests draw nothing on screen. Without a display (a terminal over
// SSH, a container) they render off-screen instead of failing to start.
void use_offscreen_without_display(const QStringList& args) {
    if (!args.contains("--theme-selftest") && !args.contains("--packaging-selftest")) return;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

}  // namespace

int run_app(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    static int app_argc = 0;
    if (app == nullptr) {
        use_offscreen_without_display(args);
        app_argc = argc;
        owned = std::make_unique<QApplication>(app_argc, argv);
        app = owned.get();
    }
    try {
        configure_app_identity(*app);
        apply_app_theme(*app);
        get_version();  // a program without its VERSION file does not start
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", APP_FULL_NAME().c_str(), e.what());
        return 1;
    }

    // Self-tests first, in this order of precedence: no window, no disclaimer.
    if (args.contains("--theme-selftest")) return run_theme_selftest(*app);
    if (args.contains("--packaging-selftest")) return diagnostics::run_packaging_selftest(std::cout, std::cerr);

    const bool smoke_test = args.contains("--smoke-test");
    if (!smoke_test) {
        const QString title = QString::fromStdString(APP_FULL_NAME()) + " - Important: read before use";
        if (!require_disclaimer_acceptance(nullptr, title)) return 0;
    }
    if (smoke_test) {
        MainWindow window;
        window.show();
        window.close();
        return 0;
    }

    FluidCatalog::instance().start_loading();
    int code = 0;
    {
        MainWindow window;
        bool opened_a_file = false;
        for (qsizetype i = 1; i < args.size(); ++i) {
            if (!QFileInfo(args[i]).isFile()) continue;
            opened_a_file = window.load_path(args[i], false);
            break;
        }
        // Left-over work is offered when no file was opened. With a file, it
        // stays on disk until a start that asks (autosave never takes or
        // deletes another run's snapshot), and the status bar says so.
        if (!opened_a_file)
            offer_left_over_work(window);
        else if (window.autosave()->has_left_over_work())
            window.status_message(QString("Unsaved work from an earlier session was kept. Start %1 without a file "
                                          "to recover it.")
                                      .arg(QString::fromStdString(APP_FULL_NAME())),
                                  0);
        window.start_autosave();
        window.show();
        window.start_update_checks();
        code = app->exec();
    }
    FluidCatalog::instance().wait();
    return code;
}

}  // namespace corvale::shell
