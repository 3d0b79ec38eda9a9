#include "core/model/input_checks.h"

#include "core/common/errors.h"

namespace corvale {

double checked_number(const std::string&, const std::string&) { throw InvalidValueError("not implemented yet"); }
std::set<std::string> inactive_component_fields(const std::string&, const Value&) { return {}; }
void validate_component_inputs(const Component&, const ComponentSpec&) {}

}  // namespace corvale
