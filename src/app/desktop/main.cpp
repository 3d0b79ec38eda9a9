// Corvale Studio, the desktop program.
// Usage: corvale-studio [PROJECT_FILE]
#include "ui/shell/app.h"

int main(int argc, char** argv) { return corvale::shell::run_app(argc, argv); }
