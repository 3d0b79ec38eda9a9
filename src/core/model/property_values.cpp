/*
 * Turns loosely typed JSON property values into the reals and mode texts the equations work with.
 * The two property readers for reals settle absent keys themselves and hand everything else to
 * to_real, which sends texts through parse_real_text, so one set of number rules holds for both. A
 * properties value that is not an object is treated as having no keys.
 */
#include "core/model/property_values.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/common/errors.h"

namespace corvale {
namespace {

// Writes out only on success, so a refused text leaves the caller's value as it was.
bool parse_real_text(const std::string& text, double& out) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return false;
    const std::string core = text.substr(begin, end - begin);
    // strtod also reads hexadecimal forms and "nan(...)", which are not numbers here.
    for (char c : core) {
        if (c == 'x' || c == 'X' || c == '(') return false;
    }
    char* stop = nullptr;
    errno = 0;
    const double v = std::strtod(core.c_str(), &stop);
    // strtod stops at the first character it cannot use: "12 kPa" reads 12 but leaves stop short
    // of the end, so the text is refused rather than cut to its number.
    if (stop != core.c_str() + core.size()) return false;
    out = v;  // overflow gives ±inf, as a parsed "1e999" should
    return true;
}

}  // namespace

double to_real(const Value& value, const std::string& key) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        double v = 0.0;
        if (parse_real_text(value.get<std::string>(), v)) return v;
        throw InvalidValueError("could not convert " + key + " value '" + value.get<std::string>() + "' to a number");
    }
    throw InvalidValueError("could not convert " + key + " value " + value.dump() + " to a number");
}

// A key that is present but null is not absent: to_real throws for it instead of giving the
// fallback.
double prop_real(const Value& properties, const std::string& key, double fallback) {
    if (!properties.is_object()) return fallback;
    const auto it = properties.find(key);
    if (it == properties.end()) return fallback;
    return to_real(*it, key);
}

double prop_real_or_zero(const Value& properties, const std::string& key) {
    if (!properties.is_object()) return 0.0;
    const auto it = properties.find(key);
    if (it == properties.end() || it->is_null()) return 0.0;
    // Only the truly empty text counts as zero; a text of blanks goes on to to_real and throws.
    if (it->is_string() && it->get<std::string>().empty()) return 0.0;
    return to_real(*it, key);
}

std::string prop_text(const Value& properties, const std::string& key, const std::string& fallback) {
    if (!properties.is_object()) return fallback;
    const auto it = properties.find(key);
    if (it == properties.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    return "\x01not-a-mode";
}

}  // namespace corvale
