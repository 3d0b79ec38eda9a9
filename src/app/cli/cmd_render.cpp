// `corvale render`: draws a project's schematic to a PNG or SVG file through
// the canvas scene and items, without a display.

#include <QApplication>
#include <QFileInfo>
#include <QBuffer>
#include <iostream>
#include <memory>

#include "args.h"
#include "picture_support.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/solver/network_solver.h"
#include "output.h"
#include "ui/diagram/render.h"

namespace corvale::cli {
namespace {

constexpr const char* kUsage =
    "Usage: corvale render FILE -o OUT.png|OUT.svg [--scale S] [--grid] [--title TEXT] [--values]\n"
    "       corvale render --example ID -o OUT.png|OUT.svg [options]\n\n"
    "Draws the project's schematic as a picture for a report: everything the\n"
    "editor draws, with an even margin all round, on a clean sheet.\n"
    "The output format follows the extension of OUT (.png or .svg); -o - writes\n"
    "the picture to standard output, as PNG unless --format svg is given.\n\n"
    "  FILE           a project file (.crvl, or a legacy .bmoor/.json file)\n"
    "  --example ID   a built-in example (T1 ... C2) or sample (refrigeration,\n"
    "                 rankine, brayton) instead of a file\n"
    "  -o, --output   the picture to write; replaced in one step (a symbolic link\n"
    "                 is followed, a folder, pipe or device is refused)\n"
    "  --format F     png or svg, whatever OUT's extension says\n"
    "  --scale S      pixels per canvas unit (default 1; between 0.1 and 8)\n"
    "  --grid         keep the editing grid behind the sheet\n"
    "  --title TEXT   a title line above the sheet\n"
    "  --values       solve first and print each stream's P, T and h under its\n"
    "                 name (streams the solve could not evaluate get none)\n";

int run(const std::vector<std::string>& raw) {
    const Args args(raw, {"example", "o", "output", "scale", "title", "format"}, {"grid", "values"});

    const auto example = args.value("example");
    if (args.positional().size() > 1 || (example && !args.positional().empty()) ||
        (!example && args.positional().empty())) {
        std::cerr << "corvale render: give either one project FILE or --example ID.\n";
        return kExitUsage;
    }
    const auto output = args.value("o") ? args.value("o") : args.value("output");
    if (!output || output->empty()) {
        std::cerr << "corvale render: name the picture to write with -o OUT.png or -o OUT.svg.\n";
        return kExitUsage;
    }
    QString suffix = is_stdout(*output) ? QString("png") : QFileInfo(QString::fromStdString(*output)).suffix().toLower();
    if (const auto format = args.value("format")) suffix = QString::fromStdString(*format).toLower();
    if (suffix != "png" && suffix != "svg") {
        std::cerr << "corvale render: the output must end in .png or .svg (or give --format png|svg), not '"
                  << *output << "'.\n";
        return kExitUsage;
    }
    try {
        check_output(*output);
    } catch (const CorvaleError& e) {
        std::cerr << "corvale render: " << e.what() << "\n";
        return kExitUsage;
    }
    diagram::RenderOptions options;
    if (const auto scale = args.number("scale")) {
        if (*scale < 0.1 || *scale > 8.0) {
            std::cerr << "corvale render: --scale must lie between 0.1 and 8.\n";
            return kExitUsage;
        }
        options.scale = *scale;
    }

    std::optional<Project> project;
    if (example) {
        project = example_project(*example);
        if (!project) {
            std::cerr << "corvale render: unknown example '" << *example << "'. Known: " << example_ids() << ".\n";
            return kExitUsage;
        }
    } else {
        try {
            project = Project::load(args.positional().front());
            if (const auto bad = unencodable_text_message(*project)) throw InvalidValueError(*bad);
        } catch (const std::exception& e) {
            std::cerr << "corvale render: cannot open '" << args.positional().front() << "': " << e.what() << "\n";
            return kExitUsage;
        }
    }

    options.grid = args.flag("grid");
    if (const auto title = args.value("title")) options.title = QString::fromStdString(*title);
    if (args.flag("values")) {
        const SolveResult result = NetworkSolver(*project).solve();
        for (const auto& [id, state] : result.states) {
            options.captions[id] = QStringList{
                QString("P %1 kPa").arg(QString::number(state.P_kPa, 'g', 6)),
                QString::fromUtf8("T %1 \u00b0C").arg(QString::number(state.T_C, 'g', 6)),
                QString("h %1 kJ/kg").arg(QString::number(state.h_kJ_kg, 'g', 6)),
            };
        }
        if (!result.success)
            std::cerr << "corvale render: the project did not solve (" << result.status
                      << "); figures are shown for the streams that have them.\n";
    }

    const auto app = ensure_application();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = true;
    if (suffix == "svg") {
        diagram::render_project_svg(*project, buffer, options);
    } else {
        const QImage image = diagram::render_project_image(*project, options);
        drawn = !image.isNull() && image.save(&buffer, "PNG");
    }
    if (!drawn) {
        std::cerr << "corvale render: the picture could not be drawn (too large? try a smaller --scale).\n";
        return kExitUsage;
    }
    try {
        write_output(*output, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const CorvaleError& e) {
        std::cerr << "corvale render: " << e.what() << "\n";
        return kExitUsage;
    }
    return kExitOk;
}

const CommandRegistrar registrar{Command{"render", "Draw a project's schematic to a PNG or SVG picture.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
