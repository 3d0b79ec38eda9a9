// Sweeps spread over worker threads: the same result as one thread, point for
// point and bit for bit, the same progress sequence, prompt cancellation that
// keeps the finished points, and slices that add up to the whole sweep.

#include <gtest/gtest.h>

#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/sweep.h"
#include "core/common/errors.h"
#include "core/control/calculation_control.h"
#include "core/model/examples.h"
#include "core/model/project.h"
#include "core/solver/solve_result.h"

namespace corvale {
namespace {

SweepParameter parameter_labelled(const Project& project, const std::string& label) {
    for (const auto& p : discover_parameters(project))
        if (p.label == label) return p;
    throw std::logic_error("no parameter " + label);
}

// Equal as the CSV and the plots see them: values compared by their bits, so
// NaN equals NaN and 0.0 differs from -0.0.
void expect_identical(const SweepResult& got, const SweepResult& want) {
    EXPECT_EQ(got.cancelled, want.cancelled);
    EXPECT_EQ(got.requested_count, want.requested_count);
    ASSERT_EQ(got.points.size(), want.points.size());
    for (std::size_t i = 0; i < want.points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const SweepPoint& a = got.points[i];
        const SweepPoint& b = want.points[i];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value));
        EXPECT_EQ(a.success, b.success);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.message, b.message);
        ASSERT_EQ(a.outputs.size(), b.outputs.size());
        for (const auto& [key, value] : b.outputs) {
            ASSERT_TRUE(a.outputs.count(key)) << key;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.outputs.at(key)), std::bit_cast<std::uint64_t>(value)) << key;
        }
    }
    EXPECT_EQ(sweep_to_csv(got), sweep_to_csv(want));
}

struct ProgressLog {
    std::vector<long> completed;
    std::set<std::thread::id> threads;
    CalculationControl control{[this](const CalculationProgress& p) {
        if (p.phase != "Sweep") return;
        completed.push_back(p.completed.value_or(-1));
        threads.insert(std::this_thread::get_id());
    }};
};

