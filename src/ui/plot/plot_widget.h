#pragma once
// CleanPlotWidget: curves on one pair of axes with plain Qt painting: the
// property diagrams (saturation domes, direction arrows, labelled state
// markers) and sweep plots. It repaints everything from its curves, title,
// axis labels and logarithmic flags, and keeps no other state.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "core/plotting/plot_curves.h"

namespace corvale::plot {

inline constexpr const char* PLOT_COLORS[] = {"#1261a0", "#c35f24", "#398458", "#7a4ea3", "#b23a48"};

// Tick label text: exponent form with two decimals for |v| >= 100000 or
// 0 < |v| < 0.001 ("1.23e+05"); no decimals from 100; one from 10; else three
// significant digits ("1.23", "0.5", "0"). `extra_digits` adds that many
// digits to each form ("1.2346e+05", "250.4", "1.2346").
QString nice_tick(double value, int extra_digits = 0);
// The labels of one axis's ticks: nice_tick of each, except where two labels
// would read as the same number while their ticks differ: then the labels of
// that form (exponent, whole, one decimal, significant digits) get the fewest
// extra digits that tell all of them apart, the same number for each (a
// narrow range: "6.10990e+05", "6.10995e+05" instead of "6.11e+05" twice).
// Every other label keeps its form.
QStringList tick_labels(const std::vector<double>& ticks);
// The seven tick values of an axis whose padded range in plot space (the
// base-10 exponent on a logarithmic axis) runs from `lo` to `hi`: evenly
// spaced in that space, so on a logarithmic axis evenly spaced in the exponent.
std::vector<double> axis_ticks(double lo, double hi, bool log_axis);
// Finite, and above zero on a logarithmic axis.
bool valid_on_axis(double value, bool log_axis);

class CleanPlotWidget final : public QWidget {
    Q_OBJECT
public:
    CleanPlotWidget(std::vector<PlotCurve> curves, QString title, QString xlabel, QString ylabel, bool log_x,
                    bool log_y, QWidget* parent = nullptr);

    const std::vector<PlotCurve>& curves() const { return curves_; }
    // Whether any point can be drawn ("No valid diagram data" otherwise).
    bool has_data() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PlotCurve> curves_;
    QString title_;
    QString xlabel_;
    QString ylabel_;
    bool log_x_;
    bool log_y_;
};

}  // namespace corvale::plot
