/*
 * Implements undoable edits of a project document. One command stores the difference between two
 * whole project states, while the other two store old and new positions or angles by component id.
 * In all three, redo and undo lead to a single apply, which edits the document's project in place
 * and then notifies the document. The stored data fits just the state on the other side of the
 * change, so commands have to be undone and redone in strict stack order.
 */
#include "ui/document/document_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvale {

// fmod keeps the sign of its first argument, so negative remainders are lifted by a full turn: 450
// gives 90, and -90 gives 270.
double wrap_degrees(double angle) {
    double r = std::fmod(angle, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

namespace {

// Strips the common head and tail and keeps the middle as one span. [A, B, C, D] to [A, X, C, D]
// has prefix 1 and suffix 2, so begin is 1, before is [B] and after is [X]. Two distant changes
// yield one span that includes the unchanged elements between them; equal lists leave both sides
// empty.
template <class T>
ProjectChangeCommand::Span<T> changed_span(const std::vector<T>& before, const std::vector<T>& after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    // The suffix may not reach into the prefix. For [A, A] to [A] the prefix already uses the
    // single A, so the suffix stays 0 and the span removes one A at index 1; counting it twice
    // would make the ranges below cross.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    ProjectChangeCommand::Span<T> span;
    span.begin = prefix;
    span.before.assign(before.begin() + static_cast<std::ptrdiff_t>(prefix),
                       before.end() - static_cast<std::ptrdiff_t>(suffix));
    span.after.assign(after.begin() + static_cast<std::ptrdiff_t>(prefix),
                      after.end() - static_cast<std::ptrdiff_t>(suffix));
    return span;
}

// The list must hold exactly the `from` elements at span.begin; this is not checked. The same
// begin works both ways because everything before it is common to both states.
template <class T>
void apply_span(std::vector<T>& list, const ProjectChangeCommand::Span<T>& span, bool forward) {
    if (span.empty()) return;
    const std::vector<T>& from = forward ? span.before : span.after;
    const std::vector<T>& to = forward ? span.after : span.before;
    const auto first = list.begin() + static_cast<std::ptrdiff_t>(span.begin);
    list.erase(first, first + static_cast<std::ptrdiff_t>(from.size()));
    // The position is computed afresh because erase invalidated `first`.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(span.begin), to.begin(), to.end());
}

// An empty result means the field is unchanged, and apply then leaves it alone.
template <class T>
std::optional<std::pair<T, T>> changed_value(const T& before, const T& after) {
    if (before == after) return std::nullopt;
    return std::make_pair(before, after);
}

bool has_loop(const Project& project, const std::string& id) {
    return std::any_of(project.loops.begin(), project.loops.end(), [&](const Loop& l) { return l.id == id; });
}

}  // namespace

ProjectChangeCommand::ProjectChangeCommand(ProjectDocument* document, const QString& text, unsigned parts)
    : document_(document), parts_(parts) {
    setText(text);
}

// Returns null when nothing but the active loop differs, so merely switching loops makes no undo
// step. Otherwise the caller owns the returned command.
ProjectChangeCommand* ProjectChangeCommand::make(ProjectDocument* document, const QString& text, unsigned parts,
                                                 const Project& before, const Project& after) {
    auto command = std::unique_ptr<ProjectChangeCommand>(new ProjectChangeCommand(document, text, parts));
    command->components_ = changed_span(before.components, after.components);
    command->connections_ = changed_span(before.connections, after.connections);
    command->loops_ = changed_span(before.loops, after.loops);
    command->title_ = changed_value(before.title, after.title);
    command->notes_ = changed_value(before.notes, after.notes);
    command->metadata_ = changed_value(before.metadata, after.metadata);
    if (command->components_.empty() && command->connections_.empty() && command->loops_.empty() &&
        !command->title_ && !command->notes_ && !command->metadata_)
        return nullptr;
    command->active_before_ = before.active_loop_id;
    command->active_after_ = after.active_loop_id;
    return command.release();
}

void ProjectChangeCommand::redo() { apply(true); }
void ProjectChangeCommand::undo() { apply(false); }

void ProjectChangeCommand::apply(bool forward) {
    Project& project = document_->project_for_command();
    // This has to be a copy: active_loop_id is overwritten below, and the final comparison needs
    // the old value.
    const std::string current = project.active_loop_id;
    // The lists are restored before the active loop is chosen, since has_loop must see the loops
    // as they will be.
    apply_span(project.components, components_, forward);
    apply_span(project.connections, connections_, forward);
    apply_span(project.loops, loops_, forward);
    if (title_) project.title = forward ? title_->second : title_->first;
    if (notes_) project.notes = forward ? notes_->second : notes_->first;
    if (metadata_) project.metadata = forward ? metadata_->second : metadata_->first;

    // The first redo activates the recorded loop; later runs keep the user's current loop if it
    // still exists. Say a command adds L2 and activates it. Undo removes L2, so the recorded L1
    // becomes active; a second redo then stays on L1. The last fallback relies on the project
    // having at least one loop.
    const std::string& recorded = forward ? active_after_ : active_before_;
    std::string active;
    if (first_redo_ && forward)
        active = recorded;
    else if (has_loop(project, current))
        active = current;
    else if (has_loop(project, recorded))
        active = recorded;
    else
        active = project.loops.front().id;
    first_redo_ = false;
    // Set before notifying, so that listeners never find an active id whose loop was just removed.
    project.active_loop_id = active;
    document_->notify_changed(parts_);
    if (active != current) document_->notify_active_loop_changed();
}

MoveComponentsCommand::MoveComponentsCommand(ProjectDocument* document, std::vector<Move> moves)
    : document_(document), moves_(std::move(moves)) {
    // Reads the member because the parameter has been moved from.
    setText(moves_.size() == 1 ? "Move component" : "Move components");
}

void MoveComponentsCommand::redo() { apply(true); }
void MoveComponentsCommand::undo() { apply(false); }

// Components are found by id on each run, as other commands may have reordered or reallocated the
// list. An id that is not found is skipped.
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

// Stores absolute angles read at construction, so undo restores the exact old value instead of
// subtracting. Turning 350 by 90 stores 80, and undo puts back 350.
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
    // Sent once after the whole group has turned, not per component.
    document_->notify_changed(Change::Geometry);
}

}  // namespace corvale
