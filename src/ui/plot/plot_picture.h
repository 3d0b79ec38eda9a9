#pragma once
// A plot as a picture: the one drawing that `corvale diagram` writes and the
// results and sweep dialogs save or copy. It is the plot widget painted at its
// current size, as a PNG or SVG file or as an image.

#include <QByteArray>
#include <QImage>
#include <QString>

class QWidget;

namespace corvale::plot {

// The widget painted on a white image of its size.
QImage plot_image(QWidget& widget);
// The widget as the bytes of a "png" or "svg" file (an SVG titled `title`).
// Empty when it cannot be drawn or the format is neither.
QByteArray plot_picture(QWidget& widget, const QString& format, const QString& title = {});
// "png" or "svg" from the suffix of `path` (any letter case); empty for any other.
QString picture_format(const QString& path);
// Writes the picture to `path` in the format its suffix names, replacing the
// file in one step. Throws InvalidValueError for an unknown suffix and
// FileError (with the system's reason) when it cannot be written; a failed
// write leaves any earlier file as it was.
void save_plot_picture(QWidget& widget, const QString& path, const QString& title = {});

// The figure commands of a dialog that shows a plot. Save asks for a file
// name (title "Save Figure", PNG or SVG; a name without either suffix gets
// the one of the chosen filter) and saves the picture; a failure is shown in
// a critical box "Could not save figure" and changes nothing. Returns the
// path written, or empty. `suggested_name` is the proposed file name without
// suffix (path separators become "-").
QString save_plot_as(QWidget* parent, QWidget& plot, const QString& suggested_name, const QString& title);
// Puts the picture on the clipboard as an image.
void copy_plot(QWidget& plot);

}  // namespace corvale::plot
