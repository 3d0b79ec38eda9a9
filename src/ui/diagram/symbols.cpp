/*
 * Paints the component symbols as vector shapes around the local origin. A caller with a kind name
 * enters through draw_component_symbol, which looks up the symbol and passes it to draw_symbol;
 * component_kind_icon follows the same path onto an off-screen image. draw_symbol works in two
 * passes, stems first and body second, so a filled body covers whatever it overlaps. The passes
 * share the painter's current pen and brush, so the order of statements inside a case decides
 * which colours a shape gets.
 */
#include "ui/diagram/symbols.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <numbers>

#include "core/model/component_kinds.h"

namespace corvale::diagram {

// Samples the sine at equal steps of t from 0 to 1. With (-31, 31, 10.5, 2.5), step 9 has t = 0.1,
// so x = -24.8 and the sine's argument is a quarter turn: y = 10.5, a trough on screen because y
// grows downwards.
QPainterPath wave_path(double x0, double x1, double amplitude, double cycles) {
    QPainterPath path;
    constexpr int kSteps = 90;
    // The bound is inclusive so that the last t is exactly 1 and the curve reaches x1.
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const QPointF p{x0 + (x1 - x0) * t, amplitude * std::sin(2.0 * std::numbers::pi * cycles * t)};
        // A lineTo on an empty path would start from (0, 0) and add a stray stroke from the
        // origin.
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    return path;
}

namespace {

// Round caps extend a stroke by half its width past both end points. The join stays at Qt's
// default, so a path with corners has to set its own.
QPen special_pen(const QColor& colour, double width) {
    QPen pen{colour, width, Qt::SolidLine, Qt::RoundCap};
    return pen;
}

// The brush is cleared because drawPath would otherwise fill the open curve as if it were closed.
// `dy` shifts a copy, so one wave can be drawn several times. The painter keeps the wave's pen and
// no brush afterwards.
void draw_wave(QPainter& p, const QPainterPath& wave, const QColor& colour, double width, double dy = 0.0) {
    p.setBrush(Qt::NoBrush);
    p.setPen(special_pen(colour, width));
    p.drawPath(wave.translated(0.0, dy));
}

// The outline is closed from the last point to the first and filled with the current brush.
void draw_polygon(QPainter& p, std::initializer_list<QPointF> points) { p.drawPolygon(QPolygonF(QList<QPointF>(points))); }

// The vertical sides at x = ±50 are where the common stems end.
const QRectF kExchangerRect{-50, -30, 100, 60};
const QRectF kJunctionRect{-45, -29, 90, 58};

}  // namespace

// Neither switch has a default, so a new Symbol needs a case in both, or its stems or body are
// silently left out. `pen_width` reaches just the strokes made with the base pen; waves, pipe,
// bend and junction lines have fixed widths.
void draw_symbol(QPainter& painter, Symbol symbol, std::optional<QColor> outline_in, std::optional<QColor> fill_in,
                 double pen_width) {
    const QColor outline = outline_in.value_or(QColor(SYMBOL_OUTLINE));
    const QColor fill = fill_in.value_or(QColor(SYMBOL_FILL));
    QPen base{outline, pen_width};
    base.setJoinStyle(Qt::RoundJoin);
    painter.setPen(base);
    painter.setBrush(fill);

    // Stems from the body to the port positions.
    switch (symbol) {
        // The pen and brush are already set here, so even this case changes the painter.
        case Symbol::None:
            return;
        // The outlet port lies below the body, so the second stem runs down rather than right.
        case Symbol::Bend:
            painter.drawLine(QPointF(-67, 0), QPointF(-47, 0));
            painter.drawLine(QPointF(0, 31), QPointF(0, 44));
            break;
        case Symbol::Source:
            painter.drawLine(QPointF(29, 0), QPointF(67, 0));
            break;
        case Symbol::Sink:
            painter.drawLine(QPointF(-67, 0), QPointF(-29, 0));
            break;
        case Symbol::HeatAdded:
        case Symbol::HeatRemoved:
        case Symbol::TwoStreamExchanger:
        case Symbol::Turbine:
        case Symbol::Compressor:
        case Symbol::Pump:
        case Symbol::Throttle:
        case Symbol::Pipe:
        case Symbol::Nozzle:
        case Symbol::Diffuser:
        case Symbol::Mixer:
        case Symbol::Splitter:
        case Symbol::Box:
            painter.drawLine(QPointF(-67, 0), QPointF(-50, 0));
            painter.drawLine(QPointF(50, 0), QPointF(67, 0));
            break;
    }

    switch (symbol) {
        case Symbol::None:
            break;
        case Symbol::HeatAdded:
            painter.drawRoundedRect(kExchangerRect, 7, 7);
            draw_wave(painter, wave_path(-31, 31, 10.5, 2.5), QColor("#d93636"), 3.0);
            break;
        case Symbol::HeatRemoved:
            painter.drawRoundedRect(kExchangerRect, 7, 7);
            draw_wave(painter, wave_path(-31, 31, 10.5, 2.5), QColor("#2477b3"), 3.0);
            break;
        // The offsets keep the waves apart: amplitude 5.5 around y = -10 and y = 10 spans -15.5 to
        // -4.5 and 4.5 to 15.5.
        case Symbol::TwoStreamExchanger: {
            painter.drawRoundedRect(kExchangerRect, 7, 7);
            const QPainterPath wave = wave_path(-31, 31, 5.5, 2.0);
            draw_wave(painter, wave, QColor("#d96b36"), 2.4, -10.0);
            draw_wave(painter, wave, QColor("#2477b3"), 2.4, 10.0);
            break;
        }
        // Widens along the flow from a height of 30 to 60; the compressor below narrows by the
        // same amounts.
        case Symbol::Turbine:
            draw_polygon(painter, {{-50, -15}, {45, -30}, {45, 30}, {-50, 15}});
            break;
        case Symbol::Compressor:
            draw_polygon(painter, {{-50, -30}, {45, -15}, {45, 15}, {-50, 30}});
            break;
        // The circle must come before the brush change: it takes the body fill, while the triangle
        // is solid in the outline colour.
        case Symbol::Pump:
            painter.drawEllipse(QRectF(-31, -31, 62, 62));
            painter.setBrush(outline);
            draw_polygon(painter, {{-9, -15}, {19, 0}, {-9, 15}});
            break;
        // Two triangles touching at the origin, drawn without a brush, so the `fill` argument has
        // no effect.
        case Symbol::Throttle:
            painter.setBrush(Qt::NoBrush);
            draw_polygon(painter, {{-30, -22}, {0, 0}, {-30, 22}});
            draw_polygon(painter, {{30, -22}, {0, 0}, {30, 22}});
            break;
        case Symbol::Pipe:
            painter.setBrush(Qt::NoBrush);
            painter.setPen(special_pen(outline, 5.2));
            painter.drawLine(QPointF(-50, 0), QPointF(50, 0));
            break;
        // The quadratic curve has its control point at the origin and rounds the corner between
        // (-14, 0) and (0, 14). The path starts and ends where the two stems stop, at (-47, 0) and
        // (0, 31).
        case Symbol::Bend: {
            painter.setBrush(Qt::NoBrush);
            QPen pen = special_pen(outline, 5.0);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            QPainterPath path{QPointF(-47, 0)};
            path.lineTo(-14, 0);
            path.quadTo(QPointF(0, 0), QPointF(0, 14));
            path.lineTo(0, 31);
            painter.drawPath(path);
            break;
        }
        case Symbol::Nozzle:
            draw_polygon(painter, {{-50, -28}, {45, -12}, {45, 12}, {-50, 28}});
            break;
        case Symbol::Diffuser:
            draw_polygon(painter, {{-50, -12}, {45, -28}, {45, 28}, {-50, 12}});
            break;
        // Both kinds share the box and three lines meeting at the origin; they differ in which
        // side has the two branches.
        case Symbol::Mixer:
        case Symbol::Splitter:
            painter.drawRoundedRect(kJunctionRect, 6, 6);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(special_pen(outline, 2.8));
            if (symbol == Symbol::Mixer) {
                painter.drawLine(QPointF(-36, -16), QPointF(0, 0));
                painter.drawLine(QPointF(-36, 16), QPointF(0, 0));
                painter.drawLine(QPointF(0, 0), QPointF(36, 0));
            } else {
                painter.drawLine(QPointF(-36, 0), QPointF(0, 0));
                painter.drawLine(QPointF(0, 0), QPointF(36, -16));
                painter.drawLine(QPointF(0, 0), QPointF(36, 16));
            }
            break;
        case Symbol::Source:
            painter.drawEllipse(QRectF(-29, -29, 58, 58));
            painter.setBrush(outline);
            draw_polygon(painter, {{-10, -15}, {18, 0}, {-10, 15}});
            break;
        // A bare bar across the end of the stem, with no body to fill.
        case Symbol::Sink:
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(QPointF(-29, -29), QPointF(-29, 29));
            break;
        case Symbol::Box:
            painter.drawRoundedRect(kExchangerRect, 6, 6);
            break;
    }
}

void draw_component_symbol(QPainter& painter, const QString& kind, std::optional<QColor> outline,
                           std::optional<QColor> fill, double pen_width) {
    draw_symbol(painter, kind_definition(kind.toStdString()).symbol, outline, fill, pen_width);
}

QIcon component_kind_icon(const QString& kind) {
    QImage image(ICON_WIDTH, ICON_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this the background would show random
    // pixels.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Moves the local origin to (70, 38), which puts the stem ends at x = ±67 on pixels 3 and
        // 137 of the 140 wide image.
        painter.translate(ICON_WIDTH / 2.0, ICON_HEIGHT / 2.0);
        draw_component_symbol(painter, kind, std::nullopt, std::nullopt, 3.2);
    }  // the painter ends here even if drawing throws
    // QPixmap needs a running GUI application, so this function can't be called before one exists.
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace corvale::diagram
