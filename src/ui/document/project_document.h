#pragma once
// ProjectDocument: the one open project of a window and everything that says
// what state it is in: its file path, its edit history and the model
// generation. The canvas, the side panels, the results and autosave are views
// over it; none of them changes the project directly.
//
// Every user edit is one command on `undo_stack()`. The stack's clean state
// is the dirty flag: a save marks the current state clean, and undoing back
// to it makes the document clean again. Replacing the whole project (new,
// open, example, recovery) empties the history.
//
// Signals (all on the thread that owns the document, the interface thread):
//   project_reset()          the project object was replaced; rebuild views.
//   changed(parts)           an edit, undo or redo changed `parts` (Change bits).
//   dirty_changed(dirty)     the dirty flag flipped.
//   file_path_changed()      the path the project is saved to changed.
//   active_loop_changed()    the active loop was switched (not an edit).

#include <QObject>
#include <QUndoStack>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/model/project.h"

namespace corvale {

// What an edit touched, as bits of `changed(parts)`.
namespace Change {
inline constexpr unsigned Components = 1u << 0;   // components added or removed
inline constexpr unsigned Connections = 1u << 1;  // streams added, removed, renamed or constrained
inline constexpr unsigned Geometry = 1u << 2;     // positions and rotations only
inline constexpr unsigned Content = 1u << 3;      // component names and inputs
inline constexpr unsigned Loops = 1u << 4;        // loops added, removed or edited
inline constexpr unsigned Settings = 1u << 5;     // project title and notes
inline constexpr unsigned All = 0x3f;
// A change that can alter a solve's answer: everything but moves and rotations.
inline constexpr bool affects_solve(unsigned parts) { return (parts & ~Geometry) != 0; }
}  // namespace Change

class ProjectDocument final : public QObject {
    Q_OBJECT
public:
    // Most steps kept in the history; older steps are dropped.
    static constexpr int UNDO_LIMIT = 200;

    explicit ProjectDocument(Project project = Project{}, QObject* parent = nullptr);
    ~ProjectDocument() override;

    const Project& project() const { return project_; }
    const std::optional<std::filesystem::path>& file_path() const { return file_path_; }
    QUndoStack* undo_stack() { return &history_; }
    const QUndoStack* undo_stack() const { return &history_; }
    bool is_dirty() const { return !history_.isClean(); }
    // Grows by one with every change that can alter a solve, and with every
    // reset; a result computed for an older generation is stale.
    long long generation() const { return generation_; }

    // Replaces the project and its path, empties the history and emits
    // project_reset(). The document is clean afterwards unless `dirty`
    // (recovered work that was never saved under this state).
    void reset(Project project, std::optional<std::filesystem::path> path = std::nullopt, bool dirty = false);
    void set_file_path(std::optional<std::filesystem::path> path);
    // The current state is what is on disk (after a successful save).
    void mark_clean() { history_.setClean(); }

    // One user edit: `change` is applied to a copy of the project, and what
    // it changed becomes one undoable step named `text` (the history keeps
    // only the changed parts). `parts` says what the edit touches. An edit
    // that throws changes nothing and the exception propagates; an edit that
    // leaves the project as it was pushes nothing and returns false (one that
    // only switches the active loop switches it, as set_active_loop does).
    bool edit(const QString& text, unsigned parts, const std::function<void(Project&)>& change);
    // Pushes a ready-made command (it runs redo once).
    void push(QUndoCommand* command) { history_.push(command); }

    // Switches the active loop. Not an edit: it neither joins the history nor
    // makes the document dirty, though the file records it. Undo and redo
    // keep the active loop while it exists.
    void set_active_loop(const std::string& loop_id);

    // For commands only: the project to change, and the notification that
    // must follow every change they make.
    Project& project_for_command() { return project_; }
    void notify_changed(unsigned parts);
    void notify_active_loop_changed() { emit active_loop_changed(); }

signals:
    void project_reset();
    void changed(unsigned parts);
    void dirty_changed(bool dirty);
    void file_path_changed();
    void active_loop_changed();

private:
    Project project_;
    std::optional<std::filesystem::path> file_path_;
    QUndoStack history_;
    long long generation_ = 0;
};

}  // namespace corvale
