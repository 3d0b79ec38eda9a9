/*
 * Solves a fluid network for the pressure, specific enthalpy and mass flow of its streams and
 * turns the outcome into a verdict with states, component results and advice. solve() runs
 * solve_loop() when the system is bound to one loop; otherwise solve_project() builds a separate
 * NetworkSolver per populated loop and merges the results. solve_loop() checks topology and
 * inputs, runs a bounded least-squares search, may repeat it from a second start, and judges the
 * final point by its residuals and Jacobian rank. Counters and iteration logs gather in the shared
 * Impl, where solve() resets them at the start and totals them at the end.
 */
#include "core/solver/network_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/control/calculation_control.h"
#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/properties/coolprop_backend.h"
#include "core/solver/advisor.h"
#include "core/solver/least_squares.h"
#include "core/solver/loop_system.h"
#include "core/solver/out_of_range.h"
#include "core/solver/physics_checks.h"
#include "core/solver/rank_analysis.h"

namespace corvale {

using solver::LoopSystem;

struct NetworkSolver::Impl {
    // Property library start-up this thread had waited for before the
    // backend was chosen; set first, so that construction's share shows.
    double startup_mark = coolprop_startup_seconds_on_this_thread();
    // Has to stay declared before `system`: members are built in declaration order, and the
    // constructor hands this member, not the caller's object, to `system`.
    Project project;
    CalculationControl* control = nullptr;
    SolverOptions options;
    LoopSystem system;
    SolverStatistics stats;
    // Also takes the property calls of the temporary system that temperature_mode_start() builds,
    // since that system counts apart from `system`.
    long sub_solver_calls = 0;  // property calls of per-loop solvers (multi-loop)
    long sub_solver_flashes = 0;

    Impl(const Project& p, const std::optional<std::string>& loop_id, CalculationControl* c, SolverOptions o)
        : project(p), control(c), options(o), system(project, loop_id, c, o.backend) {
        system.set_penalty_residual(o.penalty_residual);
    }

    // The backend may be absent, so it is tested before use here and in the three accessors below;
    // they then give zero or an empty string.
    long property_calls() const { return (system.backend() ? system.backend()->calls() : 0) + sub_solver_calls; }
    long property_flashes() const {
        return (system.backend() ? system.backend()->flashes() : 0) + sub_solver_flashes;
    }
    std::string backend_name() const { return system.backend() ? system.backend()->name() : std::string(); }
    std::string backend_note() const { return system.backend() ? system.backend()->accuracy_note() : std::string(); }

    // Builds a result that carries no states, counts or rank; callers that already know some of
    // these fill them in afterwards. `backend` is passed as false where the failure concerns the
    // project as a whole rather than one loop's property model.
    SolveResult failure(SolveStatus status, std::string message, std::vector<std::string> issues, bool backend) const {
        SolveResult r;
        r.success = false;
        r.status = status;
        r.message = std::move(message);
        if (backend) {
            r.backend_name = backend_name();
            r.backend_note = backend_note();
        }
        r.issues = std::move(issues);
        return r;
    }

