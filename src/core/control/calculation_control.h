#pragma once
// Cooperative cancellation and progress reporting for long calculations
// (solves, sweeps). Pure C++; the GUI forwards progress to its own thread.
//
// Threads: `cancel()` may be called from any thread at any time; every other
// member is used on the calculation thread only. The cancellation flag is the
// only datum shared between threads.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/common/errors.h"

namespace corvale {

// One progress report. Optional fields are absent unless the reporter gives
// them: a solver gives `evaluations`, a sweep gives `completed` and `total`.
struct CalculationProgress {
    std::string phase;                 // "Checking model", "Solving", "Sweep", ...
    std::optional<long> completed;     // units of work done (sweep points)
    std::optional<long> total;         // units of work in all
    std::optional<long> evaluations;   // residual evaluations so far (solver)

    bool operator==(const CalculationProgress&) const = default;
};

// Receives progress on the calculation thread. It must not block; a receiver
// that touches a user interface hands the record over by a queued delivery.
using ProgressReceiver = std::function<void(const CalculationProgress&)>;

// Named options of `CalculationControl::report`.
struct ProgressCounts {
    std::optional<long> completed{};
    std::optional<long> total{};
    std::optional<long> evaluations{};
};

// A one-use token for one calculation: the flag goes from clear to set at most
// once and is never reset. Not copyable (the owner and the calculation share
// one instance by reference or pointer).
class CalculationControl final {
public:
    explicit CalculationControl(ProgressReceiver receiver = {}) : receiver_(std::move(receiver)) {}
    // A control that also counts as cancelled once `parent` is (the parent
    // must outlive it), for work split off a larger calculation: cancelling
    // the child stops only the child's part. Without a receiver, `report`
    // only checks the flags, so several threads may share such a control.
    explicit CalculationControl(const CalculationControl* parent, ProgressReceiver receiver = {})
        : parent_(parent), receiver_(std::move(receiver)) {}
    CalculationControl(const CalculationControl&) = delete;
    CalculationControl& operator=(const CalculationControl&) = delete;

    // True once `cancel` has been called (from any thread), on this control or
    // on its parent.
    bool cancelled() const noexcept {
        return cancelled_.load(std::memory_order_acquire) || (parent_ && parent_->cancelled());
    }

    // Requests cancellation. Any thread, any number of times.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }

    // Throws CalculationCancelled when cancellation was requested.
    void check_cancelled() const;

    // Checks the flag, hands a CalculationProgress to the receiver (if any), and
    // checks the flag again so that a cancel requested while the receiver ran is
    // noticed at once. A failure raised by the receiver propagates unchanged.
    void report(const std::string& phase, const ProgressCounts& counts = {});

    bool has_receiver() const noexcept { return static_cast<bool>(receiver_); }

private:
    std::atomic<bool> cancelled_{false};
    const CalculationControl* parent_ = nullptr;
    ProgressReceiver receiver_;
};

}  // namespace corvale
