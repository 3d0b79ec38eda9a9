#pragma once
// DiagramEditor: the diagram side of the main window as one object. It owns
// the live Project, the scene and its items, the diagram history and the
// routing timer, and implements every operation the items, commands and the
// library call (DiagramOwner). The main window embeds one and adds its own
// reactions through the signals; the headless render command and the tests
// use it alone.
//
// Signals: `status_message(text, timeout_ms)` (0 = until replaced) for the
// status bar; `model_changed()` after every change that can affect a solve
// (the generation has already been incremented); `dirty_changed(bool)`.

#include <QObject>
#include <QTimer>
#include <QUndoStack>
#include <optional>
#include <tuple>

#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"
#include "ui/diagram/diagram_owner.h"
#include "ui/diagram/scene.h"

namespace corvale::diagram {

inline constexpr int ROUTING_INTERVAL_MS = 16;

class DiagramEditor : public QObject, public DiagramOwner {
    Q_OBJECT
public:
    explicit DiagramEditor(Project project = Project{}, QObject* parent = nullptr);
    ~DiagramEditor() override;

    SystemScene* scene() const { return scene_; }
    // The view whose visible centre receives new components; without one
    // they go to the scene origin. Not owned.
    void set_view(SystemView* view) { view_ = view; }
    SystemView* view() const { return view_; }
    QUndoStack* undo_stack() { return &history_; }

    // Replaces the project and rebuilds the canvas.
    void set_project(Project project);
    // Rebuilds every item from the project; empties the history, drops the
    // pending outlet and counts as a model change.
    void render_scene();

    const ItemMap<ConnectionItem>& connection_items() const { return connection_items_; }
    PortItem* port_item(const std::string& component_id, PortDirection direction, int index) const;
    using PortKey = std::tuple<std::string, PortDirection, int>;
    const std::optional<PortKey>& pending_port() const { return pending_port_; }
    void clear_pending_port();
    // Undo (false) or redo (true) one diagram edit, abandoning the pending outlet.
    void diagram_history(bool redo);
    bool is_dirty() const { return dirty_; }
    void set_clean();
    long long model_generation() const { return model_generation_; }
    bool routing_pending() const { return routing_timer_.isActive(); }
    // Scene bounding rectangle of all items grown by 60 (the Fit View frame);
    // empty when the scene is empty.
    QRectF fit_rect() const;
    // Fits the view to fit_rect() keeping the aspect ratio; nothing happens
    // without a view or on an empty canvas. The view's wheel zoom is untouched.
    void fit_view();

    // DiagramOwner
    Project& project() override { return project_; }
    const ItemMap<ComponentItem>& component_items() const override { return component_items_; }
    void port_clicked(const std::string& component_id, PortDirection direction, int index) override;
    void component_moved(const std::string& component_id) override;
    const Connection* occupied_port(const std::string& component_id, PortDirection direction,
                                    int index) const override;
    using DiagramOwner::rotate_selected;
    void rotate_selected(double degrees) override;
    void delete_selected() override;
    void add_component_at_center(const std::string& kind) override;
    void sync_connection_items() override;
    void on_model_changed() override;
    void reroute_connections() override;
    void mark_dirty() override;

signals:
    void status_message(const QString& text, int timeout_ms);
    void model_changed();
    void dirty_changed(bool dirty);

private:
    void reroute_one(ConnectionItem* item);

    Project project_;
    SystemScene* scene_;
    SystemView* view_ = nullptr;
    ItemMap<ComponentItem> component_items_;
    ItemMap<ConnectionItem> connection_items_;
    QUndoStack history_;
    QTimer routing_timer_;
    std::optional<PortKey> pending_port_;
    long long model_generation_ = 0;
    bool dirty_ = false;
};

}  // namespace corvale::diagram
