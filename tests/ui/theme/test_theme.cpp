// The light palette and style sheet, applied over light and dark desktops.

#include "ui/theme/theme.h"

#include "qt_app.h"

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace corvale {
namespace {

// Checks that the light palette holds its exact colours and that applying the theme wins over a
// dark desktop. The palette test reads the colours directly; the others install a dark palette on
// the shared application, apply the theme and then measure contrast, search the style sheet text
// or count pixels of a drawn button. Style, style sheet and palette are global to that one
// application, so a test sets the state it depends on before it applies the theme. This array
// lists the three colour groups that the palette loops walk through.
const QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Relative luminance as WCAG defines it: each sRGB channel is made linear first, then weighted by
// how bright it looks. Black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
// Sorting the two luminances makes the argument order irrelevant. The result runs from 1 for equal
// colours to 21 for black on white, which is 1.05 / 0.05.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Builds the worst case for a light theme. A text role the theme forgot would stay #f0f0f0, which
// on white has a contrast of only about 1.14 and fails the 4.5 limit below.
QPalette dark_desktop_palette() {
    QPalette p;
    for (QPalette::ColorGroup g : kGroups)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            // NoRole sits inside the enumeration, before NColorRoles, so the loop meets it
            // although it names no colour.
            if (role == QPalette::NoRole) continue;
            const bool text = role == QPalette::WindowText || role == QPalette::Text ||
                              role == QPalette::ButtonText || role == QPalette::HighlightedText ||
                              role == QPalette::ToolTipText || role == QPalette::PlaceholderText ||
                              role == QPalette::BrightText;
            p.setColor(g, role, text ? QColor("#f0f0f0") : QColor("#202020"));
        }
    return p;
}

TEST(LightPalette, EveryRoleInEveryGroup) {
    struct RoleCase {
        QPalette::ColorRole role;
        const char* colour;
        const char* disabled;  // nullptr: same as the other groups
    };
    // A role added to QPalette needs a row here, since the loop checks only what the table lists.
    // Accent exists from Qt 6.6 on, hence the version guard.
    const RoleCase roles[] = {
        {QPalette::Window, "#f4f6f8", nullptr},         {QPalette::WindowText, "#172a35", "#5a6b76"},
        {QPalette::Base, "#ffffff", "#f0f2f4"},         {QPalette::Text, "#172a35", "#5a6b76"},
        {QPalette::AlternateBase, "#f6f9fb", nullptr},  {QPalette::Button, "#ffffff", "#f0f2f4"},
        {QPalette::ButtonText, "#172a35", "#5a6b76"},   {QPalette::Highlight, "#1261a0", "#dde4e9"},
        {QPalette::HighlightedText, "#ffffff", "#35505e"},
        {QPalette::BrightText, "#ffffff", nullptr},     {QPalette::ToolTipBase, "#fff8dc", nullptr},
        {QPalette::ToolTipText, "#172a35", nullptr},    {QPalette::PlaceholderText, "#5a6b76", nullptr},
        {QPalette::Link, "#1261a0", nullptr},           {QPalette::LinkVisited, "#654a91", nullptr},
        {QPalette::Light, "#ffffff", nullptr},          {QPalette::Midlight, "#f0f2f4", nullptr},
        {QPalette::Mid, "#c8d3da", nullptr},            {QPalette::Dark, "#7a8995", nullptr},
        {QPalette::Shadow, "#35505e", nullptr},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        {QPalette::Accent, "#1261a0", nullptr},
#endif
    };
    const QPalette p = light_palette();
    for (const RoleCase& rc : roles)
        for (QPalette::ColorGroup g : kGroups) {
            // Highlight, for example, is expected as #dde4e9 when disabled and #1261a0 in the
            // other two groups, while Window is #f4f6f8 in all three.
            const char* want = (g == QPalette::Disabled && rc.disabled) ? rc.disabled : rc.colour;
            EXPECT_EQ(p.color(g, rc.role), QColor(want)) << "group " << g << " role " << rc.role;
        }
}

TEST(ApplyAppTheme, OverridesADarkDesktopAndCanBeRepeated) {
    QApplication& app = test::qt_app();
    QApplication::setPalette(dark_desktop_palette());
    for (int round = 0; round < 2; ++round) {
        // The style sheet wraps the base style; look at Fusion underneath it.
        app.setStyleSheet(QString());
        // Starting from another style shows that the call itself switches to Fusion, which may
        // already be the default on this platform.
        QApplication::setStyle(QStringLiteral("Windows"));
        apply_app_theme(app);
        EXPECT_EQ(app.styleSheet(), APP_STYLESHEET);
        app.setStyleSheet(QString());
        EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
        // The dark palette goes in again so that the second call has to replace it with Fusion
        // already active.
        QApplication::setPalette(dark_desktop_palette());
        apply_app_theme(app);
        const QPalette p = QApplication::palette();
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},   {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button},   {QPalette::HighlightedText, QPalette::Highlight},
            {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::PlaceholderText, QPalette::Base},
        };
        double lowest = 1e9;
        for (QPalette::ColorGroup g : kGroups)
            for (const auto& [fg, bg] : pairs) {
                const double ratio = contrast(p.color(g, fg), p.color(g, bg));
                EXPECT_GE(ratio, 4.5) << "group " << g << " role " << fg;
                lowest = std::min(lowest, ratio);
            }
        // Pins the weakest pair: disabled text #5a6b76 on #f0f2f4 gives (0.8856 + 0.05) / (0.1400
        // + 0.05), about 4.925. Changing either colour moves this number even while it stays above
        // 4.5.
        EXPECT_NEAR(lowest, 4.925, 5e-4);
        // Exact comparison of doubles works here because the same two colours pass through the
        // same arithmetic.
        EXPECT_EQ(contrast(p.color(QPalette::Disabled, QPalette::Text),
                           p.color(QPalette::Disabled, QPalette::Base)),
                  lowest);
    }
}

