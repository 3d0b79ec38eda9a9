/*
 * Builds ready-made projects and lists them in two catalogues, examples and samples. A builder
 * starts from make, which sets title, fluid, flow and notes, then adds components through cell or
 * place and links their ids with chain or add_connection. The catalogues store function pointers,
 * so a project is built anew when an entry's builder is called. Component and property names are
 * plain strings that have to match what the equation models read, and pressures are in kPa and
 * temperatures in °C.
 */
#include "core/model/examples.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace corvale::examples {

namespace {

// Grid cell (0, 0) lands at (120, 110). Fractional cells are allowed: the recuperators sit at row
// 0.5, midway between the two rows they join.
std::pair<double, double> pos(double gx, double gy) { return {120.0 + gx * GRID_X, 110.0 + gy * GRID_Y}; }

using Props = std::initializer_list<std::pair<const char*, Value>>;

// Adds a component at an absolute position with some properties overridden.
Component& place(Project& p, const char* kind, double x, double y, const char* name, Props props) {
    // c refers to a component owned by the project. Callers copy its id in the same statement, so
    // they hold no reference while further components are added.
    Component& c = p.add_component(kind, x, y, name);
    // Properties not listed keep the values add_component gave them, and a misspelt key adds an
    // entry instead of changing the intended one.
    for (const auto& [key, value] : props) c.properties[key] = value;
    return c;
}

// As place, but with the position in grid cells, which keeps the layout tied to GRID_X and GRID_Y.
Component& cell(Project& p, const char* kind, double gx, double gy, const char* name, Props props) {
    const auto [x, y] = pos(gx, gy);
    return place(p, kind, x, y, name, props);
}

// Joins the components outlet 0 to inlet 0, in order.
void chain(Project& p, std::initializer_list<std::string> ids) {
    const std::vector<std::string> list(ids);
    // A closed loop repeats its first id at the end: {a, b, c, a} gives a to b, b to c and c to a.
    // Writing i + 1 < size, not i < size - 1, matters for an empty list, where the unsigned
    // subtraction would wrap round. An empty list or a single id makes no connection.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) p.add_connection(list[i], 0, list[i + 1], 0);
}

// mass_flow is the project's flow in kg/s. Open systems also give a flow to their Source, so the
// two numbers are kept equal in those builders.
Project make(const char* title, const char* fluid, double mass_flow, const char* notes) {
    ProjectInit init;
    init.title = title;
    init.fluid = fluid;
    init.notes = notes;
    init.mass_flow_kg_s = mass_flow;
    return Project(std::move(init));
}

// Filled by position, and since every field is a double, two swapped values still compile. The
// order follows the flow: boiler drop and outlet temperature, turbine pressure and efficiency,
// condenser drop, pump pressure and efficiency.
struct RankineInputs {
    double boiler_dp, t_boiler, turbine_p, eta_t, condenser_dp, pump_p, eta_p;
};

// The four-component Rankine loop of T1, T2 and the C2 steam loop.
void simple_rankine(Project& p, const RankineInputs& in, double gx0 = 0.0) {
    // The boiler has no pressure of its own: it receives the pump's outlet pressure and takes its
    // drop off that. gx0 shifts all four components sideways by whole or partial grid columns.
    auto boiler = cell(p, "Boiler", gx0 + 0, 0, "Boiler",
                       {{"pressure_drop_kPa", in.boiler_dp}, {"outlet_mode", "Temperature"}, {"T_out_C", in.t_boiler}})
                      .id;
    auto turbine =
        cell(p, "Turbine", gx0 + 1, 0, "Turbine", {{"P_out_kPa", in.turbine_p}, {"eta_isentropic", in.eta_t}}).id;
    // Quality 0 makes the condenser outlet saturated liquid, so the pump is fed liquid and not a
    // wet mixture. No temperature is needed, as it follows from the pressure.
    auto condenser = cell(p, "Condenser", gx0 + 1, 1, "Condenser",
                          {{"pressure_drop_kPa", in.condenser_dp}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}})
                         .id;
    auto pump = cell(p, "Pump", gx0 + 0, 1, "Pump", {{"P_out_kPa", in.pump_p}, {"eta_isentropic", in.eta_p}}).id;
    // The pump feeds the boiler again, so the pressures set at the turbine and the pump hold the
    // two levels of the loop.
    chain(p, {boiler, turbine, condenser, pump, boiler});
}

}  // namespace

