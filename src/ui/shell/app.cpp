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
bool is_diagnostic_run(const QStringList& args) {
    return args.contains("--theme-selftest") || args.contains("--packaging-selftest") || args.contains("--smoke-test");
}

void use_offscreen_without_display(const QStringList& args) {
    if (!is_diagnostic_run(args)) return;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

QtMessageHandler previous_handler = nullptr;

// The off-screen platform's notes about a runtime folder it never uses and
// window hints it cannot honour are not problems of a diagnostic run; keep
// its error stream for real ones.
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type <= QtWarningMsg &&
        (message.contains("XDG_RUNTIME_DIR") || message.contains("does not support propagateSizeHints")))
        return;
    if (previous_handler != nullptr) previous_handler(type, context, message);
}

constexpr const char* USAGE =
    "Usage: corvale-studio [PROJECT_FILE]\n"
    "       corvale-studio --packaging-selftest | --theme-selftest | --smoke-test\n"
    "\n"
    "Draw and solve thermodynamic cycles and fluid networks. PROJECT_FILE (.crvl) is opened at start.\n"
    "\n"
    "Options:\n"
    "  --packaging-selftest  check the installed program and print a JSON report\n"
    "  --theme-selftest      render the main screens in a dark and a light palette and check their contrast\n"
    "  --smoke-test          create and close the main window, then exit\n"
    "  --help                show this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "The self-tests write their reports into CorvaleStudio-selftest-<user id> in the temporary folder\n"
    "(TMPDIR, else /tmp), a folder private to the user who runs them.\n";

}  // namespace

int run_app(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    // Answered without a window, a display or the disclaimer.
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (args.contains("--version")) {
        try {
            std::printf("%s %s\n", APP_FULL_NAME().c_str(), get_version().c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", APP_FULL_NAME().c_str(), e.what());
            return 1;
        }
        return 0;
    }
    if (is_diagnostic_run(args)) previous_handler = qInstallMessageHandler(quiet_handler);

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
        window.updates()->start_checks();
        code = app->exec();
    }
    FluidCatalog::instance().wait();
    return code;
}

}  // namespace corvale::shell
