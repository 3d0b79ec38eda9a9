#include "ui/diagram/render.h"

#include <QPainter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "ui/diagram/diagram_editor.h"

namespace corvale::diagram {
namespace {

struct Frame {
    QRectF source;  // scene rectangle
    QSize size;     // output pixels
};

Frame frame_for(const DiagramEditor& editor, const RenderOptions& options) {
    QRectF source = editor.fit_rect();
    if (source.isEmpty()) source = QRectF(-200.0, -150.0, 400.0, 300.0);
    // Whole scene units, shifted by half a unit, put the one-pixel grid and
    // the axis-aligned strokes on pixel centres at scale 1: crisp lines.
    if (std::abs(source.left()) < 1e9 && std::abs(source.top()) < 1e9) {
        source = QRectF(std::floor(source.left()) - 0.5, std::floor(source.top()) - 0.5,
                        std::ceil(source.width()) + 1.0, std::ceil(source.height()) + 1.0);
    }
    double scale = options.scale > 0.0 && std::isfinite(options.scale) ? options.scale : 1.0;
    const double edge = std::max(source.width(), source.height()) * scale;
    if (edge > RENDER_MAX_EDGE) scale *= RENDER_MAX_EDGE / edge;
    const QSize size(std::max(1, static_cast<int>(std::ceil(source.width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(source.height() * scale))));
    return {source, size};
}

}  // namespace

QImage render_project_image(const Project& project, const RenderOptions& options) {
    DiagramEditor editor(project);
    editor.render_scene();
    const Frame frame = frame_for(editor, options);
    QImage image(frame.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(BACKGROUND_COLOR));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    editor.scene()->render(&painter, QRectF(QPointF(0, 0), frame.size), frame.source, Qt::KeepAspectRatio);
    painter.end();
    return image;
}

void render_project_svg(const Project& project, QIODevice& device, const RenderOptions& options) {
    DiagramEditor editor(project);
    editor.render_scene();
    const Frame frame = frame_for(editor, options);
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(frame.size);
    generator.setViewBox(QRect(QPoint(0, 0), frame.size));
    generator.setTitle(QString::fromStdString(project.title));
    QPainter painter(&generator);
    painter.setRenderHint(QPainter::Antialiasing, true);
    editor.scene()->render(&painter, QRectF(QPointF(0, 0), frame.size), frame.source, Qt::KeepAspectRatio);
    painter.end();
}

}  // namespace corvale::diagram
