// How responsive the canvas stays while a component is dragged: the main
// window shows the 50-component random plant of the canvas benchmarks, a
// script presses the mouse on one component, moves it in 4-pixel steps every
// 8 ms (a quick hand) and releases it, then waits for the wires to settle.
// A 1 ms precise timer records how late the event loop serves it (the
// longest interface-thread stall, overall and from the first move on: the
// press also selects the component and fills the property panel), and each
// mouse event's own handling time is timed too. Prints one JSON line.
//
// Usage: corvale_drag_stall_probe [--components N] [--steps N]
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "../ui/generated_plants.h"
#include "ui/diagram/component_item.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"
#include "ui/shell/main_window.h"

namespace {

struct Stalls {
    double tick_ms = 0.0;    // longest lateness of the 1 ms timer
    int tick_step = -1;      // drag step during which it ended (0: the press)
    double moving_ms = 0.0;  // the same from the first move on (without the press)
    double event_ms = 0.0;  // longest handling of one mouse event
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int components = 50;
    int steps = 150;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--components") == 0) components = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--steps") == 0) steps = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    using namespace corvale;

    shell::MainWindow window(bench::random_plant(components));
    window.resize(1600, 1000);
    window.show();
    QCoreApplication::processEvents();
    diagram::SystemView* view = window.view();
    diagram::DiagramEditor* canvas = window.canvas();

    // The component with the most streams is dragged.
    std::string dragged;
    int most = -1;
    for (const auto& [id, item] : canvas->component_items()) {
        int n = 0;
        for (const Connection& c : canvas->project().connections)
            n += (c.from_component == id) + (c.to_component == id);
        if (n > most) {
            most = n;
            dragged = id;
        }
    }
    diagram::ComponentItem* item = canvas->component_items().find(dragged);
    view->centerOn(item);
    QCoreApplication::processEvents();
    QWidget* viewport = view->viewport();
    // A point on the body away from the ports.
    const QPoint grip = view->mapFromScene(item->mapToScene(QPointF(0.0, -20.0)));
    const QPointF start_pos = item->pos();

    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    // One full repaint of the canvas, for scale: every drag step pays it.
    const qint64 paint_start = clock.nsecsElapsed();
    viewport->repaint();
    const double paint_ms = (clock.nsecsElapsed() - paint_start) / 1e6;
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        const qint64 t0 = clock.nsecsElapsed();
        QApplication::sendEvent(viewport, &event);
        stalls.event_ms = std::max(stalls.event_ms, (clock.nsecsElapsed() - t0) / 1e6);
    };

    int step = 0;
    qint64 expected = clock.elapsed() + 1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (step > 0) stalls.moving_ms = std::max(stalls.moving_ms, static_cast<double>(now - expected));
        if (static_cast<double>(now - expected) > stalls.tick_ms) {
            stalls.tick_ms = static_cast<double>(now - expected);
            stalls.tick_step = step;
        }
        expected = now + 1;
    });
    tick.start();

    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    int moved = 0;
    QPoint at = grip;
    QPointF last_pos = item->pos();
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(8);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (step == steps) {
            mover.stop();
            send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            QTimer::singleShot(400, &app, &QCoreApplication::quit);
            return;
        }
        // Out to the right and down, then back: a loop of the hand.
        const int phase = (step * 4 / steps) % 4;
        at += phase == 0 ? QPoint(4, 0) : phase == 1 ? QPoint(0, 4) : phase == 2 ? QPoint(-4, 0) : QPoint(0, -4);
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        if (item->pos() != last_pos) ++moved;
        last_pos = item->pos();
        ++step;
    });
    mover.start();
    const qint64 began = clock.elapsed();
    app.exec();
    const double seconds = (clock.elapsed() - began) / 1000.0;
    std::printf("{\"components\": %d, \"wires\": %zu, \"dragged_wires\": %d, \"mouse_moves\": %d, "
                "\"moves_applied\": %d, \"moved_by\": [%.0f, %.0f], \"seconds\": %.3f, "
                "\"longest_stall_ms\": %.1f, \"longest_stall_at_step\": %d, \"longest_stall_while_moving_ms\": %.1f, \"longest_mouse_event_ms\": %.1f, \"canvas_repaint_ms\": %.1f}\n",
                components, canvas->connection_items().size(), most, steps, moved, item->pos().x() - start_pos.x(),
                item->pos().y() - start_pos.y(), seconds, stalls.tick_ms, stalls.tick_step, stalls.moving_ms, stalls.event_ms, paint_ms);
    return 0;
}
