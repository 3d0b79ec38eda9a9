#pragma once
// Shared set-up of the window tests: one offscreen QApplication with a
// settings store of its own, a scratch folder per test, and a way to answer
// the modal dialogs a command opens, as a user would.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "ui/shell/main_window.h"

QT_BEGIN_NAMESPACE
// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace corvale::shell::testing {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Settings (the disclaimer acceptance) and application data (the
        // recovery snapshots) go to folders of this run.
        static QTemporaryDir config;
        static QTemporaryDir data;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        if (QApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "corvale_shell_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

// Runs `act` on the next modal widget as soon as it is shown (the check
// repeats on every pass of the event loop; nothing waits for a fixed time).
inline void when_modal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer();
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Runs `act` on the first visible main window as soon as one is shown
// (start-up tests: the window appears inside run_app's event loop).
inline void when_main_window_shown(std::function<void(MainWindow*)> act) {
    auto* timer = new QTimer();
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (window == nullptr || !window->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            act(window);
            return;
        }
    });
    timer->start();
}

}  // namespace corvale::shell::testing
