#pragma once
// Comma-separated text in the form that Python's csv module writes with its
// default dialect: fields joined by commas; a field holding a comma, a double
// quote, a carriage return or a line feed is enclosed in double quotes with
// every inner quote doubled; every record ends with CR LF.

#include <string>
#include <vector>

namespace corvale {

// One field, quoted only when it has to be.
std::string csv_field(const std::string& text);

// One whole record including its CR LF ending. A record made of a single
// empty field is written as `""` so that it still reads back as one field.
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace corvale
