#pragma once
// Shared by the commands that draw pictures without a display (`render`,
// `diagram`): the project a command line names by example id, and a Qt
// application on the offscreen platform.

#include <QApplication>
#include <memory>
#include <optional>
#include <string>

#include "args.h"
#include "core/model/project.h"

namespace corvale::cli {

// The built-in example (T1 ... C2) or sample (refrigeration, rankine,
// brayton) with that id, or nullopt.
std::optional<Project> example_project(const std::string& id);
// Every id example_project knows, comma separated, for messages.
std::string example_ids();

// The project a picture command draws: one project FILE or --example ID.
// Prints "corvale COMMAND: ..." and returns nullopt when the command line
// names none, both, an unknown example or a file that cannot be used.
std::optional<Project> picture_project(const Args& args, const std::string& command);

// Where a picture command writes (-o/--output, "-" for standard output) and
// in which format ("png" or "svg": the extension, or --format). Prints why
// and returns nullopt for a missing or refused target or an unknown format.
struct PictureOutput {
    std::string path;
    QString format;
};
std::optional<PictureOutput> picture_output(const Args& args, const std::string& command);

// A display-less Qt application for the drawing, unless one already runs
// (then nullptr). The offscreen platform's remark about a missing runtime
// folder is kept out of the error stream.
std::unique_ptr<QApplication> ensure_application();

}  // namespace corvale::cli
