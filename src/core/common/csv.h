#pragma once
// CSV records as the program writes them (results and sweep exports): fields
// separated by commas, a field quoted only when it holds a comma, a quote or
// a line break (inner quotes doubled), every record ending in CR LF.

#include <string>
#include <vector>

namespace corvale {

// One CSV field. A text that a spreadsheet would run as a formula (it starts
// with =, +, -, @, a tab or CR and is not a number) is written with a leading
// apostrophe, so that spreadsheets show it as text.
std::string csv_field(const std::string& text);

// One record: the fields joined by commas, then CR LF.
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace corvale