    SolveResult solve_loop();
    SolveResult solve_project();
    std::optional<std::string> check_inputs();
    // The second start: the solution (or failing that, the propagated
    // estimate) of this loop with every device on a set duty switched to its
    // temperature mode at the outlet temperature stored with it. Nothing when
    // no device runs on a duty.
    std::optional<std::vector<double>> temperature_mode_start(const std::vector<double>& lower,
                                                              const std::vector<double>& upper);
};

namespace {

using solver::EquationRow;

// The tolerance is in the physical unit that unit_of() names for the same quantity, so it must be
// compared with a residual already multiplied by its unit factor, not with the scaled one.
double tolerance_of(EquationRow::Quantity q, const SolverOptions& options) {
    switch (q) {
        case EquationRow::Quantity::Pressure: return options.pressure_tolerance_kPa;
        case EquationRow::Quantity::Enthalpy: return options.enthalpy_tolerance_kJ_kg;
        case EquationRow::Quantity::MassFlow: return options.mass_flow_tolerance_kg_s;
    }
    // Reached only by a value outside the three quantities; with a tolerance of zero, any non-zero
    // mismatch would count as missed.
    return 0.0;
}

const char* unit_of(EquationRow::Quantity q) {
    switch (q) {
        case EquationRow::Quantity::Pressure: return "kPa";
        case EquationRow::Quantity::Enthalpy: return "kJ/kg";
        case EquationRow::Quantity::MassFlow: return "kg/s";
    }
    return "";
}

// Three significant digits, for messages only: 0.012345 becomes "0.0123" and 12345 becomes
// "1.23e+04".
std::string short_real(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// Equations that miss their target by more than the tolerance of their
// quantity, the two worst (relative to their tolerance) named; nothing when
// every equation holds. At a least-squares point the mismatch of two
// contradicting inputs is shared between their equations.
std::optional<std::string> conflicting_inputs(const std::vector<EquationRow>& rows, const std::vector<double>& r,
                                              const std::vector<double>& units, const SolverOptions& options) {
    // Pairs of severity and equation index. Severity is the mismatch divided by its tolerance,
    // which makes kPa, kJ/kg and kg/s comparable: a miss of 0.5 with a tolerance of 0.1 scores 5
    // and ranks above a miss of 2 with a tolerance of 0.5, which scores 4.
    std::vector<std::pair<double, std::size_t>> off;
    for (std::size_t i = 0; i < r.size() && i < rows.size(); ++i) {
        // The residuals are scaled; multiplying by `units` brings them back to physical size.
        // `units` needs at least as many entries as are read from `r`, because the loop bound does
        // not check it.
        const double mismatch = std::abs(r[i] * units[i]);
        const double tol = tolerance_of(rows[i].quantity, options);
        // Written as a negated <= so that a NaN mismatch counts as missed; a plain > would let it
        // pass. Replacing non-finite values with HUGE_VAL puts them first and keeps NaN out of the
        // sort, whose ordering it would break.
        if (!(mismatch <= tol)) off.emplace_back(std::isfinite(mismatch) ? mismatch / tol : HUGE_VAL, i);
    }
    if (off.empty()) return std::nullopt;
    // The stable sort leaves equally severe equations in row order, so the same point gives the
    // same message each time.
    std::stable_sort(off.begin(), off.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto describe = [&](std::size_t i) {
        return rows[i].label + " (off by " + short_real(r[i] * units[i]) + " " + unit_of(rows[i].quantity) + ")";
    };
    if (off.size() == 1) return "Conflicting input: " + describe(off[0].second) + ".";
    return "Conflicting inputs: " + describe(off[0].second) + " and " + describe(off[1].second) + ".";
}

// The project with every device of `loop_id` that runs on a set duty
// switched to its temperature mode. The form keeps the outlet temperature
// while the duty is used, so the device's own stored value (else the
// catalogue's) is the plausible temperature it is given. Nothing when no
// device of the loop runs on a duty.
std::optional<Project> temperature_mode_equivalent(const Project& project, const std::string& loop_id) {
    // Works on a clone, because the switched modes serve only to find a starting point and must
    // not reach the project being solved.
    Project copy = project.clone();
    bool changed = false;
    for (Component& c : copy.components) {
        if (c.loop_id != loop_id) continue;
        const KindDefinition& def = kind_definition(c.kind);
        // Skips kinds whose outlet is not governed by a mode, and components whose properties are
        // not an object and so cannot be searched by key.
        if (!def.model->outlet_by_mode() || !c.properties.is_object()) continue;
        const auto mode = c.properties.find("outlet_mode");
        if (mode == c.properties.end() || !mode->is_string() || mode->get<std::string>() != "Duty") continue;
        c.properties["outlet_mode"] = "Temperature";
        if (!c.properties.contains("T_out_C")) {
            // `fields` and `defaults` run in parallel, so the index of the matching field also
            // selects its default. A stored T_out_C is left as it is.
            for (std::size_t i = 0; i < def.fields.size(); ++i)
                if (def.fields[i].key == "T_out_C") c.properties["T_out_C"] = def.defaults[i];
        }
        changed = true;
    }
    if (!changed) return std::nullopt;
    return copy;
}

}  // namespace

// Solves the switched copy of the loop within the same bounds and returns the point reached. That
// point is only a start for the real equations, so it is returned whether or not this search
// converged; solve_loop() judges what comes of it.
std::optional<std::vector<double>> NetworkSolver::Impl::temperature_mode_start(const std::vector<double>& lower,
                                                                               const std::vector<double>& upper) {
    const std::optional<Project> copy = temperature_mode_equivalent(project, system.loop()->id);
    if (!copy) return std::nullopt;
    try {
        // Refers to the same loop id in the copy. `copy` is declared outside the try block and
        // therefore outlives this system.
        LoopSystem sub(*copy, system.loop()->id, control, options.backend);
        sub.set_penalty_residual(options.penalty_residual);
        // The result is used index by index as a start for `system`, so both must have the same
        // number of unknowns; otherwise there is no second start.
        if (sub.unknown_count() != system.unknown_count()) return std::nullopt;
        std::vector<double> start = sub.initial_guess();
        // Moves each value into its allowed range before the search. A propagated enthalpy below
        // the lower bound, for instance, starts on that bound.
        for (std::size_t k = 0; k < start.size(); ++k) start[k] = std::clamp(start[k], lower[k], upper[k]);
        const solver::LeastSquaresOutcome done = solver::solve_bounded_least_squares(sub, start, lower, upper, options);
        // Added by hand because this system disappears at the end of the block and solve() reads
        // the counters of the main system only.
        sub_solver_calls += sub.property_calls();
        stats.residual_evaluations += sub.evaluations();
        stats.local_block_evaluations += sub.local_block_evaluations();
        // If the search could not run, the clamped estimate is still offered as the second start.
        return done.ran ? done.x : start;
    } catch (const CalculationCancelled&) {
        // A cancel has to reach solve(), which turns it into a Cancelled result; handled like the
        // errors below, it would merely mean that there is no second start. Those other errors are
        // dropped because this start is optional and the first search's outcome still stands.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns the text of the first bad value, or nothing when all pass. The inner handlers put the
// loop, component or stream name in front and throw again; the outer one turns that exception into
// the returned string. The order is loop mass flow, then components, then stream constraints, so
// with several bad values the earliest in this order is reported.
std::optional<std::string> NetworkSolver::Impl::check_inputs() {
    try {
        try {
            // checked_number() takes text, so the stored number is formatted first and passes
            // through the same check as the constraints below.
            checked_number("mdot_kg_s", format_real(system.loop()->mass_flow_kg_s));
        } catch (const InvalidValueError& e) {
            throw InvalidValueError("Loop '" + system.loop()->name + "' mass flow: " + e.what());
        }
        for (const Component& c : system.components()) {
            system.check_cancelled();
            try {
                validate_component_inputs(c, COMPONENT_SPECS.at(c.kind));
            } catch (const InvalidValueError& e) {
                throw InvalidValueError(c.name + ": " + e.what());
            }
        }
        for (const Connection& c : system.connections()) {
            system.check_cancelled();
            if (!c.constraints.is_object()) continue;
            for (const auto& [key, value] : c.constraints.items()) {
                try {
                    checked_number(key, input_text(value));
                } catch (const InvalidValueError& e) {
                    // Names the stream and the constraint, as for component fields.
                    throw InvalidValueError((c.name.empty() ? c.id : c.name) + " constraint " + key + ": " + e.what());
                }
            }
        }
    } catch (const InvalidValueError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Needs `system` to be bound to a loop and to have a backend, as both are used here without a
// test. The checks come before the initial guess so that incomplete or invalid models return early
// with a message of their own.
SolveResult NetworkSolver::Impl::solve_loop() {
    if (auto issues = system.validate_topology(); !issues.empty())
        return failure(SolveStatus::IncompleteTopology, "Connect every required port before solving.", std::move(issues),
                       true);
    if (auto bad = check_inputs()) return failure(SolveStatus::InvalidInput, *bad, {*bad}, true);

    const int unknowns = system.unknown_count();
    const std::vector<double> x0 = system.initial_guess();
    system.check_cancelled();

    const BoundsHint bounds = system.backend()->bounds_hint();
    std::vector<double> lower, upper;
    // The unknowns come in triples per stream, in the order pressure, enthalpy, mass flow, so the
    // bounds are appended in that order. With 12 unknowns there are 4 streams and 12 entries in
    // each vector. The loops below that use k / 3, k % 3 and 3 * i rely on the same layout.
    for (int i = 0; i < unknowns / 3; ++i) {
        lower.insert(lower.end(), {bounds.P_min_kPa, bounds.h_min_kJ_kg, kMassFlowLowerBound_kg_s});
        upper.insert(upper.end(), {bounds.P_max_kPa, bounds.h_max_kJ_kg, 1000000.0});
    }
    system.check_cancelled();

    solver::LeastSquaresOutcome ls = solver::solve_bounded_least_squares(system, x0, lower, upper, options);
    const std::string& loop_name = system.loop()->name;
    std::string stop_reason = ls.ran ? ls.stop_reason : "did not start";
    // A start that led nowhere is no verdict yet: devices on a set duty
    // drive a ring's enthalpies far from any root when their duties are
    // propagated from a guessed level. The same loop with those devices at
    // their stored outlet temperatures has a root near the real one; the
    // search starts again from there.
    // The residuals at the final point: they decide whether to start again,
    // and then the verdict.
    std::vector<double> units;
    std::vector<bool> penalised;
    std::vector<double> res;
    // Stays empty when the first search did not run; the second start must then fill it, or the
    // function returns at the `!ls.ran` check further down.
    if (ls.ran) res = system.residuals(ls.x, &units, &penalised);
    // Tests the current contents of `res`, `units` and `penalised`, which it captures by
    // reference. One penalised row is enough to fail, however small its residual is.
    const auto all_hold = [&] {
        return std::none_of(penalised.begin(), penalised.end(), [](bool p) { return p; }) &&
               !conflicting_inputs(system.rows(), res, units, options);
    };
    if (!ls.ran || !all_hold()) {
        if (const auto start = temperature_mode_start(lower, upper)) {
            // Runs on the original system with the set duties back in force; only the starting
            // point comes from the temperature-mode copy.
            solver::LeastSquaresOutcome again = solver::solve_bounded_least_squares(system, *start, lower, upper, options);
            bool better = false;
            if (again.ran) {
                std::vector<double> units2;
                std::vector<bool> penalised2;
                std::vector<double> res2 = system.residuals(again.x, &units2, &penalised2);
                const auto cost = [](const std::vector<double>& r) {
                    double sum = 0.0;
                    for (double v : r) sum += v * v;
                    return sum;
                };
                // Any run beats a first search that never ran. Otherwise the sum of squared scaled
                // residuals must be strictly smaller, so a tie, or a NaN in either sum, keeps the
                // first result.
                better = !ls.ran || cost(res2) < cost(res);
                if (better) {
                    // These three vectors must change together with `ls`, since the verdict below
                    // reads them as the residuals at ls.x.
                    res = std::move(res2);
                    units = std::move(units2);
                    penalised = std::move(penalised2);
                }
            }
            stop_reason += std::string("; from the devices' outlet temperatures: ") +
                           (again.ran ? again.stop_reason : "did not start") + (better ? "" : " (not kept)");
            if (better) {
                // Puts the second search's iterations after the first's, so the log shows both in
                // the order they ran. This has to happen before `ls` is overwritten, which would
                // discard the first list.
                for (SolverIteration& it : again.iterations) ls.iterations.push_back(std::move(it));
                again.iterations = std::move(ls.iterations);
                ls = std::move(again);
            }
        }
    }
    stats.converged = ls.converged;
    stats.stop_reason = loop_name + ": " + stop_reason;
    // The loop name is stamped on each iteration here so that they can still be told apart after
    // solve_project() joins the logs of several loops.
    for (SolverIteration& it : ls.iterations) {
        it.loop = loop_name;
        stats.iterations.push_back(std::move(it));
    }
    if (!ls.ran) {
        // Named in the program's words where the start lies outside the
        // property model's range; the solver's own text stays in the issues.
        std::string message = ls.failure;
        // Looks for the first starting value outside its bounds and names it. If all lie inside,
        // the solver's own text remains the message.
        for (std::size_t k = 0; k < x0.size(); ++k) {
            // A NaN fails both comparisons and is therefore reported as outside the range too.
            if (lower[k] <= x0[k] && x0[k] <= upper[k]) continue;
            static const char* const kWhat[] = {"pressure", "specific enthalpy", "mass flow"};
            static const char* const kUnit[] = {"kPa", "kJ/kg", "kg/s"};
            const auto figure = [](double v) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.6g", v);
                return std::string(buf);
            };
            // Index 7, for example, gives 7 / 3 = 2, the third stream, and 7 % 3 = 1, its specific
            // enthalpy.
            const Connection& c = system.connections()[k / 3];
            const std::size_t which = k % 3;
            message = "The starting estimate of stream '" + c.name + "' has a " + kWhat[which] + " of " +
                      figure(x0[k]) + " " + kUnit[which] + ", outside the range " + figure(lower[k]) + " to " +
                      figure(upper[k]) + " " + kUnit[which] + " that the property model " + backend_name() +
                      " covers. Check the inputs that set this stream's " + kWhat[which] +
                      " (a pressure, temperature, duty or flow beyond the fluid's range).";
            break;
        }
        std::vector<std::string> issues{message};
        // The solver's text is added only if the message was replaced; otherwise the same sentence
        // would be listed twice.
        if (message != ls.failure) issues.push_back(ls.failure);
        SolveResult r = failure(SolveStatus::SolverError, message, std::move(issues), true);
        r.unknown_count = unknowns;
        return r;
    }
    const std::vector<double>& x = ls.x;

    system.check_cancelled();
    system.report("Preparing results");

    const int eqs = static_cast<int>(res.size());
    double sum_sq = 0.0;
    for (double r : res) sum_sq += r * r;
    // Root mean square of the scaled residuals, hence without a unit; zero when there are no
    // equations, which avoids a division by zero.
    const double rms = eqs > 0 ? std::sqrt(sum_sq / eqs) : 0.0;

    const solver::RankAnalysis rank = solver::analyse_rank(system, x, res, penalised, lower, upper);
    system.check_cancelled();

    SolveResult result;
    result.backend_name = backend_name();
    result.backend_note = backend_note();
    result.unknown_count = unknowns;
    result.equation_count = eqs;
    result.jacobian_rank = rank.rank;
    result.residual_rms = rms;
    std::vector<std::string> details;
    const auto inconsistent = [&] {
        result.status = SolveStatus::Inconsistent;
        result.message =
            "The equations are fully ranked but cannot be satisfied simultaneously. Remove or revise conflicting "
            "constraints.";
    };
    // Asked only at a converged point without penalised rows. Elsewhere a missed equation may just
    // mean that the search stopped early or that a state could not be evaluated, which proves no
    // contradiction between inputs.
    const std::optional<std::string> conflict_at_minimum =
        rank.rank < unknowns && ls.converged && rank.penalty_rows == 0
            ? conflicting_inputs(system.rows(), res, units, options)
            : std::nullopt;
    if (conflict_at_minimum) {
        // A minimum that misses equations is a contradiction, whatever else
        // the model leaves free: that is what to mend first.
        result.status = SolveStatus::Inconsistent;
        result.message = "Some inputs cannot hold together, and the model also leaves " +
                         std::to_string(unknowns - rank.rank) +
                         " degree(s) of freedom unresolved. Remove or revise conflicting constraints first.";
        details.push_back(*conflict_at_minimum);
    } else if (rank.rank < unknowns) {
        // A rank below the number of unknowns ends here also when the search did not converge or
        // has penalised rows, because conflict_at_minimum is then empty. With 12 unknowns and rank
        // 10 the message speaks of 2 degrees of freedom.
        result.status = SolveStatus::Underconstrained;
        result.message = "The model has " + std::to_string(unknowns - rank.rank) +
                         " unresolved degree(s) of freedom. Add independent boundary or component constraints.";
    } else if (auto conflict = rank.penalty_rows > 0 ? std::optional<std::string>()
                                                     : conflicting_inputs(system.rows(), res, units, options);
               ls.capped && (rank.penalty_rows > 0 || conflict)) {
        // Stopped at the cap short of a solution: that says nothing about the inputs.
        result.status = SolveStatus::SolverError;
        result.message =
            "The solver stopped after " + std::to_string(ls.budget) + " trial evaluations without converging.";
    } else if (rank.penalty_rows > 0) {
        // Penalised rows are tested ahead of `conflict`, which is left empty while such rows
        // exist. `conflict` was declared in the head of an earlier branch and stays in scope for
        // the rest of this chain.
        inconsistent();  // the failing components are listed below
    } else if (conflict) {
        inconsistent();
        details.push_back(*conflict);
    } else {
        // Reached with full rank, no penalised rows and each equation within tolerance.
        // ls.converged is not asked for: a search that hit its cap at a point where the equations
        // hold still counts as solved.
        result.success = true;
        result.status = SolveStatus::FullyConstrained;
        // At full rank the surplus equations are redundant: 14 equations for 12 unknowns give 2.
        result.message = eqs > unknowns ? "Solved with " + std::to_string(eqs - unknowns) +
                                              " consistent redundant constraint(s)."
                                        : "All thermodynamic states are uniquely determined.";
    }

    const std::string& loop_id = system.loop()->id;
    std::map<std::string, std::string> names;
    for (const Component& c : project.components) names.emplace(c.id, c.name);
    // Gives an empty name for an unknown id, so a stream with an unmatched end can still be
    // listed.
    const auto name_of = [&](const std::string& id) {
        const auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    };
    const auto& connections = system.connections();
    std::vector<std::string> missing;
    // Evaluates the full state of each stream at the solved pressure and enthalpy. A stream whose
    // evaluation throws gets no entry in result.states and is noted in `missing`, while the others
    // are still reported.
    for (std::size_t i = 0; i < connections.size(); ++i) {
        // Stands outside the try block, so that a cancel raised here is not recorded as an invalid
        // state.
        system.check_cancelled();
        const Connection& c = connections[i];
        const double P = x[3 * i], h = x[3 * i + 1], m = x[3 * i + 2];
        try {
            const ThermoState st = system.backend()->state_ph(P, h);
            result.states.set(c.id, StateResult{c.id, c.name, name_of(c.from_component), name_of(c.to_component), P,
                                                st.T_C, h, st.s_kJ_kgK, st.rho_kg_m3, st.v_m3_kg, st.x, m, st.phase,
                                                loop_name, loop_id});
        } catch (const std::exception& e) {
            missing.push_back(c.name + " (" + name_of(c.from_component) + " -> " + name_of(c.to_component) +
                              ") at P = " + format_real(P) + " kPa, h = " + format_real(h) + " kJ/kg: " + e.what());
        }
    }
    if (!missing.empty() && result.success) {
        // Equations that hold at a state the fluid cannot take do not make a solution.
        result.success = false;
        result.status = SolveStatus::Inconsistent;
        // Cuts the entry at " at P = " to keep just the stream and its ends: "S3 (A -> B) at P =
        // 500 kPa, ..." becomes "S3 (A -> B)". The full text goes into the issues through
        // `details`.
        result.message = "The inputs lead to a state the property model cannot evaluate: " +
                         missing.front().substr(0, missing.front().find(" at P = ")) + ".";
    }
    // Streams the fluid's model cannot take: when a device's own settings
    // lead there from inlets it can, the inputs ask for the impossible; that
    // is said as such, not as a conflict or a free quantity.
    // The search may also stop short of the range's edge (equations missed,
    // every state evaluable): a device whose step from its inlets leaves the
    // range is then the cause all the same.
    std::optional<solver::OutOfRange> out_of_range;
    if (!result.success) {
        // Runs for any failed verdict, and a cause found here replaces both status and message. As
        // the status becomes InvalidInput, the advice step further down is then skipped.
        out_of_range = solver::out_of_range_cause(system, x);
        if (out_of_range) {
            result.status = SolveStatus::InvalidInput;
            result.message = out_of_range->message;
        }
    }
    for (const std::string& m : missing) details.push_back("Invalid state - " + m);

    system.check_cancelled();
    try {
        result.components = system.component_results(x);
    } catch (const CalculationCancelled&) {
        throw;
    } catch (const std::exception& e) {
        // A device's figures need a state the property model cannot give (a
        // pipe's inlet, say): said in the program's words, naming the state
        // where one is known; the property library's own text stays in the issues.
        std::string message = "The component results cannot be derived: ";
        if (out_of_range) message = out_of_range->message;
        else message += missing.empty()
                       ? "a device needs a fluid state that the property model " + backend_name() + " cannot evaluate."
                       : "the inputs lead to a state the property model cannot evaluate: " +
                             missing.front().substr(0, missing.front().find(" at P = ")) + ".";
        // Replaces `result` with a failure even if the verdict so far was a success. Counts, rank,
        // residual and stream states are carried over so that the solved point can still be
        // inspected; components, summaries and advice stay empty.
        SolveResult r = failure(out_of_range ? SolveStatus::InvalidInput : SolveStatus::SolverError, message, {message},
                                true);
        r.unknown_count = result.unknown_count;
        r.equation_count = result.equation_count;
        r.jacobian_rank = result.jacobian_rank;
        r.residual_rms = result.residual_rms;
        r.states = result.states;
        r.issues.insert(r.issues.end(), details.begin(), details.end());
        r.issues.push_back(std::string("Property model: ") + e.what());
        return r;
    }
    for (auto& [id, r] : result.components) {
        r.loop_name = loop_name;
        r.loop_id = loop_id;
    }
    result.summary = summarize_components(result.components);
    result.loop_names.set(loop_id, loop_name);
    if (!result.summary.empty()) result.loop_summaries.set(loop_id, result.summary);

    if (result.success) {
        // Physics warnings are gathered for a solved loop only. Advice is worked out only for the
        // two statuses that speak of missing or contradicting equations; a capped search or an
        // invalid input gets none.
        result.warnings = solver::check_physics(system, result, kMassFlowLowerBound_kg_s);
    } else if (result.status == SolveStatus::Underconstrained || result.status == SolveStatus::Inconsistent) {
        result.advice = solver::diagnose(system, x, res, units, penalised, rank, options);
    }

    // On failure the main message leads the issue list, followed by the details and then the
    // trial-state errors.
    if (!result.success) result.issues.push_back(result.message);
    result.issues.insert(result.issues.end(), details.begin(), details.end());
    for (const auto& [id, text] : system.last_component_errors()) result.issues.push_back("Invalid trial state - " + text);
    return result;
}

// Checks the connections across the whole project, solves the loops one after another and merges
// their results. One failed loop does not stop the rest, but a solver that cannot be constructed
// or a cancel ends the whole run.
SolveResult NetworkSolver::Impl::solve_project() {
    // Holds the loops with at least one non-decorative component; empty loops, or loops with
    // decorative items alone, are passed over. The pointers refer into project.loops, which must
    // not change while they are in use.
    std::vector<const Loop*> populated;
    for (const Loop& loop : project.loops) {
        for (const Component& c : project.components) {
            if (c.loop_id == loop.id && !is_decorative(c.kind)) {
                populated.push_back(&loop);
                break;
            }
        }
    }
    if (populated.empty())
        return failure(SolveStatus::IncompleteTopology, "Connect every required port before solving.",
                       {"Add at least one component."}, false);

    // Maps component id to loop id. Both ends of a connection must be known and lie in the same
    // loop, because the loops are solved separately and a stream between two of them would belong
    // to neither system alone.
    std::map<std::string, std::string> loop_of;
    for (const Component& c : project.components) loop_of.emplace(c.id, c.loop_id);
    std::vector<std::string> problems;
    for (const Connection& c : project.connections) {
        system.check_cancelled();
        const auto from = loop_of.find(c.from_component);
        const auto to = loop_of.find(c.to_component);
        if (from == loop_of.end() || to == loop_of.end())
            problems.push_back(c.name + " references a missing component.");
        else if (from->second != to->second)
            problems.push_back(c.name + " crosses fluid-loop boundaries - a stream keeps one working fluid.");
    }
    if (!problems.empty())
        return failure(SolveStatus::IncompleteTopology, "Fix the listed connection problems before solving.",
                       std::move(problems), false);

    std::vector<std::pair<const Loop*, SolveResult>> solved;
    bool all_converged = true;
    for (const Loop* loop : populated) {
        system.check_cancelled();
        std::unique_ptr<NetworkSolver> sub;
        try {
            // This solver is bound to one loop, so its solve() takes the solve_loop() path and
            // does not come back here.
            sub = std::make_unique<NetworkSolver>(project, loop->id, control, options);
        } catch (const std::exception& e) {
            const std::string text = loop->name + ": " + e.what();
            // Returns at once, giving up the results of loops already solved. The loop name is put
            // before the message only when there are several loops; the issue entry carries it in
            // either case.
            return failure(SolveStatus::SolverError, populated.size() > 1 ? text : std::string(e.what()), {text}, false);
        }
        SolveResult r = sub->solve();
        const SolverStatistics& done = sub->statistics();
        stats.residual_evaluations += done.residual_evaluations;
        stats.local_block_evaluations += done.local_block_evaluations;
        all_converged = all_converged && done.converged;
        if (!done.stop_reason.empty())
            stats.stop_reason += (stats.stop_reason.empty() ? "" : "; ") + done.stop_reason;
        stats.iterations.insert(stats.iterations.end(), done.iterations.begin(), done.iterations.end());
        sub_solver_calls += sub->statistics().property_calls;
        sub_solver_flashes += sub->statistics().property_flashes;
        // The inner solve() has already turned the cancel into a result. Throwing again lets the
        // outer solve() discard the finished loops and report the whole run as cancelled.
        if (r.status == SolveStatus::Cancelled) throw CalculationCancelled();
        system.check_cancelled();
        solved.emplace_back(loop, std::move(r));
    }
    stats.converged = all_converged;
    // A single loop's result is returned as it is, without the loop-name prefixes that merging
    // adds.
    if (solved.size() == 1) return std::move(solved.front().second);

    SolveResult merged;
    // Points into `solved`, which no longer grows from here on, so the pointer stays valid until
    // the function returns.
    const std::pair<const Loop*, SolveResult>* first_failure = nullptr;
    double rms = 0.0;
    std::vector<std::string> names, notes;
    for (const auto& entry : solved) {
        const Loop& loop = *entry.first;
        const SolveResult& r = entry.second;
        for (const auto& [id, s] : r.states) merged.states.set(id, s);
        for (const auto& [id, c] : r.components) merged.components.set(id, c);
        merged.loop_names.set(loop.id, loop.name);
        if (!r.summary.empty()) merged.loop_summaries.set(loop.id, r.summary);
        for (const std::string& issue : r.issues) merged.issues.push_back(loop.name + ": " + issue);
        merged.advice.insert(merged.advice.end(), r.advice.begin(), r.advice.end());
        merged.warnings.insert(merged.warnings.end(), r.warnings.begin(), r.warnings.end());
        // The loops share no unknowns or equations, so counts and ranks simply add up: two loops
        // of 12 and 9 unknowns give 21.
        merged.unknown_count += r.unknown_count;
        merged.equation_count += r.equation_count;
        merged.jacobian_rank += r.jacobian_rank;
        // Takes the worst loop's residual rather than an average, which could hide a bad loop
        // behind good ones. Non-finite values are left out.
        if (std::isfinite(r.residual_rms)) rms = std::max(rms, r.residual_rms);
        names.push_back(loop.name + ": " + r.backend_name);
        // Loops that use the same property model share its note, which is listed once.
        if (!r.backend_note.empty() && std::find(notes.begin(), notes.end(), r.backend_note) == notes.end())
            notes.push_back(r.backend_note);
        if (!r.success && !first_failure) first_failure = &entry;
    }
    merged.residual_rms = rms;
    const auto join = [](const std::vector<std::string>& parts, const std::string& sep) {
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : std::string()) + parts[i];
        return out;
    };
    merged.backend_name = join(names, " | ");
    merged.backend_note = join(notes, " ");
    if (!first_failure) {
        merged.success = true;
        merged.status = SolveStatus::FullyConstrained;
        merged.message = "All " + std::to_string(solved.size()) + " fluid loops solved.";
    } else {
        merged.success = false;
        // The first failed loop in solving order sets the overall status and message; the others
        // show up through their issues, which carry the loop name.
        merged.status = first_failure->second.status;
        merged.message = first_failure->first->name + ": " + first_failure->second.message;
    }
    merged.summary = combine_summaries(merged.loop_summaries);
    return merged;
}

// Leaves the loop id unset; solve() goes through the loops of the project when system.loop() is
// null.
NetworkSolver::NetworkSolver(const Project& project, CalculationControl* control, SolverOptions options)
    : impl_(std::make_unique<Impl>(project, std::nullopt, control, options)) {}

NetworkSolver::NetworkSolver(const Project& project, const std::string& loop_id, CalculationControl* control,
                             SolverOptions options)
    : impl_(std::make_unique<Impl>(project, loop_id, control, options)) {}

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Impl type.
NetworkSolver::~NetworkSolver() = default;

// Turns cancellation and standard exceptions into a SolveResult, so callers read the status
// instead of catching. The inner handler deals with cancels and the outer one with other errors;
// the statistics after them are filled in either way.
SolveResult NetworkSolver::solve() {
    Impl& s = *impl_;
    const auto started = std::chrono::steady_clock::now();
    // Property library start-up so far on this thread, noted so that the part falling within this
    // call can be taken out of the solving time.
    const double startup_at_start = coolprop_startup_seconds_on_this_thread();
    const long calls_before = s.property_calls();
    const long flashes_before = s.property_flashes();
    s.system.reset_counters();
    s.stats = {};
    s.sub_solver_calls = 0;
    s.sub_solver_flashes = 0;
    SolveResult result;
    try {
        try {
            s.system.check_cancelled();
            s.system.report("Checking model");
            // Counts all components of the project, decorative ones included, even when only one
            // loop is to be solved.
            if (s.project.components.size() > kMaxSolvedComponents) {
                const std::string message =
                    "The project has " + std::to_string(s.project.components.size()) +
                    " components; the solver takes at most " + std::to_string(kMaxSolvedComponents) +
                    ". Split the network into smaller projects.";
                result = s.failure(SolveStatus::InvalidInput, message, {message}, false);
            } else {
                result = s.system.loop() ? s.solve_loop() : s.solve_project();
            }
            // A cancel that arrives during the last steps still counts: the result just computed
            // is replaced by the Cancelled one below.
            s.system.check_cancelled();
        } catch (const CalculationCancelled&) {
            result = s.failure(SolveStatus::Cancelled, "Calculation cancelled; no results were applied.", {}, true);
        }
    } catch (const std::exception& e) {
        // A failure deriving results (e.g. a pipe whose solved inlet state has
        // no properties) still ends in a result rather than escaping.
        result = s.failure(SolveStatus::SolverError, e.what(), {e.what()}, true);
    }
    // Added rather than assigned, since solve_loop() and solve_project() have already put the work
    // of their helper systems into these totals.
    s.stats.residual_evaluations += s.system.evaluations();
    s.stats.local_block_evaluations += s.system.local_block_evaluations();
    s.stats.property_calls = s.property_calls() - calls_before;
    s.stats.property_flashes = s.property_flashes() - flashes_before;
    const double startup_now = coolprop_startup_seconds_on_this_thread();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Solving time without library start-up: 3.0 s on the clock with 1.2 s of start-up inside
    // gives 1.8 s. The floor of zero covers small differences between the two measurements.
    s.stats.seconds = std::max(0.0, wall - (startup_now - startup_at_start));
    // Measured from startup_mark rather than from the start of this call, so the first solve also
    // reports start-up that fell in construction. Moving the mark afterwards keeps a later solve
    // from reporting the same seconds again.
    s.stats.startup_seconds = startup_now - s.startup_mark;
    s.startup_mark = startup_now;
    return result;
}

std::vector<std::string> NetworkSolver::validate_topology() { return impl_->system.validate_topology(); }

std::vector<double> NetworkSolver::residuals(const std::vector<double>& x) {
    // Without a bound loop there is no single equation system to evaluate, so the call is refused
    // with an exception; initial_guess() does the same.
    if (!impl_->system.loop()) throw InvalidValueError("Residuals need a solver for one fluid loop.");
    return impl_->system.residuals(x);
}

std::vector<double> NetworkSolver::initial_guess() {
    if (!impl_->system.loop()) throw InvalidValueError("An initial guess needs a solver for one fluid loop.");
    return impl_->system.initial_guess();
}

int NetworkSolver::unknown_count() const { return impl_->system.unknown_count(); }
bool NetworkSolver::applies_loop_mass_flow() const { return impl_->system.applies_loop_mass_flow(); }
const OrderedMap<std::string>& NetworkSolver::last_component_errors() const {
    return impl_->system.last_component_errors();
}
// Refers to the live statistics, which the next solve() overwrites; copy them to keep the figures
// of an earlier run.
const SolverStatistics& NetworkSolver::statistics() const { return impl_->stats; }

}  // namespace corvale
