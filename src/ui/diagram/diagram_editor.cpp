/*
 * Keeps the component and wire items of the scene in step with a project document and turns user
 * actions into document edits. The document's signals lead back to render_scene or sync_items, so
 * items follow the model; during a drag they run ahead of it until drag_finished records the move.
 * Wires are laid out at once or by a worker thread that gets plain copies of the geometry.
 * generation_ ties the two threads together: each new pass or drag step raises it, and a result
 * carrying an older number is dropped.
 */
#include "ui/diagram/diagram_editor.h"

#include <QGraphicsView>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <set>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "ui/diagram/scene.h"
#include "ui/document/document_commands.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // keeps std::min and std::max usable
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace corvale::diagram {

namespace {

// Lets the calling thread (the routing worker) yield to the interface
// thread when both want a core: the interface's own work during a drag must
// come first. The worker is started by the interface thread, so it starts at
// that thread's priority and goes below it from there, wherever that is (a
// program started with `nice` keeps its workers below its interface).
void lower_this_thread_priority() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // On Linux a thread's nice value is its own; a new thread starts with
    // that of the thread that made it. 19 is the lowest priority there is.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // -1 is a valid nice value as well as the error return of getpriority, so failure shows in
    // errno alone, which must be cleared first.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    // A nice value of 0 becomes 10; 15 would become 25 and is held at 19. If the read failed, the
    // priority is left alone.
    if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(current + 10, 19));
#endif
}

}  // namespace

// Works on a document it does not own, so own_document_ stays null.
DiagramEditor::DiagramEditor(ProjectDocument* document, QObject* parent)
    : QObject(parent), document_(document), scene_(new SystemScene(this)) {
    init();
}

// Wraps the project in a document of its own. own_document_ must be initialised before document_,
// which takes its pointer.
DiagramEditor::DiagramEditor(Project project, QObject* parent)
    : QObject(parent),
      own_document_(std::make_unique<ProjectDocument>(std::move(project))),
      document_(own_document_.get()),
      scene_(new SystemScene(this)) {
    init();
}

void DiagramEditor::init() {
    // Fires once per start, so the drag steps that arrive while it runs share one full pass.
    routing_timer_.setSingleShot(true);
    routing_timer_.setInterval(ROUTING_INTERVAL_MS);
    connect(&routing_timer_, &QTimer::timeout, this, &DiagramEditor::request_reroute);
    connect(document_, &ProjectDocument::project_reset, this, &DiagramEditor::render_scene);
    connect(document_, &ProjectDocument::changed, this, &DiagramEditor::on_document_changed);
}

DiagramEditor::~DiagramEditor() {
    // A pass in flight sees that it is stale and stops at the next wire.
    ++generation_;
    if (routing_thread_ != nullptr) {
        // quit ends the thread's event loop and wait blocks until the call in progress has
        // returned; after that nothing runs on the worker and both objects can be deleted.
        routing_thread_->quit();
        routing_thread_->wait();
        delete routing_worker_;
        delete routing_thread_;
    }
    // Items call back into this object while the scene deletes them
    // (position and selection changes); drop them while we are whole.
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
}

// The scene owns the item once it is added and the map holds a plain pointer, so an item that
// leaves the scene must leave the map too.
void DiagramEditor::add_component_item(const Component& component) {
    auto* item = new ComponentItem(this, component);
    scene_->addItem(item);
    component_items_.insert(component.id, item);
}

void DiagramEditor::add_connection_item(const Connection& connection) {
    auto* item = new ConnectionItem(this, connection);
    scene_->addItem(item);
    connection_items_.insert(connection.id, item);
}

void DiagramEditor::render_scene() {
    routing_timer_.stop();
    // Reset directly instead of through clear_pending_port, since the port item that would be
    // unmarked goes with the scene below.
    pending_port_.reset();
    // The maps are emptied before the scene deletes the items, so a callback during the deletion
    // finds no dangling pointer in them.
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
    for (const Component& c : project().components)
        if (!is_decorative(c.kind)) add_component_item(c);
    for (const Connection& c : project().connections) add_connection_item(c);
    grow_sheet();
    if (background_) {
        // The new items have no route yet, so even an empty set lays each wire here and the
        // diagram is not bare until the worker answers.
        route_at_once({});
        request_reroute();
    } else {
        reroute_connections();
    }
    refresh_port_tooltips();
}

void DiagramEditor::on_document_changed(unsigned parts) {
    // An equality and not a bit test: a change of settings together with other parts still has to
    // sync.
    if (parts == Change::Settings) return;
    sync_items(parts);
}

