#pragma once
// One offscreen QApplication shared by every test of this program.

#include <QApplication>

namespace corvale::test {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "corvale_theme_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace corvale::test