Project build_t1_ideal_rankine() {
    Project p = make("Ideal Rankine Cycle (verified T1)", "Water", 1.2,
                     "Hand-verified system T1: isentropic turbine and pump, 8 MPa / 8 kPa, 480 degC throttle "
                     "temperature. See docs/verification.");
    // With zero drops and both efficiencies at 1, the boiler works at the full 8000 kPa and the
    // condenser at the turbine's 8 kPa, leaving no losses in the machines.
    simple_rankine(p, {0.0, 480.0, 8.0, 1.0, 0.0, 8000.0, 1.0});
    return p;
}

Project build_t2_real_rankine() {
    Project p = make("Superheated Rankine with Losses (verified T2)", "Water", 35.0,
                     "Hand-verified system T2: eta_t 0.87, eta_p 0.80, boiler dP 150 kPa, condenser dP 2 kPa, "
                     "12 MPa / 540 degC / 7 kPa (~40 MW plant).");
    // The drops shift the pressures: 12000 kPa at the pump gives 11850 at the turbine inlet, and 7
    // kPa at the turbine outlet gives 5 at the pump inlet.
    simple_rankine(p, {150.0, 540.0, 7.0, 0.87, 2.0, 12000.0, 0.8});
    return p;
}

Project build_t3_reheat_rankine() {
    Project p = make("Reheat Rankine Cycle (verified T3)", "Water", 15.0,
                     "Hand-verified system T3: HP turbine to 1.5 MPa, reheat to 500 degC, LP turbine to 6 kPa, "
                     "10 MPa boiler.");
    auto boiler = cell(p, "Boiler", 0, 0, "Boiler",
                       {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 520.0}}).id;
    auto hp = cell(p, "Turbine", 1, 0, "HP Turbine", {{"P_out_kPa", 1500.0}, {"eta_isentropic", 0.9}}).id;
    // The reheater takes steam at the HP turbine's 1500 kPa and passes it on at 1470 kPa and 500
    // °C. It is an ordinary Heater placed between two turbines.
    auto reheater = cell(p, "Heater", 2, 0, "Reheater",
                         {{"pressure_drop_kPa", 30.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 500.0}}).id;
    auto lp = cell(p, "Turbine", 3, 0, "LP Turbine", {{"P_out_kPa", 6.0}, {"eta_isentropic", 0.88}}).id;
    auto condenser = cell(p, "Condenser", 3, 1, "Condenser",
                          {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    auto pump = cell(p, "Pump", 0, 1, "Pump", {{"P_out_kPa", 10000.0}, {"eta_isentropic", 0.85}}).id;
    // Every component here has one inlet and one outlet, so chain can join the whole loop,
    // reheater included.
    chain(p, {boiler, hp, reheater, lp, condenser, pump, boiler});
    return p;
}

Project build_t4_regenerative_rankine() {
    Project p = make("Regenerative Rankine, Open FWH (verified T4)", "Water", 20.0,
                     "Hand-verified system T4: 18% extraction at 0.8 MPa to an open feedwater heater (Mixer); "
                     "exercises Splitter and Mixer.");
    auto boiler = cell(p, "Boiler", 0, 0, "Boiler",
                       {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 500.0}}).id;
    auto hp = cell(p, "Turbine", 1, 0, "HP Turbine", {{"P_out_kPa", 800.0}, {"eta_isentropic", 0.87}}).id;
    // Outlet 0 carries the 0.18 share and outlet 1 the rest. If 20 kg/s reaches the splitter, 3.6
    // kg/s goes to the feedwater heater and 16.4 kg/s to the LP turbine.
    auto split = cell(p, "Splitter", 2, 0, "Extraction Split", {{"split_fraction", 0.18}, {"pressure_drop_kPa", 0.0}}).id;
    auto lp = cell(p, "Turbine", 3, 0, "LP Turbine", {{"P_out_kPa", 7.5}, {"eta_isentropic", 0.87}}).id;
    auto condenser = cell(p, "Condenser", 3, 1, "Condenser",
                          {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    // This pump raises the condensate to 800 kPa, the pressure of the extracted steam, so both
    // mixer inlets arrive at the same level. The feed pump then covers the step from 800 to 8000
    // kPa.
    auto cpump = cell(p, "Pump", 2, 1, "Condensate Pump", {{"P_out_kPa", 800.0}, {"eta_isentropic", 0.8}}).id;
    auto fwh = cell(p, "Mixer", 1, 1, "Open FWH", {{"pressure_drop_kPa", 0.0}}).id;
    auto fpump = cell(p, "Pump", 0, 1, "Feed Pump", {{"P_out_kPa", 8000.0}, {"eta_isentropic", 0.8}}).id;
    // The links are written out because chain joins port 0 to port 0, while this loop branches at
    // the splitter and meets again at the mixer.
    p.add_connection(boiler, 0, hp, 0);
    p.add_connection(hp, 0, split, 0);
    // The extraction enters mixer inlet 1, leaving inlet 0 for the condensate. Splitter outlet 0
    // has to go here: swapped with the next link, 82% of the steam would bypass the LP turbine.
    p.add_connection(split, 0, fwh, 1);
    p.add_connection(split, 1, lp, 0);
    p.add_connection(lp, 0, condenser, 0);
    p.add_connection(condenser, 0, cpump, 0);
    p.add_connection(cpump, 0, fwh, 0);
    p.add_connection(fwh, 0, fpump, 0);
    p.add_connection(fpump, 0, boiler, 0);
    return p;
}

Project build_t5_vcr_r134a() {
    Project p = make("Vapor-Compression Refrigeration (verified T5)", "R134a", 0.045,
                     "Hand-verified system T5: 240 kPa evaporator with 5 degC superheat, compressor to 1100 kPa "
                     "(eta 0.78), saturated-liquid condenser, TXV.");
    // The outlet is fixed by temperature, 5 °C, not by quality, so the vapour can leave
    // superheated.
    auto evap = cell(p, "Evaporator", 0, 1, "Evaporator",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 5.0}}).id;
    auto comp = cell(p, "Compressor", 1, 1, "Compressor", {{"P_out_kPa", 1100.0}, {"eta_isentropic", 0.78}}).id;
    auto cond = cell(p, "Condenser", 1, 0, "Condenser",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    // The evaporator has no drop, so the throttle's 240 kPa is also the compressor's inlet
    // pressure; compressor and throttle between them set both levels.
    auto txv = cell(p, "Throttle", 0, 0, "TXV", {{"P_out_kPa", 240.0}}).id;
    chain(p, {evap, comp, cond, txv, evap});
    return p;
}

Project build_t6_vcr_with_slhx() {
    Project p = make("Refrigeration with Suction-Line HX (verified T6)", "R134a", 0.05,
                     "Hand-verified system T6: recuperator as suction-line heat exchanger (effectiveness 0.6) - "
                     "condenser liquid subcools against suction vapor.");
    // Quality 1 sends saturated vapour to the heat exchanger, and the superheat the compressor
    // sees comes from the exchanger alone.
    auto evap = cell(p, "Evaporator", 0, 1, "Evaporator",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 1.0}}).id;
    auto slhx = cell(p, "Recuperator", 1, 0.5, "Suction-line HX",
                     {{"hot_pressure_drop_kPa", 0.0}, {"cold_pressure_drop_kPa", 0.0}, {"effectiveness", 0.6}}).id;
    auto comp = cell(p, "Compressor", 2, 1, "Compressor", {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.8}}).id;
    auto cond = cell(p, "Condenser", 2, 0, "Condenser",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    auto txv = cell(p, "Throttle", 0, 0, "TXV", {{"P_out_kPa", 200.0}}).id;
    // The Recuperator model reads inlet 0 as hot and inlet 1 as cold. The cool suction vapour
    // therefore uses port 1 in and out, and the warm condenser liquid port 0. Mixing the ports
    // would cross the streams and make the duty run between the wrong inlets.
    p.add_connection(evap, 0, slhx, 1);
    p.add_connection(slhx, 1, comp, 0);
    p.add_connection(comp, 0, cond, 0);
    p.add_connection(cond, 0, slhx, 0);
    p.add_connection(slhx, 0, txv, 0);
    p.add_connection(txv, 0, evap, 0);
    return p;
}

