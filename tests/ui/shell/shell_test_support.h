#pragma once
// Shared set-up of the window tests: one offscreen QApplication with a
// settings store of its own, a scratch folder per test, and a way to answer
// the modal dialogs a command opens, as a user would.

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <ostream>

#include "ui/shell/fluid_catalog.h"
#include "ui/shell/main_window.h"

QT_BEGIN_NAMESPACE
// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace corvale::shell::testing {

// The window's action that a user sees under `text` (menu or toolbar), or
// nullptr: what a test names by what is on the screen.
inline QAction* action_with_text(const QWidget& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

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
        // The windows of the tests see the fluid list loaded, as a user
        // does a moment after start-up (tests of the loading time hold it).
        FluidCatalog& catalog = FluidCatalog::instance();
        catalog.start_loading();
        if (!catalog.ready()) QSignalSpy(&catalog, &FluidCatalog::loaded).wait(60000);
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

// Answers the modal dialogs that come up, one act each in turn, and records
// every one. A dialog beyond the script is recorded and dismissed, so a
// wrong expectation fails the test instead of hanging it.
class ModalScript {
public:
    using Act = std::function<void(QWidget*)>;
    struct Seen {
        QString title;
        QString text;
        QString informative;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    };

    explicit ModalScript(std::vector<Act> acts = {}) : acts_(std::move(acts)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    const std::vector<Seen>& seen() const { return seen_; }
    std::size_t unexpected() const { return seen_.size() > acts_.size() ? seen_.size() - acts_.size() : 0; }

    static Act press(QMessageBox::StandardButton button) {
        return [button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->button(button), nullptr);
            box->button(button)->click();
        };
    }
    static Act dismiss() {
        return [](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        };
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == last_) return;
        last_ = modal;
        Seen seen{modal->windowTitle(), {}, {}, QMessageBox::NoButton};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.text = box->text();
            seen.informative = box->informativeText();
            seen.default_button = box->standardButton(box->defaultButton());
        }
        seen_.push_back(seen);
        if (next_ < acts_.size())
            acts_[next_++](modal);
        else
            dismiss()(modal);
    }

    std::vector<Act> acts_;
    std::size_t next_ = 0;
    std::vector<Seen> seen_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

}  // namespace corvale::shell::testing
