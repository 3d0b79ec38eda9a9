#pragma once
// DiagramEditor: the schematic canvas of one project document. It keeps the
// scene's items in step with the document, drives the connect interaction,
// and turns every canvas gesture (place, move, connect, rotate, delete) into
// one undoable edit of the document. It owns the scene, the item maps, the
// pending outlet and the routing timer; the document owns the project, the
// history and the dirty flag.
//
// Signals: `status_message(text, timeout_ms)` (0 = until replaced) for the
// status bar.

#include <QObject>
#include <QTimer>
#include <QUndoStack>
#include <memory>
#include <optional>
#include <tuple>

#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"
#include "ui/diagram/diagram_owner.h"
#include "ui/diagram/scene.h"
#include "ui/document/project_document.h"

namespace corvale::diagram {

inline constexpr int ROUTING_INTERVAL_MS = 16;

class DiagramEditor : public QObject, public DiagramOwner {
    Q_OBJECT
public:
    // A canvas on `document` (not owned; it must outlive the editor).
    explicit DiagramEditor(ProjectDocument* document, QObject* parent = nullptr);
    // A canvas on a document of its own holding `project` (headless
    // rendering, tests).
    explicit DiagramEditor(Project project = Project{}, QObject* parent = nullptr);
    ~DiagramEditor() override;

    ProjectDocument* document() const { return document_; }
    SystemScene* scene() const { return scene_; }
    // The view whose visible centre receives new components; without one
    // they go to the scene origin. Not owned.
    void set_view(SystemView* view) { view_ = view; }
    SystemView* view() const { return view_; }
    QUndoStack* undo_stack() { return document_->undo_stack(); }

    // Direct access to the model, for building a canvas before render_scene
    // (headless rendering, tests). It bypasses the history: user edits go
    // through the operations below.
    Project& project() { return document_->project_for_command(); }

    // Rebuilds every item from the project and drops the pending outlet.
    void render_scene();
    // Brings the items in line with the project after an edit: removes the
    // items of vanished components and streams, creates the missing ones,
    // moves and turns the rest to their model positions and re-routes.
    void sync_items();

    const ItemMap<ConnectionItem>& connection_items() const { return connection_items_; }
    PortItem* port_item(const std::string& component_id, PortDirection direction, int index) const;
    using PortKey = std::tuple<std::string, PortDirection, int>;
    const std::optional<PortKey>& pending_port() const { return pending_port_; }
    void clear_pending_port();
    // Undo (false) or redo (true) one edit, abandoning the pending outlet.
    void diagram_history(bool redo);
    bool is_dirty() const { return document_->is_dirty(); }
    void set_clean() { document_->mark_clean(); }
    long long model_generation() const { return document_->generation(); }
    bool routing_pending() const { return routing_timer_.isActive(); }
    // Scene bounding rectangle of all items grown by 60 (the Fit View frame);
    // empty when the scene is empty.
    QRectF fit_rect() const;
    // Fits the view to fit_rect() keeping the aspect ratio; nothing happens
    // without a view or on an empty canvas. The view's wheel zoom is untouched.
    void fit_view();
    // Routes every wire now (laid routes and badges accumulate in map order).
    void reroute_connections();

    // DiagramOwner
    const Project& project() const override { return document_->project(); }
    const ItemMap<ComponentItem>& component_items() const override { return component_items_; }
    void port_clicked(const std::string& component_id, PortDirection direction, int index) override;
    void component_moved(const std::string& component_id) override;
    void drag_finished() override;
    const Connection* occupied_port(const std::string& component_id, PortDirection direction,
                                    int index) const override;
    using DiagramOwner::rotate_selected;
    void rotate_selected(double degrees) override;
    void delete_selected() override;
    void add_component_at_center(const std::string& kind) override;

signals:
    void status_message(const QString& text, int timeout_ms);

private:
    void init();
    void on_document_changed(unsigned parts);
    void add_component_item(const Component& component);
    void add_connection_item(const Connection& connection);
    void refresh_port_tooltips();

    std::unique_ptr<ProjectDocument> own_document_;
    ProjectDocument* document_;
    SystemScene* scene_;
    SystemView* view_ = nullptr;
    ItemMap<ComponentItem> component_items_;
    ItemMap<ConnectionItem> connection_items_;
    QTimer routing_timer_;
    std::optional<PortKey> pending_port_;
};

}  // namespace corvale::diagram
