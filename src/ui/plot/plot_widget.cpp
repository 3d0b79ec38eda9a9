/*
 * Draws curves of data points as a diagram with grid, tick labels, domes, lines, state markers and
 * a legend. Each paint works from the stored curves: it finds the range of the drawable points in
 * axis coordinates (log10 of the value on a log axis), pads it, and maps points to the widget
 * through Axes. The tick helpers take that same padded range, so labels and grid lines belong
 * together. Painting goes from back to front, so the order of the blocks in paintEvent decides
 * what covers what.
 */
#include "ui/plot/plot_widget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvale::plot {
namespace {

QFont plot_font(double points, QFont::Weight weight = QFont::Normal) {
    QFont font("Segoe UI");
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Maps data to widget coordinates. The four limits are in axis coordinates, so on a log axis they
// are exponents: with xmin 0 and xmax 2, x = 10 lands halfway across the plot. Each pair of limits
// must differ before map is called, because it divides by their distance. Heights are taken from
// the bottom edge upwards, since widget y grows downwards.
struct Axes {
    QRectF plot;
    double xmin, xmax, ymin, ymax;
    bool log_x, log_y;

    double tx(double x) const { return log_x ? std::log10(x) : x; }
    double ty(double y) const { return log_y ? std::log10(y) : y; }
    QPointF map(const PlotPoint& p) const {
        return {plot.left() + (tx(p.x) - xmin) / (xmax - xmin) * plot.width(),
                plot.bottom() - (ty(p.y) - ymin) / (ymax - ymin) * plot.height()};
    }
    bool valid(const PlotPoint& p) const { return valid_on_axis(p.x, log_x) && valid_on_axis(p.y, log_y); }
};

// Every point of the lines and domes (the markers lie on the lines).
template <typename Visit>
void for_each_drawn_point(const std::vector<PlotCurve>& curves, Visit visit) {
    // has_data and paintEvent both walk the points through here, so they agree on whether there is
    // anything to draw. A curve that has only states counts as empty.
    for (const PlotCurve& c : curves) {
        for (const PlotPoint& p : c.cycle) visit(p);
        for (const PlotSegment& segment : c.segments)
            for (const PlotPoint& p : segment.points) visit(p);
        for (const PlotPoint& p : c.saturation) visit(p);
    }
}

// A line of joined segments in widget coordinates.
struct PlotLine {
    std::vector<QPointF> points;
    bool dashed = false;
};

// Joins neighbouring segments whose end and start are exactly equal in data values. A change
// between solid and dashed also starts a new line, because a line is drawn with one pen. Points
// that are not valid are dropped and their neighbours joined, unlike the cycle polyline in
// paintEvent, which breaks there.
std::vector<PlotLine> segment_lines(const std::vector<PlotSegment>& segments, const Axes& axes) {
    std::vector<PlotLine> lines;
    const PlotSegment* previous = nullptr;
    for (const PlotSegment& segment : segments) {
        std::vector<PlotPoint> points;
        for (const PlotPoint& p : segment.points)
            if (axes.valid(p)) points.push_back(p);
        // A segment with fewer than two drawable points gives no line and breaks the chain, so the
        // next one opens its own. Past this check, front() and back() are known to have an
        // element.
        if (points.size() < 2) {
            previous = nullptr;
            continue;
        }
        const bool continues = previous != nullptr && !lines.empty() && previous->dashed == segment.dashed &&
                               previous->points.back() == segment.points.front();
        if (!continues) lines.push_back({{axes.map(points.front())}, segment.dashed});
        // Starts at 1 because a new line was opened with its first point, and a shared joint must
        // not be added twice.
        for (std::size_t i = 1; i < points.size(); ++i) lines.back().points.push_back(axes.map(points[i]));
        previous = &segment;
    }
    return lines;
}

// A solid line with direction arrows (`running`: the length since the last
// arrow, carried on to the next line of the same polyline), or a thinner
// dashed one without.
void draw_line(QPainter& painter, const std::vector<QPointF>& screen, const QColor& colour, bool dashed,
               double& running) {
    if (screen.size() < 2) return;
    painter.setPen(dashed ? QPen(colour, 1.6, Qt::DashLine) : QPen(colour, 2.4));
    // drawPath fills with the current brush, which may still hold the colour of earlier arrows or
    // markers.
    painter.setBrush(Qt::NoBrush);
    QPainterPath line(screen.front());
    for (std::size_t i = 1; i < screen.size(); ++i) line.lineTo(screen[i]);
    painter.drawPath(line);
    if (dashed) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (std::size_t i = 0; i + 1 < screen.size(); ++i) {
        const QPointF d = screen[i + 1] - screen[i];
        const double length = std::hypot(d.x(), d.y());
        // Repeated points have no direction, and the division by length below needs one.
        if (length < 1e-9) continue;
        running += length;
        // An arrow is due once 110 pixels have built up. From 45, steps of 40 and 40 pixels give
        // 85 and then 125, so the second step carries the arrow. A step gets at most one, however
        // long it is, and the count then restarts at zero.
        if (running < 110.0) continue;
        running = 0.0;
        const QPointF u = d / length;
        const QPointF n(-u.y(), u.x());
        const QPointF centre = screen[i] + 0.55 * d;
        // u points along the line and n across it: the tip lies 7 pixels ahead of the centre, the
        // base 5 behind it and 8 wide.
        painter.drawPolygon(QPolygonF{centre + 7.0 * u, centre - 5.0 * u + 4.0 * n, centre - 5.0 * u - 4.0 * n});
    }
}

}  // namespace

// Picks the notation by magnitude: 123456 gives "1.23e+05", 250 gives "250", 25 gives "25.0" and
// 2.5 gives "2.5". Each extra digit adds one decimal or significant digit; the clamp bounds the
// length, so the text fits the buffer.
QString nice_tick(double value, int extra_digits) {
    const double a = std::abs(value);
    const int extra = std::clamp(extra_digits, 0, 17);
    char buffer[64];
    if (a >= 100000.0 || (a != 0.0 && a < 0.001)) {
        std::snprintf(buffer, sizeof buffer, "%.*e", 2 + extra, value);
    } else if (a >= 100.0) {
        std::snprintf(buffer, sizeof buffer, "%.*f", extra, value);
    } else if (a >= 10.0) {
        std::snprintf(buffer, sizeof buffer, "%.*f", 1 + extra, value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*g", 3 + extra, value);
    }
    return QString::fromLatin1(buffer);
}

QStringList tick_labels(const std::vector<double>& ticks) {
    // The form of a label: exponent, whole, one decimal, significant digits.
    const auto form = [](double v) {
        // These limits must match those in nice_tick, or the extra digits would be counted for the
        // wrong group of labels.
        const double a = std::abs(v);
        if (a >= 100000.0 || (a != 0.0 && a < 0.001)) return 0;
        return a >= 100.0 ? 1 : a >= 10.0 ? 2 : 3;
    };
    const std::size_t n = ticks.size();
    int extra[4] = {0, 0, 0, 0};
    QStringList labels;
    for (double t : ticks) labels << nice_tick(t);
    // Labels "read the same" when they denote the same number ("100" and
    // "100.0" too). Each pass gives every label of a form that has such a
    // pair one more digit, so the labels of one form keep one precision;
    // ticks that are equal themselves are never told apart.
    for (int pass = 0; pass < 17; ++pass) {
        bool clash[4] = {false, false, false, false};
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (ticks[i] == ticks[j] || labels[static_cast<qsizetype>(i)].toDouble() !=
                                                labels[static_cast<qsizetype>(j)].toDouble())
                    continue;
                // A clash can span two forms: 99.96 reads "100.0" and 100.2 reads "100". Both
                // forms gain a digit, which gives "99.96" and "100.2".
                clash[form(ticks[i])] = clash[form(ticks[j])] = any = true;
            }
        }
        if (!any) break;
        for (int f = 0; f < 4; ++f) extra[f] += clash[f] ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i)
            if (clash[form(ticks[i])]) labels[static_cast<qsizetype>(i)] = nice_tick(ticks[i], extra[form(ticks[i])]);
    }
    return labels;
}

