/*
 * Writes the held solution onto the diagram's items as hover tips and, if the user wants them, as
 * captions on the streams. Both a new result and a toggle of the menu action lead to the same
 * refresh(), which sets every item again. Taking figures off is thus the same pass with empty
 * texts, and no separate clearing step exists.
 */
#include "ui/shell/sheet_results.h"

#include <QAction>
#include <cmath>

#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/solve_controller.h"

namespace corvale::shell {
namespace {

// Six significant digits: 101.325 stays as it is, and 1234567 becomes "1.23457e+06".
QString g(double v) { return QString::number(v, 'g', 6); }

// The P, T and h lines of a stream, as the command line's render prints them.
QStringList caption_of(const StateResult& s) {
    return {QString("P %1 kPa").arg(g(s.P_kPa)), QString::fromUtf8("T %1 \u00b0C").arg(g(s.T_C)),
            QString("h %1 kJ/kg").arg(g(s.h_kJ_kg))};
}

// Starts from the caption lines, so the tip and the badge of a stream always agree.
QString tip_of(const StateResult& s) {
    QStringList lines = caption_of(s);
    lines << QString::fromUtf8("m\u0307 %1 kg/s").arg(g(s.mdot_kg_s));
    // Tests whether a quality is present, not its value: a quality of 0 prints "quality 0", and
    // only a missing one falls back to the phase.
    lines << (s.x ? QString("quality %1").arg(g(*s.x)) : QString("phase: %1").arg(QString::fromStdString(s.phase)));
    return lines.join('\n');
}

}  // namespace

SheetResults::SheetResults(SolveController* solve, diagram::DiagramEditor* canvas, QAction* values_on_sheet,
                           QObject* parent)
    : QObject(parent), solve_(solve), canvas_(canvas), values_on_sheet_(values_on_sheet) {
    connect(solve_, &SolveController::result_changed, this, &SheetResults::refresh);
    connect(values_on_sheet_, &QAction::toggled, this, &SheetResults::refresh);
}

void SheetResults::refresh() {
    // Figures of a failed solve are where the solver stopped, not answers:
    // they stay in the greyed tables and never reach the sheet.
    const SolveResult* result = solve_->has_solution() ? &*solve_->result() : nullptr;
    // Only the captions depend on the action; the hover tips appear whenever there is a solution.
    const bool captions = result != nullptr && values_on_sheet_->isChecked();
    bool badges_changed = false;
    for (const auto& [id, item] : canvas_->connection_items()) {
        const StateResult* state = result != nullptr && result->states.contains(id) ? &result->states.at(id) : nullptr;
        item->set_result_tip(state != nullptr ? tip_of(*state) : QString());
        const QStringList caption = captions && state != nullptr ? caption_of(*state) : QStringList();
        // Comparing first means that a refresh which alters no caption does not trigger a new wire
        // layout.
        if (caption != item->caption()) {
            item->set_caption(caption);
            badges_changed = true;
        }
    }
    for (const auto& [id, item] : canvas_->component_items()) {
        QString tip;
        if (result != nullptr && result->components.contains(id)) {
            const ComponentResult& r = result->components.at(id);
            QStringList lines{QString::fromStdString(r.name)};
            // Zero figures are left out, so a device with heat 0 and work 12.5 shows its name and
            // "W 12.5 kW" only. A NaN fails the comparison too and is dropped.
            if (std::abs(r.heat_kW) > 0.0) lines << QString("Q %1 kW").arg(g(r.heat_kW));
            if (std::abs(r.work_kW) > 0.0) lines << QString("W %1 kW").arg(g(r.work_kW));
            if (std::abs(r.pressure_drop_kPa) > 0.0) lines << QString::fromUtf8("\u0394P %1 kPa").arg(g(r.pressure_drop_kPa));
            tip = lines.join('\n');
        }
        item->setToolTip(tip);
    }
    // Badges of another size need their wires laid again.
    if (badges_changed) canvas_->request_reroute();
}

}  // namespace corvale::shell
