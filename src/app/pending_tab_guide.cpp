// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_guide_tab() {}
}  // namespace app
