#include "ui/document/document_commands.h"

#include <algorithm>
#include <cmath>

namespace corvale {

double wrap_degrees(double angle) {
    double r = std::fmod(angle, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

SnapshotCommand::SnapshotCommand(ProjectDocument* document, const QString& text, unsigned parts, Project before,
                                 Project after)
    : document_(document), parts_(parts), before_(std::move(before)), after_(std::move(after)) {
    setText(text);
}

void SnapshotCommand::redo() {
    document_->project_for_command() = after_;
    document_->notify_changed(parts_);
}

void SnapshotCommand::undo() {
    document_->project_for_command() = before_;
    document_->notify_changed(parts_);
}

MoveComponentsCommand::MoveComponentsCommand(ProjectDocument* document, std::vector<Move> moves)
    : document_(document), moves_(std::move(moves)) {
    setText(moves_.size() == 1 ? "Move component" : "Move components");
}

void MoveComponentsCommand::redo() { apply(true); }
void MoveComponentsCommand::undo() { apply(false); }

void MoveComponentsCommand::apply(bool forward) {
    Project& project = document_->project_for_command();
    for (const Move& move : moves_) {
        for (Component& c : project.components) {
            if (c.id != move.component_id) continue;
            const QPointF p = forward ? move.to : move.from;
            c.x = p.x();
            c.y = p.y();
        }
    }
    document_->notify_changed(Change::Geometry);
}

RotateComponentsCommand::RotateComponentsCommand(ProjectDocument* document,
                                                 const std::vector<std::string>& component_ids, double degrees)
    : document_(document) {
    setText("Rotate components");
    for (const std::string& id : component_ids) {
        const Component& c = document->project().component(id);
        before_.emplace_back(id, c.rotation);
        after_.emplace_back(id, wrap_degrees(c.rotation + degrees));
    }
}

void RotateComponentsCommand::redo() { apply(after_); }
void RotateComponentsCommand::undo() { apply(before_); }

void RotateComponentsCommand::apply(const Angles& angles) {
    Project& project = document_->project_for_command();
    for (const auto& [id, angle] : angles) {
        for (Component& c : project.components)
            if (c.id == id) c.rotation = angle;
    }
    document_->notify_changed(Change::Geometry);
}

}  // namespace corvale
