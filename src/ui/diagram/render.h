#pragma once
// Headless rendering of a project's schematic through the canvas scene and
// items, at a fixed scale: the schematic as a report picture.

#include <QImage>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "ui/diagram/model_types.h"

class QIODevice;

namespace corvale::diagram {

class DiagramEditor;

// Largest edge of a rendered picture, in pixels; larger schematics are
// scaled down to fit.
inline constexpr int RENDER_MAX_EDGE = 12000;

// Space around everything drawn, and the height of the title band, in scene units.
inline constexpr double RENDER_MARGIN = 32.0;
inline constexpr double RENDER_TITLE_HEIGHT = 36.0;

struct RenderOptions {
    double scale = 1.0;  // pixels per scene unit (before the RENDER_MAX_EDGE cap)
    bool grid = false;   // the editing grid behind the sheet
    QString title{};     // a title line above the sheet; empty: none
    // Lines printed under the badge of the stream with that id (solved figures).
    std::map<std::string, QStringList> captions{};
};

// Scene rectangle of everything the canvas draws for the items of `scene`
// (bodies, ports, written names, wires and badges); empty when nothing is drawn.
QRectF drawn_rect(const DiagramEditor& editor);

// Builds the scene for `project` and renders everything drawn, with an even
// margin of RENDER_MARGIN all round and the title band above when there is a
// title, as an ARGB image. An empty project gives a small empty sheet around
// the origin. Needs a QApplication.
QImage render_project_image(const Project& project, const RenderOptions& options = {});

// The same picture as SVG written to `device` (open for writing).
void render_project_svg(const Project& project, QIODevice& device, const RenderOptions& options = {});

}  // namespace corvale::diagram
