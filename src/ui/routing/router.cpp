// The search of the wire router over its lane grid, and the fall-back routes.

#include "ui/routing/router.h"

#include "ui/routing/lane_grid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // keeps std::min and std::max usable
#endif
#include <windows.h>
#endif

namespace corvale::routing {
namespace {

using namespace detail;

constexpr double COST_TOLERANCE = 1e-09;
constexpr double DIRECTION_TOLERANCE = 1e-06;
constexpr std::size_t MAX_GRID_NODES = 4'000'000;
constexpr std::size_t KEEP_SCRATCH_NODES = 500'000;
// Existing wire segments allowed per distinct obstacle (at least
// MIN_COUNTED_OBSTACLES counted). A drawn plant has a few wires per
// component and stays far below; only components piled on one spot (from a
// script or a damaged file) pass it, where every further wire would search a
// grid growing with the square of the pile. Such wires get the fall-back route.
constexpr std::size_t WIRE_SEGMENTS_PER_OBSTACLE = 64;
constexpr std::size_t MIN_COUNTED_OBSTACLES = 4;
// Relative slack of the bound used to skip states in the deciding search.
constexpr double PRUNE_MARGIN = 1e-6;
// Searches run alone after a split one found its helper crowded out, at
// first and at most.
constexpr std::uint32_t SOLO_RUN = 4;
constexpr std::uint32_t MAX_SOLO_RUN = 256;

bool direction_allowed(const QPointF& a, const QPointF& b,
                       const std::optional<QPointF>& direction) {
    if (!direction) return true;
    const double dot = (b.x() - a.x()) * direction->x() + (b.y() - a.y()) * direction->y();
    return dot >= -DIRECTION_TOLERANCE;
}

// Entries of the deciding search's queue, ordered by (priority, cost, node,
// axis), smallest first. Node index order is (x, then y); the state index
// node * 3 + axis therefore orders by node and then axis (none, horizontal,
// vertical). `column` is the node's x lane index, carried along so that no
// step divides by the column length.
struct QueueEntry {
    double priority;
    double cost;
    std::uint32_t state;
    std::int32_t column;
};

struct QueueAfter {
    // True when `a` leaves the queue after `b`.
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        if (a.priority != b.priority) return b.priority < a.priority;
        if (a.cost != b.cost) return b.cost < a.cost;
        return b.state < a.state;
    }
};

// A priority queue of entries with priorities in [0, max_priority]: a row of
// buckets of equal priority width, each a small binary heap. The bucket index
// never decreases with the priority, so entries leave in exactly the order of
// a single heap, but each push and pop works on a much smaller heap. Entries
// above max_priority share the last bucket, those below min_priority the
// first.
class BucketQueue {
public:
    void reset(double max_priority, double min_priority = 0.0) {
        // Only buckets up to the highest one used since the last reset hold
        // anything.
        for (std::size_t i = 0; i < used_; ++i) buckets_[i].clear();
        base_ = std::isfinite(min_priority) ? min_priority : 0.0;
        const double top =
            std::isfinite(max_priority) ? std::max(max_priority - base_, 0.0) : 0.0;
        width_ = std::max(MIN_WIDTH, top / double(MAX_BUCKETS));
        count_ = std::min(MAX_BUCKETS, std::size_t(top / width_)) + 2;
        if (buckets_.size() < count_) buckets_.resize(count_);
        lowest_ = count_;
        used_ = 0;
        size_ = 0;
    }
    bool empty() const { return size_ == 0; }
    void push(const QueueEntry& e) {
        const double slot = (e.priority - base_) / width_;
        std::size_t index = count_ - 1;  // also for a priority that is not a number
        if (slot < double(count_ - 1)) index = slot > 0.0 ? std::size_t(slot) : 0;
        auto& bucket = buckets_[index];
        bucket.push_back(e);
        std::push_heap(bucket.begin(), bucket.end(), QueueAfter{});
        lowest_ = std::min(lowest_, index);
        used_ = std::max(used_, index + 1);
        ++size_;
    }
    QueueEntry pop() {
        while (buckets_[lowest_].empty()) ++lowest_;
        auto& bucket = buckets_[lowest_];
        std::pop_heap(bucket.begin(), bucket.end(), QueueAfter{});
        const QueueEntry e = bucket.back();
        bucket.pop_back();
        --size_;
        return e;
    }

private:
    static constexpr double MIN_WIDTH = 8.0;
    static constexpr std::size_t MAX_BUCKETS = 8192;
    std::vector<std::vector<QueueEntry>> buckets_;
    double width_ = 1.0, base_ = 0.0;
    std::size_t count_ = 0, lowest_ = 0, used_ = 0, size_ = 0;
};

// The bounding search's queue: entries fall into buckets of unit width by
// priority and leave bucket by bucket, the last pushed first within one. The
// bounding search works out costs to the goal, not a route, so it needs no
// order within a bucket: a state improved by another of its bucket is simply
// queued again there, and once a bucket is empty every state whose final
// priority lies in it holds its final cost (the estimate is consistent, so no
// later bucket improves it). Priorities beyond the window of buckets wait in
// an overflow list until the window moves up to them.
class LabelBuckets {
public:
    struct Entry {
        std::uint32_t state;
        std::int32_t column;
    };
    void reset(double first) {
        // A search that stopped early leaves entries anywhere in the window.
        if (heads_.size() < WINDOW) heads_.resize(WINDOW, Head{});
        for (Head& head : heads_)
            if (head.chunk != NONE) release(head);
        overflow_.clear();
        base_ = first;
        current_ = 0;
        current_slot_ = 0.0;
    }
    CORVALE_ROUTING_INLINE void push(double priority, const Entry& e) {
        const double slot = priority - base_;
        if (slot >= double(WINDOW)) {
            overflow_.push_back({priority, e});
            return;
        }
        // (A priority a rounding below the current bucket's goes into it.)
        const auto index = std::size_t(std::int64_t(std::max(slot, current_slot_)));
        Head& head = heads_[index];
        if (head.count == CHUNK) add_chunk(head);
        chunks_[head.chunk].entries[head.count++] = e;
    }
    // The next entry of the current bucket, if it has any.
    CORVALE_ROUTING_INLINE bool pop(Entry& e) {
        Head& head = heads_[current_];
        if (head.chunk == NONE) return false;
        Chunk& chunk = chunks_[head.chunk];
        e = chunk.entries[--head.count];
        if (head.count == 0) {
            // The chunk below is full.
            const std::uint32_t done = head.chunk;
            head.chunk = chunk.next;
            head.count = CHUNK;
            chunk.next = free_;
            free_ = done;
        }
        return true;
    }
    // Moves on to the next bucket that holds anything; false when none does.
    bool next_bucket() {
        for (;;) {
            while (++current_ < WINDOW)
                if (heads_[current_].chunk != NONE) {
                    current_slot_ = double(current_);
                    return true;
                }
            if (overflow_.empty()) return false;
            // Move the window up to the lowest waiting priority.
            double lowest = overflow_.front().first;
            for (const auto& [priority, entry] : overflow_) lowest = std::min(lowest, priority);
            base_ = lowest;
            current_ = 0;
            current_slot_ = 0.0;
            std::vector<std::pair<double, Entry>> waiting;
            waiting.swap(overflow_);
            for (const auto& [priority, entry] : waiting) push(priority, entry);
            if (heads_[0].chunk != NONE) return true;
            current_ = std::size_t(-1);  // wraps to 0 in the loop above
        }
    }
    // The lowest priority the current bucket can hold.
    double floor() const { return base_ + double(current_); }
    // The floor next_bucket would move to, or infinity when nothing waits.
    double next_floor() const {
        for (std::size_t k = current_ + 1; k < WINDOW; ++k)
            if (heads_[k].chunk != NONE) return base_ + double(k);
        if (overflow_.empty()) return std::numeric_limits<double>::infinity();
        double lowest = overflow_.front().first;
        for (const auto& [priority, entry] : overflow_) lowest = std::min(lowest, priority);
        return lowest;
    }
    // Calls visit(entry) for the entries of the next bucket that holds any
    // (within the window), without taking them.
    template <class Visit>
    void each_next(Visit&& visit) const {
        for (std::size_t k = current_ + 1; k < WINDOW; ++k) {
            const Head& head = heads_[k];
            if (head.chunk == NONE) continue;
            std::uint32_t count = head.count;
            for (std::uint32_t c = head.chunk; c != NONE; c = chunks_[c].next, count = CHUNK)
                for (std::uint32_t n = 0; n < count; ++n) visit(chunks_[c].entries[n]);
            return;
        }
    }

private:
    // Each bucket is a stack of chunks of entries, the top one filled up to
    // `count`, those below full. Emptied chunks go to a free list and are
    // the first taken again, so the entries pushed are mostly written to
    // memory that is still in the cache.
    static constexpr std::uint32_t CHUNK = 31;
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    struct alignas(64) Chunk {
        Entry entries[CHUNK];
        std::uint32_t next;  // the chunk below, or the next free one
    };
    struct Head {
        std::uint32_t chunk = NONE;
        std::uint32_t count = CHUNK;  // an empty bucket has no room
    };
    CORVALE_ROUTING_COLD void add_chunk(Head& head) {
        std::uint32_t chunk = free_;
        if (chunk != NONE) {
            free_ = chunks_[chunk].next;
        } else {
            chunk = std::uint32_t(chunks_.size());
            chunks_.emplace_back();
        }
        chunks_[chunk].next = head.chunk;
        head.chunk = chunk;
        head.count = 0;
    }
    void release(Head& head) {
        while (head.chunk != NONE) {
            const std::uint32_t done = head.chunk;
            head.chunk = chunks_[done].next;
            chunks_[done].next = free_;
            free_ = done;
        }
        head.count = CHUNK;
    }

