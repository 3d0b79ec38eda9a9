/*
 * Formats a double by letting std::to_chars find its shortest digits, then splitting that text
 * into sign, digits and decimal exponent and laying the digits out again. The JSON and message
 * forms handle only their own differences and take the rest from format_real. A change to its
 * layout therefore reaches both of them.
 */
#include "core/common/pyfloat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvale {

std::string format_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    // Without a precision argument to_chars gives the shortest text that reads back to the same
    // double. That takes at most 24 characters here, so the buffer cannot overflow.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, end);  // e.g. "-4.5e-05"

    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);

    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10) out += "0";
        out += std::to_string(magnitude);
        return out;
    }
    std::string out;
    if (exponent < 0) {
        // 0.00045 arrives as digits "45" with exponent -4, so three zeros go in between:
        // "0.00045".
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // 101300 has digits "1013" and exponent 5, so it is padded to six digits: "101300.0".
        // 8000.01 has digits "800001" and exponent 3, so the point goes after the fourth digit.
        const auto int_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_digits) {
            out = digits + std::string(int_digits - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_digits) + "." + digits.substr(int_digits);
        }
    }
    return sign + out;
}

std::string format_real_json(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return format_real(value);
}

std::string format_number(double value) {
    std::string text = format_real(value);
    // Scientific text such as "1e+16" does not end in ".0" and passes unchanged, while "-0.0"
    // becomes "-0".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

}  // namespace corvale
