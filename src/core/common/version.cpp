/*
 * Finds the VERSION file by walking up from the directory of the running executable and reads the
 * version text from it. The same directory decides whether the program is an installed copy, but
 * that test looks at one fixed layout and does not walk. Nothing is cached, so each call goes to
 * the disk again.
 */
#include "core/common/version.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/common/errors.h"

namespace corvale {
namespace fs = std::filesystem;

namespace {

fs::path executable_dir() {
    std::error_code ec;
    // /proc/self/exe is a Linux link to the running program; where it cannot be read, the current
    // working directory stands in.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

}  // namespace

fs::path version_file_path() {
    fs::path dir = executable_dir();
    while (true) {
        for (const fs::path& candidate : {dir / "VERSION", dir / "share" / "corvale" / "VERSION"}) {
            // With an error code, a candidate that cannot be examined counts as absent and the
            // walk goes on instead of throwing.
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
        // The parent of "/" is "/" itself, so without the comparison the loop would never end at
        // the root.
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    throw FileError("The VERSION file could not be found next to the program (looked upwards from " +
                    executable_dir().string() + ").");
}

std::optional<fs::path> installed_prefix() {
    const fs::path dir = executable_dir();
    if (dir.filename() != "bin") return std::nullopt;
    const fs::path prefix = dir.parent_path();
    std::error_code ec;
    if (!fs::is_regular_file(prefix / "share" / "corvale" / "VERSION", ec)) return std::nullopt;
    return prefix;
}

std::string get_version() {
    const fs::path path = version_file_path();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("The VERSION file " + path.string() + " could not be read.");
    std::ostringstream text;
    text << in.rdbuf();
    return trimmed(text.str());
}

}  // namespace corvale
