// What one-field edits cost on a large plant: the main window shows a grid
// of `--components` devices wired in a chain, one pump is selected, and its
// outlet pressure is applied `--edits` times through the Properties tab, as
// a user pressing Apply would. Each edit is timed on the interface thread
// (the Apply plus the events it leaves queued), and the heap in use is read
// before the first and after the last edit: its growth is what the undo
// history keeps. Prints one JSON line.
//
// Usage: corvale_edit_history_probe [--components N] [--edits N]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

#include "ui/diagram/diagram_editor.h"
#include "ui/shell/main_window.h"
#include "ui/shell/properties_panel.h"

namespace {

corvale::Project grid_plant(int count) {
    corvale::Project p;
    const char* kinds[] = {"Pump", "Heater", "Turbine", "Cooler"};
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(p.add_component(kinds[i % 4], 260.0 * (i % 20), 220.0 * (i / 20)).id);
    for (int i = 0; i + 1 < count; ++i) p.add_connection(ids[i], 0, ids[i + 1], 0);
    return p;
}

double heap_mib() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int components = 300;
    int edits = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--components") == 0) components = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--edits") == 0) edits = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    using namespace corvale;

    shell::MainWindow window(grid_plant(components));
    window.resize(1600, 1000);
    window.show();
    QCoreApplication::processEvents();
    diagram::DiagramEditor* canvas = window.canvas();
    const std::string pump = canvas->project().components.front().id;
    canvas->component_items().find(pump)->setSelected(true);
    QCoreApplication::processEvents();
    shell::PropertiesPanel* panel = window.properties_panel();

    const double heap_before = heap_mib();
    std::vector<double> times;
    for (int i = 0; i < edits; ++i) {
        auto* field = qobject_cast<QLineEdit*>(panel->property_editors().at("P_out_kPa"));
        field->setText(QString::number(1000 + i));
        QElapsedTimer timer;
        timer.start();
        panel->apply_component_properties();
        QCoreApplication::processEvents();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double heap_after = heap_mib();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("{\"components\": %d, \"edits\": %d, \"median_edit_ms\": %.3f, \"max_edit_ms\": %.3f, "
                "\"history_heap_MiB\": %.2f, \"undo_steps\": %d}\n",
                components, edits, sorted[sorted.size() / 2], sorted.back(), heap_after - heap_before,
                window.document()->undo_stack()->count());
    return 0;
}
