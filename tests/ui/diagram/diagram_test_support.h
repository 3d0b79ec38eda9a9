#pragma once
// Shared set-up of the diagram tests: one offscreen QApplication for the
// whole program, and small builders of projects on the editor.

#include <QApplication>
#include <gtest/gtest.h>

#include "ui/diagram/diagram_editor.h"

namespace corvale::diagram::testing {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "corvale_diagram_tests";
            static char* argv[] = {name, nullptr};
            app_ = new QApplication(argc, argv);
        }
    }

private:
    QApplication* app_ = nullptr;
};

// Adds a component at (x, y) and returns its id.
inline std::string add(Project& project, const std::string& kind, double x, double y,
                       const std::string& name = {}) {
    return project.add_component(kind, x, y, name.empty() ? std::nullopt : std::optional<std::string>(name)).id;
}

}  // namespace corvale::diagram::testing
