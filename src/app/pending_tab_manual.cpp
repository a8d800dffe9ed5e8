// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_manual_tab() {}
}  // namespace app
