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
#include <string_view>

#include "core/model/value.h"

namespace corvale::diagnostics {

// The unqualified class name of a failure ("InvalidValueError", "FileError",
// "runtime_error"); "UnknownError" for something that is not a std::exception.
std::string failure_type_name(const std::exception& failure);
std::string failure_type_name(std::exception_ptr failure);

// The system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path temporary_folder();

// The folder the self-tests write their reports into, made private to the
// user who runs them: "CorvaleStudio-selftest-<user id>" in `parent` (the
// temporary folder by default; "CorvaleStudio-selftest" on Windows, whose
// temporary folder is the user's own), created with mode 0700. Nobody else
// can plant a file or a link in it, and one user's run never meets another
// user's files. An existing entry of that name is used only when it is a
// folder (not a link) owned by this user and closed to everyone else;
// otherwise FileError says why and nothing is written.
std::filesystem::path private_report_folder(const std::filesystem::path& parent = temporary_folder());
// A folder `name` inside a private folder, with the same checks.
std::filesystem::path private_subfolder(const std::filesystem::path& parent, const std::string& name);

// Writes `report` as JSON indented by 2 spaces, UTF-8 with non-ASCII
// characters escaped, replacing an older file in one step. Throws FileError.
void write_report_file(const Value& report, const std::filesystem::path& path);
// Writes bytes to a file of a private folder in one step; a symbolic link
// at `path` is refused (FileError), never followed.
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

// The report as one line of JSON (non-ASCII escaped) and a line break.
void print_report_line(const Value& report, std::ostream& out);

}  // namespace corvale::diagnostics
