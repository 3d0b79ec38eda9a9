/*
 * Draws components on the canvas and turns clicks, drags and menu choices into calls on the
 * DiagramOwner. A component item creates its port markers as child items, so they move and turn
 * with it, and it reads the name from the owner's project through component() at each paint. User
 * actions go out through the owner, and sync_from_model() brings place, rotation and label back
 * into line with the model. Because an owner call may rebuild the scene and delete the item, the
 * port and menu handlers copy what they need first and touch no member afterwards.
 */
#include "ui/diagram/component_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <cmath>
#include <functional>
#include <set>

#include "core/model/component_kinds.h"
#include "ui/diagram/symbols.h"

namespace corvale::diagram {

QFont standard_font(double point_size, QFont::Weight weight) {
    QFont font("Segoe UI");
    font.setPointSizeF(point_size);
    font.setWeight(weight);
    return font;
}

std::vector<QPointF> port_local_positions(const std::string& kind, PortDirection direction, int count) {
    std::vector<QPointF> out;
    if (count <= 0) return out;
    switch (kind_definition(kind).port_layout) {
        case PortLayout::InletLeftOutletBottom:
            // One fixed place per direction, so a count above one still yields a single position.
            // The outlet at y 44 lies 8 below the body's bottom edge at 36.
            out.push_back(direction == PortDirection::In ? QPointF(-PORT_STEM_X, 0.0) : QPointF(0.0, 44.0));
            return out;
        case PortLayout::Sides:
            break;
    }
    const double x = direction == PortDirection::In ? -PORT_STEM_X : PORT_STEM_X;
    for (int i = 0; i < count; ++i) {
        // Centres the column of ports on y 0: two ports land at -9 and 9, three at -18, 0 and 18.
        out.emplace_back(x, -(count - 1) * PORT_SIDE_SPACING / 2.0 + i * PORT_SIDE_SPACING);
    }
    return out;
}

// ---------------------------------------------------------------- PortItem

PortItem::PortItem(ComponentItem* component_item, PortDirection direction, int index, const QPointF& position)
    : QGraphicsRectItem(-5.0, -5.0, 10.0, 10.0, component_item),
      component_item_(component_item),
      direction_(direction),
      index_(index) {
    setPos(position);
    setZValue(PORT_Z);
    setAcceptHoverEvents(true);
    setCursor(Qt::CrossCursor);
    // The square is centred on the item's own origin, so the hover scale grows the marker about
    // the port point and scene_pos() does not shift.
    setTransformOriginPoint(0.0, 0.0);
    setToolTip(port_label());
    apply_style(false);
}

QString PortItem::port_label() const {
    return QString("%1 %2").arg(direction_ == PortDirection::In ? "Inlet" : "Outlet").arg(index_ + 1);
}

// Without an owner the tool tip stays the plain label set in the constructor.
void PortItem::refresh_occupancy() {
    DiagramOwner* owner = component_item_->owner();
    if (owner == nullptr) return;
    const Connection* used = owner->occupied_port(component_item_->component_id(), direction_, index_);
    if (used != nullptr) {
        setToolTip(port_label() + ": " + QString::fromStdString(used->name) + " (connected)");
    } else {
        setToolTip(port_label() + ": available");
    }
}

void PortItem::set_pending(bool pending) {
    pending_ = pending;
    // Restyles as not hovered, so a marker under the pointer goes back to scale 1.0 until the
    // pointer enters it again.
    apply_style(false);
}

// Pending takes precedence over hover for fill, outline and width; on a pending port hovering
// changes only the scale.
void PortItem::apply_style(bool hovered) {
    QColor fill;
    QColor outline;
    double width = 1.4;
    if (pending_) {
        fill = QColor("#ffd166");
        outline = QColor("#c77800");
        width = 2.2;
    } else {
        fill = QColor(direction_ == PortDirection::In ? "#ffffff" : "#2076b5");
        outline = QColor(hovered ? "#d93636" : "#32434f");
        width = hovered ? 2.2 : 1.4;
    }
    setBrush(fill);
    setPen(QPen(outline, width));
    setScale(hovered ? 1.4 : 1.0);
}

void PortItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    apply_style(true);
    QGraphicsRectItem::hoverEnterEvent(event);
}

void PortItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    apply_style(false);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

void PortItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    DiagramOwner* owner = component_item_->owner();
    if (event->button() == Qt::LeftButton && owner != nullptr) {
        // Copy what we need: the click may rebuild the scene and delete us.
        const std::string id = component_item_->component_id();
        const PortDirection direction = direction_;
        const int index = index_;
        // Accepting the press makes this port the mouse grabber, so the component underneath
        // starts no drag and the release comes back here even over another port. mouseReleaseEvent
        // relies on that.
        event->accept();
        owner->port_clicked(id, direction, index);
        return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

void PortItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    DiagramOwner* owner = component_item_->owner();
    // Only a left release of an outlet that is still pending can finish a stream; anything else
    // gets the default handling.
    if (event->button() != Qt::LeftButton || owner == nullptr || direction_ != PortDirection::Out || !pending_ ||
        scene() == nullptr) {
        QGraphicsRectItem::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The list holds whatever lies under the pointer, topmost first. Bodies and outlets are
    // skipped, so the uppermost inlet wins and is reported like a second click.
    for (QGraphicsItem* item : scene()->items(event->scenePos())) {
        auto* target = dynamic_cast<PortItem*>(item);
        if (target == nullptr || target == this || target->direction() != PortDirection::In) continue;
        // Copy what we need: connecting rebuilds items and may delete both ports.
        const std::string id = target->component_item()->component_id();
        const int index = target->index();
        owner->port_clicked(id, PortDirection::In, index);
        return;
    }
    // Released elsewhere: a plain click, the outlet stays chosen for a second click.
}

// ----------------------------------------------------------- ComponentItem

ComponentItem::ComponentItem(DiagramOwner* owner, const Component& component)
    : owner_(owner), id_(component.id), kind_(component.kind), own_(component) {
    // Items are made from the project's own list: start the look-ups there.
    if (owner_ != nullptr) {
        const std::vector<Component>& components = owner_->project().components;
        // std::less orders pointers even when they belong to different arrays, where a plain <
        // gives no dependable answer. A component that is not an element of the list leaves the
        // index at 0, and component() then searches by id.
        const std::less<const Component*> before;
        if (!components.empty() && !before(&component, components.data()) &&
            before(&component, components.data() + components.size()))
            model_index_ = static_cast<std::size_t>(&component - components.data());
    }
    // Place and rotation are set before ItemSendsGeometryChanges is switched on, so neither goes
    // through itemChange() and its drag check.
    setPos(component.x, component.y);
    setRotation(component.rotation);
    shown_name_ = component.name;
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setZValue(COMPONENT_Z);
    const auto [inputs, outputs] = kind_port_counts(kind_);
    for (PortDirection direction : {PortDirection::In, PortDirection::Out}) {
        const auto positions =
            port_local_positions(kind_, direction, direction == PortDirection::In ? inputs : outputs);
        for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
            // The item owns its ports as their parent and deletes them with itself; the map only
            // holds pointers for look-up by direction and zero-based index.
            ports_[{direction, i}] = new PortItem(this, direction, i, positions[static_cast<std::size_t>(i)]);
        }
    }
    refresh_port_tooltips();
}

// The reference may point into the project's component vector, so use it at once and do not keep
// it across a call that can change the list. The remembered index is trusted only when the id
// there still matches: if an earlier entry is removed and the component slips from 3 to 2, the
// check fails, the search finds it at 2 and stores that.
const Component& ComponentItem::component() const {
    if (owner_ != nullptr) {
        // Painting asks for every item on every repaint: look where the
        // component stood last time before searching the list.
        const std::vector<Component>& components = owner_->project().components;
        if (model_index_ < components.size() && components[model_index_].id == id_) return components[model_index_];
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (components[i].id == id_) {
                model_index_ = i;
                return components[i];
            }
        }
    }
    // No owner, or the component left the model before the owner rebuilt
    // the scene: the copy taken at construction keeps painting harmlessly.
    return own_;
}

PortItem* ComponentItem::port(PortDirection direction, int index) const {
    auto it = ports_.find({direction, index});
    return it == ports_.end() ? nullptr : it->second;
}

QPointF ComponentItem::port_scene_pos(PortDirection direction, int index) const {
    if (PortItem* p = port(direction, index)) return p->scene_pos();
    return mapToScene(QPointF(0.0, 0.0));
}

