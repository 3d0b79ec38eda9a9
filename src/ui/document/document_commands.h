#pragma once
// The undoable edits of a ProjectDocument. Commands change the project and
// notify the document; views follow the document's signals and never get
// touched by a command.

#include <QPointF>
#include <optional>
#include <QUndoCommand>
#include <string>
#include <utility>
#include <vector>

#include "ui/document/project_document.h"

namespace corvale {

// One general edit (ProjectDocument::edit: a connect, an add, a delete, an
// applied panel), kept as what it changed rather than as two copies of the
// project: for each list (components, connections, loops) the one stretch
// that differs, and the title, notes and metadata only when they changed.
// Its memory is proportional to the change.
//
// The active loop is not part of the history. The first redo (the edit
// itself) makes the edit's active loop active (adding a loop activates it);
// later undos and redos keep the loop the user has active when it still
// exists, and otherwise fall back to the one active at that point of the
// history, or the first loop.
class ProjectChangeCommand final : public QUndoCommand {
public:
    // Null when `after` equals `before` in everything the history keeps.
    static ProjectChangeCommand* make(ProjectDocument* document, const QString& text, unsigned parts,
                                      const Project& before, const Project& after);
    void redo() override;
    void undo() override;

    // The stretch [begin, begin + before.size()) of a list became `after`.
    template <class T>
    struct Span {
        std::size_t begin = 0;
        std::vector<T> before;
        std::vector<T> after;
        bool empty() const { return before.empty() && after.empty(); }
    };

private:
    ProjectChangeCommand(ProjectDocument* document, const QString& text, unsigned parts);
    void apply(bool forward);

    ProjectDocument* document_;
    unsigned parts_;
    bool first_redo_ = true;
    Span<Component> components_;
    Span<Connection> connections_;
    Span<Loop> loops_;
    std::optional<std::pair<std::string, std::string>> title_;  // before, after
    std::optional<std::pair<std::string, std::string>> notes_;
    std::optional<std::pair<Value, Value>> metadata_;
    std::string active_before_;
    std::string active_after_;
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