Project build_t7_recuperated_brayton() {
    Project p = make("Recuperated Helium Brayton (verified T7)", "Helium", 4.0,
                     "Hand-verified system T7: closed helium Brayton with recuperator (effectiveness 0.85), "
                     "325 -> 1400 kPa, 750 degC turbine inlet.");
    // Pressures round the loop: 1400 after the compressor, 1385 after the cold side, 1365 after
    // the heater, 350 after the turbine, 335 after the hot side and 325 after the cooler. That
    // last figure is the compressor's inlet pressure, and it changes with any drop on the low
    // side.
    auto comp = cell(p, "Compressor", 0, 1, "Compressor", {{"P_out_kPa", 1400.0}, {"eta_isentropic", 0.85}}).id;
    auto recup = cell(p, "Recuperator", 1, 0.5, "Recuperator",
                      {{"hot_pressure_drop_kPa", 15.0}, {"cold_pressure_drop_kPa", 15.0}, {"effectiveness", 0.85}}).id;
    auto heater = cell(p, "Heater", 2, 0, "Reactor Heater",
                       {{"pressure_drop_kPa", 20.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 750.0}}).id;
    auto turbine = cell(p, "Turbine", 3, 0, "Turbine", {{"P_out_kPa", 350.0}, {"eta_isentropic", 0.9}}).id;
    auto cooler = cell(p, "Cooler", 1, 1.6, "Precooler",
                       {{"pressure_drop_kPa", 10.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 40.0}}).id;
    // Compressor discharge is the cold stream, on port 1, and turbine exhaust is the hot stream,
    // on port 0. The gas is preheated before the heater and the exhaust is cooled before the
    // precooler.
    p.add_connection(comp, 0, recup, 1);
    p.add_connection(recup, 1, heater, 0);
    p.add_connection(heater, 0, turbine, 0);
    p.add_connection(turbine, 0, recup, 0);
    p.add_connection(recup, 0, cooler, 0);
    p.add_connection(cooler, 0, comp, 0);
    return p;
}

