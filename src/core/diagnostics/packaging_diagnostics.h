#pragma once
// The packaging self-test (`corvale-studio --packaging-selftest`): proves,
// from the installed program itself, that the build carries the expected
// identity and that the real property library and the solver work.
//
// The report, keys in this order:
//   "version", "channel", "application_name", "settings_application_name",
//   "update_manifest_url", "application_id", "frozen",
//   "automatic_updates_enabled",
//   then after a completed solve "backend", "reference_case",
//   "solver_success", "state_count", "thermal_efficiency" (null when the
//   summary has none),
//   or instead, after a failure, "solver_success" false and "error_type"
//   (the failure's class name),
//   and last "ok": the solve succeeded with exactly 4 states on the
//   "CoolPropBackend" (the approximate water model does not count).
//
// The file is "CorvaleStudio-<channel>-packaging-selftest.json" in the
// temporary folder. No network, no user data, no Qt.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "core/model/project.h"
#include "core/model/value.h"
#include "core/properties/fluid_backend.h"

namespace corvale::diagnostics {

inline constexpr const char* REFERENCE_CASE = "T1 ideal Rankine";
inline constexpr const char* REFERENCE_FLUID = "Water";
inline constexpr const char* EXPECTED_BACKEND = "CoolPropBackend";
inline constexpr int REFERENCE_STATE_COUNT = 4;

// What the report is built from. The defaults are this build's own: its
// VERSION, release identity and manifest address, get_backend and the T1
// example. Tests replace pieces to reach the failure paths.
struct PackagingSelftestInputs {
    std::function<std::string()> version;
    std::string channel;
    std::string application_name;
    std::string settings_application_name;
    std::string update_manifest_url;
    std::string application_id;
    bool frozen = false;
    bool automatic_updates_enabled = true;
    std::function<FluidBackendPtr(const std::string&)> backend_for;
    std::function<Project()> reference_project;

    static PackagingSelftestInputs of_this_build();
};

// The report (never throws: a failure of the reference solve is recorded).
Value packaging_report(const PackagingSelftestInputs& inputs);

// "CorvaleStudio-<channel>-packaging-selftest.json" in `folder`.
std::filesystem::path packaging_report_path(const std::string& channel, const std::filesystem::path& folder);

// The whole self-test: builds the report, writes it to `report_path`, prints
// it on `out` as one line and returns the exit code (0 when "ok"). A report
// that cannot be written is said on `err` and gives 1; the line on `out` then
// carries "ok" false and "error_type".
int run_packaging_selftest(const PackagingSelftestInputs& inputs, const std::filesystem::path& report_path,
                           std::ostream& out, std::ostream& err);

// This build's self-test with its report in the temporary folder.
int run_packaging_selftest(std::ostream& out, std::ostream& err);

}  // namespace corvale::diagnostics
