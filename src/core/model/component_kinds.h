#pragma once
// One definition per component kind. Everything that differs between kinds is
// stated here, side by side: ports, catalogue fields and defaults, the
// equation model with its fall-back values, the initial-guess seed, the result
// figures, the cycle-summary role, the process path drawn on property
// diagrams, and the schematic symbol with its port layout.
//
// The rest of the code asks these definitions; it never compares kind names.
// Adding a kind means adding an enumerator and its case in `define_kind`
// (component_kinds.cpp); the build stops on every switch that misses it
// (switch warnings are errors). A kind that behaves like an existing one
// reuses that kind's model, figures and symbol; a new behaviour adds an
// enumerator to KindModel (or ResultFigures, Symbol...), and again the
// compiler lists every switch that must handle it.
//
// The catalogue (catalogue.h) is built from these definitions and keeps the
// registry interface that files, forms and the library read.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/catalogue.h"
#include "core/model/value.h"

namespace corvale {

// Every kind, in catalogue (registration) order.
enum class ComponentKind {
    Source,
    Sink,
    Boiler,
    Evaporator,
    Heater,
    Condenser,
    Cooler,
    Recuperator,
    HeatExchanger,
    Turbine,
    Pump,
    Compressor,
    Throttle,
    Pipe,
    Bend,
    Nozzle,
    Diffuser,
    Mixer,
    Splitter,
    SmileyFace,
};
inline constexpr std::size_t kComponentKindCount = static_cast<std::size_t>(ComponentKind::SmileyFace) + 1;

// The equations a kind contributes to a loop, which also select its
// propagation rule in the initial guess. Inlet/outlet notation: i = inlet 0,
// o = outlet 0.
enum class KindModel {
    Source,         // fixes outlet P, h(P, T) and m (3 equations)
    Sink,           // no equations
    Heater,         // pressure drop; outlet by mode (T, duty × efficiency, quality); optional fixed mass flow
    Cooler,         // pressure drop; outlet by mode (T, duty removed, quality)
    HeatExchanger,  // single-stream exchanger: pressure drop; outlet T or signed duty
    Expander,       // set outlet pressure; ho = hi − η·(hi − hs)
    Compressor,     // set outlet pressure; ho = hi + (hs − hi)/η
    Throttle,       // set outlet pressure; isenthalpic
    Pipe,           // hydraulic pressure change (friction, fittings, static head); heat loss and g·Δz
    Bend,           // minor-loss pressure drop; adiabatic
    Recuperator,    // two streams: hot side 0, cold side 1; effectiveness-limited duty
    Mixer,          // inlets 0 and 1 into outlet 0, outlet at the lower inlet pressure
    Splitter,       // inlet into outlets 0 and 1 by split fraction
    Decorative,     // no physics: dropped before the equations are counted
};

// Where the initial guess writes a value before it propagates along the network.
enum class GuessSeed {
    None,
    Boundary,        // (P, h(P, T), m) on the outlet, from the source settings
    OutletPressure,  // the set outlet pressure on the outlet
};

// The figures a kind reports in its component result. Every kind with one
// inlet and an outlet also reports inlet minus outlet pressure (towards
// outlet 0).
enum class ResultFigures {
    None,                // all figures stay at their defaults
    PressureDrop,        // the pressure drop only
    Heat,                // heat_kW = mi·(ho − hi)
    WorkDelivered,       // work_kW = mi·(hi − ho)
    WorkAbsorbed,        // work_kW = −mi·(ho − hi)
    OutletVelocity,      // velocity_out_m_s from the enthalpy drop and the inlet velocity
    PipeHydraulics,      // Re, f, K of the pipe; heat_kW = −heat loss
    BendHydraulics,      // K, Re, f of the bend
    RecuperatorHotSide,  // heat and pressure drop of the hot side
};

// The process path between a kind's inlet and outlet states on a property
// diagram.
enum class ProcessPath {
    None,         // straight line (no intermediate states)
    Isobaric,     // pressure linear, enthalpy linear
    Isenthalpic,  // pressure geometric, enthalpy constant
    Machine,      // pressure geometric, enthalpy linear
};

// The way a device is meant to work. The checks on solved results warn when a
// solution runs it the other way (the equations alone do not forbid it).
enum class DeviceDirection {
    None,
    Expands,      // pressure falls and it delivers work
    Compresses,   // pressure rises and it takes work
    Throttles,    // pressure falls, no work
    Accelerates,  // pressure falls as the stream speeds up
    Decelerates,  // pressure rises as the stream slows down
};

// The schematic symbol (painted by the interface's symbol painter).
enum class Symbol {
    None,  // draws nothing
    HeatAdded,
    HeatRemoved,
    TwoStreamExchanger,
    Turbine,
    Compressor,
    Pump,
    Throttle,
    Pipe,
    Bend,
    Nozzle,
    Diffuser,
    Mixer,
    Splitter,
    Source,
    Sink,
    Box,  // a plain rounded rectangle; the symbol of a kind that has none of its own
};

// Where a kind's ports sit on its item.
enum class PortLayout {
    Sides,                  // inlets on the left, outlets on the right, spread vertically
    InletLeftOutletBottom,  // one inlet on the left, one outlet below (a bend)
};

// Values the equations use when a component's property map lacks a key
// (files written without it). They are not always the catalogue defaults: a
// new Boiler starts at 500 °C, a Boiler whose file lacks T_out_C is solved at
// 300 °C. Units as the keys say. A key a kind does not read keeps the
// member's initial value.
struct EquationFallbacks {
    double P_out_kPa = 100.0;          // set outlet pressure (Source, machines, throttle, nozzle, diffuser)
    double guess_P_out_kPa = 100.0;    // the same key as seeded by the initial guess
    double T_out_C = 0.0;              // outlet temperature (Source, heaters, coolers, exchanger)
    double mass_flow_kg_s = 0.0;       // Source mass flow
    double outlet_quality = 0.0;       // "Quality" mode
    double efficiency = 1.0;           // heaters' thermal efficiency in "Duty" mode
    double duty_kW = 0.0;              // "Duty" mode
    double eta_isentropic = 1.0;       // machines, nozzle, diffuser
    double pressure_drop_kPa = 0.0;    // heaters, coolers, exchanger, mixer, splitter, "Specified" pipe
    double hot_pressure_drop_kPa = 0.0;
    double cold_pressure_drop_kPa = 0.0;
    double effectiveness = 0.8;        // recuperator
    double split_fraction = 0.5;
    double heat_loss_kW = 0.0;         // pipe
    double length_m = 0.0;             // pipe, "Darcy-Weisbach"
    double diameter_m = 0.05;          // pipe, bend
    double roughness_m = 0.0;          // pipe, bend
    double minor_loss_K = 0.0;         // pipe, bend
    double angle_deg = 90.0;           // bend, "Computed from geometry"
    double inlet_velocity_m_s = 0.0;   // nozzle, diffuser
    const char* outlet_mode = "Temperature";
    const char* pressure_model = "Specified";  // pipe
    const char* loss_model = "Specified K";    // bend
};

struct KindDefinition {
    ComponentKind kind = ComponentKind::SmileyFace;
    std::string name{};    // the text stored in files and shown to the user ("Heat Exchanger")
    std::string category{};  // library category
    int inputs = 0;        // inlet ports 0 .. inputs-1
    int outputs = 0;       // outlet ports 0 .. outputs-1
    std::vector<FieldSpec> fields{};  // editable properties in form order
    std::vector<Value> defaults{};    // one catalogue default per field, same order
    std::string description{};
    KindModel model = KindModel::Decorative;
    EquationFallbacks fallbacks{};
    GuessSeed seed = GuessSeed::None;
    ResultFigures figures = ResultFigures::None;
    bool heat_stays_in_loop = false;  // its heat is neither heat input nor heat rejected of the cycle
    bool refrigeration_duty = false;  // its heat taken up is the refrigeration effect of a COP
    ProcessPath path = ProcessPath::None;
    bool adiabatic = false;  // no heat crosses its boundary (a pipe only while its heat loss is zero)
    DeviceDirection direction = DeviceDirection::None;
    Symbol symbol = Symbol::None;
    PortLayout port_layout = PortLayout::Sides;

    bool decorative() const { return model == KindModel::Decorative; }
};

// The definition of each kind; the same object for the life of the program.
const KindDefinition& kind_definition(ComponentKind kind);
// The definition named `name`, or nullptr for a name that is no kind.
const KindDefinition* find_kind(std::string_view name);
// The definition named `name`; for a name that is no kind, a placeholder
// without name, ports or physics (model Decorative, symbol Box).
const KindDefinition& kind_definition(std::string_view name);
const std::string& kind_name(ComponentKind kind);
// All definitions in catalogue order.
const std::array<const KindDefinition*, kComponentKindCount>& all_kinds();

// Models whose equations fix the outlet pressure at `P_out_kPa`.
bool sets_outlet_pressure(KindModel model);
// Models whose outlet is fixed by `outlet_mode` (temperature, duty or quality).
bool outlet_by_mode(KindModel model);
// Models that are open-system boundaries (their loop needs no loop mass flow).
bool is_boundary(KindModel model);

}  // namespace corvale
