#include "scan/wait.h"

#include <cassert>

namespace scan {

bool wait_with_progress(Pool& pool, int64_t total, const std::function<int64_t()>& count,
                        const std::function<void(int64_t)>& show, const Context& ctx) {
  for (;;) {
    if (ctx.stop_requested()) {
      pool.terminate();
      return true;
    }
    // Idle before counting: a count taken after the last task ended is final.
    const bool idle = pool.idle();
    const int64_t done = count();
    show(done);
    if (done == total || idle) {
      assert(done == total || pool.idle());  // invariant 5
      return false;
    }
    ctx.progress.pause(static_cast<double>(done) < 0.9 * static_cast<double>(total) ? 1.0 : 0.5,
                       [&] { return pool.idle(); });
  }
}

}  // namespace scan
