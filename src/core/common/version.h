#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace corvale {

// The program version, MAJOR.MINOR.PATCH, read from the VERSION file on every
// call (surrounding whitespace removed). The file is looked up from the
// running executable: walking up from its directory, the first `VERSION` or
// `share/corvale/VERSION` found wins, which covers both the build tree and an
// installed tree. Throws FileError when no such file can be read.
std::string get_version();

// Where get_version reads from; throws FileError when nothing is found.
std::filesystem::path version_file_path();

// The installation prefix when the running program is an installed copy:
// its executable sits in `<prefix>/bin` and `<prefix>/share/corvale/VERSION`
// exists (what `cmake --install` and the Debian package lay out). Empty for a
// program run from a build tree, whose VERSION is the source tree's.
std::optional<std::filesystem::path> installed_prefix();

}  // namespace corvale
