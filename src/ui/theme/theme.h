#pragma once
// The light theme: one palette for every colour group plus one application
// style sheet on the Fusion style, independent of the desktop colour scheme.

#include <QPalette>
#include <QString>

class QApplication;

namespace corvale {

// The colour family shared by the theme and the diagram items.
inline constexpr const char* COLOR_TEXT = "#172a35";
inline constexpr const char* COLOR_TEXT_SECONDARY = "#5a6b76";
inline constexpr const char* COLOR_ACCENT = "#1261a0";  // accent and selection
inline constexpr const char* COLOR_BORDER = "#dde4e9";
inline constexpr const char* COLOR_BORDER_STRONG = "#c8d3da";
inline constexpr const char* COLOR_PANEL = "#ffffff";
inline constexpr const char* COLOR_WINDOW = "#f4f6f8";

// The application style sheet.
extern const QString APP_STYLESHEET;

// The light palette: every listed role set in the Active, Inactive and
// Disabled groups, then the Disabled overrides.
QPalette light_palette();

// In this order: asks the style hints for the Light colour scheme (Qt 6.8 and
// later), sets the style "Fusion", sets light_palette() and APP_STYLESHEET.
// May be called again at any time.
void apply_app_theme(QApplication& app);

}  // namespace corvale
