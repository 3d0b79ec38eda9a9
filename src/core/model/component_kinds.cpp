/*
 * Describes each component kind as data: ports, form fields, defaults, equation model, fallbacks
 * and symbol. define_kind returns the description of one ComponentKind, either as a literal or
 * through the heater, cooler and machine helpers. Definitions calls it for each enum value and
 * builds the lookups by index and by name that the public functions read. That table is built on
 * first use and then stays constant, so the pointers and references handed out lead into it.
 * Defaults and fallbacks are separate sets of numbers: defaults go to the catalogue, fallbacks
 * stand in for properties absent from a file, and the two differ for some kinds.
 */
#include "core/model/component_kinds.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace corvale {
namespace {

// Shared by the heater and cooler forms. A default for "outlet_mode" has to be spelled exactly
// like one of these choices.
std::vector<std::string> heat_modes() { return {"Temperature", "Duty", "Quality"}; }

// The order is tied to heater_defaults, which lists seven values for these seven fields. A field
// added or moved here needs the same change there, or later fields take their neighbour's default.
std::vector<FieldSpec> heater_fields() {
    return {F("pressure_drop_kPa", "Pressure drop", "kPa"),
            C("outlet_mode", "Outlet constraint", heat_modes()),
            F("T_out_C", "Outlet temperature", "°C"),
            F("duty_kW", "Heat input", "kW"),
            F("outlet_quality", "Outlet quality", "0 to 1"),
            F("efficiency", "Thermal efficiency", "0 to 1"),
            F("mass_flow_kg_s", "Optional fixed mass flow", "kg/s", "Set to 0 to leave mass flow unconstrained.")};
}

// Catalogue defaults of a heater; only the outlet temperature differs by kind.
std::vector<Value> heater_defaults(double t_out) { return {0.0, "Temperature", t_out, 1000.0, 1.0, 1.0, 0.0}; }

// A heater solved without T_out_C / outlet_quality in its file uses 300 °C /
// saturated vapour, whatever the kind's catalogue default.
constexpr EquationFallbacks kHeaterFallbacks{.T_out_C = 300.0, .outlet_quality = 1.0};

// default_t_out reaches only the catalogue defaults, not the fallbacks. A Boiler is offered with
// 500 °C and an Evaporator with 120 °C, yet either one solved from a file without T_out_C uses 300
// °C.
KindDefinition heater(ComponentKind kind, std::string name, double default_t_out, std::string description,
                      bool refrigeration_duty = false) {
    // Designated initialisers must follow the declaration order of KindDefinition, and members
    // left out keep their initial values. A new member therefore has to be named at its declared
    // place in each definition that needs it.
    return {.kind = kind,
            .name = std::move(name),
            .category = "Heat Transfer",
            .inputs = 1,
            .outputs = 1,
            .fields = heater_fields(),
            .defaults = heater_defaults(default_t_out),
            .description = std::move(description),
            .model = &equation_models::heater(),
            .fallbacks = kHeaterFallbacks,
            .figures = ResultFigures::Heat,
            .refrigeration_duty = refrigeration_duty,
            .path = ProcessPath::Isobaric,
            .symbol = Symbol::HeatAdded};
}

// Unlike the heater's list, this one has no efficiency and no fixed mass flow. Its five entries
// pair with the five defaults in cooler().
std::vector<FieldSpec> cooler_fields() {
    return {F("pressure_drop_kPa", "Pressure drop", "kPa"),
            C("outlet_mode", "Outlet constraint", heat_modes()),
            F("T_out_C", "Outlet temperature", "°C"),
            F("duty_kW", "Heat rejected", "kW"),
            F("outlet_quality", "Outlet quality", "0 to 1")};
}

// Only the starting mode differs in the numbers offered. Both kinds get 30 °C and quality 0, which
// is saturated liquid, so a Condenser starting in "Quality" mode imposes a saturated-liquid
// outlet, while a Cooler starting in "Temperature" mode imposes 30 °C. The fallbacks repeat the
// same two values. default_mode must be one of heat_modes().
KindDefinition cooler(ComponentKind kind, std::string name, const char* default_mode, std::string description) {
    return {.kind = kind,
            .name = std::move(name),
            .category = "Heat Transfer",
            .inputs = 1,
            .outputs = 1,
            .fields = cooler_fields(),
            .defaults = {0.0, default_mode, 30.0, 1000.0, 0.0},
            .description = std::move(description),
            .model = &equation_models::cooler(),
            .fallbacks = {.T_out_C = 30.0, .outlet_quality = 0.0},
            .figures = ResultFigures::Heat,
            .path = ProcessPath::Isobaric,
            .symbol = Symbol::HeatRemoved};
}

// Pairs with two defaults, outlet pressure first: the Turbine's {10.0, 0.88} means 10 kPa and an
// efficiency of 0.88.
std::vector<FieldSpec> machine_fields() {
    return {F("P_out_kPa", "Outlet pressure", "kPa"), F("eta_isentropic", "Isentropic efficiency", "0 to 1")};
}

// Same first two fields as machine_fields, then the inlet velocity, so Nozzle and Diffuser pass
// three defaults, the last one 0.0 m/s.
std::vector<FieldSpec> velocity_device_fields() {
    return {F("P_out_kPa", "Outlet pressure", "kPa"), F("eta_isentropic", "Isentropic efficiency", "0 to 1"),
            F("inlet_velocity_m_s", "Inlet velocity", "m/s")};
}

// `definition` with the inlet it is built to take.
KindDefinition fed(FeedPhase feed, KindDefinition definition) {
    // Works on its own copy of the definition. machine() does not set feed, so a machine that is
    // not wrapped in fed(), such as the Nozzle or the Diffuser, keeps the initial value of that
    // member.
    definition.feed = feed;
    return definition;
}

// A kind that sets its outlet pressure and expands or compresses with an
// isentropic efficiency.
KindDefinition machine(ComponentKind kind, std::string name, std::string category, std::vector<FieldSpec> fields,
                       std::vector<Value> defaults, std::string description, const EquationModel& model,
                       DeviceDirection direction, EquationFallbacks fallbacks, ResultFigures figures,
                       Symbol symbol) {
    // The model is kept as a pointer, so the object passed in must live as long as the table.
    // Defaults and fallbacks arrive as separate arguments and nothing here compares them: changing
    // an outlet pressure in one leaves the other as it was.
    return {.kind = kind,
            .name = std::move(name),
            .category = std::move(category),
            .inputs = 1,
            .outputs = 1,
            .fields = std::move(fields),
            .defaults = std::move(defaults),
            .description = std::move(description),
            .model = &model,
            .fallbacks = fallbacks,
            .figures = figures,
            .path = ProcessPath::Machine,
            .direction = direction,
            .symbol = symbol};
}

// There is no default label, so a value without a case leaves the switch and reaches the throw at
// the end instead of getting a blank definition.
KindDefinition define_kind(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Source:
            // Fallbacks equal the defaults here: a source whose file lacks all three properties is
            // solved at 100 kPa, 25 °C and 1 kg/s, just as a newly offered one reads.
            return {.kind = kind,
                    .name = "Source",
                    .category = "Boundary",
                    .inputs = 0,
                    .outputs = 1,
                    .fields = {F("P_out_kPa", "Outlet pressure", "kPa"), F("T_out_C", "Outlet temperature", "°C"),
                               F("mass_flow_kg_s", "Mass flow", "kg/s")},
                    .defaults = {100.0, 25.0, 1.0},
                    .description = "Imposes pressure, temperature, and mass flow at an open-system inlet.",
                    .model = &equation_models::source(),
                    .fallbacks = {.P_out_kPa = 100.0, .T_out_C = 25.0, .mass_flow_kg_s = 1.0},
                    .symbol = Symbol::Source};
        case ComponentKind::Sink:
            // With no fields there are no defaults either, so the catalogue loop runs zero times
            // and the spec keeps its empty defaults object.
            return {.kind = kind,
                    .name = "Sink",
                    .category = "Boundary",
                    .inputs = 1,
                    .outputs = 0,
                    .description = "Open-system outlet boundary. It accepts the incoming state without adding a "
                                   "constraint.",
                    .model = &equation_models::sink(),
                    .symbol = Symbol::Sink};
        case ComponentKind::Boiler:
            return heater(kind, "Boiler", 500.0,
                          "Adds heat to a stream. Can impose outlet temperature, heat duty, or vapor quality.");
        case ComponentKind::Evaporator:
            // The last argument sets refrigeration_duty; Boiler and Heater leave it false.
            return heater(kind, "Evaporator", 120.0,
                          "Evaporates or superheats a stream using temperature, duty, or quality as the outlet "
                          "constraint.",
                          true);
        case ComponentKind::Heater:
            return heater(kind, "Heater", 300.0, "Generic single-stream heater.");
        case ComponentKind::Condenser:
            return cooler(kind, "Condenser", "Quality", "Rejects heat and can impose a saturated-liquid outlet.");
        case ComponentKind::Cooler:
            return cooler(kind, "Cooler", "Temperature", "Generic single-stream cooler.");
        case ComponentKind::Recuperator:
            // The catalogue offers a 10 kPa drop on each side, but a file without these keys is
            // solved with no drop; effectiveness is 0.8 in both cases. This is the one kind that
            // sets heat_stays_in_loop, since its heat passes from one stream to the other instead
            // of crossing the boundary of the cycle.
            return {.kind = kind,
                    .name = "Recuperator",
                    .category = "Heat Transfer",
                    .inputs = 2,
                    .outputs = 2,
                    .fields = {F("hot_pressure_drop_kPa", "Hot-side pressure drop", "kPa"),
                               F("cold_pressure_drop_kPa", "Cold-side pressure drop", "kPa"),
                               F("effectiveness", "Effectiveness", "0 to 1")},
                    .defaults = {10.0, 10.0, 0.8},
                    .description = "Same-fluid two-stream recuperator with separate hot/cold pressure losses, mass "
                                   "conservation, and an effectiveness-based energy balance.",
                    .model = &equation_models::recuperator(),
                    .fallbacks = {.hot_pressure_drop_kPa = 0.0, .cold_pressure_drop_kPa = 0.0,
                                  .effectiveness = 0.8},
                    .figures = ResultFigures::RecuperatorHotSide,
                    .heat_stays_in_loop = true,
                    .path = ProcessPath::Isobaric,
                    .symbol = Symbol::TwoStreamExchanger};
        case ComponentKind::HeatExchanger:
            // Lists its own two modes instead of heat_modes(), so "Quality" is not offered. The
            // name contains a space, and lookups by name need it: "HeatExchanger" would not be
            // found. T_out_C is the only fallback set here, equal to the offered 200 °C.
            return {.kind = kind,
                    .name = "Heat Exchanger",
                    .category = "Heat Transfer",
                    .inputs = 1,
                    .outputs = 1,
                    .fields = {F("pressure_drop_kPa", "Pressure drop", "kPa"),
                               C("outlet_mode", "Outlet constraint", {"Temperature", "Duty"}),
                               F("T_out_C", "Outlet temperature", "°C"),
                               F("duty_kW", "Heat transfer (+ adds heat)", "kW"),
                               F("effectiveness", "Effectiveness", "0 to 1",
                                 "Stored for design documentation; a second-stream model is not required for the "
                                 "single-stream equation mode.")},
                    .defaults = {10.0, "Temperature", 200.0, 1000.0, 0.85},
                    .description = "Single-stream heat-exchanger representation for architecture studies. Use duty "
                                   "or outlet temperature.",
                    .model = &equation_models::heat_exchanger(),
                    .fallbacks = {.T_out_C = 200.0},
                    .figures = ResultFigures::Heat,
                    .path = ProcessPath::Isobaric,
                    .symbol = Symbol::TwoStreamExchanger};
        case ComponentKind::Turbine:
            // The expander model is shared with the Nozzle; direction, figures and symbol set the
            // two apart. The numbers 10.0 and 0.88 appear twice, once as defaults for the form and
            // once as fallbacks for the solver, and should be changed together if they are to stay
            // equal.
            return fed(FeedPhase::Steam, machine(kind, "Turbine", "Work", machine_fields(), {10.0, 0.88},
                           "Expands a stream to a specified outlet pressure and produces shaft work.",
                           equation_models::expander(), DeviceDirection::Expands, {.P_out_kPa = 10.0, .eta_isentropic = 0.88},
                           ResultFigures::WorkDelivered, Symbol::Turbine));
        case ComponentKind::Pump:
            // Pump and Compressor use the same model, direction, defaults, fallbacks and figures.
            // They differ in kind, name, description, feed and symbol, so a change to the shared
            // compressor model affects both, and the Diffuser too.
            return fed(FeedPhase::Liquid, machine(kind, "Pump", "Work", machine_fields(), {1000.0, 0.82},
                           "Raises liquid pressure using an isentropic-efficiency model.", equation_models::compressor(),
                           DeviceDirection::Compresses,
                           {.P_out_kPa = 1000.0, .eta_isentropic = 0.82}, ResultFigures::WorkAbsorbed, Symbol::Pump));
        case ComponentKind::Compressor:
            return fed(FeedPhase::Vapour, machine(kind, "Compressor", "Work", machine_fields(), {1000.0, 0.82},
                           "Raises gas pressure using an isentropic-efficiency model.", equation_models::compressor(),
                           DeviceDirection::Compresses,
                           {.P_out_kPa = 1000.0, .eta_isentropic = 0.82}, ResultFigures::WorkAbsorbed,
                           Symbol::Compressor));
        case ComponentKind::Throttle:
            // An isenthalpic device needs no efficiency, so the outlet pressure is its only field
            // and this literal is used instead of machine().
            return {.kind = kind,
                    .name = "Throttle",
                    .category = "Flow Control",
                    .inputs = 1,
                    .outputs = 1,
                    .fields = {F("P_out_kPa", "Outlet pressure", "kPa")},
                    .defaults = {100.0},
                    .description = "Isenthalpic expansion valve or throttle.",
                    .model = &equation_models::throttle(),
                    .fallbacks = {.P_out_kPa = 100.0},
                    .figures = ResultFigures::PressureDrop,
                    .path = ProcessPath::Isenthalpic,
                    .direction = DeviceDirection::Throttles,
                    .symbol = Symbol::Throttle};
        case ComponentKind::Pipe:
            // Eight fields pair with eight defaults: "Specified", 10 kPa drop, 10 m length, 0.05 m
            // diameter, 4.5e-05 m roughness, then zero minor loss, heat loss and elevation. The
            // offered relative roughness is 4.5e-05 / 0.05 = 0.0009. The length falls back to 0,
            // which leaves no wall friction, but the diameter falls back to 0.05 m because the
            // Darcy-Weisbach loss divides by it.
            return {.kind = kind,
                    .name = "Pipe",
                    .category = "Transport",
                    .inputs = 1,
                    .outputs = 1,
                    .fields = {C("pressure_model", "Pressure-loss model", {"Specified", "Darcy-Weisbach"}),
                               F("pressure_drop_kPa", "Specified pressure drop", "kPa"),
                               F("length_m", "Physical length", "m"), F("diameter_m", "Inside diameter", "m"),
                               F("roughness_m", "Absolute roughness", "m"),
                               F("minor_loss_K", "Minor-loss coefficient ΣK"), F("heat_loss_kW", "Heat loss", "kW"),
                               F("elevation_change_m", "Elevation change Δz (outlet − inlet)", "m",
                                 "Positive when the outlet is higher than the inlet. Adds the static head ρ·g·Δz to "
                                 "the pressure balance (a riser loses pressure, a downcomer recovers it) and the "
                                 "potential-energy term g·Δz to the energy balance. Applied in both pressure-loss "
                                 "models.")},
                    .defaults = {"Specified", 10.0, 10.0, 0.05, 4.5e-05, 0.0, 0.0, 0.0},
                    .description = "Pipe with independent physical length, diameter, roughness, bends/minor losses, "
                                   "heat loss, and elevation change. Canvas length is only schematic.",
                    .model = &equation_models::pipe(),
                    // A pipe without roughness in its file is smooth (the catalogue offers 4.5e-05 m).
                    .fallbacks = {.heat_loss_kW = 0.0, .length_m = 0.0, .diameter_m = 0.05, .roughness_m = 0.0,
                                  .minor_loss_K = 0.0, .pressure_model = "Specified"},
                    .figures = ResultFigures::PipeHydraulics,
                    .path = ProcessPath::Isobaric,
                    .symbol = Symbol::Pipe};
        case ComponentKind::Bend:
            // The inputs of both loss models are stored side by side, and "loss_model" selects
            // between them. With K = 0.3, a density of 1000 kg/m³ and 2 m/s, K*rho*V^2/2 gives 600
            // Pa. A file without minor_loss_K falls back to K = 0, not to the offered 0.3, and one
            // without roughness_m to a smooth wall. This is the one kind that sets port_layout.
            return {.kind = kind,
                    .name = "Bend",
                    .category = "Transport",
                    .inputs = 1,
                    .outputs = 1,
                    .fields = {C("loss_model", "Loss model", {"Specified K", "Computed from geometry"},
                                 "Specified K imposes the coefficient directly. Computed from geometry derives K "
                                 "from the bend angle, diameter, roughness, and the flow's own Reynolds number using "
                                 "the Crane equivalent-length method (K = f * Le/D)."),
                               F("minor_loss_K", "Minor-loss coefficient K", "", "Used in Specified K mode."),
                               F("angle_deg", "Bend angle", "deg",
                                 "Used in Computed mode. 45/90/180 map to Le/D = 16/30/50 (Crane TP-410 standard "
                                 "elbows); other angles interpolate."),
                               F("diameter_m", "Inside diameter", "m"),
                               F("roughness_m", "Absolute roughness", "m",
                                 "Used in Computed mode for the friction factor.")},
                    .defaults = {"Specified K", 0.3, 90.0, 0.05, 4.5e-05},
                    .description = "Adiabatic fitting representing a physical elbow or turn. Applies a minor-loss "
                                   "pressure drop K*rho*V^2/2 at the connection's mass flow; an ordinary schematic "
                                   "corner alone adds no loss. K can be imposed directly or computed from the bend's "
                                   "geometry and roughness.",
                    .model = &equation_models::bend(),
                    .fallbacks = {.diameter_m = 0.05, .roughness_m = 0.0, .minor_loss_K = 0.0, .angle_deg = 90.0,
                                  .loss_model = "Specified K"},
                    .figures = ResultFigures::BendHydraulics,
                    .path = ProcessPath::Isobaric,
                    .symbol = Symbol::Bend,
                    .port_layout = PortLayout::InletLeftOutletBottom};
        case ComponentKind::Nozzle:
            // The defaults are outlet pressure, efficiency and inlet velocity, in the order of
            // velocity_device_fields. The inlet velocity is given no fallback here.
            return machine(kind, "Nozzle", "Flow Control", velocity_device_fields(), {100.0, 0.9, 0.0},
                           "Converts enthalpy into velocity while expanding to a specified pressure.",
                           equation_models::expander(), DeviceDirection::Accelerates, {.P_out_kPa = 100.0, .eta_isentropic = 0.9},
                           ResultFigures::OutletVelocity, Symbol::Nozzle);
        case ComponentKind::Diffuser:
            // The mirror of the Nozzle: it takes the compressor model because its pressure rises,
            // and is offered 300 kPa where the Nozzle has 100 kPa.
            return machine(kind, "Diffuser", "Flow Control", velocity_device_fields(), {300.0, 0.9, 0.0},
                           "Converts velocity into pressure using an isentropic-efficiency representation.",
                           equation_models::compressor(), DeviceDirection::Decelerates, {.P_out_kPa = 300.0, .eta_isentropic = 0.9},
                           ResultFigures::OutletVelocity, Symbol::Diffuser);
        case ComponentKind::Mixer:
            // Sets no fallbacks, figures or path, so those members keep their initial values.
            return {.kind = kind,
                    .name = "Mixer",
                    .category = "Junction",
                    .inputs = 2,
                    .outputs = 1,
                    .fields = {F("pressure_drop_kPa", "Outlet pressure loss", "kPa")},
                    .defaults = {0.0},
                    .description = "Adiabatic two-inlet mixer with mass and energy conservation.",
                    .model = &equation_models::mixer(),
                    .symbol = Symbol::Mixer};
        case ComponentKind::Splitter:
            // The fraction belongs to outlet 1 and the rest leaves by outlet 2: at 0.3, an inlet
            // flow of 10 kg/s splits into 3 and 7 kg/s. The default and the fallback of 0.5 both
            // mean an equal split.
            return {.kind = kind,
                    .name = "Splitter",
                    .category = "Junction",
                    .inputs = 1,
                    .outputs = 2,
                    .fields = {F("split_fraction", "Flow fraction to outlet 1", "0 to 1"),
                               F("pressure_drop_kPa", "Outlet pressure loss", "kPa")},
                    .defaults = {0.5, 0.0},
                    .description = "One-inlet, two-outlet splitter with specified mass-flow fraction.",
                    .model = &equation_models::splitter(),
                    .fallbacks = {.split_fraction = 0.5},
                    .figures = ResultFigures::PressureDrop,
                    .symbol = Symbol::Splitter};
        case ComponentKind::SmileyFace:
            // The entry has to stay for files that hold this kind: without it,
            // ComponentRegistry::at would throw LookupError for the name, and
            // kind_definition(name) would return the generic box.
            return {.kind = kind,
                    .name = "Smiley Face",
                    .category = "Annotation",
                    .description = "Retired annotation retained only for legacy file compatibility.",
                    .model = &equation_models::decorative(),
                    .symbol = Symbol::None};
    }
    // Reached when an enum value has no case. The throw then comes out of the Definitions
    // constructor, so no table exists at all; when the first use is the initialisation of
    // COMPONENT_SPECS, the exception ends the program at start-up.
    throw std::logic_error("component kind without a definition");
}

