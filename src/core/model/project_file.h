#pragma once
// Project files: JSON text, schema version 2, extension ".crvl".
//
// Layout written by Project::to_dict (keys in this order): schema_version,
// app_version, title, notes, loops, active_loop_id, components, connections,
// metadata. Reading (Project::from_dict) accepts older files: no
// schema_version means 2, no/empty `loops` means one migrated loop with the
// top-level `fluid`, missing metadata means {"version": "1.0"}. Unknown keys
// of loops, components, connections and the top level are dropped; keys
// inside properties, constraints and metadata are kept.
//
// Reading runs the structural checks in a fixed order and fails with the
// first one's InvalidValueError message; a newer schema fails with
// SchemaVersionError. Malformed text, wrong container types and missing
// required keys fail with InvalidValueError naming the problem; files that
// cannot be read fail with FileError.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/value.h"

namespace corvale {

class Project;

inline constexpr int SCHEMA_VERSION = 2;
inline constexpr const char* PROJECT_EXTENSION = ".crvl";
inline const std::vector<std::string> LEGACY_EXTENSIONS = {".bmoor.json", ".bmoor", ".json"};

// Limits of the reader; larger or deeper input is refused with a message.
inline constexpr std::size_t MAX_PROJECT_FILE_BYTES = 64u * 1024u * 1024u;
inline constexpr int MAX_JSON_DEPTH = 256;
// Longest loop, component or stream name a file may hold, in bytes of UTF-8.
inline constexpr std::size_t MAX_NAME_LENGTH = 1000;

// `path` unchanged when its lower-cased form ends with ".crvl" or a legacy
// extension, else with ".crvl" appended ("plant.txt" -> "plant.txt.crvl").
std::filesystem::path ensure_project_extension(const std::filesystem::path& path);

// The exact text form of a project file: 2-space indentation, one member or
// element per line, "," at line ends and ": " between key and value, {} and
// [] for empty containers, reals in shortest round-trip form with ".0" or an
// exponent, NaN/Infinity/-Infinity tokens, non-ASCII as \u escapes
// (surrogate pairs beyond the BMP), no final line break. Line ends are "\n"
// (CR LF on Windows). Throws InvalidValueError for a text that is not UTF-8.
std::string dump_json(const Value& value);

// The same values on one line, items separated by ", " and keys by ": "
// ({"a": 1, "b": [true, null]}).
std::string dump_json_line(const Value& value);

// Parses JSON text with the rules of the project reader: standard JSON plus
// the NaN, Infinity and -Infinity tokens; duplicate keys keep the last value
// at the first position; strict UTF-8 with no byte-order mark; at most
// MAX_JSON_DEPTH nested containers. InvalidValueError with line and column
// on any fault.
Value parse_json(std::string_view text);

// The serialized form of a project (dump_json of to_dict), e.g. for
// comparing a snapshot with the live model.
std::string project_text(const Project& project);

// Writes `text` to `path` atomically: an exclusive owner-only temporary file
// ".corvale_save_<name>.<random>.tmp" in the target directory (created when
// missing) is written, flushed to disk and renamed over the target. A
// symbolic link is followed and the file it names is replaced in its own
// folder; a target that exists and is not a regular file (folder, FIFO,
// device, socket) is refused before anything is written. Temporary files that
// earlier, interrupted writes to the same target left behind are removed
// first (only those no live writer holds locked, so processes writing one
// target at the same time all succeed and the last rename wins). As an
// editor does, a file the user may not write (no write permission bit at all,
// or not writable for this user, or another user's file for anyone but the
// superuser) is refused, although the folder would allow the rename. The
// saved file keeps the mode, owner and group of the file it replaces (a new
// file gets 0666 less the umask). On failure the temporary file is removed,
// the target keeps its old content and FileError names the target.
void write_file_atomically(const std::filesystem::path& path, std::string_view text);

// The file a write to `path` would replace (symbolic links followed), or
// FileError when that file exists and is not a regular file or may not be
// written (see above). Lets a command
// refuse a destination before it does any long work.
std::filesystem::path resolve_write_target(const std::filesystem::path& path);

// Reads a whole file (at most MAX_PROJECT_FILE_BYTES); FileError when it is
// missing, a directory, unreadable or too large.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace corvale
