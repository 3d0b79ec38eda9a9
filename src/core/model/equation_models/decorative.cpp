// Decorative kinds take no part in the physics: the solver drops them before
// counting equations. A kind the catalogue lacks gets this model too, and
// passes its inlet state through.
#include "core/model/equation_models/model_support.h"

namespace corvale::equation_models {
namespace {

class Decorative final : public EquationModel {
public:
    std::string_view name() const override { return "Decorative"; }

    std::vector<RowSpec> rows(const Value&) const override {
        return single_stream_rows("pressure drop", "", "energy balance", "");
    }

    void equations(const ComponentView& v, RowWriter& w) const override {
        const SingleStream s = single_stream(v);
        put_single_stream(w, s, s.Po - (s.Pi - 0.0), p_scale(s.Pi), s.hi);
    }

    void propagate(const GuessView& v) const override {
        std::optional<SingleGuess> s = single_guess(v);
        if (!s) return;
        s->ho = s->hi;
        finish_single_guess(v, *s);
    }

    bool decorative() const override { return true; }
};

}  // namespace

const EquationModel& decorative() {
    static const Decorative model;
    return model;
}

}  // namespace corvale::equation_models