// Updates the scene without rebuilding it, so surviving items keep their selection and route.
// Items without a model entry go first, then the maps are rebuilt, and the wires are laid last,
// when the component items have their new places.
void DiagramEditor::sync_items(unsigned parts) {
    const Project& model = project();
    // A pending outlet whose component is gone is abandoned.
    if (pending_port_) {
        const std::string& id = std::get<0>(*pending_port_);
        const bool alive = std::any_of(model.components.begin(), model.components.end(),
                                       [&](const Component& c) { return c.id == id; });
        if (!alive) pending_port_.reset();
    }

    std::set<std::string> live_components;
    for (const Component& c : model.components) live_components.insert(c.id);
    std::set<std::string> live_connections;
    for (const Connection& c : model.connections) live_connections.insert(c.id);

    bool structural = false;  // items made or removed
    // Ids are gathered first and removed afterwards, which leaves the map unchanged while it is
    // walked.
    std::vector<std::string> gone;
    for (const auto& [id, item] : connection_items_)
        if (live_connections.count(id) == 0) gone.push_back(id);
    structural = structural || !gone.empty();
    for (const std::string& id : gone) {
        ConnectionItem* item = connection_items_.find(id);
        connection_items_.erase(id);
        // removeItem hands ownership back to the caller, hence the delete.
        scene_->removeItem(item);
        delete item;
    }
    gone.clear();
    for (const auto& [id, item] : component_items_)
        if (live_components.count(id) == 0) gone.push_back(id);
    structural = structural || !gone.empty();
    for (const std::string& id : gone) {
        ComponentItem* item = component_items_.find(id);
        component_items_.erase(id);
        scene_->removeItem(item);
        delete item;
    }

    // Rebuild the maps in model order so routing and stacking follow it.
    ItemMap<ComponentItem> components;
    std::set<std::string> changed;  // moved or turned by this edit
    for (const Component& c : model.components) {
        if (is_decorative(c.kind)) continue;
        if (ComponentItem* item = component_items_.find(c.id)) {
            components.insert(c.id, item);
            if (item->sync_from_model()) changed.insert(c.id);
        } else {
            auto* made = new ComponentItem(this, c);
            scene_->addItem(made);
            components.insert(c.id, made);
            structural = true;
        }
    }
    component_items_ = std::move(components);
    ItemMap<ConnectionItem> connections;
    for (const Connection& c : model.connections) {
        if (ConnectionItem* item = connection_items_.find(c.id)) {
            connections.insert(c.id, item);
        } else {
            auto* made = new ConnectionItem(this, c);
            scene_->addItem(made);
            connections.insert(c.id, made);
            structural = true;
        }
    }
    connection_items_ = std::move(connections);
    grow_sheet();
    // An edit of inputs alone moves nothing: the wires stay as laid. Items
    // made or removed, a moved, turned or renamed component (its label is
    // an obstacle) or a changed stream (its badge) need new routes.
    if (!structural && changed.empty() && (parts & Change::Connections) == 0) return;
    if (background_) {
        // Wires at changed components are laid now, so they stay attached to their ports while the
        // worker computes the full layout.
        route_at_once(changed);
        request_reroute();
    } else {
        reroute_connections();
    }
    refresh_port_tooltips();
}

void DiagramEditor::refresh_port_tooltips() {
    for (const auto& [id, item] : component_items_) item->refresh_port_tooltips();
}

QRectF DiagramEditor::fit_rect() const {
    const QRectF r = scene_->itemsBoundingRect();
    if (r.isEmpty()) return {};
    return r.adjusted(-60.0, -60.0, 60.0, 60.0);
}

void DiagramEditor::fit_view(double max_scale) {
    const QRectF r = fit_rect();
    if (view_ == nullptr || r.isEmpty()) return;
    view_->fitInView(r, Qt::KeepAspectRatio);
    // fitInView also enlarges: a diagram 200 wide in a view 1000 wide would come out at a scale of
    // about 5. With a max_scale of 1.5 it is shown at 1.5 instead, and centred again because the
    // transform was replaced.
    if (view_->transform().m11() > max_scale) {
        view_->setTransform(QTransform::fromScale(max_scale, max_scale));
        view_->centerOn(r.center());
    }
}

// Starts from SCENE_RECT each time, so the sheet can shrink back after items move inwards but not
// below that size. Items reaching x = 3000 put the right edge at 3400, unless SCENE_RECT already
// goes further.
void DiagramEditor::grow_sheet() {
    constexpr double kMargin = 400.0;
    QRectF sheet = SCENE_RECT;
    const QRectF items = scene_->itemsBoundingRect();
    if (!items.isEmpty()) sheet = sheet.united(items.adjusted(-kMargin, -kMargin, kMargin, kMargin));
    if (scene_->sceneRect() != sheet) scene_->setSceneRect(sheet);
}

