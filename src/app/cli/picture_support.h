#pragma once
// Shared by the commands that draw pictures without a display (`render`,
// `diagram`): the project a command line names by example id, and a Qt
// application on the offscreen platform.

#include <QApplication>
#include <memory>
#include <optional>
#include <string>

#include "core/model/project.h"

namespace corvale::cli {

// The built-in example (T1 ... C2) or sample (refrigeration, rankine,
// brayton) with that id, or nullopt.
std::optional<Project> example_project(const std::string& id);
// Every id example_project knows, comma separated, for messages.
std::string example_ids();

// A display-less Qt application for the drawing, unless one already runs
// (then nullptr). The offscreen platform's remark about a missing runtime
// folder is kept out of the error stream.
std::unique_ptr<QApplication> ensure_application();

}  // namespace corvale::cli
