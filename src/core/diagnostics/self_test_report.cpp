/*
 * Names caught failures for a report and writes the report to disk or to a stream. The folder
 * should come from private_report_folder or private_subfolder, which both run
 * ensure_private_folder, before a path inside it goes to write_report_file or write_private_file.
 * That order matters because the write step checks only the last entry of the path and relies on
 * the folder being closed to other users. Folder and link problems are raised as FileError.
 */
#include "core/diagnostics/self_test_report.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "core/common/errors.h"
#include "core/model/project_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvale::diagnostics {

// typeid on a reference to a polymorphic class gives the dynamic type, so a FileError passed as
// std::exception is still named "FileError".
std::string failure_type_name(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    // __cxa_demangle returns malloc memory, hence std::free as the deleter. On failure the mangled
    // name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    // "corvale::InvalidValueError" -> "InvalidValueError"; template arguments
    // never appear in the failure types raised here.
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// Rethrowing is how the stored object is reached. A null pointer skips the throw and ends at
// "UnknownError", as a non-std exception does.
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

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Makes `dir` (mode 0700) unless it exists, then checks that it is a real
// folder of this user's that nobody else can enter.
void ensure_private_folder(const std::filesystem::path& dir) {
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw FileError("Cannot create the folder " + quoted(dir) + ": " + ec.message() + ".");
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ec)) || !std::filesystem::is_directory(dir, ec))
        throw FileError(quoted(dir) + " is not a folder of this user's own; the self-test writes nothing there.");
#else
    // EEXIST is not a failure here: an existing entry goes on to the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError("Cannot create the folder " + quoted(dir) + ": " + std::strerror(errno) + ".");
    struct stat info {};
    // lstat describes the entry itself; stat would follow a link and hide it from the S_ISLNK
    // test.
    if (::lstat(dir.c_str(), &info) != 0)
        throw FileError("Cannot read the folder " + quoted(dir) + ": " + std::strerror(errno) + ".");
    const std::string refusal = "; the self-test writes nothing there. Remove it, or set TMPDIR to a folder of your own.";
    if (S_ISLNK(info.st_mode)) throw FileError(quoted(dir) + " is a symbolic link, not a folder of this user's own" + refusal);
    if (!S_ISDIR(info.st_mode)) throw FileError(quoted(dir) + " is not a folder" + refusal);
    if (info.st_uid != ::geteuid()) throw FileError(quoted(dir) + " belongs to another user" + refusal);
    // 077 covers the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves 0 and
    // passes.
    if ((info.st_mode & 077) != 0) throw FileError(quoted(dir) + " is open to other users" + refusal);
#endif
}

// A missing path is not a link, so a first write goes through.
void refuse_link(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        throw FileError(quoted(path) + " is a symbolic link; the self-test does not follow it, so nothing was written.");
}

}  // namespace

std::filesystem::path private_report_folder(const std::filesystem::path& parent) {
#ifdef _WIN32
    const std::filesystem::path dir = parent / "CorvaleStudio-selftest";
#else
    // The id is the effective one, matching the owner check in ensure_private_folder.
    const std::filesystem::path dir = parent / ("CorvaleStudio-selftest-" + std::to_string(::geteuid()));
#endif
    ensure_private_folder(dir);
    return dir;
}

std::filesystem::path private_subfolder(const std::filesystem::path& parent, const std::string& name) {
    const std::filesystem::path dir = parent / name;
    ensure_private_folder(dir);
    return dir;
}

void write_report_file(const Value& report, const std::filesystem::path& path) {
    write_private_file(path, dump_json(report));
}

void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    refuse_link(path);
    write_file_atomically(path, bytes);
}

void print_report_line(const Value& report, std::ostream& out) {
    out << dump_json_line(report) << '\n';
    out.flush();
}

}  // namespace corvale::diagnostics