Project build_t8_open_brayton() {
    Project p = make("Open Brayton Gas Turbine (verified T8)", "Air", 12.0,
                     "Hand-verified system T8: ambient intake, compressor to 900 kPa, Duty-mode combustor (6 MW fuel "
                     "at 97% efficiency), turbine to exhaust.");
    // The Source gives the state and flow that a closed loop would get from its own return. Its 12
    // kg/s repeats the project flow passed to make.
    auto intake = cell(p, "Source", 0, 0, "Ambient Intake",
                       {{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 12.0}}).id;
    auto comp = cell(p, "Compressor", 1, 0, "Compressor", {{"P_out_kPa", 900.0}, {"eta_isentropic", 0.84}}).id;
    // In Duty mode the outlet temperature is a result and not a setting. The drop takes the
    // compressor's 900 kPa to 875 at the turbine inlet.
    auto combustor = cell(p, "Heater", 2, 0, "Combustor",
                          {{"pressure_drop_kPa", 25.0}, {"outlet_mode", "Duty"}, {"duty_kW", 6000.0},
                           {"efficiency", 0.97}}).id;
    auto turbine = cell(p, "Turbine", 3, 0, "Turbine", {{"P_out_kPa", 102.0}, {"eta_isentropic", 0.89}}).id;
    auto exhaust = cell(p, "Sink", 4, 0, "Exhaust", {}).id;
    // The first id is not repeated, so the chain stays open. The Sink adds no equations and
    // accepts whatever state the turbine leaves.
    chain(p, {intake, comp, combustor, turbine, exhaust});
    return p;
}

Project build_t9_transcritical_co2() {
    Project p = make("Transcritical CO2 Heat Pump (verified T9)", "CO2", 0.5,
                     "Hand-verified system T9: supercritical gas cooler at 10 MPa / 35 degC, Joule-Thomson throttle "
                     "to 3.5 MPa.");
    auto evap = cell(p, "Evaporator", 0, 1, "Evaporator",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 1.0}}).id;
    auto comp = cell(p, "Compressor", 1, 1, "Compressor", {{"P_out_kPa", 10000.0}, {"eta_isentropic", 0.8}}).id;
    // The cooler is set by temperature because 10 MPa lies above the critical pressure of CO2,
    // about 7.4 MPa, where there is no saturated state for an outlet quality to refer to.
    auto cooler = cell(p, "Cooler", 1, 0, "Gas Cooler",
                       {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 35.0}}).id;
    auto valve = cell(p, "Throttle", 0, 0, "JT Valve", {{"P_out_kPa", 3500.0}}).id;
    chain(p, {evap, comp, cooler, valve, evap});
    return p;
}

