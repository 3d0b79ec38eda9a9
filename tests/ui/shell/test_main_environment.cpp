#include "shell_test_support.h"

// Registered before main() runs the tests, so every test has a QApplication.
static ::testing::Environment* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new corvale::shell::testing::QtEnvironment);