    static constexpr std::size_t WINDOW = 4096;
    std::vector<Head> heads_;
    std::vector<Chunk> chunks_;
    std::uint32_t free_ = NONE;
    std::vector<std::pair<double, Entry>> overflow_;
    double base_ = 0.0;
    std::size_t current_ = 0;
    double current_slot_ = 0.0;  // the current bucket's index as a number
};

// A lower bound of the cost still needed from `q`, reached along `axis`, to
// the goal `g`: every edge costs at least its length, and a corner is
// unavoidable when the goal is off the current line of travel.
double remaining_estimate(const QPointF& q, Axis axis, const QPointF& g) {
    const double dx = std::fabs(q.x() - g.x());
    const double dy = std::fabs(q.y() - g.y());
    const bool corner = axis == kHorizontal ? dy > 0.0
                        : axis == kVertical ? dx > 0.0
                                            : (dx > 0.0 && dy > 0.0);
    return dx + dy + (corner ? BEND_PENALTY : 0.0);
}

// Waits a moment in a loop that waits for another thread.
inline void relax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

using Clock = std::chrono::steady_clock;

// A loop's wait for another thread: spins a while, then lets other threads
// run (the one waited for may be waiting for a core). The time of a wait
// that goes on past the spinning is added to `*long_waits`, if given.
class Backoff {
public:
    explicit Backoff(Clock::duration* long_waits = nullptr) : long_waits_(long_waits) {}
    ~Backoff() {
        if (long_waits_ && spins_ > SPINS) *long_waits_ += Clock::now() - since_;
    }
    Backoff(const Backoff&) = delete;
    Backoff& operator=(const Backoff&) = delete;
    void operator()() {
        if (spins_ < SPINS) {
            ++spins_;
            relax();
            return;
        }
        if (spins_ == SPINS) {
            ++spins_;
            if (long_waits_) since_ = Clock::now();
        }
        std::this_thread::yield();
    }

private:
    static constexpr int SPINS = 256;
    Clock::duration* long_waits_;
    Clock::time_point since_;
    int spins_ = 0;
};

// A second thread to which the calling thread hands half of each large
// search. After a job it spins a little, since the next search of a pass
// follows soon, and then sleeps until the next job.
class SearchHelper {
public:
    // The helper of the calling thread, made on first use; none when no
    // thread can be started.
    static SearchHelper* of_this_thread() {
        thread_local std::unique_ptr<SearchHelper> helper;
        thread_local bool failed = false;
        if (!helper && !failed) {
            try {
                helper = std::make_unique<SearchHelper>();
            } catch (const std::system_error&) {
                failed = true;
            }
        }
        return helper.get();
    }
    // The helper runs at the calling thread's priority (on Linux a new
    // thread inherits it by itself).
    SearchHelper()
        : thread_([this
#if defined(_WIN32)
                   ,
                   priority = GetThreadPriority(GetCurrentThread())
#endif
    ] {
#if defined(_WIN32)
              SetThreadPriority(GetCurrentThread(), priority);
#endif
              serve();
          }) {
    }
    ~SearchHelper() {
        state_.store(QUIT, std::memory_order_release);
        state_.notify_one();
        thread_.join();
    }
    SearchHelper(const SearchHelper&) = delete;
    SearchHelper& operator=(const SearchHelper&) = delete;

