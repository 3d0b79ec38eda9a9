#pragma once
// Headless rendering of a project's schematic through the canvas scene and
// items: the picture the editor shows after Fit View, at a fixed scale.

#include <QImage>
#include <QString>

#include "ui/diagram/model_types.h"

class QIODevice;

namespace corvale::diagram {

// Largest edge of a rendered picture, in pixels; larger schematics are
// scaled down to fit.
inline constexpr int RENDER_MAX_EDGE = 12000;

struct RenderOptions {
    double scale = 1.0;  // pixels per scene unit (before the RENDER_MAX_EDGE cap)
};

// Builds the scene for `project` and renders the Fit View frame (all items
// grown by 60 scene units) as an ARGB image. An empty project gives a small
// picture of the empty grid around the origin. Needs a QApplication.
QImage render_project_image(const Project& project, const RenderOptions& options = {});

// The same picture as SVG written to `device` (open for writing).
void render_project_svg(const Project& project, QIODevice& device, const RenderOptions& options = {});

}  // namespace corvale::diagram
