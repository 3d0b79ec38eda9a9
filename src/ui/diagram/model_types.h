#pragma once
// The project-model types the diagram layer works on, and small catalogue
// helpers for it.

#include <string>
#include <utility>

#include "core/model/catalogue.h"
#include "core/model/project.h"
#include "ui/routing/router.h"

namespace corvale::diagram {
using corvale::Component;
using corvale::Connection;
using corvale::Project;

// (inlets, outlets) of a kind; (0, 0) for a kind the catalogue lacks.
inline std::pair<int, int> kind_port_counts(const std::string& kind) {
    const ComponentSpec* spec = COMPONENT_SPECS.find(kind);
    return spec != nullptr ? std::pair{spec->inputs, spec->outputs} : std::pair{0, 0};
}
}  // namespace corvale::diagram
