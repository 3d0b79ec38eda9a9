// `corvale solve`: solves a project file or a built-in example and prints the
// verdict, the solver statistics, the stream states, the component figures and
// the cycle summary (as text or JSON), optionally writing the results CSV.
// An unsuccessful solve also gets the advisor's items with the repairs that
// were checked on copies of the project; a successful one its physics warnings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "args.h"
#include "command.h"
#include "core/common/errors.h"
#include "core/control/calculation_control.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/model/project_file.h"
#include "core/solver/advisor.h"
#include "core/solver/network_solver.h"
#include "core/common/release_channel.h"
#include "core/solver/results_csv.h"
#include "core/solver/solve_result.h"
#include "output.h"


namespace corvale::cli {
namespace {

const char* const kUsage =
    "Usage: corvale solve (FILE | --example ID) [--json] [--csv OUT] [--advise] [--verbose]\n"
    "                     [--no-progress]\n"
    "\n"
    "Solves a project and prints the status, the solver statistics, the state of\n"
    "every stream, the figures of every component and the cycle summary. Under\n"
    "the status: for a model that does not solve, what is left free or\n"
    "contradictory, each with the repairs that were checked to work on a copy;\n"
    "for one that does, warnings about physically doubtful figures. The values of\n"
    "a solve that fails are where the solver stopped: the text and the CSV say so\n"
    "first (\"Values where the solver stopped; not a solution.\"); the JSON's\n"
    "\"success\" is false.\n"
    "\n"
    "  FILE          a project file (.crvl, or a legacy .bmoor/.json file)\n"
    "  --example ID  a built-in example instead: T1..T9, F1..F4, C1, C2, or the\n"
    "                samples refrigeration, rankine, brayton\n"
    "  --json        print everything as one JSON object instead of text\n"
    "  --csv OUT     also write the results CSV to OUT (replaced atomically; a\n"
    "                symbolic link is followed, missing folders are created, a\n"
    "                folder, the project file itself or a read-only file refused);\n"
    "                --csv - or /dev/stdout writes the CSV to standard output and\n"
    "                the report to standard error; an existing device or named\n"
    "                pipe (/dev/stderr, a FIFO) is written as a stream\n"
    "  --advise      also list every repair that was tried and what solving the\n"
    "                edited copy gave (nothing is applied to the project)\n"
    "  --verbose     also print why each loop's iteration stopped and every\n"
    "                iteration: cost, step norm, evaluations and time (the\n"
    "                JSON always holds them under \"statistics\")\n"
    "  --no-progress no progress line (shown on standard error, when it is a\n"
    "                terminal, once a solve has taken a second)\n"
    "\n"
    "Exit codes: 0 fully constrained, 1 any other solve status, 2 unusable input.\n";

// One line on standard error naming the solver's phase and its residual
// evaluations, drawn once the solve has run for a second, at most ten times
// a second, and wiped before the report.
class ProgressLine {
public:
    // The clock starts at construction, so the wait covers the set-up of the solver as well as its
    // iterations. If the environment variable holds no number, strtol gives 0 and the first report
    // is drawn at once.
    explicit ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {
        // The tests shorten the wait so that a quick solve shows the line.
        if (const char* wait = std::getenv("CORVALE_PROGRESS_AFTER_MS"))
            after_ = std::chrono::milliseconds(std::strtol(wait, nullptr, 10));
    }

    // Called from the calculation's progress callback, possibly far more often than a terminal
    // should be redrawn. Reports that come too early or too soon after the last drawing are
    // dropped, not queued.
    void update(const CalculationProgress& p) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // With the default wait, reports at 400, 1000, 1050 and 1120 ms draw at 1000 and 1120: the
        // first is too early and the third comes 50 ms after a drawing. Testing drawn_ keeps the
        // unset last_draw_ out of the comparison.
        if (now - start_ < after_ || (drawn_ && now - last_draw_ < std::chrono::milliseconds(100))) return;
        last_draw_ = now;
        drawn_ = true;
        std::ostringstream text;
        text << "Solving: " << p.phase;
        // The evaluation count is optional in a report; without it the line shows the phase and
        // the elapsed whole seconds.
        if (p.evaluations) text << " (" << *p.evaluations << " evaluations)";
        text << "  " << std::chrono::duration_cast<std::chrono::seconds>(now - start_).count() << " s";
        line_.draw(text.str());
    }