QRectF ComponentItem::body_obstacle_rect() const {
    return routing::body_obstacle(BODY_LOCAL_RECT, [this](const QRectF& r) { return mapRectToScene(r); });
}

// Takes the bounding box of the rotated body and puts the label above a wide box or to the right
// of a tall one. At 0 degrees the box is 110 by 72, so the label spans y -62 to -44; at 90 degrees
// it is 72 by 110, so the label starts at x 48 and is centred on y 0. At 45 degrees both sides are
// equal, and the margin of 1.0 keeps rounding from choosing the side.
QRectF ComponentItem::upright_label_rect() const {
    const QRectF b = QTransform().rotate(rotation()).mapRect(BODY_LOCAL_RECT);
    const double w = LABEL_LOCAL_RECT.width();
    const double h = LABEL_LOCAL_RECT.height();
    if (b.height() - b.width() > 1.0) return QRectF(b.right() + 12.0, -h / 2.0, w, h);
    return QRectF(-w / 2.0, b.top() - 26.0, w, h);
}

QRectF ComponentItem::label_obstacle_rect() const {
    // The label does not turn with the item, so adding pos() is enough; mapRectToScene() would
    // rotate it.
    return upright_label_rect().translated(pos()).adjusted(-3.0, -3.0, 3.0, 3.0);
}

QRectF ComponentItem::drawn_scene_rect() const {
    QRectF r = mapRectToScene(BODY_LOCAL_RECT.adjusted(-2.0, -2.0, 2.0, 2.0));
    for (const auto& [key, p] : ports_) r = r.united(p->sceneBoundingRect());
    // Font, elision width and centring have to match paint(), or the rectangle no longer fits the
    // name as drawn.
    const QFont font = standard_font(8.5, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QRectF label = upright_label_rect();
    const QString text = metrics.elidedText(QString::fromStdString(component().name), Qt::ElideRight, label.width());
    if (!text.isEmpty()) {
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        const QRectF written(label.center().x() - w / 2.0, label.center().y() - h / 2.0, w, h);
        r = r.united(written.translated(pos()));
    }
    return r;
}

void ComponentItem::refresh_port_tooltips() {
    for (auto& [key, p] : ports_) p->refresh_occupancy();
}

bool ComponentItem::sync_from_model() {
    const Component& c = component();
    bool changed = false;
    if (rotation() != c.rotation) {
        setRotation(c.rotation);
        changed = true;
    }
    if (pos() != QPointF(c.x, c.y)) {
        // The position now equals the model's, so itemChange() finds no difference and reports no
        // move back to the owner.
        setPos(c.x, c.y);
        changed = true;
    }
    if (shown_name_ != c.name) {
        shown_name_ = c.name;
        prepareGeometryChange();  // the label's box follows the name
        update();
        changed = true;
    }
    return changed;
}

QRectF ComponentItem::boundingRect() const {
    QRectF r(-84.0, -66.0, 168.0, 132.0);
    // 78 and 9 are half the label's width and height, so this is the half-diagonal, about 78.5,
    // plus 3. A square of that half-size holds the label box turned to any angle about its centre.
    const double half = std::sqrt(78.0 * 78.0 + 9.0 * 9.0) + 3.0;
    const QPointF sweep_centre = LABEL_LOCAL_RECT.center();
    r = r.united(QRectF(sweep_centre.x() - half, sweep_centre.y() - half, 2 * half, 2 * half));
    // The label box is given in the upright frame, while a bounding rectangle is in item
    // coordinates, so it is turned back by the item's rotation. The result therefore depends on
    // the current angle.
    const QRectF label = upright_label_rect().adjusted(-3.0, -3.0, 3.0, 3.0);
    return r.united(QTransform().rotate(-rotation()).mapRect(label));
}

// Hit area: the body grown by 4 plus the label box, so the item can also be picked and dragged by
// its name.
QPainterPath ComponentItem::shape() const {
    QPainterPath path;
    path.addRect(BODY_LOCAL_RECT.adjusted(-4.0, -4.0, 4.0, 4.0));
    path.addPolygon(QTransform().rotate(-rotation()).map(QPolygonF(upright_label_rect())));
    path.closeSubpath();
    // Winding fill counts a point inside either outline; the default odd-even rule would leave a
    // hole wherever the two overlap.
    path.setFillRule(Qt::WindingFill);
    return path;
}

void ComponentItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const bool selected = isSelected();
    if (selected) {
        draw_component_symbol(*painter, QString::fromStdString(kind_), QColor("#1261a0"), QColor("#e4f1fb"), 3.0);
        QPen halo(QColor(18, 97, 160, 115), 1.4, Qt::DashLine);
        painter->setPen(halo);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(-58.0, -38.0, 116.0, 76.0), 8.0, 8.0);
    } else {
        draw_component_symbol(*painter, QString::fromStdString(kind_), QColor("#2d3e4b"), QColor("#f9fbfc"), 1.8);
    }
    painter->save();
    // Cancels the item's rotation so the name reads horizontally, in the frame that
    // upright_label_rect() uses. The inner save and restore confine this turn to the label.
    painter->rotate(-rotation());
    painter->setPen(QColor("#172a35"));
    const QFont font = standard_font(8.5, QFont::Medium);
    painter->setFont(font);
    const QRectF label = upright_label_rect();
    const QString text = QFontMetricsF(font).elidedText(QString::fromStdString(component().name), Qt::ElideRight,
                                                        label.width());
    painter->drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
    painter->restore();
}