    // Runs job(context) on the helper's thread; `finish` waits for it.
    void start(void (*job)(void*), void* context) {
        job_ = job;
        context_ = context;
        state_.store(BUSY, std::memory_order_release);
        state_.notify_one();
    }
    void finish() {
        Backoff wait;
        while (state_.load(std::memory_order_acquire) != IDLE) wait();
    }

private:
    enum : int { IDLE, BUSY, QUIT };
    void serve() {
        for (;;) {
            int state = state_.load(std::memory_order_acquire);
            for (int spins = 0; state == IDLE; state = state_.load(std::memory_order_acquire)) {
                if (spins < IDLE_SPINS) {
                    ++spins;
                    relax();
                } else {
                    state_.wait(IDLE, std::memory_order_acquire);
                }
            }
            if (state == QUIT) return;
            job_(context_);
            state_.store(IDLE, std::memory_order_release);
        }
    }
    static constexpr int IDLE_SPINS = 20000;
    void (*job_)(void*) = nullptr;
    void* context_ = nullptr;
    std::atomic<int> state_{IDLE};
    std::thread thread_;  // last: it starts once the rest is set up
};

// Pass 1: a search from the goal back to the start that works out, for every
// state (node, axis it was reached along) that can lie on a route within the
// bound, the exact cost still needed from there to the goal. It takes states
// bucket by bucket of that cost plus the straight-line distance from the
// start, a consistent lower bound of the way before the state, so once the
// bucket holding a start state is done that state's cost is the cost of the
// best route, and once the buckets pass the bound every state with cost to
// the goal plus distance from the start within the bound is final. A state
// left open cannot lie on a route within the bound: the way to it is at least
// that distance. Only these costs come out of this pass, never a route, so
// the order within a bucket does not matter. Edge costs are symmetric, so the
// costs are those of the forward edges; the direction rules apply to the
// edges out of the start and into the goal as in the forward search.
//
// On a large grid two threads share the work. One owns the horizontal states
// off the start's row and the vertical states on the start's column, the
// other the rest. Every step along a line then stays with one owner, and
// every step from one owner's state to the other's is a corner at a node off
// both of the start's lines, which raises the priority by exactly the corner
// cost (the estimate counts a corner on both axes there). Each half works
// through its own buckets and hands such corners to the other as offers; a
// half may close a bucket as long as the other has closed everything more
// than LAG buckets below it, since whatever the other still offers then lands
// beyond it. The costs come out the same, since a state's final cost does not
// depend on the order in which its offers arrive.
class BoundSearch {
public:
    BoundSearch(LaneGrid& grid, SearchScratch& scratch, std::int32_t start_node, std::int32_t goal_node,
                const std::optional<QPointF>& start_direction, const std::optional<QPointF>& end_direction)
        : grid_(grid),
          scratch_(scratch),
          start_node_(start_node),
          goal_node_(goal_node),
          start_direction_(start_direction),
          end_direction_(end_direction),
          start_column_(grid.column(start_node)),
          start_row_(start_node - start_column_ * grid.ny()) {
        const QPointF s = grid.point(start_node), g = grid.point(goal_node);
        // A lower bound of the way from the start to the node in lanes (i, j),
        // reached along `axis`: its length, and a corner unless the node lies
        // on the line through the start along `axis`. (Where it lies on the
        // line across it, two corners are needed; counting one keeps the
        // estimate consistent with the corner step.) Each lane's distance from
        // the start's lanes, and the same with a corner where it is not zero,
        // are worked out once. (How the terms are grouped changes only the
        // last bits of a priority: which bucket a state waits in, never a
        // cost.)
        thread_local std::vector<std::array<double, 2>> dxs, dys;
        dxs.resize(std::size_t(grid.nx()));
        dys.resize(std::size_t(grid.ny()));
        auto distances = [](double d) {
            return std::array<double, 2>{d, d + (d > 0.0 ? BEND_PENALTY : 0.0)};
        };
        for (std::int32_t i = 0; i < grid.nx(); ++i) dxs[std::size_t(i)] = distances(std::fabs(grid.x(i) - s.x()));
        for (std::int32_t j = 0; j < grid.ny(); ++j) dys[std::size_t(j)] = distances(std::fabs(grid.y(j) - s.y()));
        dxs_ = dxs.data();
        dys_ = dys.data();
        // Every priority is at least the first one (the estimate is consistent).
        first_ = remaining_estimate(s, kNoAxis, g);
    }

    // Runs the search, on this thread alone or with `helper`. Returns the
    // cost of the best route; `bound` receives it plus the slack.
    std::optional<double> run(SearchHelper* helper, double& bound);
    // Whether a search run with a helper spent much of its time with one
    // half waiting long for the other: a sign that the two threads do not
    // get two cores (other work keeps one busy).
    bool crowded() const { return crowded_; }

private:
    // Thrown in a half whose partner failed, to end it.
    struct Abandoned {};

    // A corner offered to a state the other half owns.
    struct Offer {
        double rest;
        std::uint32_t node;
        std::int32_t column;
    };
    // Offers from each half to the other, in rings: half h writes into
    // rings[h], and notes for each offer the floor of the bucket it came
    // from in floors[h].
    static constexpr std::uint64_t RING = 8192;
    struct Links {
        std::vector<Offer> rings[2]{std::vector<Offer>(RING), std::vector<Offer>(RING)};
        std::vector<double> floors[2]{std::vector<double>(RING), std::vector<double>(RING)};
    };
    // What a half shows the other, written by that half only, in a cache
    // line of its own. Read `taken` first, then `floor`, then `sent`; they
    // are written the other way round.
    struct alignas(64) Board {
        // The half closes no state with a lower priority any more, and so
        // offers nothing below it plus the corner cost (infinity: it has
        // nothing left within the bound).
        std::atomic<double> floor{0.0};
        std::atomic<std::uint64_t> sent{0};   // offers written for the other half
        std::atomic<std::uint64_t> taken{0};  // offers of the other half taken in
        std::atomic<double> start_cost{0.0};  // the lowest cost of a start state it closed
    };
    // How far (in buckets) a half may run ahead of the lowest priority the
    // other may still close. An offer lands a corner cost above the bucket
    // it comes from, less the rounding of a sum, so anything up to that cost
    // less one bucket is safe; the rest is slack.
    static constexpr double LAG = BEND_PENALTY - 2.0;

    template <bool split>
    class Half;

    static LabelBuckets& queue_of_this_thread() {
        thread_local LabelBuckets queue;
        return queue;
    }

    LaneGrid& grid_;
    SearchScratch& scratch_;
    const std::int32_t start_node_, goal_node_;
    const std::optional<QPointF>& start_direction_;
    const std::optional<QPointF>& end_direction_;
    const std::int32_t start_column_, start_row_;
    const std::array<double, 2>* dxs_ = nullptr;
    const std::array<double, 2>* dys_ = nullptr;
    double first_ = 0.0;
    Links* links_ = nullptr;
    Board boards_[2];
    std::atomic<bool> abandoned_{false};  // a half failed (out of memory): the other gives up
    bool crowded_ = false;
};

// One half of the search (or, with `split` false, all of it).
template <bool split>
class BoundSearch::Half {
public:
    Half(BoundSearch& search, int me)
        : s_(search),
          grid_(search.grid_),
          me_(me),
          queue_(queue_of_this_thread()),
          work_(search.scratch_.work[me]),
          ny_(search.grid_.ny()) {
        for (int axis = 0; axis < 2; ++axis) {
            marks_[axis] = search.scratch_.marks[axis].data();
            rests_[axis] = search.scratch_.rests[axis].data();
        }
        if constexpr (split) {
            board_ = &search.boards_[me];
            theirs_ = &search.boards_[1 - me];
            outbox_ = search.links_->rings[me].data();
            inbox_ = search.links_->rings[1 - me].data();
            sent_floors_ = search.links_->floors[me].data();
        }
    }