    // Must run before the report is printed, on success and on failure, or the progress text would
    // be left on the terminal in front of it.
    void finish() {
        if (enabled_) line_.wipe();
    }

private:
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    // Stands unless the constructor replaces it from the environment.
    std::chrono::steady_clock::duration after_ = std::chrono::seconds(1);
    std::chrono::steady_clock::time_point last_draw_{};
    bool drawn_ = false;
    TerminalLine line_;
};

std::string app_full_name() {
    try {
        return APP_FULL_NAME();
    } catch (const std::exception&) {
        return "Corvale Studio";  // a build with two channel markers still reports
    }
}

// The numbered examples are tried before the samples, and a sample's id must match exactly as
// typed. An unknown id gives an empty result, which the caller reports.
std::optional<Project> build_example(const std::string& id) {
    if (const examples::ExampleSpec* spec = examples::find_example(id)) return spec->build();
    for (const auto& sample : examples::samples())
        if (sample.sample_id == id) return sample.build();
    return std::nullopt;
}

// An absent or non-finite figure shows as "-", as in the result tables.
std::string num(double v, int digits = 10) {
    // Tested first because printf would otherwise write "nan" or "inf" into the table.
    if (!std::isfinite(v)) return "-";
    char buf[64];
    // The digits are significant digits, not decimals: 1234.5678 with 4 digits prints as 1235, and
    // 101.325 with the default 10 prints unchanged.
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}
std::string opt(const std::optional<double>& v) { return v ? num(*v) : "-"; }

std::string pad(const std::string& raw, std::size_t width) {
    // The text is made printable before it is measured, because the width has to be that of the
    // text actually written.
    const std::string s = printable(raw);
    // Width in code points, so "°" and similar do not shift the columns.
    std::size_t cps = 0;
    // UTF-8 continuation bytes have the top bits 10 and are not counted. "T [°C]" is 7 bytes but 6
    // code points, so a width of 16 adds 10 spaces.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++cps;
    // Text that is too long is not cut. It gets one space and moves the rest of its row to the
    // right.
    return cps >= width ? s + " " : s + std::string(width - cps, ' ');
}

// JSON has no notation for NaN or infinity, so such figures become null. The key stays present,
// and a reader can rely on finding it.
Value json_number(double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }
Value json_optional(const std::optional<double>& v) { return v ? json_number(*v) : Value(nullptr); }
Value json_summary(const Summary& s) {
    Value out = Value::object();
    for (const auto& [k, v] : s) out[k] = json_number(v);
    return out;
}

// Each advice item carries its repairs twice in the same order: "suggestions" holds the texts
// alone, and "repairs" pairs each text with its machine-readable edits. Entry n of one list
// belongs to entry n of the other.
Value json_advice(const SolveResult& r, bool tried) {
    Value list = Value::array();
    for (const AdviceItem& a : r.advice) {
        Value item = {{"kind", to_text(a.kind)}, {"loop", a.loop_name}, {"text", a.text},
                      {"streams", a.stream_names}, {"inputs", a.inputs}, {"equations", a.equations}};
        Value suggestions = Value::array();
        Value repairs = Value::array();
        for (const Suggestion& s : a.suggestions) {
            suggestions.push_back(s.text);
            Value edits = Value::array();
            for (const ModelEdit& e : s.edits) {
                Value edit = {{"action", action_text(e)}, {"target", target_text(e.target)}, {"id", e.id}};
                // An edit of a loop's mass flow is fully described by its target and id, so it has
                // no "key". "value" is likewise left out when the edit carries none, and readers
                // must treat both as optional.
                if (e.target != ModelEdit::Target::LoopMassFlow) edit["key"] = e.key;
                if (e.value) edit["value"] = *e.value;
                edits.push_back(edit);
            }
            repairs.push_back({{"text", s.text}, {"edits", edits}});
        }
        item["suggestions"] = suggestions;
        item["repairs"] = repairs;
        // The key is missing when the attempts were not asked for, and an empty array when they
        // were asked for but nothing was tried.
        if (tried) {
            Value attempts = Value::array();
            for (const FixAttempt& t : a.tried)
                attempts.push_back({{"fix", t.fix.text},
                                    {"outcome", t.outcome},
                                    {"resolves", t.resolves},
                                    {"resolves_together", t.resolves_together}});
            item["tried"] = attempts;
        }
        list.push_back(item);
    }
    return list;
}

Value json_warnings(const SolveResult& r) {
    Value list = Value::array();
    for (const PhysicsWarning& w : r.warnings)
        list.push_back({{"check", w.check}, {"component", w.component_name}, {"loop", w.loop_name}, {"text", w.text}});
    return list;
}

// Builds the whole object first and writes it with a single dump at the end, so an exception while
// building leaves the stream without a partial document. The advice attempts depend on the flag;
// the iteration records are included regardless of --verbose.
void print_json(std::ostream& o, const std::string& source, const SolveResult& r, const SolverStatistics& stats,
                bool tried) {
    Value out = Value::object();
    out["source"] = source;
    out["success"] = r.success;
    out["status"] = to_text(r.status);
    out["message"] = r.message;
    out["advice"] = json_advice(r, tried);
    out["warnings"] = json_warnings(r);
    out["backend_name"] = r.backend_name;
    out["backend_note"] = r.backend_note;
    out["unknown_count"] = r.unknown_count;
    out["equation_count"] = r.equation_count;
    out["jacobian_rank"] = r.jacobian_rank;
    out["residual_rms"] = json_number(r.residual_rms);
    out["statistics"] = {{"residual_evaluations", stats.residual_evaluations},
                         {"local_block_evaluations", stats.local_block_evaluations},
                         {"property_calls", stats.property_calls},
                         {"property_flashes", stats.property_flashes},
                         {"seconds", stats.seconds},
                         {"startup_seconds", stats.startup_seconds}};
    // These keys are added to the object assigned just above. Assigning "statistics" again after
    // this point would discard them.
    out["statistics"]["converged"] = stats.converged;
    out["statistics"]["stop_reason"] = stats.stop_reason;
    Value iterations = Value::array();
    for (const SolverIteration& it : stats.iterations)
        iterations.push_back({{"loop", it.loop},
                              {"iteration", it.iteration},
                              {"cost", json_number(it.cost)},
                              {"step_norm", json_number(it.step_norm)},
                              {"evaluations", it.evaluations},
                              {"seconds", it.seconds}});
    out["statistics"]["iterations"] = std::move(iterations);
    Value states = Value::array();
    for (const auto& [id, s] : r.states) {
        Value row = Value::object();
        for (const auto& [key, cell] : s.to_row()) {
            // A cell is a number, a text or neither. Numbers pass through json_number, so a
            // non-finite one and an absent one both end up as null.
            if (const double* d = std::get_if<double>(&cell))
                row[key] = json_number(*d);
            else if (const std::string* t = std::get_if<std::string>(&cell))
                row[key] = *t;
            else
                row[key] = nullptr;
        }
        states.push_back(row);
    }
    out["states"] = states;
    Value comps = Value::array();
    for (const auto& [id, c] : r.components) {
        comps.push_back({{"component_id", c.component_id},
                         {"name", c.name},
                         {"kind", c.kind},
                         {"heat_kW", json_number(c.heat_kW)},
                         {"work_kW", json_number(c.work_kW)},
                         {"pressure_drop_kPa", json_number(c.pressure_drop_kPa)},
                         {"velocity_out_m_s", json_optional(c.velocity_out_m_s)},
                         {"reynolds", json_optional(c.reynolds)},
                         {"friction_factor", json_optional(c.friction_factor)},
                         {"minor_loss_K", json_optional(c.minor_loss_K)},
                         {"loop_name", c.loop_name}});
    }
    out["components"] = comps;
    out["summary"] = json_summary(r.summary);
    Value loops = Value::object();
    // The loops are written under their titles instead of their ids, so each loop keeps its own
    // entry only while the titles differ. at() requires a title for every loop that has a summary.
    const OrderedMap<std::string> titles = loop_summary_titles(r);
    for (const auto& [id, s] : r.loop_summaries) loops[titles.at(id)] = json_summary(s);
    out["loop_summaries"] = loops;
    out["issues"] = r.issues;
    o << out.dump(2) << "\n";
}

// Prints the advice and the physics warnings as two independent blocks. Either heading is left out
// when its list is empty, so a result without both adds nothing to the report.
void print_advice(std::ostream& o, const SolveResult& r, bool tried) {
    if (!r.advice.empty()) {
        o << "Advice:\n";
        int n = 0;
        for (const AdviceItem& a : r.advice) {
            o << "  " << ++n << ". " << printable(a.text) << "\n";
            for (const Suggestion& s : a.suggestions) o << "     Suggestion: " << printable(s.text) << "\n";
            // Shown only when the attempts are not listed. With --advise the "Tried:" lines below
            // already say what was attempted, including the case of nothing to try.
            if (a.suggestions.empty() && !tried) o << "     (no repair that was tried resolves this)\n";
            if (tried) {
                if (a.tried.empty()) o << "     Tried: nothing (no repair to try)\n";
                // The verdict is picked in order: a repair that resolves the item alone is
                // reported as such, and the joint wording is used only for one that does not.
                for (const FixAttempt& t : a.tried)
                    o << "     Tried: " << printable(t.fix.text) << " -> " << printable(t.outcome)
                      << (t.resolves            ? " (resolves this)"
                          : t.resolves_together ? " (resolves this together with the other suggestions)"
                                                : " (does not resolve this)")
                      << "\n";
            }
        }
    }
    if (!r.warnings.empty()) {
        o << "Warnings:\n";
        for (const PhysicsWarning& w : r.warnings) o << "  - " << printable(w.text) << "\n";
    }
}

// The convergence line is printed even when no iteration was recorded; the table follows only if
// there are rows for it.
void print_iterations(std::ostream& o, const SolverStatistics& stats) {
    o << "Iteration: " << (stats.converged ? "converged" : "not converged")
      << (stats.stop_reason.empty() ? std::string() : " (" + printable(stats.stop_reason) + ")") << "\n";
    if (stats.iterations.empty()) return;
    // The widths here (14, 11, 16, 16, 13) are repeated in the row code below. Changing one side
    // alone would shift the columns.
    o << "  " << pad("Loop", 14) << pad("Iteration", 11) << pad("Cost", 16) << pad("Step norm", 16)
      << pad("Evaluations", 13) << "Time [s]\n";
    for (const SolverIteration& it : stats.iterations)
        o << "  " << pad(it.loop, 14) << pad(std::to_string(it.iteration), 11) << pad(num(it.cost, 6), 16)
          << pad(num(it.step_norm, 6), 16) << pad(std::to_string(it.evaluations), 13) << num(it.seconds, 4) << "\n";
}

// The verdict and its advice come first, then the solver's figures, then the tables. The stream is
// passed in because the report moves to standard error when the CSV takes standard output.
void print_text(std::ostream& o, const std::string& source, const SolveResult& r, const SolverStatistics& stats,
                bool tried, bool verbose) {
    o << "Project:  " << printable(source) << "\n";
    o << "Status:   " << r.status << "\n";
    o << "Message:  " << printable(r.message) << "\n";
    print_advice(o, r, tried);
    if (!r.backend_name.empty()) o << "Property model: " << r.backend_name << "\n";
    if (!r.backend_note.empty()) o << "Note:     " << r.backend_note << "\n";
    o << "Unknowns: " << r.unknown_count << "   Equations: " << r.equation_count << "   Rank: " << r.jacobian_rank
      << "   Residual RMS: " << num(r.residual_rms, 6) << "\n";
    o << "Residual evaluations: " << stats.residual_evaluations << " (+" << stats.local_block_evaluations
      << " local block evaluations)   Property calls: " << stats.property_calls << " ("
      << stats.property_flashes << " evaluated)   Time: " << num(stats.seconds, 4) << " s";
    // The start-up time is shown separately from the solve time, and left out when it is zero.
    if (stats.startup_seconds > 0.0) o << " (+" << num(stats.startup_seconds, 3) << " s property library start-up)";
    o << "\n";
    if (verbose) print_iterations(o, stats);
    if (!r.issues.empty()) {
        o << "\nIssues:\n";
        for (const auto& issue : r.issues) o << "  - " << printable(issue) << "\n";
    }
    // Printed ahead of the tables so that the figures of a failed solve are not taken for a
    // solution. When there are no figures at all, the note is left out too.
    if (!r.success && (!r.states.empty() || !r.components.empty() || !r.loop_summaries.empty()))
        o << "\n" << UNSOLVED_VALUES_NOTE << "\n";
    if (!r.states.empty()) {
        o << "\nStates\n";
        // These headings and the rows below share their column widths by position; a new column
        // has to be added to both. The last column is unpadded since nothing follows it.
        o << pad("State", 12) << pad("Loop", 14) << pad("From", 18) << pad("To", 18) << pad("P [kPa]", 16)
          << pad("T [°C]", 16) << pad("h [kJ/kg]", 16) << pad("s [kJ/kg-K]", 16) << pad("x", 14)
          << pad("mdot [kg/s]", 14) << "Phase\n";
        for (const auto& [id, s] : r.states)
            o << pad(s.name, 12) << pad(s.loop_name, 14) << pad(s.from_name, 18) << pad(s.to_name, 18)
              << pad(num(s.P_kPa), 16) << pad(num(s.T_C), 16) << pad(num(s.h_kJ_kg), 16) << pad(num(s.s_kJ_kgK), 16)
              << pad(opt(s.x), 14) << pad(num(s.mdot_kg_s), 14) << s.phase << "\n";
    }
    if (!r.components.empty()) {
        o << "\nComponents\n";
        o << pad("Component", 22) << pad("Type", 16) << pad("Loop", 14) << pad("Q [kW]", 16) << pad("W [kW]", 16)
          << pad("dP [kPa]", 16) << pad("V-out [m/s]", 14) << pad("Re", 14) << pad("f", 14) << "K\n";
        for (const auto& [id, c] : r.components)
            o << pad(c.name, 22) << pad(c.kind, 16) << pad(c.loop_name, 14) << pad(num(c.heat_kW), 16)
              << pad(num(c.work_kW), 16) << pad(num(c.pressure_drop_kPa), 16) << pad(opt(c.velocity_out_m_s), 14)
              << pad(opt(c.reynolds), 14) << pad(opt(c.friction_factor), 14) << opt(c.minor_loss_K) << "\n";
    }
    // Shared by the per-loop summaries and the combined one so that both look alike.
    const auto print_summary = [&](const std::string& title, const Summary& s) {
        o << "\nSummary: " << printable(title) << "\n";
        for (const auto& [k, v] : s) o << "  " << pad(k, 20) << num(v) << "\n";
    };
    const OrderedMap<std::string> titles = loop_summary_titles(r);
    for (const auto& [id, s] : r.loop_summaries) print_summary(titles.at(id), s);
    // With a single loop its own summary is enough. The combined block is added from two loops on.
    if (r.loop_summaries.size() > 1) print_summary("Combined", r.summary);
}

// Works in four phases: read the command line and the project, solve, print the report, write the
// CSV. Trouble in the first phase ends with the usage exit code, whereas an exception from the
// solver is turned into a result and still gets a report.
int run(const std::vector<std::string>& argv) {
    std::optional<Project> project;
    std::string source;
    bool json = false;
    bool advise = false;
    bool verbose = false;
    bool progress = false;
    std::optional<std::string> csv_path;
    // The settings are declared outside this block because args ends with it, while the later
    // phases still need what was read from it.
    try {
        const Args args(argv, {"example", "csv"}, {"json", "advise", "verbose", "help", "no-progress"});
        // Handled before the other options, so asking for help succeeds without a project or a
        // usable CSV target.
        if (args.flag("help")) {
            std::cout << kUsage;
            return kExitOk;
        }
        json = args.flag("json");
        advise = args.flag("advise");
        verbose = args.flag("verbose");
        // The progress line is for someone watching. When standard error is redirected to a file
        // or pipe it stays off, even without --no-progress.
        progress = !args.flag("no-progress") && ::isatty(STDERR_FILENO);
        csv_path = args.value("csv");
        if (csv_path) {
            try {
                // Checked before the project is opened or solved, so a refused target costs no
                // calculation. The positional arguments are passed along so that the project file
                // can be refused as the target.
                check_output(*csv_path, args.positional());
            } catch (const CorvaleError& e) {
                std::cerr << "corvale solve: cannot export results: " << e.what() << "\n";
                return kExitUsage;
            }
        }
        const auto example = args.value("example");
        // The first test compares "example given" with "file given". Both or neither makes the two
        // sides equal and is refused; exactly one makes them differ. Two files without an example
        // also differ, which is why the count is tested separately.
        if (example.has_value() == !args.positional().empty() || args.positional().size() > 1) {
            std::cerr << "corvale solve: give exactly one project FILE or --example ID.\n" << kUsage;
            return kExitUsage;
        }
        if (example) {
            project = build_example(*example);
            if (!project) {
                std::cerr << "corvale solve: unknown example '" << *example << "'.\n";
                return kExitUsage;
            }
            // source is the label shown in the report: "example T1" for an example, the path as
            // typed for a file.
            source = "example " + *example;
        } else {
            source = args.positional().front();
            project = Project::load(source);
            if (const auto bad = unencodable_text_message(*project)) throw InvalidValueError(*bad);
        }
    } catch (const UsageError& e) {
        // UsageError is itself a std::exception, so its handler must come before the general one.
        // Otherwise the usage text would be lost and the message would speak of opening a project.
        std::cerr << "corvale solve: " << e.what() << "\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "corvale solve: cannot open project: " << e.what() << "\n";
        return kExitUsage;
    }

    // Declared outside the try block so that the report can read both after a failure. If the
    // solver throws, stats keeps its initial values.
    SolveResult result;
    SolverStatistics stats;
    ProgressLine line(progress);
    // The callback holds a reference to line, so line has to be declared first: locals are
    // destroyed in reverse order, and it then outlives the control that calls it.
    CalculationControl control([&line](const CalculationProgress& p) { line.update(p); });
    try {
        NetworkSolver solver(*project, &control);
        result = solver.solve();
        // Copied here because the solver exists only inside this block, and the report is printed
        // after it has been destroyed.
        stats = solver.statistics();
        line.finish();
    } catch (const std::exception& e) {
        // Construction fails for an unknown fluid: reported as a solver error.
        result.success = false;
        // Filling in an ordinary result lets a thrown error take the normal path: it is reported
        // as text or JSON, the CSV is written if requested, and the exit code is the one for an
        // unsuccessful solve.
        result.status = SolveStatus::SolverError;
        result.message = e.what();
        result.issues = {e.what()};
        line.finish();
    }
    // Each repair is checked on a copy; failures are recorded per attempt.
    suggest_fixes(*project, result);

    // With "--csv -" the CSV alone goes to standard output and the report to standard error.
    std::ostream& report = csv_path && is_stdout(*csv_path) ? std::cerr : std::cout;
    // The advise flag changes only what is printed. The suggestions have already been worked out
    // by the call above, with or without it.
    if (json)
        print_json(report, source, result, stats, advise);
    else
        print_text(report, source, result, stats, advise, verbose);

    // The CSV comes after the report and is written for unsuccessful solves too. If writing fails,
    // the report has already been printed, and the exit code becomes the usage one even when the
    // solve succeeded.
    if (csv_path) {
        try {
            write_output(*csv_path, results_csv_text(*project, result, app_full_name()));
        } catch (const std::exception& e) {
            std::cerr << "corvale solve: could not export results: " << e.what() << "\n";
            return kExitUsage;
        }
    }
    // Every status other than success shares one exit code; the printed status tells them apart.
    return result.success ? kExitOk : kExitProblem;
}

const CommandRegistrar registrar{Command{"solve", "Solve a project or example and print its results.", kUsage, run}};

}  // namespace
}  // namespace corvale::cli