// The rules are matched as exact text, so a change of spacing alone fails the test too.
TEST(ApplyAppTheme, StyleSheetCarriesTheColourFamily) {
    // A few rules whose loss would show at once: panels, selection, disabled buttons.
    for (const char* rule : {"QMainWindow, QDialog { background: #f4f6f8; }",
                             "QMenu::item:selected { background: #1261a0; color: #ffffff; }",
                             "QPushButton:disabled { color: #5a6b76; background: #f0f2f4; }",
                             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"})
        EXPECT_TRUE(APP_STYLESHEET.contains(QString::fromLatin1(rule))) << rule;
}

TEST(ApplyAppTheme, DisabledPushButtonRendersSecondaryTextOnGrey) {
    QApplication& app = test::qt_app();
    QApplication::setPalette(dark_desktop_palette());
    apply_app_theme(app);
    QPushButton button(QStringLiteral("Solve network"));
    button.setEnabled(false);
    button.resize(180, 40);
    // The button is never shown, so its style is applied explicitly before it is drawn.
    button.ensurePolished();
    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    QColor darkest("#ffffff");
    // The margin of four pixels keeps the border and rounded corners out of the count.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            ++counts[c.rgb()];
            if (c.lightness() < darkest.lightness()) darkest = c;
        }
    // The fill covers far more pixels than the label and its blended edges, so the most frequent
    // colour is the background.
    const auto background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
        return a.second < b.second;
    });
    EXPECT_EQ(QColor(background->first), QColor("#f0f2f4"));
    // Antialiased glyphs reach the text colour at their cores.
    const QColor text("#5a6b76");
    // The limit is a sum over the three channels, for example 8 in each, which leaves room for
    // glyph cores that are not fully covered.
    EXPECT_LE(std::abs(darkest.red() - text.red()) + std::abs(darkest.green() - text.green()) +
                  std::abs(darkest.blue() - text.blue()),
              24)
        << darkest.name().toStdString();
}

}  // namespace
}  // namespace corvale