    double start_cost = std::numeric_limits<double>::infinity();
    Clock::duration long_waits{};  // waits for the other half past spinning

    void run() {
        queue_.reset(s_.first_);
        floor_ = s_.first_;
        limit_ = s_.first_ + LAG;
        const std::int32_t goal = s_.goal_node_;
        const std::int32_t goal_column = grid_.column(goal);
        const std::int32_t goal_row = goal - goal_column * ny_;
        if (owns<kHorizontal>(goal_column, goal_row)) offer<kHorizontal>(goal, goal_column, goal_row, 0.0);
        if (owns<kVertical>(goal_column, goal_row)) offer<kVertical>(goal, goal_column, goal_row, 0.0);
        LabelBuckets::Entry e;
        for (;;) {
            if (queue_.pop(e)) {
                const std::int32_t node = std::int32_t(e.state >> 2);
                if ((e.state & 3) == kHorizontal)
                    close<kHorizontal>(node, e.column);
                else
                    close<kVertical>(node, e.column);
                continue;
            }
            // The bucket is done: its states hold their final costs, and so
            // does a start state taken from it.
            if (start_cost < std::numeric_limits<double>::infinity())
                bound_ = std::min(bound_, start_cost + PRUNE_MARGIN * (1.0 + start_cost));
            if constexpr (split) {
                if (!next_bucket()) return;
            } else {
                if (!queue_.next_bucket() || queue_.floor() > bound_) return;
            }
        }
    }

private:
    // Whether this half owns the state of the node in lanes (i, j) reached
    // along `axis`.
    template <Axis axis>
    bool owns(std::int32_t i, std::int32_t j) const {
        if constexpr (!split) return true;
        const int owner = axis == kHorizontal ? (j == s_.start_row_ ? 1 : 0) : (i == s_.start_column_ ? 0 : 1);
        return owner == me_;
    }

    // Offers the cost `rest` to the state of the node in lanes (column,
    // row) reached along `axis`. Queue entries name the state node * 4 +
    // axis.
    template <Axis axis>
    CORVALE_ROUTING_INLINE void offer(std::int32_t node, std::int32_t column, std::int32_t row, double rest) {
        std::uint8_t& mark = marks_[axis - 1][std::size_t(node)];
        double& slot = rests_[axis - 1][std::size_t(node)];
        if ((mark & SearchScratch::REST_KNOWN) && !(rest < slot)) return;
        const double priority = rest + from_start<axis>(column, row);
        // A cost beyond all measure (from coordinates near the largest
        // double) leads nowhere a route could go.
        if (!std::isfinite(priority)) return;
        slot = rest;
        mark = std::uint8_t((mark | SearchScratch::REST_KNOWN) & ~SearchScratch::REST_CLOSED);
        queue_.push(priority, {std::uint32_t(std::size_t(node) * 4 + axis), column});
    }

    template <Axis axis>
    CORVALE_ROUTING_INLINE double from_start(std::int32_t i, std::int32_t j) const {
        return axis == kHorizontal ? s_.dxs_[std::size_t(i)][0] + s_.dys_[std::size_t(j)][1]
                                   : s_.dxs_[std::size_t(i)][1] + s_.dys_[std::size_t(j)][0];
    }

    // Closes the state of `node` (in x lane `i`) reached along `axis`, unless
    // it is closed already, and offers its cost on: reached along the other
    // axis, the node goes on along `axis` after a corner; a neighbour along
    // `axis` goes on to it straight (the start is left without a corner).
    template <Axis axis>
    CORVALE_ROUTING_INLINE void close(std::int32_t node, std::int32_t i) {
        std::uint8_t* const marks = marks_[axis - 1];
        double* const rests = rests_[axis - 1];
        std::uint8_t& mark = marks[std::size_t(node)];
        // A state's latest (lowest) cost leaves the queue first: a lower
        // cost falls into an earlier bucket or, in the same one, on top.
        // Later entries of a closed state are stale.
        if (mark & SearchScratch::REST_CLOSED) return;
        mark |= SearchScratch::REST_CLOSED;
        const double cost = rests[std::size_t(node)];
        if (node == s_.start_node_) {
            start_cost = std::min(start_cost, cost);
            return;  // no route passes through its start
        }
        constexpr Axis other = axis == kHorizontal ? kVertical : kHorizontal;
        const std::int32_t j = node - i * ny_;
        if (split && i != s_.start_column_ && j != s_.start_row_)
            send({cost + BEND_PENALTY, std::uint32_t(node), i});
        else
            offer<other>(node, i, j, cost + BEND_PENALTY);
        const bool from_goal = node == s_.goal_node_;
        grid_.each_neighbour_along(
            node, i, j, axis, work_,
            [&](std::int32_t next, std::int32_t k, std::int32_t l, double edge) CORVALE_ROUTING_INLINE {
                if (marks[std::size_t(next)] & SearchScratch::END) {
                    if (next == s_.goal_node_) return;
                    // (The start lies at no distance from itself.)
                    if (!direction_allowed(grid_.point(next, k), grid_.point(node, i), s_.start_direction_))
                        return;
                }
                if (from_goal && !direction_allowed(grid_.point(next, k), grid_.point(node, i), s_.end_direction_))
                    return;
                offer<axis>(next, k, l, cost + edge);
            },
            // A neighbour that already costs no more than this state plus
            // the edge's length needs no edge cost: the way through this
            // state costs at least as much. (The edge's cost is its length
            // plus penalties that are not negative, and rounding keeps the
            // order of sums.)
            [&](std::int32_t next, double length) CORVALE_ROUTING_INLINE {
                return !(marks[std::size_t(next)] & SearchScratch::REST_KNOWN) || cost + length < rests[std::size_t(next)];
            });
    }

    // Hands a corner to the other half.
    void send(const Offer& offer) {
        if (sent_ - their_taken_ >= RING) {
            // The ring is full: wait for the other half to take some in.
            Backoff wait(&long_waits);
            for (;;) {
                publish(floor_);
                look();
                if (sent_ - their_taken_ < RING) break;
                wait_for_other(wait);
            }
        }
        outbox_[sent_ & (RING - 1)] = offer;
        sent_floors_[sent_ & (RING - 1)] = floor_;
        ++sent_;
        // The other half may close the offered state once it takes it in,
        // however far along it is now.
        limit_ = std::min(limit_, floor_ + (BEND_PENALTY - 1.0) + LAG);
    }

    // Takes in an offer of the other half: a corner to this half's axis.
    void take_in(const Offer& o) {
        const std::int32_t row = std::int32_t(o.node) - o.column * ny_;
        if (me_ == 0)
            offer<kHorizontal>(std::int32_t(o.node), o.column, row, o.rest);
        else
            offer<kVertical>(std::int32_t(o.node), o.column, row, o.rest);
    }

