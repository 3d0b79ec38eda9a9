/*
 * Converts stored JSON values one way for display-like input checks, where each type has a text
 * form, and another way for code that accepts nothing but a number.
 */
#include "core/model/value.h"

#include "core/common/errors.h"
#include "core/common/pyfloat.h"

namespace corvale {

std::string input_text(const Value& value) {
    switch (value.type()) {
        case Value::value_t::number_float: return format_real(value.get<double>());
        case Value::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        case Value::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case Value::value_t::string: return value.get<std::string>();
        case Value::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case Value::value_t::null: return "None";
        default: return value.dump();
    }
}

double as_real(const Value& value, const std::string& what) {
    // Stricter than to_real: booleans and numeric texts such as "500" throw here too.
    if (!value.is_number()) throw InvalidValueError(what + " must be a number.");
    return value.get<double>();
}

}  // namespace corvale
