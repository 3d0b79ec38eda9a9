#pragma once
// The two undoable diagram edits. Commands change the model through the
// owner and let the owner bring the scene in line; they never edit items as
// the source of truth. Pushing a command onto a QUndoStack runs redo once.

#include <QUndoCommand>
#include <string>
#include <utility>
#include <vector>

#include "ui/diagram/diagram_owner.h"

namespace corvale::diagram {

// "Connect stream": made right after Project::add_connection has added the
// connection. The first redo only refreshes; later redos append the same
// stream (same id, name, constraints) at the end of the connection list,
// so its automatic state name may change. Undo removes it. Both then
// renumber the states, re-sync the connection items and notify the owner
// that the model changed.
class ConnectCommand final : public QUndoCommand {
public:
    ConnectCommand(DiagramOwner* owner, Connection connection);
    void redo() override;
    void undo() override;
    const Connection& connection() const { return connection_; }

private:
    void refresh();

    DiagramOwner* owner_;
    Connection connection_;  // the stream as last seen in the model
    bool first_ = true;
};

// "Rotate components": sets each item's rotation to (before + degrees)
// modulo 360 in [0, 360) on redo, back to `before` on undo; then re-routes
// every wire and marks the owner dirty (a rotation keeps the solve result).
class RotateCommand final : public QUndoCommand {
public:
    RotateCommand(DiagramOwner* owner, const std::vector<ComponentItem*>& items, double degrees);
    void redo() override;
    void undo() override;

    using Angles = std::vector<std::pair<std::string, double>>;  // component id -> degrees, item order
    const Angles& before() const { return before_; }
    const Angles& after() const { return after_; }

private:
    void apply(const Angles& angles);

    DiagramOwner* owner_;
    Angles before_;
    Angles after_;
};

// (angle + step) modulo 360, in [0, 360) also for negative steps.
double wrap_degrees(double angle);

}  // namespace corvale::diagram
