#pragma once
// Result records of a network solve: the verdict, solver statistics, the state
// of every stream, the figures of every component and the cycle summaries.
//
// Units: pressure kPa, temperature °C, enthalpy kJ/kg, entropy kJ/(kg·K),
// density kg/m³, specific volume m³/kg, mass flow kg/s, heat and work kW,
// velocity m/s. Signs: `heat_kW` > 0 when heat enters the stream, `work_kW` > 0
// when the component delivers shaft work, `pressure_drop_kPa` > 0 for a loss.

#include <cmath>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/ordered_map.h"
#include "core/solver/advice.h"

namespace corvale {

// The verdict of a solve; only FullyConstrained is a success.
enum class SolveStatus {
    FullyConstrained,    // every state determined and every equation satisfied
    Underconstrained,    // unresolved degrees of freedom
    Inconsistent,        // no point satisfies every equation (or a state lies outside the fluid's range)
    IncompleteTopology,  // ports without streams, streams to missing components or across loops
    InvalidInput,        // an input failed its check
    SolverError,         // the least-squares solver refused or failed
    Cancelled,           // cancelled; no results
};

// The status text shown to the user and written to files ("Fully constrained",
// "Overconstrained / inconsistent", ...). Texts are stable.
const char* to_text(SolveStatus status);
// The status with that text, if any.
std::optional<SolveStatus> status_from_text(const std::string& text);
std::ostream& operator<<(std::ostream& out, SolveStatus status);

// The status texts.
inline constexpr const char* kStatusFullyConstrained = "Fully constrained";
inline constexpr const char* kStatusUnderconstrained = "Underconstrained";
inline constexpr const char* kStatusInconsistent = "Overconstrained / inconsistent";
inline constexpr const char* kStatusIncompleteTopology = "Incomplete topology";
inline constexpr const char* kStatusInvalidInput = "Invalid input";
inline constexpr const char* kStatusSolverError = "Solver error";
inline constexpr const char* kStatusCancelled = "Cancelled";

// Summary keys, in the order a summary lists them. `refrigeration_COP` is
// present only for a refrigeration loop (never in a combined summary).
inline constexpr const char* kHeatInput = "heat_input_kW";
inline constexpr const char* kHeatRejected = "heat_rejected_kW";
inline constexpr const char* kGrossWork = "gross_work_kW";
inline constexpr const char* kParasiticWork = "parasitic_work_kW";
inline constexpr const char* kNetWork = "net_work_kW";
inline constexpr const char* kThermalEfficiency = "thermal_efficiency";  // fraction; NaN when undefined
inline constexpr const char* kRefrigerationCOP = "refrigeration_COP";

// A cycle summary: key -> value in the order above.
using Summary = OrderedMap<double>;

// One cell of a table row: empty (absent optional), a real or a text.
using RowValue = std::variant<std::monostate, double, std::string>;
using Row = OrderedMap<RowValue>;

// The solved state of one stream.
struct StateResult {
    std::string connection_id;
    std::string name;       // the stream's name ("State 3")
    std::string from_name;  // upstream component's name
    std::string to_name;    // downstream component's name
    double P_kPa = 0.0;     // as solved
    double T_C = 0.0;
    double h_kJ_kg = 0.0;   // as solved
    double s_kJ_kgK = 0.0;
    double rho_kg_m3 = 0.0;
    double v_m3_kg = 0.0;
    std::optional<double> x{};  // vapour quality; absent outside the two-phase region
    double mdot_kg_s = 0.0;   // as solved
    std::string phase;        // the property model's phase text
    std::string loop_name{};
    std::string loop_id{};    // the loop's id (names need not be unique); not a row field

    // Exactly the fourteen fields above, in this order, keyed by field name
    // (`x` is an empty cell when absent).
    Row to_row() const;
};

// Heat, work and hydraulic figures of one non-decorative component.
struct ComponentResult {
    std::string component_id;
    std::string name;
    std::string kind;
    double heat_kW = 0.0;
    double work_kW = 0.0;
    double pressure_drop_kPa = 0.0;
    std::optional<double> velocity_out_m_s{};  // Nozzle, Diffuser
    std::optional<double> reynolds{};          // Pipe, Bend, where computed
    std::optional<double> friction_factor{};   // Darcy, where computed
    std::optional<double> minor_loss_K{};      // Pipe, Bend
    std::string loop_name{};
    std::string loop_id{};
};

struct SolveResult {
    bool success = false;        // true only for SolveStatus::FullyConstrained
    SolveStatus status = SolveStatus::SolverError;
    std::string message;         // one-sentence verdict for the user
    std::string backend_name;    // property model; "{loop}: {name}" joined by " | " for several loops
    std::string backend_note;    // the model's accuracy note(s)
    int unknown_count = 0;       // 3 per stream
    int equation_count = 0;      // length of the residual vector
    int jacobian_rank = 0;       // numerical rank of the final Jacobian
    double residual_rms = std::numeric_limits<double>::infinity();
    OrderedMap<StateResult> states;          // connection id -> state, connection order; may miss streams
    OrderedMap<ComponentResult> components;  // component id -> figures, component order
    Summary summary;                         // loop summary, or combined summary of all loops
    OrderedMap<Summary> loop_summaries;      // loop id -> summary (non-empty ones only)
    OrderedMap<std::string> loop_names;      // loop id -> loop name, for every loop solved
    std::vector<std::string> issues;         // problems to show to the user
    // What an unsuccessful solve left free or found contradictory, with the
    // repairs that were checked to work (see advisor.h); empty on success.
    std::vector<AdviceItem> advice;
    // Physically doubtful figures of a successful solve (the status stays).
    std::vector<PhysicsWarning> warnings;
};

// Cycle summary of one loop's component results (Recuperators excluded from
// the heat figures; `refrigeration_COP` when net work < 0 and Evaporators take
// up heat).
Summary summarize_components(const OrderedMap<ComponentResult>& components);

// The titles under which the loop summaries are shown and exported, keyed
// like `loop_summaries`: the loop's name, or "{name} ({loop id})" where two
// solved loops share a name, so that no loop's figures hide another's.
OrderedMap<std::string> loop_summary_titles(const SolveResult& result);

// Sums of the heat and work figures of several loop summaries with the
// efficiency recomputed from the sums; empty when there are none.
Summary combine_summaries(const OrderedMap<Summary>& loop_summaries);

}  // namespace corvale
