// Headless rendering of whole projects, including damaged ones.

#include <QBuffer>

#include "core/model/examples.h"
#include "diagram_test_support.h"
#include "ui/diagram/render.h"

namespace corvale::diagram {
namespace {

using testing::add;

// Empty canvas: the background or a (possibly antialiased) grid line, all
// lighter than the grid colour.
bool canvas(const QColor& c) {
    // A blend of the grid and background colours lies between the two in each channel, so
    // comparing channel by channel also accepts half-tinted line edges.
    const QColor grid(GRID_COLOR);
    return c.red() >= grid.red() && c.green() >= grid.green() && c.blue() >= grid.blue();
}

// Counts pixels darker than the grid colour in at least one channel. Pale edges of drawn shapes
// may be missed, so the result suits a lower bound or a check for zero.
int non_background_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += canvas(image.pixelColor(x, y)) ? 0 : 1;
    return n;
}

// Bounding box of the pixels clearly different from the sheet.
QRect drawn_pixels(const QImage& image) {
    const QColor sheet(BACKGROUND_COLOR);
    // Starts as a null rectangle. QRect::united returns the other rectangle in that case, so the
    // first hit sets the box; it stays null if nothing is found.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds up the differences of the three channels and ignores sums up to 24, so faint
            // antialiasing does not widen the box.
            if (std::abs(c.red() - sheet.red()) + std::abs(c.green() - sheet.green()) +
                    std::abs(c.blue() - sheet.blue()) > 24)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

// Needs an exact colour match, so a blended line pixel does not count.
int grid_coloured_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == QColor(GRID_COLOR) ? 1 : 0;
    return n;
}

TEST(Render, AReportPictureHasAnEvenMarginAndNoGridUnlessAsked) {
    for (const char* id : {"T1", "T4", "C2"}) {
        const Project project = examples::find_example(id)->build();
        const QImage image = render_project_image(project);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(grid_coloured_pixels(image), 0) << id;
        EXPECT_GT(non_background_pixels(image), 2000) << id;
        const QRect box = drawn_pixels(image);
        const int left = box.left();
        const int top = box.top();
        // QRect::right() is the last column inside the box, hence the extra 1: with a width of 100
        // and a right edge of 89, 100 - 1 - 89 = 10 columns remain.
        const int right = image.width() - 1 - box.right();
        const int bottom = image.height() - 1 - box.bottom();
        for (int margin : {left, top, right, bottom}) EXPECT_NEAR(margin, RENDER_MARGIN, 4.0) << id;
        // Rendered again with only the grid switched on, to show that the zero above comes from
        // the option and not from a colour that never matches.
        EXPECT_GT(grid_coloured_pixels(render_project_image(project, {.grid = true})), 1000) << id;
    }
}

TEST(Render, ATitleGoesAboveTheSheet) {
    const Project project = examples::find_example("T1")->build();
    const QImage plain = render_project_image(project);
    const QImage titled = render_project_image(project, {.title = "Figure 3: ideal Rankine cycle"});
    EXPECT_NEAR(titled.height(), plain.height() + RENDER_TITLE_HEIGHT, 2.0);
    EXPECT_LT(drawn_pixels(titled).top(), RENDER_TITLE_HEIGHT);
    QBuffer buffer;
    // The buffer must be open for writing before the SVG is sent to it.
    buffer.open(QIODevice::WriteOnly);
    render_project_svg(project, buffer, {.title = "Figure 3: ideal Rankine cycle"});
    // Finds the title only if the SVG keeps it as text rather than as glyph outlines.
    EXPECT_TRUE(buffer.data().contains("Figure 3: ideal Rankine cycle"));
}

TEST(Render, EmptyProjectGivesAnEmptySheet) {
    const QImage image = render_project_image(Project{});
    // With nothing to measure, the sheet falls back to 400 by 300 units plus a margin on both
    // sides.
    EXPECT_NEAR(image.width(), 400 + 2 * RENDER_MARGIN, 2);
    EXPECT_NEAR(image.height(), 300 + 2 * RENDER_MARGIN, 2);
    EXPECT_EQ(non_background_pixels(image), 0);
}

TEST(Render, ScaleAndSvgOutput) {
    const Project project = examples::find_example("T1")->build();
    const QImage one = render_project_image(project);
    const QImage two = render_project_image(project, {.scale = 2.0});
    EXPECT_NEAR(two.width(), 2 * one.width(), 2);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    render_project_svg(project, buffer);
    const QByteArray svg = buffer.data();
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("State 1"));
}