Project build_f1_water_transfer_line() {
    Project p = make("Pumped Transfer Line, Turbulent (verified F1)", "Water", 12.0,
                     "Hand-verified system F1: pump to 1.2 MPa, 85 m DN100 Darcy-Weisbach pipe (K=2.5), "
                     "geometry-computed 90 deg bend, 40 m DN80 pipe.");
    auto supply = cell(p, "Source", 0, 0, "Supply", {{"P_out_kPa", 300.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 12.0}}).id;
    auto pump = cell(p, "Pump", 1, 0, "Transfer Pump", {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.75}}).id;
    // The Pipe model compares pressure_model with this exact text; with other text it marks the
    // geometry as inactive and pressure_drop_kPa as the setting in use. At 12 kg/s the water runs
    // at about 1.5 m/s in this bore.
    auto main_pipe = cell(p, "Pipe", 2, 0, "Main DN100",
                          {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 85.0}, {"diameter_m", 0.1},
                           {"roughness_m", 4.5e-05}, {"minor_loss_K", 2.5}, {"heat_loss_kW", 0.0}}).id;
    auto bend = cell(p, "Bend", 3, 0, "90deg Bend",
                     {{"loss_model", "Computed from geometry"}, {"angle_deg", 90.0}, {"diameter_m", 0.1},
                      {"roughness_m", 4.5e-05}}).id;
    // The same flow in the 0.08 m bore runs at about 2.4 m/s, since the area shrinks with the
    // square of the diameter.
    auto branch = cell(p, "Pipe", 4, 0, "Branch DN80",
                       {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 40.0}, {"diameter_m", 0.08},
                        {"roughness_m", 0.00015}, {"minor_loss_K", 0.0}, {"heat_loss_kW", 0.0}}).id;
    auto delivery = cell(p, "Sink", 5, 0, "Delivery", {}).id;
    chain(p, {supply, pump, main_pipe, bend, branch, delivery});
    return p;
}

Project build_f2_laminar_line() {
    Project p = make("Laminar Capillary Line (verified F2)", "Water", 0.005,
                     "Hand-verified system F2: Re about 320, f = 64/Re laminar friction in a 20 mm x 30 m line.");
    auto reservoir = cell(p, "Source", 0, 0, "Reservoir",
                          {{"P_out_kPa", 150.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 0.005}}).id;
    // Re is 4 * 0.005 / (pi * 0.02 * 0.001), or about 320 for water near 20 °C. That is far below
    // the turbulent range, so f is about 64 / 320 = 0.2 and roughness hardly matters. A larger
    // flow or a smaller bore raises Re and can take the case out of the laminar range.
    auto line = cell(p, "Pipe", 1, 0, "Capillary Line",
                     {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 30.0}, {"diameter_m", 0.02},
                      {"roughness_m", 1.5e-06}, {"minor_loss_K", 0.0}, {"heat_loss_kW", 0.0}}).id;
    auto drain = cell(p, "Sink", 2, 0, "Drain", {}).id;
    chain(p, {reservoir, line, drain});
    return p;
}

Project build_f3_elevation_riser() {
    Project p = make("Pumped Riser and Downcomer (verified F3)", "Water", 6.0,
                     "Hand-verified system F3: +35 m riser and -12 m downcomer - the rho*g*dz static head and g*dz "
                     "energy term, both signed.");
    auto supply = cell(p, "Source", 0, 0, "Supply", {{"P_out_kPa", 250.0}, {"T_out_C", 15.0}, {"mass_flow_kg_s", 6.0}}).id;
    auto pump = cell(p, "Pump", 1, 0, "Booster Pump", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.7}}).id;
    // A positive elevation change means the outlet is higher. The 35 m costs roughly 343 kPa of
    // static head in cold water, and the energy balance lowers the enthalpy by 9.81 * 35 / 1000 =
    // 0.34 kJ/kg.
    auto riser = cell(p, "Pipe", 2, 0, "Riser DN80 (+35 m)",
                      {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 60.0}, {"diameter_m", 0.08},
                       {"roughness_m", 4.5e-05}, {"minor_loss_K", 0.0}, {"heat_loss_kW", 0.0},
                       {"elevation_change_m", 35.0}}).id;
    // The negative sign reverses both effects: pressure is regained and the enthalpy rises by
    // about 0.12 kJ/kg over 12 m. The two pipes together leave a net climb of 23 m.
    auto downcomer = cell(p, "Pipe", 3, 0, "Downcomer DN80 (-12 m)",
                          {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 25.0}, {"diameter_m", 0.08},
                           {"roughness_m", 4.5e-05}, {"minor_loss_K", 0.0}, {"heat_loss_kW", 0.0},
                           {"elevation_change_m", -12.0}}).id;
    auto delivery = cell(p, "Sink", 4, 0, "Delivery", {}).id;
    chain(p, {supply, pump, riser, downcomer, delivery});
    return p;
}

