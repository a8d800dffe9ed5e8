// Placeholder until this tab's layout lands.
#include "app/tabs.h"

namespace app {
void build_about_tab() {}
}  // namespace app
