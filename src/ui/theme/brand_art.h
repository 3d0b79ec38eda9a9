#pragma once
// The product's icon and logo artwork, painted in code. The generator program
// (generator/make_brand_assets.cpp) renders it into the files under assets/,
// which are compiled into the program as resources; the running program only
// reads those files.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;

namespace corvale {

// Sizes of the images in the application icon file, in pixels.
inline const QList<int> ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 128, 256};

// Paints the square brand mark into `target` (a rounded accent tile with a
// white cycle loop, a heater block, a turbine and a pump).
void paint_brand_mark(QPainter& painter, const QRectF& target);

// The mark as a transparent ARGB image of `size` x `size` pixels.
QImage render_brand_mark(int size);

// The logo: the mark followed by the product name and a subtitle; 640 x 160.
QImage render_logo();

// An ICO file holding each image PNG-compressed (as Windows Vista and later
// and Qt read it). Images must be square, at most 256 pixels.
QByteArray encode_ico(const QList<QImage>& images);

}  // namespace corvale