    void publish(double floor) {
        board_->sent.store(sent_, std::memory_order_release);
        board_->start_cost.store(start_cost, std::memory_order_relaxed);
        board_->floor.store(floor, std::memory_order_release);
        board_->taken.store(taken_, std::memory_order_release);
    }

    // Reads the other half's board, takes in its offers and works out how
    // far this half may go.
    void look() {
        their_taken_ = theirs_->taken.load(std::memory_order_acquire);
        their_floor_ = theirs_->floor.load(std::memory_order_acquire);
        const double their_start = theirs_->start_cost.load(std::memory_order_relaxed);
        const std::uint64_t their_sent = theirs_->sent.load(std::memory_order_acquire);
        for (; taken_ < their_sent; ++taken_) take_in(inbox_[taken_ & (RING - 1)]);
        if (their_start < std::numeric_limits<double>::infinity())
            bound_ = std::min(bound_, their_start + PRUNE_MARGIN * (1.0 + their_start));
        // Offers not yet taken in lead the other half at least a corner
        // above the bucket they came from.
        double lowest = their_floor_;
        if (their_taken_ < sent_)
            lowest = std::min(lowest, sent_floors_[their_taken_ & (RING - 1)] + BEND_PENALTY - 1.0);
        limit_ = lowest + LAG;
    }

    // The floor of the next bucket to close, or infinity when nothing is
    // left within the bound.
    double next_floor() const {
        const double f = queue_.next_floor();
        return f > bound_ ? std::numeric_limits<double>::infinity() : f;
    }

    // Moves on to the next bucket that holds anything within the bound, once
    // the other half is far enough along; false when neither half has
    // anything left.
    bool next_bucket() {
        Backoff wait(&long_waits);
        constexpr double none = std::numeric_limits<double>::infinity();
        for (;;) {
            double f = next_floor();
            if (f != none && f <= limit_) {
                queue_.next_bucket();
                floor_ = queue_.floor();
                publish(floor_);
                return true;
            }
            // Too far ahead of the other half, or idle: see where it is.
            look();
            f = next_floor();
            publish(f);
            if (f != none && f <= limit_) continue;
            if (f == none && their_floor_ == none && their_taken_ == sent_) return false;
            if (f != none && f != prepared_) {
                // Meanwhile, work out the edges the next bucket will need.
                prepared_ = f;
                prepare_next();
                continue;
            }
            wait_for_other(wait);
        }
    }

    // Works out the costs of the edges out of the states waiting in the
    // next bucket, ahead of closing them: each line's edges belong to the
    // half that owns the line's states, so this touches nothing the other
    // half reads.
    void prepare_next() {
        queue_.each_next([this](const LabelBuckets::Entry& e) {
            const std::int32_t node = std::int32_t(e.state >> 2);
            const auto axis = Axis(e.state & 3);
            if (marks_[axis - 1][std::size_t(node)] & SearchScratch::REST_CLOSED) return;
            grid_.each_neighbour_along(node, e.column, node - e.column * ny_, axis, work_,
                                       [](std::int32_t, std::int32_t, std::int32_t, double) {});
        });
    }

    void wait_for_other(Backoff& wait) {
        if (s_.abandoned_.load(std::memory_order_relaxed)) throw Abandoned{};
        wait();
    }