// Without a view the search for a free spot starts at the scene origin.
void DiagramEditor::add_component_at_center(const std::string& kind) {
    QPointF centre(0.0, 0.0);
    if (view_ != nullptr) centre = view_->mapToScene(view_->viewport()->rect().center());
    add_component_at(kind, free_spot_near(centre));
}

void DiagramEditor::add_component_at(const std::string& kind, QPointF scene_point) {
    // Decorative kinds are never placed; unknown kinds cannot come from the library.
    if (is_decorative(kind) || !COMPONENT_SPECS.contains(kind)) return;
    // No item is made here; that is left to sync_items, which follows the document's change
    // signal. The name is kept for the message below.
    std::string name;
    document_->edit("Add component", Change::Components, [&](Project& p) {
        name = p.add_component(kind, scene_point.x(), scene_point.y()).name;
    });
    emit status_message(QString("Added %1 to %2")
                            .arg(QString::fromStdString(name), QString::fromStdString(project().active_loop().name)),
                        3000);
}

QPointF DiagramEditor::free_spot_near(QPointF wanted) const {
    const double step = GRID_SPACING;
    // Snaps to the nearest grid point: with a step of 20, (47, -33) becomes (40, -40).
    const QPointF start(std::round(wanted.x() / step) * step, std::round(wanted.y() / step) * step);
    // A device's body and name, with a grid step of air around them.
    const QRectF footprint = BODY_LOCAL_RECT.united(LABEL_LOCAL_RECT).adjusted(-step, -step, step, step);
    const auto free = [&](QPointF at) {
        // The scene lookup gives candidates by bounding rectangle. Wires fail the cast and do not
        // block a spot; for components, the body and the name area decide.
        for (QGraphicsItem* item : scene_->items(footprint.translated(at), Qt::IntersectsItemBoundingRect)) {
            const auto* other = dynamic_cast<const ComponentItem*>(item);
            if (other == nullptr) continue;
            const QRectF taken = other->body_scene_rect().united(other->mapRectToScene(LABEL_LOCAL_RECT));
            if (taken.intersects(footprint.translated(at))) return false;
        }
        return true;
    };
    // Rings of grid points around the start, nearest ring first.
    constexpr int kRings = 60;
    for (int ring = 0; ring <= kRings; ++ring) {
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                // Skips the inside of the square, which smaller rings have covered: ring 0 is the
                // start, ring 1 its 8 neighbours, ring n has 8n points. Rows run from the top and
                // each from the left, so with start (40, -40) and a step of 20 ring 1 begins at
                // (20, -60).
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                const QPointF at = start + QPointF(dx * step, dy * step);
                if (free(at)) return at;
            }
        }
    }
    return start;  // a sheet packed this far: the middle, as before
}

void DiagramEditor::component_moved(const std::string& component_id) {
    // A pass in flight was laid out for the old position: drop it.
    ++generation_;
    for (const auto& [id, item] : connection_items_) {
        const Connection& c = item->connection();
        // Called without arguments, update_path takes no account of other wires and badges. That
        // keeps a drag step short; the full pass requested below considers them.
        if (c.from_component == component_id || c.to_component == component_id) item->update_path();
    }
    // A running timer is not restarted, so a steady drag still gets a full pass requested at each
    // interval and not just when it pauses.
    if (!routing_timer_.isActive()) routing_timer_.start();
}

// Lays the wires that have no route or end at one of the given components, each without regard to
// the others. This is a first answer, shown until the full pass replaces it.
void DiagramEditor::route_at_once(const std::set<std::string>& components) {
    for (const auto& [id, item] : connection_items_) {
        const Connection& c = item->connection();
        if (item->route_points().isEmpty() || components.count(c.from_component) != 0 ||
            components.count(c.to_component) != 0)
            item->update_path();
    }
}

// Compares where each item stands with where the model has it; a difference is a move the drag
// made. Both positions go into the command, which gives it the way back for undo.
void DiagramEditor::drag_finished() {
    std::vector<MoveComponentsCommand::Move> moves;
    for (const auto& [id, item] : component_items_) {
        const Component& c = item->component();
        const QPointF model(c.x, c.y);
        if (item->pos() != model) moves.push_back({id, model, item->pos()});
    }
    // A press and release without movement must not leave an empty step in the history.
    if (moves.empty()) return;
    document_->push(new MoveComponentsCommand(document_, std::move(moves)));
}

