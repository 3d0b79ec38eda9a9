#include "output.h"

#include <cstdio>
#include <iostream>

#include "core/common/errors.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

namespace corvale::cli {

void check_output(const std::string& path) {
    if (!is_stdout(path)) resolve_write_target(path);
}

void write_output(const std::string& path, std::string_view data) {
    if (!is_stdout(path)) {
        write_file_atomically(path, data);
        return;
    }
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    std::cout.flush();
    if (!std::cout) throw FileError("Cannot write to standard output.");
}

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::optional<std::string> unencodable_text_message(const Project& project) {
    const auto bad = unencodable_texts(project);
    if (bad.empty()) return std::nullopt;
    return bad.front() + " is not valid text (it cannot be written as UTF-8, e.g. a lone \\ud800 escape); correct "
                         "it in the project file.";
}

}  // namespace corvale::cli
