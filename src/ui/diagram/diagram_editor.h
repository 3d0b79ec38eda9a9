#pragma once
#include <limits>
// DiagramEditor: the schematic canvas of one project document. It keeps the
// scene's items in step with the document, drives the connect interaction,
// and turns every canvas gesture (place, move, connect, rotate, delete) into
// one undoable edit of the document. It owns the scene, the item maps, the
// pending outlet and the routing timer; the document owns the project, the
// history and the dirty flag.
//
// Signals: `status_message(text, timeout_ms)` (0 = until replaced) for the
// status bar; `routes_applied()` after every full re-route has been put on
// the items (at once, or when a background pass arrives).
//
// Routing. A full re-route lays every wire among the wires before it. With
// background routing on (the interactive canvas), full passes run on a worker
// thread from a snapshot of plain values (WireLayoutInput): every request
// takes a new routing generation, a pass in flight whose generation is no
// longer the latest stops between wires and its result is dropped, and the
// result of the latest pass is put on all items in one step. Meanwhile the
// wires that must follow an edit at once (those of a dragged, moved or turned
// component, and new ones) are routed on their own on the interface thread.
// With background routing off (headless pictures, tests) every full pass
// runs at once, so the result is deterministic and ready on return.

#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUndoStack>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "ui/diagram/component_item.h"
#include "ui/diagram/connection_item.h"
#include "ui/diagram/diagram_owner.h"
#include "ui/diagram/scene.h"
#include "ui/diagram/wire_layout.h"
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
    // moves, turns and renames the rest as the model says and re-routes
    // when anything that wires depend on changed. `parts`: what the edit
    // touched (Change bits).
    void sync_items(unsigned parts = Change::All);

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
    // True while a full re-route is due: the routing timer runs or the
    // result of the latest background pass has not been applied yet.
    bool routing_pending() const { return routing_timer_.isActive() || awaited_pass_ != 0; }
    // Scene bounding rectangle of all items grown by 60 (the Fit View frame);
    // empty when the scene is empty.
    QRectF fit_rect() const;
    // Fits the view to fit_rect() keeping the aspect ratio, magnifying no
    // more than `max_scale`; nothing happens without a view or on an empty
    // canvas. The view's wheel zoom is untouched.
    void fit_view(double max_scale = std::numeric_limits<double>::infinity());
    // The sheet (the scene rectangle): the standard area grown to hold every
    // item with a margin, so that a component far out can be scrolled to.
    void grow_sheet();
    // Routes every wire now (laid routes and badges accumulate in map order)
    // on the calling thread, superseding any background pass in flight.
    void reroute_connections();
    // A full re-route: on the worker when background routing is on,
    // otherwise at once.
    void request_reroute();
    void set_background_routing(bool on);
    bool background_routing() const { return background_; }
    // Generation of the latest full re-route requested (also bumped by
    // drags, which make any pass in flight stale).
    quint64 routing_generation() const { return generation_.load(); }
    // The input of a full pass as the items stand now.
    WireLayoutInput layout_input();
    // Test hook: runs on the worker thread at the start of every background
    // pass, with its generation (a test may block there until released).
    void set_routing_gate(std::function<void(quint64)> gate) { gate_ = std::move(gate); }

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
    void add_component_at(const std::string& kind, QPointF scene_point) override;
    // The grid point nearest `wanted` where a device's body and name overlap
    // no other device's.
    QPointF free_spot_near(QPointF wanted) const;

signals:
    void status_message(const QString& text, int timeout_ms);
    void routes_applied();

private:
    void init();
    void on_document_changed(unsigned parts);
    void add_component_item(const Component& component);
    void add_connection_item(const Connection& connection);
    void refresh_port_tooltips();
    void apply_pass(const QVector<std::string>& ids, const WireLayoutInput& input,
                    const QVector<WireGeometry>& result);
    void pass_finished(quint64 generation, const QVector<std::string>& ids, const WireLayoutInput& input,
                       const QVector<WireGeometry>& result);
    // Routes each wire of `components` (and every wire never routed) on its
    // own, at once: the provisional form until the full pass arrives.
    void route_at_once(const std::set<std::string>& components);

    std::unique_ptr<ProjectDocument> own_document_;
    ProjectDocument* document_;
    SystemScene* scene_;
    SystemView* view_ = nullptr;
    ItemMap<ComponentItem> component_items_;
    ItemMap<ConnectionItem> connection_items_;
    QTimer routing_timer_;
    bool background_ = false;
    QThread* routing_thread_ = nullptr;
    QObject* routing_worker_ = nullptr;  // lives on routing_thread_
    std::atomic<quint64> generation_{0};
    quint64 awaited_pass_ = 0;  // generation of the background pass whose result is due; 0: none
    std::function<void(quint64)> gate_;
    std::optional<PortKey> pending_port_;
};

}  // namespace corvale::diagram