// Takes a snapshot of plain values on the interface thread, so a layout can run elsewhere without
// touching items.
WireLayoutInput DiagramEditor::layout_input() {
    WireLayoutInput input;
    std::map<std::string, int> index;
    for (const auto& [id, item] : component_items_) {
        // The size before the push is the index this body is about to get, 0 for the first. Labels
        // are pushed in step, so one index fits both lists.
        index.emplace(id, static_cast<int>(input.bodies.size()));
        input.bodies.push_back(item->body_obstacle_rect());
        input.labels.push_back(item->label_obstacle_rect());
    }
    auto body_index = [&](const std::string& id) {
        const auto it = index.find(id);
        return it != index.end() ? it->second : -1;
    };
    input.wires.reserve(static_cast<qsizetype>(connection_items_.size()));
    // The wires follow the order of connection_items_, in which the callers also collect their
    // ids. apply_pass pairs the two by position, so both must be taken with no change to the map
    // in between.
    for (const auto& [id, item] : connection_items_) input.wires.push_back(item->layout_request(body_index));
    return input;
}

void DiagramEditor::reroute_connections() {
    routing_timer_.stop();
    // Makes a pass still running in the worker stale, so its result cannot overwrite the one
    // applied below.
    ++generation_;
    awaited_pass_ = 0;
    QVector<std::string> ids;
    for (const auto& [id, item] : connection_items_) ids.push_back(id);
    const WireLayoutInput input = layout_input();
    apply_pass(ids, input, lay_out_wires(input));
}

void DiagramEditor::set_background_routing(bool on) {
    background_ = on;
    // Switching off keeps the thread for a later switch back on; from then on request_reroute sees
    // background_ unset and lays the wires at once.
    if (!on || routing_thread_ != nullptr) return;
    routing_thread_ = new QThread;
    routing_thread_->setObjectName("wire routing");
    // A bare QObject is enough, as it only gives queued calls a thread to run in. It has no parent
    // because moveToThread refuses objects that have one.
    routing_worker_ = new QObject;
    routing_worker_->moveToThread(routing_thread_);
    routing_thread_->start();
    // Queued so that it runs in the worker, ahead of the first pass; a direct call would lower the
    // interface thread instead.
    QMetaObject::invokeMethod(routing_worker_, [] { lower_this_thread_priority(); }, Qt::QueuedConnection);
}

