#pragma once
// SheetResults: the held solve result shown on the sheet. Hovering a stream
// shows its pressure, temperature, enthalpy, mass flow and quality or phase;
// hovering a device shows its heat and work. With View > Values on Sheet the
// streams' badges carry the same P, T and h lines that
// `corvale render --values` prints. A result that is dropped (an edit, a
// new project) takes its figures off the sheet.

#include <QObject>

class QAction;

namespace corvale::diagram {
class DiagramEditor;
}

namespace corvale::shell {

class SolveController;

class SheetResults final : public QObject {
    Q_OBJECT
public:
    SheetResults(SolveController* solve, diagram::DiagramEditor* canvas, QAction* values_on_sheet, QObject* parent);

    // Puts the held result's figures on the items (or takes them off).
    void refresh();

private:
    SolveController* solve_;
    diagram::DiagramEditor* canvas_;
    QAction* values_on_sheet_;
};

}  // namespace corvale::shell
