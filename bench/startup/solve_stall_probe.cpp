// How responsive the window stays while a calculation runs: the longest
// lateness of a 5 ms interface timer while C1 solves through the window's
// Solve workflow, and while a 50-point sweep of T1's boiler outlet
// temperature runs in a calculation job. Prints one JSON line.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>

#include "core/analysis/sweep.h"
#include "core/model/examples.h"
#include "ui/shell/calculation_job.h"
#include "ui/shell/main_window.h"

namespace {

// Runs the event loop until `job` finishes; returns the worst lateness (ms).
double worst_stall_ms(corvale::shell::CalculationJob* job, double* seconds) {
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 5;
    double worst = 0.0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, static_cast<double>(now - expected));
        expected = now + 5;
    });
    tick.start();
    QSignalSpy done(job, &corvale::shell::CalculationJob::finished);
    done.wait(600000);
    *seconds = clock.elapsed() / 1000.0;
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace corvale;

    shell::MainWindow window(examples::build_c1_steam_plant_with_piping());
    window.show();
    QCoreApplication::processEvents();
    window.solver()->solve();
    double solve_s = 0.0;
    const double solve_stall = worst_stall_ms(window.solver()->job(), &solve_s);
    const bool solved = window.solver()->result() && window.solver()->result()->success;

    const Project t1 = examples::build_t1_ideal_rankine();
    SweepParameter parameter;
    for (const SweepParameter& p : discover_parameters(t1))
        if (p.key == "T_out_C") parameter = p;
    auto* job = new shell::CalculationJob(
        [t1, parameter](CalculationControl& control) -> std::any {
            return run_sweep(t1, parameter, linspace(400.0, 560.0, 50), {}, &control);
        },
        &window);
    job->start();
    double sweep_s = 0.0;
    const double sweep_stall = worst_stall_ms(job, &sweep_s);
    std::printf("{\"c1_solved\": %s, \"c1_solve_s\": %.3f, \"c1_longest_stall_ms\": %.1f, "
                "\"t1_sweep50_s\": %.3f, \"t1_sweep50_longest_stall_ms\": %.1f}\n",
                solved ? "true" : "false", solve_s, solve_stall, sweep_s, sweep_stall);
    return 0;
}
