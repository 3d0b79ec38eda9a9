#include "ui/document/project_document.h"

#include <utility>

#include "ui/document/document_commands.h"

namespace corvale {
namespace {

bool same_project(const Project& a, const Project& b) {
    return a.title == b.title && a.notes == b.notes && a.components == b.components &&
           a.connections == b.connections && a.loops == b.loops && a.active_loop_id == b.active_loop_id &&
           a.metadata == b.metadata;
}

}  // namespace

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
    if (dirty) history_.resetClean();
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
    if (same_project(after, project_)) return false;
    history_.push(new SnapshotCommand(this, text, parts, project_, std::move(after)));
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
