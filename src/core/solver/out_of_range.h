#pragma once
// Inputs that drive a stream outside the fluid's property model.
//
// A failed solve whose final point holds streams (or device equations) the
// property model cannot evaluate is not a contradiction between inputs when
// one device's own settings take its outlet out of the model's range from
// inlets the model can evaluate: a duty that heats helium past the model's
// highest temperature, a turbine expanding below the triple-point pressure,
// a source set below the lowest temperature, an outlet quality asked above
// the critical pressure. Each device is asked, in flow order, for the outlet
// its settings give from its inlets at the final point (the same step that
// builds the starting estimate); the first that leaves the range is named
// with the stream, the quantity, the model's limit and the setting.

#include <optional>
#include <string>
#include <vector>

#include "core/solver/loop_system.h"

namespace corvale::solver {

struct OutOfRange {
    std::string message;    // "State 2 (Heater -> Turbine) would need ...; Heater's duty ... drives it there."
    std::string component;  // the device whose settings do it
    std::string stream;     // the stream that leaves the range
};

std::optional<OutOfRange> out_of_range_cause(LoopSystem& system, const std::vector<double>& x);

}  // namespace corvale::solver