TEST(ParallelSweep, RankineOnThreeWorkersEqualsOneThread) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const SweepParameter t_out = parameter_labelled(t1, "Boiler: Outlet temperature");
    const auto values = linspace(380, 600, 7);
    const auto outputs = discover_outputs(t1);  // states and components too, not only the summary

    ProgressLog serial, parallel;
    const SweepResult one = run_sweep(t1, t_out, values, outputs, &serial.control, SweepOptions{.jobs = 1});
    const SweepResult three = run_sweep(t1, t_out, values, outputs, &parallel.control, SweepOptions{.jobs = 3});

    EXPECT_EQ(one.success_count(), values.size());
    expect_identical(three, one);
    // Progress counts up one by one, from the calling thread only.
    const std::vector<long> expected{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(serial.completed, expected);
    EXPECT_EQ(parallel.completed, expected);
    EXPECT_EQ(parallel.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ParallelSweep, FailingPointsAreTheSameOnAnyNumberOfWorkers) {
    const Project t1 = examples::build_t1_ideal_rankine();
    // Efficiencies above 1 are refused by the input checks ("Invalid input");
    // a parameter aimed at a target that does not exist fails in `apply`
    // ("Solver error" with the failure's text).
    const SweepParameter efficiency = parameter_labelled(t1, "Pump: Isentropic efficiency");
    const std::vector<double> values{0.8, 1.5, 0.9, 2.0, 0.7};
    SweepParameter bogus = efficiency;
    bogus.target_id = "cmp_0000000000";

    for (const SweepParameter& p : {efficiency, bogus}) {
        SCOPED_TRACE(p.target_id);
        const SweepResult one = run_sweep(t1, p, values, {}, nullptr, SweepOptions{.jobs = 1});
        EXPECT_LT(one.success_count(), values.size());
        for (const unsigned jobs : {2u, 4u, 8u}) {
            SCOPED_TRACE(jobs);
            expect_identical(run_sweep(t1, p, values, {}, nullptr, SweepOptions{.jobs = jobs}), one);
        }
    }
}

TEST(ParallelSweep, SlicesConcatenateToTheWholeSweep) {
    const std::vector<double> values = linspace(0, 1, 7);
    for (const std::size_t count : {1u, 2u, 3u, 7u, 9u}) {
        SCOPED_TRACE(count);
        std::vector<double> joined;
        std::size_t longest = 0, shortest = values.size();
        for (std::size_t i = 0; i < count; ++i) {
            const auto slice = sweep_shard(values, i, count);
            joined.insert(joined.end(), slice.begin(), slice.end());
            longest = std::max(longest, slice.size());
            shortest = std::min(shortest, slice.size());
        }
        EXPECT_EQ(joined, values);
        EXPECT_LE(longest - shortest, 1u);
    }
    EXPECT_THROW(sweep_shard(values, 3, 3), InvalidValueError);
    EXPECT_THROW(sweep_shard(values, 0, 0), InvalidValueError);

    // The texts of the slices, the first with its header, are the whole text.
    const Project t1 = examples::build_t1_ideal_rankine();
    const SweepParameter t_out = parameter_labelled(t1, "Boiler: Outlet temperature");
    std::string joined_text;
    for (std::size_t i = 0; i < 3; ++i) {
        const SweepResult part = run_sweep(t1, t_out, sweep_shard(values, i, 3), {}, nullptr, SweepOptions{.jobs = 2});
        joined_text += i == 0 ? sweep_to_csv(part) : sweep_to_csv_rows(part);
    }
    EXPECT_EQ(joined_text, sweep_to_csv(run_sweep(t1, t_out, values, {}, nullptr, SweepOptions{.jobs = 1})));
}

// Points 2 and later block until the test releases them; every point tells
// when it has started.
class BlockingSolver {
public:
    SolveResult operator()(const Project& clone, CalculationControl*) {
        const double value = clone.components.front().properties.at("T_out_C").get<double>();
        std::unique_lock<std::mutex> lock(mutex_);
        started_.insert(value);
        changed_.notify_all();
        if (value >= 2.0) changed_.wait(lock, [&] { return released_; });
        SolveResult r;
        r.success = true;
        r.status = SolveStatus::FullyConstrained;
        r.summary.set("net_work_kW", value * 10.0);
        return r;
    }
    void wait_until_started(double value) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return started_.count(value) > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::set<double> started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<double> started_;
    bool released_ = false;
};

TEST(ParallelSweep, CancellationStopsEveryWorkerAndKeepsFinishedPoints) {
    Project project;
    const std::string boiler = project.add_component("Boiler", 0, 0, std::string("Boiler")).id;
    const SweepParameter t_out{"component", boiler, "T_out_C", "Boiler: Outlet temperature", "°C"};
    const SweepOutput net{"summary", "", "net_work_kW", "Net work", "kW"};

    BlockingSolver solver;
    ProgressLog log;
    // A worker takes its next value only after filing its last point, so once
    // 2 and 3 have both begun, point 1 is finished and both workers are held.
    std::thread canceller([&] {
        solver.wait_until_started(2.0);
        solver.wait_until_started(3.0);
        log.control.cancel();
        solver.release();
    });
    const SweepResult result =
        run_sweep(project, t_out, {1, 2, 3, 4, 5, 6}, {net}, &log.control,
                  SweepOptions{.jobs = 2, .solve_point = [&](const Project& c, CalculationControl* k) {
                                   return solver(c, k);
                               }});
    canceller.join();

    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.points.size(), 1u);
    EXPECT_EQ(result.points[0].value, 1.0);
    EXPECT_EQ(result.points[0].outputs.at(net.key()), 10.0);
    // Each worker stopped after the point it held: nothing past the third value began.
    EXPECT_EQ(solver.started(), (std::set<double>{1, 2, 3}));
    for (std::size_t i = 1; i < log.completed.size(); ++i) EXPECT_EQ(log.completed[i], log.completed[i - 1] + 1);
    EXPECT_EQ(sweep_to_csv(result).rfind("# Sweep cancelled: 1 of 6 requested points completed\r\n", 0), 0u);
}

TEST(ParallelSweep, FailureOnAWorkerOrInTheReceiverReachesTheCaller) {
    Project project;
    const std::string boiler = project.add_component("Boiler", 0, 0, std::string("Boiler")).id;
    const SweepParameter t_out{"component", boiler, "T_out_C", "Boiler: Outlet temperature", "°C"};
    const auto ok = [](const Project&, CalculationControl*) {
        SolveResult r;
        r.success = true;
        r.status = SolveStatus::FullyConstrained;
        return r;
    };

    // Ordinary failures of a point stay in the point, on every worker.
    const SweepResult contained = run_sweep(project, t_out, {1, 2, 3, 4}, {}, nullptr,
                                            SweepOptions{.jobs = 2, .solve_point = [](const Project&, CalculationControl*)
                                                                        -> SolveResult {
                                                             throw std::runtime_error("no convergence");
                                                         }});
    ASSERT_EQ(contained.points.size(), 4u);
    for (const auto& p : contained.points) EXPECT_EQ(p.message, "no convergence");

    // A failing progress receiver ends the sweep with its failure, after the workers stop.
    CalculationControl failing([](const CalculationProgress& p) {
        if (p.completed == 2) throw std::runtime_error("receiver gone");
    });
    try {
        run_sweep(project, t_out, {1, 2, 3, 4, 5, 6}, {}, &failing, SweepOptions{.jobs = 3, .solve_point = ok});
        ADD_FAILURE() << "the receiver's failure was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "receiver gone");
    }
}

}  // namespace
}  // namespace corvale
