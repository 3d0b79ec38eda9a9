#pragma once
// Advice records that travel with a SolveResult: what an unsuccessful solve
// leaves free or finds contradictory (AdviceItem), the edits that were tried
// to repair it, and the physics warnings of a successful one.
//
// An AdviceItem is built from the final Jacobian and residuals of one loop
// (see advisor.h). Its `candidates` are unverified edits proposed by the
// diagnosis; `suggest_fixes` applies each to a copy of the project, solves
// the copy, and keeps in `suggestions` only those that make the item go
// away, recording every attempt in `tried`.

#include <optional>
#include <string>
#include <vector>

#include "core/model/value.h"

namespace corvale {

class Project;

// One change to a project input. Target ids are the model's ids.
struct ModelEdit {
    enum class Target { ComponentProperty, StreamConstraint, LoopMassFlow };
    Target target = Target::ComponentProperty;
    std::string id;              // component, connection or loop id
    std::string key;             // property or constraint key ("P_out_kPa", "P_kPa"); unused for LoopMassFlow
    std::optional<Value> value;  // absent: remove the constraint key
};

// A repair the user can make: one sentence and the edits that carry it out.
struct Suggestion {
    std::string text;  // "Set a pressure constraint P_kPa = 101.3 kPa on State 1."
    std::vector<ModelEdit> edits;
};

// One tried repair and what solving the edited copy gave.
struct FixAttempt {
    Suggestion fix;
    std::string outcome;    // status text of the copy's solve ("Fully constrained", ...)
    bool resolves = false;  // the edited model solves ("Fully constrained")
    // The edit alone leaves the model short of inputs, but it solves together
    // with one such edit for each other item of the loop (all then offered).
    bool resolves_together = false;
};

struct AdviceItem {
    enum class Kind {
        FreePressure,  // a pressure level no component or stream sets
        FreeEnthalpy,  // an enthalpy level (temperature) no component or stream sets
        FreeMassFlow,  // a mass-flow level nothing sets
        FreeOther,     // freedom that could not be traced to a stream quantity
        Conflict,      // inputs that cannot hold together
    };
    Kind kind = Kind::FreeOther;
    std::string loop_id;
    std::string loop_name;
    std::string text;                  // one or two sentences for the user
    std::vector<std::string> streams;  // connection ids left free (Free*) or touched by the conflict
    std::vector<std::string> stream_names;
    std::vector<std::string> inputs;     // Conflict: the conflicting inputs as the user sees them
    std::vector<std::string> equations;  // Conflict: the balances that link them
    std::vector<std::string> input_keys;  // Conflict: "constraint:{connection id}:{key}" / "component:{id}:{key}"
    std::vector<Suggestion> candidates;   // proposed, not yet verified
    std::vector<Suggestion> suggestions;  // verified: with it the model solves (alone or with its companions)
    std::vector<FixAttempt> tried;        // every attempt, in order
};

// Short machine name of a kind ("free_pressure", "conflict", ...).
const char* to_text(AdviceItem::Kind kind);

// A physically doubtful figure of a successful solve.
struct PhysicsWarning {
    std::string check;  // "entropy", "direction", "temperature_cross", "roughness", "flow_at_bound"
    std::string component_id;
    std::string component_name;
    std::string loop_name;
    std::string text;  // names the component, the figures and the likely wrong input
};

// Machine names of an edit, for the advice's data form: the target
// ("component", "stream", "loop") and the action ("set", "remove").
const char* target_text(ModelEdit::Target target);
const char* action_text(const ModelEdit& edit);

// Applies the edits to `project` in order. LookupError for an unknown id.
void apply_edits(Project& project, const std::vector<ModelEdit>& edits);

}  // namespace corvale
