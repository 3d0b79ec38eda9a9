// `corvale sweep`: a parametric sweep of one project input, written as CSV.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "args.h"
#include "command.h"
#include "core/analysis/sweep.h"
#include "core/common/csv.h"
#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/control/calculation_control.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/model/project_file.h"
#include "output.h"

namespace corvale::cli {
namespace {

namespace fs = std::filesystem;

// Upper bound on --points, enforced in run() for solving and for --join alike. The usage text
// spells out the same 10000, so the two must be changed together.
constexpr long kMaxPoints = 10000;
// Upper bound on --jobs. A missing --jobs skips this check and leaves SweepOptions at its own
// default. The usage text repeats the 1024.
constexpr long kMaxJobs = 1024;

// Help text handed to the registrar at the end of the file. It is a plain literal: the limits, the
// selector forms and the exit codes in it are copies of what run(), the choice builders and the
// constants do, so a change there needs a change here.
const char* const kUsage =
    "Usage: corvale sweep (FILE | --example ID) --param SELECTOR --from A --to B --points N\n"
    "                     [--output SELECTOR ...] [--csv OUT.csv] [--jobs J] [--shard I/K]\n"
    "                     [--no-progress]\n"
    "       corvale sweep (FILE | --example ID) --list\n"
    "\n"
    "Solves a fresh copy of the project at N evenly spaced values of one input, from A to B\n"
    "inclusive (N = 1 solves at A only), and writes one CSV record per value: the value,\n"
    "success (True/False), the solver status and the chosen outputs (empty where a point\n"
    "has no value). The project itself is never changed.\n"
    "\n"
    "Options:\n"
    "  --list             List the sweepable inputs and the recordable outputs with their\n"
    "                     selectors, then stop.\n"
    "  --example ID       Use a built-in example instead of a file: T1 ... C2 or one of the\n"
    "                     samples 'rankine', 'refrigeration', 'brayton'.\n"
    "  --param SELECTOR   The input to vary (see Selectors). An input that its component's\n"
    "                     current mode does not use (a boiler's duty while it is set to an\n"
    "                     outlet temperature) is not listed and is refused, naming the mode\n"
    "                     that would use it.\n"
    "  --from A, --to B   Finite bounds in the input's unit (B may be below A).\n"
    "  --points N         Number of values, 1 to 10000.\n"
    "  --output SELECTOR  An output to record; repeat for several. Default: net work,\n"
    "                     thermal efficiency, refrigeration COP, heat input, heat rejected,\n"
    "                     gross work and parasitic work.\n"
    "  --csv OUT.csv      Write the CSV to this file (replaced in one step when complete;\n"
    "                     missing folders are created; the project file itself or a\n"
    "                     read-only file is refused); without it, or with --csv - or\n"
    "                     /dev/stdout, the CSV goes to standard output. An existing\n"
    "                     device or named pipe is written as a stream.\n"
    "  --jobs J           Solve J points at once on J threads, 1 to 1024. Default: one per\n"
    "                     hardware thread. The CSV is the same whatever J is.\n"
    "  --shard I/K        Solve only the I-th of K contiguous slices of the N values (1 <= I\n"
    "                     <= K), for running one sweep as K separate jobs (a cluster's array\n"
    "                     job, GNU parallel). Slice 1 writes the header, the others only their\n"
    "                     records, so the K files concatenated in order are the file of the\n"
    "                     whole sweep. Exit codes count the slice only.\n"
    "  --no-progress      No progress bar (it is shown only when standard error is a terminal).\n"
    "  --join PART        Instead of solving, join slice files: give --join once per slice,\n"
    "                     in order (K times for --shard I/K), with the sweep's other options\n"
    "                     as they were. Each file is checked to be its slice of this sweep\n"
    "                     (slice 1 with the header, exactly its values in order, every record\n"
    "                     complete, not cancelled) and the files are written concatenated to\n"
    "                     --csv (or standard output). A fault names the file; nothing is\n"
    "                     written then (exit 2).\n"
    "\n"
    "Selectors (as printed by --list):\n"
    "  N                  the number in the --list table (inputs and outputs are numbered\n"
    "                     separately);\n"
    "  NAME:KEY           the name of the loop, component or stream and the key, e.g.\n"
    "                     'Boiler:T_out_C', 'Loop 1:mass_flow_kg_s', 'State 1:T_C',\n"
    "                     'Turbine:work_kW'; refused when the name is not unique;\n"
    "  ID:KEY             the same with the id ('cmp_3f9a0c12de:T_out_C'), always unique;\n"
    "  KEY                a cycle summary output alone ('net_work_kW', 'thermal_efficiency').\n"
    "  The full keys 'component:ID:KEY', 'state:ID:FIELD' and 'summary::KEY' work as well.\n"
    "\n"
    "Ctrl-C stops the sweep at the next check inside the running solve; the CSV is still\n"
    "written with the finished points, headed by the record\n"
    "'# Sweep cancelled: n of N requested points completed'. A second Ctrl-C ends at once.\n"
    "\n"
    "Exit codes: 0 every point solved; 1 the sweep was cancelled or at least one point did\n"
    "not solve (the CSV is written all the same); 2 unusable input (nothing is written).\n";

// ---- Ctrl-C ----------------------------------------------------------------

std::atomic<bool> g_interrupted{false};
// A handler can interrupt a thread at any instruction. If the atomic were built on a lock and the
// interrupted thread held it, the store would deadlock, so a platform without a lock-free flag is
// refused at compile time.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Does no more than store the flag, because very little is allowed inside a signal handler;
// cancelling and printing are left to ordinary threads. The C linkage matches what sigaction
// expects of a handler.
extern "C" void on_interrupt(int) { g_interrupted.store(true); }

// Turns Ctrl-C into CalculationControl::cancel() while alive. The handler only
// sets a flag (SA_RESETHAND restores the default, so a second Ctrl-C ends the
// program at once); a watcher thread forwards the flag to the control, which
// any thread may cancel.
class InterruptWatcher {
public:
    // The control is kept by reference in the watcher thread, so it must outlive this object. In
    // run() it does, because the watcher is declared after the control and is therefore destroyed
    // first.
    explicit InterruptWatcher(CalculationControl& control) {
        // The flag is global to the process, so a value left by an earlier watcher would cancel
        // this sweep at once. It has to be cleared before the handler is installed, or a Ctrl-C
        // arriving in between would be lost.
        g_interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        // The same call saves the earlier disposition in previous_, which is needed both for the
        // ignore test below and for the restore in the destructor. If it fails, installed_ stays
        // false and the destructor leaves the signal alone.
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
        // A program started with Ctrl-C ignored (a background job of a script) keeps ignoring it.
        if (installed_ && previous_.sa_handler == SIG_IGN) {
            // Puts the ignoring disposition back. Clearing installed_ afterwards keeps the
            // destructor from restoring a second time; the thread still starts, but no handler is
            // left to raise the flag.
            sigaction(SIGINT, &previous_, nullptr);
            installed_ = false;
        }
        // Started last, once the flag and the handler are settled. The lambda uses this for stop_,
        // which is why the class can be neither copied nor assigned.
        watcher_ = std::thread([this, &control] {
            while (!stop_.load()) {
                if (g_interrupted.load()) {
                    // One cancel is enough, so the thread ends here. It remains joinable, and the
                    // destructor's join then returns immediately.
                    control.cancel();
                    return;
                }
                // Polling every 20 ms bounds both delays: how long a Ctrl-C waits before it
                // reaches the control, and how long the destructor may wait in join().
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // The order matters: the thread is told to stop and joined before the members it reads go
    // away, and only then is the earlier SIGINT disposition restored. Without the join, destroying
    // a running std::thread would terminate the program.
    ~InterruptWatcher() {
        stop_.store(true);
        watcher_.join();
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    std::atomic<bool> stop_{false};
    struct sigaction previous_ {};
    bool installed_ = false;
    // Declared last so that stop_ already exists when the thread starts to read it.
    std::thread watcher_;
};

// ---- progress bar ----------------------------------------------------------

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}

    // Receives every progress report of the sweep through the control's callback. Reports of the
    // phase "Sweep" carry the point counts and are always drawn; reports of other phases come from
    // inside a point and only add detail to the bar.
    void update(const CalculationProgress& p) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        const bool sweep_step = p.phase == "Sweep";
        if (sweep_step) {
            // A report without a count keeps the last known one, so the bar does not fall back to
            // zero.
            completed_ = p.completed.value_or(completed_);
            total_ = p.total.value_or(total_);
        } else if (now - last_draw_ < std::chrono::milliseconds(100)) {
            // Reports from within a solve are dropped when the last drawing is less than 100 ms
            // old, which keeps terminal output from slowing the solver. Sweep steps skip this
            // test, so no change of the count is missed.
            return;
        }
        last_draw_ = now;
        constexpr int kWidth = 30;
        // Multiplies before dividing because this is integer arithmetic: 250 of 1000 points give
        // 30 * 250 / 1000 = 7 marks, whereas 250 / 1000 first would give 0. The test covers the
        // time before a total is known.
        const int filled = total_ > 0 ? static_cast<int>(kWidth * completed_ / total_) : 0;
        std::ostringstream line;
        line << "Sweep [" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << completed_
             << "/" << total_;
        if (!sweep_step) {
            // The point being solved is the one after those completed. The minimum stops the
            // number at the total: with 10 of 10 completed it shows point 10, not 11.
            line << "  point " << std::min(completed_ + 1, total_) << ": " << p.phase;
            if (p.evaluations) line << " (" << *p.evaluations << " evaluations)";
        }
        line_.draw(line.str());
    }

    // To be called before anything else is printed to standard error, so that the messages do not
    // land on the line of the bar. A disabled bar never touches the terminal.
    void finish() {
        if (enabled_) line_.wipe();
    }

private:
    bool enabled_;
    long completed_ = 0;
    long total_ = 0;
    TerminalLine line_;
    std::chrono::steady_clock::time_point last_draw_{};
};

// ---- selectors -------------------------------------------------------------

// Names and current values of the project's loops, components and streams by
// id, so listing and resolving stay linear in the size of the project.
class ProjectIndex {
public:
    // Stores pointers into the project's own containers, so the project must outlive the index and
    // those containers must not be changed meanwhile. With a repeated id, emplace keeps the first
    // entry.
    explicit ProjectIndex(const Project& project) {
        for (const auto& l : project.loops) loops_.emplace(l.id, &l);
        for (const auto& c : project.components) components_.emplace(c.id, &c);
        for (const auto& c : project.connections) connections_.emplace(c.id, &c);
    }
    // Parameters say "connection" and outputs say "state" for the same owner, hence the shared
    // branch. An unknown id or target gives an empty name instead of an error.
    std::string owner_name(const std::string& target, const std::string& id) const {
        if (target == "loop") return find(loops_, id) ? find(loops_, id)->name : std::string();
        if (target == "component") return find(components_, id) ? find(components_, id)->name : std::string();
        if (target == "connection" || target == "state")
            return find(connections_, id) ? find(connections_, id)->name : std::string();
        return {};
    }
    // The parameter's value in the project, as SweepParameter::current_value gives it.
    std::optional<double> current_value(const SweepParameter& p) const {
        // Looks the key up in a component's properties or a connection's constraints. A map that
        // is no object, a missing key and a value that is not a number all give no value, which
        // --list prints as "(no value)".
        const auto number = [&](const Value& map) -> std::optional<double> {
            if (!map.is_object()) return std::nullopt;
            const auto it = map.find(p.key);
            if (it == map.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        if (p.target == "component")
            return find(components_, p.target_id) ? number(find(components_, p.target_id)->properties) : std::nullopt;
        if (p.target == "connection")
            return find(connections_, p.target_id) ? number(find(connections_, p.target_id)->constraints) : std::nullopt;
        if (p.target == "loop") {
            const Loop* l = find(loops_, p.target_id);
            // The mass flow is a member of the loop rather than an entry in a map, so it needs its
            // own case; other loop keys have no value here.
            if (l && p.key == "mass_flow_kg_s") return l->mass_flow_kg_s;
        }
        return std::nullopt;
    }

private:
    // Returns null for an unknown id, which the callers test before they dereference it.
    template <class T>
    static const T* find(const std::unordered_map<std::string, const T*>& map, const std::string& id) {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : it->second;
    }
    std::unordered_map<std::string, const Loop*> loops_;
    std::unordered_map<std::string, const Component*> components_;
    std::unordered_map<std::string, const Connection*> connections_;
};

// One selectable input or output. Its position in the vector is also its position in the list of
// parameters or outputs it was built from, so an index found among the choices can be used
// directly on that list.
struct Choice {
    std::vector<std::string> spellings;  // every accepted selector, the preferred one first
    std::string label;
};

// Builds the choices in the order of params. The order of the spellings is relied on elsewhere:
// the name form is first, the id form is at index 1, and the number of the --list table is last.
std::vector<Choice> parameter_choices(const ProjectIndex& project, const std::vector<SweepParameter>& params) {
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto& p = params[i];
        const std::string name = project.owner_name(p.target, p.target_id);
        choices.push_back({{name + ":" + p.key, p.target_id + ":" + p.key, p.target + ":" + p.target_id + ":" + p.key,
                            std::to_string(i + 1)},
                           p.unit.empty() ? p.label : p.label + " [" + p.unit + "]"});
    }
    return choices;
}

// Keeps the same spelling order as parameter_choices(): short form first, an id or full key at
// index 1, the table number last.
std::vector<Choice> output_choices(const ProjectIndex& project, const std::vector<SweepOutput>& outputs) {
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& o = outputs[i];
        Choice c;
        if (o.source == "summary") {
            // A summary output belongs to the cycle and has no owner name, so the bare field is
            // its short form and the full key takes index 1.
            c.spellings = {o.field, o.key()};
        } else {
            const std::string name = project.owner_name(o.source, o.ref_id);
            c.spellings = {name + ":" + o.field, o.ref_id + ":" + o.field, o.key()};
        }
        c.spellings.push_back(std::to_string(i + 1));
        c.label = o.unit.empty() ? o.label : o.label + " [" + o.unit + "]";
        choices.push_back(std::move(c));
    }
    return choices;
}

// Returns the index of every choice that accepts the selector, each at most once even if two of
// its spellings are equal. The comparison is exact, including case and spaces. None, one or
// several results are told apart by resolve().
std::vector<std::size_t> matches(const std::vector<Choice>& choices, const std::string& selector) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (std::find(choices[i].spellings.begin(), choices[i].spellings.end(), selector) !=
            choices[i].spellings.end())
            found.push_back(i);
    return found;
}

// How many choices each spelling names.
std::unordered_map<std::string, std::size_t> spelling_counts(const std::vector<Choice>& choices) {
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& c : choices)
        for (const auto& s : c.spellings) ++counts[s];
    return counts;
}

// The selector shown by --list: the name form when it names one choice only.
std::string preferred_selector(const std::vector<Choice>& choices,
                               const std::unordered_map<std::string, std::size_t>& counts, std::size_t i) {
    const auto& first = choices[i].spellings.front();
    return counts.at(first) == 1 ? first : choices[i].spellings[1];
}

// Turns a selector into an index, or throws a UsageError. An ambiguous selector is never settled
// by taking the first match; the message offers the id form of each candidate, ready to be pasted
// into the command. The argument what is the word used for the kind of choice.
std::size_t resolve(const std::vector<Choice>& choices, const std::string& selector, const char* what) {
    const auto found = matches(choices, selector);
    if (found.size() == 1) return found.front();
    if (found.empty())
        throw UsageError(std::string("No ") + what + " matches '" + selector +
                         "'. Run 'corvale sweep FILE --list' for the selectors.");
    std::string names;
    for (auto i : found) names += "\n  " + choices[i].spellings[1] + "  (" + choices[i].label + ")";
    throw UsageError(std::string("'") + selector + "' names more than one " + what + "; use one of:" + names);
}

void print_list(std::ostream& out, const ProjectIndex& project, const std::vector<SweepParameter>& params,
                const std::vector<Choice>& param_choices, const std::vector<Choice>& out_choices) {
    const auto param_counts = spelling_counts(param_choices);
    const auto out_counts = spelling_counts(out_choices);
    // Column width for the selectors: the longest one, but at least 8, plus 2. The padding
    // computed from it below is therefore at least two spaces and the unsigned subtraction cannot
    // wrap around.
    auto width = [](const std::vector<Choice>& choices, const std::unordered_map<std::string, std::size_t>& counts) {
        std::size_t w = 8;
        for (std::size_t i = 0; i < choices.size(); ++i) w = std::max(w, preferred_selector(choices, counts, i).size());
        return w + 2;
    };
    const std::size_t pw = width(param_choices, param_counts);
    out << "Inputs (--param):\n";
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string sel = preferred_selector(param_choices, param_counts, i);
        const auto current = project.current_value(params[i]);
        // Pads the number to a column of five: "7" gets four spaces and "1234" gets one. The
        // minimum with 4 keeps one space after longer numbers, where 5 minus the size would reach
        // zero or wrap around.
        out << "  " << std::to_string(i + 1) << std::string(5 - std::min<std::size_t>(4, std::to_string(i + 1).size()), ' ')
            << sel << std::string(pw - sel.size(), ' ') << param_choices[i].label << " = "
            << (current ? format_real(*current) : std::string("(no value)")) << "\n";
    }
    const std::size_t ow = width(out_choices, out_counts);
    out << "\nOutputs (--output; the first 7 are the default):\n";
    for (std::size_t i = 0; i < out_choices.size(); ++i) {
        const std::string sel = preferred_selector(out_choices, out_counts, i);
        out << "  " << std::to_string(i + 1) << std::string(5 - std::min<std::size_t>(4, std::to_string(i + 1).size()), ' ')
            << sel << std::string(ow - sel.size(), ' ') << out_choices[i].label << "\n";
    }
}

// ---- input -----------------------------------------------------------------

Project load_source(const Args& args) {
    const auto example = args.value("example");
    if (example && !args.positional().empty())
        throw UsageError("Give either a project FILE or --example ID, not both.");
    if (args.positional().size() > 1) throw UsageError("Give one project FILE.");
    if (example) {
        // Example ids are tried before sample ids, so an id present in both would name the
        // example.
        if (const auto* spec = examples::find_example(*example)) return spec->build();
        for (const auto& sample : examples::samples())
            if (sample.sample_id == *example) return sample.build();
        std::string ids;
        for (const auto& e : examples::EXAMPLES) ids += (ids.empty() ? "" : ", ") + e.example_id;
        for (const auto& sample : examples::samples()) ids += ", " + sample.sample_id;
        throw UsageError("Unknown example '" + *example + "'. Examples: " + ids + ".");
    }
    if (args.positional().empty()) throw UsageError("Give a project FILE or --example ID.");
    const fs::path path = args.positional().front();
    try {
        Project project = Project::load(path);
        // Text that cannot be encoded is refused now, before any solving. The throw is caught just
        // below, so the message gains the path like other load errors.
        if (const auto bad = unencodable_text_message(project)) throw InvalidValueError(*bad);
        return project;
    } catch (const std::exception& e) {
        throw UsageError("Cannot open project " + path.string() + ": " + e.what());
    }
}

// "I/K" with 1 <= I <= K, both whole numbers.
std::pair<long, long> parse_shard(const std::string& text) {
    // Builds the exception without throwing it, so each check below can throw the same message,
    // quoting the full text the user gave.
    const auto bad = [&] {
        return UsageError("--shard takes I/K with whole numbers 1 <= I <= K (e.g. 2/8), not '" + text + "'.");
    };
    const auto slash = text.find('/');
    if (slash == std::string::npos) throw bad();
    const auto whole = [&](const std::string& part) {
        // Digits only, so signs, spaces and a second slash are refused: "1/2/3" splits into "1"
        // and "2/3", and the latter fails. At most nine digits means stol cannot overflow, even
        // where long has 32 bits.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) throw bad();
        return std::stol(part);
    };
    const long i = whole(text.substr(0, slash));
    const long k = whole(text.substr(slash + 1));
    if (i < 1 || k < 1 || i > k) throw bad();
    return {i, k};
}

// ---- joining slices --------------------------------------------------------

// Checks that `parts` are the K slices, in order, of the sweep the command
// line describes (slice 1 with the header, each slice exactly its own values
// in order, every record complete, no cancelled run) and returns their
// concatenation; UsageError with the first fault otherwise.
std::string join_slices(const std::vector<std::string>& parts, const SweepParameter& parameter,
                        const std::vector<SweepOutput>& outputs, const std::vector<double>& all_values) {
    // A result without points formats to the header alone. Taking it from the writer used for real
    // sweeps makes the comparison below follow any change in the header format.
    SweepResult empty;
    empty.parameter = parameter;
    empty.outputs = outputs;
    const std::string header = sweep_to_csv(empty);
    const std::size_t k = parts.size();
    std::string joined;
    for (std::size_t i = 0; i < k; ++i) {
        const std::string& part = parts[i];
        const std::string slice = "slice " + std::to_string(i + 1) + " of " + std::to_string(k);
        // Each fault names the file and its place in the order. Its promise that nothing was
        // written holds because run() calls write_output() only after this function has returned.
        const auto fault = [&](const std::string& what) {
            return UsageError("--join: " + part + " (" + slice + ") " + what + "; nothing was written.");
        };
        std::string text;
        try {
            text = read_text_file(part);
        } catch (const CorvaleError& e) {
            throw fault(std::string("cannot be read: ") + e.what());
        }
        // An empty file passes both checks here, since a slice without values has no records. If
        // the slice should have had some, the count after the loop refuses it; slice 1 already
        // fails on its header.
        if (!text.empty() && text.size() < 2) throw fault("is not a sweep CSV file");
        if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0)
            throw fault("ends inside a record (the run writing it was stopped?)");
        std::size_t at = 0;
        if (i == 0) {
            if (text.compare(0, header.size(), header) != 0)
                throw fault("does not begin with this sweep's header (another parameter or other outputs?)");
            // Only slice 1 skips a header. In a later slice a header would be read as a record and
            // refused, because it does not start with the expected value.
            at = header.size();
        }
        // The slice number is zero-based here, while --shard counts from 1. The number of files
        // given stands for K, so a forgotten file shifts the expected values and shows up as a
        // fault.
        const auto values = sweep_shard(all_values, i, k);
        std::size_t n = 0;
        for (std::size_t end; at < text.size(); at = end + 2, ++n) {
            // Always finds an end, because the text was checked to finish with a line break. The
            // loop step then moves past its two characters.
            end = text.find("\r\n", at);
            const std::string record = text.substr(at, end - at);
            // Tested before the value, so that a cancelled run is reported as such and not as a
            // slice of another sweep.
            if (record.rfind("# Sweep cancelled", 0) == 0) throw fault("is from a cancelled run");
            if (n >= values.size())
                throw fault("holds more than the " + std::to_string(values.size()) +
                            " records of its values (a slice of another sweep?)");
            // Formats the expected value just as the writer does and drops the record's
            // two-character line end. The comparison is thus on text, with no tolerance. The comma
            // added below makes it cover the whole field: an expected 2.5 does not accept a record
            // that begins with 2.55.
            std::string first = csv_record({format_real(values[n])});
            first.resize(first.size() - 2);
            if (record.compare(0, first.size() + 1, first + ",") != 0)
                throw fault("record " + std::to_string(n + 1) + " is not for the value " + first +
                            " (a slice of another sweep, or the slices out of order?)");
            // Value, success and status come before the outputs, so seven outputs need ten fields,
            // or nine commas. This is only a lower bound, because a quoted field may contain
            // commas of its own.
            if (static_cast<std::size_t>(std::count(record.begin(), record.end(), ',')) + 1 < 3 + outputs.size())
                throw fault("record " + std::to_string(n + 1) + " is incomplete");
        }
        if (n < values.size())
            throw fault("holds " + std::to_string(n) + " of its " + std::to_string(values.size()) +
                        " records (an unfinished run, or a slice of another sweep?)");
        joined += text;
    }
    return joined;
}

