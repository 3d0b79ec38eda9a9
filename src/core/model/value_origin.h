#pragma once
// Where the values a device does not set come from, in one line for its
// panel ("From elsewhere: inlet pressure and temperature from Pump's outlet;
// outlet pressure: the inlet's less its pressure drop; mass flow: Loop 1's
// 1.2 kg/s."). Derived from the kind's definition and its equation model
// (ports, whether it sets its outlet pressure, a fixed mass flow) and from
// the streams that feed it, never written per kind.

#include <string>

#include "core/model/project.h"

namespace corvale {

// Empty for decorative components.
std::string value_origin(const Project& project, const Component& component);

}  // namespace corvale
