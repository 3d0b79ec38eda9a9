#pragma once
// The schematic canvas: a graphics scene with a fixed working area and a light
// square grid, and the view that shows it with Ctrl+wheel zoom, middle-button
// panning and rubber-band selection. Neither class knows the project model;
// scene coordinates are the component positions of the model (scene units).

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPoint>
#include <QRectF>
#include <optional>
#include <vector>

namespace corvale::diagram {

inline constexpr int GRID_SPACING = 24;                 // scene units between grid lines
inline constexpr const char* GRID_COLOR = "#e4e9ec";    // every grid line
inline constexpr const char* BACKGROUND_COLOR = "#fbfcfd";
inline const QRectF SCENE_RECT{-1600.0, -1200.0, 5600.0, 4000.0};
// The grid is painted only where its lines lie at least GRID_MIN_PIXELS
// apart on the device, and only within ±GRID_LIMIT scene units.
inline constexpr double GRID_MIN_PIXELS = 2.0;
// Below this device spacing only every 2nd, 4th, ... line is drawn, so a
// zoomed-out grid stays a grid instead of a grey tint.
inline constexpr double GRID_COMFORT_PIXELS = 6.0;

// How many grid spacings lie between two drawn lines at `pixels_per_unit`:
// 1 when the lines are at least GRID_COMFORT_PIXELS apart, else the smallest
// power of two that makes them so; 0 when the grid is not drawn at all.
int grid_stride(double pixels_per_unit);
inline constexpr double GRID_LIMIT = 1.0e7;

// Wheel zoom: one step multiplies the accumulated zoom by 1.15 (in) or 1/1.15
// (out); a step that would leave [ZOOM_MIN, ZOOM_MAX] is refused.
inline constexpr double ZOOM_STEP = 1.15;
inline constexpr double ZOOM_MIN = 0.2;
inline constexpr double ZOOM_MAX = 5.0;

// First grid coordinate for an exposed edge: the edge's integer part
// (truncated toward zero) stepped down to a multiple of GRID_SPACING
// (floor modulo, so -50 gives -72 and 50 gives 48).
int grid_start(double edge);

// Positions of the grid lines painted into `exposed`: vertical lines at
// `xs`, horizontal lines at `ys`, all multiples of GRID_SPACING.
struct GridLines {
    std::vector<int> xs;
    std::vector<int> ys;
};
GridLines grid_lines(const QRectF& exposed);

class SystemScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit SystemScene(QObject* parent = nullptr);

    // The editing grid; pictures for reports leave it out.
    void set_grid_visible(bool visible);
    bool grid_visible() const { return grid_visible_; }

protected:
    // Fills the exposed rectangle with the background colour and draws the
    // grid lines of grid_lines() across it (every grid_stride()-th line),
    // aliased so that each line covers whole pixels.
    void drawBackground(QPainter* painter, const QRectF& exposed) override;

private:
    bool grid_visible_ = true;
};

// The type of the drag data a component library entry carries: the kind's name.
inline constexpr const char* COMPONENT_KIND_MIME = "application/x-corvale-component-kind";

class SystemView : public QGraphicsView {
    Q_OBJECT
public:
    explicit SystemView(QGraphicsScene* scene, QWidget* parent = nullptr);

    // Product of the accepted wheel-zoom steps; 1.0 at construction. Other
    // transform changes (fit to view) neither read nor reset it.
    double zoom() const { return zoom_; }
    bool is_panning() const { return pan_last_.has_value(); }

signals:
    // A left double-click on a component's or a stream's item; the item is
    // the one selected afterwards.
    void item_activated(QGraphicsItem* item);
    // A device kind dragged from the component library was dropped at
    // `scene_point`.
    void kind_dropped(const QString& kind, QPointF scene_point);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double zoom_ = 1.0;
    std::optional<QPoint> pan_last_;  // viewport pixels of a middle-button pan in progress
};

}  // namespace corvale::diagram