    BoundSearch& s_;
    LaneGrid& grid_;
    const int me_;
    LabelBuckets& queue_;
    EdgeWork& work_;
    const std::int32_t ny_;
    std::uint8_t* marks_[2];
    double* rests_[2];
    double bound_ = std::numeric_limits<double>::infinity();
    // Split only.
    double floor_ = 0.0;  // of the current bucket
    double limit_ = 0.0;  // the highest floor this half may close without looking again
    Board* board_ = nullptr;
    const Board* theirs_ = nullptr;
    Offer* outbox_ = nullptr;
    const Offer* inbox_ = nullptr;
    double* sent_floors_ = nullptr;
    std::uint64_t sent_ = 0, taken_ = 0;  // offers written, and the other's taken in
    std::uint64_t their_taken_ = 0;
    double their_floor_ = 0.0;
    double prepared_ = 0.0;  // the floor of the last bucket whose edges were worked out ahead
};

std::optional<double> BoundSearch::run(SearchHelper* helper, double& bound) {
    double start_cost = std::numeric_limits<double>::infinity();
    if (!helper) {
        Half<false> whole(*this, 0);
        whole.run();
        start_cost = whole.start_cost;
    } else {
        // Lines are made by the owner of their states; the start's row and
        // column are shared, so they are made first.
        grid_.prepare_lines(start_column_, start_row_);
        thread_local Links links;
        links_ = &links;
        for (Board& board : boards_) {
            board.floor.store(first_, std::memory_order_relaxed);
            board.sent.store(0, std::memory_order_relaxed);
            board.taken.store(0, std::memory_order_relaxed);
            board.start_cost.store(start_cost, std::memory_order_relaxed);
        }
        struct Job {
            BoundSearch* search;
            double start_cost;
            Clock::duration long_waits;
            std::exception_ptr failure;
        } job{this, start_cost, {}, nullptr};
        const Clock::time_point began = Clock::now();
        helper->start(
            [](void* context) {
                Job& job = *static_cast<Job*>(context);
                try {
                    Half<true> half(*job.search, 1);
                    half.run();
                    job.start_cost = half.start_cost;
                    job.long_waits = half.long_waits;
                } catch (const Abandoned&) {
                } catch (...) {
                    job.failure = std::current_exception();
                    job.search->abandoned_.store(true, std::memory_order_relaxed);
                }
            },
            &job);
        Clock::duration long_waits{};
        try {
            Half<true> half(*this, 0);
            half.run();
            start_cost = half.start_cost;
            long_waits = half.long_waits;
        } catch (const Abandoned&) {
        } catch (...) {
            // The helper must be done with this search before it goes.
            abandoned_.store(true, std::memory_order_relaxed);
            helper->finish();
            throw;
        }
        helper->finish();
        if (job.failure) std::rethrow_exception(job.failure);
        start_cost = std::min(start_cost, job.start_cost);
        // (A search of a millisecond or less may wait a good part of it for
        // the helper to wake up.)
        const Clock::duration took = Clock::now() - began;
        crowded_ = took > std::chrono::milliseconds(1) && 2 * std::max(long_waits, job.long_waits) > took;
    }
    bound = std::numeric_limits<double>::infinity();
    if (!(start_cost < std::numeric_limits<double>::infinity())) return std::nullopt;
    bound = start_cost + PRUNE_MARGIN * (1.0 + start_cost);
    return start_cost;
}

// Pass 2, the search that decides the route, from the start node to the goal
// node. The queue priority is cost plus HEURISTIC_WEIGHT times the distance
// to the goal; states whose cost plus their cost to the goal (from pass 1)
// exceeds `bound` are skipped. Returns the cost of the goal state taken first
// and leaves that state in scratch.reached.
std::optional<double> run_search(LaneGrid& grid, SearchScratch& scratch, std::int32_t start_node,
                                 std::int32_t goal_node, const QPointF& g,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction, double bound) {
    auto state = [](std::int32_t node, Axis axis) { return std::size_t(node) * 3 + axis; };
    // No priority above the bound is ever queued.
    thread_local BucketQueue queue;
    queue.reset(bound);
    scratch.set(state(start_node, kNoAxis), 0.0, -1);
    queue.push({0.0, 0.0, std::uint32_t(state(start_node, kNoAxis)), grid.column(start_node)});

    EdgeWork& work = scratch.work[0];
    while (!queue.empty()) {
        const QueueEntry e = queue.pop();
        const std::size_t here = e.state;
        const std::int32_t node = std::int32_t(e.state / 3);
        const Axis axis = Axis(e.state % 3);
        if (e.cost > scratch.cost(here) + COST_TOLERANCE) continue;
        if (node == goal_node) {
            scratch.reached = here;
            return e.cost;
        }
        const QPointF p = grid.point(node, e.column);
        // The neighbours whose state (reached along the edge) the bounding
        // search closed, in the order left, right, upper, lower: no route
        // within the bound passes any other.
        auto step = [&]<Axis along>(std::int32_t next, std::int32_t k, std::int32_t l, double edge) CORVALE_ROUTING_INLINE {
            if (next == start_node) return;
            const QPointF q(grid.x(k), grid.y(l));
            if (node == start_node && !direction_allowed(p, q, start_direction)) return;
            if (next == goal_node && !direction_allowed(p, q, end_direction)) return;
            const double turn = (axis != kNoAxis && along != axis) ? BEND_PENALTY : 0.0;
            const double cost = e.cost + edge + turn;
            const std::size_t there = state(next, along);
            if (cost < scratch.cost(there) - COST_TOLERANCE) {
                const double rest =
                    std::max(remaining_estimate(q, along, g), scratch.closed_rest(std::size_t(next), along));
                if (cost + rest > bound) return;
                scratch.set(there, cost, std::int32_t(here));
                const double priority =
                    cost + HEURISTIC_WEIGHT * (std::fabs(q.x() - g.x()) + std::fabs(q.y() - g.y()));
                queue.push({priority, cost, std::uint32_t(there), k});
            }
        };
        const std::int32_t j = node - e.column * grid.ny();
        auto steps_along = [&]<Axis along>() CORVALE_ROUTING_INLINE {
            grid.each_neighbour_along(
                node, e.column, j, along, work,
                [&](std::int32_t next, std::int32_t k, std::int32_t l, double edge)
                    CORVALE_ROUTING_INLINE { step.template operator()<along>(next, k, l, edge); },
                [&](std::int32_t next, double) CORVALE_ROUTING_INLINE {
                    return (scratch.marks[along - 1][std::size_t(next)] & SearchScratch::REST_CLOSED) != 0;
                });
        };
        steps_along.template operator()<kHorizontal>();
        steps_along.template operator()<kVertical>();
    }
    return std::nullopt;
}

// The obstacles without repeats (the first of equal rectangles is kept).
Obstacles distinct(const Obstacles& obstacles) {
    // Rectangles with a coordinate that is not a number have no order; they
    // are all kept.
    std::vector<std::size_t> order;
    order.reserve(std::size_t(obstacles.size()));
    for (qsizetype i = 0; i < obstacles.size(); ++i) {
        const QRectF& r = obstacles[i];
        if (!std::isnan(r.x()) && !std::isnan(r.y()) && !std::isnan(r.width()) && !std::isnan(r.height()))
            order.push_back(std::size_t(i));
    }
    auto key = [&](std::size_t i) {
        const QRectF& r = obstacles[qsizetype(i)];
        return std::array<double, 4>{r.x(), r.y(), r.width(), r.height()};
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::uint8_t> repeat(std::size_t(obstacles.size()), 0);
    for (std::size_t k = 1; k < order.size(); ++k)
        if (key(order[k]) == key(order[k - 1])) repeat[order[k]] = 1;
    Obstacles out;
    out.reserve(obstacles.size());
    for (std::size_t i = 0; i < repeat.size(); ++i)
        if (!repeat[i]) out.push_back(obstacles[qsizetype(i)]);
    return out;
}

// Rounded, finite, sorted lanes without repeats.
void tidy_lanes(std::vector<double>& lanes) {
    for (double& v : lanes) v = round3(v);
    // A malformed obstacle or wire must not poison the lane order.
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(), [](double v) { return !std::isfinite(v); }),
                lanes.end());
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
}

// The union of three sorted lane lists, without repeats.
std::vector<double> merged_lanes(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& c) {
    thread_local std::vector<double> ab;
    ab.resize(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), ab.begin());
    std::vector<double> out(ab.size() + c.size());
    std::merge(ab.begin(), ab.end(), c.begin(), c.end(), out.begin());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Whether a second thread can run beside the calling one: the process may
// use two cores or more. (Two halves of a search on one core would mostly
// wait for each other.)
bool second_core() {
    static const bool available = [] {
#if defined(__linux__)
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed) >= 2;
#endif
        return std::thread::hardware_concurrency() >= 2;
    }();
    return available;
}

