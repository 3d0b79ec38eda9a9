#pragma once
// The equations of one fluid loop (or of a whole project, for topology checks
// only): scope, unknown layout, residual blocks, initial guess and component
// figures. NetworkSolver drives it; tests use it directly.
//
// Unknown vector: 3 reals per connection of `connections()`, connection i at
// 3i (pressure kPa), 3i+1 (enthalpy kJ/kg), 3i+2 (mass flow kg/s).
//
// Residual vector: the concatenation of `blocks()` in order: one block per
// component (fixed length per kind), then the loop mass-flow block (when it
// applies), then one block per constrained connection. Each block reads only
// the connections listed in its `edges`, so its derivatives can be estimated
// by perturbing those alone.
//
// Every residual i is (value - target) / scale; `units` from `residuals` give
// the scale of each, so that residual[i] * units[i] is the mismatch in the
// unit of its quantity (kPa, kJ/kg or kg/s; the mixer's energy balance is
// expressed per kg/s of its outlet flow, in kJ/kg).
//
// Failures: property failures inside a block become penalty entries
// (penalty_residual(), kPenaltyResidual unless set);
// CalculationCancelled always propagates (from the entry checks and from
// every component and constraint).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/control/calculation_control.h"
#include "core/model/equation_model.h"
#include "core/model/project.h"
#include "core/properties/fluid_backend.h"
#include "core/common/ordered_map.h"
#include "core/solver/network_solver.h"  // kPenaltyResidual
#include "core/solver/solve_result.h"

namespace corvale::solver {

// Forwards every call to a backend and counts the property calls. The latest
// result of each kind of call is remembered and a repeated call with the same
// arguments is answered without the backend: a component block asks for its
// inlet state more than once (its own equations, then the pipe or bend loss),
// and a difference Jacobian re-evaluates a block with only one unknown moved,
// which leaves most of its property calls unchanged.
class CountingBackend final : public FluidBackend {
public:
    explicit CountingBackend(FluidBackendPtr inner)
        : inner_(std::move(inner)), inner_evaluations_at_start_(inner_->evaluation_count().value_or(0)) {}
    BackendKind kind() const override { return inner_->kind(); }
    std::string name() const override { return inner_->name(); }
    std::string accuracy_note() const override { return inner_->accuracy_note(); }
    ThermoState state_ph(double P, double h) const override {
        return state_.get(P, h, calls_, [&] { return states_.get(P, h, [&] { return inner_->state_ph(P, h); }); });
    }
    double h_pt(double P, double T) const override {
        return h_pt_.get(P, T, calls_, [&] { return inner_->h_pt(P, T); });
    }
    double h_ps(double P, double s) const override {
        return h_ps_.get(P, s, calls_, [&] { return inner_->h_ps(P, s); });
    }
    double h_px(double P, double x) const override {
        return h_px_.get(P, x, calls_, [&] { return inner_->h_px(P, x); });
    }
    BoundsHint bounds_hint() const override { return inner_->bounds_hint(); }
    std::optional<FluidLimits> limits() const override { return inner_->limits(); }
    long calls() const { return calls_; }
    // Calls that reached the property library; every call for a model that
    // keeps no memory of recent results.
    long flashes() const {
        const auto n = inner_->evaluation_count();
        return n ? *n - inner_evaluations_at_start_ : calls_;
    }

private:
    // The last (a, b) -> value of one kind of call; failures are not kept.
    template <typename T>
    struct LastCall {
        std::optional<T> value;
        double a = 0.0, b = 0.0;
        template <typename F>
        T get(double a_, double b_, long& calls, F&& call) {
            if (value && a == a_ && b == b_) return *value;
            ++calls;
            value.reset();
            T result = call();
            a = a_;
            b = b_;
            value = result;
            return result;
        }
    };

    // Every state the solve has asked for, up to a bound, below the last-call
    // memory (which alone decides what counts as a call): the difference
    // quotients of the Jacobian ask again for states met before (a column
    // that moves a mass flow, or another component's stream).
    struct StateMemo {
        struct Key {
            double a, b;
            bool operator==(const Key&) const = default;
        };
        struct Hash {
            std::size_t operator()(const Key& k) const {
                return std::hash<double>()(k.a) * 1000003u ^ std::hash<double>()(k.b);
            }
        };
        static constexpr std::size_t kLimit = 1u << 18;
        std::unordered_map<Key, ThermoState, Hash> kept;
        template <typename F>
        ThermoState get(double a, double b, F&& call) {
            if (const auto it = kept.find(Key{a, b}); it != kept.end()) return it->second;
            ThermoState result = call();
            if (kept.size() >= kLimit) kept.clear();
            kept.emplace(Key{a, b}, result);
            return result;
        }
    };

