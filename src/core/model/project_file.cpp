#include "core/model/project_file.h"

#include "core/common/errors.h"
#include "core/model/project.h"

namespace corvale {

Value Loop::to_dict() const { throw InvalidValueError("not implemented yet"); }
Loop Loop::from_dict(const Value&) { throw InvalidValueError("not implemented yet"); }
Value Component::to_dict() const { throw InvalidValueError("not implemented yet"); }
Component Component::from_dict(const Value&) { throw InvalidValueError("not implemented yet"); }
Value Connection::to_dict() const { throw InvalidValueError("not implemented yet"); }
Connection Connection::from_dict(const Value&) { throw InvalidValueError("not implemented yet"); }
Value Project::to_dict() const { throw InvalidValueError("not implemented yet"); }
Project Project::from_dict(const Value&) { throw InvalidValueError("not implemented yet"); }
void Project::save(const std::filesystem::path&) const { throw FileError("not implemented yet"); }
Project Project::load(const std::filesystem::path&) { throw FileError("not implemented yet"); }
std::filesystem::path ensure_project_extension(const std::filesystem::path& p) { return p; }
std::string dump_json(const Value&) { throw InvalidValueError("not implemented yet"); }
Value parse_json(std::string_view) { throw InvalidValueError("not implemented yet"); }
std::string project_text(const Project&) { throw InvalidValueError("not implemented yet"); }
void write_file_atomically(const std::filesystem::path&, std::string_view) { throw FileError("not implemented yet"); }
std::string read_text_file(const std::filesystem::path&) { throw FileError("not implemented yet"); }

}  // namespace corvale
