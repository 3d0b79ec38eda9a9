#pragma once
// The theme self-test (`corvale-studio --theme-selftest`): proves on the real
// Qt runtime and plug-ins that the light theme keeps every important text
// readable whatever the desktop's colour scheme. It simulates a dark and then
// a light system palette, re-applies the theme, renders the main screens
// off-screen, measures the contrast of colour pairs and of rendered text, and
// writes the screenshots and result.json to
// "<temp>/CorvaleStudio-<channel>-theme-selftest". It uses one built-in
// example only, never records the disclaimer's acceptance (the settings store
// is redirected to a throw-away folder for the run) and uses no network.

#include <QColor>
#include <QPalette>
#include <QString>
#include <vector>

#include "core/model/value.h"

class QApplication;
class QWidget;

namespace corvale::shell {

inline constexpr double CONTRAST_THRESHOLD = 4.5;
// Pixels of sufficient contrast a rendered text must show.
inline constexpr int TEXT_PIXELS_REQUIRED = 20;

// WCAG 2 contrast ratio of two colours (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);

// Clears the application style sheet and sets a simulated system palette:
// Window, Base, Button, ToolTipBase "#202020" (dark) or "#ffffff" (light);
// WindowText, Text, ButtonText, ToolTipText, PlaceholderText "#ffffff" (dark)
// or "#172a35" (light), in all three colour groups.
void seed_system_palette(QApplication& app, bool dark);

// Makes sure text can be drawn: when Qt knows no font family, adds
// %WINDIR%/Fonts/segoeui.ttf and /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
// where they exist; throws InvalidValueError("No render font is available")
// when still none is known. Sets the application font to "Segoe UI" when
// available, else "DejaVu Sans" when available, else the first known family,
// at 9 points.
void ensure_render_font(QApplication& app);

// One check per colour group (Active, Inactive, Disabled) and pair
// (WindowText/Window, Text/Base, ButtonText/Button,
// HighlightedText/Highlight, ToolTipText/ToolTipBase, PlaceholderText/Base),
// named prefix/group/foreground role, e.g. "light/Active/WindowText".
std::vector<Value> palette_checks(const QPalette& palette, const QString& prefix);

// The widget's foreground/background palette contrast, then its rendering
// scanned for TEXT_PIXELS_REQUIRED pixels of sufficient contrast against the
// background colour. Ok when both hold.
Value render_check(QWidget* widget, const QString& name);

// The whole self-test; prints the report as one line and returns the exit
// code (0 when every check passed).
int run_theme_selftest(QApplication& app);

}  // namespace corvale::shell
