// Fuzz target: the project reader (JSON text, structural checks, the model
// built from it) and the writer on whatever it accepts. Any failure other
// than the reader's own named failures is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/common/errors.h"
#include "core/model/project.h"
#include "core/model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvale;
    try {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        const Project project = Project::from_dict(parse_json(text));
        (void)project_text(project);  // what was read can be written again
    } catch (const CorvaleError&) {
    }
    return 0;
}