// Settles and checks all input first, then branches to --list, to --join or to solving. Bad input
// leaves by UsageError, which the registered command turns into an exit code.
int run(const std::vector<std::string>& argv) {
    const Args args(argv, {"param", "from", "to", "points", "csv", "example", "jobs", "shard"},
                    {"list", "no-progress"}, {"output", "join"});
    const Project project = load_source(args);
    // Inputs that the components' current modes leave unused are not offered;
    // naming one is refused with the setting that would use it.
    std::vector<SweepParameter> params;
    std::vector<std::pair<SweepParameter, std::string>> unused;
    for (SweepParameter& p : discover_parameters(project)) {
        // The parameter is moved into one of the two lists. Only those in params get a number in
        // the --list table, so the numbers count usable inputs alone.
        if (auto reason = unused_parameter_reason(project, p)) unused.emplace_back(std::move(p), std::move(*reason));
        else params.push_back(std::move(p));
    }
    const auto all_outputs = discover_outputs(project);
    const ProjectIndex index(project);
    const auto param_choices = parameter_choices(index, params);
    const auto out_choices = output_choices(index, all_outputs);

    if (args.flag("list")) {
        // Options that only matter to a sweep are refused together with --list instead of being
        // ignored silently.
        for (const char* option : {"param", "from", "to", "points", "csv", "output", "jobs", "shard", "join"})
            if (!args.values(option).empty()) throw UsageError(std::string("--list takes no --") + option + ".");
        print_list(std::cout, index, params, param_choices, out_choices);
        return kExitOk;
    }

    const auto selector = args.value("param");
    const auto from = args.number("from");
    const auto to = args.number("to");
    const auto points = args.integer("points");
    if (!selector || !from || !to || !points)
        throw UsageError("A sweep needs --param, --from, --to and --points (or --list).");
    if (*points < 1 || *points > kMaxPoints)
        throw UsageError("--points must be between 1 and " + std::to_string(kMaxPoints) + ", not " +
                         std::to_string(*points) + ".");
    // Two finite bounds can still overflow: from -1e308 to 1e308 the difference is 2e308, beyond
    // the range of a double, and becomes infinite. Subtracting also catches bounds that are
    // themselves infinite or not a number.
    if (!std::isfinite(*to - *from))
        throw UsageError("The range from --from to --to is too wide to divide into steps.");
    // Unused inputs are consulted only when no usable one matches, so they cannot make a valid
    // selector ambiguous. If none of them matches either, resolve() below reports the unknown
    // selector.
    if (matches(param_choices, *selector).empty()) {
        for (const auto& [p, reason] : unused) {
            // Built from a list of one, so its last spelling is always "1". Searching up to end()
            // - 1 leaves that out; otherwise a stray --param 1 could blame an unrelated input.
            const Choice c = parameter_choices(index, {p}).front();
            // Named spellings only: a number always counts in the --list table.
            if (std::find(c.spellings.begin(), c.spellings.end() - 1, *selector) != c.spellings.end() - 1)
                throw UsageError(reason + " Sweeping it would change nothing.");
        }
    }
    // A reference into params, which must not be changed from here on.
    const SweepParameter& parameter = params[resolve(param_choices, *selector, "input")];

    std::vector<SweepOutput> outputs;
    std::set<std::string> seen;
    for (const auto& sel : args.values("output")) {
        const SweepOutput& o = all_outputs[resolve(out_choices, sel, "output")];
        // Duplicates are recognised by the full key, so one output given both by name and by
        // number becomes one column, at the place of its first mention.
        if (seen.insert(o.key()).second) outputs.push_back(o);
    }
    if (outputs.empty()) outputs = default_outputs(&project);

    SweepOptions options;
    if (const auto jobs = args.integer("jobs")) {
        if (*jobs < 1 || *jobs > kMaxJobs)
            throw UsageError("--jobs must be between 1 and " + std::to_string(kMaxJobs) + ", not " +
                             std::to_string(*jobs) + ".");
        options.jobs = static_cast<unsigned>(*jobs);
    }
    const auto shard = args.value("shard");
    // Without --shard the sweep counts as slice 1 of 1, so a whole run and a sliced run share the
    // code below.
    const auto [shard_index, shard_count] = shard ? parse_shard(*shard) : std::pair<long, long>{1, 1};

    const auto csv_path = args.value("csv");
    // A destination that cannot work is refused before any solving is done.
    if (csv_path) check_output(*csv_path, args.positional());

    if (const auto parts = args.values("join"); !parts.empty()) {
        if (shard) throw UsageError("--join takes no --shard: it joins the slices of the whole sweep.");
        std::vector<std::string> inputs = args.positional();
        inputs.insert(inputs.end(), parts.begin(), parts.end());
        // Checks the destination again, now with the slice files counted among the inputs, before
        // any of them is read.
        if (csv_path) check_output(*csv_path, inputs);
        // Uses the same linspace call as the solving path. The joined records are compared as
        // text, so values computed in another way could differ in the last digit and be refused.
        const std::string joined =
            join_slices(parts, parameter, outputs, linspace(*from, *to, static_cast<double>(*points)));
        write_output(csv_path ? *csv_path : std::string("-"), joined);
        std::cerr << "Joined " << parts.size() << " slices of " << *points << " points"
                  << (csv_path && !is_stdout(*csv_path) ? " into " + *csv_path : std::string()) << ".\n";
        return kExitOk;
    }

    // The slice's values are those of the whole sweep, computed the same way.
    const auto all_values = linspace(*from, *to, static_cast<double>(*points));
    const auto values = sweep_shard(all_values, static_cast<std::size_t>(shard_index - 1),
                                    static_cast<std::size_t>(shard_count));
    // The bar, the control and the watcher are declared in order of dependence: the control's
    // callback refers to the bar, and the watcher's thread to the control. Destruction runs in
    // reverse, so neither is left with a dangling reference.
    ProgressBar bar(!args.flag("no-progress") && ::isatty(STDERR_FILENO));
    CalculationControl control([&bar](const CalculationProgress& p) { bar.update(p); });
    // The watcher stays until the CSV is out, so a late Ctrl-C cannot cut the write short.
    InterruptWatcher watcher(control);
    const SweepResult result = run_sweep(project, parameter, values, outputs, &control, options);
    bar.finish();

    // Only slice 1 carries the header, which is what lets the files be joined by plain
    // concatenation.
    const std::string csv = shard_index == 1 ? sweep_to_csv(result) : sweep_to_csv_rows(result);
    if (csv_path) {
        try {
            write_output(*csv_path, csv);
        } catch (const std::exception& e) {
            // Handled here because the points are already solved at this stage: the message names
            // the destination, and the command returns before the summary below.
            std::cerr << "corvale sweep: could not write " << *csv_path << ": " << e.what() << "\n";
            return kExitUsage;
        }
    } else {
        std::cout << csv << std::flush;
    }

    const std::size_t n = result.points.size();
    const std::size_t solved = result.success_count();
    // The summary goes to standard error, so a CSV sent to standard output can be piped or
    // redirected without these lines in it.
    if (result.cancelled)
        std::cerr << "Sweep cancelled: " << n << " of " << values.size() << " requested points completed, " << solved
                  << " solved.\n";
    else
        std::cerr << "Sweep complete: " << solved << "/" << n << " points solved.\n";
    constexpr std::size_t kShownFailures = 10;
    std::size_t shown = 0;
    for (const auto& point : result.points) {
        if (point.success) continue;
        // True at the eleventh failure, after ten have been listed. With 100 points of which 85
        // solved, ten lines are printed and then "5 more points did not solve".
        if (shown++ == kShownFailures) {
            std::cerr << "  (" << n - solved - kShownFailures << " more points did not solve)\n";
            break;
        }
        std::cerr << "  " << format_real(point.value) << ": " << point.status
                  << (point.message.empty() ? "" : " - " + printable(point.message)) << "\n";
    }
    if (csv_path && !is_stdout(*csv_path)) std::cerr << "Wrote " << *csv_path << "\n";
    return result.cancelled || solved < n ? kExitProblem : kExitOk;
}

// Registers the command while static objects are constructed, so no other code has to name it.
// Errors in the input or in files become a one-line message and the usage exit code; other
// exceptions pass through to the caller.
const CommandRegistrar registrar{Command{"sweep", "Solve a project over a range of one input and write CSV.", kUsage,
                                         [](const std::vector<std::string>& args) {
                                             try {
                                                 return run(args);
                                             } catch (const UsageError& e) {
                                                 std::cerr << "corvale sweep: " << e.what() << "\n";
                                                 return kExitUsage;
                                             } catch (const FileError& e) {
                                                 std::cerr << "corvale sweep: " << e.what() << "\n";
                                                 return kExitUsage;
                                             }
                                         }}};

}  // namespace
}  // namespace corvale::cli
