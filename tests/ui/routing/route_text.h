#pragma once
// Readable form of a route for test failure messages.

#include <sstream>
#include <string>

#include "ui/routing/router.h"

namespace corvale::routing {

inline std::string show(const Route& r) {
    std::ostringstream out;
    out << '[';
    for (const QPointF& p : r) out << '(' << p.x() << ", " << p.y() << ')';
    out << ']';
    return out.str();
}

}  // namespace corvale::routing