    FluidBackendPtr inner_;
    long inner_evaluations_at_start_ = 0;
    mutable long calls_ = 0;
    mutable LastCall<ThermoState> state_;
    mutable StateMemo states_;
    mutable LastCall<double> h_pt_, h_ps_, h_px_;
};

// What one residual measures, and the input it comes from.
struct EquationRow {
    using Quantity = RowQuantity;
    Quantity quantity = Quantity::Pressure;
    std::string label;  // "Pipe 1 pressure drop", "State 2 constraint P_kPa"
    // The component setting the row enforces ("P_out_kPa", "duty_kW"); empty
    // for a balance that no single setting controls and for non-component rows.
    std::string setting{};
};

// One row of a stream's constraint block.
struct ConstraintRow {
    std::string key;
    const Value* value;  // in the connection's constraint map
    RowQuantity quantity;
};
// The rows a stream's constraints add, in the order of its constraint map:
// one per recognised key (P_kPa, h_kJ_kg, T_C, s_kJ_kgK, x, mdot_kg_s), and
// one for an unknown key whose value is not a number (it earns a penalty);
// an unknown key with a number is ignored.
std::vector<ConstraintRow> constraint_rows(const Connection& c);

struct EquationBlock {
    enum class Type { Component, LoopMassFlow, Constraint };
    Type type = Type::Component;
    int index = 0;           // component index (Component) or connection index (Constraint)
    std::vector<int> edges;  // distinct connection indices the block reads
    int size = 0;            // residuals it contributes
    int offset = 0;          // position of its first residual in the vector
};

class LoopSystem {
public:
    // `loop_id` absent: the whole project (its single loop, if it has one).
    // Throws InvalidValueError for an unknown fluid, LookupError for an
    // unknown loop id. `control` may be null.
    // `backend` replaces get_backend(loop fluid) when not null.
    LoopSystem(const Project& project, const std::optional<std::string>& loop_id, CalculationControl* control,
               FluidBackendPtr backend = nullptr);

    const std::optional<Loop>& loop() const { return loop_; }
    const std::vector<Component>& components() const { return components_; }
    const std::vector<Connection>& connections() const { return connections_; }
    // Null when there is no loop.
    const CountingBackend* backend() const { return backend_ ? &*backend_ : nullptr; }
    int unknown_count() const { return 3 * static_cast<int>(connections_.size()); }
    // Calls into the property model so far (0 without a loop).
    long property_calls() const { return backend_ ? backend_->calls() : 0; }
    bool applies_loop_mass_flow() const { return apply_loop_mass_flow_; }
    // The residual written for an equation that cannot be evaluated
    // (kPenaltyResidual unless set).
    void set_penalty_residual(double value) { penalty_ = value; }
    double penalty_residual() const { return penalty_; }

    std::vector<std::string> validate_topology();
    // The length of a component's block (its equation model's rows).
    static int expected_component_equations(const Component& component);

    // Inlet and outlet connection indices of a component in port order;
    // LookupError for a port without a stream.
    std::pair<std::vector<int>, std::vector<int>> component_edges(const Component& component) const;
    // Component indices in the order the flow reaches them (the guess sweeps).
    std::vector<std::size_t> flow_order() const;

    // Built on first use (needs a complete topology; LookupError otherwise).
    const std::vector<EquationBlock>& blocks();
    int equation_count() { return blocks().empty() ? 0 : blocks().back().offset + blocks().back().size; }
    // One entry per residual, in residual order (built with the blocks).
    const std::vector<EquationRow>& rows();

    // Evaluation entry: cancellation check, evaluation count, throttled
    // "Solving" progress. Called once per full residual evaluation.
    void begin_evaluation();
    // Writes block.size residuals to `out` (and their scales to `units` when
    // given), reading x (full-length vector). Component failures are recorded
    // in `errors` when it is given. False when any residual of the block is a
    // penalty.
    bool evaluate_block(const EquationBlock& block, const double* x, double* out, OrderedMap<std::string>* errors,
                        double* units = nullptr);
    // evaluate_block for a Jacobian estimate: counted as a local block
    // evaluation, with throttled progress.
    bool evaluate_jacobian_block(const EquationBlock& block, const double* x, double* out);
    // The whole residual vector at x (counts as one evaluation; refreshes
    // last_component_errors). `units` receives the scale of every residual,
    // `penalised` whether it is a penalty.
    std::vector<double> residuals(const std::vector<double>& x, std::vector<double>* units = nullptr,
                                  std::vector<bool>* penalised = nullptr);

    std::vector<double> initial_guess();
    OrderedMap<ComponentResult> component_results(const std::vector<double>& x);

    const OrderedMap<std::string>& last_component_errors() const { return last_component_errors_; }
    long evaluations() const { return evaluations_; }
    long local_block_evaluations() const { return local_block_evaluations_; }
    void count_local_block_evaluation() {
        ++local_block_evaluations_;
        tick();
    }
    // Repeats the latest progress phase when 0.1 s have passed since the last
    // report (long Jacobian estimates of large networks).
    void tick();
    void reset_counters();

    bool cancel_requested() const { return control_ && control_->cancelled(); }
    void check_cancelled() const {
        if (control_) control_->check_cancelled();
    }
    void report(const std::string& phase) {
        if (!control_) return;
        phase_ = phase;
        last_progress_at_ = std::chrono::steady_clock::now();
        control_->report(phase, {.evaluations = evaluations_});
    }

private:
    void evaluate_component(const Component& c, const double* x, double* out, double* units);
    bool evaluate_constraints(int connection_index, const double* x, double* out, double* units);

    std::optional<Loop> loop_;
    CalculationControl* control_ = nullptr;
    std::vector<Component> components_;
    std::vector<Connection> connections_;
    std::optional<CountingBackend> backend_;
    std::map<std::string, int> comp_by_id_;  // component id -> index in components_
    std::map<std::pair<std::string, int>, int> incoming_;
    std::map<std::pair<std::string, int>, int> outgoing_;
    bool apply_loop_mass_flow_ = false;
    double penalty_ = kPenaltyResidual;
    std::optional<std::vector<EquationBlock>> blocks_;
    std::vector<EquationRow> rows_;
    OrderedMap<std::string> last_component_errors_;
    long evaluations_ = 0;
    long local_block_evaluations_ = 0;
    std::chrono::steady_clock::time_point last_progress_at_{};
    bool progress_reported_ = false;
    std::string phase_;
};

}  // namespace corvale::solver
