/*
 * Carries out the undoable edits that connect a stream and turn components. Each command stores
 * what it needs to go both ways, changes the model through the owner and then has the owner update
 * the wires. Undoing a stream and turning components find their targets by id at that moment, as
 * list entries and items may have been replaced since.
 */
#include "ui/diagram/diagram_commands.h"

#include <algorithm>
#include <cmath>

#include "ui/diagram/component_item.h"

namespace corvale::diagram {

double wrap_degrees(double angle) {
    // fmod keeps the sign of the angle, hence the shift: -90 gives 270, while 450 gives 90.
    double r = std::fmod(angle, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

ConnectCommand::ConnectCommand(DiagramOwner* owner, Connection connection)
    : owner_(owner), connection_(std::move(connection)) {
    setText("Connect stream");
}

void ConnectCommand::redo() {
    if (!first_) owner_->project().connections.push_back(connection_);
    refresh();
    first_ = false;
}

void ConnectCommand::undo() {
    auto& list = owner_->project().connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.id == connection_.id; });
    if (it != list.end()) {
        connection_ = *it;  // keep edits made since (constraints, a user's name)
        list.erase(it);
    }
    refresh();
}

void ConnectCommand::refresh() {
    // Renumbering goes first, so the items and the owner meet the new state names.
    owner_->project().renumber_states();
    owner_->sync_connection_items();
    owner_->on_model_changed();
}

RotateCommand::RotateCommand(DiagramOwner* owner, const std::vector<ComponentItem*>& items, double degrees)
    : owner_(owner) {
    setText("Rotate components");
    for (ComponentItem* item : items) {
        const double angle = item->component().rotation;
        before_.emplace_back(item->component_id(), angle);
        after_.emplace_back(item->component_id(), wrap_degrees(angle + degrees));
    }
}

void RotateCommand::redo() { apply(after_); }
void RotateCommand::undo() { apply(before_); }

void RotateCommand::apply(const Angles& angles) {
    for (const auto& [id, angle] : angles) {
        ComponentItem* item = owner_->component_items().find(id);
        // The item may have gone since the command was made; the others still turn.
        if (item == nullptr) continue;
        item->component().rotation = angle;
        item->setRotation(angle);
        item->update();
    }
    owner_->reroute_connections();
    owner_->mark_dirty();
}

}  // namespace corvale::diagram