// Both lookups point into by_kind: ordered holds addresses of its elements, by_name holds those
// and string views of their names. A copied or moved Definitions would still point into the old
// object, so the single instance stays where it was built.
struct Definitions {
    std::array<KindDefinition, kComponentKindCount> by_kind;
    std::array<const KindDefinition*, kComponentKindCount> ordered{};
    std::unordered_map<std::string_view, const KindDefinition*> by_name;

    Definitions() {
        // The cast needs the ComponentKind values to run from 0 to kComponentKindCount - 1 without
        // gaps.
        for (std::size_t i = 0; i < kComponentKindCount; ++i) {
            by_kind[i] = define_kind(static_cast<ComponentKind>(i));
            ordered[i] = &by_kind[i];
            // The key views the name in its final place in by_kind, since a view of define_kind's
            // temporary would dangle. emplace keeps the first entry for a repeated name, so a
            // second kind with that name could be reached by enum value but not by name.
            by_name.emplace(by_kind[i].name, &by_kind[i]);
        }
    }
};

// The local static is built on first call, which lets initialisers in other source files use the
// table whatever order they run in. The language also makes concurrent first calls wait for one
// construction.
const Definitions& definitions() {
    static const Definitions d;
    return d;
}

}  // namespace

// The index is not range-checked, so `kind` must be a real enumerator, not a number cast from
// outside the range.
const KindDefinition& kind_definition(ComponentKind kind) {
    return definitions().by_kind[static_cast<std::size_t>(kind)];
}

// Exact, case-sensitive match on the stored name: "Pump" is found, "pump" gives nullptr.
const KindDefinition* find_kind(std::string_view name) {
    const auto& by_name = definitions().by_name;
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

// Gives a usable definition for each name, so callers need no null check. An unknown name gets the
// decorative model and the box symbol. Its kind member is not set from the name, so code that must
// tell known from unknown should use find_kind.
const KindDefinition& kind_definition(std::string_view name) {
    static const KindDefinition unknown{.model = &equation_models::decorative(), .symbol = Symbol::Box};
    const KindDefinition* def = find_kind(name);
    return def ? *def : unknown;
}

// The reference leads into the static table, so it can be kept without copying the string.
const std::string& kind_name(ComponentKind kind) { return kind_definition(kind).name; }

// Ordered by enum value. The catalogue registers kinds in this order, so reordering ComponentKind
// also reorders the library's categories and the kinds within them.
const std::array<const KindDefinition*, kComponentKindCount>& all_kinds() { return definitions().ordered; }

}  // namespace corvale
