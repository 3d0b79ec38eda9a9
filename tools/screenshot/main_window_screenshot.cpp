// Renders the main window on a built-in example off-screen, for the README.
// Usage: corvale_main_window_screenshot EXAMPLE_ID OUT.png [WIDTH HEIGHT [COMPONENT_NAME [solve]]]
#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>

#include "core/model/examples.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/fluid_catalog.h"
#include "ui/shell/main_window.h"
#include "ui/theme/identity.h"
#include "ui/theme/theme.h"

// Exit code 2 means too few arguments or an unknown example, 1 that the picture could not be
// saved.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s EXAMPLE_ID OUT.png [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    corvale::configure_app_identity(app);
    corvale::apply_app_theme(app);
    const auto* example = corvale::examples::find_example(argv[1]);
    if (example == nullptr) {
        std::fprintf(stderr, "unknown example %s\n", argv[1]);
        return 2;
    }
    auto& catalog = corvale::shell::FluidCatalog::instance();
    // Connected before loading starts, so that even an immediate loaded signal is recorded.
    QSignalSpy loaded(&catalog, &corvale::shell::FluidCatalog::loaded);
    catalog.start_loading();
    loaded.wait(60000);
    corvale::shell::MainWindow window(example->build());
    // Width and height count only as a pair: with argc 4 the lone width is ignored and the size
    // stays 1400 x 900.
    window.resize(argc >= 5 ? std::atoi(argv[3]) : 1400, argc >= 5 ? std::atoi(argv[4]) : 900);
    window.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    window.fit_view();
    // Select one component so the Properties tab shows an editor.
    if (argc >= 6) {
        // Each component with exactly this name gets selected; if there is none, the tab still
        // changes.
        for (const auto& [id, item] : window.canvas()->component_items()) {
            if (item->component().name == argv[5]) item->setSelected(true);
        }
        window.side_tabs()->setCurrentIndex(1);
    }
    // The arguments are positional, so solving needs the size and a component name before it.
    if (argc >= 7 && std::string(argv[6]) == "solve") {
        window.solver()->solve();
        QSignalSpy done(window.solver()->job(), &corvale::shell::CalculationJob::finished);
        done.wait(120000);
    }
    // Handles events still pending from the selection or the solve before the window is grabbed.
    QCoreApplication::processEvents();
    const bool ok = window.grab().save(argv[2]);
    catalog.wait();
    return ok ? 0 : 1;
}
