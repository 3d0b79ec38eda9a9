#include "ui/diagram/diagram_editor.h"

#include <QGraphicsView>
#include <set>

#include "core/common/errors.h"
#include "ui/diagram/diagram_commands.h"

namespace corvale::diagram {

DiagramEditor::DiagramEditor(Project project, QObject* parent)
    : QObject(parent), project_(std::move(project)), scene_(new SystemScene(this)) {
    routing_timer_.setSingleShot(true);
    routing_timer_.setInterval(ROUTING_INTERVAL_MS);
    connect(&routing_timer_, &QTimer::timeout, this, &DiagramEditor::reroute_connections);
}

DiagramEditor::~DiagramEditor() {
    // Items call back into this object while the scene deletes them
    // (position and selection changes); drop them while we are whole.
    history_.clear();
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
}

void DiagramEditor::set_project(Project project) {
    project_ = std::move(project);
    render_scene();
}

void DiagramEditor::render_scene() {
    history_.clear();
    routing_timer_.stop();
    pending_port_.reset();
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
    for (const Component& c : project_.components) {
        if (is_decorative(c.kind)) continue;
        auto* item = new ComponentItem(this, c);
        scene_->addItem(item);
        component_items_.insert(c.id, item);
    }
    for (const Connection& c : project_.connections) {
        auto* item = new ConnectionItem(this, c);
        scene_->addItem(item);
        connection_items_.insert(c.id, item);
    }
    reroute_connections();
    on_model_changed();
}

void DiagramEditor::on_model_changed() {
    ++model_generation_;
    mark_dirty();
    emit model_changed();
}

void DiagramEditor::mark_dirty() {
    if (!dirty_) {
        dirty_ = true;
        emit dirty_changed(true);
    }
}

void DiagramEditor::set_clean() {
    if (dirty_) {
        dirty_ = false;
        emit dirty_changed(false);
    }
}

QRectF DiagramEditor::fit_rect() const {
    const QRectF r = scene_->itemsBoundingRect();
    if (r.isEmpty()) return {};
    return r.adjusted(-60.0, -60.0, 60.0, 60.0);
}

void DiagramEditor::fit_view() {
    const QRectF r = fit_rect();
    if (view_ == nullptr || r.isEmpty()) return;
    view_->fitInView(r, Qt::KeepAspectRatio);
}

void DiagramEditor::add_component_at_center(const std::string& kind) {
    // Decorative kinds are never placed; unknown kinds cannot come from the library.
    if (is_decorative(kind) || !COMPONENT_SPECS.contains(kind)) return;
    QPointF centre(0.0, 0.0);
    if (view_ != nullptr) centre = view_->mapToScene(view_->viewport()->rect().center());
    const double offset = static_cast<double>(project_.components.size() % 6) * GRID_SPACING;
    const Component& c = project_.add_component(kind, centre.x() + offset, centre.y() + offset);
    auto* item = new ComponentItem(this, c);
    scene_->addItem(item);
    component_items_.insert(c.id, item);
    const QString message = QString("Added %1 to %2")
                                .arg(QString::fromStdString(project_.components.back().name),
                                     QString::fromStdString(project_.active_loop().name));
    reroute_connections();
    on_model_changed();
    emit status_message(message, 3000);
}

void DiagramEditor::reroute_one(ConnectionItem* item) { item->update_path(); }

void DiagramEditor::component_moved(const std::string& component_id) {
    mark_dirty();
    for (const auto& [id, item] : connection_items_) {
        const Connection& c = item->connection();
        if (c.from_component == component_id || c.to_component == component_id) reroute_one(item);
    }
    if (!routing_timer_.isActive()) routing_timer_.start();
}

void DiagramEditor::reroute_connections() {
    routing_timer_.stop();
    routing::Routes routes;
    for (const auto& [id, item] : connection_items_) {
        item->route(routes);
        routes.push_back(item->route_points());
    }
    // Badges are placed once every wire is laid, each knowing all other
    // wires and the badges placed before it, so no wire runs through a badge.
    BadgeRects badges;
    routing::Routes others;
    qsizetype index = 0;
    for (const auto& [id, item] : connection_items_) {
        others.clear();
        for (qsizetype k = 0; k < routes.size(); ++k)
            if (k != index) others.push_back(routes[k]);
        ++index;
        if (item->route_points().isEmpty()) continue;
        item->place_badge(others, badges);
        item->update();
        if (item->anchor()) badges.push_back(item->badge_rect());
    }
}

void DiagramEditor::sync_connection_items() {
    std::set<std::string> live;
    for (const Connection& c : project_.connections) live.insert(c.id);
    std::vector<std::string> gone;
    for (const auto& [id, item] : connection_items_)
        if (live.count(id) == 0) gone.push_back(id);
    for (const std::string& id : gone) {
        ConnectionItem* item = connection_items_.find(id);
        connection_items_.erase(id);
        scene_->removeItem(item);
        delete item;
    }
    for (const Connection& c : project_.connections) {
        if (connection_items_.find(c.id) != nullptr) continue;
        auto* item = new ConnectionItem(this, c);
        scene_->addItem(item);
        connection_items_.insert(c.id, item);
    }
    reroute_connections();
    for (const auto& [id, item] : component_items_) item->refresh_port_tooltips();
}

const Connection* DiagramEditor::occupied_port(const std::string& component_id, PortDirection direction,
                                               int index) const {
    for (const Connection& c : project_.connections) {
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
        if (PortItem* p = port_item(id, direction, index)) p->set_pending(false);
    }
    pending_port_.reset();
}

void DiagramEditor::port_clicked(const std::string& component_id, PortDirection direction, int index) {
    if (const Connection* occupied = occupied_port(component_id, direction, index)) {
        clear_pending_port();
        scene_->clearSelection();
        if (ConnectionItem* item = connection_items_.find(occupied->id)) item->setSelected(true);
        emit status_message(QString("Port already connected by %1. Delete that stream first, or add a %2.")
                                .arg(QString::fromStdString(occupied->name),
                                     direction == PortDirection::In ? "Mixer" : "Splitter"),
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
    Connection made;
    try {
        made = project_.add_connection(std::get<0>(start), std::get<2>(start), component_id, index);
    } catch (const InvalidValueError& e) {
        // Cross-loop streams; an occupied port cannot get here (both ends
        // were checked above) but would be reported the same way.
        emit status_message(QString::fromStdString(e.what()), 6000);
        return;
    }
    history_.push(new ConnectCommand(this, made));
    const Connection* now = nullptr;
    for (const Connection& c : project_.connections)
        if (c.id == made.id) now = &c;
    emit status_message(QString("Connected: %1").arg(QString::fromStdString(now ? now->name : made.name)), 3000);
}

void DiagramEditor::rotate_selected(double degrees) {
    std::vector<ComponentItem*> selected;
    for (const auto& [id, item] : component_items_)
        if (item->isSelected()) selected.push_back(item);
    if (selected.empty()) return;
    history_.push(new RotateCommand(this, selected, degrees));
    emit status_message("Rotated selection. R: right, Shift+R: left, Ctrl+Z: undo.", 4000);
}

void DiagramEditor::diagram_history(bool redo) {
    clear_pending_port();
    if (redo) {
        history_.redo();
    } else {
        history_.undo();
    }
}

void DiagramEditor::delete_selected() {
    std::vector<std::string> components;
    std::vector<std::string> connections;
    for (const auto& [id, item] : component_items_)
        if (item->isSelected()) components.push_back(id);
    for (const auto& [id, item] : connection_items_)
        if (item->isSelected()) connections.push_back(id);
    if (components.empty() && connections.empty()) return;
    for (const std::string& id : components) project_.remove_component(id);
    for (const std::string& id : connections) project_.remove_connection(id);
    render_scene();
}

}  // namespace corvale::diagram
