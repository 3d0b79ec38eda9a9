#include "ui/diagram/diagram_editor.h"

#include <QGraphicsView>
#include <set>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "ui/document/document_commands.h"

namespace corvale::diagram {

DiagramEditor::DiagramEditor(ProjectDocument* document, QObject* parent)
    : QObject(parent), document_(document), scene_(new SystemScene(this)) {
    init();
}

DiagramEditor::DiagramEditor(Project project, QObject* parent)
    : QObject(parent),
      own_document_(std::make_unique<ProjectDocument>(std::move(project))),
      document_(own_document_.get()),
      scene_(new SystemScene(this)) {
    init();
}

void DiagramEditor::init() {
    routing_timer_.setSingleShot(true);
    routing_timer_.setInterval(ROUTING_INTERVAL_MS);
    connect(&routing_timer_, &QTimer::timeout, this, &DiagramEditor::reroute_connections);
    connect(document_, &ProjectDocument::project_reset, this, &DiagramEditor::render_scene);
    connect(document_, &ProjectDocument::changed, this, &DiagramEditor::on_document_changed);
}

DiagramEditor::~DiagramEditor() {
    // Items call back into this object while the scene deletes them
    // (position and selection changes); drop them while we are whole.
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
}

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
    pending_port_.reset();
    component_items_.clear();
    connection_items_.clear();
    scene_->clear();
    for (const Component& c : project().components)
        if (!is_decorative(c.kind)) add_component_item(c);
    for (const Connection& c : project().connections) add_connection_item(c);
    reroute_connections();
    refresh_port_tooltips();
}

void DiagramEditor::on_document_changed(unsigned parts) {
    if (parts == Change::Settings) return;
    sync_items();
}

void DiagramEditor::sync_items() {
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

    std::vector<std::string> gone;
    for (const auto& [id, item] : connection_items_)
        if (live_connections.count(id) == 0) gone.push_back(id);
    for (const std::string& id : gone) {
        ConnectionItem* item = connection_items_.find(id);
        connection_items_.erase(id);
        scene_->removeItem(item);
        delete item;
    }
    gone.clear();
    for (const auto& [id, item] : component_items_)
        if (live_components.count(id) == 0) gone.push_back(id);
    for (const std::string& id : gone) {
        ComponentItem* item = component_items_.find(id);
        component_items_.erase(id);
        scene_->removeItem(item);
        delete item;
    }

    // Rebuild the maps in model order so routing and stacking follow it.
    ItemMap<ComponentItem> components;
    for (const Component& c : model.components) {
        if (is_decorative(c.kind)) continue;
        if (ComponentItem* item = component_items_.find(c.id)) {
            components.insert(c.id, item);
            item->sync_from_model();
        } else {
            auto* made = new ComponentItem(this, c);
            scene_->addItem(made);
            components.insert(c.id, made);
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
        }
    }
    connection_items_ = std::move(connections);
    reroute_connections();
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
    const double offset = static_cast<double>(project().components.size() % 6) * GRID_SPACING;
    std::string name;
    document_->edit("Add component", Change::Components, [&](Project& p) {
        name = p.add_component(kind, centre.x() + offset, centre.y() + offset).name;
    });
    emit status_message(QString("Added %1 to %2")
                            .arg(QString::fromStdString(name), QString::fromStdString(project().active_loop().name)),
                        3000);
}

void DiagramEditor::component_moved(const std::string& component_id) {
    for (const auto& [id, item] : connection_items_) {
        const Connection& c = item->connection();
        if (c.from_component == component_id || c.to_component == component_id) item->update_path();
    }
    if (!routing_timer_.isActive()) routing_timer_.start();
}

void DiagramEditor::drag_finished() {
    std::vector<MoveComponentsCommand::Move> moves;
    for (const auto& [id, item] : component_items_) {
        const Component& c = item->component();
        const QPointF model(c.x, c.y);
        if (item->pos() != model) moves.push_back({id, model, item->pos()});
    }
    if (moves.empty()) return;
    document_->push(new MoveComponentsCommand(document_, std::move(moves)));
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
    document_->push(new RotateComponentsCommand(document_, selected, degrees));
    emit status_message("Rotated selection. R: right, Shift+R: left, Ctrl+Z: undo.", 4000);
}

void DiagramEditor::diagram_history(bool redo) {
    clear_pending_port();
    if (redo) {
        undo_stack()->redo();
    } else {
        undo_stack()->undo();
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
    clear_pending_port();
    document_->edit("Delete", Change::Components | Change::Connections, [&](Project& p) {
        for (const std::string& id : components) p.remove_component(id);
        for (const std::string& id : connections) p.remove_connection(id);
    });
}

}  // namespace corvale::diagram