QVariant ComponentItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemRotationChange) {
        // The label's place, and with it boundingRect(), depends on the angle, so the scene is
        // told before the rotation changes.
        prepareGeometryChange();
    } else if (change == ItemPositionChange) {
        // Qt moves the item to the position returned here, not the proposed one, which is how a
        // drag is held back.
        return QGraphicsItem::itemChange(change, blocked_drag_position(value.toPointF()));
    } else if (change == ItemPositionHasChanged) {
        const Component& c = component();
        // Reported only while the item is in a scene and away from the model's position, so during
        // a drag this can run many times.
        if (owner_ != nullptr && scene() != nullptr && value.toPointF() != QPointF(c.x, c.y))
            owner_->component_moved(id_);
    }
    return QGraphicsItem::itemChange(change, value);
}

// Lets moves through while no mouse button is down, so the overlap check applies to drags. On
// overlap it returns the current position: the item stops where it is instead of sliding along the
// obstacle.
QPointF ComponentItem::blocked_drag_position(const QPointF& proposed) const {
    if (owner_ == nullptr || QApplication::mouseButtons() == Qt::NoButton) return proposed;
    // Shrinking the moved body by 2 on each side allows a slight overlap. Two unrotated bodies
    // side by side may come as near as 108 between centres (53 + 55), although each is 110 wide.
    const QRectF moved = body_scene_rect().translated(proposed - pos()).adjusted(2.0, 2.0, -2.0, -2.0);
    for (const auto& [id, other] : owner_->component_items()) {
        // Selected items travel together in a drag, so they must not block one another.
        if (other == this || other->isSelected()) continue;
        if (moved.intersects(other->body_scene_rect())) return pos();
    }
    return proposed;
}

void ComponentItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsItem::mouseReleaseEvent(event);
    // Sent last, after the base class has ended its own handling, and for every left release, so
    // the owner also gets it after a plain click that moved nothing.
    if (owner_ != nullptr && event->button() == Qt::LeftButton) owner_->drag_finished();
}

void ComponentItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    if (owner_ == nullptr) {
        event->ignore();
        return;
    }
    // The commands act on the selection, so an unselected item first becomes the only selected
    // one. An item that is already selected keeps the whole selection, and the command applies to
    // all of it.
    if (!isSelected() && scene() != nullptr) {
        scene()->clearSelection();
        setSelected(true);
    }
    QMenu menu;
    QAction* right = menu.addAction("Rotate right (R)");
    QAction* left = menu.addAction("Rotate left (Shift+R)");
    QAction* remove = menu.addAction("Delete");
    DiagramOwner* owner = owner_;
    // exec() blocks until the menu closes and returns null when it is dismissed, in which case no
    // branch below matches.
    QAction* chosen = menu.exec(event->screenPos());
    event->accept();
    // The owner may rebuild the scene (delete): touch nothing of `this` after.
    if (chosen == right) {
        owner->rotate_selected(90.0);
    } else if (chosen == left) {
        owner->rotate_selected(-90.0);
    } else if (chosen == remove) {
        owner->delete_selected();
    }
}

}  // namespace corvale::diagram
