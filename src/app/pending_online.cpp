// Placeholder until the online services land.
#include "app/online.h"

namespace app {
bool Fn_OpenCounter(const std::string&) { return false; }
void Fn_GetNewVersion() {}
}  // namespace app
