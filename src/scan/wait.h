// The one wait of the scan's phases for the tasks of a pool.
#pragma once

#include <cstdint>
#include <functional>

#include "scan/engine.h"
#include "scan/pool.h"

namespace scan {

// Waits for `pool` (closed) to finish `total` units of work, as counted by
// `count()`. Each look: a stop ends the pool and the wait at once; otherwise
// `show(count())` tells the progress, and the wait ends on the exact count or
// once every task has ended (a task that ends short never keeps it waiting).
// Between looks it pauses a second, half a second near the end, or until
// the pool is idle. True when a stop ended it.
bool wait_with_progress(Pool& pool, int64_t total, const std::function<int64_t()>& count,
                        const std::function<void(int64_t)>& show, const Context& ctx);

}  // namespace scan
