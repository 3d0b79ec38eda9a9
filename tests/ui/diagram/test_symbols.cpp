// Component symbols and library icons: which kinds draw what, in which colours.

#include <ostream>
#include <QPainter>

#include "core/model/catalogue.h"
#include "diagram_test_support.h"
#include "ui/diagram/symbols.h"

namespace corvale::diagram {
namespace {

// Renders component symbols and library icons into off-screen images and judges them by reading
// pixels back. Most tests go through draw(), which moves the origin to the image centre, so that
// painted() can take symbol coordinates while count_colour() scans the whole image. The wave and
// stem tables run one test per row, and the remaining tests cover icon sizes, pen state, fixed
// stroke widths and the points of the wave path. Nothing is shared between tests, since each one
// builds its own image.
constexpr int kSize = 160;  // image covering x, y in [-80, 80)

QImage draw(const QString& kind, std::optional<QColor> outline = std::nullopt, double width = SYMBOL_PEN_WIDTH) {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this fill the alpha checks would read
    // garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(kSize / 2, kSize / 2);
    draw_component_symbol(painter, kind, outline, std::nullopt, width);
    return image;
}

// Counts exact matches only: a pixel blended with its neighbour at a stroke's edge is left out, so
// the totals come from solidly covered pixels.
int count_colour(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

// Takes symbol coordinates from -80 to 79 and shifts them by 80: (-49, -20) reads pixel (31, 60).
// Any alpha above zero counts, even a faint edge.
bool painted(const QImage& image, int x, int y) { return image.pixelColor(x + kSize / 2, y + kSize / 2).alpha() > 0; }

TEST(Symbols, EveryPlaceableKindHasAnIconOfTheLibrarySize) {
    for (const auto& spec : COMPONENT_SPECS) {
        const QIcon icon = component_kind_icon(QString::fromStdString(spec.kind));
        const QImage image = icon.pixmap(ICON_WIDTH, ICON_HEIGHT).toImage();
        // A QIcon may hand back a smaller pixmap than was asked for, so the size is checked before
        // the pixels are counted.
        ASSERT_EQ(image.size(), QSize(ICON_WIDTH, ICON_HEIGHT)) << spec.kind;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        // Decorative kinds stay in the loop: they must still give an icon of full size, but an
        // empty one.
        if (is_decorative(spec.kind)) {
            EXPECT_EQ(opaque, 0) << spec.kind;
        } else {
            EXPECT_GT(opaque, 200) << spec.kind;
            // transparent corners: the background stays clear
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << spec.kind;
        }
    }
}

TEST(Symbols, SmileyFaceSetsThePenAndBrushButDrawsNothing) {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw_component_symbol(painter, "Smiley Face", QColor("#123456"), QColor("#abcdef"), 2.5);
    // Pen and brush are read while the painter is still active, because end() drops its state.
    EXPECT_EQ(painter.pen().color(), QColor("#123456"));
    EXPECT_DOUBLE_EQ(painter.pen().widthF(), 2.5);
    EXPECT_EQ(painter.brush().color(), QColor("#abcdef"));
    painter.end();
    // All 10 x 10 pixels must still be transparent, which shows that only the painter's state was
    // touched.
    EXPECT_EQ(count_colour(image, Qt::transparent), 100);
}

struct WaveCase {
    const char* kind;
    std::vector<const char*> present;  // wave colours that must appear
    std::vector<const char*> absent;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const WaveCase& c) { return os << c.kind; }

class WaveColours : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveColours, HeatDirectionShowsInTheWaveColour) {
    const QImage image = draw(GetParam().kind);
    // The threshold of 40 exact pixels asks for a real stroke rather than a few stray matches,
    // while an absent colour may not occur even once.
    for (const char* c : GetParam().present) EXPECT_GT(count_colour(image, QColor(c)), 40) << c;
    for (const char* c : GetParam().absent) EXPECT_EQ(count_colour(image, QColor(c)), 0) << c;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WaveColours,
    ::testing::Values(WaveCase{"Boiler", {"#d93636"}, {"#2477b3", "#d96b36"}},
                      WaveCase{"Heater", {"#d93636"}, {"#2477b3"}},
                      WaveCase{"Evaporator", {"#d93636"}, {"#2477b3"}},
                      WaveCase{"Condenser", {"#2477b3"}, {"#d93636"}},
                      WaveCase{"Cooler", {"#2477b3"}, {"#d93636"}},
                      WaveCase{"Heat Exchanger", {"#d96b36", "#2477b3"}, {"#d93636"}},
                      WaveCase{"Recuperator", {"#d96b36", "#2477b3"}, {"#d93636"}},
                      WaveCase{"Pump", {}, {"#d93636", "#2477b3", "#d96b36"}}),
    [](const auto& case_info) {
        // Test names may not contain spaces, so "Heat Exchanger" becomes "HeatExchanger".
        std::string n = case_info.param.kind;
        std::erase(n, ' ');
        return n;
    });

struct StemCase {
    // Both points are in symbol coordinates, as painted() expects them.
    const char* kind;
    QPoint must_paint;
    QPoint must_not_paint;
};

std::ostream& operator<<(std::ostream& os, const StemCase& c) { return os << c.kind; }

class Stems : public ::testing::TestWithParam<StemCase> {};

TEST_P(Stems, LeadFromBodyToThePortsOnly) {
    const QImage image = draw(GetParam().kind);
    EXPECT_TRUE(painted(image, GetParam().must_paint.x(), GetParam().must_paint.y()));
    EXPECT_FALSE(painted(image, GetParam().must_not_paint.x(), GetParam().must_not_paint.y()));
}

// The index keeps names unique where a kind has two rows: the bends become Bend_2 and Bend_3, and
// GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Kinds, Stems,
                         ::testing::Values(StemCase{"Source", {60, 0}, {-60, 0}},
                                           StemCase{"Sink", {-60, 0}, {60, 0}},
                                           StemCase{"Bend", {0, 40}, {60, 0}},
                                           StemCase{"Bend", {-60, 0}, {0, -20}},
                                           StemCase{"Turbine", {60, 0}, {0, -35}},
                                           StemCase{"Gizmo", {-60, 0}, {0, -35}}),
                         [](const auto& case_info) { return std::string(case_info.param.kind) + "_" + std::to_string(case_info.index); });

TEST(Symbols, UnknownKindIsAFilledRoundedRectangle) {
    const QImage image = draw("Gizmo");
    // The pixel at (80, 80) is the symbol's origin. The other two points test the left part of the
    // body and the stem on the right.
    EXPECT_EQ(image.pixelColor(kSize / 2, kSize / 2), QColor(SYMBOL_FILL));
    EXPECT_TRUE(painted(image, -49, -20));
    EXPECT_TRUE(painted(image, 60, 0));
}

TEST(Symbols, FixedWidthStrokesIgnoreTheSelectedPenWidth) {
    // The pipe line and the bend curve keep their own widths when the
    // symbol is drawn selected (wider base pen): only the stems change.
    for (const char* kind : {"Pipe", "Bend"}) {
        const QImage thin = draw(kind, QColor("#1261a0"), 1.8);
        const QImage thick = draw(kind, QColor("#1261a0"), 3.0);
        const QPoint body = QString(kind) == "Pipe" ? QPoint(0, 0) : QPoint(-30, 0);
        // Nine pixels in a column across the stroke would show a change of width as well as one of
        // colour. The outline is the same in both images, so the pen width is the only difference.
        for (int dy = -4; dy <= 4; ++dy) {
            EXPECT_EQ(thin.pixelColor(body.x() + kSize / 2, body.y() + dy + kSize / 2),
                      thick.pixelColor(body.x() + kSize / 2, body.y() + dy + kSize / 2))
                << kind << " dy " << dy;
        }
    }
}

TEST(Symbols, WaveHasNinetyOnePointsFollowingTheSine) {
    const QPainterPath wave = wave_path(-31, 31, 10.5, 2.5);
    // One move and 90 straight lines make 91 elements; a curve segment would add three elements at
    // once and break the count.
    ASSERT_EQ(wave.elementCount(), 91);
    EXPECT_DOUBLE_EQ(wave.elementAt(0).x, -31.0);
    EXPECT_NEAR(wave.elementAt(0).y, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(wave.elementAt(90).x, 31.0);
    // t = 9/90 = 0.1: sin(2π·2.5·0.1) = sin(π/2) = 1
    EXPECT_NEAR(wave.elementAt(9).y, 10.5, 1e-9);
}

}  // namespace
}  // namespace corvale::diagram
