/*
 * Paints the product mark in a 256-unit square with QPainter, renders it alone or beside the
 * product name, and packs rendered images into an icon file. Both renderers go through
 * paint_brand_mark, so a change to the drawing shows in the icons and the logo alike. The encoder
 * works on finished images and does no painting. The functions share no state beyond the colour
 * constants.
 */
#include "ui/theme/brand_art.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>

namespace corvale {
namespace {

const QColor kAccent("#1261a0");
const QColor kAccentLight("#2a7fc4");
const QColor kAccentDark("#0d4a7c");
const QColor kHeat("#c35f24");
const QColor kText("#172a35");
const QColor kSecondary("#5a6b76");

// Converts to little-endian before copying the raw bytes, so the icon file comes out the same
// whatever the byte order of the host.
void append_le16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}
void append_le32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

}  // namespace

// Only the target's width sets the scale, so the target has to be square. All coordinates below
// are in the 256-unit design space: for a 128-pixel target the scale is 0.5 and the tile's 8-unit
// margin becomes 4 pixels.
void paint_brand_mark(QPainter& p, const QRectF& target) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(target.topLeft());
    const double s = target.width() / 256.0;
    p.scale(s, s);
    // Small sizes keep only the loop, the turbine and the heater, drawn bolder,
    // so that they stay legible at 16 to 24 pixels.
    const bool small = target.width() < 28.0;
    // In design units: at 16 pixels the scale is 1/16, so 22 units give a wire of about 1.4 pixels
    // where 16 units would give 1.
    const double line = small ? 22.0 : 16.0;

    QLinearGradient fill(0, 0, 0, 256);
    fill.setColorAt(0.0, kAccentLight);
    fill.setColorAt(0.55, kAccent);
    fill.setColorAt(1.0, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // The cycle loop, drawn as an orthogonal wire.
    QPainterPath loop;
    const double top = small ? 68 : 84, bottom = small ? 188 : 172;
    const double left = small ? 60 : 72, right = small ? 188 : 184;
    loop.moveTo(left, top);
    loop.lineTo(right, top);
    loop.lineTo(right, bottom);
    loop.lineTo(left, bottom);
    loop.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, line, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.drawPath(loop);

    // The wire's pen has to go before the solid shapes are filled, or it would outline them and
    // make them much thicker.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (small) {
        // Turbine wedge on the right leg and the heater on the left one.
        p.drawPolygon(QPolygonF{{170, 110}, {214, 94}, {214, 162}, {170, 146}});
        p.setPen(QPen(Qt::white, 20));
        p.setBrush(kHeat);
        p.drawRect(QRectF(36, 102, 48, 52));
        // This early exit needs its own restore to balance the save above; otherwise the caller's
        // painter would keep the shifted and scaled coordinates.
        p.restore();
        return;
    }
    // Flow arrow on the top run.
    p.drawPolygon(QPolygonF{{112, 60}, {150, 84}, {112, 108}});

    // Turbine on the right leg: a widening trapezoid.
    p.drawPolygon(QPolygonF{{166, 104}, {204, 92}, {204, 164}, {166, 152}});

    // Heater on the left leg.
    p.setPen(QPen(Qt::white, 8.0));
    // Centred at (72, 128): on the left wire and halfway between the loop's top at 84 and bottom
    // at 172. Moving the loop means moving these shapes too.
    p.setBrush(kHeat);
    p.drawRoundedRect(QRectF(50, 104, 44, 48), 8, 8);

    // Pump at the bottom.
    p.setBrush(kAccent);
    // Still drawn with the heater's 8-unit white pen, which gives the pump its ring against the
    // tile.
    p.drawEllipse(QPointF(136, 172), 22, 22);
    p.restore();
}

QImage render_brand_mark(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The premultiplied format suits blending; the result is converted to plain ARGB once the
    // painter has ended and released the image.
    paint_brand_mark(painter, QRectF(0, 0, size, size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage render_logo() {
    QImage image(640, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paint_brand_mark(p, QRectF(8, 8, 144, 144));

    QFont title(QStringLiteral("DejaVu Sans"));
    // Sizes are in pixels, not points, so the text keeps its proportion to the fixed 640 x 160
    // canvas at any screen resolution.
    title.setPixelSize(50);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(kText);
    p.drawText(QRectF(172, 26, 460, 64), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Corvale Studio"));

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(19);
    p.setFont(subtitle);
    p.setPen(kSecondary);
    p.drawText(QRectF(174, 92, 460, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Thermodynamic cycles and fluid networks"));
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(176, 136), QPointF(260, 136));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Every image is compressed first, because the directory entries, which come before the image
// data, need each PNG's size and position. An empty list gives just the 6-byte header with a count
// of zero.
QByteArray encode_ico(const QList<QImage>& images) {
    QList<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    append_le16(out, 0);  // reserved
    append_le16(out, 1);  // type: icon
    append_le16(out, quint16(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: for nine images,
    // at 6 + 144 = 150. If the first PNG takes 500 bytes, the second starts at 650.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        out.append(char(w >= 256 ? 0 : w));  // 0 means 256
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0));   // no palette
        out.append(char(0));   // reserved
        append_le16(out, 1);   // colour planes
        append_le16(out, 32);  // bits per pixel
        append_le32(out, quint32(pngs[i].size()));
        append_le32(out, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    return out;
}

}  // namespace corvale
