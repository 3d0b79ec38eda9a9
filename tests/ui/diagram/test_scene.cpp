// Scene grid and view navigation: where grid lines fall, zoom limits, panning.

#include <ostream>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <set>
#include <vector>

#include "diagram_test_support.h"
#include "ui/diagram/scene.h"

namespace corvale::diagram {
namespace {

// Checks the background grid first as numbers and then as pixels, by rendering the scene into a
// small image and reading back its colours. The second half sends made-up wheel and mouse events
// to the viewport of a shown SystemView and reads the zoom, the transform and the scroll bars.
// Grid lines lie on multiples of 24 scene units, and the expected pixel columns follow from that
// spacing and the rendered source rectangle.
struct GridStartCase {
    double edge;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const GridStartCase& c) { return os << c.edge; }

class GridStart : public ::testing::TestWithParam<GridStartCase> {};

// The edge is cut to a whole number and then lowered to a multiple of 24. So -50 gives -72, not
// -48, and a line always starts at or before the cut edge; 47.9 becomes 47 and then 24.
TEST_P(GridStart, StepsDownToMultipleOfSpacing) {
    EXPECT_EQ(grid_start(GetParam().edge), GetParam().expected);
}

// The tests are named by index, because edges such as -23.9 contain characters that a test name
// may not have.
INSTANTIATE_TEST_SUITE_P(Edges, GridStart,
                         ::testing::Values(GridStartCase{-50.0, -72}, GridStartCase{50.0, 48},
                                           GridStartCase{0.0, 0}, GridStartCase{-24.0, -24},
                                           GridStartCase{24.0, 24}, GridStartCase{-23.9, -24},
                                           // truncation toward zero happens before the floor step
                                           GridStartCase{-0.5, 0}, GridStartCase{47.9, 24},
                                           GridStartCase{-1600.0, -1608}),
                         [](const auto& case_info) { return "Case" + std::to_string(case_info.index); });

// The rectangle covers x from -50 to 50 and y from 10 to 50. Both lists start one line before the
// exposed edge, at -72 and 0, and stop at 48, the last multiple inside.
TEST(GridLines, CoverExposedRectOnMultiplesOfSpacing) {
    const GridLines lines = grid_lines(QRectF(-50.0, 10.0, 100.0, 40.0));
    EXPECT_EQ(lines.xs, (std::vector<int>{-72, -48, -24, 0, 24, 48}));
    EXPECT_EQ(lines.ys, (std::vector<int>{0, 24, 48}));
}

TEST(SceneBackground, PaintsGridLinesOnlyAtMultiplesOfSpacing) {
    SystemScene scene;
    EXPECT_EQ(scene.sceneRect(), QRectF(-1600.0, -1200.0, 5600.0, 4000.0));
    QImage image(100, 100, QImage::Format_ARGB32);
    // Black is neither the grid nor the background colour, so a pixel left unpainted would spoil
    // the total of 100 below.
    image.fill(Qt::black);
    {
        // The painter lives in its own block, so that it has finished with the image before pixels
        // are read.
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(-50, -50, 100, 100));
    }
    // Row 10 is scene y = -40, between horizontal lines; columns map to x + 50.
    std::set<int> grid_columns;
    std::set<int> background_columns;
    for (int col = 0; col < 100; ++col) {
        const QColor c = image.pixelColor(col, 10);
        if (c == QColor(GRID_COLOR)) grid_columns.insert(col);
        if (c == QColor(BACKGROUND_COLOR)) background_columns.insert(col);
    }
    // One pixel per unit and a left edge at -50 put the lines at -48, -24, 0, 24 and 48 into
    // columns 2, 26, 50, 74 and 98.
    EXPECT_EQ(grid_columns, (std::set<int>{2, 26, 50, 74, 98}));
    EXPECT_EQ(grid_columns.size() + background_columns.size(), 100u);
}

TEST(SceneBackground, GridDenserThanTwoPixelsIsLeftOut) {
    // 0.05 px per unit puts lines 1.2 px apart (left out); 0.1 puts them 2.4 px apart (drawn).
    SystemScene scene;
    for (const auto& [scale, grid_expected] : {std::pair{0.05, false}, std::pair{0.1, true}}) {
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            // The source is 200 / scale units wide, 4000 or 2000, which gives the wanted number of
            // pixels per unit.
            scene.render(&painter, QRectF(0, 0, 200, 200), QRectF(0, 0, 200 / scale, 200 / scale));
        }
        int background = 0;
        for (int x = 0; x < 200; ++x) background += image.pixelColor(x, 100) == QColor(BACKGROUND_COLOR) ? 1 : 0;
        // Fewer than 200 background pixels in the row means that at least one line crosses it.
        EXPECT_EQ(background < 200, grid_expected) << scale;
    }
    // a vast exposed area is filled without walking its lines
    QImage image(100, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Stepping through 2e300 units in steps of 24 would never end, and the line positions would
    // not fit an int.
    scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(-1e300, -1e300, 2e300, 2e300));
    painter.end();
    EXPECT_EQ(image.pixelColor(50, 50), QColor(BACKGROUND_COLOR));
}

