/*
 * Paints the sheet with its grid and turns mouse input on the view into zooming, panning and
 * signals. The scene picks the grid density from the painter's current transform, so the same code
 * serves the interactive view and rendered pictures. The view handles Ctrl+wheel, middle-button
 * drags and component drops itself and hands other input to QGraphicsView, which keeps selection
 * and item dragging working. Drops and double clicks leave as signals, so the project is not
 * changed here.
 */
#include "ui/diagram/scene.h"

#include <QMimeData>

#include <QDropEvent>

#include <QDragMoveEvent>

#include <QDragEnterEvent>

#include <QGraphicsItem>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace corvale::diagram {

// Largest multiple of the spacing not above the truncated edge. The remainder of a negative number
// is negative in C++, hence the correction: with a spacing of 20, -30 leaves -10, which becomes
// 10, and the result is -40 rather than -20. The edge must fit in an int.
int grid_start(double edge) {
    const int v = static_cast<int>(edge);
    int m = v % GRID_SPACING;
    if (m < 0) m += GRID_SPACING;
    return v - m;
}

// The first line may lie just outside the left or top edge. The right and bottom edges are
// exclusive, so a line exactly there belongs to the neighbouring rectangle.
GridLines grid_lines(const QRectF& exposed) {
    GridLines lines;
    for (int x = grid_start(exposed.left()); x < exposed.right(); x += GRID_SPACING) lines.xs.push_back(x);
    for (int y = grid_start(exposed.top()); y < exposed.bottom(); y += GRID_SPACING) lines.ys.push_back(y);
    return lines;
}

int grid_stride(double pixels_per_unit) {
    const double spacing = GRID_SPACING * pixels_per_unit;
    // Written as a negation so that a NaN spacing also gives 0, meaning no grid.
    if (!(spacing >= GRID_MIN_PIXELS)) return 0;
    int stride = 1;
    while (spacing * stride < GRID_COMFORT_PIXELS) stride *= 2;
    return stride;
}

SystemScene::SystemScene(QObject* parent) : QGraphicsScene(parent) { setSceneRect(SCENE_RECT); }

void SystemScene::set_grid_visible(bool visible) {
    if (grid_visible_ == visible) return;
    grid_visible_ = visible;
    update();
}

void SystemScene::drawBackground(QPainter* painter, const QRectF& exposed) {
    painter->fillRect(exposed, QColor(BACKGROUND_COLOR));
    // A view zoomed far out (or a picture of a vast drawing) would ask for
    // millions of lines closer than two pixels: they would only tint the
    // canvas, so the grid is left out. Coordinates are kept within a range
    // that integers hold.
    const QTransform& t = painter->worldTransform();
    // Lengths of one scene unit along x and y after the transform, which stay right in a rotated
    // view. The tighter axis decides the density.
    const double pixels_per_unit = std::min(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    const int stride = grid_stride(pixels_per_unit);
    if (!grid_visible_ || stride == 0) return;
    const QRectF rect = exposed.intersected(QRectF(-GRID_LIMIT, -GRID_LIMIT, 2 * GRID_LIMIT, 2 * GRID_LIMIT));
    if (rect.isEmpty()) return;
    QPen pen{QColor(GRID_COLOR)};
    // Width 0 is a cosmetic pen: one device pixel at any zoom.
    pen.setWidth(0);
    painter->setPen(pen);
    const int left = static_cast<int>(rect.left());
    const int right = static_cast<int>(rect.right());
    const int top = static_cast<int>(rect.top());
    const int bottom = static_cast<int>(rect.bottom());
    const GridLines lines = grid_lines(rect);
    // Lines are picked by absolute coordinate, not by position in the list, so partial repaints of
    // different rectangles agree on which lines exist.
    const int step = GRID_SPACING * stride;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int x : lines.xs)
        if (x % step == 0) painter->drawLine(x, top, x, bottom);
    for (int y : lines.ys)
        if (y % step == 0) painter->drawLine(left, y, right, y);
    painter->restore();
}

SystemView::SystemView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setRenderHint(QPainter::Antialiasing, true);
    setDragMode(QGraphicsView::RubberBandDrag);
    setRubberBandSelectionMode(Qt::IntersectsItemShape);
    // Keeps the scene point under the pointer in place while the wheel zooms.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void SystemView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(COMPONENT_KIND_MIME))
        event->acceptProposedAction();
    else
        QGraphicsView::dragEnterEvent(event);
}

// The kind has to be accepted on moves too, since the base class refuses a drag wherever no scene
// item takes it, and then no drop would arrive.
void SystemView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(COMPONENT_KIND_MIME))
        event->acceptProposedAction();
    else
        QGraphicsView::dragMoveEvent(event);
}

void SystemView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(COMPONENT_KIND_MIME)) {
        QGraphicsView::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    const QString kind = QString::fromUtf8(event->mimeData()->data(COMPONENT_KIND_MIME));
    emit kind_dropped(kind, mapToScene(event->position().toPoint()));
}

void SystemView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // Only the direction of the wheel counts, so each event is one step whatever its size.
    const double factor = event->angleDelta().y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP;
    const double candidate = zoom_ * factor;
    // Tested before anything changes, so zoom_ and the view's transform take the same steps. The
    // limits apply to zoom_, not to the transform itself.
    if (candidate >= ZOOM_MIN && candidate <= ZOOM_MAX) {
        zoom_ = candidate;
        scale(factor, factor);
    }
    // A refused step is still consumed so Ctrl+wheel never scrolls the canvas.
    event->accept();
}

void SystemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        // A set pan_last_ also marks that a pan is in progress; the move and release handlers rely
        // on it.
        pan_last_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void SystemView::mouseMoveEvent(QMouseEvent* event) {
    if (pan_last_) {
        const QPoint now = event->position().toPoint();
        const QPoint delta = now - *pan_last_;
        pan_last_ = now;
        // Subtracting makes the sheet follow the hand: 10 pixels to the right lowers the scroll
        // value by 10. As pan_last_ advances even when a bar is at its end, reversing direction
        // takes effect at once.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void SystemView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a pan goes to the base class and the pan continues.
    if (event->button() == Qt::MiddleButton && pan_last_) {
        pan_last_.reset();
        viewport()->unsetCursor();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void SystemView::mouseDoubleClickEvent(QMouseEvent* event) {
    QGraphicsView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || scene() == nullptr) return;
    // The selectable item under the pointer (a port or a label belongs to its parent).
    for (QGraphicsItem* item = itemAt(event->position().toPoint()); item != nullptr; item = item->parentItem()) {
        if (item->flags() & QGraphicsItem::ItemIsSelectable) {
            emit item_activated(item);
            return;
        }
    }
}

}  // namespace corvale::diagram
