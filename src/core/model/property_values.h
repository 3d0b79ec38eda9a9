#pragma once
// Reading component properties and stream constraints for the equations.
//
// Values come from project files and may be anything JSON holds. Numbers and
// numeric texts ("500", " 2.5e3 ", "inf") convert to reals; anything else is a
// failure of the equation that reads it (InvalidValueError), which the
// residual guard turns into penalty residuals.

#include <string>

#include "core/model/value.h"

namespace corvale {

// The value as a real: a number, a boolean (as 1 or 0) or a text holding one
// number with optional surrounding white space. Throws InvalidValueError.
double to_real(const Value& value, const std::string& key);

// properties[key] as a real, or `fallback` when the key is absent.
double prop_real(const Value& properties, const std::string& key, double fallback);

// properties[key] as a real, where an absent, null or empty-text value counts
// as 0.0 (used for the keys whose zero means "not used").
double prop_real_or_zero(const Value& properties, const std::string& key);

// properties[key] as text, `fallback` when absent; a value that is not text
// gives a text that matches no mode name.
std::string prop_text(const Value& properties, const std::string& key, const std::string& fallback);

}  // namespace corvale