void DiagramEditor::request_reroute() {
    if (!background_) {
        reroute_connections();
        return;
    }
    // This request covers what the timer was waiting for.
    routing_timer_.stop();
    // The number travels with the pass. Suppose pass 7 is running when a drag step raises
    // generation_ to 8: the check handed to lay_out_wires now reports it stale, and if it finishes
    // all the same, pass_finished drops it.
    const quint64 generation = ++generation_;
    awaited_pass_ = generation;
    QVector<std::string> ids;
    for (const auto& [id, item] : connection_items_) ids.push_back(id);
    WireLayoutInput input = layout_input();
    // The worker gets copies of plain values only and hands the result back
    // as a queued call; it never touches an item.
    QMetaObject::invokeMethod(
        routing_worker_,
        [this, generation, ids, input = std::move(input), gate = gate_] {
            if (gate) gate(generation);
            const QVector<WireGeometry> result =
                lay_out_wires(input, [this, generation] { return generation_.load() != generation; });
            // Returns to the interface thread, where items may be touched. With this object as
            // context, Qt discards the call if the editor is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, generation, ids, input, result] { pass_finished(generation, ids, input, result); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DiagramEditor::pass_finished(quint64 generation, const QVector<std::string>& ids, const WireLayoutInput& input,
                                  const QVector<WireGeometry>& result) {
    // Only the latest request counts: anything newer (an edit, a drag step,
    // a pass run at once) has made this one stale.
    if (generation != generation_.load() || generation != awaited_pass_) return;
    awaited_pass_ = 0;
    apply_pass(ids, input, result);
}

void DiagramEditor::apply_pass(const QVector<std::string>& ids, const WireLayoutInput& input,
                               const QVector<WireGeometry>& result) {
    // Results belong to wires by position, so a list of another length is not applied at all. A
    // wire removed in the meantime is passed over by the lookup.
    if (result.size() == ids.size()) {
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (ConnectionItem* item = connection_items_.find(ids[i]))
                item->apply_geometry(result[i], input.wires[i].badge_size);
    }
    // Sent even when nothing was applied.
    emit routes_applied();
}

// Returns a pointer into the project's connection list, good until that list changes; null means
// the port is free.
const Connection* DiagramEditor::occupied_port(const std::string& component_id, PortDirection direction,
                                               int index) const {
    for (const Connection& c : project().connections) {
        if (direction == PortDirection::Out && c.from_component == component_id && c.from_port == index) return &c;
        if (direction == PortDirection::In && c.to_component == component_id && c.to_port == index) return &c;
    }
    return nullptr;
}

PortItem* DiagramEditor::port_item(const std::string& component_id, PortDirection direction, int index) const {
    ComponentItem* item = component_items_.find(component_id);
    return item != nullptr ? item->port(direction, index) : nullptr;
}

void DiagramEditor::clear_pending_port() {
    if (pending_port_) {
        const auto& [id, direction, index] = *pending_port_;
        // Looked up by key because the port's item may have gone since the click.
        if (PortItem* p = port_item(id, direction, index)) p->set_pending(false);
    }
    pending_port_.reset();
}

// Builds a stream from two clicks: the first stores a free outlet, the second must hit a free
// inlet of another component. Any other second click gives up the stored outlet, so the user
// starts again. The occupied test comes first and thereby covers both clicks.
void DiagramEditor::port_clicked(const std::string& component_id, PortDirection direction, int index) {
    if (const Connection* occupied = occupied_port(component_id, direction, index)) {
        clear_pending_port();
        scene_->clearSelection();
        // Selects the stream in the way, so that delete_selected can act on it directly.
        if (ConnectionItem* item = connection_items_.find(occupied->id)) item->setSelected(true);
        emit status_message(QString("Port already connected by %1. Delete that stream first, or add a %2.")
                                .arg(QString::fromStdString(occupied->name),
                                     QString::fromStdString(kind_name(direction == PortDirection::In
                                                                                ? ComponentKind::Mixer
                                                                                : ComponentKind::Splitter))),
                            9000);
        return;
    }
    if (!pending_port_) {
        if (direction == PortDirection::In) {
            emit status_message("Start a connection from an outlet port.", 3000);
            return;
        }
        pending_port_ = PortKey{component_id, direction, index};
        if (PortItem* p = port_item(component_id, direction, index)) p->set_pending(true);
        emit status_message("Outlet selected - now click an inlet port.", 0);
        return;
    }
    // Copied first, because clear_pending_port empties pending_port_.
    const PortKey start = *pending_port_;
    clear_pending_port();
    if (direction == PortDirection::Out) {
        emit status_message("Connections must end on an inlet port.", 3000);
        return;
    }
    if (std::get<0>(start) == component_id) {
        emit status_message("Cannot connect a component to itself.", 3000);
        return;
    }
    std::string made_id;
    try {
        document_->edit("Connect stream", Change::Connections, [&](Project& p) {
            made_id = p.add_connection(std::get<0>(start), std::get<2>(start), component_id, index).id;
        });
    } catch (const InvalidValueError& e) {
        // Cross-loop streams; an occupied port cannot get here (both ends
        // were checked above) but would be reported the same way.
        emit status_message(QString::fromStdString(e.what()), 6000);
        return;
    }
    emit status_message(QString("Connected: %1").arg(QString::fromStdString(project().connection(made_id).name)), 3000);
}

void DiagramEditor::rotate_selected(double degrees) {
    std::vector<std::string> selected;
    for (const auto& [id, item] : component_items_)
        if (item->isSelected()) selected.push_back(id);
    if (selected.empty()) return;
    // The command gets ids and not item pointers, since undo and redo can remove and remake items.
    document_->push(new RotateComponentsCommand(document_, selected, degrees));
    emit status_message("Rotated selection. R: right, Shift+R: left, Ctrl+Z: undo.", 4000);
}

void DiagramEditor::diagram_history(bool redo) {
    // The step may remove the component that holds the pending outlet; clearing first also takes
    // the mark off its port.
    clear_pending_port();
    if (redo) {
        undo_stack()->redo();
    } else {
        undo_stack()->undo();
    }
}

void DiagramEditor::delete_selected() {
    // Ids are collected before the edit, because the sync that follows a change deletes items and
    // replaces the maps walked here.
    std::vector<std::string> components;
    std::vector<std::string> connections;
    for (const auto& [id, item] : component_items_)
        if (item->isSelected()) components.push_back(id);
    for (const auto& [id, item] : connection_items_)
        if (item->isSelected()) connections.push_back(id);
    if (components.empty() && connections.empty()) return;
    clear_pending_port();
    // Components and streams go in one edit with both flags set, so the deletion is a single step
    // and not two.
    document_->edit("Delete", Change::Components | Change::Connections, [&](Project& p) {
        for (const std::string& id : components) p.remove_component(id);
        for (const std::string& id : connections) p.remove_connection(id);
    });
}

}  // namespace corvale::diagram
