// The plot widget: tick labels, the empty state, and the pixels that matter
// on a painted diagram (frame, dome, cycle colour).

#include <QImage>
#include <QPainter>
#include <cmath>

#include "shell_test_support.h"
#include "ui/plot/plot_widget.h"

namespace corvale::plot {
namespace {

QImage paint(CleanPlotWidget& widget) {
    widget.resize(760, 620);
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

int count_colour(const QImage& image, const QColor& colour, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

TEST(PlotWidget, TickLabelsAreShortAndReadable) {
    const std::vector<std::pair<double, const char*>> cases{
        {123456.0, "1.23e+05"}, {0.0005, "5.00e-04"}, {250.4, "250"}, {12.34, "12.3"},
        {1.23456, "1.23"},      {0.5, "0.5"},         {0.0, "0"},     {-42.0, "-42.0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(nice_tick(value), text) << value;
}

TEST(PlotWidget, NoTwoTickLabelsOfAnAxisReadTheSame) {
    struct Case {
        double lo, hi;
        bool log;
        std::vector<QString> expected;  // empty: only distinct
    };
    const std::vector<Case> cases{
        // A plant's mass flow swept over a narrow range: "6.11e+05" seven times before.
        {610990.0, 611020.0, false,
         {"6.10990e+05", "6.10995e+05", "6.11000e+05", "6.11005e+05", "6.11010e+05", "6.11015e+05", "6.11020e+05"}},
        // Across 100: only the whole-number labels need a decimal.
        {99.4, 100.6, false, {"99.4", "99.6", "99.8", "100.0", "100.2", "100.4", "100.6"}},
        {-100.6, -99.4, false, {}},
        {12.301, 12.307, false, {}},
        {1.00001, 1.00007, false, {}},
        {0.000500001, 0.000500007, false, {}},
        {5.78533, 5.78534, true, {}},    // a log axis around 6.1e5 spanning 0.002 %
        {-0.0006, 0.0006, false, {}},   // around zero
        // Wide ranges keep the short labels.
        {0.0, 600.0, false, {"0", "100", "200", "300", "400", "500", "600"}},
        {0.0, 6.0, true, {"1", "10.0", "100", "1000", "10000", "1.00e+05", "1.00e+06"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 .. %2%3").arg(c.lo, 0, 'g', 12).arg(c.hi, 0, 'g', 12).arg(c.log ? " log" : "").toStdString());
        const std::vector<double> ticks = axis_ticks(c.lo, c.hi, c.log);
        const QStringList labels = tick_labels(ticks);
        ASSERT_EQ(labels.size(), 7);
        for (int i = 0; i < 7; ++i)
            for (int j = i + 1; j < 7; ++j)
                EXPECT_NE(labels[i].toDouble(), labels[j].toDouble()) << labels[i].toStdString() << " twice";
        if (!c.expected.empty()) {
            EXPECT_EQ(std::vector<QString>(labels.begin(), labels.end()), c.expected);
        }
    }
}

TEST(PlotWidget, TicksAreEvenInPlotSpaceSoEvenInTheExponentOnLogAxes) {
    const std::vector<double> linear = axis_ticks(0.0, 600.0, false);
    EXPECT_EQ(linear, (std::vector<double>{0, 100, 200, 300, 400, 500, 600}));
    const std::vector<double> log = axis_ticks(0.0, 6.0, true);  // 1 .. 1e6
    ASSERT_EQ(log.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(log[static_cast<std::size_t>(i)], std::pow(10.0, i), 1e-9 * std::pow(10.0, i));
    EXPECT_EQ(nice_tick(log[6]), "1.00e+06");
}

TEST(PlotWidget, AnUndrawablePointLeavesAGapInsteadOfJoiningItsNeighbours) {
    PlotCurve curve;
    curve.cycle = {{0.0, 0.0}, {1.0, 1.0}, {2.0, std::nan("")}, {3.0, 1.0}, {4.0, 0.0}};
    CleanPlotWidget widget({curve}, "gap", "x", "y", false, false);
    const QImage image = paint(widget);
    // Along y = 1 between x = 1 and x = 3 (the middle of the plot) no curve
    // pixel: the segment across the failed point is not drawn.
    const QRect plot(92, 62, 760 - 130, 620 - 140);
    const QRect middle(plot.center().x() - 20, plot.top() + 30, 40, plot.height() / 3);
    EXPECT_EQ(count_colour(image, QColor(PLOT_COLORS[0]), middle), 0);
    EXPECT_GT(count_colour(image, QColor(PLOT_COLORS[0]), plot), 100);
}

TEST(PlotWidget, SegmentsThatDoNotMeetAreNotJoined) {
    // Two processes of one loop that share no state: nothing is drawn between them.
    PlotCurve curve;
    curve.segments = {{{{0.0, 0.0}, {1.0, 1.0}}, false, "State 1", "State 2"},
                      {{{3.0, 1.0}, {4.0, 0.0}}, false, "State 3", "State 4"}};
    CleanPlotWidget widget({curve}, "branches", "x", "y", false, false);
    ASSERT_TRUE(widget.has_data());
    const QImage image = paint(widget);
    const QRect plot(92, 62, 760 - 130, 620 - 140);
    const QRect middle(plot.center().x() - 20, plot.top() + 30, 40, plot.height() / 3);
    EXPECT_EQ(count_colour(image, QColor(PLOT_COLORS[0]), middle), 0);
    EXPECT_GT(count_colour(image, QColor(PLOT_COLORS[0]), plot), 100);
}

TEST(PlotWidget, ACurveWithoutStatesHasNoMarkers) {
    // A sweep's line: many points, no states, so no "S1 ... S40" labels.
    PlotCurve sweep;
    sweep.name = "Net work";
    for (int i = 0; i < 40; ++i) sweep.cycle.push_back({static_cast<double>(i), std::sin(i / 6.0)});
    CleanPlotWidget widget({sweep}, "Net work vs mass flow", "x", "y", false, false);
    const QImage image = paint(widget);
    const QRect plot(92, 62, 760 - 130, 620 - 140);
    EXPECT_EQ(count_colour(image, QColor("#163140"), plot), 0) << "state labels";
    EXPECT_EQ(count_colour(image, QColor("#ffffff"), plot), 0) << "marker edges";
    EXPECT_GT(count_colour(image, QColor(PLOT_COLORS[0]), plot), 100);
}

TEST(PlotWidget, NothingDrawableShowsTheEmptyState) {
    CleanPlotWidget none({}, "T", "x", "y", false, false);
    EXPECT_FALSE(none.has_data());
    PlotCurve below_zero;
    below_zero.cycle = {{0.0, -1.0}, {-2.0, 0.0}};
    CleanPlotWidget logs({below_zero}, "T", "x", "y", true, true);
    EXPECT_FALSE(logs.has_data());
    const QImage image = paint(logs);
    // no frame: the plot's fill colour appears nowhere
    EXPECT_EQ(count_colour(image, QColor("#fbfcfd"), image.rect()), 0);
    EXPECT_GT(count_colour(image, QColor("#5d6a72"), image.rect()) + count_colour(image, QColor("#ffffff"), image.rect()),
              0);
}

TEST(PlotWidget, ADiagramHasItsFrameDomeAndCycleInsideThePlot) {
    PlotCurve curve;
    curve.name = "Loop 1 - Water";
    curve.segments = {{{{1.0, 50.0}, {1.0, 400.0}}, false, "State 1", "State 2"},
                      {{{1.0, 400.0}, {7.0, 500.0}}, false, "State 2", "State 3"},
                      {{{7.0, 500.0}, {7.0, 50.0}}, false, "State 3", "State 4"},
                      {{{7.0, 50.0}, {1.0, 50.0}}, false, "State 4", "State 1"}};
    curve.closed = true;
    curve.states = {{1.0, 50.0}, {1.0, 400.0}, {7.0, 500.0}, {7.0, 50.0}};
    curve.labels = {"State 1", "State 2", "State 3", "State 4"};
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        curve.saturation.push_back({0.5 + 8.0 * t, 30.0 + 330.0 * std::sin(3.14159 * t)});
    }
    CleanPlotWidget widget({curve}, "Rankine - T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]",
                           false, false);
    ASSERT_TRUE(widget.has_data());
    const QImage image = paint(widget);
    if (!qEnvironmentVariableIsEmpty("CORVALE_PLOT_PNG")) image.save(qEnvironmentVariable("CORVALE_PLOT_PNG"));
    const QRect plot(92, 62, 760 - 130, 620 - 140);
    EXPECT_GT(count_colour(image, QColor("#fbfcfd"), plot), 10000);             // frame fill
    // the outermost grid lines lie on the frame
    EXPECT_EQ(image.pixelColor(plot.left(), plot.center().y()), QColor("#e4eaee"));
    EXPECT_GT(count_colour(image, QColor("#79a9c9"), plot), 50);               // dashed dome
    EXPECT_GT(count_colour(image, QColor(PLOT_COLORS[0]), plot), 200);         // cycle, arrows, markers
    EXPECT_GT(count_colour(image, QColor("#163140"), plot), 0);                // state labels
    // nothing of the curve leaks outside the plot's frame except the legend line
    const QRect outside_left(0, plot.top(), plot.left() - 1, plot.height());
    EXPECT_EQ(count_colour(image, QColor("#79a9c9"), outside_left), 0);
    EXPECT_EQ(count_colour(image, QColor(PLOT_COLORS[0]), outside_left), 0);
}

}  // namespace
}  // namespace corvale::plot
