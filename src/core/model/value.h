#pragma once
// The free-form value held by component properties, stream constraints and
// project metadata: a JSON value whose objects keep insertion order.
//
// Properties and constraints are normally reals (and texts for choice
// fields), but files may carry anything, and such values are kept as they
// are so that a later save writes them back unchanged. Integers and reals
// stay distinct (500 and 500.0 are written back as read). Reals may be
// non-finite (NaN, ±Infinity); the project writer emits them as the bare
// tokens NaN / Infinity / -Infinity.
//
// Reading a map: use `contains`/`find`/`at`, never `operator[]` on a const
// value (undefined for a missing key).

#include <string>

#include <nlohmann/json.hpp>

namespace corvale {

using Value = nlohmann::ordered_json;

// A fresh empty JSON object (`Value()` is null, not an empty map).
inline Value empty_object() { return Value::object(); }

// The text form an input check sees for a stored value: a real in its
// shortest round-trip form ("100.0", "nan", "inf"), an integer in decimal,
// a text unchanged, true/false as "True"/"False", null as "None", arrays and
// objects as compact JSON. Only numbers and numeric texts parse as numbers.
std::string input_text(const Value& value);

// True when `value` is a JSON number (integer or real) and not a boolean.
inline bool is_number(const Value& value) { return value.is_number(); }

// The value as a double; throws InvalidValueError naming `what` when it is
// not a number.
double as_real(const Value& value, const std::string& what);

}  // namespace corvale
