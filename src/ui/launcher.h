// Watching a launcher (xdg-open) that was started without waiting for it.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace ui {

// Calls `failed` from the event loop once `launch` has ended without
// success. The interface thread only looks, every tenth of a second, and
// never waits. A launcher still running after about ten seconds has handed
// the folder or address to its program and is no longer watched.
void when_launch_fails(platform::Launch launch, std::function<void()> failed);

}  // namespace ui
