// `corvale diagram`: solves a project and draws one of its property diagrams
// (T-s, P-v, P-h or h-s) with the saturation dome to a PNG or SVG file,
// through the same plot widget the program shows, without a display.

#include <QApplication>
#include <QFileInfo>
#include <iostream>
#include <memory>

#include "args.h"
#include "picture_support.h"
#include "command.h"
#include "output.h"
#include "core/common/errors.h"
#include "core/model/examples.h"
#include "core/plotting/plot_curves.h"
#include "core/solver/network_solver.h"
#include "ui/plot/plot_picture.h"
#include "ui/plot/plot_widget.h"

namespace corvale::cli {
namespace {

constexpr const char* kUsage =
    "Usage: corvale diagram FILE --kind Ts|Pv|Ph|Hs -o OUT.png|OUT.svg [--size WxH]\n"
    "       corvale diagram --example ID --kind Ts|Pv|Ph|Hs -o OUT.png|OUT.svg\n\n"
    "Solves the project and draws its property diagram: every loop's states, the\n"
    "process of each component from its inlet states to its outlet states (a\n"
    "mixing dashed, a splitter nothing), and the saturation dome of the loop's\n"
    "fluid. The output format follows the extension of OUT. The results window\n"
    "saves the same drawing.\n\n"
    "  FILE           a project file (.crvl, or a legacy .bmoor/.json file)\n"
    "  --example ID   a built-in example (T1 ... C2) or sample instead of a file\n"
    "  --kind K       Ts (temperature-entropy), Pv, Ph (pressure-enthalpy) or Hs (Mollier)\n"
    "  -o, --output   the picture to write, replaced in one step (FILE itself is\n"
    "                 refused); - for standard output; an existing device or named\n"
    "                 pipe is written as a stream\n"
    "  --format F     png or svg when OUT does not say (standard output: png)\n"
    "  --size WxH     picture size in pixels (default 760x620, the smallest)\n\n"
    "Exit codes: 0 drawn from a fully constrained solve, 1 drawn from a solve\n"
    "that did not fully succeed (or nothing to draw), 2 unusable input.\n";

// Options are checked and the project and output settled before the solve, so a mistyped option
// costs no calculation. The picture is then drawn completely in memory and written last, so a
// failed drawing never reaches the output.
int run(const std::vector<std::string>& raw) {
    const Args args(raw, {"example", "kind", "o", "output", "size", "format"}, {});
    // A missing --kind becomes an empty string and is refused by the same test as an unknown one.
    // The comparison is exact, so "ts" is refused as well.
    const std::string kind = args.value("kind").value_or("");
    if (kind != "Ts" && kind != "Pv" && kind != "Ph" && kind != "Hs") {
        std::cerr << "corvale diagram: choose the diagram with --kind Ts, Pv, Ph or Hs.\n";
        return kExitUsage;
    }
    QSize size(760, 620);
    if (const auto text = args.value("size")) {
        // "900x700" splits into two parts and gives 900 and 700. "900x700x1" has three parts and
        // "900X700" one; in both cases the ok flags stay false and the size is refused.
        const QStringList parts = QString::fromStdString(*text).split('x');
        bool ok_w = false, ok_h = false;
        const int w = parts.size() == 2 ? parts[0].toInt(&ok_w) : 0;
        const int h = parts.size() == 2 ? parts[1].toInt(&ok_h) : 0;
        // The limits are inclusive: 760x620 and 8000x8000 both pass. The flags are tested too, so
        // text that is no number is refused whatever toInt returned for it.
        if (!ok_w || !ok_h || w < 760 || h < 620 || w > 8000 || h > 8000) {
            std::cerr << "corvale diagram: --size must be WxH with 760 <= W <= 8000 and 620 <= H <= 8000.\n";
            return kExitUsage;
        }
        size = QSize(w, h);
    }

    std::optional<Project> project = picture_project(args, "diagram");
    if (!project) return kExitUsage;
    const std::optional<PictureOutput> output = picture_output(args, "diagram");
    if (!output) return kExitUsage;

    const SolveResult result = NetworkSolver(*project).solve();
    // The curves are built before success is looked at, so a failed solve can still be drawn from
    // the states it reached. The message that follows tells the reader so.
    std::vector<PlotCurve> curves = build_curves(*project, result, kind);
    if (!result.success)
        std::cerr << "corvale diagram: the project did not solve (" << result.status
                  << "); the diagram shows the states that were evaluated.\n";
    // A note, not an exit: the drawing goes on and the picture is still written. The test has to
    // stand here because curves is moved into the widget further down and must not be read after
    // that.
    if (curves.empty()) std::cerr << "corvale diagram: no solved stream path is available for this diagram.\n";

    // Qt needs an application object before a widget is created. Locals are destroyed in reverse
    // order, so declaring app ahead of widget also keeps what it holds alive until the widget is
    // gone.
    const auto app = ensure_application();
    const AxisDefinition axes = axis_definition(kind);
    const QString title = QString("%1 - %2").arg(QString::fromStdString(project->title), QString::fromStdString(axes.title));
    plot::CleanPlotWidget widget(std::move(curves), title, QString::fromStdString(axes.x_label),
                                 QString::fromStdString(axes.y_label), axes.log_x, axes.log_y);
    // The size must be set before plot_picture is called, since that call receives the widget and
    // no size of its own.
    widget.resize(size);

    const QByteArray bytes = plot::plot_picture(widget, output->format, title);
    const bool drawn = !bytes.isEmpty();
    if (!drawn) {
        std::cerr << "corvale diagram: the picture could not be drawn.\n";
        return kExitUsage;
    }
    try {
        // The view borrows the memory of bytes, which stays alive through the call. The length is
        // passed explicitly because PNG data contains zero bytes, at which a plain C string would
        // end.
        write_output(output->path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const CorvaleError& e) {
        std::cerr << "corvale diagram: " << e.what() << "\n";
        return kExitUsage;
    }
    // Reached once the picture has been written, so the problem exit code here still means that a
    // file exists: the solve did not succeed, or the widget had no data to show.
    return result.success && widget.has_data() ? kExitOk : kExitProblem;
}

const CommandRegistrar registrar{
    Command{"diagram", "Draw a solved project's T-s, P-v, P-h or h-s diagram to a PNG or SVG picture.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
