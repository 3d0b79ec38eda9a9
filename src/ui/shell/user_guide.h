#pragma once
// The user guide shown from Help > User Guide: the README's sections on the
// desktop program, the command-line tool and the solver's limits, compiled
// into the program so that it is there wherever the program is installed.

#include <QString>

class QWidget;

namespace corvale::shell {

// The guide as Markdown (pictures left out: they live beside the README).
QString user_guide_text();

// Shows the guide in a dialog over `parent`.
void show_user_guide(QWidget* parent);

}  // namespace corvale::shell
