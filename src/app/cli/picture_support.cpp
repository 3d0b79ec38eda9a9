/*
 * Turns the command line of a picture command into the project to draw, a checked destination with
 * its format, and a Qt application to draw with. picture_project and picture_output print their
 * own reason before returning nothing, so an empty result needs no further message. The
 * destination is checked while the arguments are read, before any drawing. A non-null pointer from
 * ensure_application owns the application and must be kept for as long as Qt is drawing.
 */
#include "picture_support.h"

#include <QFileInfo>
#include <iostream>

#include "core/common/errors.h"
#include "core/model/examples.h"
#include "output.h"

namespace corvale::cli {
namespace {

QtMessageHandler previous_handler = nullptr;

// The offscreen platform complains about a missing runtime directory it
// never uses; keep that noise out of a script's error stream.
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // QtMsgType is not numbered by severity: debug and warning pass this comparison, while
    // critical, fatal and info have higher values and are always forwarded.
    if (type <= QtWarningMsg && message.contains("XDG_RUNTIME_DIR")) return;
    if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

std::optional<Project> example_project(const std::string& id) {
    // Built-in examples are searched before samples, so an id found in both would give the
    // example.
    if (const auto* e = examples::find_example(id)) return e->build();
    for (const auto& s : examples::samples())
        if (s.sample_id == id) return s.build();
    return std::nullopt;
}

std::string example_ids() {
    std::string ids;
    for (const auto& e : examples::EXAMPLES) ids += (ids.empty() ? "" : ", ") + e.example_id;
    // The separator comes first without a test, which relies on EXAMPLES having at least one
    // entry.
    for (const auto& s : examples::samples()) ids += ", " + s.sample_id;
    return ids;
}

std::optional<Project> picture_project(const Args& args, const std::string& command) {
    const auto example = args.value("example");
    if (args.positional().size() > 1 || (example && !args.positional().empty()) ||
        (!example && args.positional().empty())) {
        std::cerr << "corvale " << command << ": give either one project FILE or --example ID.\n";
        return std::nullopt;
    }
    if (example) {
        std::optional<Project> project = example_project(*example);
        if (!project)
            std::cerr << "corvale " << command << ": unknown example '" << *example << "'. Known: " << example_ids()
                      << ".\n";
        return project;
    }
    try {
        Project project = Project::load(args.positional().front());
        // Thrown inside the try block so that a file which loads but holds unencodable text is
        // reported in the same form as one that cannot be opened.
        if (const auto bad = unencodable_text_message(project)) throw InvalidValueError(*bad);
        return project;
    } catch (const std::exception& e) {
        std::cerr << "corvale " << command << ": cannot open '" << args.positional().front() << "': " << e.what()
                  << "\n";
        return std::nullopt;
    }
}

std::optional<PictureOutput> picture_output(const Args& args, const std::string& command) {
    // `-o` takes precedence when both spellings are given.
    const auto output = args.value("o") ? args.value("o") : args.value("output");
    if (!output || output->empty()) {
        std::cerr << "corvale " << command << ": name the picture to write with -o OUT.png or -o OUT.svg.\n";
        return std::nullopt;
    }
    // Standard output has no extension to go by, so it defaults to PNG. Otherwise the part after
    // the last dot decides, in lower case: "Plot.SVG" gives "svg". An explicit --format overrides
    // either and leaves the path as it is.
    QString format =
        is_stdout(*output) ? QString("png") : QFileInfo(QString::fromStdString(*output)).suffix().toLower();
    if (const auto given = args.value("format")) format = QString::fromStdString(*given).toLower();
    if (format != "png" && format != "svg") {
        std::cerr << "corvale " << command
                  << ": the output must end in .png or .svg (or give --format png|svg), not '" << *output << "'.\n";
        return std::nullopt;
    }
    try {
        // The positional arguments are passed as inputs so that the picture cannot replace the
        // project it is drawn from; with --example that list is empty.
        check_output(*output, args.positional());
    } catch (const CorvaleError& e) {
        std::cerr << "corvale " << command << ": " << e.what() << "\n";
        return std::nullopt;
    }
    return PictureOutput{*output, format};
}

std::unique_ptr<QApplication> ensure_application() {
    if (QApplication::instance() != nullptr) return nullptr;
    // The handler and the platform variable must be in place before the QApplication constructor,
    // which loads the platform plugin. A platform already set in the environment is kept.
    previous_handler = qInstallMessageHandler(quiet_handler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for its whole lifetime, so they are static and
    // outlast this function.
    static int argc = 1;
    static char name[] = "corvale";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace corvale::cli
