#pragma once
// Physics checks on a solved loop. The equations fix outlet states but not
// the direction a device works in, so a throttle can "solve" to a higher
// pressure or a turbine to consuming work. These checks read the solved
// states and component figures only (no property calls) and return warnings;
// the verdict stays as it is.
//
// Checked, per component:
// - entropy generation Σ(m·s)out − Σ(m·s)in below zero in an adiabatic device
//   (tolerance 1e-6 of Σ|m·s| plus 1e-9 kW/K);
// - a device run against its direction: a Throttle or Nozzle raising the
//   pressure, a Diffuser lowering it, a Pump or Compressor with falling
//   pressure or producing work, a Turbine consuming work or raising pressure;
// - a Recuperator whose outlet crosses the other stream's inlet temperature;
// - a Pipe or Bend whose roughness exceeds its diameter;
// and per stream, a mass flow held at the solver's lower bound.
//
// Whether a device is adiabatic, the likely wrong input behind a fall of its
// entropy and its own checks (direction, temperature cross, roughness) come
// from its equation model (equation_model.h); the direction it should work
// in from its kind's definition.

#include <vector>

#include "core/solver/advice.h"
#include "core/solver/loop_system.h"
#include "core/solver/solve_result.h"

namespace corvale::solver {

// Warnings for the loop of `system` from the states and component figures
// of `result` (streams without a state are skipped).
std::vector<PhysicsWarning> check_physics(const LoopSystem& system, const SolveResult& result,
                                          double mass_flow_lower_bound_kg_s);

}  // namespace corvale::solver
