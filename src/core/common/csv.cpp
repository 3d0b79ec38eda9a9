#include "core/common/csv.h"

#include <cstdlib>
#include <string_view>

namespace corvale {
namespace {

// A text a spreadsheet would run as a formula ("=HYPERLINK(...)", "+1+A1",
// "@SUM(...)") - but not a number such as "-5.0".
bool looks_like_formula(const std::string& text) {
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != text.c_str() + text.size();
}

}  // namespace

std::string csv_field(const std::string& raw) {
    const std::string text = looks_like_formula(raw) ? "'" + raw : raw;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += csv_field(fields[i]);
    }
    return out + "\r\n";
}

}  // namespace corvale
