#pragma once
// Schematic symbols of the component kinds. One routine draws a kind's symbol
// around the local origin in item coordinates (x right, y down; body within
// x -50..50, y -31..31, stems out to the port column at x ±67); the canvas
// items and the library icons both use it, so the two always agree.

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QString>
#include <optional>

#include "core/model/component_kinds.h"

class QPainter;

namespace corvale::diagram {

inline constexpr const char* SYMBOL_OUTLINE = "#2d3e4b";
inline constexpr const char* SYMBOL_FILL = "#f9fbfc";
inline constexpr double SYMBOL_PEN_WIDTH = 1.8;

// Open sine polyline of 91 points from x0 to x1: y = amplitude·sin(2π·cycles·t).
QPainterPath wave_path(double x0, double x1, double amplitude = 10.0, double cycles = 2.5);

// Draws a symbol with the given outline, body fill and base pen width (absent
// colours take the defaults above). The painter's pen and brush are left as
// the symbol set them; callers that care save and restore the painter.
// Symbol::None draws nothing.
void draw_symbol(QPainter& painter, Symbol symbol, std::optional<QColor> outline = std::nullopt,
                 std::optional<QColor> fill = std::nullopt, double pen_width = SYMBOL_PEN_WIDTH);

// Draws the symbol of the kind named `kind` (its definition's Symbol). A name
// that is no kind is drawn as a plain rounded rectangle with the standard
// stems; a decorative kind draws nothing.
void draw_component_symbol(QPainter& painter, const QString& kind, std::optional<QColor> outline = std::nullopt,
                           std::optional<QColor> fill = std::nullopt, double pen_width = SYMBOL_PEN_WIDTH);

// The library icon of a kind: a transparent 140×76 image with the symbol
// centred, default colours, pen width 3.2.
QIcon component_kind_icon(const QString& kind);
inline constexpr int ICON_WIDTH = 140;
inline constexpr int ICON_HEIGHT = 76;

}  // namespace corvale::diagram
