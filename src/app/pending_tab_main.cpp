// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_main_tab() {}
}  // namespace app