// The spacing on screen is 24 times the scale. At 0.2 the lines are 4.8 px apart, so every second
// one is kept, 9.6 px apart; at 0.1 the gap is 2.4 px and every fourth is kept. At 0.0834 it is
// just above 2 px, so the grid is still drawn, while 1.2 px at 0.05 gives 0.
TEST(SceneBackground, ZoomedOutGridsAreThinnedAndLinesStayOnWholePixels) {
    // stride: 1 while lines are 6 px apart or more, then powers of two; 0 below 2 px
    for (const auto& [ppu, stride] : std::vector<std::pair<double, int>>{
             {1.0, 1}, {0.25, 1}, {0.2, 2}, {0.1, 4}, {0.0834, 4}, {0.05, 0}})
        EXPECT_EQ(grid_stride(ppu), stride) << ppu;

    // A view scrolled by a fraction of a pixel still draws each line as one
    // full-colour pixel column, never two half-tinted ones.
    SystemScene scene;
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // With antialiasing on, a line at a fractional position would be spread over two columns,
        // which is what the tinted count looks for.
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The shift puts the line at -48 at pixel 2.4, and the other four are off by the same
        // fraction.
        scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(-50.4, -50.4, 100, 100));
    }
    int tinted = 0;
    int grid = 0;
    for (int col = 0; col < 100; ++col) {
        const QColor c = image.pixelColor(col, 10);
        grid += c == QColor(GRID_COLOR) ? 1 : 0;
        tinted += c != QColor(GRID_COLOR) && c != QColor(BACKGROUND_COLOR) ? 1 : 0;
    }
    EXPECT_EQ(grid, 5);
    EXPECT_EQ(tinted, 0);

    scene.set_grid_visible(false);
    // Painted black again, so the lines of the first rendering cannot be mistaken for new ones.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 100, 100), QRectF(-50, -50, 100, 100));
    }
    for (int col = 0; col < 100; ++col) EXPECT_EQ(image.pixelColor(col, 10), QColor(BACKGROUND_COLOR)) << col;
}

class ViewTest : public ::testing::Test {
protected:
    // The view is really shown, and the test waits until it is exposed, so that its size and
    // scroll ranges are settled. If that fails, the ASSERT in SetUp() keeps the test body from
    // running.
    void SetUp() override {
        view = std::make_unique<SystemView>(&scene);
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void wheel(int delta_y, Qt::KeyboardModifiers modifiers) {
        const QPointF at(200, 150);
        // The empty point is the pixel delta and the next one the angle delta, where 120 stands
        // for one notch of an ordinary mouse wheel.
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta_y), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the effect can be read as soon as wheel() returns.
        QApplication::sendEvent(view->viewport(), &event);
    }

    // Declared before the view, so it is destroyed after it and the view never outlives its scene.
    SystemScene scene;
    std::unique_ptr<SystemView> view;
};

