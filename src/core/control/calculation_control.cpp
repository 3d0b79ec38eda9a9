/*
 * Cancellation reaches a calculation as an exception thrown from these calls, so code between them
 * runs on undisturbed until the next one.
 */
#include "core/control/calculation_control.h"

namespace corvale {

void CalculationControl::check_cancelled() const {
    if (cancelled()) throw CalculationCancelled();
}

void CalculationControl::report(const std::string& phase, const ProgressCounts& counts) {
    check_cancelled();
    if (receiver_) receiver_(CalculationProgress{phase, counts.completed, counts.total, counts.evaluations});
    check_cancelled();
}

}  // namespace corvale
