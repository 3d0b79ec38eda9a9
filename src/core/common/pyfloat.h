#pragma once
// Text forms of real numbers shared by the project files and the CSV exports.
// They reproduce Python's `repr(float)`: the shortest digits that read back to
// the same double, fixed notation for decimal exponents -4..15 (with ".0" added
// to whole numbers) and scientific notation otherwise ("4.5e-05", "1e+16").

#include <string>

namespace corvale {

// Finite values only as described above; non-finite values give "nan", "inf"
// and "-inf" (Python's spelling).
std::string format_real(double value);

// Same as format_real but with the JSON tokens "NaN", "Infinity", "-Infinity".
std::string format_real_json(double value);

// A value as a user would type it back in a message: format_real without the
// ".0" of a whole number ("8000.01", "101300", "0.35").
std::string format_number(double value);

}  // namespace corvale
