#pragma once
// Pieces shared by the equation models (equation_models/*.cpp only).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/model/equation_model.h"
#include "core/model/hydraulics.h"
#include "core/model/property_values.h"

namespace corvale::equation_models {

using Opt = std::optional<double>;

// A model with one inlet and one outlet at a trial point: the inlet state is
// evaluated first (every such model reads it). Throws InvalidValueError for
// other port counts (a kind the catalogue lacks).
struct SingleStream {
    int i = 0, o = 0;
    double Pi = 0.0, hi = 0.0, mi = 0.0, Po = 0.0, ho = 0.0, mo = 0.0;
    ThermoState si{};
    double flow = 0.0;  // |mi|, at least 1e-08
};
SingleStream single_stream(const ComponentView& v);

// Mass balance, the pressure equation (difference and scale) and the
// enthalpy equation of a single-stream block.
void put_single_stream(RowWriter& w, const SingleStream& s, double pressure_difference, double pressure_scale,
                       double target_h);

// The rows of a single-stream block: mass balance, pressure, energy.
std::vector<RowSpec> single_stream_rows(const std::string& pressure_what, const std::string& pressure_setting,
                                        const std::string& energy_what, const std::string& energy_setting);

// The outlet mode as the rows read it ("Temperature" when absent).
std::string row_mode(const Value& props);

// A single-stream step of the initial guess: inlet values and the outlet's
// current ones. Absent for other port counts.
struct SingleGuess {
    int i = 0, o = 0;
    double pi = 0.0, hi = 0.0, mi = 0.0, po = 0.0, ho = 0.0;
};
std::optional<SingleGuess> single_guess(const GuessView& v);

// Writes the outlet of a single-stream step: (po, ho) at the inlet's flow.
void finish_single_guess(const GuessView& v, const SingleGuess& s);

// Texts of the checks.
std::string fig(double v, int digits = 5);
std::string lowercase(std::string text);
// " (1000 kPa)" for a readable outlet pressure, else empty.
std::string p_out_text(const Component& c);

// The pressures and work of a single-stream device, for its direction check.
struct DirectionFacts {
    bool applies = false;  // complete, with one inlet and one outlet
    bool rises = false, falls = false;
    double work = 0.0, wtol = 0.0;
    std::string pressures;  // "from 100 to 200 kPa"
    std::string likely;     // " Likely wrong input: its outlet pressure ..."
};
DirectionFacts direction_facts(const SolvedView& v);
void warn(std::vector<ModelWarning>& out, const char* check, std::string text);

// Heat that flows the wrong way for the device's role: a heater, boiler or
// evaporator that takes heat out of its stream (`adds_heat`), or a cooler or
// condenser that puts heat in.
void check_heat_direction(const SolvedView& v, bool adds_heat, std::vector<ModelWarning>& out);

// Whether a stream is liquid or vapour, as far as the warnings below care.
bool is_liquid(const PortState& s);
bool is_vapour(const PortState& s);

// An inlet that is not what the machine is built for (its kind's FeedPhase),
// and for turbines an exhaust wetter than TURBINE_EXHAUST_QUALITY_LIMIT.
void check_feed(const SolvedView& v, std::vector<ModelWarning>& out);

// Roughness beyond the diameter (pipes and bends).
void check_roughness(const SolvedView& v, std::vector<ModelWarning>& out);

std::optional<double> finite_or_none(double v);

}  // namespace corvale::equation_models
