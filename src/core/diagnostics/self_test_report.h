#pragma once
// Shared pieces of the command-line self-tests (`--packaging-selftest`,
// `--theme-selftest`): the type name a report records for a failure, where the
// reports go and how they are written.
//
// No Qt dependence.

#include <exception>
#include <filesystem>
#include <ostream>
#include <string>

#include "core/model/value.h"

namespace corvale::diagnostics {

// The unqualified class name of a failure ("InvalidValueError", "FileError",
// "runtime_error"); "UnknownError" for something that is not a std::exception.
std::string failure_type_name(const std::exception& failure);
std::string failure_type_name(std::exception_ptr failure);

// The system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temporary_folder();

// Writes `report` as JSON indented by 2 spaces, UTF-8 with non-ASCII
// characters escaped, replacing an older file in one step. Throws FileError.
void write_report_file(const Value& report, const std::filesystem::path& path);

// The report as one line of JSON (non-ASCII escaped) and a line break.
void print_report_line(const Value& report, std::ostream& out);

}  // namespace corvale::diagnostics
