// Start-up probe of the desktop program: the time from process start to the
// main window on screen, and the longest stall of the event loop while the
// fluid library loads in the background. Prints one JSON line.
//
// Usage: corvale_startup_probe [--no-fluids] [--seconds S]
//   --no-fluids   do not load the fluid library (as when it is already loaded
//                 or never needed)
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ui/shell/fluid_catalog.h"
#include "ui/shell/main_window.h"
#include "ui/theme/identity.h"
#include "ui/theme/theme.h"

namespace {

// Seconds since this process started (from /proc, against the boot clock).
double seconds_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9 - start;
}

}  // namespace

int main(int argc, char** argv) {
    bool load_fluids = true;
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-fluids") load_fluids = false;
        if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    QApplication app(argc, argv);
    corvale::configure_app_identity(app);
    corvale::apply_app_theme(app);
    auto& catalog = corvale::shell::FluidCatalog::instance();
    if (load_fluids) catalog.start_loading();
    corvale::shell::MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    const double shown = seconds_since_process_start();

    // A 5 ms timer that records how late it fires.
    double worst_ms = 0.0;
    double fluids_ready_s = -1.0;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 5;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst_ms = std::max(worst_ms, static_cast<double>(now - expected));
        expected = now + 5;
        if (fluids_ready_s < 0 && catalog.ready()) fluids_ready_s = seconds_since_process_start();
        if (now > seconds * 1000.0) app.quit();
    });
    tick.start();
    app.exec();
    catalog.wait();
    std::printf("{\"window_shown_s\": %.3f, \"fluids_ready_s\": %.3f, \"longest_stall_ms\": %.1f, \"fluids\": %d}\n",
                shown, fluids_ready_s, worst_ms, static_cast<int>(catalog.fluids().size()));
    return 0;
}
