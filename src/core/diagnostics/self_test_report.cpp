#include "core/diagnostics/self_test_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "core/model/project_file.h"

namespace corvale::diagnostics {

std::string failure_type_name(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    // "corvale::InvalidValueError" -> "InvalidValueError"; template arguments
    // never appear in the failure types raised here.
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

std::string failure_type_name(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_type_name(e);
    } catch (...) {
    }
    return "UnknownError";
}

std::filesystem::path temporary_folder() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

void write_report_file(const Value& report, const std::filesystem::path& path) {
    write_file_atomically(path, dump_json(report));
}

void print_report_line(const Value& report, std::ostream& out) {
    out << dump_json_line(report) << '\n';
    out.flush();
}

}  // namespace corvale::diagnostics