std::optional<Route> grid_search(const QPointF& start, const QPointF& goal, PassIndex& pass,
                                 const std::optional<QPointF>& start_direction,
                                 const std::optional<QPointF>& end_direction,
                                 const Routes& routes, std::size_t two_threads_from) {
    pass.sync(routes);
    if (pass.segments >
        WIRE_SEGMENTS_PER_OBSTACLE * std::max(MIN_COUNTED_OBSTACLES, std::size_t(pass.blocking.size())))
        return std::nullopt;
    // The lanes through the two ends, between them and a little to each side.
    auto end_lanes = [](double a, double b) {
        std::vector<double> lanes{a,
                                  b,
                                  (a + b) / 2,
                                  a - ENDPOINT_LANE_OFFSET,
                                  a + ENDPOINT_LANE_OFFSET,
                                  b - ENDPOINT_LANE_OFFSET,
                                  b + ENDPOINT_LANE_OFFSET};
        tidy_lanes(lanes);
        return lanes;
    };
    const std::vector<double> end_xs = end_lanes(start.x(), goal.x());
    const std::vector<double> end_ys = end_lanes(start.y(), goal.y());
    std::vector<double> xs = merged_lanes(pass.obstacle_xs, pass.wire_xs, end_xs);
    std::vector<double> ys = merged_lanes(pass.obstacle_ys, pass.wire_ys, end_ys);
    // A grid beyond any drawable diagram (thousands of wires) would take
    // gigabytes; such input gets the fall-back route instead.
    if (double(xs.size()) * double(ys.size()) > double(MAX_GRID_NODES)) return std::nullopt;

    // Buffers are kept per thread between calls; a very large grid gets its
    // own, released on return, so that one huge diagram does not pin memory.
    thread_local SearchScratch shared_scratch;
    SearchScratch large_scratch;
    SearchScratch& scratch =
        xs.size() * ys.size() > KEEP_SCRATCH_NODES ? large_scratch : shared_scratch;
    LaneGrid grid(std::move(xs), std::move(ys), pass, scratch);
    const QPointF s = round3(start), g = round3(goal);
    const std::int32_t start_node = grid.node_of(s.x(), s.y());
    const std::int32_t goal_node = grid.node_of(g.x(), g.y());
    grid.set_ends(start_node, goal_node);

    // Pass 1 finds the cost of the best route and the cost to the goal from
    // every state that can lie on a route that cheap. Pass 2 is the search
    // that decides the route; it skips states whose cost plus that cost to
    // the goal exceeds the best cost (with a little slack). Such states lie on
    // no route as cheap as the one it returns, so skipping them changes
    // neither the labels along that route nor the order in which the
    // remaining states leave the queue.
    // A thread whose split searches find their helper crowded out (other
    // work keeps a core busy) runs its next ones alone, for longer each time
    // it happens again, and tries again after that.
    thread_local std::uint32_t solo_left = 0, solo_run = SOLO_RUN;
    SearchHelper* helper = nullptr;
    if (two_threads_from > 0 && grid.nx() * std::size_t(grid.ny()) >= two_threads_from && second_core()) {
        if (solo_left > 0)
            --solo_left;
        else
            helper = SearchHelper::of_this_thread();
    }
    double bound = 0.0;
    BoundSearch bounding(grid, scratch, start_node, goal_node, start_direction, end_direction);
    const std::optional<double> best = bounding.run(helper, bound);
    if (helper) {
        if (bounding.crowded()) {
            solo_left = solo_run;
            solo_run = std::min(2 * solo_run, MAX_SOLO_RUN);
        } else {
            solo_run = SOLO_RUN;
        }
    }
    if (!best) return std::nullopt;
    scratch.new_pass();
    const std::optional<double> found =
        run_search(grid, scratch, start_node, goal_node, g, start_direction, end_direction, bound);
    if (!found) return std::nullopt;  // cannot happen: the bound admits the best route

    Route path;
    const std::size_t reached = scratch.reached;
    for (std::int64_t st = std::int64_t(reached); st >= 0;
         st = scratch.states[std::size_t(st)].pred)
        path.push_back(grid.point(std::int32_t(st / 3)));
    std::reverse(path.begin(), path.end());
    return simplify_orthogonal(path);
}

Route fallback_route(const QPointF& start, const QPointF& goal, const Obstacles& obstacles,
                     const std::optional<QPointF>& start_direction,
                     const std::optional<QPointF>& end_direction) {
    QVector<Route> candidates{
        {start, QPointF(goal.x(), start.y()), goal},
        {start, QPointF(start.x(), goal.y()), goal},
    };
    if (!obstacles.isEmpty()) {
        double top = obstacles.front().y(), bottom = top + obstacles.front().height();
        double left = obstacles.front().x(), right = left + obstacles.front().width();
        for (const QRectF& r : obstacles) {
            top = std::min(top, r.y());
            bottom = std::max(bottom, r.y() + r.height());
            left = std::min(left, r.x());
            right = std::max(right, r.x() + r.width());
        }
        const double top_lane = top - OUTSIDE_LANE_MARGIN;
        const double bottom_lane = bottom + OUTSIDE_LANE_MARGIN;
        const double left_lane = left - OUTSIDE_LANE_MARGIN;
        const double right_lane = right + OUTSIDE_LANE_MARGIN;
        candidates.push_back(
            {start, QPointF(start.x(), top_lane), QPointF(goal.x(), top_lane), goal});
        candidates.push_back(
            {start, QPointF(start.x(), bottom_lane), QPointF(goal.x(), bottom_lane), goal});
        candidates.push_back(
            {start, QPointF(left_lane, start.y()), QPointF(left_lane, goal.y()), goal});
        candidates.push_back(
            {start, QPointF(right_lane, start.y()), QPointF(right_lane, goal.y()), goal});
    }
    for (const Route& candidate : candidates) {
        const Route cleaned = simplify_orthogonal(candidate);
        if (cleaned.size() < 2) continue;
        if (!direction_allowed(cleaned[0], cleaned[1], start_direction)) continue;
        const qsizetype n = cleaned.size();
        if (!direction_allowed(cleaned[n - 2], cleaned[n - 1], end_direction)) continue;
        bool clear = true;
        for (qsizetype i = 0; clear && i + 1 < n; ++i)
            clear = segment_clear(cleaned[i], cleaned[i + 1], obstacles);
        if (clear) return cleaned;
    }
    return simplify_orthogonal(candidates.front());
}

}  // namespace

namespace detail {

PassIndex::PassIndex(const Obstacles& given) : obstacles(given), blocking(distinct(given)) {
    for (const QRectF& r : obstacles) {
        obstacle_xs.push_back(r.x() - LANE_CLEARANCE);
        obstacle_xs.push_back(r.x() + r.width() + LANE_CLEARANCE);
        obstacle_ys.push_back(r.y() - LANE_CLEARANCE);
        obstacle_ys.push_back(r.y() + r.height() + LANE_CLEARANCE);
    }
    tidy_lanes(obstacle_xs);
    tidy_lanes(obstacle_ys);
    for (const QRectF& r : blocking) {
        const double left = r.x(), top = r.y();
        const double right = left + r.width(), bottom = top + r.height();
        // An empty or malformed interval holds no line.
        if (top + EPS < bottom - EPS)
            rows.spans.push_back({top + EPS, bottom - EPS, {left + EPS, right - EPS}});
        if (left + EPS < right - EPS)
            cols.spans.push_back({left + EPS, right - EPS, {top + EPS, bottom - EPS}});
    }
    for (std::uint32_t k = 0; k < std::uint32_t(blocking.size()); ++k) {
        const QRectF& r = blocking[qsizetype(k)];
        const double shrunk[4] = {r.x() + EPS, r.x() + r.width() - EPS, r.y() + EPS,
                                  r.y() + r.height() - EPS};
        if (std::isnan(shrunk[0]) || std::isnan(shrunk[1]) || std::isnan(shrunk[2]) || std::isnan(shrunk[3])) {
            unordered.push_back(k);
            continue;
        }
        for (int side = 0; side < 4; ++side) edges[side].push_back({shrunk[side], k});
    }
    for (auto& list : edges) std::sort(list.begin(), list.end());
    // Cells over the range the obstacles span, about one per obstacle.
    for (LineIndex* index : {&rows, &cols}) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const LineIndex::Span& span : index->spans) {
            if (std::isfinite(span.lo)) lo = std::min(lo, span.lo);
            if (std::isfinite(span.hi)) hi = std::max(hi, span.hi);
        }
        const std::size_t count = lo < hi ? std::min<std::size_t>(index->spans.size(), 1024) : 1;
        index->span_cells.shape(lo < hi ? lo : 0.0, lo < hi ? hi : 1.0, count);
        index->crossing_cells.shape(lo < hi ? lo : 0.0, lo < hi ? hi : 1.0, count);
        for (std::uint32_t k = 0; k < index->spans.size(); ++k)
            index->span_cells.add(index->spans[k].lo, index->spans[k].hi, k);
    }
}

