#pragma once
// One definition per component kind. Everything that differs between kinds is
// stated here, side by side: ports, catalogue fields and defaults, the
// equation model with its fall-back values, the result figures, the
// cycle-summary role, the process path drawn on property diagrams, the
// direction a device works in, and the schematic symbol with its port layout.
//
// The rest of the code asks these definitions and their equation models; it
// never compares kind names. A kind that behaves like an existing one is one
// more entry in CORVALE_COMPONENT_KINDS and its case in `define_kind`
// (component_kinds.cpp), reusing an equation model; a new behaviour is a new
// equation model (equation_models/). See "Adding a component kind" in the
// README.
//
// The catalogue (catalogue.h) is built from these definitions and keeps the
// registry interface that files, forms and the library read.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/catalogue.h"
#include "core/model/equation_model.h"
#include "core/model/value.h"

namespace corvale {

// The equation models, each defined in the file of its name under
// equation_models/. A new model is a file of its own and its accessor here.
namespace equation_models {

const EquationModel& source();          // fixes outlet P, h(P, T) and m
const EquationModel& sink();            // no equations
const EquationModel& heater();          // pressure drop; outlet by mode (T, duty × efficiency, quality); optional fixed mass flow
const EquationModel& cooler();          // pressure drop; outlet by mode (T, duty removed, quality)
const EquationModel& heat_exchanger();  // single-stream exchanger: pressure drop; outlet T or signed duty
const EquationModel& expander();        // set outlet pressure; ho = hi − η·(hi − hs)
const EquationModel& compressor();      // set outlet pressure; ho = hi + (hs − hi)/η
const EquationModel& throttle();        // set outlet pressure; isenthalpic
const EquationModel& pipe();            // hydraulic pressure change; heat loss and g·Δz
const EquationModel& bend();            // minor-loss pressure drop; adiabatic
const EquationModel& recuperator();     // two streams: hot side 0, cold side 1; effectiveness-limited duty
const EquationModel& mixer();           // inlets 0 and 1 into outlet 0, at the lower inlet pressure
const EquationModel& splitter();        // inlet into outlets 0 and 1 by split fraction
const EquationModel& decorative();      // no physics (an unknown kind passes its inlet state through)

}  // namespace equation_models

// Every kind, in catalogue (registration) order. The enumeration and its
// count are made from this one list, so a kind cannot be added to one and
// missed by the other; `define_kind` (component_kinds.cpp) must then give it
// a definition (a switch without its case does not build, and the catalogue
// test checks every value).
#define CORVALE_COMPONENT_KINDS(X) \
    X(Source)                      \
    X(Sink)                        \
    X(Boiler)                      \
    X(Evaporator)                  \
    X(Heater)                      \
    X(Condenser)                   \
    X(Cooler)                      \
    X(Recuperator)                 \
    X(HeatExchanger)               \
    X(Turbine)                     \
    X(Pump)                        \
    X(Compressor)                  \
    X(Throttle)                    \
    X(Pipe)                        \
    X(Bend)                        \
    X(Nozzle)                      \
    X(Diffuser)                    \
    X(Mixer)                       \
    X(Splitter)                    \
    X(SmileyFace)

enum class ComponentKind {
#define CORVALE_KIND_ENUMERATOR(name) name,
    CORVALE_COMPONENT_KINDS(CORVALE_KIND_ENUMERATOR)
#undef CORVALE_KIND_ENUMERATOR
};

inline constexpr std::size_t kComponentKindCount = 0
#define CORVALE_KIND_ONE(name) +1
    CORVALE_COMPONENT_KINDS(CORVALE_KIND_ONE)
#undef CORVALE_KIND_ONE
    ;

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

// What a machine is built to take in. The checks on solved results warn
// when its inlet is something else (a pump fed vapour, a compressor fed wet
// vapour, a turbine fed liquid).
enum class FeedPhase {
    Any,
    Liquid,  // pumps: no vapour, no two-phase mixture
    Vapour,  // compressors: no liquid, no two-phase mixture
    Steam,   // turbines: no liquid, and an exhaust no wetter than the stated limit
};

// Turbine exhausts wetter than this (moisture above 25 %) are warned about:
// droplets at that wetness erode the last blades and cut the efficiency.
inline constexpr double TURBINE_EXHAUST_QUALITY_LIMIT = 0.75;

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
    // The equation model: equations, initial guess, figures, inactive
    // fields and checks (equation_model.h). Never null.
    const EquationModel* model = &equation_models::decorative();
    EquationFallbacks fallbacks{};
    ResultFigures figures = ResultFigures::None;
    bool heat_stays_in_loop = false;  // its heat is neither heat input nor heat rejected of the cycle
    bool refrigeration_duty = false;  // its heat taken up is the refrigeration effect of a COP
    ProcessPath path = ProcessPath::None;
    DeviceDirection direction = DeviceDirection::None;
    FeedPhase feed = FeedPhase::Any;
    Symbol symbol = Symbol::None;
    PortLayout port_layout = PortLayout::Sides;

    bool decorative() const { return model->decorative(); }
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

}  // namespace corvale
