/*
 * Checks that a build can do real work by solving a reference project and comparing the outcome
 * with fixed expectations. The entry point without inputs collects this build's values and a
 * report folder, then hands over to the one that takes inputs. That one builds the report, writes
 * it to disk, prints it and turns its "ok" field into the exit code. Failures of the version, the
 * solve or the writing become fields of the report, so it can still be printed.
 */
#include "core/diagnostics/packaging_diagnostics.h"

#include "core/common/errors.h"
#include "core/common/release_channel.h"
#include "core/common/update_endpoints.h"
#include "core/common/version.h"
#include "core/diagnostics/self_test_report.h"
#include "core/model/examples.h"
#include "core/properties/fluids.h"
#include "core/solver/network_solver.h"

namespace corvale::diagnostics {

PackagingSelftestInputs PackagingSelftestInputs::of_this_build() {
    PackagingSelftestInputs in;
    // The version, the backend and the project are stored as callables, so their failures arise
    // inside the try blocks of packaging_report. The identity values are read here at once.
    in.version = [] { return get_version(); };
    in.channel = CHANNEL();
    in.application_name = APP_FULL_NAME();
    in.settings_application_name = APP_NAME();
    in.update_manifest_url = VERSION_MANIFEST_URL();
    in.application_id = APP_USER_MODEL_ID();
    in.frozen = IS_PACKAGED_BUILD();
    in.automatic_updates_enabled = AUTOMATIC_UPDATES_ENABLED();
    in.backend_for = [](const std::string& fluid) { return get_backend(fluid); };
    in.reference_project = [] { return examples::build_t1_ideal_rankine(); };
    return in;
}

Value packaging_report(const PackagingSelftestInputs& inputs) {
    Value report = Value::object();
    // The version is read first and alone: without it the program would not
    // have started, but a report must still say what went wrong.
    std::string version_failure;
    try {
        report["version"] = inputs.version();
    } catch (...) {
        // The key stays in the report as null, and the failure is held back until the solve has
        // had its turn.
        report["version"] = nullptr;
        version_failure = failure_type_name(std::current_exception());
    }
    report["channel"] = inputs.channel;
    report["application_name"] = inputs.application_name;
    report["settings_application_name"] = inputs.settings_application_name;
    report["update_manifest_url"] = inputs.update_manifest_url;
    report["application_id"] = inputs.application_id;
    report["frozen"] = inputs.frozen;
    report["automatic_updates_enabled"] = inputs.automatic_updates_enabled;

    bool ok = false;
    try {
        FluidBackendPtr backend = inputs.backend_for(REFERENCE_FLUID);
        // A null backend is turned into an exception so that it ends in the same error report as a
        // backend that throws.
        if (!backend) throw InvalidValueError("No property model for Water.");
        const Project project = inputs.reference_project();
        SolverOptions options;
        options.backend = backend;
        NetworkSolver solver(project, nullptr, options);
        const SolveResult result = solver.solve();
        const std::string backend_type = backend_type_name(backend->kind());
        const int state_count = static_cast<int>(result.states.size());
        report["backend"] = backend_type;
        report["reference_case"] = REFERENCE_CASE;
        report["solver_success"] = result.success;
        report["state_count"] = state_count;
        // A missing efficiency is reported as null and does not affect "ok".
        if (const double* efficiency = result.summary.find("thermal_efficiency"))
            report["thermal_efficiency"] = *efficiency;
        else
            report["thermal_efficiency"] = nullptr;
        // A successful solve is not enough: a different number of states or another kind of
        // backend also fails the test.
        ok = result.success && state_count == REFERENCE_STATE_COUNT && backend_type == EXPECTED_BACKEND;
    } catch (...) {
        // The solve may have thrown before or after some of these were set. Clearing them gives a
        // failed solve the same fields wherever it stopped.
        for (const char* key : {"backend", "reference_case", "solver_success", "state_count", "thermal_efficiency"})
            report.erase(key);
        report["solver_success"] = false;
        report["error_type"] = failure_type_name(std::current_exception());
        ok = false;
    }
    if (!version_failure.empty()) {
        // A failure of the solve keeps its place as error_type. If only the version failed,
        // solver_success can still be true while "ok" is false.
        if (!report.contains("error_type")) report["error_type"] = version_failure;
        ok = false;
    }
    report["ok"] = ok;
    return report;
}

// The channel in the name keeps the reports of different channels apart within one folder.
std::filesystem::path packaging_report_path(const std::string& channel, const std::filesystem::path& folder) {
    return folder / ("CorvaleStudio-" + channel + "-packaging-selftest.json");
}

int run_packaging_selftest(const PackagingSelftestInputs& inputs, const std::filesystem::path& report_path,
                           std::ostream& out, std::ostream& err) {
    Value report = packaging_report(inputs);
    try {
        write_report_file(report, report_path);
    } catch (const std::exception& e) {
        err << "Packaging self-test: the report could not be written: " << e.what() << "\n";
        // An earlier error_type is kept, as it names the first failure; the writing failure then
        // shows only on the error stream and in "ok".
        if (!report.contains("error_type")) {
            report.erase("ok");
            report["error_type"] = failure_type_name(e);
        }
        report["ok"] = false;
    }
    print_report_line(report, out);
    // "ok" must hold a boolean here; packaging_report sets it last, and the handler above sets it
    // again after erasing it.
    return report["ok"].get<bool>() ? 0 : 1;
}

int run_packaging_selftest(std::ostream& out, std::ostream& err) {
    const PackagingSelftestInputs inputs = PackagingSelftestInputs::of_this_build();
    std::filesystem::path folder;
    try {
        // Only the folder look-up is guarded here. If it fails, the self-test still runs and its
        // report is printed, but the result is 1 even when the solve succeeded.
        folder = private_report_folder();
    } catch (const std::exception& e) {
        // Nothing is written, and the report says why.
        Value report = packaging_report(inputs);
        err << "Packaging self-test: the report could not be written: " << e.what() << "\n";
        if (!report.contains("error_type")) {
            report.erase("ok");
            report["error_type"] = failure_type_name(e);
        }
        report["ok"] = false;
        print_report_line(report, out);
        return 1;
    }
    return run_packaging_selftest(inputs, packaging_report_path(inputs.channel, folder), out, err);
}

}  // namespace corvale::diagnostics
