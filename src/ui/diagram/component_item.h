#pragma once
// Canvas items of components: the symbol, the upright name label and one port
// marker per inlet and outlet. Item coordinates put the origin at the
// component's (x, y) in scene units, x right and y down, before rotation;
// rotation is the component's `rotation` in degrees, clockwise on screen.
//
// An item shows one Component of the owner's Project, found by id on every
// read, so the model stays the only copy of rotation and name (a component
// already gone from the model falls back to the item's copy from
// construction instead of failing inside a paint). While the user drags it,
// the item's position runs ahead of the model; the owner records the move
// when the drag ends, and sync_from_model puts the item back on the model.
// An item made without an owner keeps its own copy of the component; it
// paints and selects, but sends no moves, refuses no drags and shows no menu.

#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QRectF>
#include <map>
#include <string>
#include <vector>

#include "ui/diagram/diagram_owner.h"

namespace corvale::diagram {

inline const QRectF BODY_LOCAL_RECT{-55.0, -36.0, 110.0, 72.0};
inline const QRectF LABEL_LOCAL_RECT{-78.0, -60.0, 156.0, 18.0};
inline constexpr double PORT_STEM_X = 67.0;
inline constexpr double PORT_SIDE_SPACING = 18.0;
inline constexpr double ESCAPE_DISTANCE = 28.0;  // straight lead-out of a wire at a port
inline constexpr double COMPONENT_Z = 10.0;
inline constexpr double PORT_Z = 30.0;

// "Segoe UI" at `point_size`, Medium weight unless told otherwise.
QFont standard_font(double point_size = 8.5, QFont::Weight weight = QFont::Medium);

// Item-coordinate positions of the `count` ports of one direction of `kind`.
std::vector<QPointF> port_local_positions(const std::string& kind, PortDirection direction, int count);

class ComponentItem;

class PortItem final : public QGraphicsRectItem {
public:
    PortItem(ComponentItem* component_item, PortDirection direction, int index, const QPointF& position);

    ComponentItem* component_item() const { return component_item_; }
    PortDirection direction() const { return direction_; }
    int index() const { return index_; }
    bool pending() const { return pending_; }

    // "Inlet 1", "Outlet 2": 1-based for the user.
    QString port_label() const;
    // Tool tip from the owner's occupancy: "Outlet 1: State 3 (connected)"
    // or "Inlet 2: available".
    void refresh_occupancy();
    // Highlights the port as the start of a stream being drawn.
    void set_pending(bool pending);
    QPointF scene_pos() const { return mapToScene(QPointF(0.0, 0.0)); }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    // A press on an outlet dragged to an inlet and released there connects
    // the two, as the two clicks do.
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void apply_style(bool hovered);

    ComponentItem* component_item_;
    PortDirection direction_;
    int index_;
    bool pending_ = false;
};

class ComponentItem final : public QGraphicsItem {
public:
    // With an owner the component is read from owner->project() by id;
    // `component` must then be in that project.
    ComponentItem(DiagramOwner* owner, const Component& component);

    DiagramOwner* owner() const { return owner_; }
    const std::string& component_id() const { return id_; }
    const std::string& kind() const { return kind_; }
    const Component& component() const;

    PortItem* port(PortDirection direction, int index) const;
    const std::map<std::pair<PortDirection, int>, PortItem*>& ports() const { return ports_; }
    // Scene position of a port; the item origin when the kind has no such
    // port, so a stream naming a missing port is drawn to the centre.
    QPointF port_scene_pos(PortDirection direction, int index) const;
    // Routing obstacle: the scene bounding box of the rotated body grown by 13.
    QRectF body_obstacle_rect() const;
    // Scene rectangle of the (rotated) body, not grown.
    QRectF body_scene_rect() const { return mapRectToScene(BODY_LOCAL_RECT); }
    // Label box in a frame centred on the item origin but not rotated.
    QRectF upright_label_rect() const;
    // The upright label box at the item's scene position, grown by 3.
    QRectF label_obstacle_rect() const;
    // Scene rectangle of everything the item paints: the body with its
    // outline, the ports and the name as written (not the label's box).
    QRectF drawn_scene_rect() const;
    void refresh_port_tooltips();
    // Re-reads position, rotation and name from the model (after an edit,
    // undo or redo); true when the item's place or label changed (its wires
    // then need a new route), and only then is it repainted.
    bool sync_from_model();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // The position to keep instead of `proposed` when an interactive drag
    // would put this body onto another one; `proposed` when allowed.
    QPointF blocked_drag_position(const QPointF& proposed) const;

    DiagramOwner* owner_;
    std::string id_;
    std::string kind_;
    Component own_;  // copy taken at construction; used when the model has none
    mutable std::size_t model_index_ = 0;  // where the component stood in the model's list last time
    std::string shown_name_;               // the name as last synced (what the label shows)
    std::map<std::pair<PortDirection, int>, PortItem*> ports_;
};

}  // namespace corvale::diagram