Project build_f4_nozzle_diffuser() {
    Project p = make("Steam Nozzle and Diffuser Train (verified F4)", "Water", 3.0,
                     "Hand-verified system F4: 500 kPa / 400 degC steam through a nozzle (eta 0.94) to 120 kPa, then "
                     "a diffuser (eta 0.85) to 220 kPa.");
    auto supply = cell(p, "Source", 0, 0, "Steam Supply",
                       {{"P_out_kPa", 500.0}, {"T_out_C", 400.0}, {"mass_flow_kg_s", 3.0}}).id;
    // The nozzle's outlet is the diffuser's inlet, so the pressure goes from 500 down to 120 and
    // back up to 220 kPa.
    auto nozzle = cell(p, "Nozzle", 1, 0, "Nozzle",
                       {{"P_out_kPa", 120.0}, {"eta_isentropic", 0.94}, {"inlet_velocity_m_s", 40.0}}).id;
    auto diffuser = cell(p, "Diffuser", 2, 0, "Diffuser",
                         {{"P_out_kPa", 220.0}, {"eta_isentropic", 0.85}, {"inlet_velocity_m_s", 0.0}}).id;
    auto exhaust = cell(p, "Sink", 3, 0, "Exhaust", {}).id;
    chain(p, {supply, nozzle, diffuser, exhaust});
    return p;
}

Project build_c1_steam_plant_with_piping() {
    Project p = make("Steam Plant with Real Piping (verified C1)", "Water", 8.0,
                     "Hand-verified system C1: Rankine cycle with a 60 m DN150 steam lead (Darcy-Weisbach, 45 kW heat "
                     "loss) and a 35 kPa feed line.");
    auto boiler = cell(p, "Boiler", 0, 0, "Boiler",
                       {{"pressure_drop_kPa", 100.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 480.0}}).id;
    // 45 kW lost from 8 kg/s lowers the steam's enthalpy by 45 / 8 = 5.6 kJ/kg before the turbine.
    // The lead begins at 6500 - 35 - 100 = 6365 kPa, and its own drop comes from the geometry.
    auto lead = cell(p, "Pipe", 1, 0, "Steam Lead DN150",
                     {{"pressure_model", "Darcy-Weisbach"}, {"length_m", 60.0}, {"diameter_m", 0.15},
                      {"roughness_m", 9e-05}, {"minor_loss_K", 0.0}, {"heat_loss_kW", 45.0}}).id;
    auto turbine = cell(p, "Turbine", 2, 0, "Turbine", {{"P_out_kPa", 12.0}, {"eta_isentropic", 0.86}}).id;
    auto condenser = cell(p, "Condenser", 2, 1, "Condenser",
                          {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    auto pump = cell(p, "Pump", 1, 1, "Feed Pump", {{"P_out_kPa", 6500.0}, {"eta_isentropic", 0.8}}).id;
    // With a specified drop the length, diameter and roughness play no part, so none are given.
    auto feed = cell(p, "Pipe", 0, 1, "Feed Line",
                     {{"pressure_model", "Specified"}, {"pressure_drop_kPa", 35.0}, {"heat_loss_kW", 0.0}}).id;
    chain(p, {boiler, lead, turbine, condenser, pump, feed, boiler});
    return p;
}

Project build_c2_two_loop_project() {
    Project p = make("Two Loops: Rankine + Refrigeration (verified C2)", "Water", 3.0,
                     "Hand-verified system C2: a water Rankine loop and an independent R134a refrigeration loop "
                     "solved in one project.");
    // simple_rankine and cell take no loop argument, so order decides which loop a component
    // joins: the steam parts are added before add_loop, the refrigerant parts after it.
    p.active_loop().name = "Steam Loop";
    simple_rankine(p, {0.0, 450.0, 20.0, 0.85, 0.0, 4000.0, 0.82});
    p.add_loop("Refrigerant Loop", "R134a", 0.06);
    // Columns 3 and 4 keep this loop clear of the steam loop, which fills columns 0 and 1. No
    // connection joins the two, so they exchange neither mass nor heat.
    auto evap = cell(p, "Evaporator", 3, 1, "Evaporator",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 1.0}}).id;
    auto comp = cell(p, "Compressor", 4, 1, "Compressor", {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.8}}).id;
    auto cond = cell(p, "Condenser", 4, 0, "R134a Condenser",
                     {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    auto txv = cell(p, "Throttle", 3, 0, "TXV", {{"P_out_kPa", 220.0}}).id;
    chain(p, {evap, comp, cond, txv, evap});
    return p;
}

Project make_refrigeration_sample() {
    Project p = make("Vapor-Compression Refrigeration Cycle", "R134a", 0.05,
                     "Default model: a closed R134a vapor-compression refrigeration loop.");
    p.active_loop().name = "Refrigerant Loop";
    // Values for modes that are not selected, such as duty_kW and outlet_quality here, are stored
    // as well; outlet_mode picks the one that applies.
    auto evap = place(p, "Evaporator", 280, 360, "Evaporator",
                      {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 5.0}, {"duty_kW", 100.0},
                       {"outlet_quality", 1.0}, {"efficiency", 1.0}}).id;
    auto comp = place(p, "Compressor", 520, 360, "Compressor", {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.8}}).id;
    auto cond = place(p, "Condenser", 520, 160, "Condenser",
                      {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"T_out_C", 35.0}, {"duty_kW", 100.0},
                       {"outlet_quality", 0.0}}).id;
    // Kept as a reference because rotation is a member of the component, not a property that place
    // can set. The valve lies left of the condenser that feeds it, so it is turned by 180 degrees
    // to face the flow.
    Component& valve = place(p, "Throttle", 280, 160, "Expansion Valve", {{"P_out_kPa", 250.0}});
    valve.rotation = 180.0;
    auto valve_id = valve.id;
    chain(p, {evap, comp, cond, valve_id, evap});
    return p;
}

