/*
 * Gives the program a fixed light look from two sources: a palette for what the style paints by
 * colour role, and a style sheet for the borders, padding and states of particular widgets.
 * apply_app_theme installs both on top of the Fusion style. The two repeat many of the same colour
 * values as separate literals, so a colour changed in one has to be changed in the other to keep
 * widgets matching.
 */
#include "ui/theme/theme.h"

#include <QApplication>
#include <QColor>
#include <QStyleHints>
#include <QtGlobal>

namespace corvale {

// Adjacent literals join into one string, so a rule split over two lines needs its space or
// semicolon inside the quotes. Selected and checked items use #1261a0 with white text, like the
// palette's Highlight pair, and disabled buttons use the palette's disabled text and button
// colours.
const QString APP_STYLESHEET = QStringLiteral(
    "QMainWindow, QDialog { background: #f4f6f8; }\n"
    "QToolBar { background: #ffffff; border-bottom: 1px solid #dde4e9; padding: 3px 6px; "
    "spacing: 4px; }\n"
    "QToolBar QToolButton { padding: 5px 10px; border-radius: 5px; }\n"
    "QToolBar QToolButton:hover { background: #e8eef3; }\n"
    "QToolBar QToolButton:checked { background: #1261a0; color: #ffffff; }\n"
    "QTabWidget::pane { border: 1px solid #dde4e9; background: #ffffff; border-radius: 4px; }\n"
    "QTabBar::tab { padding: 6px 14px; background: #eceff2; border: 1px solid #dde4e9; "
    "border-bottom: none; border-top-left-radius: 5px; border-top-right-radius: 5px; "
    "margin-right: 2px; }\n"
    "QTabBar::tab:selected { background: #ffffff; }\n"
    "QGroupBox { border: 1px solid #dde4e9; border-radius: 6px; margin-top: 10px; "
    "padding-top: 6px; background: #ffffff; }\n"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #35505e; }\n"
    "QPushButton { background: #ffffff; border: 1px solid #c8d3da; border-radius: 5px; "
    "padding: 6px 12px; }\n"
    "QPushButton:hover { background: #eef4f8; border-color: #1261a0; }\n"
    "QPushButton:pressed { background: #dfeaf2; }\n"
    "QPushButton:disabled { color: #5a6b76; background: #f0f2f4; }\n"
    "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox { background: #ffffff; "
    "border: 1px solid #c8d3da; border-radius: 4px; padding: 3px 6px; "
    "selection-background-color: #1261a0; selection-color: #ffffff; }\n"
    "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { "
    "border-color: #1261a0; }\n"
    "QTreeWidget, QTableWidget { background: #ffffff; border: 1px solid #dde4e9; "
    "border-radius: 4px; alternate-background-color: #f6f9fb; }\n"
    "QHeaderView::section { background: #eef1f4; border: none; border-bottom: 1px solid #dde4e9; "
    "border-right: 1px solid #e6ebef; padding: 4px 6px; color: #35505e; }\n"
    "QStatusBar { background: #ffffff; border-top: 1px solid #dde4e9; }\n"
    "QScrollBar:vertical { width: 12px; background: #f0f2f4; }\n"
    "QScrollBar:horizontal { height: 12px; background: #f0f2f4; }\n"
    "QScrollBar::handle { background: #c3cdd4; border-radius: 5px; min-height: 24px; "
    "min-width: 24px; }\n"
    "QScrollBar::handle:hover { background: #a9b6bf; }\n"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
    "QMenu { background: #ffffff; border: 1px solid #dde4e9; padding: 4px; }\n"
    "QMenu::item { padding: 5px 22px; border-radius: 4px; }\n"
    "QMenu::item:selected { background: #1261a0; color: #ffffff; }\n");

// Builds the palette in two passes: a common colour for each role in all three groups, then the
// exceptions for disabled widgets. Button, for example, is first #ffffff everywhere and then
// becomes #f0f2f4 in the Disabled group alone, while Link keeps #1261a0 in all three.
QPalette light_palette() {
    struct RoleColour {
        QPalette::ColorRole role;
        const char* colour;
    };
    // The Accent role exists only from Qt 6.6, hence the version test inside the table.
    static const RoleColour all_groups[] = {
        {QPalette::Window, "#f4f6f8"},
        {QPalette::WindowText, "#172a35"},
        {QPalette::Base, "#ffffff"},
        {QPalette::Text, "#172a35"},
        {QPalette::AlternateBase, "#f6f9fb"},
        {QPalette::Button, "#ffffff"},
        {QPalette::ButtonText, "#172a35"},
        {QPalette::Highlight, "#1261a0"},
        {QPalette::HighlightedText, "#ffffff"},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        {QPalette::Accent, "#1261a0"},
#endif
        {QPalette::BrightText, "#ffffff"},
        {QPalette::ToolTipBase, "#fff8dc"},
        {QPalette::ToolTipText, "#172a35"},
        {QPalette::PlaceholderText, "#5a6b76"},
        {QPalette::Link, "#1261a0"},
        {QPalette::LinkVisited, "#654a91"},
        {QPalette::Light, "#ffffff"},
        {QPalette::Midlight, "#f0f2f4"},
        {QPalette::Mid, "#c8d3da"},
        {QPalette::Dark, "#7a8995"},
        {QPalette::Shadow, "#35505e"},
    };
    // Lists only the roles that differ when disabled; a role left out here keeps its common
    // colour. Text turns grey and the selection fades from #1261a0 to #dde4e9 with dark text, so a
    // disabled view does not look active.
    static const RoleColour disabled_only[] = {
        {QPalette::WindowText, "#5a6b76"},      {QPalette::Text, "#5a6b76"},
        {QPalette::ButtonText, "#5a6b76"},      {QPalette::Base, "#f0f2f4"},
        {QPalette::Button, "#f0f2f4"},          {QPalette::Highlight, "#dde4e9"},
        {QPalette::HighlightedText, "#35505e"},
    };

    QPalette palette;
    // Setting Inactive as well keeps a selection in the same colour when its window loses focus.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const RoleColour& rc : all_groups) palette.setColor(group, rc.role, QColor(rc.colour));
    // Has to run after the common pass, which also writes the Disabled group and would otherwise
    // overwrite these colours.
    for (const RoleColour& rc : disabled_only)
        palette.setColor(QPalette::Disabled, rc.role, QColor(rc.colour));
    return palette;
}

void apply_app_theme(QApplication& app) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Setting the scheme is possible only from Qt 6.8. With earlier versions the light look rests
    // on the style, palette and style sheet below.
    app.styleHints()->setColorScheme(Qt::ColorScheme::Light);
#endif
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Set explicitly so that these colours are used in place of the standard palette that Fusion
    // would supply.
    QApplication::setPalette(light_palette());
    app.setStyleSheet(APP_STYLESHEET);
}

}  // namespace corvale
