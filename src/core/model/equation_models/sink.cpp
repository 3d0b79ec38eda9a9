// Sink: an open-system outlet that accepts the incoming state (no equations).
#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

class Sink final : public EquationModel {
public:
    std::string_view name() const override { return "Sink"; }
    std::vector<RowSpec> rows(const Value&) const override { return {}; }
    void equations(const ComponentView&, RowWriter&) const override {}
    bool boundary() const override { return true; }
};

}  // namespace

const EquationModel& sink() {
    static const Sink model;
    return model;
}

}  // namespace corvale::equation_models