TEST_F(ViewTest, ConfiguresSelectionAndScrolling) {
    EXPECT_EQ(view->dragMode(), QGraphicsView::RubberBandDrag);
    // An item is selected as soon as the band touches it; it need not be enclosed.
    EXPECT_EQ(view->rubberBandSelectionMode(), Qt::IntersectsItemShape);
    EXPECT_EQ(view->transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(view->renderHints() & QPainter::Antialiasing);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
}

struct ZoomCase {
    const char* name;
    int delta;
    double limit_side;  // zoom after the eleventh step
};

std::ostream& operator<<(std::ostream& os, const ZoomCase& c) { return os << c.name; }

class ZoomLimits : public ViewTest, public ::testing::WithParamInterface<ZoomCase> {};

// Each notch multiplies the zoom by 1.15 or divides it by that. Eleven steps give about 4.65 or
// 0.215, and a twelfth would give about 5.35 or 0.187, beyond the limit.
TEST_P(ZoomLimits, ElevenStepsTakenTwelfthRefusedWithoutScrolling) {
    const ZoomCase c = GetParam();
    for (int i = 0; i < 11; ++i) wheel(c.delta, Qt::ControlModifier);
    EXPECT_NEAR(view->zoom(), c.limit_side, 1e-3);
    EXPECT_NEAR(view->transform().m11(), c.limit_side, 1e-9 + 1e-3);
    const QTransform before = view->transform();
    // The scroll positions show that a refused zoom step is not passed on as ordinary scrolling
    // and does not shift the view either.
    const int h = view->horizontalScrollBar()->value();
    const int v = view->verticalScrollBar()->value();
    wheel(c.delta, Qt::ControlModifier);
    EXPECT_NEAR(view->zoom(), c.limit_side, 1e-3);
    EXPECT_EQ(view->transform(), before);
    EXPECT_EQ(view->horizontalScrollBar()->value(), h);
    EXPECT_EQ(view->verticalScrollBar()->value(), v);
}

INSTANTIATE_TEST_SUITE_P(Directions, ZoomLimits,
                         ::testing::Values(ZoomCase{"In", 120, std::pow(1.15, 11)},
                                           ZoomCase{"Out", -120, std::pow(1.15, -11)},
                                           // a zero vertical delta counts as zooming out
                                           ZoomCase{"ZeroDelta", 0, std::pow(1.15, -11)}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(ViewTest, PlainWheelScrollsAndKeepsZoom) {
    const int v = view->verticalScrollBar()->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    EXPECT_GT(view->verticalScrollBar()->value(), v);
}

TEST_F(ViewTest, MiddleButtonDragPansAgainstMotionWithoutRubberBand) {
    QWidget* vp = view->viewport();
    const int h = view->horizontalScrollBar()->value();
    const int v = view->verticalScrollBar()->value();
    QTest::mousePress(vp, Qt::MiddleButton, {}, QPoint(200, 150));
    EXPECT_TRUE(view->is_panning());
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    // Built by hand so that it states the held button: a move event has NoButton as its cause and
    // lists the middle button among those held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 120), vp->mapToGlobal(QPointF(150, 120)), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    // The pointer went 50 px left and 30 px up, so the bars rise by 50 and 30 and the drawing
    // follows the hand.
    EXPECT_EQ(view->horizontalScrollBar()->value(), h + 50);
    EXPECT_EQ(view->verticalScrollBar()->value(), v + 30);
    // The view's drag mode is the rubber band, so panning has to keep a selection band from
    // starting.
    EXPECT_TRUE(view->rubberBandRect().isNull());
    QTest::mouseRelease(vp, Qt::MiddleButton, {}, QPoint(150, 120));
    EXPECT_FALSE(view->is_panning());
    EXPECT_NE(vp->cursor().shape(), Qt::ClosedHandCursor);
}

// A release with no press before it must not switch panning on, so the move that follows, with no
// button held, leaves the scroll bar where it was.
TEST_F(ViewTest, MiddleReleaseWithoutPressIsNotAPan) {
    QWidget* vp = view->viewport();
    const int h = view->horizontalScrollBar()->value();
    QTest::mouseRelease(vp, Qt::MiddleButton, {}, QPoint(150, 120));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), vp->mapToGlobal(QPointF(100, 100)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_FALSE(view->is_panning());
    EXPECT_EQ(view->horizontalScrollBar()->value(), h);
}

}  // namespace
}  // namespace corvale::diagram