// The connections are pushed straight into the vector instead of going through add_connection(),
// so the drawing code meets them exactly as written. A broken stream must still have an item, and
// the picture must still be made.
TEST(Render, DamagedProjectsAreDrawnWithTheirFallbacks) {
    Project p;
    const std::string a = add(p, "Pump", 0, 0);
    const std::string b = add(p, "Pump", 20, 10);  // overlapping bodies
    const std::string c = add(p, "Turbine", 300, 0);
    p.connections.push_back(Connection{"st_aaaaaaaaaa", a, 7, c, 0, "State 1"});          // port the kind lacks
    p.connections.push_back(Connection{"st_bbbbbbbbbb", b, 0, "cmp_gone000000", 0, "State 2"});  // missing end
    p.connections.push_back(Connection{"st_cccccccccc", c, 0, c, 0, "State 3"});          // onto itself
    DiagramEditor editor(p);
    editor.render_scene();
    EXPECT_EQ(editor.component_items().find(b)->pos(), QPointF(20, 10));
    // Port 7 does not exist on the pump, so the wire starts at the component's own position, (0,
    // 0).
    EXPECT_EQ(editor.connection_items().find("st_aaaaaaaaaa")->route_points().front(), QPointF(0, 0));
    // With one end missing there is nothing to route to: the item exists, but its route is empty.
    EXPECT_TRUE(editor.connection_items().find("st_bbbbbbbbbb")->route_points().empty());
    EXPECT_FALSE(editor.connection_items().find("st_cccccccccc")->route_points().empty());
    EXPECT_FALSE(render_project_image(p).isNull());
}

TEST(Render, ALongStreamNameIsElidedAndKeptWholeInTheToolTip) {
    Project p;
    const std::string a = add(p, "Pump", 0, 0);
    const std::string b = add(p, "Turbine", 400, 0);
    Connection& c = p.add_connection(a, 0, b, 0);
    c.name = "Main steam from the boiler outlet header to HP turbine inlet";
    const std::string id = c.id;
    DiagramEditor editor(p);
    editor.render_scene();
    ConnectionItem* wire = editor.connection_items().find(id);
    EXPECT_TRUE(wire->badge_text().endsWith(QString::fromUtf8("\u2026"))) << wire->badge_text().toStdString();
    EXPECT_TRUE(wire->badge_text().startsWith("Main steam"));
    EXPECT_EQ(wire->toolTip().toStdString(), p.connection(id).name);
    // The text width is capped, and 16 units of padding come on top; the tiny extra term absorbs
    // rounding.
    EXPECT_LE(wire->badge_rect().width(), BADGE_TEXT_MAX_WIDTH + 16.0 + 1e-9);
    for (const auto& [cid, item] : editor.component_items())
        EXPECT_FALSE(wire->badge_rect().intersects(item->body_scene_rect())) << cid;
}

// Lays the heaters out in 10 rows of 20 that run back and forth, so neighbours in the chain are
// also neighbours on the sheet. Heater 19 ends row 0 in column 19, and heater 20 starts row 1 in
// the same column, just below it.
TEST(Render, TwoHundredComponentPlantIsDrawnWithEveryWireRouted) {
    Project p;
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        const int row = i / 20;
        const int col = row % 2 == 0 ? i % 20 : 19 - i % 20;
        ids.push_back(add(p, "Heater", 120.0 + 230.0 * col, 110.0 + 175.0 * row));
    }
    // The modulo closes the ring: heater 199 connects back to heater 0, a long wire from the last
    // row up to the first.
    for (int i = 0; i < 200; ++i) p.add_connection(ids[i], 0, ids[(i + 1) % 200], 0);
    DiagramEditor editor(p);
    editor.render_scene();
    for (const auto& [id, wire] : editor.connection_items()) {
        ASSERT_GE(wire->route_points().size(), 2) << id;
        EXPECT_TRUE(wire->anchor()) << id;
    }
    const QImage image = render_project_image(p);
    EXPECT_FALSE(image.isNull());
    EXPECT_LE(std::max(image.width(), image.height()), RENDER_MAX_EDGE);
}

TEST(Render, HugeSchematicIsCappedInSize) {
    Project p;
    add(p, "Pump", -50000, 0);
    add(p, "Pump", 50000, 0);
    const std::string far = add(p, "Pump", 0, 0);
    // Set after add(), directly on the model. A width taken from this value is far beyond any
    // integer range, so the size must be capped before it becomes an image size.
    p.component(far).x = 1e300;  // finite, so a file may hold it
    // Adds a wire to the far component, so routing has to cope with the huge coordinate too.
    p.add_connection(p.components[0].id, 0, far, 0);
    const QImage image = render_project_image(p);
    EXPECT_LE(std::max(image.width(), image.height()), RENDER_MAX_EDGE);
    EXPECT_FALSE(image.isNull());
}

}  // namespace
}  // namespace corvale::diagram
