#pragma once
// The undoable edits of a ProjectDocument. Commands change the project and
// notify the document; views follow the document's signals and never get
// touched by a command.

#include <QPointF>
#include <QUndoCommand>
#include <string>
#include <utility>
#include <vector>

#include "ui/document/project_document.h"

namespace corvale {

// Replaces the whole project with `after` on redo and `before` on undo. The
// general form of an edit (ProjectDocument::edit): a connect, an add, a
// delete, an applied panel.
class SnapshotCommand final : public QUndoCommand {
public:
    SnapshotCommand(ProjectDocument* document, const QString& text, unsigned parts, Project before, Project after);
    void redo() override;
    void undo() override;

private:
    ProjectDocument* document_;
    unsigned parts_;
    Project before_;
    Project after_;
};

// Moves components: one drag of any number of components is one step.
class MoveComponentsCommand final : public QUndoCommand {
public:
    struct Move {
        std::string component_id;
        QPointF from;
        QPointF to;
    };
    MoveComponentsCommand(ProjectDocument* document, std::vector<Move> moves);
    void redo() override;
    void undo() override;
    const std::vector<Move>& moves() const { return moves_; }

private:
    void apply(bool forward);

    ProjectDocument* document_;
    std::vector<Move> moves_;
};

// "Rotate components": each component's rotation becomes (old + degrees)
// modulo 360 in [0, 360); undo restores the old angles.
class RotateComponentsCommand final : public QUndoCommand {
public:
    RotateComponentsCommand(ProjectDocument* document, const std::vector<std::string>& component_ids, double degrees);
    void redo() override;
    void undo() override;

    using Angles = std::vector<std::pair<std::string, double>>;  // component id -> degrees
    const Angles& before() const { return before_; }
    const Angles& after() const { return after_; }

private:
    void apply(const Angles& angles);

    ProjectDocument* document_;
    Angles before_;
    Angles after_;
};

// `angle` modulo 360 in [0, 360), also for negative angles.
double wrap_degrees(double angle);

}  // namespace corvale
