// `corvale render`: draws a project's schematic to a PNG or SVG file through
// the canvas scene and items, without a display.

#include <QApplication>
#include <QFileInfo>
#include <QBuffer>
#include <algorithm>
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
    "                 is followed, a folder, FILE itself or a read-only file is\n"
    "                 refused); an existing device or named pipe is written as a\n"
    "                 stream, - or /dev/stdout is standard output\n"
    "  --format F     png or svg, whatever OUT's extension says\n"
    "  --scale S      pixels per canvas unit (default 1; between 0.1 and 8)\n"
    "  --grid         keep the editing grid behind the sheet\n"
    "  --title TEXT   a title line above the sheet\n"
    "  --values       solve first and print each stream's P, T and h under its\n"
    "                 name (streams the solve could not evaluate get none)\n";

// The project is fetched first, then the output and the options are settled. The picture is built
// in a memory buffer and written in one call at the end, so a failed drawing leaves the output
// untouched.
int run(const std::vector<std::string>& raw) {
    const Args args(raw, {"example", "o", "output", "scale", "title", "format"}, {"grid", "values"});

    std::optional<Project> project = picture_project(args, "render");
    if (!project) return kExitUsage;
    const std::optional<PictureOutput> output = picture_output(args, "render");
    if (!output) return kExitUsage;
    diagram::RenderOptions options;
    // Args::number throws UsageError for text that is not a finite number, and that exception
    // leaves this function. The range test therefore sees finite values alone, with 0.1 and 8 both
    // accepted.
    if (const auto scale = args.number("scale")) {
        if (*scale < 0.1 || *scale > 8.0) {
            std::cerr << "corvale render: --scale must lie between 0.1 and 8.\n";
            return kExitUsage;
        }
        options.scale = *scale;
    }

    options.grid = args.flag("grid");
    if (const auto title = args.value("title")) options.title = QString::fromStdString(*title);
    // The solver runs only for --values; a plain schematic needs no solution.
    if (args.flag("values")) {
        const SolveResult result = NetworkSolver(*project).solve();
        // Captions are keyed by stream id and made for the states the result holds, whether or not
        // the solve succeeded. Six significant digits keep them short: 101.325 stays as it is, and
        // 1234567 becomes 1.23457e+06.
        for (const auto& [id, state] : result.states) {
            options.captions[id] = QStringList{
                QString("P %1 kPa").arg(QString::number(state.P_kPa, 'g', 6)),
                QString::fromUtf8("T %1 \u00b0C").arg(QString::number(state.T_C, 'g', 6)),
                QString("h %1 kJ/kg").arg(QString::number(state.h_kJ_kg, 'g', 6)),
            };
        }
        // A failed solve is only noted here. Unlike in the diagram command it does not change the
        // exit code, because the schematic itself does not depend on the solution.
        if (!result.success)
            std::cerr << "corvale render: the project did not solve (" << result.status
                      << "); figures are shown for the streams that have them.\n";
    }

    // The Qt application has to exist before the scene is drawn, and app is kept in a local so
    // that it lasts until the function returns.
    const auto app = ensure_application();
    QByteArray bytes;
    // The buffer writes straight into bytes and must be open before either format is drawn. Since
    // bytes is declared first, it outlives the buffer that points to it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = true;
    if (output->format == "svg") {
        // The vector branch leaves drawn at true, so the failure message below can arise from the
        // PNG branch alone.
        diagram::render_project_svg(*project, buffer, options);
    } else {
        const QImage image = diagram::render_project_image(*project, options);
        // The null test comes first, so an image that could not be created is never saved. A
        // failed PNG encoding clears drawn in the same way.
        drawn = !image.isNull() && image.save(&buffer, "PNG");
        // Scaled down to the largest edge, a layout far wider than high (or
        // the reverse) leaves a strip in which nothing can be read.
        constexpr int kLegibleEdge = 64;
        // Both conditions are needed. With the long edge at the limit, a short edge of 40 px warns
        // and one of 64 px does not; a small project that is merely narrow stays below the limit
        // and is not warned about. The picture is written in either case.
        if (drawn && std::max(image.width(), image.height()) >= diagram::RENDER_MAX_EDGE &&
            std::min(image.width(), image.height()) < kLegibleEdge)
            std::cerr << "corvale render: warning: the components are spread so far apart that the picture, scaled "
                         "down to "
                      << diagram::RENDER_MAX_EDGE << " px, is a " << image.width() << " x " << image.height()
                      << " px strip in which nothing can be read; move them closer together or draw as SVG.\n";
    }
    if (!drawn) {
        std::cerr << "corvale render: the picture could not be drawn (too large? try a smaller --scale).\n";
        return kExitUsage;
    }
    try {
        // The bytes are passed with their length because a PNG contains zero bytes, and the view
        // is valid as long as bytes is left unchanged.
        write_output(output->path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const CorvaleError& e) {
        std::cerr << "corvale render: " << e.what() << "\n";
        return kExitUsage;
    }
    return kExitOk;
}

const CommandRegistrar registrar{Command{"render", "Draw a project's schematic to a PNG or SVG picture.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