namespace {

// Exactly the same points (QPointF's own comparison allows a small
// difference, which would leave the index describing other wires). A copy
// of the same route shares its points and is recognised at once.
bool same_points(const Route& a, const Route& b) {
    if (a.size() != b.size()) return false;
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i].x() == b[i].x() && a[i].y() == b[i].y())) return false;
    return true;
}

}  // namespace

void PassIndex::sync(const Routes& routes) {
    bool prefix = indexed.size() <= routes.size();
    for (qsizetype k = 0; prefix && k < indexed.size(); ++k) prefix = same_points(indexed[k], routes[k]);
    if (!prefix) {
        indexed.clear();
        wire_xs.clear();
        wire_ys.clear();
        for (LineIndex* index : {&rows, &cols}) index->forget_wires();
        segments = 0;
    }
    for (qsizetype k = indexed.size(); k < routes.size(); ++k) add_route(routes[k]);
}

namespace {

// Files the segment first-second, the `order`-th of all wire segments, under
// the lines of one orientation (`horizontal_line`: rows, which hold
// horizontal segments at y = value; otherwise columns). The parallel
// segments stay sorted by position and then order.
void file_segment(LineIndex& index, bool horizontal_line, const QPointF& first, const QPointF& second,
                  std::uint32_t order) {
    auto own = [horizontal_line](const QPointF& p) { return horizontal_line ? p.x() : p.y(); };
    auto cross = [horizontal_line](const QPointF& p) { return horizontal_line ? p.y() : p.x(); };
    if (std::fabs(cross(first) - cross(second)) < SAME_COORD) {
        // A position that is not finite is never within reach of a line.
        if (!std::isfinite(cross(first))) return;
        const LineIndex::Parallel term{cross(first), order, std::min(own(first), own(second)),
                                       std::max(own(first), own(second))};
        index.parallel.push_back(term);
    } else {
        const double c_lo = std::min(cross(first), cross(second));
        const double c_hi = std::max(cross(first), cross(second));
        // A crossing at a non-finite position counts nowhere; leaving it out
        // also keeps the order well defined.
        if (!(c_lo < c_hi) || !std::isfinite(own(first))) return;
        // Each cell keeps its crossings sorted by position (and then order,
        // which only grows), so a line's crossings come out sorted.
        const auto k = std::uint32_t(index.crossings.size());
        index.crossings.push_back({c_lo, c_hi, own(first), order});
        const double at = own(first);
        auto& cells = index.crossing_cells;
        auto file = [&](std::vector<std::uint32_t>& members) {
            members.insert(std::upper_bound(members.begin(), members.end(), at,
                                            [&index](double v, std::uint32_t m) { return v < index.crossings[m].at; }),
                           k);
        };
        if (cells.is_wide(c_lo, c_hi)) {
            file(cells.wide);
            return;
        }
        for (std::size_t c = cells.cell(c_lo), last = cells.cell(c_hi); c <= last; ++c) file(cells.members[c]);
    }
}

// Inserts rounded, finite lanes into a sorted list.
void insert_lanes(std::vector<double>& lanes, double a, double b) {
    for (double v : {round3(a), round3(b)})
        if (std::isfinite(v)) lanes.insert(std::upper_bound(lanes.begin(), lanes.end(), v), v);
}

}  // namespace

void PassIndex::add_route(const Route& route) {
    indexed.push_back(route);
    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF& first = route[i];
        const QPointF& second = route[i + 1];
        if (std::fabs(first.x() - second.x()) < SAME_COORD)
            insert_lanes(wire_xs, first.x() - WIRE_LANE_OFFSET, first.x() + WIRE_LANE_OFFSET);
        else
            insert_lanes(wire_ys, first.y() - WIRE_LANE_OFFSET, first.y() + WIRE_LANE_OFFSET);
        file_segment(rows, true, first, second, segments);
        file_segment(cols, false, first, second, segments);
        ++segments;
    }
}

}  // namespace detail

namespace {

// The straight two-point answer, when it is clear, allowed and free of
// penalty.
bool direct(const QPointF& start, const QPointF& goal, const Obstacles& obstacles,
            const std::optional<QPointF>& start_direction, const std::optional<QPointF>& end_direction,
            const Routes& routes) {
    return segment_clear(start, goal, obstacles) && direction_allowed(start, goal, start_direction) &&
           direction_allowed(start, goal, end_direction) && wire_penalty(start, goal, routes) == 0.0;
}

bool finite_ends(const QPointF& start, const QPointF& goal) {
    return std::isfinite(start.x()) && std::isfinite(start.y()) && std::isfinite(goal.x()) &&
           std::isfinite(goal.y());
}

// The route of a wire that is not direct; `pass` holds the obstacles.
Route searched_route(PassIndex& pass, const QPointF& start, const QPointF& goal,
                     const std::optional<QPointF>& start_direction,
                     const std::optional<QPointF>& end_direction, const Routes& routes,
                     std::size_t two_threads_from = 0) {
    // Cleaning drops points within 0.25 of the previous one, which turns a
    // jog between two lanes a few thousandths apart into a slanted segment;
    // such a segment gets its corner back.
    if (auto found = grid_search(start, goal, pass, start_direction, end_direction, routes, two_threads_from))
        return orthogonalize(*found);
    return orthogonalize(fallback_route(start, goal, pass.obstacles, start_direction, end_direction));
}

}  // namespace

RoutingPass::RoutingPass(const Obstacles& obstacles, std::size_t two_threads_from)
    : index_(std::make_unique<PassIndex>(obstacles)), two_threads_from_(two_threads_from) {}
RoutingPass::~RoutingPass() = default;
RoutingPass::RoutingPass(RoutingPass&&) noexcept = default;
RoutingPass& RoutingPass::operator=(RoutingPass&&) noexcept = default;

const Obstacles& RoutingPass::obstacles() const { return index_->obstacles; }

Route RoutingPass::route(const QPointF& start, const QPointF& goal, std::optional<QPointF> start_direction,
                         std::optional<QPointF> end_direction, const Routes& routes) {
    if (!finite_ends(start, goal) ||
        direct(start, goal, index_->obstacles, start_direction, end_direction, routes))
        return {start, goal};
    return searched_route(*index_, start, goal, start_direction, end_direction, routes, two_threads_from_);
}

Route orthogonal_visibility_route(const QPointF& start, const QPointF& goal,
                                  const Obstacles& obstacles,
                                  std::optional<QPointF> start_direction,
                                  std::optional<QPointF> end_direction, const Routes& routes) {
    if (!finite_ends(start, goal) || direct(start, goal, obstacles, start_direction, end_direction, routes))
        return {start, goal};
    PassIndex pass(obstacles);
    return searched_route(pass, start, goal, start_direction, end_direction, routes);
}

}  // namespace corvale::routing