Project make_rankine_sample() {
    Project p = make("Idealized Rankine Cycle", "Water", 1.0,
                     "Closed-loop Rankine-cycle example. Water properties come from CoolProp (real-fluid); only a "
                     "build without CoolProp falls back to the built-in approximate steam model.");
    p.active_loop().name = "Steam Loop";
    auto boiler = place(p, "Boiler", 260, 160, "Steam Generator",
                        {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 500.0},
                         {"efficiency", 0.98}}).id;
    auto turbine = place(p, "Turbine", 520, 160, "Power Turbine", {{"P_out_kPa", 10.0}, {"eta_isentropic", 0.88}}).id;
    auto condenser = place(p, "Condenser", 520, 360, "Condenser",
                           {{"pressure_drop_kPa", 0.0}, {"outlet_mode", "Quality"}, {"outlet_quality", 0.0}}).id;
    // With no boiler or condenser drop, 15000 kPa is the turbine's inlet pressure and its 10 kPa
    // outlet is the pump's inlet pressure.
    auto pump = place(p, "Pump", 260, 360, "Feed Pump", {{"P_out_kPa", 15000.0}, {"eta_isentropic", 0.82}}).id;
    chain(p, {boiler, turbine, condenser, pump, boiler});
    return p;
}

Project make_brayton_microreactor_sample() {
    Project p = make("Closed Helium Brayton Microreactor Loop", "Helium", 5.0,
                     "Conceptual closed-Brayton power-conversion loop for a high-temperature microreactor.");
    p.active_loop().name = "Helium Loop";
    // Pressures round the loop: 2000 after the compressor, 1960 after the heater, 240 after the
    // turbine and 220 after the cooler, which makes the compressor's pressure ratio about 9.1.
    auto comp = place(p, "Compressor", 260, 360, "Compressor", {{"P_out_kPa", 2000.0}, {"eta_isentropic", 0.86}}).id;
    auto heater = place(p, "Heater", 260, 160, "Reactor Heat Exchanger",
                        {{"pressure_drop_kPa", 40.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 800.0},
                         {"efficiency", 1.0}}).id;
    auto turbine = place(p, "Turbine", 520, 160, "Turbine", {{"P_out_kPa", 240.0}, {"eta_isentropic", 0.9}}).id;
    auto cooler = place(p, "Cooler", 520, 360, "Waste Heat Cooler",
                        {{"pressure_drop_kPa", 20.0}, {"outlet_mode", "Temperature"}, {"T_out_C", 50.0}}).id;
    // A closed loop may be listed from any member; beginning at the heater gives the same four
    // links as beginning at the compressor.
    chain(p, {heater, turbine, cooler, comp, heater});
    return p;
}

