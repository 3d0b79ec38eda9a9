/*
 * Turns an unsuccessful solve result into the text a user reads. The status text picks an entry
 * from a fixed table, giving code, cause and action; a status without an entry gets a general text
 * under DEFAULT_CODE. The solver's issues and the advice follow, each as a section left out when
 * it is empty. Everything is gathered as a list of lines first and joined at the end.
 */
#include "ui/shell/error_messages.h"

#include <array>
#include <vector>

namespace corvale::shell {
namespace {

// Holds bare pointers to string literals, so the table can be constexpr. `status` is the lookup
// key and is never printed.
struct Explanation {
    const char* status;
    const char* code;
    const char* what;
    const char* cause;
    const char* action;
};

// Each status must match what to_text() gives for it, letter for letter; a changed wording there
// silently falls back to the general text.
constexpr std::array<Explanation, 5> EXPLANATIONS{{
    {"Invalid input", "BM-SOLVE-005", "A supplied engineering value is invalid.",
     "A component or stream value is outside its supported physical range, non-finite, or not numeric.",
     "Select the named component or stream, correct the value in Properties, apply it, and solve again."},
    {"Incomplete topology", "BM-SOLVE-001", "One or more required ports are not connected.",
     "A component has an inlet or outlet with nothing wired to it.",
     "Connect every required inlet and outlet, then solve again."},
    {"Underconstrained", "BM-SOLVE-002",
     "The model does not have enough independent equations to determine a unique solution.",
     "One or more component outlet states are not fully constrained by the current boundary conditions and "
     "component settings.",
     "Add an independent, physically justified boundary condition, state constraint, or component setting, then "
     "solve again."},
    {"Overconstrained / inconsistent", "BM-SOLVE-003",
     "The equations are fully ranked but cannot be satisfied simultaneously.",
     "Two or more specified pressures, temperatures, duties, mass flows, or component settings conflict with each "
     "other.",
     "Review the component and state constraints for a contradiction, remove or revise one of them, then solve "
     "again."},
    {"Solver error", "BM-SOLVE-004", "The numerical solver failed before producing a result.",
     "The starting guess or bounds may be incompatible with this model's fluid or topology.",
     "Check the component settings for physically implausible values, then solve again. If this persists, see the "
     "technical detail below."},
}};

}  // namespace

std::string format_solve_failure(const SolveResult& result) {
    const std::string status = to_text(result.status);
    std::vector<std::string> lines;
    const Explanation* found = nullptr;
    // The statuses in the table differ, so at most one entry matches and the missing break changes
    // nothing.
    for (const Explanation& e : EXPLANATIONS)
        if (status == e.status) found = &e;
    if (found != nullptr) {
        lines = {found->code, found->what, std::string("Likely cause: ") + found->cause,
                 std::string("Action: ") + found->action};
    } else {
        // The unknown status is quoted, since no table text describes it.
        lines = {DEFAULT_CODE, "The model did not solve (status: " + status + ").",
                 "Likely cause: Not otherwise classified.", "Action: Review the technical detail below."};
    }
    lines.emplace_back("No project data was changed.");
    if (!result.issues.empty()) {
        // An empty line that separates the section from the text above.
        lines.emplace_back();
        lines.emplace_back("Technical detail:");
        for (const std::string& issue : result.issues) lines.push_back("- " + issue);
    }
    if (!result.advice.empty()) {
        lines.emplace_back();
        lines.emplace_back("Advice:");
        for (const AdviceItem& item : result.advice) {
            lines.push_back("- " + item.text);
            for (const Suggestion& s : item.suggestions) lines.push_back("  Suggestion: " + s.text);
        }
    }
    std::string text;
    // The line feed goes before each line but the first, so three lines get two and none trails.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace corvale::shell
