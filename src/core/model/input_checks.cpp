/*
 * Turns entered text into range-checked numbers, works out which fields of a component its current
 * modes leave unused, and finds project texts that are not valid UTF-8. validate_component_inputs
 * ties the first two together: it lays the properties over the defaults, skips the unused fields,
 * and passes each numeric one through checked_number and then the equation model's own check.
 * Which fields are unused is decided by the equation model alone, and mode_using_field finds its
 * answer by asking that model about trial settings. The UTF-8 search is separate; it collects
 * locations instead of throwing.
 */
#include "core/model/input_checks.h"

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/common/errors.h"
#include "core/model/component_kinds.h"
#include "core/model/project.h"

namespace corvale {

namespace {

// Compares whole keys, case included. A key that matches none of the lists in checked_number gets
// only the finiteness rule.
bool one_of(const std::string& key, std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Changes ASCII letters only and does not depend on the locale; other bytes pass through as they
// are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// Sign, digits with an optional point (".5" and "5." included) and an
// optional exponent, or the words inf / infinity / nan; nothing else.
std::optional<double> parse_real(std::string_view text) {
    // Spelled out because std::isspace depends on the locale and is undefined for negative char
    // values.
    const auto is_space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // The sign is removed here and applied at the end, since std::from_chars does not accept a
    // leading plus.
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const std::string word = lower(body);
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

    // The grammar is checked by hand before the conversion. Digits on both sides of the point
    // share one count, so ".5" and "5." pass while "." alone fails.
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        // An exponent mark needs at least one digit, so "1e" and "1e+" are refused as a whole.
        if (i == start) return std::nullopt;
    }
    // Left-over characters refuse the text, for example "12 mm" or "1,5".
    if (i != body.size()) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity (refused as non-finite below); underflow zero.
        const std::string digits_only(body.substr(0, body.find_first_of("eE")));
        const bool overflow = body.find("e-") == std::string_view::npos && body.find("E-") == std::string_view::npos;
        value = overflow && digits_only.find_first_not_of("0.") != std::string::npos
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    } else if (ec != std::errc() || ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string quoted_text(const std::string& text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

}  // namespace

double checked_number(const std::string& key, const std::string& text) {
    const auto parsed = parse_real(text);
    if (!parsed) throw InvalidValueError("Enter a number; " + quoted_text(text) + " is not a number.");
    const double value = *parsed;
    // Must come before the range rules: NaN makes each of their comparisons false and would pass
    // them all.
    if (!std::isfinite(value)) throw InvalidValueError("Enter a finite number.");
    if (one_of(key, {"P_kPa", "P_out_kPa", "mdot_kg_s", "diameter_m"}) && value <= 0.0)
        throw InvalidValueError("Pressure, stream mass flow, and diameter must be positive.");
    // Same floor as the std::max(Pin, 0.05) in hydraulics.cpp, which would otherwise compute with
    // another pressure than the one entered. Zero and negative pressures have already failed the
    // rule above, so this message is for values such as 0.01.
    if (one_of(key, {"P_kPa", "P_out_kPa"}) && value < 0.05)
        throw InvalidValueError(
            "This solver supports supplied pressures of at least 0.05 kPa; lower pressures cannot be silently "
            "replaced.");
    if (one_of(key, {"T_C", "T_out_C"}) && value <= -273.15)
        throw InvalidValueError("Temperature must exceed absolute zero.");
    if (one_of(key, {"x", "effectiveness", "outlet_quality", "split_fraction"}) && (value < 0.0 || value > 1.0))
        throw InvalidValueError("Quality, flow fraction, and effectiveness must be between 0 and 1.");
    if (one_of(key, {"efficiency", "eta_isentropic"}) && (value <= 0.0 || value > 1.0))
        throw InvalidValueError("Efficiency must be greater than 0 and at most 1.");
    // elevation_change_m is in none of these lists, so a negative value passes and describes a
    // falling pipe.
    if (one_of(key, {"length_m", "roughness_m", "heat_loss_kW", "minor_loss_K", "mass_flow_kg_s", "pressure_drop_kPa",
                     "inlet_velocity_m_s", "hot_pressure_drop_kPa", "cold_pressure_drop_kPa"}) &&
        value < 0.0)
        throw InvalidValueError("This quantity cannot be negative.");
    return value;
}

std::map<std::string, InactiveReason> inactive_component_field_reasons(const std::string& kind,
                                                                      const Value& values) {
    return kind_definition(kind).model->inactive_fields(values);
}

std::set<std::string> inactive_component_fields(const std::string& kind, const Value& values) {
    std::set<std::string> inactive;
    for (const auto& [key, reason] : inactive_component_field_reasons(kind, values)) inactive.insert(key);
    return inactive;
}

// Works by trial: each option of each choice field is set in a copy of the values and the model is
// asked again. Only one field changes at a time, so a key that needs two modes changed together
// gives nullopt.
std::optional<ModeChoice> mode_using_field(const std::string& kind, const Value& values, const std::string& key) {
    // An unknown key is not in the inactive set either, so it also ends here.
    if (!inactive_component_fields(kind, values).count(key)) return std::nullopt;
    const ComponentSpec* spec = COMPONENT_SPECS.find(kind);
    if (spec == nullptr) return std::nullopt;
    for (const FieldSpec& field : spec->fields) {
        if (field.kind != "choice") continue;
        for (const std::string& choice : field.choices) {
            // A fresh copy for each option keeps one trial from leaking into the next. Values that
            // are not an object are replaced by an empty one, so that the option can be stored by
            // key.
            Value trial = values.is_object() ? values : Value::object();
            trial[field.key] = choice;
            if (!inactive_component_fields(kind, trial).count(key)) return ModeChoice{field.key, field.label, choice};
        }
    }
    return std::nullopt;
}

void validate_component_inputs(const Component& component, const ComponentSpec& spec) {
    Value values = spec.defaults.is_object() ? spec.defaults : Value::object();
    // A property that is present replaces the default even when it is null, so the null itself is
    // what gets checked.
    if (component.properties.is_object())
        for (const auto& [key, value] : component.properties.items()) values[key] = value;
    // Worked out from the merged values, so a mode left at its default counts too. This runs
    // before the choice fields are checked, so the model may see a mode text that the loop below
    // then refuses.
    const auto inactive = inactive_component_fields(component.kind, values);
    const EquationModel& model = *kind_definition(component.kind).model;
    for (const auto& field : spec.fields) {
        if (inactive.count(field.key)) continue;
        // at() throws on an absent key, so each active field of the spec needs a default or a
        // property, even one whose kind is neither "choice" nor "float" and is not checked
        // further.
        const Value& value = values.at(field.key);
        if (field.kind == "choice") {
            const bool ok = value.is_string() &&
                            std::find(field.choices.begin(), field.choices.end(), value.get<std::string>()) !=
                                field.choices.end();
            if (!ok) throw InvalidValueError(field.label + ": select a supported option.");
        } else if (field.kind == "float") {
            try {
                const double number = checked_number(field.key, input_text(value));
                model.check_setting(field.key, number);
            } catch (const InvalidValueError& e) {
                // Adds the label to refusals from both the range rules and the model. Other
                // exception types pass through without it.
                throw InvalidValueError(field.label + ": " + e.what());
            }
        }
    }
}

namespace {

// Strict UTF-8: shortest forms only, no surrogate code points.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = byte(i);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            // Reached by a stray continuation byte, by 0xC0 and 0xC1, which could only start
            // overlong forms, and by 0xF5 and above, which lie beyond U+10FFFF.
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            // The bounds test comes first, so a sequence cut off by the end of the text is refused
            // without reading past it.
            if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Two-byte forms need no lower bound here because their lead bytes start at 0xC2.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Walks nested values and extends the location with each object key. Array elements keep the
// location of their array, so several bad elements give the same entry more than once. Numbers,
// booleans and null are passed over.
void check_value(const Value& value, const std::string& where, std::vector<std::string>& out) {
    if (value.is_string()) {
        if (!is_utf8(value.get<std::string>())) out.push_back(where);
    } else if (value.is_object()) {
        for (const auto& [key, v] : value.items()) {
            if (!is_utf8(key)) out.push_back(where + " key");
            // An invalid key is replaced by "(key)" so that the location text stays valid UTF-8
            // itself.
            check_value(v, where + " " + (is_utf8(key) ? key : std::string("(key)")), out);
        }
    } else if (value.is_array()) {
        for (const auto& v : value) check_value(v, where, out);
    }
}

}  // namespace

// Locations use positions counted from 1, not ids or names, because those may be the very texts
// that are invalid.
std::vector<std::string> unencodable_texts(const Project& project) {
    std::vector<std::string> out;
    const auto text = [&](const std::string& t, const std::string& where) {
        if (!is_utf8(t)) out.push_back(where);
    };
    text(project.title, "Project title");
    text(project.notes, "Project notes");
    for (std::size_t i = 0; i < project.loops.size(); ++i) {
        const std::string where = "Loop " + std::to_string(i + 1);
        text(project.loops[i].id, where + " id");
        text(project.loops[i].name, where + " name");
        text(project.loops[i].fluid, where + " fluid");
    }
    for (std::size_t i = 0; i < project.components.size(); ++i) {
        const Component& c = project.components[i];
        const std::string where = "Component " + std::to_string(i + 1);
        text(c.id, where + " id");
        text(c.name, where + " name");
        text(c.loop_id, where + " loop id");
        check_value(c.properties, where + " property", out);
    }
    for (std::size_t i = 0; i < project.connections.size(); ++i) {
        const Connection& c = project.connections[i];
        const std::string where = "Stream " + std::to_string(i + 1);
        text(c.id, where + " id");
        text(c.name, where + " name");
        text(c.from_component, where + " source");
        text(c.to_component, where + " target");
        check_value(c.constraints, where + " constraint", out);
    }
    check_value(project.metadata, "Metadata", out);
    return out;
}

}  // namespace corvale
