/*
 * Paints a plot widget off screen and hands the result on as an image, as file bytes, as a file or
 * to the clipboard. Saving runs down one chain: save_plot_as settles the path, save_plot_picture
 * derives the format from its suffix, and plot_picture draws in memory before the file is written.
 * Failures come back up as exceptions and end in save_plot_as, which shows them and returns an
 * empty path.
 */
#include "ui/plot/plot_picture.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include "core/common/errors.h"
#include "core/model/project_file.h"

namespace corvale::plot {

QImage plot_image(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill has to come before the render.
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

QByteArray plot_picture(QWidget& widget, const QString& format, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == "svg") {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(widget.size());
        generator.setViewBox(QRect(QPoint(0, 0), widget.size()));
        generator.setTitle(title);
        QPainter painter(&generator);
        widget.render(&painter);
        // QSvgGenerator completes its document when painting ends, so this must come before bytes
        // is returned.
        painter.end();
        return bytes;
    }
    if (format == "png" && plot_image(widget).save(&buffer, "PNG")) return bytes;
    return {};
}

QString picture_format(const QString& path) {
    // suffix() is the text after the last dot: "run.v2.PNG" gives "png", while "run.v2" gives "v2"
    // and so an empty result.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "png" || suffix == "svg" ? suffix : QString();
}

void save_plot_picture(QWidget& widget, const QString& path, const QString& title) {
    const QString format = picture_format(path);
    if (format.isEmpty()) throw InvalidValueError("A figure is saved as .png or .svg, not '" + path.toStdString() + "'.");
    const QByteArray bytes = plot_picture(widget, format, title);
    if (bytes.isEmpty()) throw FileError("The figure could not be drawn.");
    write_file_atomically(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString save_plot_as(QWidget* parent, QWidget& plot, const QString& suggested_name, const QString& title) {
    QString name = suggested_name;
    name.replace('/', '-').replace('\\', '-');
    const QString png_filter = "PNG image (*.png)";
    const QString svg_filter = "SVG image (*.svg)";
    QString chosen_filter = png_filter;
    QString path =
        QFileDialog::getSaveFileName(parent, "Save Figure", name + ".png", png_filter + ";;" + svg_filter, &chosen_filter);
    if (path.isEmpty()) return {};
    // A typed suffix wins over the filter: "fig.svg" stays SVG under the PNG filter, while
    // "run.v2" under the SVG filter becomes "run.v2.svg".
    if (picture_format(path).isEmpty()) path += chosen_filter == svg_filter ? ".svg" : ".png";
    try {
        save_plot_picture(plot, path, title);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, "Could not save figure", QString::fromUtf8(e.what()));
        return {};
    }
    return path;
}

void copy_plot(QWidget& plot) { QGuiApplication::clipboard()->setImage(plot_image(plot)); }

}  // namespace corvale::plot
