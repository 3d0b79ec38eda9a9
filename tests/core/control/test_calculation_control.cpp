/*
 * Fixes how a running calculation is stopped and how it reports progress through one shared
 * control object. cancel() sets a flag that stays set, and check_cancelled() turns it into a
 * CalculationCancelled exception in the code doing the work. report() checks the flag, calls the
 * receiver if there is one, and checks again, so a receiver can stop the very calculation that is
 * reporting to it. The flag may be set from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/common/errors.h"
#include "core/control/calculation_control.h"

namespace corvale {
namespace {

TEST(CalculationControl, FreshControlNeitherCancelsNorFails) {
    CalculationControl control;
    EXPECT_FALSE(control.cancelled());
    EXPECT_NO_THROW(control.check_cancelled());
    EXPECT_NO_THROW(control.report("Solving"));  // no receiver: only checks the flag
}

TEST(CalculationControl, CancelStaysSetAndFailsEveryCheck) {
    CalculationControl control;
    control.cancel();
    control.cancel();  // idempotent
    EXPECT_TRUE(control.cancelled());
    for (int i = 0; i < 3; ++i) EXPECT_THROW(control.check_cancelled(), CalculationCancelled);
    EXPECT_THROW(control.report("Solving"), CalculationCancelled);
}

TEST(CalculationControl, ReportPassesEveryFieldToTheReceiver) {
    std::vector<CalculationProgress> seen;
    CalculationControl control([&](const CalculationProgress& p) { seen.push_back(p); });
    // Fields left out of the braces stay nullopt. An explicit 0 is a present value and must arrive
    // as 0, not as "no count".
    control.report("Checking model", {.evaluations = 0});
    control.report("Sweep", {.completed = 2, .total = 5});
    control.report("Initial guess");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (CalculationProgress{"Checking model", std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(seen[1], (CalculationProgress{"Sweep", 2, 5, std::nullopt}));
    EXPECT_EQ(seen[2].phase, "Initial guess");
    // Tests whether the optionals hold anything, not their numbers, so a stray 0 would fail as
    // well.
    EXPECT_FALSE(seen[2].completed || seen[2].total || seen[2].evaluations);
}

// The first check comes before the receiver is called, so no progress is shown for work that has
// already been cancelled.
TEST(CalculationControl, CancelledReportNeverReachesTheReceiver) {
    int calls = 0;
    CalculationControl control([&](const CalculationProgress&) { ++calls; });
    control.cancel();
    EXPECT_THROW(control.report("Solving"), CalculationCancelled);
    EXPECT_EQ(calls, 0);
}

TEST(CalculationControl, CancelFromInsideTheReceiverFailsThatReport) {
    int calls = 0;
    CalculationControl* self = nullptr;
    CalculationControl control([&](const CalculationProgress&) {
        ++calls;
        self->cancel();
    });
    // Must be set before the first report, since the receiver calls cancel() through this pointer.
    self = &control;
    EXPECT_THROW(control.report("Solving"), CalculationCancelled);
    EXPECT_EQ(calls, 1);  // the receiver did run once before the second check
}

TEST(CalculationControl, ReceiverFailurePropagatesUnchanged) {
    CalculationControl control([](const CalculationProgress&) { throw std::logic_error("receiver broke"); });
    // Catching the original type and text shows that report() neither wraps the receiver's
    // exception nor turns it into a cancellation.
    try {
        control.report("Solving");
        FAIL() << "report did not propagate the receiver's failure";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "receiver broke");
    }
}

TEST(CalculationControl, CancelFromAnotherThreadIsSeenByTheCalculation) {
    CalculationControl control;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    // The worker must catch the cancellation itself, because an exception that leaves a thread
    // function ends the whole program.
    std::thread worker([&] {
        try {
            for (;;) {
                // Lets the main thread wait until the loop is running, so that the flag is set
                // during the work and not before it.
                started = true;
                control.check_cancelled();
                std::this_thread::yield();
            }
        } catch (const CalculationCancelled&) {
            stopped = true;
        }
    });
    while (!started) std::this_thread::yield();
    control.cancel();
    // Returns only once the worker has seen the flag; if cancel() did not reach it, the test would
    // hang here.
    worker.join();
    EXPECT_TRUE(stopped);
}

TEST(CalculationCancelled, CarriesItsTextAndBypassesGenericHandlers) {
    CalculationCancelled cancelled;
    EXPECT_STREQ(cancelled.what(), "Calculation cancelled.");
    // Neither a handler written for this program's own failures nor a
    // generic one may swallow it: it passes them by its type, with no guard
    // in front of them.
    bool escaped = false;
    // The inner handlers are tried first. If the type derived from CorvaleError or std::exception,
    // one of them would take it and the outer handler would not run.
    try {
        try {
            throw CalculationCancelled();
        } catch (const CorvaleError&) {
            FAIL() << "caught as a CorvaleError";
        } catch (const std::exception&) {
            FAIL() << "caught as a std::exception";
        }
    } catch (const CalculationCancelled&) {
        escaped = true;
    }
    EXPECT_TRUE(escaped);
}

}  // namespace
}  // namespace corvale
