#include "ui/document/project_document.h"

#include <utility>

#include "ui/document/document_commands.h"

namespace corvale {
ProjectDocument::ProjectDocument(Project project, QObject* parent) : QObject(parent), project_(std::move(project)) {
    history_.setUndoLimit(UNDO_LIMIT);
    connect(&history_, &QUndoStack::cleanChanged, this, [this](bool clean) { emit dirty_changed(!clean); });
}

ProjectDocument::~ProjectDocument() {
    // Emptying the history on the way out is no change anyone should see.
    history_.blockSignals(true);
}

void ProjectDocument::reset(Project project, std::optional<std::filesystem::path> path, bool dirty) {
    const bool was_dirty = is_dirty();
    // Clearing the stack emits cleanChanged(true) on its own; report the
    // final state once instead.
    const QSignalBlocker quiet(history_);
    history_.clear();
    project_ = std::move(project);
    ++generation_;
    const bool path_changed = path != file_path_;
    file_path_ = std::move(path);
    // An empty stack keeps its clean mark through clear(): set it explicitly,
    // so that a project replacing recovered (dirty) work starts clean.
    if (dirty)
        history_.resetClean();
    else
        history_.setClean();
    emit project_reset();
    if (path_changed) emit file_path_changed();
    if (was_dirty != is_dirty()) emit dirty_changed(is_dirty());
}

void ProjectDocument::set_file_path(std::optional<std::filesystem::path> path) {
    if (path == file_path_) return;
    file_path_ = std::move(path);
    emit file_path_changed();
}

bool ProjectDocument::edit(const QString& text, unsigned parts, const std::function<void(Project&)>& change) {
    Project after = project_;
    change(after);
    QUndoCommand* command = ProjectChangeCommand::make(this, text, parts, project_, after);
    if (command == nullptr) {
        set_active_loop(after.active_loop_id);
        return false;
    }
    history_.push(command);
    return true;
}

void ProjectDocument::set_active_loop(const std::string& loop_id) {
    if (project_.active_loop_id == loop_id) return;
    project_.active_loop_id = loop_id;
    emit active_loop_changed();
}

void ProjectDocument::notify_changed(unsigned parts) {
    if (Change::affects_solve(parts)) ++generation_;
    emit changed(parts);
}

}  // namespace corvale