const std::vector<ExampleSpec>& examples() {
    // Built on the first call and constant afterwards, so references and pointers to its entries
    // stay valid until the program exits. Entries are grouped by category, not by id, which is why
    // T7 and T8 come before T5.
    static const std::vector<ExampleSpec> list = {
        {"T1", "Ideal Rankine Cycle", "Power Cycles", "Isentropic turbine and pump, 8 MPa / 8 kPa.",
         build_t1_ideal_rankine},
        {"T2", "Superheated Rankine with Losses", "Power Cycles",
         "Real machines and component pressure drops (~40 MW).", build_t2_real_rankine},
        {"T3", "Reheat Rankine Cycle", "Power Cycles", "Reheat to 500 degC between HP and LP turbines.",
         build_t3_reheat_rankine},
        {"T4", "Regenerative Rankine (Open FWH)", "Power Cycles", "18% extraction to an open feedwater heater.",
         build_t4_regenerative_rankine},
        {"T7", "Recuperated Helium Brayton", "Power Cycles", "Closed Brayton with 85%-effective recuperator.",
         build_t7_recuperated_brayton},
        {"T8", "Open Brayton Gas Turbine", "Power Cycles", "Ambient intake to exhaust, Duty-mode combustor.",
         build_t8_open_brayton},
        {"T5", "Vapor-Compression Refrigeration", "Refrigeration & Heat Pumps", "R134a with superheat and a TXV.",
         build_t5_vcr_r134a},
        {"T6", "Refrigeration with Suction-Line HX", "Refrigeration & Heat Pumps",
         "Recuperator as suction-line heat exchanger.", build_t6_vcr_with_slhx},
        {"T9", "Transcritical CO2 Heat Pump", "Refrigeration & Heat Pumps", "Supercritical gas cooler and JT throttle.",
         build_t9_transcritical_co2},
        {"F1", "Pumped Transfer Line (Turbulent)", "Hydraulics & Flow Devices",
         "Darcy-Weisbach pipes, minor losses, computed bend K.", build_f1_water_transfer_line},
        {"F2", "Laminar Capillary Line", "Hydraulics & Flow Devices", "f = 64/Re at Re about 320.",
         build_f2_laminar_line},
        {"F3", "Pumped Riser and Downcomer", "Hydraulics & Flow Devices",
         "Signed elevation head: +35 m up, -12 m down.", build_f3_elevation_riser},
        {"F4", "Steam Nozzle and Diffuser Train", "Hydraulics & Flow Devices",
         "Velocity from the steady-flow energy equation.", build_f4_nozzle_diffuser},
        {"C1", "Steam Plant with Real Piping", "Combined Systems", "Rankine cycle plus lossy steam lead and feed line.",
         build_c1_steam_plant_with_piping},
        {"C2", "Two Loops: Rankine + Refrigeration", "Combined Systems", "Two independent fluid loops in one project.",
         build_c2_two_loop_project},
    };
    return list;
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    // Keeps the order of first appearance and drops repeats, giving Power Cycles, Refrigeration &
    // Heat Pumps, Hydraulics & Flow Devices, Combined Systems. Moving an entry in the list can
    // therefore reorder the categories.
    for (const auto& e : examples())
        if (std::find(out.begin(), out.end(), e.category) == out.end()) out.push_back(e.category);
    return out;
}

// The match is exact, so "T1" is found and "t1" is not. The result points into the static list:
// callers must not delete it, and must test for null when the id is unknown.
const ExampleSpec* find_example(const std::string& example_id) {
    for (const auto& e : examples())
        if (e.example_id == example_id) return &e;
    return nullptr;
}

const std::vector<SampleSpec>& samples() {
    // These are looked up apart from the examples: find_example searches the other list and does
    // not see the ids here.
    static const std::vector<SampleSpec> list = {
        {"refrigeration", "Vapor-Compression Refrigeration Cycle", make_refrigeration_sample},
        {"rankine", "Rankine Cycle", make_rankine_sample},
        {"brayton", "Helium Brayton Microreactor", make_brayton_microreactor_sample},
    };
    return list;
}

}  // namespace corvale::examples
