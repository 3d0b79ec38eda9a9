#pragma once
// The wire router as it was before its search was reworked: the tests hold
// the router to giving exactly these routes wherever they are orthogonal.

#include "ui/routing/router.h"

namespace corvale::routing::reference {

// Same contract as orthogonal_visibility_route, except that the route may
// contain a slanted segment where cleaning dropped a tiny jog.
Route reference_route(const QPointF& start, const QPointF& goal, const Obstacles& obstacles,
                      std::optional<QPointF> start_direction = std::nullopt,
                      std::optional<QPointF> end_direction = std::nullopt, const Routes& routes = {});

}  // namespace corvale::routing::reference
