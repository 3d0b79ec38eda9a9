/*
 * Turns a project into a still picture, as a raster image or as SVG. A temporary editor lays out
 * items and wires, a frame is measured from what they draw, and one shared routine paints scene
 * and title into it. Both entry points go through build, frame_for and paint in that order: the
 * frame depends on the final routes and captions, and the output size on the frame. The editor has
 * to live until painting ends, because its scene is what gets rendered.
 */
#include "ui/diagram/render.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/diagram/diagram_editor.h"

namespace corvale::diagram {
namespace {

struct Frame {
    QRectF source;  // scene rectangle, title band included
    QSize size;     // output pixels
    double scale = 1.0;
};

QFont title_font() { return standard_font(13.0, QFont::DemiBold); }

std::unique_ptr<DiagramEditor> build(const Project& project, const RenderOptions& options) {
    auto editor = std::make_unique<DiagramEditor>(project);
    editor->render_scene();
    editor->scene()->set_grid_visible(options.grid);
    if (!options.captions.empty()) {
        for (const auto& [id, item] : editor->connection_items()) {
            auto it = options.captions.find(id);
            if (it != options.captions.end()) item->set_caption(it->second);
        }
        // Full pass on this thread once every caption is set, so the routes are final before the
        // frame is measured. Caption ids that match no stream have no effect.
        editor->reroute_connections();
    }
    return editor;
}

Frame frame_for(const DiagramEditor& editor, const RenderOptions& options) {
    QRectF source = drawn_rect(editor);
    // With nothing drawn and no title, this becomes 464 by 364 units after the margins and 465 by
    // 365 after the snapping below.
    if (source.isEmpty()) source = QRectF(-200.0, -150.0, 400.0, 300.0);
    source.adjust(-RENDER_MARGIN, -RENDER_MARGIN, RENDER_MARGIN, RENDER_MARGIN);
    if (!options.title.isEmpty()) {
        const double text = QFontMetricsF(title_font()).horizontalAdvance(options.title);
        source.setTop(source.top() - RENDER_TITLE_HEIGHT);
        // A title wider than the drawing extends the frame to the right only, so both keep the
        // same left margin.
        if (text + 2 * RENDER_MARGIN > source.width()) source.setRight(source.left() + text + 2 * RENDER_MARGIN);
    }
    // Whole scene units, shifted by half a unit, put the one-pixel grid and
    // the axis-aligned strokes on pixel centres at scale 1: crisp lines.
    if (std::abs(source.left()) < 1e9 && std::abs(source.top()) < 1e9) {
        source = QRectF(std::floor(source.left()) - 0.5, std::floor(source.top()) - 0.5,
                        std::ceil(source.width()) + 1.0, std::ceil(source.height()) + 1.0);
    }
    double scale = options.scale > 0.0 && std::isfinite(options.scale) ? options.scale : 1.0;
    const double edge = std::max(source.width(), source.height()) * scale;
    // Example: a 15000 unit edge at scale 2 would need 30000 pixels, so the scale drops to 2 *
    // 12000 / 30000 = 0.8.
    if (edge > RENDER_MAX_EDGE) scale *= RENDER_MAX_EDGE / edge;
    const QSize size(std::max(1, static_cast<int>(std::ceil(source.width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(source.height() * scale))));
    return {source, size, scale};
}

void paint(QPainter& painter, const DiagramEditor& editor, const Frame& frame, const RenderOptions& options) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    editor.scene()->render(&painter, QRectF(QPointF(0, 0), frame.size), frame.source, Qt::KeepAspectRatio);
    if (options.title.isEmpty()) return;
    painter.save();
    // From here the painter works in scene units measured from the picture's top left corner, so
    // the title grows with the drawing. Its band covers 16 to 52, above the drawing that starts
    // near 68.
    painter.scale(frame.scale, frame.scale);
    painter.setFont(title_font());
    painter.setPen(QColor("#172a35"));
    painter.drawText(QRectF(RENDER_MARGIN, RENDER_MARGIN / 2.0, frame.source.width() - 2 * RENDER_MARGIN,
                            RENDER_TITLE_HEIGHT),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, options.title);
    painter.restore();
}

}  // namespace

QRectF drawn_rect(const DiagramEditor& editor) {
    QRectF r;
    for (const auto& [id, item] : editor.component_items()) r = r.united(item->drawn_scene_rect());
    // Wires without a route are left out so they cannot stretch the frame. Uniting with the
    // initial null rectangle yields the other one, so the origin is not pulled in.
    for (const auto& [id, item] : editor.connection_items())
        if (!item->route_points().isEmpty()) r = r.united(item->drawn_scene_rect());
    return r;
}

QImage render_project_image(const Project& project, const RenderOptions& options) {
    const auto editor = build(project, options);
    const Frame frame = frame_for(*editor, options);
    QImage image(frame.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(BACKGROUND_COLOR));
    QPainter painter(&image);
    paint(painter, *editor, frame, options);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

void render_project_svg(const Project& project, QIODevice& device, const RenderOptions& options) {
    const auto editor = build(project, options);
    const Frame frame = frame_for(*editor, options);
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(frame.size);
    // One view box unit per output pixel, so paint uses the same coordinates as for an image. Size
    // and view box must be set before the painter starts.
    generator.setViewBox(QRect(QPoint(0, 0), frame.size));
    generator.setTitle(options.title.isEmpty() ? QString::fromStdString(project.title) : options.title);
    QPainter painter(&generator);
    paint(painter, *editor, frame, options);
    painter.end();
}

}  // namespace corvale::diagram
