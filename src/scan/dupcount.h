// Duplicate counting over the whole catalogue.
#pragma once

namespace scan {

void Fn_DupFinder();

}  // namespace scan
