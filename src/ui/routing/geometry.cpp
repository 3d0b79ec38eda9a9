// Point and rectangle helpers of the wire router: rounding, obstacle tests,
// route cleaning and the penalty of a segment among existing wires.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/routing/router.h"

namespace corvale::routing {
namespace {

constexpr double SAME_COORD = 1e-06;
constexpr double DUPLICATE_POINT = 0.25;
// Below this (under 2^50) the shift below rounds to an integer exactly and
// every half integer is a double.
constexpr double FAST_SCALED_LIMIT = 1e15;
constexpr double ROUNDING_SHIFT = 0x1.8p52;

}  // namespace

double round3(double value) {
    if (!std::isfinite(value)) return value;
    const double scaled = value * 1000.0;
    if (std::fabs(scaled) < FAST_SCALED_LIMIT) {
        // Adding and removing 1.5 * 2^52 rounds to the nearest integer k (ties
        // to even) without a library call. Products are rounded monotonically
        // and k +- 0.5 are doubles here, so when `scaled` lies strictly between
        // them, the exact value * 1000 does too and k is the answer; only a
        // `scaled` on a half-way point needs the exact test below.
        const double k = (scaled + ROUNDING_SHIFT) - ROUNDING_SHIFT;
        if (std::fabs(scaled - k) < 0.5) {
            const double r = k / 1000.0;
            return r == 0.0 ? std::copysign(0.0, value) : r;
        }
    }
    if (std::fabs(scaled) < 1e15) {
        // `scaled` is within half a unit in the last place of the exact
        // value * 1000, so the answer is k - 1, k or k + 1. fma gives the sign
        // of exact value * 1000 minus each half-way point without rounding,
        // which settles ties (to even) on the exact value; n / 1000.0 is then
        // the correctly rounded double of the decimal n / 1000.
        const double k = std::nearbyint(scaled);
        const double below = std::fma(value, 1000.0, -(k - 0.5));
        const double above = std::fma(value, 1000.0, -(k + 0.5));
        double n = k;
        if (above > 0.0)
            n = k + 1.0;
        else if (below < 0.0)
            n = k - 1.0;
        else if (above == 0.0)
            n = std::fmod(k, 2.0) == 0.0 ? k : k + 1.0;
        else if (below == 0.0)
            n = std::fmod(k, 2.0) == 0.0 ? k : k - 1.0;
        const double r = n / 1000.0;
        return r == 0.0 ? std::copysign(0.0, value) : r;
    }
    // Beyond 1e12 the C library rounds the exact binary value to three
    // decimals (ties to even) and the decimal is read back.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return std::strtod(buf, nullptr);
}

QPointF round3(const QPointF& p) { return {round3(p.x()), round3(p.y())}; }

QRectF body_obstacle(const QRectF& local_body,
                     const std::function<QRectF(const QRectF&)>& to_scene) {
    const QRectF scene = to_scene ? to_scene(local_body) : local_body;
    const double pad = BODY_OBSTACLE_PADDING;
    return QRectF(scene.x() - pad, scene.y() - pad, scene.width() + 2 * pad,
                  scene.height() + 2 * pad);
}

QPointF port_outward_vector(const QPointF& centre, const QPointF& port) {
    const double dx = port.x() - centre.x();
    const double dy = port.y() - centre.y();
    if (std::fabs(dx) >= std::fabs(dy)) return dx >= 0 ? QPointF(1, 0) : QPointF(-1, 0);
    return dy >= 0 ? QPointF(0, 1) : QPointF(0, -1);
}

bool point_in_any(const QPointF& p, const Obstacles& obstacles, double eps) {
    for (const QRectF& r : obstacles) {
        const double left = r.x(), top = r.y();
        const double right = left + r.width(), bottom = top + r.height();
        if (left + eps < p.x() && p.x() < right - eps && top + eps < p.y() && p.y() < bottom - eps)
            return true;
    }
    return false;
}

bool segment_clear(const QPointF& a, const QPointF& b, const Obstacles& obstacles, double eps) {
    if (std::fabs(a.x() - b.x()) < SAME_COORD) {
        const double x = a.x();
        const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
        for (const QRectF& r : obstacles) {
            const double left = r.x(), top = r.y();
            const double right = left + r.width(), bottom = top + r.height();
            if (left + eps < x && x < right - eps &&
                std::max(lo, top + eps) < std::min(hi, bottom - eps))
                return false;
        }
        return true;
    }
    if (std::fabs(a.y() - b.y()) < SAME_COORD) {
        const double y = a.y();
        const double lo = std::min(a.x(), b.x()), hi = std::max(a.x(), b.x());
        for (const QRectF& r : obstacles) {
            const double left = r.x(), top = r.y();
            const double right = left + r.width(), bottom = top + r.height();
            if (top + eps < y && y < bottom - eps &&
                std::max(lo, left + eps) < std::min(hi, right - eps))
                return false;
        }
        return true;
    }
    return false;
}

Route simplify_orthogonal(const Route& points) {
    Route current;
    current.reserve(points.size());
    for (const QPointF& raw : points) {
        const QPointF p = round3(raw);
        if (!current.isEmpty()) {
            const QPointF& last = current.back();
            if (std::fabs(p.x() - last.x()) < DUPLICATE_POINT &&
                std::fabs(p.y() - last.y()) < DUPLICATE_POINT)
                continue;
        }
        current.push_back(p);
    }

    bool removed = true;
    while (removed && current.size() >= 3) {
        removed = false;
        Route next;
        next.reserve(current.size());
        next.push_back(current.front());
        for (qsizetype i = 1; i + 1 < current.size(); ++i) {
            const QPointF a = next.back();
            const QPointF& b = current[i];
            const QPointF& c = current[i + 1];
            const bool vertical =
                std::fabs(a.x() - b.x()) < SAME_COORD && std::fabs(b.x() - c.x()) < SAME_COORD;
            const bool horizontal =
                std::fabs(a.y() - b.y()) < SAME_COORD && std::fabs(b.y() - c.y()) < SAME_COORD;
            const double dot =
                (b.x() - a.x()) * (c.x() - b.x()) + (b.y() - a.y()) * (c.y() - b.y());
            if ((vertical || horizontal) && dot >= 0) {
                removed = true;
                continue;
            }
            next.push_back(b);
        }
        next.push_back(current.back());
        current = std::move(next);
    }
    return current;
}

namespace {

constexpr double SLANT = 1e-05;

bool slanted(const QPointF& a, const QPointF& b) {
    return std::fabs(b.x() - a.x()) > SLANT && std::fabs(b.y() - a.y()) > SLANT;
}

bool horizontal(const QPointF& a, const QPointF& b) { return std::fabs(b.y() - a.y()) <= SLANT; }

}  // namespace

bool is_orthogonal(const Route& route) {
    for (qsizetype i = 0; i + 1 < route.size(); ++i)
        if (slanted(route[i], route[i + 1])) return false;
    return true;
}

Route orthogonalize(const Route& route) {
    if (is_orthogonal(route)) return route;
    Route cornered;
    cornered.reserve(route.size() * 2);
    cornered.push_back(route.front());
    for (qsizetype i = 0; i + 1 < route.size(); ++i) {
        const QPointF& a = route[i];
        const QPointF& b = route[i + 1];
        if (slanted(a, b)) {
            bool run_x_first;
            if (cornered.size() >= 2) {
                run_x_first = horizontal(cornered[cornered.size() - 2], a);
            } else if (i + 2 < route.size() && !slanted(b, route[i + 2])) {
                // Meet the next segment on its own axis: end vertically into
                // a horizontal one, and the other way round.
                run_x_first = !horizontal(b, route[i + 2]);
            } else {
                run_x_first = std::fabs(b.x() - a.x()) >= std::fabs(b.y() - a.y());
            }
            cornered.push_back(run_x_first ? QPointF(b.x(), a.y()) : QPointF(a.x(), b.y()));
        }
        cornered.push_back(b);
    }
    // Merge points on a straight run (no reversal), as the cleaning does,
    // and exact repeats; nothing else moves.
    Route out;
    out.reserve(cornered.size());
    for (const QPointF& p : cornered) {
        if (!out.isEmpty() && out.back() == p) continue;
        while (out.size() >= 2) {
            const QPointF& a = out[out.size() - 2];
            const QPointF& b = out.back();
            const bool on_line = (std::fabs(a.x() - b.x()) < SAME_COORD && std::fabs(b.x() - p.x()) < SAME_COORD) ||
                                 (std::fabs(a.y() - b.y()) < SAME_COORD && std::fabs(b.y() - p.y()) < SAME_COORD);
            const double dot = (b.x() - a.x()) * (p.x() - b.x()) + (b.y() - a.y()) * (p.y() - b.y());
            if (!on_line || dot < 0) break;
            out.pop_back();
        }
        out.push_back(p);
    }
    return out;
}

double wire_penalty(const QPointF& a, const QPointF& b, const Routes& routes) {
    const bool horizontal = std::fabs(a.y() - b.y()) < SAME_COORD;
    // Own axis: the axis along which the segment runs; cross: the other one.
    auto own = [horizontal](const QPointF& p) { return horizontal ? p.x() : p.y(); };
    auto cross = [horizontal](const QPointF& p) { return horizontal ? p.y() : p.x(); };
    const double low = std::min(own(a), own(b));
    const double high = std::max(own(a), own(b));
    const double cross_value = cross(a);

    double total = 0.0;
    for (const Route& route : routes) {
        for (qsizetype i = 0; i + 1 < route.size(); ++i) {
            const QPointF& first = route[i];
            const QPointF& second = route[i + 1];
            if (std::fabs(cross(first) - cross(second)) < SAME_COORD) {
                const double separation = std::fabs(cross_value - cross(first));
                if (separation < PARALLEL_SEPARATION) {
                    const double seg_lo = std::min(own(first), own(second));
                    const double seg_hi = std::max(own(first), own(second));
                    const double overlap =
                        std::max(0.0, std::min(high, seg_hi) - std::max(low, seg_lo));
                    total += overlap * (PARALLEL_SEPARATION - separation);
                }
            } else {
                const double at = own(first);
                const double c_lo = std::min(cross(first), cross(second));
                const double c_hi = std::max(cross(first), cross(second));
                if (low <= at && at <= high && c_lo < cross_value && cross_value < c_hi)
                    total += CROSSING_PENALTY;
            }
        }
    }
    return total;
}

}  // namespace corvale::routing
