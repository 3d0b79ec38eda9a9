// The packaging self-test's report: key order, the real reference solve, the
// failure paths (wrong property model, failing solve, failing model, a report
// that cannot be written) and the file and line it produces.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/common/release_channel.h"
#include "core/common/update_endpoints.h"
#include "core/diagnostics/packaging_diagnostics.h"
#include "core/diagnostics/self_test_report.h"
#include "core/model/examples.h"
#include "core/properties/approx_water_backend.h"
#include "core/properties/coolprop_backend.h"

namespace corvale::diagnostics {
namespace {

namespace fs = std::filesystem;

// Keys come out in the order the report iterates them, so comparing the vector with an expected
// list checks order as well as presence.
std::vector<std::string> keys_of(const Value& report) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    return keys;
}

// These eight keys head both report layouts below. The list must stay defined above them, because
// with_identity reads it while they are being initialized.
const std::vector<std::string> kIdentityKeys = {
    "version",     "channel", "application_name",          "settings_application_name", "update_manifest_url",
    "application_id", "frozen", "automatic_updates_enabled"};

std::vector<std::string> with_identity(std::vector<std::string> tail) {
    std::vector<std::string> all = kIdentityKeys;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// Layout of a report whose solve was attempted, whether or not it converged: the table below
// expects it for a solve that fails too.
const std::vector<std::string> kSolvedKeys = with_identity(
    {"backend", "reference_case", "solver_success", "state_count", "thermal_efficiency", "ok"});
// Layout when the property model or the reference project throws before there is anything to
// solve, so the backend and result keys are absent.
const std::vector<std::string> kFailedKeys =
    with_identity({"solver_success", "error_type", "ok"});

class TempFolder {
public:
    TempFolder() {
        // The process id keeps test programs running side by side apart, and the counter keeps
        // folders within one process apart: the names end in -0, then -1.
        path_ = fs::temp_directory_path() / ("corvale-diag-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Binary mode keeps the line endings as written. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PackagingReport, ThisBuildSolvesTheReferenceCycleAndListsEveryKeyInOrder) {
    const PackagingSelftestInputs inputs = PackagingSelftestInputs::of_this_build();
    const Value report = packaging_report(inputs);
    // Stops the test on a mismatch, since the lookups below rely on these keys being present.
    ASSERT_EQ(keys_of(report), kSolvedKeys) << report.dump();
    EXPECT_EQ(report["channel"], CHANNEL());
    EXPECT_EQ(report["application_name"], APP_FULL_NAME());
    EXPECT_EQ(report["settings_application_name"], APP_NAME());
    EXPECT_EQ(report["update_manifest_url"], VERSION_MANIFEST_URL());
    EXPECT_EQ(report["application_id"], APP_USER_MODEL_ID());
    EXPECT_EQ(report["automatic_updates_enabled"], AUTOMATIC_UPDATES_ENABLED());
    // A test program runs from the build tree: not the packaged build.
    EXPECT_EQ(report["frozen"], IS_PACKAGED_BUILD());
    // Pins the value itself: the comparison above would also hold if both sides were true.
    EXPECT_FALSE(report["frozen"].get<bool>());
    EXPECT_EQ(report["reference_case"], "T1 ideal Rankine");
    EXPECT_TRUE(report["solver_success"].get<bool>());
    EXPECT_EQ(report["state_count"], 4);
    const double efficiency = report["thermal_efficiency"].get<double>();
    // A band rather than an exact figure, because the solve may run on either of two property
    // backends.
    EXPECT_GT(efficiency, 0.25);
    EXPECT_LT(efficiency, 0.45);
    // ok asks for more than solver_success: with the approximate model the cycle solves, yet the
    // report does not pass.
    if (coolprop_available()) {
        EXPECT_EQ(report["backend"], "CoolPropBackend");
        EXPECT_TRUE(report["ok"].get<bool>());
    } else {
        EXPECT_EQ(report["backend"], "ApproxWaterBackend");
        EXPECT_FALSE(report["ok"].get<bool>());
    }
}

TEST(PackagingReport, FailuresLeaveOkFalse) {
    // Each case alters one part of this build's inputs. An empty backend or error_type means that
    // the key is not compared, not that the report must hold an empty string.
    struct Case {
        const char* name;
        std::function<void(PackagingSelftestInputs&)> change;
        std::vector<std::string> keys;
        std::string backend;      // when the solve completed
        bool solver_success;
        std::string error_type;   // when it did not
    };
    const std::vector<Case> cases = {
        {"approximate water model solves but does not count",
         [](PackagingSelftestInputs& in) {
             in.backend_for = [](const std::string&) { return std::make_shared<ApproxWaterBackend>(); };
         },
         kSolvedKeys, "ApproxWaterBackend", true, ""},
        {"a solve that fails (a stream missing)",
         [](PackagingSelftestInputs& in) {
             in.reference_project = [] {
                 Project p = examples::build_t1_ideal_rankine();
                 // T1 has four streams in a closed loop; with the first removed the cycle is open.
                 // The failure comes back as a result, not an exception, so the solved layout is
                 // kept.
                 p.remove_connection(p.connections.front().id);
                 return p;
             };
         },
         kSolvedKeys, "", false, ""},
        {"no property model for water",
         [](PackagingSelftestInputs& in) {
             // The return type is spelled out because a body that only throws would deduce void,
             // which does not fit a function returning a backend.
             in.backend_for = [](const std::string&) -> FluidBackendPtr {
                 throw InvalidValueError("Unrecognized fluid");
             };
         },
         kFailedKeys, "", false, "InvalidValueError"},
        {"the reference model cannot be built",
         [](PackagingSelftestInputs& in) {
             in.reference_project = []() -> Project { throw LookupError("no such example"); };
         },
         kFailedKeys, "", false, "LookupError"},
        {"the VERSION file is missing",
         [](PackagingSelftestInputs& in) {
             // A missing version does not stop the run: the solve still succeeds, but ok turns
             // false.
             in.version = []() -> std::string { throw FileError("The VERSION file could not be found"); };
         },
         kSolvedKeys, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each case, so one case's change cannot carry over into the next.
        PackagingSelftestInputs inputs = PackagingSelftestInputs::of_this_build();
        c.change(inputs);
        const Value report = packaging_report(inputs);
        EXPECT_FALSE(report["ok"].get<bool>()) << report.dump();
        EXPECT_EQ(report["solver_success"].get<bool>(), c.solver_success);
        // This case skips the layout comparison: it carries an error_type, which kSolvedKeys
        // lacks, although its solve succeeded.
        if (std::string(c.name).find("VERSION") != std::string::npos) {
            EXPECT_TRUE(report["version"].is_null());
            EXPECT_EQ(report["error_type"], "FileError");
            continue;
        }
        EXPECT_EQ(keys_of(report), c.keys) << report.dump();
        if (!c.backend.empty()) {
            EXPECT_EQ(report["backend"], c.backend);
        }
        if (!c.error_type.empty()) {
            EXPECT_EQ(report["error_type"], c.error_type);
        }
    }
}

TEST(PackagingSelftest, WritesTheReportFileAndOneLineWithTheSameContent) {
    TempFolder folder;
    const PackagingSelftestInputs inputs = PackagingSelftestInputs::of_this_build();
    const fs::path path = packaging_report_path(inputs.channel, folder.path());
    EXPECT_EQ(path.filename().string(), "CorvaleStudio-" + CHANNEL() + "-packaging-selftest.json");
    {
        // The inner block closes the stream, so the old text is on disk before the run. The parse
        // below succeeds only if the run replaced that text instead of appending to it.
        std::ofstream older(path);
        older << "an older report";
    }
    std::ostringstream out, err;
    const int code = run_packaging_selftest(inputs, path, out, err);
    const Value report = Value::parse(read_file(path));
    EXPECT_EQ(code, report["ok"].get<bool>() ? 0 : 1);
    // Ties the exit code to the backend as well, so the code and ok cannot both be wrong in the
    // same way unnoticed.
    EXPECT_EQ(code, coolprop_available() ? 0 : 1);
    EXPECT_EQ(err.str(), "");

    const std::string text = read_file(path);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("{\n  \"version\": ", 0), 0u) << text;  // indented by 2 spaces
    const std::string line = out.str();
    // Needed for the next check: on empty output, find gives npos and size() - 1 wraps to the same
    // value, so the comparison would pass.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // exactly one line
    // File and line differ in white space, so they are compared as parsed values.
    EXPECT_EQ(Value::parse(line), report);
    // The same layout as Python's json.dumps: ", " between items, ": " after keys.
    EXPECT_EQ(line.rfind("{\"version\": \"", 0), 0u) << line;
    EXPECT_NE(line.find("\", \"channel\": \""), std::string::npos) << line;
}

TEST(PackagingSelftest, AReportThatCannotBeWrittenIsSaidAndFails) {
    TempFolder folder;
    // A regular file stands where the report's folder should be, so the report cannot be created
    // whatever the user's permissions.
    const fs::path not_a_folder = folder.path() / "plain-file";
    // The temporary stream closes at the end of the statement, so the file exists before the run.
    std::ofstream(not_a_folder) << "x";
    std::ostringstream out, err;
    const int code =
        run_packaging_selftest(PackagingSelftestInputs::of_this_build(), not_a_folder / "report.json", out, err);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.str().find("could not be written"), std::string::npos) << err.str();
    // The line is still printed when the file fails, and it carries the write error in place of a
    // pass.
    const Value line = Value::parse(out.str());
    EXPECT_FALSE(line["ok"].get<bool>());
    EXPECT_EQ(line["error_type"], "FileError");
    EXPECT_EQ(keys_of(line).back(), "ok");
}

TEST(FailureTypeName, NamesTheDynamicClassWithoutNamespace) {
    const CrossLoopConnectionError cross("x");
    // Passing the base reference shows that the name comes from the object's dynamic type, not
    // from the declared type.
    const std::exception& as_base = cross;
    EXPECT_EQ(failure_type_name(as_base), "CrossLoopConnectionError");
    EXPECT_EQ(failure_type_name(std::make_exception_ptr(std::runtime_error("x"))), "runtime_error");
    // A thrown int has no exception class to name, so the fallback is returned.
    EXPECT_EQ(failure_type_name(std::make_exception_ptr(42)), "UnknownError");
}

}  // namespace
}  // namespace corvale::diagnostics