// Takes limits in axis coordinates and returns seven data values: 0 to 6 on a log axis gives 1, 10
// and so on up to 1000000. The steps are even in axis coordinates, matching the grid lines of
// paintEvent, which also reads exactly seven labels.
std::vector<double> axis_ticks(double lo, double hi, bool log_axis) {
    std::vector<double> ticks;
    for (int i = 0; i <= 6; ++i) {
        const double v = lo + (i / 6.0) * (hi - lo);
        ticks.push_back(log_axis ? std::pow(10.0, v) : v);
    }
    return ticks;
}

bool valid_on_axis(double value, bool log_axis) { return std::isfinite(value) && (!log_axis || value > 0.0); }

CleanPlotWidget::CleanPlotWidget(std::vector<PlotCurve> curves, QString title, QString xlabel, QString ylabel,
                                 bool log_x, bool log_y, QWidget* parent)
    : QWidget(parent),
      curves_(std::move(curves)),
      title_(std::move(title)),
      xlabel_(std::move(xlabel)),
      ylabel_(std::move(ylabel)),
      log_x_(log_x),
      log_y_(log_y) {
    setMinimumSize(760, 620);
}

bool CleanPlotWidget::has_data() const {
    bool found = false;
    for_each_drawn_point(curves_, [&](const PlotPoint& p) {
        // The walk cannot be stopped early; once a point is found, the remaining tests are
        // skipped.
        found = found || (valid_on_axis(p.x, log_x_) && valid_on_axis(p.y, log_y_));
    });
    return found;
}

void CleanPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor("#ffffff"));

    // The margins are 92 pixels left, 62 above, 38 right and 78 below, leaving room for title,
    // tick labels and axis names. The floor of 100 keeps the plot area positive.
    const QRectF plot(92.0, 62.0, std::max(100, width() - 130), std::max(100, height() - 140));
    // The limits are still zero here, so only valid, tx and ty may be used until they are set
    // below.
    Axes axes{plot, 0, 0, 0, 0, log_x_, log_y_};
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
    for_each_drawn_point(curves_, [&](const PlotPoint& p) {
        if (!axes.valid(p)) return;
        xmin = std::min(xmin, axes.tx(p.x));
        xmax = std::max(xmax, axes.tx(p.x));
        ymin = std::min(ymin, axes.ty(p.y));
        ymax = std::max(ymax, axes.ty(p.y));
    });
    // With no valid point the limits are still infinity and minus infinity, so the test fails.
    // Checking x is enough, because a valid point updates both axes.
    if (!(xmin <= xmax)) {
        painter.setPen(QColor("#5d6a72"));
        painter.setFont(plot_font(10));
        painter.drawText(rect(), Qt::AlignCenter, "No valid diagram data");
        return;
    }
    auto widen = [](double& lo, double& hi, double pad) {
        // A single point or a flat line has no span for map to divide by, so it gets one unit
        // around it: 5 to 5 becomes 4.5 to 5.5, then 4.445 to 5.555 with the x padding.
        if (hi - lo < 1e-12) {
            const double mid = lo;
            lo = mid - 0.5;
            hi = mid + 0.5;
        }
        const double span = hi - lo;
        lo -= pad * span;
        hi += pad * span;
    };
    // Padding is added in axis coordinates, so on a log axis it is a factor and cannot push the
    // range to zero or below.
    widen(xmin, xmax, 0.055);
    widen(ymin, ymax, 0.075);
    axes.xmin = xmin;
    axes.xmax = xmax;
    axes.ymin = ymin;
    axes.ymax = ymax;

    painter.setPen(QPen(QColor("#cfd8de"), 1.0));
    painter.setBrush(QColor("#fbfcfd"));
    painter.drawRect(plot);

    painter.setFont(plot_font(8));
    const QStringList x_labels = tick_labels(axis_ticks(xmin, xmax, log_x_));
    const QStringList y_labels = tick_labels(axis_ticks(ymin, ymax, log_y_));
    for (int i = 0; i <= 6; ++i) {
        const double f = i / 6.0;
        const double x = plot.left() + f * plot.width();
        const double y = plot.bottom() - f * plot.height();
        painter.setPen(QPen(QColor("#e4eaee"), 1.0));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QColor("#52626c"));
        painter.drawText(QRectF(x - 48.0, plot.bottom() + 8.0, 96.0, 18.0), Qt::AlignCenter, x_labels[i]);
        painter.drawText(QRectF(3.0, y - 9.0, 80.0, 18.0), Qt::AlignRight | Qt::AlignVCenter, y_labels[i]);
    }

    QPen dome(QColor("#79a9c9"), 1.35, Qt::DashLine);
    // Without this the dome path would be filled with the background brush of the plot area.
    painter.setBrush(Qt::NoBrush);
    for (const PlotCurve& c : curves_) {
        if (c.saturation.size() < 2) continue;
        QPainterPath path(axes.map(c.saturation.front()));
        for (std::size_t i = 1; i < c.saturation.size(); ++i)
            if (axes.valid(c.saturation[i])) path.lineTo(axes.map(c.saturation[i]));
        painter.setPen(dome);
        painter.drawPath(path);
    }

    for (std::size_t k = 0; k < curves_.size(); ++k) {
        const PlotCurve& c = curves_[k];
        const QColor colour(PLOT_COLORS[k % 5]);
        // The polyline; a point that cannot be drawn (a failed sweep point)
        // leaves a gap instead of joining its neighbours. Direction arrows
        // run on along the whole polyline, across its gaps.
        std::vector<std::vector<QPointF>> runs(1);
        for (const PlotPoint& p : c.cycle) {
            if (axes.valid(p)) {
                runs.back().push_back(axes.map(p));
            } else if (!runs.back().empty()) {
                // A new run starts only after a non-empty one, so several invalid points in a row
                // leave one gap. A run left empty or with a single point is ignored by draw_line.
                runs.emplace_back();
            }
        }
        // Starting at 45 puts the first arrow after 65 pixels instead of 110, so shorter lines get
        // one too.
        double running = 45.0;
        for (const std::vector<QPointF>& screen : runs) draw_line(painter, screen, colour, false, running);
        // Component processes: a segment that starts where the one before
        // ended continues its line (a simple loop is one line around the
        // cycle); any other starts a new line with its own arrows.
        for (const PlotLine& line : segment_lines(c.segments, axes)) {
            running = 45.0;
            draw_line(painter, line.points, colour, line.dashed, running);
        }
        // Markers: the curve's states only (a sweep plot passes none).
        const std::vector<PlotPoint>& marks = c.states;
        std::vector<QRectF> placed;
        painter.setFont(plot_font(8, QFont::DemiBold));
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // Skipping keeps the index, so with the second state invalid the default labels read
            // S1 and S3.
            if (!axes.valid(marks[i])) continue;
            const QPointF m = axes.map(marks[i]);
            painter.setPen(QPen(QColor("#ffffff"), 1.3));
            painter.setBrush(colour);
            painter.drawEllipse(m, 5.0, 5.0);
            const QString label =
                i < c.labels.size() && !c.labels[i].empty() ? QString::fromStdString(c.labels[i]) : QString("S%1").arg(i + 1);
            // Places to try in order: right of the marker above and below, left above and below,
            // then further up and down on the right. If all six overlap labels of this curve, the
            // first is used.
            static const QPointF offsets[] = {{7, -18}, {7, 2}, {-66, -18}, {-66, 2}, {7, -34}, {7, 18}};
            QRectF box(m + offsets[0], QSizeF(62, 18));
            for (const QPointF& o : offsets) {
                const QRectF candidate(m + o, QSizeF(62, 18));
                const bool free = std::none_of(placed.begin(), placed.end(),
                                               [&](const QRectF& r) { return r.intersects(candidate); });
                if (free) {
                    box = candidate;
                    break;
                }
            }
            placed.push_back(box);
            painter.setPen(QColor("#163140"));
            // Text in a box on the left is aligned right, so it ends next to its marker.
            const bool left = box.left() < m.x();
            painter.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, label);
        }
    }

    painter.setPen(QColor("#132b38"));
    const QFont title_font = plot_font(12, QFont::Bold);
    painter.setFont(title_font);
    // A title wider than the plot is centred over the whole widget rather than cut.
    QRectF title_box(plot.left(), 14.0, plot.width(), 30.0);
    if (QFontMetricsF(title_font).horizontalAdvance(title_) > plot.width()) title_box = QRectF(0.0, 14.0, width(), 30.0);
    painter.drawText(title_box, Qt::AlignCenter, title_);
    painter.setFont(plot_font(9));
    painter.drawText(QRectF(plot.left(), height() - 43.0, plot.width(), 24.0), Qt::AlignCenter, xlabel_);
    painter.save();
    // After the turn, x runs up the widget, so the plot height serves as the width of the text
    // box. Without the restore the legend would be drawn turned as well.
    painter.translate(25.0, plot.center().y());
    painter.rotate(-90.0);
    painter.drawText(QRectF(-plot.height() / 2.0, -12.0, plot.height(), 24.0), Qt::AlignCenter, ylabel_);
    painter.restore();

    painter.setFont(plot_font(8));
    for (std::size_t k = 0; k < curves_.size(); ++k) {
        // The same index rule as for the curves keeps legend and line colours matched; a sixth
        // curve takes the first colour again.
        const QColor colour(PLOT_COLORS[k % 5]);
        const double x = plot.right() - 225.0;
        // Entries stack downwards inside the top right corner, 20 pixels apart, and are painted
        // over the curves.
        const double y = plot.top() + 10.0 + 20.0 * static_cast<double>(k);
        painter.setPen(QPen(colour, 2.4));
        painter.drawLine(QPointF(x, y), QPointF(x + 28.0, y));
        painter.setPen(QColor("#263b46"));
        painter.drawText(QRectF(x + 35.0, y - 9.0, 185.0, 18.0), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(curves_[k].name));
    }
}

}  // namespace corvale::plot
